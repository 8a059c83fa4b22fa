// Helpers the main whole-scene draw and its reduced twin share (included only
// by scene_draw.cpp and scene_draw_reduced.cpp): the renderer they draw with,
// state sets, object draws, the world matrix, the zone and live-character
// lookups, and the states of the far backdrop quads.
#pragma once
#include <cstdint>

#include "base/matrix.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "render/draw_object.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"

namespace scene_draw_internal {

inline RendererState *renderer() { return scene.renderer ? scene.renderer : &renderer_state; }

inline void state(int32_t kind, int32_t value) { r3d_set_state(renderer(), kind, value); }

inline void draw(RenderObject *o) {
    if (!o)
        return;
    RendererState *r = renderer();
    r->current_object = o;
    r3d_draw_object(r);
}

inline Matrix4 identity() {
    Matrix4 m;
    mat4_identity(&m);
    return m;
}

inline void set_world(const Matrix4 &m) { r3d_set_world_matrix(renderer(), m.m); }

inline Mesh *zone(int32_t j) {
    return j >= 0 && j < scene.first_count && j < SCENE_MAX_OBJECTS ? scene.first_set[j] : nullptr;
}

inline int32_t live_character_count() {
    return character_count < 0 ? 0 : (character_count > CHAR_MAX_LIVE ? CHAR_MAX_LIVE : character_count);
}

// The far quads of the fog and the sky: both texture stages reset, alpha
// blending, counter-clockwise culling, depth test without writes.
inline void backdrop_states() {
    state(R3D_STATE_STAGE0, R3D_STAGE_RESET);
    state(R3D_STATE_STAGE1, R3D_STAGE_RESET);
    state(R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
}

// The additive effect layers drawn after the scene: texture slot base 0,
// additive blending, identity world, depth test without writes,
// counter-clockwise culling.
inline void additive_effect_states() {
    renderer()->texture_slot_base = 0;
    state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    set_world(identity());
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
}

}  // namespace scene_draw_internal
