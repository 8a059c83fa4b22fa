// Stand-ins for the values a level carries to the next, until the level load
// that owns them lands: the same names and types, nothing more.
#pragma once
#include <cstdint>

#include "characters/character_instance.h"

constexpr float CARRIED_LIFE_NONE = 5555.0f;  // a new game: the hero keeps its own life
extern int32_t carried_charges[2];
extern float carried_life;
extern int32_t carried_inventory[CHAR_CARRIED_TYPES];
