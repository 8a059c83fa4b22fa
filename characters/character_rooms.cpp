/*
 * Finds the room that holds a point, the floor beneath it, the rooms near enough to be marked and
 * the lights a room gives its character. Results travel partly through globals:
 * char_find_room_at_position stores its answer in WO, and the floor casts leave their hit in
 * floor_point. Those casts skip rooms whose mark is 0, so marks must be current before they run.
 * char_place_in_level chains the steps: room, lights, drop to the floor, then the room again.
 * Height grows downwards, so the smallest y is the highest point.
 */
#include "characters/character_rooms.h"

#include <cmath>

#include "base/vec3.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "world/camera.h"

// The huge y means no floor yet, as it lies below any real hit. char_floor_below resets only y, so
// after a miss x and z are left over from an earlier cast.
Vec3 floor_point = {0.0f, 100000.0f, 0.0f};
int32_t room_second_candidate = -1;

namespace {

// Must stay above the 1000 limit that the callers test, or a miss would pass as a hit.
constexpr float MISS_DISTANCE = 10000.0f;

// The box of a room: min x, max x, min y, max y, min z, max z.
const float *box_of(int32_t r) { return scene.first_set[r]->box; }

using vec3::distance;

int32_t room_count()
{
    int32_t n = scene.first_count;
    return n < 0 ? 0 : (n > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : n);
}

bool room_valid(int32_t r) { return r >= 0 && r < room_count() && scene.first_set[r]; }

// The point of a room that a character at p is compared with: the box centre
// in x and z, and the floor or the middle height in y.
Vec3 reference_point(int32_t r, const Vec3 &p)
{
    const float *b = box_of(r);
    // The switch lies a quarter of the way from min y to max y. For a box from 0 to 8 it is at 2:
    // a p.y of 1 is compared at height 0, a p.y of 3 at height 4.
    const float y = p.y < 0.75f * b[2] + 0.25f * b[3] ? b[2] : (b[2] + b[3]) * 0.5f;
    return {(b[0] + b[1]) * 0.5f, y, (b[4] + b[5]) * 0.5f};
}

bool inside_xz(const float *b, const Vec3 &p, float margin)
{
    return p.x >= b[0] - margin && p.x <= b[1] + margin && p.z >= b[4] - margin && p.z <= b[5] + margin;
}

struct Candidate {
    int32_t best = -1;
    int32_t second = -1;
    float distance = 0.0f;

    // Keeps the nearest room, the earlier one on a tie. second is the best that was displaced, not
    // always the second nearest: distances 5, 3, 4 leave 3 as best and 5 as second, and 4 is
    // dropped.
    void offer(int32_t r, float d)
    {
        if (best >= 0 && d >= distance)
            return;
        second = best;
        best = r;
        distance = d;
    }
};

// Distance from P to the room mesh's crossing of the segment P-T, or
// MISS_DISTANCE when the segment misses it.
float cast_distance(int32_t r, const Vec3 &P, const Vec3 &T)
{
    Mesh *mesh = scene.first_set[r];
    const float p0[3] = {P.x, P.y, P.z}, p1[3] = {T.x, T.y, T.z};
    // The hit test writes the crossing into the mesh, so hit_point is valid only after it succeeds
    // and until the next cast on that mesh.
    if (!mesh_segment_hit(mesh, p0, p1, p0))
        return MISS_DISTANCE;
    return distance(P, mesh->hit_point);
}

// Whether the open room B wins over room A seen from P: both casts towards
// the target must hit, and A's crossing lie farther than B's.
bool open_room_wins(int32_t a, int32_t b, const Vec3 &P, const Vec3 &T)
{
    const float da = cast_distance(a, P, T), db = cast_distance(b, P, T);
    return da <= 1000.0f && db <= 1000.0f && da > db;
}

// The fallback when no box fits: compares mesh positions only, and gives -1 when there are no
// rooms at all.
int32_t nearest_position(const Vec3 &P)
{
    int32_t best = -1;
    float best_d = 0.0f;
    for (int32_t r = 0; r < room_count(); r++) {
        if (!scene.first_set[r])
            continue;
        const float d = distance(P, scene.first_set[r]->position);
        if (best < 0 || d < best_d) {
            best = r;
            best_d = d;
        }
    }
    return best;
}

// Chooses between the best closed room A and the best open room B by casting from P towards the
// nearer one's position. If both meshes are hit, the closer crossing wins: 12 for A and 7 for B
// give B. Otherwise eight more casts are tried and A wins unless one favours B.
int32_t decide(const Candidate &A, const Candidate &B, const Vec3 &P)
{
    const Vec3 &pa = scene.first_set[A.best]->position, &pb = scene.first_set[B.best]->position;
    const int32_t nearer = distance(P, pa) <= distance(P, pb) ? A.best : B.best;
    const Vec3 T = scene.first_set[nearer]->position;
    const float da = cast_distance(A.best, P, T), db = cast_distance(B.best, P, T);
    if (da <= 1000.0f && db <= 1000.0f)
        return da > db ? B.best : A.best;
    const float *b = box_of(nearer);
    // Pulls each box edge 15% towards the target so that the probes end inside the box: an edge at
    // 0 with the target at 10 gives 1.5.
    auto X = [&](float v) { return 0.85f * v + 0.15f * T.x; };
    auto Z = [&](float v) { return 0.85f * v + 0.15f * T.z; };
    const float probes[8][2] = {{X(b[0]), Z(b[4])}, {X(b[1]), Z(b[4])}, {X(b[0]), Z(b[5])}, {X(b[1]), Z(b[5])},
                                {X(b[0]), T.z},     {X(b[1]), T.z},     {T.x, Z(b[4])},     {T.x, Z(b[5])}};
    for (const auto &probe : probes)
        if (open_room_wins(A.best, B.best, P, {probe[0], T.y, probe[1]}))
            return B.best;
    return A.best;
}

}  // namespace

int32_t char_find_room_at_position(const Vec3 &p)
{
    // Distances are measured from 1.5 above the given point, while the box tests use p itself.
    const Vec3 P = {p.x, p.y - 1.5f, p.z};
    Candidate A, B;
    for (int32_t r = 0; r < room_count(); r++) {
        const Mesh *m = scene.first_set[r];
        if (!m || m->kind == 1 || m->kind == 2)
            continue;
        const float *b = m->box;
        if (b[3] - b[2] <= 1.7f || !inside_xz(b, p, 0.75f))
            continue;
        // Rooms of a kind other than 0 get 4.0 of extra room above their box; kinds 1 and 2 were
        // already skipped.
        const float floor_margin = m->kind != 0 ? 4.0f : 0.0f;
        if (p.y - 1.3f >= b[2] - floor_margin && p.y - 1.3f <= b[3])
            A.offer(r, distance(P, reference_point(r, p)));
    }
    // The second pass runs only if the first found no open room, and it drops the height limits,
    // so an open room far above or below can still be taken.
    for (int pass = 0; pass < 2 && B.best < 0; pass++)
        for (int32_t r = 0; r < room_count(); r++) {
            const Mesh *m = scene.first_set[r];
            if (!m || m->kind != 2 || !inside_xz(m->box, p, 0.75f))
                continue;
            if (pass == 0 && (p.y < m->box[2] - 8.0f || p.y > m->box[3] + 0.75f))
                continue;
            B.offer(r, distance(P, reference_point(r, p)));
        }

    if (A.best < 0 && B.best < 0) {
        WO = nearest_position(P);
        return WO;
    }
    const Candidate *winner = &A;
    if (A.best < 0)
        winner = &B;
    else if (B.best >= 0 && decide(A, B, P) == B.best)
        winner = &B;
    WO = winner->best;
    room_second_candidate = winner->second;
    return WO;
}

int32_t char_find_room_at_point_simple(float x, float y, float z)
{
    auto holds = [&](const Mesh *m) {
        const float *b = m->box;
        return x > b[0] && x < b[1] && z > b[4] && z < b[5] && y > b[2] && y < b[3] + 0.5f;
    };
    // Closed rooms are all tried before the open ones of kind 2, so where both hold the point the
    // closed room is returned.
    for (int open = 0; open < 2; open++)
        for (int32_t r = 0; r < room_count(); r++) {
            const Mesh *m = scene.first_set[r];
            if (m && (m->kind == 2) == (open == 1) && holds(m))
                return r;
        }
    return nearest_position({x, y, z});
}

bool char_floor_below(const Vec3 &p, const Vec3 &start, const Vec3 &end)
{
    const float s0[3] = {start.x, start.y, start.z}, s1[3] = {end.x, end.y, end.z};
    floor_point.y = 100000.0f;
    bool found = false;
    // The first face hit ends the search through rooms of kind 0, so this stage takes the first
    // floor in index order, not the highest.
    for (int32_t r = 0; r < room_count() && !found; r++) {
        Mesh *m = scene.first_set[r];
        if (!m || !m->mark || m->kind != 0 || !(m->box[2] < p.y))
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            if (m->faces[f].tnormal.y >= -0.1f || !mesh_face_segment_hit_margin(f, m, s0, s1))
                continue;
            if (m->hit_point.y < floor_point.y) {
                floor_point = m->hit_point;
                found = true;
                break;
            }
        }
    }
    for (int32_t r = 0; r < room_count(); r++) {
        Mesh *m = scene.first_set[r];
        if (!m || !m->mark || m->kind == 0)
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            // Outside kind 0 the accepted faces have a normal with positive y, the reverse of the
            // test above.
            if (m->faces[f].tnormal.y <= 0.0f || !mesh_face_segment_hit_margin(f, m, s0, s1))
                continue;
            found = true;
            // The smaller y is the higher surface, so a hit here replaces the room floor only when
            // it lies above it.
            if (m->hit_point.y < floor_point.y)
                floor_point = m->hit_point;
        }
    }
    return found;
}

bool char_floor_below_with_objects(const Vec3 &start, const Vec3 &end)
{
    const float s0[3] = {start.x, start.y, start.z}, s1[3] = {end.x, end.y, end.z};
    bool found = false;
    for (int32_t r = 0; r < room_count() && !found; r++) {
        Mesh *m = scene.first_set[r];
        if (!m || !m->mark)
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            const float ny = m->faces[f].tnormal.y;
            // Kind 1 accepts every face, kind 2 needs a normal y above 0.7 and the others one
            // below -0.7, which leaves out walls and steep slopes.
            const bool tested = m->kind == 1 || (m->kind == 2 ? ny > 0.7f : ny < -0.7f);
            if (tested && mesh_face_segment_hit_margin(f, m, s0, s1)) {
                floor_point = m->hit_point;
                found = true;
                break;
            }
        }
    }
    const int32_t added = scene.second_count < 0 ? 0
                          : (scene.second_count > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : scene.second_count);
    for (int32_t i = 0; i < added; i++) {
        Mesh *m = scene.second_set[i];
        // An object counts only while the room it belongs to is marked; its zone is checked first
        // because it is used as an index.
        if (!m || !room_valid(m->zone) || !scene.first_set[m->zone]->mark)
            continue;
        if (distance(m->body.position, floor_point) > 3.0f)
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            // Takes level faces of either orientation, so an object's winding does not matter.
            if (std::fabs(m->faces[f].tnormal.y) <= 0.7f || !mesh_face_segment_hit_margin(f, m, s0, s1))
                continue;
            found = true;
            if (m->hit_point.y < floor_point.y)
                floor_point = m->hit_point;
        }
    }
    return found;
}

void char_mark_rooms_near(float x, float y, float z, int32_t r0)
{
    const float d = view_far_distance;
    // Radius and sample count follow the view distance: 30 gives radius 28 with 36 steps, and 10.1
    // or less keeps 6 with 16.
    float radius = 6.0f;
    int32_t samples = 16;
    if (d > 75.0f)
        radius = 75.0f, samples = 64;
    else if (d > 25.1f)
        radius = 28.0f, samples = 36;
    else if (d > 15.1f)
        radius = 18.0f, samples = 24;
    else if (d > 10.1f)
        radius = 12.0f, samples = 12;
    const Vec3 point = {x, y, z};
    // Old marks are cleared first, so what is set afterwards depends only on this call.
    for (int32_t r = 0; r < room_count(); r++)
        if (scene.first_set[r])
            scene.first_set[r]->mark = 0;
    for (int32_t r = 0; r < room_count(); r++) {
        Mesh *m = scene.first_set[r];
        if (!m || distance(m->position, point) > std::fmax(2.0f * radius, 25.0f))
            continue;
        const float *b = m->box;
        Vec3 corner[8];
        // Bits 0, 1 and 2 of the index choose max over min for x, y and z: corner 5 is max x, min
        // y, max z.
        for (int i = 0; i < 8; i++)
            corner[i] = {b[i & 1 ? 1 : 0], b[i & 2 ? 3 : 2], b[i & 4 ? 5 : 4]};
        // The twelve edges (corners one bit apart) and the four diagonals.
        int segments[16][2];
        int n = 0;
        for (int i = 0; i < 8; i++)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(i & bit))
                    segments[n][0] = i, segments[n][1] = i | bit, n++;
        // 7 - i flips all three bits, giving the opposite corner; with the twelve edges this fills
        // the 16 entries exactly.
        for (int i = 0; i < 4; i++)
            segments[n][0] = i, segments[n][1] = 7 - i, n++;
        bool near = false;
        for (int s = 0; s < 16 && !near; s++) {
            const Vec3 &a = corner[segments[s][0]], &e = corner[segments[s][1]];
            for (int32_t k = 0; k <= samples && !near; k++) {
                const float t = static_cast<float>(k) / static_cast<float>(samples);
                const Vec3 q = {a.x + (e.x - a.x) * t, a.y + (e.y - a.y) * t, a.z + (e.z - a.z) * t};
                near = distance(q, point) <= radius;
            }
        }
        if (near)
            m->mark = 1;
    }
    // The given room is marked whatever its distance, provided the index is valid.
    if (room_valid(r0))
        scene.first_set[r0]->mark = 1;
}

void char_take_room_lights(CharacterInstance *c)
{
    // Cleared first, so a character in no valid room ends with -1 in all three.
    c->room_light_1 = c->room_light_2 = c->room_light_3 = -1;
    if (!room_valid(c->room))
        return;
    const Mesh *m = scene.first_set[c->room];
    // Taken as stored, while the other two slots must be in range and within 8.0 of the character.
    c->room_light_1 = m->slots[1];
    auto near_light = [&](int32_t slot) {
        if (slot < 0 || slot >= R3D_LIGHT_SLOTS)
            return -1;
        const float *q = renderer_state.lights[slot].position;
        return distance({q[0], q[1], q[2]}, c->self.Coo) <= 8.0f ? slot : -1;
    };
    c->room_light_2 = near_light(m->slots[2]);
    c->room_light_3 = near_light(m->slots[3]);
}

void char_place_in_level(CharacterInstance *c)
{
    // c remains the running character after the call returns.
    current_character = c;
    char_find_room_at_position(c->self.Coo);
    c->room = c->next_room = WO;
    char_take_room_lights(c);
    c->previous_room = WO;
    c->state_at_change = 0;
    if (room_valid(WO))
        zone_walk_links(&scene, -1, WO, 0, 3);

    Vec3 &coo = c->self.Coo;
    const float offsets[5][2] = {{0.0f, 0.0f}, {-0.05f, 0.0f}, {0.05f, 0.0f}, {0.0f, 0.05f}, {0.0f, -0.05f}};
    for (const auto &o : offsets) {
        const float x = coo.x + o[0], z = coo.z + o[1];
        // Casts from 2.1 above to 5.0 below, first at the exact spot and then 0.05 to each side
        // until one hits. Only the height is taken, and without a hit the character stays where it
        // was.
        if (char_floor_below(coo, {x, coo.y - 2.1f, z}, {x, coo.y + 5.0f, z})) {
            coo.y = floor_point.y;
            break;
        }
    }

    c->move_dir = {0.0f, 0.0f, 0.0f};
    c->nav_point = {coo.x, coo.y - 1.0f, coo.z};
    c->jump_offset = 0.0f;
    c->nav_heading = 0.0f;
    c->self.actual = c->room;
    c->self.snd_actual = room_second_candidate;
    c->added_at_change = c->self.Added = c->self.Ennemi = c->dead_target = -1;
    c->self.Angle = 0.0f;
    // The drop may have changed the height enough to change the room, so the search runs again and
    // room and next_room take its result.
    char_find_room_at_position(c->self.Coo);
    c->room = c->next_room = WO;
}
