// Gives back the world objects a network test made or dropped: their meshes,
// side vectors and bodies (live and snapshot), and the pickables' models.
#pragma once

#include "geometry/mesh.h"
#include "geometry/model.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

// The world objects alone: the pickables' models stay for the level.
inline void netgame_test_free_world_objects_keep_models()
{
    for (int32_t i = 0; i < scene.second_count; i++) {
        mesh_destroy(scene.second_set[i]);
        scene.second_set[i] = nullptr;
        for (SideVectors *&v : scene.second_buffers[i]) {
            delete v;
            v = nullptr;
        }
        phys_body_release(&wo_bodies[i]);
        wo_bodies[i] = PhysicsBody();
        wo_bodies_snapshot[i] = PhysicsBody();
    }
    scene.second_count = 0;
}

inline void netgame_test_free_world_objects()
{
    netgame_test_free_world_objects_keep_models();
    for (Model &model : pickable_items)
        model_free_objects(&model);
}
