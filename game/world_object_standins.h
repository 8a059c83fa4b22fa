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

void wo_break(int32_t i, CharacterInstance *character);
void wo_spawn_bubble(int32_t type, const float position[3]);
void wo_setup_chains_and_links(int32_t i);

// A fireball without caster from `from` along `direction`.
void game_fireball_add_free(const float from[3], const float direction[3]);
