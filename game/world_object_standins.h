// STAND-INS, to be deleted when their owners land: the breaking, bubble and
// chain entry points of the world objects. Each records its calls so the callers can be checked.
#pragma once
#include "game/game_sequence.h"  // hero_type_name
#include <cstdint>
#include <string>
#include <vector>

struct CharacterInstance;

// Every stand-in call, in order ("wo_break 3", "wo_spawn_bubble 2 at 1 2 3", ...).
extern std::vector<std::string> wo_standin_calls;


