/*
 * Moves and turns added objects over time. Starting a motion appends a node to wo_motions and
 * raises the object's count; wo_update_motions then advances each node once per call, writing the
 * pose to both the mesh and its body. A move removes its node when it arrives, while a rotation
 * runs until its object disappears or the level ends. The position bits in the mesh's kind record
 * which stored pose it rests at and so where the next move starts.
 */
#include "world/wo_motions.h"

#include <cmath>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"
#include "world/wo_transforms.h"
#include "world/wo_triggers.h"

List<WoMotion> wo_motions;
int32_t wo_motion_count[2048];

namespace {

constexpr int32_t POS_BITS[4] = {WO_POS1, WO_POS2, WO_POS3, WO_POS4};

Mesh *added_object(int32_t i)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

void add_motion(int32_t i, int32_t kind, float rate)
{
    Mesh *m = added_object(i);
    if (!m) return;
    // The moving bit is set on the step from 0 to 1 and cleared by motion_finished on the step
    // back to 0.
    if (wo_motion_count[i]++ == 0) m->kind |= WO_MOVING;
    list_append(&wo_motions, WoMotion{kind, 0.0f, i, rate});
}

// One motion of object i has left the list.
void motion_finished(Mesh *m, int32_t i)
{
    if (wo_motion_count[i] > 0 && --wo_motion_count[i] == 0) m->kind &= ~WO_MOVING;
}

void set_body_pose(int32_t i, Mesh *m, const float pose[6])
{
    // Both copies are written because the room physics copies the body's position back to the mesh
    // in each step.
    PhysicsBody *body = &wo_bodies[i];
    body->position = {pose[0], pose[1], pose[2]};
    phys_body_set_euler(body, pose[3], pose[4], pose[5]);
    m->position = {pose[0], pose[1], pose[2]};
    m->angles = {pose[3], pose[4], pose[5]};
}

void carry_characters(int32_t i, float dx, float dy, float dz)
{
    // Characters standing on the object are shifted by its translation only, not by its turning.
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; ++k) {
        CharacterInstance *c = character_instances[k];
        if (!c || c->object_underfoot != i) continue;
        c->self.Coo.x += dx;
        c->self.Coo.y += dy;
        c->self.Coo.z += dz;
    }
}

void rotate(WoMotion *w, Mesh *m)
{
    float *angle = w->kind == 5 ? &m->angles.x : w->kind == 6 ? &m->angles.y : &m->angles.z;
    *angle += w->rate * 0.1f * frame_time;
    if (*angle > 360.0f) *angle -= 360.0f;
    PhysicsBody *body = &wo_bodies[w->object];
    body->position = m->position;
    phys_body_set_euler(body, m->angles.x, m->angles.y, m->angles.z);
}

float smooth_weight(float progress)
{
    // Eases in and out: progress 0, 0.25, 0.5, 0.75 and 1 give about 0, 0.08, 0.5, 0.92 and 1.
    const float s = std::sin(progress * float(M_PI) - float(M_PI) / 2.0f);
    return s >= 0.0f ? (std::sqrt(s) + 1.0f) / 2.0f : (1.0f - std::sqrt(-s)) / 2.0f;
}

// Advances a move; true when it has ended.
bool advance_move(WoMotion *w, Mesh *m)
{
    const int32_t i = w->object;
    float start[6] = {m->position.x, m->position.y, m->position.z, m->angles.x, m->angles.y, m->angles.z};
    int32_t start_bit = 0;
    // A failed lookup leaves start as it was, at the current pose.
    for (int32_t n = 1; n <= 4; ++n)
        if ((m->kind & POS_BITS[n - 1]) && wo_stored_pose(i, n, start)) start_bit = POS_BITS[n - 1];

    const bool smooth = w->kind >= WO_MOTION_SMOOTH_POS1;
    // Smooth kinds 8 to 11 map to stored positions 1 to 4.
    const int32_t n = smooth ? w->kind - 7 : w->kind;
    float target[6];
    int32_t target_bit = POS_BITS[n - 1];
    if (!wo_stored_pose(i, n, target)) {
        // Without a stored target the object keeps its place while the motion runs out.
        for (int k = 0; k < 6; ++k) target[k] = start[k];
        target_bit = 0;
    }

    const float weight = smooth ? smooth_weight(w->progress) : w->progress;
    float pose[6];
    for (int k = 0; k < 6; ++k) pose[k] = start[k] + (target[k] - start[k]) * weight;
    const Vec3 now = wo_bodies[i].position;
    // Must precede set_body_pose, since the shift is measured from the body's old position.
    carry_characters(i, pose[0] - now.x, pose[1] - now.y, pose[2] - now.z);
    set_body_pose(i, m, pose);

    w->progress += frame_time * (smooth ? 0.02f : 0.03f);
    // At frame_time 1 a linear move ends on its 34th call, at 1.02. The exact target is then
    // written, as the last weight was below 1.
    if (w->progress <= 1.0f) return false;

    set_body_pose(i, m, target);
    // No longer moving, the object is not placed by the frame again: its
    // final pose is placed now.
    wo_place_moved_object(i);
    // The start bit is kept until now because each call reads it to find the same start pose.
    // Clearing before setting keeps the bit when start and target are the same.
    m->kind &= ~start_bit;
    m->kind |= target_bit;
    motion_finished(m, i);
    if (m->kind & WO_DEACTIVATING) m->kind &= ~WO_DEACTIVATING;
    return true;
}

}  // namespace

bool wo_stored_pose(int32_t i, int32_t n, float pose[6])
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS || n < 1 || n > 4) return false;
    // A stored position is a side-vector record: its first vector is the
    // position, its second the Euler angles in degrees.
    const SideVectors *v = scene.second_buffers[i][n - 1];
    if (!v) return false;
    pose[0] = v->v[0].x, pose[1] = v->v[0].y, pose[2] = v->v[0].z;
    pose[3] = v->v[1].x, pose[4] = v->v[1].y, pose[5] = v->v[1].z;
    return true;
}

void wo_start_motion(int32_t i, int32_t kind)
{
    if ((kind >= 1 && kind <= 4) || (kind >= WO_MOTION_SMOOTH_POS1 && kind <= WO_MOTION_SMOOTH_POS4))
        add_motion(i, kind, 10.0f);
}

void wo_start_rotation(int32_t i, int32_t kind, int32_t speed)
{
    if (kind >= WO_MOTION_ROTATE_X && kind <= WO_MOTION_ROTATE_Z) add_motion(i, kind, float(speed));
}

void wo_update_motions()
{
    wo_motions.cursor = wo_motions.first;
    while (wo_motions.cursor) {
        WoMotion *w = &wo_motions.cursor->value;
        Mesh *m = added_object(w->object);
        bool done;
        if (!m) {
            // The object was removed while it moved: its motion goes with it.
            if (wo_motion_count[w->object] > 0) --wo_motion_count[w->object];
            done = true;
        } else if (w->kind >= WO_MOTION_ROTATE_X && w->kind <= WO_MOTION_ROTATE_Z) {
            rotate(w, m);
            done = false;
        } else {
            done = advance_move(w, m);
        }
        // The loop steps on by itself only when the node stays; removal is relied on to move the
        // cursor.
        if (done)
            list_remove_current(&wo_motions);
        else
            wo_motions.cursor = wo_motions.cursor->next;
    }
}

void wo_free_motions_and_triggers()
{
    list_clear(&wo_motions);
    // The counts must be zeroed with the list, or the next motion would not set WO_MOVING.
    for (int32_t &count : wo_motion_count) count = 0;
    wo_free_triggers();
}
