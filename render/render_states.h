// The renderer's one entry for render states: a small kind number and a value
// code, translated into device states, fields of the renderer state or named
// options.
#pragma once
#include <cstring>

#include "render/render_codes.h"
#include "render/renderer_state.h"

struct RenderObject;

// An observer of the renderer's state sets and object draws, for trace tests
// and profiling; both entries null (the default) cost one test per call.
struct R3dTrace {
    void (*state)(int32_t kind, int32_t value);
    void (*draw)(const RenderObject *object);
};
extern R3dTrace r3d_trace;

// Kinds and value codes are the R3D_STATE_* and value names of
// render/render_codes.h. Returns the result of the last device call made
// (callers ignore it).
HRESULT r3d_set_state(RendererState *state, int32_t kind, int32_t value);

// A float's bits as the DWORD value of a render or stage state that holds a float.
inline DWORD r3d_float_bits(float value) {
    DWORD bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}
