// The hero's control natives and the orientation, seat, object-use and
// weapon-model operations behind the character natives.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;

// 1 when the segment a-b meets a face of an added object in a visible room
// within 8.0 of the character (objects of kind 0 or 1, or any object once
// seated). Resets object_underfoot and the surface cast's hit height.
int32_t char_seat_test(const Vec3 &a, const Vec3 &b);
// Uses the nearest usable object within 4.0 (horizontally): picks up a
// resting pickable or runs an object's tag action. 1 when one was used.
int32_t char_use_nearest_object(CharacterInstance *c);
// Switches c to model set n (0 base, 1 and 2 the weapon sets; any other n
// keeps the current set) and rebuilds its render objects.
void char_change_weapon_model(CharacterInstance *c, int32_t n);
// Releases the press of P that Potions consumed (tests and level starts).
void char_reset_potion_key();
