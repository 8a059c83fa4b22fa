/*
 * Draws glow sprites, rain, fireball models and object markers through the shared renderer_state,
 * and builds and frees the glow disc mesh. The sprite functions end in draw_glow, which projects a
 * world point and draws a textured screen square at its depth; the model functions set a world
 * matrix and draw a shared object. Render states are only partly put back: draw_fireballs ends in
 * additive blending, draw_object_markers in alpha blending. Code that draws afterwards has to set
 * the states it depends on.
 */
#include "gamerender/billboards.h"

#include <cmath>

#include "base/matrix.h"
#include "characters/character_instance.h"
#include "gamerender/view_project.h"
#include "gamerender/view_state.h"
#include "render/batch2d.h"
#include "render/draw_object.h"
#include "render/mesh_convert.h"
#include "render/render_states.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/level_state.h"

RenderObject *particle_billboard_effect = nullptr;
RenderObject *particle_billboard_effect_half = nullptr;
RenderObject *glow_disc_object = nullptr;

namespace {

constexpr float PI = 3.14159265358979f;
// Below this length a fireball has stopped and is not shown.
constexpr float FIREBALL_STOPPED = 0.00001f;
constexpr float FIREBALL_SCALE = 2.5f;

struct Rgba {
    float r, g, b, a;
};

// One glow: a screen square of half size k x (scale / 1024) x focal / depth,
// additive, at the point's depth.
void draw_glow(const float point[3], float k, float scale, int32_t slot, Rgba colour) {
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    ProjectedPoint at;
    // A point that cannot be projected leaves before the blend mode is touched, though the depth
    // state set above stays.
    if (!draw_project_point(r, point, &at))
        return;
    // With k = 3, scale 512, focal 800 and depth 60, h is 3 x 0.5 x 800 / 60 = 20, a square 40
    // pixels wide centred on the point. At depth 120 it is 20 pixels wide.
    const float h = k * (scale / 1024.0f) * r->focal / at.camera[2];
    r3d_bind_texture(r, slot);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    r3d_draw_quad_depth(r, at.z, 1.0f, at.x - h, at.y - h, 2.0f * h, 2.0f * h, 0.0f, 0.0f, 1.0f, 1.0f, colour.r,
                        colour.g, colour.b, colour.a);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
}

void set_world(RendererState *r, const Matrix4 &m) { r3d_set_world_matrix(r, m.m); }

void draw_object(RendererState *r, RenderObject *o) {
    if (!o)
        return;
    // r3d_draw_object takes no object argument, so the object is handed over through the
    // renderer's current_object.
    r->current_object = o;
    r3d_draw_object(r);
}

// Takes the address of the pointer so that it can be cleared; a second release then does nothing.
void release_object(RenderObject **o) {
    if (!*o)
        return;
    robj_release(*o);
    delete *o;
    *o = nullptr;
}

}  // namespace

void draw_billboards(float x, float y, float z, float scale) {
    const float p[3] = {x, y, z};
    draw_glow(p, 3.0f, scale, TEX_SLOT_GLOW, {1.0f, 1.0f, 1.0f, 1.0f});
}

// Green is fixed at 0.85 and the caller varies red and blue. With k = 1 the glow is a third as
// wide as that of draw_billboards at the same scale and depth.
void draw_billboards_effect(float x, float y, float z, float r, float b, float scale) {
    const float p[3] = {x, y, z};
    draw_glow(p, 1.0f, scale, TEX_SLOT_GLOW, {r, 0.85f, b, 1.0f});
}

void draw_trail_segments(const CharacterInstance *character, float scale) {
    if (!character)
        return;
    // A ghost's trail is the first five entries of its position history.
    float t[5][3];
    for (int32_t j = 0; j < 5; j++) {
        const Vec3 &h = character->position_history[j];
        t[j][0] = h.x, t[j][1] = h.y, t[j][2] = h.z;
    }
    // The rings repeat the same four points, largest first: each point shows
    // as one soft glow.
    for (int32_t ring = 0; ring < TRAIL_RINGS; ring++) {
        // k falls from 3.0 at ring 0 to 3 x (2 - 14/15) / 2 = 1.6 at ring 14. The colour is dim
        // because the rings add up: where all 15 overlap, green sums to 15 x 0.2 = 3 before
        // texture and clamping.
        const float k = 3.0f * (2.0f - (float)ring / (float)TRAIL_RINGS) / 2.0f;
        for (int32_t j = 0; j < 4; j++) {
            // Each segment gives one point, a quarter further along than on the segment before:
            // history entry 0 itself, then 1/4, 1/2 and 3/4 of the way. The fifth entry is only
            // approached, never reached.
            const float f = (float)j / 4.0f;
            const float p[3] = {t[j][0] + (t[j + 1][0] - t[j][0]) * f, t[j][1] + (t[j + 1][1] - t[j][1]) * f,
                                t[j][2] + (t[j + 1][2] - t[j][2]) * f};
            draw_glow(p, k, scale, TEX_SLOT_GHOST, {0.1f, 0.2f, 0.1f, 1.0f});
        }
    }
}

void draw_rain_layer(float depth, float width, float height) {
    if (view_interior == 1)
        return;
    RendererState *r = &renderer_state;
    // A point straight ahead of the camera; only its depth value z is used, to place the flat
    // layer within the scene.
    const float camera[3] = {0.0f, 0.0f, depth};
    float sx, sy, z;
    draw_project_camera_point(r, camera, &sx, &sy, &z);
    // Half the vertical texture span. Height 600, focal 600 and depth 20 give v = 2, and depth 40
    // gives 4, so a farther layer repeats the texture more often and shows it smaller.
    const float v = height * depth / (r->focal * 10.0f);
    float d[3] = {view_target[0] - camera_position[0], view_target[1] - camera_position[1],
                  view_target[2] - camera_position[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // When the target coincides with the camera the vector stays zero, which avoids a division by
    // zero.
    if (length > 0.0f)
        for (float &c : d)
            c /= length;
    const float heading = std::atan2(d[2], d[0]);
    // Maps the heading from PI down to -PI onto 0 up to 1, so a full turn slides the texture by
    // one repeat. The jump between the two ends is one whole repeat, which does not show on a
    // repeating texture.
    const float a = (PI - heading) / (2.0f * PI);
    const float s = weather_scroll;
    r3d_set_state(r, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(r, R3D_STATE_STAGE1, R3D_STAGE_RESET);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r3d_quad_flush(r);
    r3d_bind_texture(r, TEX_SLOT_RAIN);
    // Two repeats go across the quad, from a - 1 to a + 1. As s grows, U falls by 5s while V rises
    // by 10s, so the pattern slides diagonally at a fixed slope.
    r3d_draw_quad_depth(r, z, 1.0f, 0.0f, 0.0f, width, 2.0f * height, a - 1.0f - 5.0f * s, 10.0f * s - v,
                        a + 1.0f - 5.0f * s, 10.0f * s + v, 0.5f, 0.5f, 0.5f, 0.15f);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_quad_flush(r);
}

void draw_fireballs() {
    RendererState *r = &renderer_state;
    const int32_t count = fireball_count < FIREBALL_CAPACITY ? fireball_count : FIREBALL_CAPACITY;
    for (int32_t i = 0; i < count; i++) {
        const Fireball &f = fireballs[i];
        const float speed = std::sqrt(f.direction[0] * f.direction[0] + f.direction[1] * f.direction[1] +
                                      f.direction[2] * f.direction[2]);
        // Written as a negated "greater than" so that a speed that is not a number is skipped too.
        if (f.kind <= 0 || !(speed > FIREBALL_STOPPED))
            continue;
        // Kinds start at 1: with object_type_last = 10, kind 2 draws type 12. The sum depends on
        // loaded data, hence the range test before it is used as an index.
        const int32_t type = object_type_last + f.kind;
        if (type < 0 || type >= OBJECT_TYPE_CAPACITY)
            continue;
        Matrix4 m;
        mat4_identity(&m);
        // The scale sits on the diagonal and the position in elements 12 to 14, so the position
        // itself is not scaled.
        m.m[0] = m.m[5] = m.m[10] = FIREBALL_SCALE;
        m.m[12] = f.position[0], m.m[13] = f.position[1], m.m[14] = f.position[2];
        set_world(r, m);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
        draw_object(r, object_type_objects[type]);
    }
    // Runs even when no fireball was drawn, so the next drawer finds the same blend, depth and
    // cull states and an identity world matrix either way.
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    Matrix4 identity;
    mat4_identity(&identity);
    set_world(r, identity);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
}

void draw_object_markers() {
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    const int32_t count = scene.second_count < SCENE_MAX_OBJECTS ? scene.second_count : SCENE_MAX_OBJECTS;
    for (int32_t i = 0; i < count; i++) {
        const Mesh *o = scene.second_set[i];
        // kind is tested as a set of bits here, so an object may carry other flags besides
        // WO_BUBBLE.
        if (!o || o->mark <= 0 || !(o->kind & WO_BUBBLE))
            continue;
        Matrix4 m;
        mat4_identity(&m);
        mat4_translate(&m, o->position.x, o->position.y, o->position.z);
        set_world(r, m);
        r3d_bind_texture(r, TEX_SLOT_BUBBLE);
        draw_object(r, marker_object);
    }
}

void draw_build_glow_disc() {
    if (!glow_disc_object) {
        glow_disc_object = robj_init(new RenderObject());
        robj_set_renderer(glow_disc_object, &renderer_state);
    }
    RenderObject *o = glow_disc_object;
    o->flags = ROBJ_POSITION | ROBJ_COLOUR;
    robj_create_buffers(o, GLOW_DISC_VERTICES, GLOW_DISC_INDICES, 0);
    if (robj_lock_vertices(o)) {
        robj_write_vertex_position(o, 0, 0.0f, 0.0f, 0.0f);
        robj_set_vertex_colour(o, 0, 1.0f, 1.0f, 1.0f, 1.0f);
        for (int32_t k = 0; k < 32; k++) {
            // Steps of PI / 16, or 11.25 degrees: k = 8 puts vertex 9 at (0, 1). Vertex 0 is the
            // centre, hence the k + 1 below.
            const float angle = (float)k * PI / 16.0f;
            robj_write_vertex_position(o, k + 1, std::cos(angle), std::sin(angle), 0.0f);
            robj_set_vertex_colour(o, k + 1, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        robj_unlock_vertices(o);
    }
    if (robj_lock_indices(o)) {
        for (int32_t j = 1; j <= 32; j++) {
            uint32_t *t = o->locked_indices + 3 * (j - 1);
            t[0] = 0;
            // The next rim vertex: j = 31 gives 32, and j = 32 wraps to 1 and closes the disc. The
            // order centre, next, current sets the winding; swapping the last two would turn the
            // face round for culling.
            t[1] = (uint32_t)(j % 32) + 1;
            t[2] = (uint32_t)j;
        }
        robj_unlock_indices(o);
    }
}

void draw_release_glow_disc() { release_object(&glow_disc_object); }

void draw_release_particle_effects() {
    release_object(&particle_billboard_effect);
    release_object(&particle_billboard_effect_half);
}
