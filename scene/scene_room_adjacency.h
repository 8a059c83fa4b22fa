// Which rooms (the first set's objects) lead into which: the room adjacency
// built once by the scene load and read by the game's visibility walk and the
// bots' navigation. Rooms that touch or nest are neighbours (two open rooms
// only when ground links them); a room left without neighbours is linked
// with every room whose box holds its centre, itself included.
#pragma once
#include <cstdint>

struct SceneRecord;

// Per room at most 128 neighbour room indices followed by their count.
constexpr int32_t ROOM_NEIGHBOURS = 128;
struct RoomAdjacency {
    int32_t rooms[ROOM_NEIGHBOURS];
    int32_t count;
};
// The adjacency of the loaded scene's rooms (first_count entries); null
// before a scene is loaded.
extern RoomAdjacency *room_adjacency;

// Builds room_adjacency for the scene's rooms from their boxes, kinds and
// transformed meshes.
void scene_build_room_adjacency(SceneRecord *scene);
