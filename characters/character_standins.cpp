/*
 * Holds four level-wide values at their starting contents; resetting leaves them unchanged.
 */
#include "characters/character_standins.h"

int32_t level_clouds = 0;
int32_t level_night = 0;
float level_y_clouds = 0.0f;
float level_lowest_floor = 100000.0f;

void character_standins_reset()
{
}
