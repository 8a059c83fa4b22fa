// Segment casts of the characters against the level: the walls of the
// visible rooms, the walkable surfaces (room floors, open-room ground and the
// tops of added world objects), and the shared inward unit box that stands in
// for moving objects. Each cast leaves its hit point in its own global.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;
struct Mesh;

// Hit point of the last successful wall cast.
extern Vec3 wall_hit_point;
// Topmost hit point of the last surface cast; its y is 100000 after a miss.
extern Vec3 cast_hit_point;

// True when the segment p0-p1 hits a wall face (transformed normal |y| < 0.3)
// of a room whose visible mark is set (every room while current_character
// surfs); the first such face ends the search.
bool char_nearest_world_object_hit(const Vec3 &p0, const Vec3 &p1);

// The topmost walkable surface the segment p0-p1 meets, for the current
// character standing at c: floors of visible closed rooms above c (a floor of
// a room two rooms away only when c lies in the room between), the ground of
// visible open rooms, and the tops of added objects within 8.0 of c. Writes
// cast_hit_point, the character's object_underfoot and cast_mark.
bool ai_cast_segment(const Vec3 &c, const Vec3 &p0, const Vec3 &p1);
// The same cast for character `who` (may be null) standing in room `room`:
// a teleport casts for the player it drops into another room.
bool ai_cast_segment_for(CharacterInstance *who, int32_t room, const Vec3 &c, const Vec3 &p0, const Vec3 &p1);

// The shared unit box with its faces turned inwards, built on first use.
Mesh *char_work_box();
// Frees the shared box (exit).
void char_release_work_box();
// Transforms the work box onto the box of added object i: its shape tree's
// root box when it has one, else its local mesh box, placed by its body.
Mesh *char_work_box_for_object(int32_t i);
