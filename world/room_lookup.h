// Which room holds a point or a world object. Rooms are the scene's first
// object set; a room whose kind word is exactly 2 is open (tested with
// margins), every other room is closed (tested against its box). Up is -Y, so
// a room's floor lies near its largest y. Every comparison is strict.
#pragma once
#include <cstdint>

// The room holding (x, y, z): closed rooms first (a low room reaches 4 units
// above its floor, the last match wins), then open rooms within 2.5 and 4.0,
// then the room whose centre is nearest. -1 only when there are no rooms.
int32_t wo_find_room_at_point(float x, float y, float z);

// The room of added world object i, from its body in wo_bodies and its mesh in
// the scene's second set: a resting body keeps its stored room, a hanging one
// takes its owner's; else the box, margin and surface tests. -1 when nothing
// answers or i is not an added object.
int32_t wo_find_object_room(int32_t i);
// The same lookup without the resting shortcut, for a body that has just moved.
int32_t wo_find_object_room_forced(int32_t i);
