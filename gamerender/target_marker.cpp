/*
 * Finds the nearest target object and points it out with a bobbing arrow and a pulsing redraw of
 * the object itself, and separately draws the zones into the underwater texture target. The arrow
 * and the glow each run the same search, so they agree as long as bodies, camera and zone marks do
 * not change between them. Both set the renderer's texture slot base to 0, fill the shared
 * parameters, and draw through a helper that puts the base back.
 */
#include "gamerender/target_marker.h"

#include <cmath>

#include "base/vec3.h"
#include "gamerender/view_project.h"
#include "geometry/mesh.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/scene_shading.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/static_arrays.h"

namespace {

constexpr float TARGET_RANGE = 10000.0f;
constexpr int32_t UNDERWATER_TARGET = 2;
// A cull value outside the three modes: the renderer leaves culling as it is.
constexpr int32_t CULL_UNCHANGED = 1;

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool zone_visible(int32_t z) {
    // A zone index outside the first set counts as not visible, so an object with such an index
    // cannot become the target.
    return z >= 0 && z < scene.first_count && scene.first_set[z] && scene.first_set[z]->mark != 0;
}

// The marker passes' shared parameters; the world matrix is the pass's.
void set_marker_parameters(RenderObject *o, const Matrix4 &w) {
    robj_effect_set_viewproj(o, "VIEWPROJ");
    if (!o->effect)
        return;
    robj_effect_set_matrix(o, "WORLD", w.m);
    robj_effect_set_vector3(o, "Ambient", 1.0f, 1.0f, 1.0f);
    robj_effect_set_vector3(o, "Specular", 0.0f, 0.0f, 0.0f);
    robj_effect_set_vector3(o, "Camera", camera_position[0], camera_position[1], camera_position[2]);
    robj_effect_set_vector3(o, "Attenuation", 0.0f, 0.0f, 0.0f);
    robj_effect_set_vector3(o, "Attenuation2", 0.0f, 0.0f, 0.0f);
}

// Draws with the pass-code copy at 0 so that the glow pass keeps the object's
// own texture numbers, then hands the copy back.
void draw_with_own_textures(RenderObject *o) {
    // The callers store the 0 in texture_slot_base themselves, before setting parameters; this
    // function does only the draw and the restore from draw_pass_code.
    RendererState *r = &renderer_state;
    r->current_object = o;
    r3d_draw_object(r);
    r->texture_slot_base = draw_pass_code;
}

}  // namespace

int32_t draw_find_target() {
    int32_t best = -1;
    // Starting at the range limit makes one comparison do both jobs: an object 10000 or more away
    // is never taken, and of two equally near objects the lower index wins. With no candidate the
    // result is -1.
    float best_distance = TARGET_RANGE;
    for (int32_t j = 0; j < scene.second_count && j < WO_BODY_COUNT; j++) {
        const Mesh *m = scene.second_set[j];
        if (!m || !(m->kind & TARGET_KIND_BIT) || !zone_visible(m->zone))
            continue;
        const float d = vec3::distance(wo_bodies[j].position, vec3::from(camera_position));
        if (d < best_distance) {
            best_distance = d;
            best = j;
        }
    }
    return best;
}

void draw_target_marker() {
    const int32_t j = draw_find_target();
    RenderObject *arrow = marker_arrow_object;
    if (j < 0 || !arrow)
        return;
    const Vec3 p = wo_bodies[j].position;
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_bind_texture(r, TEX_SLOT_ARROW);
    // Depth is not turned back on before returning, here or in the glow, so whatever draws next
    // must set its own depth state.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    if (arrow->effect)
        robj_effect_set_matrix(arrow, "REFLEC", IDENTITY);

    // s swings between -0.5 and 0.5, so the scale k runs from 0.36 to 0.44 while the y offset runs
    // from -1.0 to -2.0. The arrow is largest at the -2.0 end. One cycle takes about 126 units of
    // game_clock.
    const float s = std::sin(0.05f * game_clock) * 0.5f;
    const float k = (0.2f * s + 1.0f) * 0.4f;
    Matrix4 w;
    mat4_set(&w, k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1);
    mat4_translate(&w, p.x, p.y - 1.5f - s, p.z);

    r->texture_slot_base = 0;
    set_marker_parameters(arrow, w);
    robj_bind_texture(arrow, "Tex", TEX_SLOT_ARROW);
    robj_bind_texture(arrow, "Bump", TEX_SLOT_WHITE);
    draw_with_own_textures(arrow);
}

void draw_target_glow() {
    const int32_t j = draw_find_target();
    if (j < 0)
        return;
    RenderObject *o = scene.second_robj_lit[j];
    if (!o)
        return;
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    if (o->effect)
        robj_effect_set_matrix(o, "REFLEC", IDENTITY);
    // The factor runs from 0 to 2: at a sine of -1 the copy shrinks to a point, at 0 it has the
    // object's own size, and at 1 it is twice as large. It keeps the arrow's rhythm.
    const float f = 1.0f + std::sin(0.05f * game_clock);
    Matrix4 w;
    mat4_set(&w, f, 0, 0, 0, 0, f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1);
    // The scale comes before the world matrix, so the copy grows about the object's own origin and
    // stays in place.
    mat4_multiply(&w, &wo_bodies[j].world_matrix, &w);
    r->texture_slot_base = 0;
    set_marker_parameters(o, w);
    draw_with_own_textures(o);
}

void draw_underwater_target() {
    RendererState *r = &renderer_state;
    // Without the target the renderer would keep the back buffer current and
    // the clear below would wipe the frame.
    if (!r->targets_on || !r->target_surfaces[UNDERWATER_TARGET])
        return;
    // The target selected here is still current on return, so the caller has to choose the next
    // one before drawing to the screen.
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, r3d_target_code(UNDERWATER_TARGET));
    r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SCREEN_ASPECT);
    r3d_set_state(r, R3D_STATE_LIGHTING, 0);
    r3d_set_state(r, R3D_STATE_SPECULAR, R3D_SPECULAR_OFF);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, 0);
    r3d_clear(r);

    const Matrix4 view = draw_camera_view_matrix();
    r3d_set_projection(r);
    r3d_set_view_matrix(r, view.m);

    r3d_set_state(r, R3D_STATE_STAGE0, R3D_STAGE_NO_WRAP);
    r3d_set_state(r, R3D_STATE_STAGE1, R3D_STAGE_NO_WRAP);
    r3d_set_ambient(r, scene.ambient_colour_a[0], scene.ambient_colour_a[1], scene.ambient_colour_a[2]);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    // This value changes nothing; the next line sets the mode, and the loop then switches to the
    // opposite winding for each zone it draws.
    r3d_set_state(r, R3D_STATE_CULL, CULL_UNCHANGED);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_LAYERS, R3D_LAYERS_ALL);

    for (int32_t z = 0; z < scene.first_count; z++) {
        const Mesh *m = scene.first_set[z];
        // Only an empty slot or class 0 is skipped. The zone's mark is not consulted, unlike in
        // the target search, so unmarked zones are drawn too.
        if (!m || m->class_id == 0)
            continue;
        r3d_set_world_matrix(r, m->world_matrix.m);
        r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CW);
        r->current_object = scene.first_robj[z];
        r3d_draw_object(r);
    }
}
