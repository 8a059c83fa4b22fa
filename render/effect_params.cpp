// Effect parameters of render objects and the draw-hook table.
#include "render/effect_params.h"

#include <cstdio>
#include <cstring>

#include "render/texture_manager.h"

namespace {

// A non-null result also proves that the object has an effect and a renderer, so callers go on to
// use both without checking them again.
IDirect3DDevice9 *device_of(const RenderObject *o) {
    if (!o->effect || !o->renderer)
        return nullptr;
    return o->renderer->device;
}

void sampler_address(IDirect3DDevice9 *d, DWORD mode) {
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, mode);
}

// Reads stage 0 back (taking a reference), hands it to the effect and keeps
// the reference for the drawing to release. A reference beyond the object's
// six is released at once: the effect holds its own.
void take_reference(RenderObject *o, IDirect3DDevice9 *d, const char *name) {
    // Stays null when stage 0 is empty; the effect then gets a null texture. A null is still
    // stored and counted below, which is why the release loop tests each entry.
    IDirect3DBaseTexture9 *t = nullptr;
    d->GetTexture(0, &t);
    o->effect->SetTexture(name, t);
    if (o->bound_texture_count >= 0 && o->bound_texture_count < ROBJ_BOUND_TEXTURES)
        o->bound_textures[o->bound_texture_count++] = t;
    else if (t)
        t->Release();
}

// Copies the sixteen floats in the order given, with no transpose.
void set_matrix(RenderObject *o, const char *name, const float m[16]) {
    D3DXMATRIX matrix;
    memcpy(matrix.m, m, sizeof matrix.m);
    o->effect->SetMatrix(name, &matrix);
}

} // namespace

void draw_hook_table_init(DrawHookTable *table, DrawHookFinal binder) {
    // Zeroing leaves no entries and no per-entry hooks, so until the caller fills them in,
    // robj_run_draw_hooks calls just the binder.
    memset(table, 0, sizeof *table);
    table->final_hook = binder;
}

// A non-negative n picks a texture slot, a negative one a render target. Where neither exists,
// stage 0 is left alone and the effect receives whatever texture is already bound there.
void robj_bind_texture(RenderObject *o, const char *name, int32_t n) {
    IDirect3DDevice9 *d = device_of(o);
    if (!d)
        return;
    RendererState *r = o->renderer;
    if (n >= 0) {
        if (TextureSlot *slot = tex_slot_at(r->textures, n)) {
            d->SetTexture(0, slot->texture);
            sampler_address(d, slot->clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            d->SetSamplerState(0, D3DSAMP_MIPFILTER, slot->mipmapped == 1 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
        }
    } else if (-n - 1 < R3D_MAX_TARGETS) {
        // Targets count down from -1: n = -1 reads entry 0 and n = -3 reads entry 2.
        d->SetTexture(0, r->target_textures[-n - 1]);
        sampler_address(d, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    take_reference(o, d, name);
}

// Unlike robj_bind_texture, a missing slot clears stage 0, so the effect gets a null texture
// instead of the previous one. A negative n skips the binding and passes on the texture stage 0
// already holds.
void robj_bind_lightmap(RenderObject *o, const char *name, int32_t n) {
    IDirect3DDevice9 *d = device_of(o);
    if (!d)
        return;
    RendererState *r = o->renderer;
    if (n >= 0) {
        TextureSlot *slot = tex_slot_at(r->lightmaps, n);
        d->SetTexture(0, slot ? slot->texture : nullptr);
        sampler_address(d, D3DTADDRESS_CLAMP);
    }
    take_reference(o, d, name);
    // Stage 0 goes back to the caller's texture.
    if (r->bound_slot0 != R3D_NO_SLOT)
        r3d_bind_texture(r, r->bound_slot0);
}

void robj_effect_set_vector_splat(RenderObject *o, const char *name, float v) {
    robj_effect_set_vector3(o, name, v, v, v);
}

void robj_effect_set_vector3(RenderObject *o, const char *name, float x, float y, float z) {
    if (!o->effect)
        return;
    const D3DXVECTOR4 v = {x, y, z, 0.0f};
    o->effect->SetVector(name, &v);
}

void robj_effect_set_world(RenderObject *o, const char *name) {
    IDirect3DDevice9 *d = device_of(o);
    if (!d)
        return;
    // The matrix comes from the device, so the caller has to set the world transform before this
    // call.
    D3DXMATRIX world;
    d->GetTransform(D3DTS_WORLD, &world);
    o->effect->SetMatrix(name, &world);
}

void robj_effect_set_viewproj(RenderObject *o, const char *name) {
    IDirect3DDevice9 *d = device_of(o);
    if (!d)
        return;
    D3DXMATRIX view, projection, product;
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    // View comes first because Direct3D multiplies row vectors from the left.
    D3DXMatrixMultiply(&product, &view, &projection);
    o->effect->SetMatrix(name, &product);
}

void robj_effect_set_matrix(RenderObject *o, const char *name, const float matrix[16]) {
    if (o->effect)
        set_matrix(o, name, matrix);
}

void robj_effect_set_indexed_matrix(RenderObject *o, const char *base_name, int32_t index, const float matrix[16]) {
    if (!o->effect)
        return;
    char name[256];
    // Base name "m" with index 3 addresses the parameter "m3"; a result over 255 characters is cut
    // off.
    snprintf(name, sizeof name, "%s%d", base_name, index);
    set_matrix(o, name, matrix);
}

// For each entry the hooks run in the order a, b, c, d; a and c receive the first texture, b and d
// the second.
void robj_run_draw_hooks(RenderObject *o, const DrawHookTable *table, int32_t texture, int32_t texture2,
                         int32_t tag) {
    if (!table)
        return;
    // Clamped to the size of the entry array, so a count of -1 runs no entries and one too large
    // stops at the last.
    int32_t count = table->entry_count < 0                   ? 0
                    : table->entry_count > DRAW_HOOK_ENTRIES ? (int32_t)DRAW_HOOK_ENTRIES
                                                             : table->entry_count;
    for (int32_t i = 0; i < count; i++) {
        int32_t e = table->entries[i];
        if (table->hook_a)
            table->hook_a(o, e, texture);
        if (table->hook_b)
            table->hook_b(o, e, texture2);
        if (table->hook_c)
            table->hook_c(o, e, texture);
        if (table->hook_d)
            table->hook_d(o, e, texture2);
    }
    // Runs once after the loop, even when the table has no entries.
    if (table->final_hook)
        table->final_hook(o, texture, texture2, tag);
}

void robj_release_bound_textures(RenderObject *o) {
    // A negative count skips the loop and is reset to 0 below.
    for (int32_t i = 0; i < o->bound_texture_count && i < ROBJ_BOUND_TEXTURES; i++) {
        if (o->bound_textures[i])
            o->bound_textures[i]->Release();
        o->bound_textures[i] = nullptr;
    }
    // With the count back at 0, take_reference fills the array from the start again, and a second
    // call releases nothing twice.
    o->bound_texture_count = 0;
}
