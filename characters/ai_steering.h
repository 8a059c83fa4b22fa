// Steering of the bots after navigation has aimed them: turning away from
// other characters, walls and obstacle objects, stopping at ledges, damage
// from objects thrown at them, and the side steps of the fight behaviours.
// Everything acts on current_character and the exchange block.
#pragma once
#include <cstdint>

#include "base/matrix.h"

// The hit point of the last successful ai_room_surface_hit.
extern Vec3 surface_hit_point;

// True when the segment hits a floor or ceiling face of the visible room; the
// lowest hit below the room's top goes to surface_hit_point. k (1 or -1)
// chooses the sense of the faces tested.
bool ai_room_surface_hit(int32_t room, const Vec3 &p0, const Vec3 &p1, float k);
// Rotates Dir about the vertical axis by the angle in degrees.
void ai_rotate_dir(float degrees);
// The avoidance of adjust_orientation: 1 when it turned away from a character.
int32_t ai_adjust_orientation();
// The ledge test: with no ground 1.2 ahead, Dir turns back (marker 667).
void ai_rest_prevent_fall();
// Objects touching the character faster than 0.8 hurt it by mass x speed.
void ai_test_throw_objects();
// Aim at the hero (or the enemy) and side-step while the recoil time runs;
// 0 when there is no such character.
int32_t ai_side_step_around_hero();
int32_t ai_side_step_around_target();
