// Room-to-room navigation of the bots. Rooms are the scene's first object set
// and room_adjacency lists each room's neighbours; over that graph this file
// holds the first-hop table built at level load, the per-character history of
// recently entered rooms, the choice of the next room, the waypoint through
// which a character leaves its room and the arrival test. The natives only
// aim the running character (Dir, NEXT_WO and the target points of the
// exchange block); the movement and the avoidance bend it afterwards.
#pragma once
#include <cstdint>

#include "base/matrix.h"

// NB_WO x NB_WO first hops: entry [i + j x N] is the first room on the way
// from i to j, entry [j + i x N] the room before j on that way, -1 where j is
// more than four steps away; the diagonal holds the room itself. Null
// outside a level.
extern int32_t *room_next_hop_matrix;
// The N the matrix was built for.
extern int32_t room_next_hop_count;

// The search mark of a room that no search has reached.
constexpr int32_t AI_ROOM_UNVISITED = 666;
// Steering markers of a character (steering_marker).
constexpr int32_t AI_MARKER_BLOCKED = 666;   // turned past 180 degrees, or walled in
constexpr int32_t AI_MARKER_LEDGE = 667;     // no ground ahead: turn back
constexpr int32_t AI_MARKER_OBSTACLE = 668;  // an obstacle object ahead
// Rank of a room that is not among the 16 newest history entries.
constexpr int32_t AI_RANK_NOT_RECENT = 64;

// ---- The graph ----

// Whether r names a room of the scene.
bool ai_room_valid(int32_t r);
// The neighbour count of room r (0 for an invalid room or without adjacency).
int32_t ai_room_neighbour_count(int32_t r);
// Neighbour k of room r.
int32_t ai_room_neighbour(int32_t r, int32_t k);
// True when a equals b (even both -1), else when both are rooms and a is one
// of b's neighbours.
bool ai_rooms_adjacent(int32_t a, int32_t b);
// The room that links a to b when they are not neighbours: the last of b's
// neighbours that is also a's; -1 when a is b, a neighbour of b, b is not a
// room or has no neighbours, or no room links them.
int32_t ai_room_between(int32_t a, int32_t b);
// Depth-limited search from room towards target (depth 0 starts a search).
// Returns the depth at which the last searched child reached the target, or -1.
int32_t ai_search_room_path(int32_t depth, int32_t limit, int32_t from, int32_t room, int32_t target);
// Level load: allocates and fills room_next_hop_matrix for the scene's rooms.
void ai_build_room_next_hops();
// Level end: frees the matrix.
void ai_free_room_next_hops();

// ---- Rooms and points ----

// The centre of room r's box.
Vec3 ai_room_box_centre(int32_t r);
// True when the horizontal distance from (x, z) to the room's position is not
// smaller than the height of the point over the room's floor.
bool ai_outside_wo_radius(int32_t room, float x, float y, float z);
// The point of room r that a character at height y is compared with.
Vec3 ai_room_probe_point(int32_t room, float y);
// The waypoint from the current room WO to room r: the larger room's centre
// slid along its long axis to the smaller one's, with a little of the target
// and of the position mixed in.
Vec3 ai_steer_to_room(int32_t r);
// The point, or half-way to the nearest loose object of the room being walked
// to when the character has no object in view (Added -1).
Vec3 ai_aim_at_nearest_object(const Vec3 &point);

// ---- History and aiming ----

// Pushes r on the running character's history (entry 16 is lost).
void ai_push_recent_room(int32_t r);
// 0 (newest) to 15 for the first history entry equal to room; 64 when none.
int32_t ai_room_recent_rank(int32_t room);
// Dir = walk_speed towards the point, horizontally (zero when on it).
void ai_aim_at(const Vec3 &point);
// True when the character has reached NEXT_WO.
bool ai_next_room_reached();
// The wisp's choice of its next room; 0 (and the character reset to stand)
// when no room qualifies.
int32_t ai_wisp_next_room();
// The arrival and turn-back logic of moving bots (update_moving_or_rest).
void ai_update_moving_or_rest();
