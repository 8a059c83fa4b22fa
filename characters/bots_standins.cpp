/*
 * Casts segments against the faces of the scene's first_set meshes and appends fireballs to the
 * shared list. Both casts report through a global hit point as well as the return value, so a
 * caller has to read the point before the next cast overwrites it. Y grows downwards, so the
 * highest surface is the one with the smallest y. Fireball calls are also logged, up to 64 of
 * them, until the log is reset.
 */
#include "characters/bots_standins.h"

#include <cmath>

#include "characters/ai_navigation.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "gamerender/gamerender_standins.h"
#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "scene/scene_record.h"

Vec3 wall_hit_point = {0.0f, 0.0f, 0.0f};
Vec3 cast_hit_point = {0.0f, 100000.0f, 0.0f};
StandinFireballCall standin_fireball_calls[64];
int32_t standin_fireball_call_count = 0;

// Returns at the first hit in scene and face order, which need not be the nearest one. A miss
// leaves wall_hit_point from an earlier cast.
bool char_nearest_world_object_hit(const Vec3 &p0, const Vec3 &p1)
{
    const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
    const bool surfing = current_character && current_character->self.State == CHAR_SURF;
    for (int32_t r = 0; r < scene.first_count && r < SCENE_MAX_OBJECTS; r++) {
        Mesh *m = scene.first_set[r];
        if (!m || (!m->mark && !surfing))
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            if (std::fabs(m->faces[f].tnormal.y) >= 0.3f || !mesh_face_segment_hit_margin(f, m, a, b))
                continue;
            wall_hit_point = m->hit_point;
            return true;
        }
    }
    return false;
}

bool ai_cast_segment(const Vec3 &c, const Vec3 &p0, const Vec3 &p1)
{
    const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
    if (current_character)
        current_character->object_underfoot = -1;
    // The large y lets the first hit win the comparison below; on a miss x and z still hold older
    // values.
    cast_hit_point.y = 100000.0f;
    bool hit = false;
    for (int32_t r = 0; r < scene.first_count && r < SCENE_MAX_OBJECTS; r++) {
        Mesh *m = scene.first_set[r];
        if (!m || !m->mark)
            continue;
        if (m->kind == 0 && !(c.y > m->box[2]))
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            const float ny = m->faces[f].tnormal.y;
            // The accepted side depends on the kind: kind 0 needs a normal y below -0.1, other
            // kinds one above 0.1.
            if ((m->kind == 0 ? ny >= -0.1f : ny <= 0.1f) || !mesh_face_segment_hit_margin(f, m, a, b))
                continue;
            hit = true;
            if (m->hit_point.y < cast_hit_point.y)
                cast_hit_point = m->hit_point;
            if (m->kind == 0)
                break;
        }
    }
    return hit;
}

void game_fireball_add(CharacterInstance *caster, const Vec3 &position, const Vec3 &direction)
{
    if (caster) {
        if (caster->fireball_charges <= 0)
            return;
        caster->fireball_charges--;
    }
    const int32_t owner = caster ? caster->slot_index : -1;
    if (standin_fireball_call_count < 64)
        standin_fireball_calls[standin_fireball_call_count++] = {position, direction, owner};
    // The charge is already used and the call logged here, so a full list drops just the fireball.
    if (fireball_count >= FIREBALL_CAPACITY)
        return;
    Fireball &f = fireballs[fireball_count++];
    const float l = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    f = {{position.x, position.y, position.z},
         {l > 0 ? direction.x / l : 0.0f, l > 0 ? direction.y / l : 0.0f, l > 0 ? direction.z / l : 0.0f},
         10.0f, owner, 0};
}

void bots_standins_reset() { standin_fireball_call_count = 0; }
