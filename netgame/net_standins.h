// STAND-INS, to be deleted when their owners land: the world-object
// operations the network game applies on the main thread (pushes and
// pick-ups of the pickables). Each records its calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CharacterInstance;

// Every stand-in call, in order ("wo_pick_up 3 by 2", ...).
extern std::vector<std::string> net_standin_calls;

// Pushes world object index by `push` at `point`.
void wo_apply_push_2(int32_t index, const float push[3], const float point[3]);
// Picks pickable world object index up for the character.
void wo_pick_up(int32_t index, CharacterInstance *character);
