// Where a character is: the room searches of creation, placement and the
// update, the floor searches below a point, the marking of the rooms around
// the hero, and the placement of a spawned character on its room's floor.
// Rooms are the scene's first set; their meshes carry transformed vertices
// and normals for the segment tests.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;

// The floor point the last floor search found.
extern Vec3 floor_point;
// The second-best candidate of the last char_find_room_at_position.
extern int32_t room_second_candidate;

// The room holding a character whose feet are at p; also stored in WO, with
// its second candidate in room_second_candidate. -1 without rooms.
int32_t char_find_room_at_position(const Vec3 &p);
// The first room (not open, then open) whose box holds the point, else the
// room with the nearest position; -1 without rooms.
int32_t char_find_room_at_point_simple(float x, float y, float z);
// Floors below p crossed by the segment, in the marked rooms.
bool char_floor_below(const Vec3 &p, const Vec3 &start, const Vec3 &end);
// Floors in the marked rooms, then the tops of added objects near the floor
// found; floor_point is not reset first.
bool char_floor_below_with_objects(const Vec3 &start, const Vec3 &end);
// Marks the rooms near the point (radius and samples by the view's far
// distance), and room r0.
void char_mark_rooms_near(float x, float y, float z, int32_t r0);
// Puts a spawned character on the floor of its room.
void char_place_in_level(CharacterInstance *c);
// The room lights of c's room: slot 1 always, slots 2 and 3 when their light
// lies within 8.0 of the character's position.
void char_take_room_lights(CharacterInstance *c);
