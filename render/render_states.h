// The renderer's one entry for render states: a small kind number and a value
// code, translated into device states, fields of the renderer state or named
// options.
#pragma once
#include <cstring>

#include "render/renderer_state.h"

// Kinds of r3d_set_state.
enum : int32_t {
    R3D_STATE_DEPTH = 1,
    R3D_STATE_CULL = 4,
    R3D_STATE_STAGE0 = 5,
    R3D_STATE_BLEND = 6,
    R3D_STATE_OPTIONS = 7,
    R3D_STATE_TARGETS = 8,
    R3D_STATE_TARGET_PRESET = 9,
    R3D_STATE_LIGHTING = 10,
    R3D_STATE_DEPTH_BIAS = 11,
    R3D_STATE_STENCIL = 12,
    R3D_STATE_DITHER = 13,
    R3D_STATE_STAGE1 = 14,
    R3D_STATE_SPECULAR = 15,
    R3D_STATE_ALPHA_TEST = 21,
    R3D_STATE_TECHNIQUE_FLAGS = 23,
    R3D_STATE_BATCHING = 27,
    R3D_STATE_SAMPLERS = 34,
};

// Returns the result of the last device call made (callers ignore it).
HRESULT r3d_set_state(RendererState *state, int32_t kind, int32_t value);

// A float's bits as the DWORD value of a render or stage state that holds a float.
inline DWORD r3d_float_bits(float value) {
    DWORD bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}
