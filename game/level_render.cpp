/*
 * Draws one frame of the level: the main view into the back buffer and then, if glow is wanted, a
 * reduced scene into target 1, which is smeared into target 0 and added over the frame. The order
 * is fixed because each glow step reads what the one before it drew. The current target and pass
 * code are shared with the scene drawing code through globals, so they are set before each scene
 * draw and put back at the end. The scene draws themselves go through a table of functions that a
 * hook can replace.
 */
#include "game/level_render.h"

#include <cmath>

#include "game/frame_loop.h"
#include "gamedata/game_settings.h"
#include "gamerender/collision_marks.h"
#include "gamerender/draw_globals.h"
#include "gamerender/planar_reflections.h"
#include "gamerender/scene_draw.h"
#include "gamerender/screens.h"
#include "gamerender/target_marker.h"
#include "gamerender/view_state.h"
#include "render/batch2d.h"
#include "render/device.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_draw_passes.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

int32_t level_render_target = R3D_TARGET_BACK_BUFFER;
const LevelSceneDraws *level_scene_draw_hook = nullptr;

namespace {

const LevelSceneDraws REAL_SCENE_DRAWS = {draw_scene_full, draw_scene, scene_draw_sphere_stencil_visible,
                                          scene_draw_sphere_stencil};

// Looked up again at each call, so setting or clearing the hook takes effect at the very next
// draw.
const LevelSceneDraws &scene_draws() { return level_scene_draw_hook ? *level_scene_draw_hook : REAL_SCENE_DRAWS; }

constexpr float FRAME_FAR = 200.0f;
// The glow target's pass code: the draws take the glow copies of textures.
constexpr int32_t GLOW_PASS_CODE = 512;
constexpr int32_t GLOW_TARGET = 1;
constexpr int32_t BLUR_TARGET = 0;
// r3d_bind_texture's slot for the texture of render target 1.
constexpr int32_t GLOW_TARGET_TEXTURE = -1 - GLOW_TARGET;

// The view window of the visibility tests: the reciprocals of the
// projection's x and y scale factors and their negatives.
void store_view_window(RendererState *r) {
    // With a field of view of 90 degrees the tangent is 1 and y_scale is 1; an aspect of 4/3 makes
    // x_scale 0.75. The window is then -1.333 to 1.333 in x and -1 to 1 in y.
    const float y_scale = 1.0f / std::tan(r3d_projection_fov(r) * 0.5f);
    const float x_scale = y_scale / r3d_projection_aspect(r);
    view_window[0] = -1.0f / x_scale;
    view_window[1] = 1.0f / x_scale;
    view_window[2] = -1.0f / y_scale;
    view_window[3] = 1.0f / y_scale;
}

// The draw code and the renderer each keep their own copy of the code; change it only through here
// so that the two agree.
void set_pass_code(RendererState *r, int32_t code) {
    draw_pass_code = code;
    r->texture_slot_base = code;
}

void set_target(int32_t code) {
    level_render_target = code;
    scene.main_target = code;
}

void clear_depth(RendererState *r) { r->device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }

void identity_base(RendererState *r) { mat4_identity(&r->world_base); }

uint8_t shadows_argument() { return glow_enabled ? 1 : 0; }

// The scene through the sphere stencil first (inside the sphere, then the
// sphere itself and the underwater target), then the main view over it.
void draw_through_sphere(RendererState *r, uint8_t tutorial, float w, float h) {
    // These flags hold for the first pass only. The two draw flags drop before the sphere itself
    // is drawn, but scene.sphere_stencil_on stays set until sphere_stencil has run. All three must
    // be 0 by the final scene_full, which draws the main view.
    scene.sphere_stencil_on = 1;
    draw_sphere_stencil_on = 1;
    draw_sphere_first_pass = 1;
    scene_draws().scene_full(0, 0, tutorial, w, h);
    draw_sphere_stencil_on = 0;
    draw_sphere_first_pass = 0;
    scene_draws().sphere_stencil(&scene);
    identity_base(r);
    scene.sphere_stencil_on = 0;

    draw_underwater_target();
    // The underwater step draws to a target of its own, so the frame's target is selected again
    // before the main view.
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, level_render_target);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    scene_draws().scene_full(1, shadows_argument(), tutorial, w, h);
}

void draw_direct(RendererState *r, uint8_t tutorial, float w, float h) {
    draw_sphere_zone_present = scene.eye_beyond_sphere != 0;
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    identity_base(r);
    scene.sphere_stencil_on = 0;
    scene_draws().scene_full(1, shadows_argument(), tutorial, w, h);
    // Holds for this one draw, so that a later scene draw does not inherit it.
    draw_sphere_zone_present = 0;
}

void main_view(RendererState *r, uint8_t tutorial, float w, float h) {
    store_view_window(r);
    r->far_z = FRAME_FAR;

    r3d_set_state(r, R3D_STATE_CULL, 1);
    set_pass_code(r, 0);
    set_target(R3D_TARGET_BACK_BUFFER);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SQUARE_ASPECT);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_clear(r);

    if (draw_world_pass_on) {
        draw_planar_reflections(w);
        // Drops the depth left by the reflections, which would otherwise hide parts of the main
        // scene; the colour they drew is kept.
        clear_depth(r);
    }
    r3d_clear_stencil(r);

    // Projection, view and pass code are set after the reflections, so the main scene does not
    // depend on what that step left in them.
    r3d_set_projection(r);
    r3d_set_view_matrix(r, screen_view_matrix.m);
    set_pass_code(r, 0);

    if (scene_draws().sphere_stencil_visible(&scene))
        draw_through_sphere(r, tutorial, w, h);
    else
        draw_direct(r, tutorial, w, h);

    draw_target_marker();
    if (draw_effect_pass_on)
        for (int32_t i = 0; i < scene.second_count && i < WO_BODY_COUNT; i++)
            draw_collision_box_marks(i);
}

// Selecting a target that was never made leaves the back buffer current: the
// glow would then clear and draw over the frame itself.
bool glow_targets_made(const RendererState *r) {
    for (int32_t t : {BLUR_TARGET, GLOW_TARGET})
        if (!r->targets_on || !r->target_surfaces[t] || !r->target_depths[t] || !r->target_textures[t])
            return false;
    return true;
}

void draw_glow_target(RendererState *r, float w, float h) {
    r3d_set_state(r, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_OFF);
    r3d_set_state(r, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_MULTITEXTURE_ON);
    // Names target 1 in the shared globals before the scene draw, so that code which returns to
    // the main target comes back here and not to the back buffer.
    set_target(r3d_target_code(GLOW_TARGET));
    set_pass_code(r, GLOW_PASS_CODE);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, r3d_target_code(GLOW_TARGET));
    r3d_set_state(r, R3D_STATE_CULL, 1);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_clear(r);
    r->far_z = FRAME_FAR;
    r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SCREEN_ASPECT);
    r3d_set_projection(r);
    r3d_set_view_matrix(r, screen_view_matrix.m);

    scene_draws().scene_reduced(w, h, shadows_argument());
    draw_target_glow();
    draw_target_marker();
}

// 2g shifted copies of the glow target, fading out, into target 0.
void blur_glow(RendererState *r, int32_t glow, float w, float h) {
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, r3d_target_code(BLUR_TARGET));
    r3d_set_state(r, R3D_STATE_TARGETS, R3D_TARGETS_SQUARE_ASPECT);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    // The copies below are summed by additive blending, so the target has to start out cleared.
    r3d_clear(r);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    r3d_bind_texture(r, GLOW_TARGET_TEXTURE);
    r3d_set_state(r, R3D_STATE_CULL, 1);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    // A glow of 4 gives 8 copies: alpha falls from 0.14 for the first to 0.0175 for the last,
    // while the shift grows from about 0.0054 to 0.043.
    const int32_t n = 2 * glow;
    for (int32_t i = 0; i < n; i++) {
        const float a = level_glow_alpha(i, n);
        r3d_draw_four_texture_blend(r, w, h, level_glow_shift(i, n), a, a, a);
    }
}

// The blurred glow added over the whole frame.
void add_glow_to_frame(RendererState *r, float w, float h) {
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_set_state(r, R3D_STATE_CULL, 1);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    // Whatever the blur left queued belongs to the blur's texture.
    r3d_quad_flush(r);

    IDirect3DDevice9 *d = r->device;
    d->SetTexture(0, r->target_textures[BLUR_TARGET]);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // The texture was set directly on the device, so the renderer's record of what slot 0 holds is
    // out of date and is reset here.
    r->bound_slot0 = R3D_NO_SLOT;
    r3d_quad_add(r, 0.0f, 0.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
}

}  // namespace

// Fades linearly over the copies, with a starting strength that grows with n: 0.0175 times n. n
// must not be 0; blur_glow meets this because its loop does not run then.
float level_glow_alpha(int32_t i, int32_t n) {
    return (1.0f - (float)i / (float)n) * 0.35f * ((float)n * 0.15f / 3.0f);
}

// The last copy has the same shift, 0.04296875, whatever n is; more copies only make the steps
// between them finer.
float level_glow_shift(int32_t i, int32_t n) { return (float)(i + 1) * 0.04296875f / (float)n; }

void level_render_frame(int32_t glow, uint8_t tutorial) {
    RendererState *r = &renderer_state;
    const float w = (float)r->width, h = (float)r->height;
    main_view(r, tutorial, w, h);
    // Returning here needs no clean-up: main_view has already set the pass code to 0 and the
    // target to the back buffer.
    if (glow <= 0 || !glow_targets_made(r))
        return;
    draw_glow_target(r, w, h);
    blur_glow(r, glow, w, h);
    add_glow_to_frame(r, w, h);
    // The HUD draws after the frame: its models keep their own textures.
    set_pass_code(r, 0);
    // The shared globals still name target 1 from draw_glow_target, since the later steps change
    // only the renderer's own target.
    set_target(R3D_TARGET_BACK_BUFFER);
}
