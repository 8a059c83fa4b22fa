// STAND-INS, to be deleted when their owners land (see the header).
#include "netgame/net_standins.h"

#include <cstdio>

#include "characters/character_instance.h"

// Formats a call's arguments as one line of text and appends it to a shared list, leaving world
// objects and characters untouched.
std::vector<std::string> net_standin_calls;

void wo_apply_push_2(int32_t index, const float push[3], const float point[3])
{
    char line[160];
    // %g keeps six significant digits, so 0.1f is recorded as 0.1.
    std::snprintf(line, sizeof line, "wo_apply_push_2 %d %g %g %g at %g %g %g", index, push[0], push[1], push[2],
                  point[0], point[1], point[2]);
    net_standin_calls.emplace_back(line);
}

void wo_pick_up(int32_t index, CharacterInstance *character)
{
    char line[64];
    // A null character is written as -1: "wo_pick_up 3 by -1".
    std::snprintf(line, sizeof line, "wo_pick_up %d by %d", index, character ? character->slot_index : -1);
    net_standin_calls.emplace_back(line);
}
