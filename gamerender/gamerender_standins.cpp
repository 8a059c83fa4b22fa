// STAND-IN for the game flow's and the characters' records (see
// gamerender_standins.h).
#include "gamerender/gamerender_standins.h"

#include <cmath>
#include <initializer_list>

#include "scene/scene_record.h"

float game_frame_time = 1.0f;
float view_target[3] = {0.0f, 0.0f, 1.0f};
float weather_scroll = 0.0f;
Fireball fireballs[FIREBALL_CAPACITY];
int32_t fireball_count = 0;
RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY] = {};
LevelSettings level_settings = {};
RenderObject *marker_object = nullptr;
int32_t draw_pass_code = 0;
PhysicsBody wo_bodies[WO_BODY_CAPACITY];
CharacterInstance *character_instances[CHARACTER_LIVE_CAPACITY] = {};
int32_t character_count = 0;
RoomAdjacency *room_adjacency = nullptr;

namespace {

bool inside_xz(const Mesh *m, float x, float z, float widen) {
    return m->box[0] - widen < x && x < m->box[1] + widen && m->box[4] - widen < z && z < m->box[5] + widen;
}

}  // namespace

int32_t wo_find_room_at_point(float x, float y, float z) {
    const int32_t n = scene.first_count < SCENE_MAX_OBJECTS ? scene.first_count : SCENE_MAX_OBJECTS;
    int32_t last = -1;
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = scene.first_set[i];
        if (!m || m->kind == MESH_KIND_ZONE || !inside_xz(m, x, z, 0.0f))
            continue;
        const float floor = m->box[3];
        const float top = m->box[3] - m->box[2] > 4.0f ? m->box[2] : floor - 4.0f;
        if (top < y && y < floor)
            last = i;
    }
    if (last >= 0)
        return last;
    for (float widen : {2.5f, 4.0f})
        for (int32_t i = 0; i < n; i++) {
            const Mesh *m = scene.first_set[i];
            if (m && m->kind == MESH_KIND_ZONE && inside_xz(m, x, z, widen) && m->box[2] - widen < y &&
                y < m->box[3] + widen)
                return i;
        }
    int32_t best = -1;
    float best_d = 1.0e7f;
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = scene.first_set[i];
        if (!m)
            continue;
        const float dx = m->position.x - x, dy = m->position.y - y, dz = m->position.z - z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best_d * best_d) {
            best_d = std::sqrt(d);
            best = i;
        }
    }
    return best;
}

bool scene_plant_position(int32_t, float *) { return false; }
