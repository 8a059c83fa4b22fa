#include "world/fireballs.h"

#include <cmath>
#include <vector>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "geometry/geometry_vec.h"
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

// The number of the flight update under way (or of the lone hit test): what
// is measured of the rooms and objects once per update is kept under it.
// The meshes do not change while the fireballs fly, only the placed copies
// of the objects that a fireball may hit.
uint32_t flight_update = 1;
bool in_flight_update = false;

// Each room's face planes (normal and constant, as the face test forms them
// from the placed mesh), taken once per flight update. Most faces of a room
// lie well to one side of a frame's short path, and are passed over without
// the face test.
struct RoomPlanes {
    const Mesh *mesh = nullptr;
    uint32_t update = 0;
    std::vector<float> planes;  // nx, ny, nz, d per face
};
std::vector<RoomPlanes> room_planes;

const std::vector<float> &planes_of(int32_t r, const Mesh *m)
{
    if (room_planes.size() < size_t(r) + 1) room_planes.resize(size_t(r) + 1);
    RoomPlanes &p = room_planes[size_t(r)];
    if (p.update == flight_update && p.mesh == m) return p.planes;
    p.mesh = m;
    p.update = flight_update;
    p.planes.assign(size_t(m->face_count) * 4, 0.0f);
    for (int32_t f = 0; f < m->face_count; ++f) {
        const MeshFace &face = m->faces[f];
        const int32_t c = face.v[0];
        const Vec3 n = face.tnormal;
        float *q = &p.planes[size_t(f) * 4];
        q[0] = n.x, q[1] = n.y, q[2] = n.z;
        // A face the test would refuse anyway is never passed over.
        q[3] = c >= 0 && c < m->vertex_count ? -geo::dot(n, m->vertices[c].tpos) : NAN;
    }
    return p.planes;
}

// mesh_segment_hit (mesh, start, end, start) of room r: the first face in
// index order that the segment crosses away from its start, with the same
// record of the hit left in the mesh. A face both ends lie clearly on one
// side of cannot be crossed and is not tested.
bool segment_hits_room(int32_t r, Mesh *m, const float start[3], const float end[3])
{
    if (!m) return false;
    const std::vector<float> &planes = planes_of(r, m);
    const Vec3 a = vec3::from(start), b = vec3::from(end);
    const float reach = geo::distance(a, a);
    for (int32_t f = 0; f < m->face_count; ++f) {
        const float *q = &planes[size_t(f) * 4];
        const float s0 = q[0] * a.x + q[1] * a.y + q[2] * a.z + q[3];
        const float s1 = q[0] * b.x + q[1] * b.y + q[2] * b.z + q[3];
        // Far beyond the rounding of either way of working s (NaN is tested).
        const float margin = 1e-3f + 1e-5f * std::fabs(q[3]);
        if ((s0 > margin && s1 > margin) || (s0 < -margin && s1 < -margin)) continue;
        if (!mesh_face_segment_hit(f, m, start, end)) continue;
        m->hit_face = f;
        if (geo::distance(m->hit_point, a) > reach) return true;
    }
    return false;
}

bool inside_enlarged_box(const Mesh *room, Vec3 p)
{
    const float *b = room->box;
    const float e = 0.3f;
    return p.x > b[0] - e && p.x < b[1] + e && p.y > b[2] - e && p.y < b[3] + e && p.z > b[4] - e && p.z < b[5] + e;
}

// The radius of each object's mesh about its origin, measured for the
// objects a fireball passes near.
struct ObjectReach {
    const Mesh *mesh = nullptr;
    uint32_t update = 0;
    float radius = 0.0f;
};
ObjectReach object_reach[SCENE_MAX_OBJECTS];

float mesh_radius(int32_t i, const Mesh *m)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return mesh_bounding_radius(m);
    ObjectReach &r = object_reach[i];
    if (r.update != flight_update || r.mesh != m) r = {m, flight_update, mesh_bounding_radius(m)};
    return r.radius;
}

// Whether the segment passes near enough to object i's mesh, placed by the
// body's world matrix, to cross one of its faces. A crossing lies in a face
// (whose normal is the face's own), so within the mesh's radius, stretched
// by the matrix, of the matrix's origin.
bool segment_may_reach(int32_t i, const Mesh &m, const PhysicsBody &b, const float start[3], const float end[3])
{
    const float *w = b.world_matrix.m;
    float stretch = 0.0f;  // the 3 x 3 part's Frobenius norm: at least its largest stretch
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) stretch += w[4 * r + c] * w[4 * r + c];
    const float reach = mesh_radius(i, &m) * std::sqrt(stretch) * 1.01f + 0.001f;
    const Vec3 a = vec3::from(start), centre = {w[12], w[13], w[14]};
    const Vec3 d = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const Vec3 to_centre = {centre.x - a.x, centre.y - a.y, centre.z - a.z};
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = dd > 0.0f ? (to_centre.x * d.x + to_centre.y * d.y + to_centre.z * d.z) / dd : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Vec3 nearest = {a.x + d.x * t - centre.x, a.y + d.y * t - centre.y, a.z + d.z * t - centre.z};
    // Written so that a NaN anywhere lets the segment through to the face test.
    return !(nearest.x * nearest.x + nearest.y * nearest.y + nearest.z * nearest.z > reach * reach);
}

bool hits_object(int32_t room, const float start[3], const float end[3])
{
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = scene.second_set[i];
        if (!m || m->zone != room || m->scene_index > 0) continue;
        const PhysicsBody &b = wo_bodies[i];
        const float dx = b.position.x - start[0], dy = b.position.y - start[1], dz = b.position.z - start[2];
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < OBJECT_RANGE)) continue;
        // An object the segment cannot reach is not placed and tested: with a
        // crowd of objects near the fireballs that would be most of a frame.
        if (!segment_may_reach(i, *m, b, start, end)) continue;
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
    if (!in_flight_update) ++flight_update;
    if (room < 0 || room >= scene.first_count) return false;
    Mesh *own = scene.first_set[room];
    if (!own) return false;
    if (segment_hits_room(room, own, start, end)) {
        game_play_sound_destroy();
        return true;
    }
    for (int32_t r = 0; r < scene.first_count; ++r) {
        Mesh *other = scene.first_set[r];
        if (r == room || !other || other->mark != 1 || !inside_enlarged_box(own, other->position)) continue;
        if (segment_hits_room(r, other, start, end)) {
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
    // Every fireball adds its trail to the one system: with many in flight it
    // is full, and each new particle replaces the one with the least life.
    particle_series_begin(&particle_object_system);
    in_flight_update = true;
    ++flight_update;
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
    in_flight_update = false;
    particle_series_end();
    return special;
}
