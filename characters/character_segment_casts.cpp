#include "characters/character_segment_casts.h"

#include <cmath>

#include "base/vec3.h"
#include "characters/ai_navigation.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

Vec3 wall_hit_point = {0.0f, 0.0f, 0.0f};
Vec3 cast_hit_point = {0.0f, 100000.0f, 0.0f};

namespace {

constexpr float NO_HIT = 100000.0f;
constexpr float OBJECT_REACH = 8.0f;

Mesh *work_box = nullptr;

int32_t clamp_count(int32_t n) { return n < 0 ? 0 : (n > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : n); }

bool room_valid(int32_t r) { return r >= 0 && r < clamp_count(scene.first_count) && scene.first_set[r]; }

bool room_visible(int32_t r) { return room_valid(r) && scene.first_set[r]->mark; }

using vec3::distance;

// Whether q lies inside room r's box enlarged by 0.5 in at least two axes.
bool inside_two_axes(int32_t r, const Vec3 &q)
{
    const float *b = scene.first_set[r]->box;
    const bool x = q.x > b[0] - 0.5f && q.x < b[1] + 0.5f;
    const bool y = q.y > b[2] - 0.5f && q.y < b[3] + 0.5f;
    const bool z = q.z > b[4] - 0.5f && q.z < b[5] + 0.5f;
    return (x && z) || (x && y) || (z && y);
}

struct Cast {
    float s0[3], s1[3];
    float best = NO_HIT;
    bool hit = false;
};

// Whether the segment's bounding box meets the room's box grown by a unit:
// no face of a room lies outside its box, and the face test's margin is far
// smaller than the growth, so a room that fails this cannot be hit.
bool near_box(const Mesh *m, const float s0[3], const float s1[3])
{
    const float *b = m->box;
    for (int axis = 0; axis < 3; axis++) {
        const float lo = std::fmin(s0[axis], s1[axis]), hi = std::fmax(s0[axis], s1[axis]);
        if (hi < b[2 * axis] - 1.0f || lo > b[2 * axis + 1] + 1.0f)
            return false;
    }
    return true;
}

// Floors of the visible closed rooms above c; a floor two rooms away counts
// only when c stands in the room between.
void cast_closed_rooms(Cast &k, const Vec3 &c, int32_t own_room)
{
    for (int32_t r = 0; r < clamp_count(scene.first_count); r++) {
        Mesh *m = scene.first_set[r];
        if (!m || !m->mark || m->kind != 0 || !(c.y > m->box[2]) || !near_box(m, k.s0, k.s1))
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            if (m->faces[f].tnormal.y >= -0.1f || !mesh_face_segment_hit_margin(f, m, k.s0, k.s1) ||
                !(m->hit_point.y < k.best))
                continue;
            const int32_t between = ai_room_between(r, own_room);
            if (between < 0 || (room_valid(between) && inside_two_axes(between, {c.x, c.y - 1.3f, c.z}))) {
                k.best = m->hit_point.y;
                cast_hit_point = m->hit_point;
                k.hit = true;
            }
            break;
        }
    }
}

void cast_open_rooms(Cast &k, CharacterInstance *who)
{
    for (int32_t r = 0; r < clamp_count(scene.first_count); r++) {
        Mesh *m = scene.first_set[r];
        if (!m || !m->mark || m->kind == 0 || !near_box(m, k.s0, k.s1))
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            if (m->faces[f].tnormal.y <= 0.1f || !mesh_face_segment_hit_margin(f, m, k.s0, k.s1))
                continue;
            k.hit = true;
            if (m->hit_point.y < k.best) {
                k.best = m->hit_point.y;
                cast_hit_point = m->hit_point;
                if (who)
                    who->cast_mark = r;
            }
        }
    }
}

// The work box's placement on object i's body: the matrix its corners go
// through and the one its normals go through.
void work_box_placement(int32_t i, Matrix4 *normal_matrix, Matrix4 *position_matrix)
{
    const Mesh *m = scene.second_set[i];
    const PhysicsBody &body = wo_bodies[i];
    Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 size = {m->box_b[3] - m->box_b[0], m->box_b[4] - m->box_b[1], m->box_b[5] - m->box_b[2]};
    Vec3 centre = {(m->box_b[0] + m->box_b[3]) * 0.5f, (m->box_b[1] + m->box_b[4]) * 0.5f,
                   (m->box_b[2] + m->box_b[5]) * 0.5f};
    if (const ObbNode *root = body.shape_tree) {
        for (int a = 0; a < 3; a++)
            axes[a] = root->axes[a];
        size = {2.0f * root->half_extents.x, 2.0f * root->half_extents.y, 2.0f * root->half_extents.z};
        centre = root->centre;
    }
    // Row-vector convention: unit-box point x box frame x body placement.
    Matrix4 frame;
    mat4_set(&frame, axes[0].x * size.x, axes[0].y * size.x, axes[0].z * size.x, 0.0f, axes[1].x * size.y,
             axes[1].y * size.y, axes[1].z * size.y, 0.0f, axes[2].x * size.z, axes[2].y * size.z,
             axes[2].z * size.z, 0.0f, centre.x, centre.y, centre.z, 1.0f);
    Matrix4 placement;
    mat4_identity(&placement);
    mat4_rotate_quat(&placement, body.orientation.w, body.orientation.x, body.orientation.y, body.orientation.z);
    placement.m[12] = body.position.x;
    placement.m[13] = body.position.y;
    placement.m[14] = body.position.z;
    Matrix4 turn;
    mat4_multiply(&frame, &placement, position_matrix);
    mat4_set(&turn, axes[0].x, axes[0].y, axes[0].z, 0.0f, axes[1].x, axes[1].y, axes[1].z, 0.0f, axes[2].x,
             axes[2].y, axes[2].z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    placement.m[12] = placement.m[13] = placement.m[14] = 0.0f;
    mat4_multiply(&turn, &placement, normal_matrix);
}

// Whether the segment passes too far from the work box placed by `position`
// to cross any of its faces: every corner (+-0.5 on each axis of the unit
// box, through the matrix) lies within half the sum of the matrix's row
// lengths of its centre, and a crossing the face test accepts lies in a face
// or beyond its edges by the test's allowance over an edge's length (0.001
// over at least 0.05; at the sharpest corner of a long thin face that grows,
// but stays far below the 0.15 added here). Thinner boxes are always tested.
bool segment_misses_box(const Matrix4 &position, const float s0[3], const float s1[3])
{
    const float *m = position.m;
    float half_span = 0.0f, shortest = INFINITY;
    for (int row = 0; row < 3; row++) {
        const float length = std::sqrt(m[4 * row] * m[4 * row] + m[4 * row + 1] * m[4 * row + 1] +
                                       m[4 * row + 2] * m[4 * row + 2]);
        half_span += 0.5f * length;
        shortest = std::fmin(shortest, length);
    }
    if (!(shortest >= 0.05f) || !(mesh_coincident_distance <= 0.001f))
        return false;
    const float reach = half_span * 1.001f + 0.15f;
    const Vec3 centre = {m[12], m[13], m[14]};
    const Vec3 d = {s1[0] - s0[0], s1[1] - s0[1], s1[2] - s0[2]};
    const Vec3 to_centre = {centre.x - s0[0], centre.y - s0[1], centre.z - s0[2]};
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = dd > 0.0f ? (to_centre.x * d.x + to_centre.y * d.y + to_centre.z * d.z) / dd : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Vec3 off = {s0[0] + d.x * t - centre.x, s0[1] + d.y * t - centre.y, s0[2] + d.z * t - centre.z};
    // Written so that a NaN anywhere keeps the box in the test.
    return off.x * off.x + off.y * off.y + off.z * off.z > reach * reach;
}

void cast_objects(Cast &k, const Vec3 &c, CharacterInstance *who)
{
    const int32_t count = clamp_count(scene.second_count) < WO_BODY_COUNT ? clamp_count(scene.second_count)
                                                                          : WO_BODY_COUNT;
    for (int32_t i = 0; i < count; i++) {
        Mesh *m = scene.second_set[i];
        if (!m || !room_visible(m->zone) || m->kind == 666 || (m->kind & (WO_BUBBLE | WO_DYNAMIC_CHAIN)))
            continue;
        if (distance(wo_bodies[i].position, c) > OBJECT_REACH)
            continue;
        // A moving object is cast as the inward work box placed on its body;
        // its top face is the one whose normal points down into the box.
        const bool boxed = (m->kind & (WO_LADDER | WO_CUBE)) != 0;
        Mesh *tested = m;
        if (boxed) {
            // Most boxes near a character lie well beside its cast: they
            // are passed over before the box is placed.
            Matrix4 normal_matrix, position_matrix;
            work_box_placement(i, &normal_matrix, &position_matrix);
            if (segment_misses_box(position_matrix, k.s0, k.s1))
                continue;
            tested = char_work_box();
            mesh_transform(&normal_matrix, &position_matrix, tested);
        }
        const float facing = boxed ? -1.0f : 1.0f;
        for (int32_t f = 0; f < tested->face_count; f++) {
            if (facing * tested->faces[f].tnormal.y >= 0.0f || !mesh_face_segment_hit_margin(f, tested, k.s0, k.s1))
                continue;
            k.hit = true;
            if (tested->hit_point.y < k.best) {
                k.best = tested->hit_point.y;
                cast_hit_point = tested->hit_point;
                if (who)
                    who->object_underfoot = i;
            }
            break;
        }
    }
}

}  // namespace

bool char_nearest_world_object_hit(const Vec3 &p0, const Vec3 &p1)
{
    const float s0[3] = {p0.x, p0.y, p0.z}, s1[3] = {p1.x, p1.y, p1.z};
    const bool surfing = current_character && current_character->self.State == CHAR_SURF;
    for (int32_t r = 0; r < clamp_count(scene.first_count); r++) {
        Mesh *m = scene.first_set[r];
        if (!m || (!m->mark && !surfing) || !near_box(m, s0, s1))
            continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            if (std::fabs(m->faces[f].tnormal.y) < 0.3f && mesh_face_segment_hit_margin(f, m, s0, s1)) {
                wall_hit_point = m->hit_point;
                return true;
            }
        }
    }
    return false;
}

bool ai_cast_segment(const Vec3 &c, const Vec3 &p0, const Vec3 &p1)
{
    return ai_cast_segment_for(current_character, current_character ? current_character->room : -1, c, p0, p1);
}

bool ai_cast_segment_for(CharacterInstance *who, int32_t room, const Vec3 &c, const Vec3 &p0, const Vec3 &p1)
{
    if (who)
        who->object_underfoot = -1;
    Cast k = {{p0.x, p0.y, p0.z}, {p1.x, p1.y, p1.z}};
    cast_hit_point.y = NO_HIT;
    cast_closed_rooms(k, c, room);
    cast_open_rooms(k, who);
    cast_objects(k, c, who);
    return k.hit;
}

Mesh *char_work_box()
{
    if (!work_box) {
        work_box = mesh_new();
        meshgen_box(work_box, 1.0f, 1.0f, 1.0f);
        mesh_flip_faces(work_box);
    }
    return work_box;
}

void char_release_work_box()
{
    mesh_destroy(work_box);
    work_box = nullptr;
}

Mesh *char_work_box_for_object(int32_t i)
{
    Matrix4 normal_matrix, position_matrix;
    work_box_placement(i, &normal_matrix, &position_matrix);
    Mesh *box = char_work_box();
    mesh_transform(&normal_matrix, &position_matrix, box);
    return box;
}
