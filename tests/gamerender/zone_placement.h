// What the game's level set-up does for every zone of a loaded scene: its
// world matrix places its vertices, which the level file stores around the
// zone's position (turned by its angles). For the tests and benchmarks that
// draw a level without the game's level loader.
#pragma once
#include "base/matrix.h"
#include "geometry/mesh.h"
#include "scene/scene_record.h"

inline void place_zones(SceneRecord *scene) {
    for (int32_t i = 0; i < scene->first_count; i++) {
        Mesh *m = scene->first_set[i];
        if (!m)
            continue;
        mat4_identity(&m->world_matrix);
        mat4_rotate_euler_deg(&m->world_matrix, m->angles.x, m->angles.y, m->angles.z);
        m->normal_matrix = m->world_matrix;
        mat4_translate(&m->world_matrix, m->position.x, m->position.y, m->position.z);
    }
}
