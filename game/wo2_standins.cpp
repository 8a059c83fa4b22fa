/*
 * Appends one line of text per call to a shared list and does nothing else.
 */
#include "game/wo2_standins.h"

#include <cstdio>

std::vector<std::string> wo2_standin_calls;

void wo_reset_link_states() { wo2_standin_calls.emplace_back("wo_reset_link_states"); }

void netgame_send_instant_push_move(int32_t object, const float push[3], const float point[3])
{
    // snprintf cuts a longer line to 159 characters plus the terminator.
    char line[160];
    snprintf(line, sizeof line, "netgame_send_instant_push_move %d %g %g %g at %g %g %g", object, double(push[0]),
             double(push[1]), double(push[2]), double(point[0]), double(point[1]), double(point[2]));
    wo2_standin_calls.emplace_back(line);
}
