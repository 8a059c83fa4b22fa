// The reduced scene drawn into render target 1 the way the frame driver draws
// its glow target: the target selected and cleared, pass code and texture
// slot base 512 (or the pass code given) during the draw, 0 again afterwards. Shared by the pixel test
// and the whole-frame benchmark; the caller begins and ends the scene.
#pragma once
#include "gamerender/draw_globals.h"
#include "gamerender/scene_draw.h"
#include "render/device.h"
#include "render/render_states.h"
#include "render/renderer_state.h"

inline void draw_glow_target_scene(RendererState *s, int32_t pass_code = 512) {
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(1));
    r3d_set_state(s, R3D_STATE_CULL, 1);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_TARGETS, R3D_TARGETS_SCREEN_ASPECT);
    draw_pass_code = pass_code;
    s->texture_slot_base = pass_code;
    const float side = (float)s->target_sizes[1];
    draw_scene(side, side, 1);
    draw_pass_code = 0;
    s->texture_slot_base = 0;
}
