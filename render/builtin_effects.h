// The renderer's own effect texts, in the effect dialect of the D3DX layer
// (parameters, techniques, passes of fixed-function states and vs.1.1 /
// ps.1.4 assembly). The object draw creates each on first need and keeps it
// in RendererState::builtin_effects at the entries below.
#pragma once
#include <cstdint>

enum : int32_t {
    R3D_EFFECT_ENVIRONMENT_A = 0,   // one light
    R3D_EFFECT_ENVIRONMENT_B = 1,   // two nearest lights and ambient
    R3D_EFFECT_TWO_TEXTURE_1 = 2,   // 2..5: stage ops Modulate/Modulate, Modulate/Add, Add/Modulate, Add/Add
    // 6, 7 and 8 (lightmap-bump L1 and L2, parallax P) are R3D_EFFECT_L1,
    // R3D_EFFECT_L2 and R3D_EFFECT_P of render/transforms_lights.h.
    R3D_EFFECT_SHADOW_1 = 9,        // 9..18: shadow volumes S1..S10
    R3D_TWO_TEXTURE_EFFECTS = 4,
    R3D_SHADOW_EFFECTS = 10,
    R3D_PARALLAX_PARTS = 4,
};

// Environment mapping ("texMap", "texEnvMap", "matWorld", "matViewProj",
// "matLight", "vecLight", "posCamera"; B adds "vecLight2", "ambient").
extern const char r3d_effect_environment_a[];
extern const char r3d_effect_environment_b[];
// Two-texture blending ("tex1", "tex2", int "coord0", "coord1"), in entry order.
extern const char *const r3d_effect_two_texture[R3D_TWO_TEXTURE_EFFECTS];

// Lightmap with bump mapping: L1 fixed function and ps 1.4, L2 with a vertex
// shader and three light terms.
extern const char r3d_effect_lightmap_bump_1[];
extern const char r3d_effect_lightmap_bump_2[];
// The parallax effect is these four texts placed one after the other: the
// parameters with technique "T0", then "T1", "T2", then "T3" to "T7".
extern const char *const r3d_effect_parallax_parts[R3D_PARALLAX_PARTS];

// Shadow volumes S1..S10 (index 0..9): z-pass object and companion, z-pass
// without near-plane capping, z-pass tweened, z-fail, z-fail tweened.
extern const char *const r3d_effect_shadow[R3D_SHADOW_EFFECTS];
