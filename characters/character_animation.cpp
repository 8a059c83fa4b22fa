/*
 * Brings the vertex streams, blend weights and shadow volumes of a character's render objects up
 * to its current pair of keyframes. The full refresh and the per-frame one follow the same
 * sequence: upload changed streams, set weights, find the weapon centre, rebuild shadow streams,
 * then record what was uploaded. The stale test reads that record at several stages, so it has to
 * be written last. The pass over the live characters sets the camera matrices before it refreshes
 * the first one.
 */
#include "characters/character_animation.h"

#include "characters/character_dynamic_lights.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "gamedata/game_settings.h"
#include "geometry/mesh.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "render/shadow_volume.h"
#include "render/transforms_lights.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "world/camera.h"
#include "world/fireballs.h"

namespace {

// Stream 0 is the object's main vertex buffer, stream 1 its frame buffer.
constexpr int32_t STREAM_A = 0;
constexpr int32_t STREAM_B = 1;

// Guards the access to m->frames: the index must lie within both the mesh's own count and the
// fixed array, and the entry must be filled. A missing frame given as -1 fails here, and its
// stream is then left as it was.
bool frame_valid(const Mesh *m, int32_t frame)
{
    return m && frame >= 0 && frame < m->frame_count && frame < MESH_MAX_FRAMES && m->frames[frame];
}

// The streams are rewritten when the animation counter advanced, and also
// when a state change restarted the counter at the value of the last copy
// with other frames chosen: else they would keep the old pose (a short run
// would stand on in its run frames) while uploaded_a and uploaded_b named the
// new one.
bool streams_stale(const CharacterInstance *c)
{
    return c->anim_frame != c->uploaded_counter || c->frame_a != c->uploaded_a || c->frame_b != c->uploaded_b;
}

// Copies the frames of slots A and B that changed into the object's streams.
void upload_streams(const CharacterInstance *c, RenderObject *o, const Mesh *m)
{
    if (!m)
        return;
    // The slots are compared separately: going from frames 4 and 5 to 5 and 6 rewrites both
    // streams, going from 4 and 5 to 4 and 6 rewrites stream B alone.
    if (frame_valid(m, c->frame_a) && c->frame_a != c->uploaded_a)
        robj_upload_morph_frame(o, STREAM_A, m, c->frame_a);
    if (frame_valid(m, c->frame_b) && c->frame_b != c->uploaded_b)
        robj_upload_morph_frame(o, STREAM_B, m, c->frame_b);
}

Vec3 frame_mean(const Mesh *m, int32_t frame)
{
    Vec3 sum = {0, 0, 0};
    // An invalid frame or an empty mesh gives the origin, which also avoids a division by zero.
    if (!frame_valid(m, frame) || m->vertex_count <= 0)
        return sum;
    const float *f = m->frames[frame];
    for (int32_t i = 0; i < m->vertex_count; i++) {
        // A keyframe holds six floats per vertex with the position first, so the other three are
        // stepped over.
        sum.x += f[6 * i], sum.y += f[6 * i + 1], sum.z += f[6 * i + 2];
    }
    const float n = static_cast<float>(m->vertex_count);
    return {sum.x / n, sum.y / n, sum.z / n};
}

Vec3 vertex_mean(const Mesh *m)
{
    Vec3 sum = {0, 0, 0};
    if (m->vertex_count <= 0)
        return sum;
    for (int32_t i = 0; i < m->vertex_count; i++) {
        const Vec3 &p = m->vertices[i].pos;
        sum.x += p.x, sum.y += p.y, sum.z += p.z;
    }
    const float n = static_cast<float>(m->vertex_count);
    return {sum.x / n, sum.y / n, sum.z / n};
}

// Streams and weights of the model, smoothed-model and weapon objects.
void refresh_objects(CharacterInstance *c, float w)
{
    RenderObject *o = c->render_objects;
    if (streams_stale(c)) {
        // In low detail the smoothed object is not built from a mesh, so its streams are left
        // alone; its weight is a plain field and is set below in either case.
        if (!char_low_detail)
            upload_streams(c, &o[CHAR_ROBJ_SMOOTH], c->smooth_model);
        upload_streams(c, &o[CHAR_ROBJ_MODEL], c->model);
    }
    o[CHAR_ROBJ_MODEL].tween_factor = w;
    o[CHAR_ROBJ_SMOOTH].tween_factor = w;
    if (c->weapon_shown) {
        if (streams_stale(c))
            upload_streams(c, &o[CHAR_ROBJ_WEAPON], c->weapon_model);
        o[CHAR_ROBJ_WEAPON].tween_factor = w;
    }
}

void set_shadow_weights(CharacterInstance *c, float w)
{
    c->render_objects[CHAR_ROBJ_SHADOW].tween_factor = w;
    if (c->weapon_shown)
        c->render_objects[CHAR_ROBJ_WEAPON_SHADOW].tween_factor = w;
}

// Rebuilds a shadow volume's changed streams from the mesh posed in each frame.
void refresh_shadow(const CharacterInstance *c, RenderObject *o, Mesh *m)
{
    if (!m)
        return;
    const int32_t frames[2] = {c->frame_a, c->frame_b};
    const int32_t uploaded[2] = {c->uploaded_a, c->uploaded_b};
    for (int k = 0; k < 2; k++) {
        if (!frame_valid(m, frames[k]) || frames[k] == uploaded[k])
            continue;
        // The pose is written into the mesh's own vertices, and the face normals must be
        // recomputed from them before the upload. The mesh stays in the last frame rebuilt here.
        char_copy_keyframe_vertices(m, frames[k]);
        mesh_compute_face_normals(m);
        robj_upload_mesh_frame(o, k == 0 ? STREAM_A : STREAM_B, m);
    }
}

void refresh_shadows(CharacterInstance *c)
{
    refresh_shadow(c, &c->render_objects[CHAR_ROBJ_SHADOW], c->model);
    if (c->weapon_shown)
        refresh_shadow(c, &c->render_objects[CHAR_ROBJ_WEAPON_SHADOW], c->weapon_model);
}

void mark_uploaded(CharacterInstance *c)
{
    c->uploaded_counter = c->anim_frame;
    c->uploaded_a = c->frame_a;
    c->uploaded_b = c->frame_b;
}

}  // namespace

// With a phase of 0.25, direction 1 gives 0.75, so the shape is a quarter of slot A and three
// quarters of slot B; another direction gives 0.25.
float char_blend_weight(const CharacterInstance *c)
{
    return c->blend_direction == 1 ? 1.0f - c->anim_phase : c->anim_phase;
}

void char_update_animation(CharacterInstance *c)
{
    if (!c || c->kind == CHAR_KIND_NO_MODEL)
        return;
    c->anim_seen_counter = c->anim_frame;
    const float w = char_blend_weight(c);
    refresh_objects(c, w);
    if (c->weapon_shown && c->self.Mode != 0 && c->kind == CHAR_KIND_PLAYER) {
        // The displayed shape: slot A x (1 - w) + slot B x w.
        const Vec3 a = frame_mean(c->weapon_model, c->frame_a), b = frame_mean(c->weapon_model, c->frame_b);
        c->weapon_centre = {a.x * (1 - w) + b.x * w, a.y * (1 - w) + b.y * w, a.z * (1 - w) + b.z * w};
    }
    set_shadow_weights(c, w);
    if (streams_stale(c))
        refresh_shadows(c);
    mark_uploaded(c);
}

bool char_shadows_needed(const CharacterInstance *c)
{
    const int32_t r = c->room;
    // A room that cannot be looked up counts as needing shadows, so a character outside the rooms
    // keeps them.
    if (r < 0 || r >= scene.first_count || r >= SCENE_MAX_OBJECTS || !scene.first_set[r])
        return true;
    const Mesh *room = scene.first_set[r];
    if (room->kind == MESH_KIND_ZONE && c->in_open_space)
        return true;
    // The value in slots[2] is used when slots[1] holds -666. A result of 0 or more is enough by
    // itself; otherwise a live fireball, a bolt arc or a reachable lit object can still call for
    // shadows.
    const int32_t a = room->slots[1] == -666 ? room->slots[2] : room->slots[1];
    return a >= 0 || fireball_count > 0 || bolt_arcs.count > 0 || char_lit_object_reachable();
}

void char_animate_visible(CharacterInstance *c, int32_t update_shadows)
{
    if (!c || !c->visible || c->kind == CHAR_KIND_NO_MODEL)
        return;
    const bool shadows = char_shadows_needed(c);
    const float w = char_blend_weight(c);
    refresh_objects(c, w);
    if (c->weapon_shown && c->self.Mode != 0 && c->weapon_model) {
        // The full refresh mixes two frame means; here the weapon mesh itself is posed at the
        // blended shape and its vertices are averaged. The mean must be taken before
        // refresh_shadows, which can pose the same mesh in a single keyframe.
        char_blend_keyframes(c->weapon_model, w, c->frame_a, c->frame_b);
        c->weapon_centre = vertex_mean(c->weapon_model);
    }
    set_shadow_weights(c, w);
    if (update_shadows && shadows && streams_stale(c))
        refresh_shadows(c);
    mark_uploaded(c);
}

void char_animation_pass()
{
    r3d_set_projection(&renderer_state);
    const Vec3 eye = {camera_position[0], camera_position[1], camera_position[2]};
    // view_target is a point, so the eye is subtracted to get the direction that mat4_look_along
    // takes.
    const Vec3 dir = {view_target[0] - eye.x, view_target[1] - eye.y, view_target[2] - eye.z};
    Matrix4 view;
    mat4_look_along(&view, eye, dir);
    r3d_set_view_matrix(&renderer_state, view.m);
    // The count is clamped to the array's bounds, so a negative count visits nobody.
    const int32_t n = character_count < 0 ? 0 : (character_count > CHAR_MAX_LIVE ? CHAR_MAX_LIVE : character_count);
    for (int32_t i = 0; i < n; i++) {
        CharacterInstance *c = character_instances[i];
        if (c && c->visible && c->updated)
            char_animate_visible(c, glow_enabled != 0);
    }
}

void char_forget_uploads()
{
    const int32_t n = character_count < 0 ? 0 : (character_count > CHAR_MAX_LIVE ? CHAR_MAX_LIVE : character_count);
    // No valid frame index equals -1, so the next refresh finds both slots changed and the stale
    // test true.
    for (int32_t i = 0; i < n; i++)
        if (CharacterInstance *c = character_instances[i])
            c->uploaded_a = c->uploaded_b = c->uploaded_counter = -1;
}
