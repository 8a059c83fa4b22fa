// STAND-INS, to be deleted when their owners land: the per-frame link-state
// reset of the world-object transforms and the network sender of instant
// pushes. Each records its calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every call, in order ("wo_reset_link_states", "netgame_send_instant_push_move 3 ...").
extern std::vector<std::string> wo2_standin_calls;

void wo_reset_link_states();
void netgame_send_instant_push_move(int32_t object, const float push[3], const float point[3]);
