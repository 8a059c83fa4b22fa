// What the object draw shares with its built-in-effect paths: the per-call
// context, the layer walk, the texture hooks, the range draw, the pass loop,
// the tween declarations, and the five paths that draw with the renderer's own
// effects (environment map, two-texture, lightmap-bump, parallax, shadow
// volumes).
#pragma once
#include <cstdint>

#include "base/matrix.h"
#include "render/draw_object.h"

// Entries of RendererState::draw_hooks: 0 the batch filter, 1..6 texture
// hooks (R3dDrawHook), 7 a DrawHookTable.
enum : int32_t { R3D_HOOK_FILTER = 0, R3D_HOOK_TABLE = 7 };

// One r3d_draw_object call.
struct DrawCall {
    RendererState *state;
    RenderObject *object;        // the current object
    int32_t stencil_replace;     // "Stencil : Replace at End", read once per call (absent counts as set)
};

// The batch layers drawn for option "d": by effect paths (own, lightmap-bump,
// parallax) or by the fixed-function path. first > last means none.
void r3d_draw_layers(RendererState *state, bool fixed_function, int32_t *first, int32_t *last);
// Calls fn(batch, layer) for every batch of the layers option "d" gives,
// layer by layer in rising order, each layer in list order; stops when fn
// returns false.
template <typename Fn>
void r3d_for_each_layer_batch(RendererState *state, RenderObject *object, bool fixed_function, Fn fn) {
    int32_t first, last;
    r3d_draw_layers(state, fixed_function, &first, &last);
    for (int32_t layer = first; layer <= last; layer++)
        for (ListNode<DrawBatch> *node = object->batches.first; node; node = node->next)
            if (node->value.layer == layer && !fn(node->value, layer))
                return;
}
// False when the batch filter (hook 0) is installed and rejects the batch.
bool r3d_batch_accepted(RendererState *state, const DrawBatch &batch);
// Texture hook n (1..6) applied to the batch, or `fallback` when not installed.
int32_t r3d_hook_slot(RendererState *state, int32_t hook, const DrawBatch &batch, int32_t fallback);

// Tweening blends with the first frame buffer: true when the object has
// frames and that buffer exists (an object without one draws untweened).
bool r3d_tweens(const RenderObject *object);

// DrawIndexedPrimitive of one batch of `object`, or of the whole object when
// batch is null.
HRESULT r3d_draw_range(RendererState *state, RenderObject *object, const DrawBatch *batch);
// Begin, then for each pass: the stencil-pass rule, BeginPass, CommitChanges,
// the range draw, EndPass; then End. Returns the last device result, or
// Begin's failure.
HRESULT r3d_run_passes(const DrawCall &call, ID3DXEffect *effect, RenderObject *object, const DrawBatch *batch);

// The tween declarations, created on first use and kept in the state:
// 0 with two texture sets (fixed function), 1 with one (effects). Null when
// creation fails.
IDirect3DVertexDeclaration9 *r3d_tween_declaration(RendererState *state, int32_t which);
// White diffuse, ambient and specular, black emissive, power 20.
void r3d_set_default_material(RendererState *state);

// Built-in effect `entry` of the state, created from `length` bytes of `text`
// when its entry is empty (D3DXCreateEffect: no defines, include handler,
// flags or pool). With `first_valid`, a newly made effect is given the
// technique FindNextValidTechnique(NULL) returns. Returns D3D_OK or the
// failing code; on any failure the entry stays empty, so the next draw tries
// again.
HRESULT r3d_builtin_effect(RendererState *state, int32_t entry, const char *text, uint32_t length, bool first_valid);
// Gives the effect the technique FindNextValidTechnique(NULL) returns; a
// failure code, or D3DERR_INVALIDCALL when no technique is valid.
HRESULT r3d_first_valid_technique(ID3DXEffect *effect);

// Scratch texture references (RendererState::saved_textures, n = 1..6):
// SetTexture(stage, the slot's texture) then GetTexture(stage, scratch n), so
// the scratch holds a counted reference to what the stage now has.
void r3d_bind_scratch(RendererState *state, DWORD stage, TextureManager *manager, int32_t slot, int32_t n);
// GetTexture(stage, scratch n) alone.
void r3d_take_scratch(RendererState *state, DWORD stage, int32_t n);
// Releases and clears scratch first..last.
void r3d_release_scratch(RendererState *state, int32_t first, int32_t last);

// The device's world and view transforms and View x Projection.
void r3d_read_transforms(RendererState *state, D3DXMATRIX *world, D3DXMATRIX *view, D3DXMATRIX *view_projection);
// The camera position: the translation row of the inverse view matrix.
Vec3 r3d_camera_position(const D3DXMATRIX &view);

// The paths drawn with built-in effects. Each returns the last device result;
// when it sets *stop, r3d_draw_object returns that result at once and skips
// its epilogue (an effect could not be made, or the shadow skip test held).
HRESULT r3d_draw_lightmap_bump(const DrawCall &call, bool *stop);  // kind 7, by batches
HRESULT r3d_draw_parallax(const DrawCall &call, bool *stop);       // kind 9, by batches
HRESULT r3d_draw_shadow_volume(const DrawCall &call, bool *stop);
// The whole object when batch is null, else one batch (the fixed-function
// path's per-batch forms).
HRESULT r3d_draw_two_texture(const DrawCall &call, const DrawBatch *batch, bool *stop);
HRESULT r3d_draw_environment(const DrawCall &call, const DrawBatch *batch, bool *stop);
