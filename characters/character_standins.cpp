#include "characters/character_standins.h"

int32_t level_clouds = 0;
int32_t level_night = 0;
float level_y_clouds = 0.0f;
float level_lowest_floor = 100000.0f;

int32_t netgame_player_count = 0;
StandinDropCall standin_drop_calls[64];
int32_t standin_drop_call_count = 0;


void netgame_send_add_woa_from_bot(int32_t slot, int32_t peer)
{
    if (standin_drop_call_count < 64)
        standin_drop_calls[standin_drop_call_count++] = {slot, peer};
}

void character_standins_reset()
{
    standin_drop_call_count = 0;
}
