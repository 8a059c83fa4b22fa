// Releases what a fixture level added to the scene's second set: the room
// physics, the links, and every added object with its body. Shared by the
// world-object fuzz target and the room-physics benchmark.
#pragma once
#include <cstdint>

#include "records/physics_body.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "world/static_arrays.h"
#include "world/wo_chains.h"
#include "world/wo_physics.h"

inline void release_added_objects()
{
    wo_free_room_physics();
    wo_release_links();
    for (int32_t i = 0; i < scene.second_count; ++i) {
        phys_body_release(&wo_bodies[i]);
        scene_release_object_slot(i, &scene);
        wo_bodies[i] = PhysicsBody();
    }
    scene.second_count = 0;
}
