#include "world/fireballs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
// from the placed mesh) and the margin of each, taken once per flight update
// and laid out by component, so that a segment's side of every face is
// worked out in one pass the compiler turns into vector instructions. Most
// faces of a room lie well to one side of a frame's short path, and are
// passed over without the face test.
struct RoomPlanes {
    const Mesh *mesh = nullptr;
    uint32_t update = 0;
    std::vector<float> nx, ny, nz, d, margin;
};
std::vector<RoomPlanes> room_planes;

const RoomPlanes &planes_of(int32_t r, const Mesh *m)
{
    if (room_planes.size() < size_t(r) + 1) room_planes.resize(size_t(r) + 1);
    RoomPlanes &p = room_planes[size_t(r)];
    if (p.update == flight_update && p.mesh == m) return p;
    p.mesh = m;
    p.update = flight_update;
    const size_t n = size_t(m->face_count);
    for (std::vector<float> *v : {&p.nx, &p.ny, &p.nz, &p.d, &p.margin}) v->assign(n, 0.0f);
    for (int32_t f = 0; f < m->face_count; ++f) {
        const MeshFace &face = m->faces[f];
        const int32_t c = face.v[0];
        const Vec3 normal = face.tnormal;
        p.nx[size_t(f)] = normal.x, p.ny[size_t(f)] = normal.y, p.nz[size_t(f)] = normal.z;
        // A face the test would refuse anyway is never passed over.
        const float d = c >= 0 && c < m->vertex_count ? -geo::dot(normal, m->vertices[c].tpos) : NAN;
        p.d[size_t(f)] = d;
        // Far beyond the rounding of either way of working the side (NaN is tested).
        p.margin[size_t(f)] = 1e-3f + 1e-5f * std::fabs(d);
    }
    return p;
}

// mesh_segment_hit (mesh, start, end, start) of room r: the first face in
// index order that the segment crosses away from its start, with the same
// record of the hit left in the mesh. A face both ends lie clearly on one
// side of cannot be crossed and is not tested.
bool segment_hits_room(int32_t r, Mesh *m, const float start[3], const float end[3])
{
    if (!m) return false;
    const RoomPlanes &p = planes_of(r, m);
    const Vec3 a = vec3::from(start), b = vec3::from(end);
    const float reach = geo::distance(a, a);
    constexpr int32_t kBlock = 64;
    uint8_t may_cross[kBlock];
    for (int32_t first = 0; first < m->face_count; first += kBlock) {
        const int32_t count = std::min(kBlock, m->face_count - first);
        const float *nx = &p.nx[size_t(first)], *ny = &p.ny[size_t(first)], *nz = &p.nz[size_t(first)];
        const float *d = &p.d[size_t(first)], *margin = &p.margin[size_t(first)];
        for (int32_t k = 0; k < count; ++k) {
            const float s0 = nx[k] * a.x + ny[k] * a.y + nz[k] * a.z + d[k];
            const float s1 = nx[k] * b.x + ny[k] * b.y + nz[k] * b.z + d[k];
            const float e = margin[k];
            // Bitwise, not short-circuit: the loop stays free of branches.
            const int apart = ((s0 > e) & (s1 > e)) | ((s0 < -e) & (s1 < -e));
            may_cross[k] = uint8_t(apart ^ 1);
        }
        for (int32_t k = 0; k < count; ++k) {
            if (!may_cross[k]) continue;
            const int32_t f = first + k;
            if (!mesh_face_segment_hit(f, m, start, end)) continue;
            m->hit_face = f;
            if (geo::distance(m->hit_point, a) > reach) return true;
        }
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

// The placed copy of each object's mesh (mesh_transform by its body's
// matrices), made once per flight update for the fireballs that pass near it:
// nothing else places those meshes while the fireballs fly, and a push, which
// might, makes every copy be placed again.
struct ObjectPlacement {
    const Mesh *mesh = nullptr;
    uint32_t update = 0;
    uint32_t valid_from = 0;
    Matrix4 rotation, world;
};
ObjectPlacement object_placements[SCENE_MAX_OBJECTS];
uint32_t placements_valid_from = 0;

void place_for_update(int32_t i, Mesh *m, const PhysicsBody &b)
{
    if (i >= 0 && i < SCENE_MAX_OBJECTS) {
        ObjectPlacement &p = object_placements[i];
        if (p.mesh == m && p.update == flight_update && p.valid_from == placements_valid_from &&
            std::memcmp(&p.rotation, &b.rotation_matrix, sizeof p.rotation) == 0 &&
            std::memcmp(&p.world, &b.world_matrix, sizeof p.world) == 0)
            return;
        p = {m, flight_update, placements_valid_from, b.rotation_matrix, b.world_matrix};
    }
    mesh_transform(&b.rotation_matrix, &b.world_matrix, m);
}

// The objects a fireball may hit, each with its body's position, grouped by
// room in index order: taken once per flight update (again after a push), so
// that each fireball walks only its own room's objects, packed together,
// instead of the whole table.
struct RoomObject {
    int32_t index;
    Vec3 position;
};
struct ObjectsByRoom {
    uint32_t update = 0;
    uint32_t valid_from = 0;
    std::vector<RoomObject> objects;  // room by room, each in index order
    std::vector<int32_t> first;       // room r's entries: first[r] to first[r + 1]
};
ObjectsByRoom objects_by_room;

const ObjectsByRoom &objects_by_room_now()
{
    ObjectsByRoom &g = objects_by_room;
    if (g.update == flight_update && g.valid_from == placements_valid_from && !g.first.empty()) return g;
    g.update = flight_update;
    g.valid_from = placements_valid_from;
    const int32_t rooms = std::max(scene.first_count, 0);
    g.first.assign(size_t(rooms) + 1, 0);
    const auto hittable_room = [rooms](const Mesh *m) {
        return m && m->scene_index <= 0 && m->zone >= 0 && m->zone < rooms ? m->zone : -1;
    };
    for (int32_t i = 0; i < scene.second_count; ++i) {
        const int32_t r = hittable_room(scene.second_set[i]);
        if (r >= 0) ++g.first[size_t(r) + 1];
    }
    for (int32_t r = 0; r < rooms; ++r) g.first[size_t(r) + 1] += g.first[size_t(r)];
    g.objects.resize(size_t(g.first[size_t(rooms)]));
    std::vector<int32_t> next(g.first.begin(), g.first.end() - 1);
    for (int32_t i = 0; i < scene.second_count; ++i) {
        const int32_t r = hittable_room(scene.second_set[i]);
        if (r >= 0) g.objects[size_t(next[size_t(r)]++)] = {i, wo_bodies[i].position};
    }
    return g;
}

bool hits_object(int32_t room, const float start[3], const float end[3])
{
    const ObjectsByRoom &g = objects_by_room_now();
    if (room < 0 || size_t(room) + 1 >= g.first.size()) return false;
    for (int32_t k = g.first[size_t(room)]; k < g.first[size_t(room) + 1]; ++k) {
        const RoomObject &o = g.objects[size_t(k)];
        const float dx = o.position.x - start[0], dy = o.position.y - start[1], dz = o.position.z - start[2];
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < OBJECT_RANGE)) continue;
        const int32_t i = o.index;
        Mesh *m = scene.second_set[i];
        const PhysicsBody &b = wo_bodies[i];
        // An object the segment cannot reach is not placed and tested: with a
        // crowd of objects near the fireballs that would be most of a frame.
        if (!segment_may_reach(i, *m, b, start, end)) continue;
        place_for_update(i, m, b);
        if (!mesh_segment_hit(m, start, end, start)) continue;
        float n[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        const float len = vec3::length(vec3::from(n));
        if (len > 0.0f)
            for (float &v : n) v /= len;
        const float strength = m->scene_index < 0 ? 16.0f : 8.5f;
        const float push[3] = {n[0] * strength, n[1] * strength, n[2] * strength};
        wo_apply_push_2(i, push, start);
        ++placements_valid_from;  // a push may move what was placed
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
