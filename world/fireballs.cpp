#include "world/fireballs.h"

#include <cmath>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "geometry/mesh_contact.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/game_sounds.h"
#include "world/particles.h"
#include "world/room_lookup.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"
#include "world/world_network.h"

Fireball fireballs[FIREBALL_CAPACITY];
int32_t fireball_count = 0;

namespace {

constexpr float STEP_PER_UNIT = 0.075f;
constexpr float STRENGTH_PER_UNIT = 0.1f;
constexpr float HIT_RANGE = 2.0f;
constexpr float OBJECT_RANGE = 6.0f;
constexpr float SPARK_SPREAD = 0.008333334f;

void append(const float position[3], const float direction[3], int32_t owner)
{
    const float n = vec3::length(vec3::from(direction));
    if (!(n > 0.0f) || fireball_count >= FIREBALL_CAPACITY) return;
    Fireball &f = fireballs[fireball_count++];
    for (int k = 0; k < 3; ++k) {
        f.position[k] = position[k];
        f.direction[k] = direction[k] / n;
    }
    f.strength = 10.0f;
    f.owner = owner;
    f.kind = 0;
}

void emit(const Fireball &f)
{
    float at[3];
    at[0] = f.position[0] + float(crt_rand() % 100 - 50) * 0.005f;
    at[1] = f.position[1] + float(crt_rand() % 100 - 50) * 0.005f;
    at[2] = f.position[2] + float(crt_rand() % 100 - 50) * 0.005f;
    particle_emit_kind1(&particle_object_system, at[0], at[1], at[2], 1.0f, f.kind == 0 ? 0.85f : 0.55f, 0.3f,
                        TEX_SLOT_GLOW_NOISY);
}

void sparks(const Fireball &f, int32_t count)
{
    for (int32_t n = 0; n < count; ++n) {
        const float x = f.position[0] + float(crt_rand() % 100 - 50) * SPARK_SPREAD;
        const float y = f.position[1] + float(crt_rand() % 100 - 50) * SPARK_SPREAD;
        const float z = f.position[2] + float(crt_rand() % 100 - 50) * SPARK_SPREAD;
        particle_emit_kind1(&particle_object_system, x, y, z, 1.0f, f.kind == 0 ? 0.85f : 0.55f, 0.3f,
                            TEX_SLOT_GLOW_NOISY);
    }
}

void advance(Fireball &f, float distance)
{
    for (int k = 0; k < 3; ++k) f.position[k] += f.direction[k] * distance;
}

// Moves the fireball by frame time t in steps of 0.075 per unit.
void fly(Fireball &f, float t)
{
    emit(f);
    if (t > 1.0f) {
        do {
            emit(f);
            advance(f, STEP_PER_UNIT);
            emit(f);
            advance(f, STEP_PER_UNIT);
            f.strength -= STRENGTH_PER_UNIT;
            t -= 1.0f;
        } while (t > 1.0f);
        advance(f, t * STEP_PER_UNIT);
        f.strength -= t * STRENGTH_PER_UNIT;
    } else {
        emit(f);
        advance(f, t * STEP_PER_UNIT);
        emit(f);
        advance(f, t * STEP_PER_UNIT);
        f.strength -= t * STRENGTH_PER_UNIT;
    }
}

bool segment_hits_room(Mesh *m, const float start[3], const float end[3])
{
    return m && mesh_segment_hit(m, start, end, start);
}

bool inside_enlarged_box(const Mesh *room, Vec3 p)
{
    const float *b = room->box;
    const float e = 0.3f;
    return p.x > b[0] - e && p.x < b[1] + e && p.y > b[2] - e && p.y < b[3] + e && p.z > b[4] - e && p.z < b[5] + e;
}

bool hits_object(int32_t room, const float start[3], const float end[3])
{
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = scene.second_set[i];
        if (!m || m->zone != room || m->scene_index > 0) continue;
        const PhysicsBody &b = wo_bodies[i];
        const float dx = b.position.x - start[0], dy = b.position.y - start[1], dz = b.position.z - start[2];
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < OBJECT_RANGE)) continue;
        mesh_transform(&b.rotation_matrix, &b.world_matrix, m);
        if (!mesh_segment_hit(m, start, end, start)) continue;
        float n[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        const float len = vec3::length(vec3::from(n));
        if (len > 0.0f)
            for (float &v : n) v /= len;
        const float strength = m->scene_index < 0 ? 16.0f : 8.5f;
        const float push[3] = {n[0] * strength, n[1] * strength, n[2] * strength};
        wo_apply_push_2(i, push, start);
        if (world_send_hooks().is_client()) world_send_hooks().send_instant_push_move(i, push, start);
        game_play_sound_destroy();
        game_play_sound_move();
        return true;
    }
    return false;
}

}  // namespace

void game_fireball_add_free(const float position[3], const float direction[3]) { append(position, direction, -1); }

void game_fireball_add(CharacterInstance *caster, const float position[3], const float direction[3])
{
    if (caster) {
        if (caster->fireball_charges <= 0) return;
        caster->fireball_charges -= 1;
    }
    append(position, direction, caster ? caster->slot_index : -1);
}

bool game_fireball_hits_character(float x, float y, float z, int32_t index)
{
    if (index < 0 || index >= CHAR_MAX_LIVE || !character_instances[index]) return false;
    const CharacterInstance *c = character_instances[index];
    bool hit = false;
    for (int32_t k = 0; k < fireball_count; ++k) {
        const Fireball &f = fireballs[k];
        if (c->kind == CHAR_KIND_NO_MODEL) continue;
        if (f.owner == c->slot_index) continue;
        if (f.owner == -1 && c->kind != CHAR_KIND_PLAYER) continue;
        if (c->attacking) continue;
        const float d[3] = {f.position[0] - x, f.position[1] - y, f.position[2] - z};
        if (vec3::length(vec3::from(d)) < HIT_RANGE) hit = true;
    }
    return hit;
}

bool wo_projectile_hit_test(int32_t room, const float start[3], const float end[3])
{
    if (room < 0 || room >= scene.first_count) return false;
    Mesh *own = scene.first_set[room];
    if (!own) return false;
    if (segment_hits_room(own, start, end)) {
        game_play_sound_destroy();
        return true;
    }
    for (int32_t r = 0; r < scene.first_count; ++r) {
        Mesh *other = scene.first_set[r];
        if (r == room || !other || other->mark != 1 || !inside_enlarged_box(own, other->position)) continue;
        if (segment_hits_room(other, start, end)) {
            game_play_sound_destroy();
            return true;
        }
    }
    return hits_object(room, start, end);
}

bool game_fireballs_update()
{
    bool special = false;
    const float t = frame_time;
    int32_t i = 0;
    while (i < fireball_count) {
        Fireball &f = fireballs[i];
        if (f.kind > 0) special = true;
        const int32_t room = wo_find_room_at_point(f.position[0], f.position[1], f.position[2]);
        const float start[3] = {f.position[0], f.position[1], f.position[2]};
        fly(f, t);
        if (wo_projectile_hit_test(room, start, f.position)) {
            sparks(f, 8);
            const float n = vec3::length(vec3::from(f.direction));
            for (int k = 0; k < 3; ++k) {
                const float d = n > 0.0f ? f.direction[k] / n : 0.0f;
                f.position[k] = start[k] - d * 0.25f;
                f.direction[k] = 0.0f;
            }
        }
        if (vec3::length(vec3::from(f.direction)) < 0.00001f) {
            f.position[1] -= t * 0.005f;
            sparks(f, 6);
        }
        if (!(f.strength > 0.0f)) {
            fireballs[i] = fireballs[fireball_count - 1];
            --fireball_count;
            continue;
        }
        ++i;
    }
    return special;
}
