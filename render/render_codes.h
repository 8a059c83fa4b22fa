// The renderer's vocabulary in names: the kinds and value codes of
// r3d_set_state, and the names of the renderer's options. The numbers and the
// option texts are fixed: effect scripts, scene data and the game's render
// passes use them as they are.
#pragma once
#include <cstdint>

// ---- Kinds of r3d_set_state ----------------------------------------------------

enum : int32_t {
    R3D_STATE_DEPTH = 1,                  // depth test and writes (R3D_DEPTH_*, R3D_CMP_*)
    R3D_STATE_CULL = 4,                   // R3D_CULL_*
    R3D_STATE_STAGE0 = 5,                 // texture stage 0 (R3D_STAGE_*)
    R3D_STATE_BLEND = 6,                  // R3D_BLEND_*
    R3D_STATE_OPTIONS = 7,                // option switches (R3D_OPTIONS_*)
    R3D_STATE_TARGETS = 8,                // render targets made at device creation (R3D_TARGETS_*)
    R3D_STATE_TARGET_PRESET = 9,          // render target, then pass preset (R3D_TARGET_*, R3D_PASS_*)
    R3D_STATE_LIGHTING = 10,              // R3D_LIGHTING_ON, anything else off
    R3D_STATE_DEPTH_BIAS = 11,            // the value is the slope scale in steps of -0.5
    R3D_STATE_STENCIL = 12,               // stencil modes (R3D_STENCIL_*)
    R3D_STATE_DITHER = 13,                // R3D_ON, anything else off
    R3D_STATE_STAGE1 = 14,                // texture stage 1 (R3D_STAGE_*)
    R3D_STATE_SPECULAR = 15,              // R3D_SPECULAR_*
    R3D_STATE_EFFECT_AMBIENT = 16,        // option R3D_OPT_EFFECT_AMBIENT (R3D_EFFECT_AMBIENT_*)
    R3D_STATE_OPTION_E = 17,              // option R3D_OPT_UNUSED_E (R3D_OPTION_E_*)
    R3D_STATE_LAYERS = 18,                // option R3D_OPT_LAYERS (R3D_LAYERS_*)
    R3D_STATE_ENVIRONMENT_TEXTURES = 19,  // option R3D_OPT_ENVIRONMENT_ONLY (R3D_ENVIRONMENT_ONLY, else off)
    R3D_STATE_BUMP_SLOT_BASE = 20,        // the value is RendererState::bump_slot_base
    R3D_STATE_ALPHA_TEST = 21,            // 0..255 reference, or R3D_CMP_* / R3D_TEST_*
    R3D_STATE_VERTEX_PROCESSING = 22,     // option R3D_OPT_HARDWARE_VERTICES = 0 or 1
    R3D_STATE_TECHNIQUE_FLAGS = 23,       // technique options (R3D_TECHNIQUE_*)
    R3D_STATE_SHADOWS = 24,               // options R3D_OPT_SHADOW_METHOD, R3D_OPT_SHADOW_SKIP_TEST (R3D_SHADOW_*)
    R3D_STATE_DISPLACE_SLOT_BASE = 25,    // the value is RendererState::displace_slot_base
    R3D_STATE_HORIZON_SLOT_BASE = 26,     // the value is RendererState::horizon_slot_base
    R3D_STATE_BATCHING = 27,              // the 2D batch (R3D_BATCHING_*)
    R3D_STATE_PRESENT_INTERVAL = 28,      // option R3D_OPT_PRESENT_INTERVAL (R3D_PRESENT_*)
    R3D_STATE_LIGHTMAP_COPY = 29,         // option R3D_OPT_LIGHTMAP_COPY (R3D_LIGHTMAP_COPY_*)
    R3D_STATE_STENCIL_REPLACE = 30,       // option R3D_OPT_STENCIL_REPLACE_AT_END = 0 or 1
    R3D_STATE_CLIPPING = 31,              // 0 or 1
    R3D_STATE_ANTIALIASED_LINES = 32,     // 0 or 1
    R3D_STATE_OPTION_I = 33,              // option R3D_OPT_UNUSED_I (R3D_OPTION_I_*)
    R3D_STATE_SAMPLERS = 34,              // R3D_SAMPLER*_*
    R3D_STATE_ATLAS_MODE = 35,            // option R3D_OPT_ATLAS_MODE = 1..15, anything else 1
    R3D_STATE_MIP_FILTER = 36,            // option R3D_OPT_MIP_LINEAR (R3D_TEST_ON / R3D_TEST_OFF)
};

// ---- Value codes -----------------------------------------------------------------

// Plain switches (dither, lighting, clipping, ...).
enum : int32_t { R3D_OFF = 0, R3D_ON = 1 };

// Comparisons and test switches of the depth and alpha tests.
enum : int32_t {
    R3D_CMP_LESS = 256,
    R3D_CMP_GREATER = 257,
    R3D_CMP_ALWAYS = 258,
    R3D_CMP_LESS_EQUAL = 259,
    R3D_CMP_GREATER_EQUAL = 260,
    R3D_CMP_EQUAL = 261,
    R3D_CMP_NOT_EQUAL = 262,
    R3D_CMP_NEVER = 263,              // alpha test only; the depth test ignores it
    R3D_TEST_ON = 264,                // depth: test and writes on; alpha: test on; mip filter: linear
    R3D_TEST_OFF = 265,               // depth: test and writes off; alpha: test off; mip filter: none
    R3D_DEPTH_FUNC_LESS_EQUAL = 266,  // depth test only
};

// R3D_STATE_DEPTH besides the codes above.
enum : int32_t { R3D_DEPTH_OFF = 0, R3D_DEPTH_ON = 1, R3D_DEPTH_WRITES_OFF = 17 };

// R3D_STATE_CULL.
enum : int32_t { R3D_CULL_NONE = 0, R3D_CULL_CW = 4, R3D_CULL_CCW = 5 };

// R3D_STATE_STAGE0 and R3D_STATE_STAGE1.
enum : int32_t {
    R3D_STAGE_RESET = 0,      // unbind both stages; stage 0 modulates, stage 1 off
    R3D_STAGE_TEXTURE = 1,    // stage 0: texture x diffuse; stage 1: texture with current
    R3D_STAGE_MODULATE = 6,   // the object draw's operation of the stage: modulate
    R3D_STAGE_ADD = 81,       // the object draw's operation of the stage: add
    R3D_STAGE_WRAP = 82,      // stage 0 only: wrap coordinate sets 0 and 1 in U and V
    R3D_STAGE_NO_WRAP = 83,   // stage 0 only: no wrapping
};
// RendererState::stage0_op and stage1_op (the device's modulate and add).
enum : int32_t { R3D_OP_MODULATE = 4, R3D_OP_ADD = 7 };

// R3D_STATE_BLEND.
enum : int32_t {
    R3D_BLEND_OFF = 0,
    R3D_BLEND_ALPHA = 1,          // source alpha, inverse source alpha
    R3D_BLEND_ADDITIVE = 18,      // source alpha, one
    R3D_BLEND_MULTIPLY = 49,      // destination colour, zero
    R3D_BLEND_INVERSE = 58,       // inverse source alpha, source alpha
};

// R3D_STATE_OPTIONS.
enum : int32_t {
    R3D_OPTIONS_KEEP_PIXELS_ON = 8,
    R3D_OPTIONS_KEEP_PIXELS_OFF = 9,
    R3D_OPTIONS_Z_ON = 11,
    R3D_OPTIONS_Z_OFF = 12,
    R3D_OPTIONS_MIPMAPS_ON = 15,
    R3D_OPTIONS_MIPMAPS_OFF = 16,
    R3D_OPTIONS_W_OFF = 66,
    R3D_OPTIONS_W_ON = 67,
};

// Render-target codes: R3D_TARGET_BACK_BUFFER (13, render/renderer_state.h),
// R3D_TARGET_ZERO (another code for target 0) and R3D_TARGET_FIRST + i for
// target i. As an R3D_STATE_TARGETS value, R3D_TARGET_FIRST + i asks for i + 1
// targets.
enum : int32_t { R3D_TARGET_ZERO = 14, R3D_TARGET_FIRST = 38, R3D_TARGET_LAST = 47 };
constexpr int32_t r3d_target_code(int32_t index) { return R3D_TARGET_FIRST + index; }

// R3D_STATE_TARGETS besides the target counts.
enum : int32_t {
    R3D_TARGETS_OFF = 0,
    R3D_TARGETS_ONE = 1,
    R3D_TARGETS_SCREEN_ASPECT = 36,  // option R3D_OPT_TARGET_ASPECT = 1
    R3D_TARGETS_SQUARE_ASPECT = 37,  // option R3D_OPT_TARGET_ASPECT = 0
};

// Pass presets of R3D_STATE_TARGET_PRESET (after the target change).
enum : int32_t {
    R3D_PASS_SHADOW_VOLUME = 19,     // colour writes off, stencil always, flat; the "black mode"
    R3D_PASS_NORMAL = 20,            // no blending, depth test and writes, no stencil
    R3D_PASS_STENCIL_TEST = 21,      // depth test without writes, stencil on
    R3D_PASS_SHADOW_DEPTH_FAIL = 34, // as the shadow-volume pass, stencil replace on depth failure
    R3D_PASS_DEPTH_ONLY = 35,        // colour writes off, depth writes on
    R3D_PASS_STENCIL_DEPTH = 57,     // depth test and writes, stencil on
};

// R3D_STATE_STENCIL: reference / function / operation of each mode.
enum : int32_t {
    R3D_STENCIL_INCREMENT = 22,        // 1, -, increment (wrapping)
    R3D_STENCIL_DECREMENT = 23,        // 1, -, decrement (wrapping)
    R3D_STENCIL_REPLACE_ONE = 24,      // 1, -, replace
    R3D_STENCIL_EQUAL_ZERO = 25,       // 0, equal, keep
    R3D_STENCIL_EQUAL_ONE = 26,        // 1, equal, keep
    R3D_STENCIL_NOT_ONE = 28,          // 1, not-equal, keep
    R3D_STENCIL_NOT_ZERO = 29,         // 0, not-equal, keep
    R3D_STENCIL_AT_MOST_ONE = 30,      // 1, less-or-equal, keep
    R3D_STENCIL_AT_LEAST_ONE = 31,     // 1, greater-or-equal, keep
    R3D_STENCIL_INCREMENT_SAT = 32,    // 1, -, increment (saturating)
    R3D_STENCIL_DECREMENT_SAT = 33,    // 1, -, decrement (saturating)
    R3D_STENCIL_REPLACE_ZERO = 65,     // 0, -, replace
    R3D_STENCIL_CLEAR_COUNTING = 74,   // 0, not-equal, zero; fails and depth failures increment
    R3D_STENCIL_REPLACE_NOT_ZERO = 75, // 0, not-equal, replace
    R3D_STENCIL_REPLACE_ZERO_ONLY = 76,// 0, equal, replace
    R3D_STENCIL_ALWAYS = 258,          // 1, always, keep
    R3D_STENCIL_WRITE_BASE = 1000,     // 1000..2000: reference value - 1000, replace
    R3D_STENCIL_TEST_BASE = 2000,      // above 2000: reference value - 2000, equal, replace
};

// R3D_STATE_SPECULAR.
enum : int32_t { R3D_SPECULAR_OFF = 0, R3D_SPECULAR_ON = 1, R3D_SPECULAR_ONLY = 54 };

// R3D_STATE_EFFECT_AMBIENT, R3D_STATE_OPTION_E, R3D_STATE_LAYERS,
// R3D_STATE_ENVIRONMENT_TEXTURES.
enum : int32_t { R3D_EFFECT_AMBIENT_OFF = 50, R3D_EFFECT_AMBIENT_ON = 51 };
enum : int32_t { R3D_OPTION_E_ON = 52, R3D_OPTION_E_OFF = 53 };
enum : int32_t { R3D_LAYERS_ALL = 52, R3D_LAYERS_OPAQUE = 53, R3D_LAYERS_TRANSPARENT = 54 };
enum : int32_t { R3D_ENVIRONMENT_ONLY = 55, R3D_ENVIRONMENT_ALL = 56 };

// R3D_STATE_TECHNIQUE_FLAGS: codes of the low 10 bits, then the high part.
enum : int32_t {
    R3D_TECHNIQUE_LIGHTS_ON = 59,         // option R3D_OPT_LIGHTMAP_LIGHTS = 1
    R3D_TECHNIQUE_LIGHTS_OFF = 62,        // option R3D_OPT_LIGHTMAP_LIGHTS = 0
    R3D_TECHNIQUE_MULTITEXTURE_ON = 60,   // option R3D_OPT_LIGHTMAP_MULTITEXTURE = 1
    R3D_TECHNIQUE_MULTITEXTURE_OFF = 61,  // option R3D_OPT_LIGHTMAP_MULTITEXTURE = 0
    R3D_TECHNIQUE_MULTITEXTURE_TWO = 70,  // option R3D_OPT_LIGHTMAP_MULTITEXTURE = 2
    R3D_TECHNIQUE_LOW_MASK = 0x3FF,
    R3D_TECHNIQUE_PARALLAX_FIRST_VALID = 0x3C00,    // parallax and multitexture options 0
    R3D_TECHNIQUE_PARALLAX_FIRST_VALID_2 = 0x1C00,  // the same
    R3D_TECHNIQUE_PARALLAX_T1 = 0xC00,              // parallax option 2, multitexture option 0
    R3D_TECHNIQUE_PARALLAX_BY_MULTITEXTURE = 0x400, // parallax option 3
    R3D_TECHNIQUE_PARALLAX_BY_MULTITEXTURE_BIT = 0x4000,  // in any high part: parallax option 3
};

// R3D_STATE_SHADOWS.
enum : int32_t {
    R3D_SHADOW_ZFAIL = 63,        // option R3D_OPT_SHADOW_METHOD = 1
    R3D_SHADOW_ZPASS_ALONE = 64,  // option R3D_OPT_SHADOW_METHOD = 2
    R3D_SHADOW_ZPASS = 73,        // option R3D_OPT_SHADOW_METHOD = 0
    R3D_SHADOW_SKIP_TEST_ON = 79,
    R3D_SHADOW_SKIP_TEST_OFF = 80,
};

// R3D_STATE_BATCHING.
enum : int32_t { R3D_BATCHING_OFF = 0, R3D_BATCHING_ON = 1, R3D_BATCHING_PARK = 88 };

// R3D_STATE_PRESENT_INTERVAL.
enum : int32_t { R3D_PRESENT_ONE = 68, R3D_PRESENT_IMMEDIATE = 69, R3D_PRESENT_TWO = 73, R3D_PRESENT_THREE = 74 };

// R3D_STATE_LIGHTMAP_COPY and R3D_STATE_OPTION_I.
enum : int32_t { R3D_LIGHTMAP_COPY_ON = 71, R3D_LIGHTMAP_COPY_OFF = 72 };
enum : int32_t { R3D_OPTION_I_ON = 77, R3D_OPTION_I_OFF = 78 };

// R3D_STATE_SAMPLERS.
enum : int32_t {
    R3D_SAMPLER0_LINEAR = 84,    // magnification and minification linear, no mip filter
    R3D_SAMPLER1_LINEAR = 85,
    R3D_SAMPLER0_POINT = 86,     // no filters at all
    R3D_SAMPLER1_POINT = 87,
};

// ---- Option names ----------------------------------------------------------------
// The texts are the option list's own names. An absent option reads as
// R3D_ABSENT (-666); each line says what that means to its readers.

// Non-zero: mip-mapped textures bind with linear mip filtering; absent counts as on.
inline constexpr char R3D_OPT_MIP_LINEAR[] = "f";
// Lightmap atlas lanes (clamped to 1..16 when read); absent reads as 1.
inline constexpr char R3D_OPT_ATLAS_MODE[] = "B";
// Non-zero: a z-pass shadow volume whose object lies behind the near plane, farther than its light, is
// skipped; absent counts as on.
inline constexpr char R3D_OPT_SHADOW_SKIP_TEST[] = "H";
// Set by R3D_STATE_OPTION_I; nothing reads it.
inline constexpr char R3D_OPT_UNUSED_I[] = "I";
// The last pass preset code; R3D_PASS_SHADOW_VOLUME = drawing in black; absent is no preset.
inline constexpr char R3D_OPT_PASS_PRESET[] = "J";
// 1: the built-in effects get the ambient colour and two lights; absent counts as off.
inline constexpr char R3D_OPT_EFFECT_AMBIENT[] = "K";
// Present interval of the full-screen device (1, 2, 3); absent or other values: immediate.
inline constexpr char R3D_OPT_PRESENT_INTERVAL[] = "L";
// The last depth code; nothing reads it.
inline constexpr char R3D_OPT_DEPTH_CODE[] = "Q";
// 0: the projection uses aspect 1.0 while a render target is current; absent keeps the screen aspect.
inline constexpr char R3D_OPT_TARGET_ASPECT[] = "M";
// The last blend preset; nothing reads it.
inline constexpr char R3D_OPT_BLEND_PRESET[] = "N";
// Nothing sets or reads it.
inline constexpr char R3D_OPT_UNUSED_O[] = "O";
// The last cull preset; nothing reads it.
inline constexpr char R3D_OPT_CULL_PRESET[] = "P";
// 0: software vertex processing; absent or non-zero: try hardware (mixed in a window).
inline constexpr char R3D_OPT_HARDWARE_VERTICES[] = "R";
// 1 when the device was made with hardware or mixed vertex processing; absent reads as no.
inline constexpr char R3D_OPT_HARDWARE_MADE[] = "T";
// 1 when the device has mip-map level-of-detail bias; absent reads as no.
inline constexpr char R3D_OPT_LOD_BIAS[] = "S";
// 1: stencil increment and decrement also count on depth failure; absent counts as off.
inline constexpr char R3D_OPT_COUNT_DEPTH_FAIL[] = "U";
// Nothing reads it.
inline constexpr char R3D_OPT_UNUSED_W[] = "W";
// Non-zero: new textures get a mip chain; absent counts as on.
inline constexpr char R3D_OPT_MIPMAPS[] = "X";
// Non-zero: new textures keep a copy of their pixels; absent counts as on.
inline constexpr char R3D_OPT_KEEP_PIXELS[] = "Y";
// Nothing reads it.
inline constexpr char R3D_OPT_UNUSED_Z[] = "Z";
// Largest texture edge: textures and render targets are clamped to it. Device creation sets it from the
// device's maximum; absent (never, in practice) leaves textures unclamped.
inline constexpr char R3D_OPT_MAX_TEXTURE[] = "D";
// 1 or 2: the lightmap-bump pair uses its multitexture techniques (absent: not); non-zero (absent too)
// gives the parallax effect "T4" rather than "T2".
inline constexpr char R3D_OPT_LIGHTMAP_MULTITEXTURE[] = "a";
// Technique of the parallax effect: 0 the first valid, 1..2 "T0".."T1", above 2 by
// R3D_OPT_LIGHTMAP_MULTITEXTURE; absent names no technique, so the first valid one is taken.
inline constexpr char R3D_OPT_PARALLAX_TECHNIQUE[] = "c";
// Non-zero: lightmap-bump batches draw with the three-light effect L2; absent counts as on.
inline constexpr char R3D_OPT_LIGHTMAP_LIGHTS[] = "b";
// Nothing reads it.
inline constexpr char R3D_OPT_UNUSED_E[] = "E";
// Nothing sets or reads it.
inline constexpr char R3D_OPT_UNUSED_G[] = "G";
// Shadow volumes: 0 z-pass with companion, 1 z-fail, other z-pass alone; absent: z-pass alone.
inline constexpr char R3D_OPT_SHADOW_METHOD[] = "F";
// Batch layers drawn: 0 opaque only, 2 transparent only, other values (and absent) all.
inline constexpr char R3D_OPT_LAYERS[] = "d";
// 0: environment-mapped batches also bind their second texture on stage 0; absent counts as set.
inline constexpr char R3D_OPT_ENVIRONMENT_ONLY[] = "e";
// Non-zero: lightmap blocks keep a 32-bit copy of their pixels; absent counts as on.
inline constexpr char R3D_OPT_LIGHTMAP_COPY[] = "V";
// 1 when the device has two-sided stencil; nothing reads it.
inline constexpr char R3D_OPT_TWO_SIDED_STENCIL[] = "A";
// 1 when the device runs pixel shader 2.0; absent reads as no.
inline constexpr char R3D_OPT_PIXEL_SHADERS_20[] = "Pixel Shaders 2.0";
// Non-zero: the last pass of every object draw replaces the stencil value; made by R3D_STATE_STENCIL_REPLACE,
// absent counts as on.
inline constexpr char R3D_OPT_STENCIL_REPLACE_AT_END[] = "Stencil : Replace at End";
// Present and 0: textures are uploaded in 16-bit formats; absent keeps 32-bit formats.
inline constexpr char R3D_OPT_TEXTURES_32BIT[] = "T32";
// Read by the light projection onto faces; 0 skips its draw, absent draws.
inline constexpr char R3D_OPT_PROJECTION_DRAW[] = "S2";
