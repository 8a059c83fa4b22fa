// STAND-INS, to be deleted when their owners land: the breaking, bubble and
// chain entry points of the world objects and the network senders the tag
// actions call. Each records its calls so the callers can be checked.
#pragma once
#include "game/game_sequence.h"  // hero_type_name
#include <cstdint>
#include <string>
#include <vector>

struct CharacterInstance;

// Every stand-in call, in order ("wo_break 3", "wo_spawn_bubble 2 at 1 2 3", ...).
extern std::vector<std::string> wo_standin_calls;
// The number of connections netgame_connection_count reports (tests set it).
extern int32_t wo_standin_connections;

void netgame_send_object_update(int32_t i);
int32_t netgame_connection_count();

