/*
 * Storage for the carried values, all zero except the life.
 */
#include "game/misc_standins.h"

int32_t carried_charges[2] = {};
float carried_life = CARRIED_LIFE_NONE;
int32_t carried_inventory[CHAR_CARRIED_TYPES] = {};
