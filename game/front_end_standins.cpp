// STAND-IN, to be deleted when the level load lands.
#include "game/front_end_standins.h"

std::vector<int32_t> level_standin_calls;
std::deque<int32_t> level_standin_results;

int32_t game_play_level(int32_t level)
{
    level_standin_calls.push_back(level);
    if (level_standin_results.empty())
        return 0;
    const int32_t result = level_standin_results.front();
    level_standin_results.pop_front();
    return result;
}
