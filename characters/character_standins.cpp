#include "characters/character_standins.h"

int32_t level_clouds = 0;
int32_t level_night = 0;
float level_y_clouds = 0.0f;
float level_lowest_floor = 100000.0f;

StandinPickableCall standin_pickable_calls[256];
int32_t standin_pickable_call_count = 0;

float standin_move_times[16];
int32_t standin_move_count = 0;
int32_t standin_follow_floor_count = 0;

void wo_spawn_pickable(int32_t type, float x, float y, float z, int32_t value)
{
    if (standin_pickable_call_count < 256)
        standin_pickable_calls[standin_pickable_call_count++] = {type, {x, y, z}, value};
}

int32_t char_move(float t)
{
    if (standin_move_count < 16)
        standin_move_times[standin_move_count] = t;
    standin_move_count++;
    return 0;
}

void char_follow_floor(CharacterInstance *) { standin_follow_floor_count++; }

void character_standins_reset()
{
    standin_pickable_call_count = 0;
    standin_move_count = standin_follow_floor_count = 0;
}
