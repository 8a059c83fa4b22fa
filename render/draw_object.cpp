// Drawing one render object: vertex set-up, path choice, batches by layer,
// the pass loop and the closing stage reset.
#include <cstring>

#include "platform/d3dx9.h"
#include "render/batch2d.h"
#include "render/device.h"
#include "render/draw_paths.h"
#include "render/effect_params.h"
#include "render/render_states.h"

namespace {

// A hook number outside 0..7 counts as not installed, so callers may pass a number without a range
// check and the array is not read past its eight entries.
bool hook_installed(const RendererState *s, int32_t hook) {
    return hook >= 0 && hook < 8 && s->draw_hooks[hook] != nullptr;
}

// Calls the entry without a null test, so hook_installed must have said yes first, as
// bind_general, r3d_batch_accepted and r3d_hook_slot make sure. What the returned number means
// depends on the caller: a texture slot or, for the filter, a yes or no.
int32_t call_hook(const RendererState *s, int32_t hook, const DrawBatch &b) {
    R3dDrawHook fn = reinterpret_cast<R3dDrawHook>(s->draw_hooks[hook]);
    return fn(b.texture, b.texture2, b.lightmap, b.vectors, b.tag);
}

// Takes the kind with ROBJ_KIND_BLENDED already masked off; a blended kind passed as it stands
// would not match.
bool uses_sampler1_wrap(int32_t base_kind) {
    return base_kind == ROBJ_KIND_LIGHTMAP_BUMP || base_kind == ROBJ_KIND_PARALLAX;
}

// Stream 0 and the vertex format of the object's kind, with the kind's extra
// settings (no texture for colour-only kinds, a wrapping unfiltered sampler 1
// for the lightmap kinds, tweening and the white material for kind 5). False
// for a kind without a vertex layout, which is not drawn.
bool set_vertex_source(RendererState *s, RenderObject *o) {
    IDirect3DDevice9 *d = s->device;
    int32_t kind = o->kind;
    // The base kind serves the choices that a blended variant shares with its plain kind, while
    // stride, format and the lit cases below go by the full kind.
    int32_t base = kind & ~ROBJ_KIND_BLENDED;
    int32_t stride = r3d_vertex_kind_stride(kind);
    if (stride <= 0)
        return false;
    if (base == ROBJ_KIND_COLOURED)
        d->SetTexture(0, nullptr);
    if (uses_sampler1_wrap(base)) {
        d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    d->SetStreamSource(0, o->vertex_buffer, 0, (UINT)stride);
    d->SetFVF(r3d_vertex_kind_fvf(kind));
    // Shadow volumes leave before the tweening and material set-up, so a lit object with
    // ROBJ_SHADOW_VOLUME gets its stream and format and nothing more.
    if (kind == ROBJ_KIND_LIT) {
        if (o->flags & ROBJ_SHADOW_VOLUME)
            return true;
        if (r3d_tweens(o)) {
            // When the declaration cannot be made, the vertex format set above stays in force and
            // the object is drawn from stream 0 alone, unblended.
            if (IDirect3DVertexDeclaration9 *decl = r3d_tween_declaration(s, 0)) {
                d->SetVertexDeclaration(decl);
                d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_TWEENING);
                // Render states take a DWORD, so the factor goes in as the bit pattern of the
                // float, not as a converted integer.
                d->SetRenderState(D3DRS_TWEENFACTOR, r3d_float_bits(o->tween_factor));
                // The frame's vertices are 32 bytes apart: position 12, normal 12 and one
                // coordinate pair 8, matching the stream 1 offsets 0, 12 and 24 in tween_elements.
                d->SetStreamSource(1, o->frame_buffers[0], 0, 32);
            }
        }
        r3d_set_default_material(s);
    } else if (kind == ROBJ_KIND_LIT + ROBJ_KIND_BLENDED) {
        r3d_set_default_material(s);
    }
    return true;
}

// Colour and alpha share the one operation in stage0_op, with the texture as first and the diffuse
// colour as second argument. The order matters for operations that select or subtract an argument.
void set_stage0_ops(RendererState *s) {
    IDirect3DDevice9 *d = s->device;
    d->SetTextureStageState(0, D3DTSS_COLOROP, (DWORD)s->stage0_op);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, (DWORD)s->stage0_op);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// A forced object lends its effect, texture names and bound textures, while buffers and batches
// still come from call.object. The own-effect paths therefore keep the two apart as e and o.
RenderObject *effect_object(const DrawCall &call) {
    return call.state->force_object_effects ? call.state->force_object_effects : call.object;
}

// ---- Path A: own effect, per batch ------------------------------------------

void bind_name(RenderObject *e, int32_t n, int32_t slot, bool lightmap) {
    // An object's effect need not name every texture; a missing name skips the bind.
    const char *name = e->texture_names[n];
    if (!name)
        return;
    if (lightmap)
        robj_bind_lightmap(e, name, slot);
    else
        robj_bind_texture(e, name, slot);
}

void bind_batch_names(RendererState *s, RenderObject *e, const DrawBatch &b) {
    // This entry of draw_hooks holds a pointer to a table of hooks instead of a single function,
    // so it must not be run through call_hook. When present, it takes over names 1, 2 and 5; the
    // other names below are bound in both cases.
    const DrawHookTable *table = static_cast<const DrawHookTable *>(s->draw_hooks[R3D_HOOK_TABLE]);
    if (table) {
        robj_run_draw_hooks(e, table, b.texture, b.texture2, b.tag);
    } else {
        bind_name(e, 1, b.texture + s->texture_slot_base, false);
        bind_name(e, 2, b.texture2, false);
        bind_name(e, 5, b.texture + s->bump_slot_base, false);
    }
    bind_name(e, 3, b.lightmap, true);
    bind_name(e, 4, b.vectors, true);
    bind_name(e, 6, s->bound_slot0, false);
    bind_name(e, 7, s->bound_slot1, false);
}

// Draws a batched object with its effect, one layer at a time. For each batch the blend states are
// set first, then the named textures, then the passes run, and the textures are released before
// the next batch binds its own.
HRESULT draw_own_effect_batches(const DrawCall &call) {
    RendererState *s = call.state;
    IDirect3DDevice9 *d = s->device;
    RenderObject *o = call.object;
    RenderObject *e = effect_object(call);
    HRESULT hr = d->SetIndices(o->index_buffer);
    r3d_for_each_layer_batch(s, o, false, [&](const DrawBatch &b, int32_t layer) {
        if (layer == 1) {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            // Blended batches test depth without writing it, so a see-through surface does not
            // hide what is drawn behind it later.
            d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        } else {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        }
        bind_batch_names(s, e, b);
        if (e->effect) {
            d->SetIndices(o->index_buffer);
            hr = r3d_run_passes(call, e->effect, o, &b);
        }
        robj_release_bound_textures(e);
        // Turns depth writes on again after a blended batch, so that the off state does not leak
        // into later draws.
        hr = d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        return true;
    });
    // Stage 0 may hold something else after the hooks and passes, so the texture recorded in
    // bound_slot0 goes back on it. R3D_NO_SLOT means there is nothing to put back.
    if (s->bound_slot0 != R3D_NO_SLOT)
        r3d_bind_texture(s, s->bound_slot0);
    return hr;
}

// ---- Path D: fixed function, per batch --------------------------------------

// A default slot binds only when the general manager has it; a hook's slot
// binds as it comes (the binders give an unknown slot no texture).
void bind_general(RendererState *s, DWORD stage, int32_t hook, const DrawBatch &b, int32_t fallback) {
    int32_t slot;
    if (hook_installed(s, hook)) {
        slot = call_hook(s, hook, b);
    } else {
        // The range test runs before the lookup. A fallback that fails either test returns without
        // touching the stage, which keeps the texture it had; it is not cleared.
        if (fallback < 0 || fallback >= R3D_TEXTURE_SLOTS || !table_int_at_b(s->textures, fallback))
            return;
        slot = fallback;
    }
    if (stage == 0)
        r3d_bind_texture(s, slot);
    else
        r3d_bind_texture_stage1(s, slot);
}

// Hook numbers follow the stage, not the role of the texture: hook 1 picks for stage 0 and hook 2
// for stage 1 in each branch. The object texture is thus offered to hook 2 on lightmapped and
// environment objects, and to hook 1 on the others.
void bind_fixed_function_textures(const DrawCall &call, const DrawBatch &b) {
    RendererState *s = call.state;
    RenderObject *o = call.object;
    IDirect3DDevice9 *d = s->device;
    int32_t base_texture = b.texture + s->texture_slot_base;
    if (o->kind == ROBJ_KIND_LIGHTMAPPED) {
        int32_t page = r3d_hook_slot(s, 1, b, b.lightmap);
        d->SetTexture(0, table_record_field_at(s->lightmaps, page));
        // A base of -1 switches the object texture off: stage 1 gets a blank texture and hook 2 is
        // not asked.
        if (s->texture_slot_base == -1)
            d->SetTexture(1, s->blank_textures[1]);
        else
            bind_general(s, 1, 2, b, base_texture);
    } else if (o->kind == ROBJ_KIND_TWO_TEXTURES) {
        bind_general(s, 0, 1, b, base_texture);
        bind_general(s, 1, 2, b, b.texture2);
    } else if (o->flags & ROBJ_ENVIRONMENT) {
        // The object texture goes on stage 1 here and texture2 on stage 0, the reverse of the
        // two-texture case. With the environment-only option set, stage 0 is left as it was.
        bind_general(s, 1, 2, b, base_texture);
        if (r3d_cached_option(s, R3D_CACHED_ENVIRONMENT_ONLY) == 0)
            bind_general(s, 0, 1, b, b.texture2);
    } else {
        bind_general(s, 0, 1, b, base_texture);
    }
}

// Walks the layers with the fixed-function flag set, which lets r3d_draw_layers add one layer more
// than the effect paths get. Textures are bound before the draw routine is chosen, so the
// environment and two-texture routines find them on the stages.
HRESULT draw_fixed_function_batches(const DrawCall &call, bool *stop) {
    RendererState *s = call.state;
    IDirect3DDevice9 *d = s->device;
    RenderObject *o = call.object;
    HRESULT hr = d->SetIndices(o->index_buffer);
    r3d_for_each_layer_batch(s, o, true, [&](const DrawBatch &b, int32_t layer) {
        if (layer == 1 || layer == 2) {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            // Layer 1 mixes with the picture by source alpha, while layer 2 adds its light on top.
            // With alpha 0.25, layer 1 keeps 0.75 of what is there and layer 2 keeps the whole of
            // it.
            d->SetRenderState(D3DRS_DESTBLEND, layer == 1 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
        } else {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
        bind_fixed_function_textures(call, b);
        if (o->kind == ROBJ_KIND_LIT)
            r3d_set_default_material(s);
        if (o->flags & ROBJ_ENVIRONMENT) {
            hr = r3d_draw_environment(call, &b, stop);
        } else if (o->kind == ROBJ_KIND_TWO_TEXTURES || o->kind == ROBJ_KIND_LIGHTMAPPED) {
            hr = r3d_draw_two_texture(call, &b, stop);
        } else {
            // r3d_run_passes does the same for effects; this plain draw has a single pass, so its
            // one draw is also the last and may replace the stencil value.
            if (call.stencil_replace != 0)
                d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
            hr = r3d_draw_range(s, o, &b);
        }
        // Returns false once a draw routine has set stop, which ends the walk; the flag also tells
        // r3d_draw_object to leave out the stage reset.
        return !*stop;
    });
    return hr;
}

// ---- Path E: own effect, whole object ---------------------------------------

HRESULT draw_own_effect_whole(const DrawCall &call) {
    RendererState *s = call.state;
    IDirect3DDevice9 *d = s->device;
    RenderObject *o = call.object;
    RenderObject *e = effect_object(call);
    // An object flagged for its own effect but without one loaded draws nothing and reports
    // success.
    if (!e->effect)
        return D3D_OK;
    // set_vertex_source may have turned on fixed-function tweening; here the effect gets both
    // streams and does any blending itself.
    HRESULT hr = d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    if (r3d_tweens(o)) {
        d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        // The declaration must come after SetFVF, since both set the same vertex layout and the
        // later call wins. Number 1 is the layout without the second coordinate set.
        d->SetVertexDeclaration(r3d_tween_declaration(s, 1));
        d->SetStreamSource(0, o->vertex_buffer, 0, 32);
        d->SetStreamSource(1, o->frame_buffers[0], 0, 32);
    }
    d->SetIndices(o->index_buffer);
    hr = r3d_run_passes(call, e->effect, o, nullptr);
    robj_release_bound_textures(e);
    if (s->bound_slot0 != R3D_NO_SLOT)
        r3d_bind_texture(s, s->bound_slot0);
    e->bound_texture_count = 0;
    // Drops the two-stream layout so that it does not outlive this draw.
    d->SetVertexDeclaration(nullptr);
    return hr;
}

// ---- Choice and epilogue ----------------------------------------------------

HRESULT draw_path(const DrawCall &call, bool *stop) {
    // The order of tests decides which path wins. With batches, the lightmap-bump and parallax
    // kinds come before an own effect; without batches, an own effect comes before shadow volumes,
    // two-texture kinds and environment mapping. Kinds are compared whole, so a kind with
    // ROBJ_KIND_BLENDED added does not match its plain kind.
    RendererState *s = call.state;
    RenderObject *o = call.object;
    bool own = (o->flags & ROBJ_OWN_EFFECT) || s->force_object_effects;
    if (o->has_batches) {
        if (o->kind == ROBJ_KIND_LIGHTMAP_BUMP)
            return r3d_draw_lightmap_bump(call, stop);
        if (o->kind == ROBJ_KIND_PARALLAX)
            return r3d_draw_parallax(call, stop);
        if (own)
            return draw_own_effect_batches(call);
        return draw_fixed_function_batches(call, stop);
    }
    if (own)
        return draw_own_effect_whole(call);
    if (o->flags & ROBJ_SHADOW_VOLUME)
        return r3d_draw_shadow_volume(call, stop);
    if (o->kind == ROBJ_KIND_TWO_TEXTURES || o->kind == ROBJ_KIND_LIGHTMAPPED)
        return r3d_draw_two_texture(call, nullptr, stop);
    if (o->flags & ROBJ_ENVIRONMENT)
        return r3d_draw_environment(call, nullptr, stop);
    s->device->SetIndices(o->index_buffer);
    return r3d_draw_range(s, o, nullptr);
}

HRESULT reset_stages(RendererState *s, RenderObject *o) {
    IDirect3DDevice9 *d = s->device;
    // Tests the flags alone, not r3d_tweens, so the declaration is also cleared for framed objects
    // that did not tween; clearing it twice does no harm.
    if (o->kind == ROBJ_KIND_LIT && (o->flags & ROBJ_FRAMES) && !(o->flags & ROBJ_SHADOW_VOLUME))
        d->SetVertexDeclaration(nullptr);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    return r3d_disable_stage1(d);
}

// Stream 0 blended with stream 1: the declaration with two texture sets is
// all six elements, the one with one set leaves out the second coordinates.
const D3DVERTEXELEMENT9 tween_elements[6] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
    {1, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 1},
    {1, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
};

} // namespace

// ---- Lookups ------------------------------------------------------------------

int32_t named_record_int(const char *name, RendererState *state) { return r3d_option_value(state, name); }

// A missing manager gives a null slot, so lookups need no test of their own for a manager that was
// not created.
TextureSlot *table_int_at(TextureManager *manager, int32_t n) {
    return manager ? tex_slot_at(manager, n) : nullptr;
}

// Hands out the slot's pointer without adding a reference, so the caller must not release it. Null
// comes back for a missing manager or slot, and passing that to SetTexture clears the stage.
IDirect3DTexture9 *table_record_field_at(TextureManager *manager, int32_t n) {
    TextureSlot *slot = table_int_at(manager, n);
    return slot ? slot->texture : nullptr;
}

TextureSlot *table_int_at_b(TextureManager *manager, int32_t n) { return table_int_at(manager, n); }

// ---- Shared helpers of the paths ----------------------------------------------

bool r3d_tweens(const RenderObject *object) {
    // The array pointer and the count are tested before the first element is read. Callers use
    // frame_buffers[0] as stream 1 without a further test once this has returned true.
    return (object->flags & ROBJ_FRAMES) && object->frame_buffers && object->frame_count > 0 &&
           object->frame_buffers[0];
}

// Both ends are inclusive. Option 0 gives layers 0..0, option 1 gives 0..1 and option 2 gives
// 1..1; fixed function raises the last by one, so option 2 becomes 1..2.
void r3d_draw_layers(RendererState *state, bool fixed_function, int32_t *first, int32_t *last) {
    int32_t d = r3d_cached_option(state, R3D_CACHED_LAYERS);
    // Values other than 0 and 2 (also an absent option) draw as the default 1.
    *first = d == 2 ? 1 : 0;
    *last = (d == 0 ? 0 : 1) + (fixed_function ? 1 : 0);
}

// Without a filter the batch is drawn; with one, a return of 0 rejects it.
bool r3d_batch_accepted(RendererState *state, const DrawBatch &batch) {
    return !hook_installed(state, R3D_HOOK_FILTER) || call_hook(state, R3D_HOOK_FILTER, batch) != 0;
}

int32_t r3d_hook_slot(RendererState *state, int32_t hook, const DrawBatch &batch, int32_t fallback) {
    // Hooks 1..6 choose slots. Numbers 0 and 7 pass the test in hook_installed but are refused
    // here, so their entries are not called as slot hooks. The hook's answer is returned
    // unchecked.
    if (hook < 1 || hook > 6 || !hook_installed(state, hook))
        return fallback;
    return call_hook(state, hook, batch);
}

HRESULT r3d_draw_range(RendererState *state, RenderObject *object, const DrawBatch *batch) {
    IDirect3DDevice9 *d = state->device;
    if (!batch)
        return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)object->vertex_count, 0,
                                       (UINT)(object->index_count / 3));
    UINT min_vertex = 0, vertices = (UINT)object->vertex_count;
    // Ranges are half open: vertices 100 to 124 make 24, and indices 300 to 336 make 12 triangles
    // starting at index 300. A negative end_vertex means the batch has no vertex range of its own,
    // and the object's full count is used. Indices count from the start of the vertex buffer,
    // because the base vertex is 0 and min_vertex is not added to them.
    if (batch->end_vertex >= 0) {
        min_vertex = (UINT)batch->first_vertex;
        vertices = (UINT)(batch->end_vertex - batch->first_vertex);
    }
    return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, min_vertex, vertices, (UINT)batch->first_index,
                                   (UINT)((batch->end_index - batch->first_index) / 3));
}

// Parameters and textures must be set on the effect before this call. The result is that of the
// last pass's draw, so a failure in an earlier pass is not reported.
HRESULT r3d_run_passes(const DrawCall &call, ID3DXEffect *effect, RenderObject *object, const DrawBatch *batch) {
    if (!effect)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9 *d = call.state->device;
    UINT passes = 1;
    HRESULT hr = effect->Begin(&passes, 0);
    if (FAILED(hr)) {
        effect->End();
        return hr;
    }
    for (UINT p = 0; p < passes; p++) {
        // Earlier passes keep the stencil so that they test against the same values; with three
        // passes the states are KEEP, KEEP, REPLACE. This is set before BeginPass, so a pass that
        // names its own stencil operation overrides it.
        if (call.stencil_replace != 0)
            d->SetRenderState(D3DRS_STENCILPASS, p + 1 == passes ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
        effect->BeginPass(p);
        effect->CommitChanges();
        hr = r3d_draw_range(call.state, object, batch);
        effect->EndPass();
    }
    effect->End();
    return hr;
}

// Makes the declaration on first use and keeps it in the state, which owns it; callers must not
// release it. A failed creation stores null, so the next call tries again.
IDirect3DVertexDeclaration9 *r3d_tween_declaration(RendererState *state, int32_t which) {
    if (which < 0 || which > 1 || !state->device)
        return nullptr;
    if (!state->declarations[which]) {
        IDirect3DVertexDeclaration9 *decl = nullptr;
        // Room for six elements and the end marker, which Direct3D needs to find the end of the
        // list. The shorter layout is the first five entries of tween_elements, so the second
        // coordinate set must stay last there.
        D3DVERTEXELEMENT9 elements[7];
        int count = which == 0 ? 6 : 5;
        memcpy(elements, tween_elements, count * sizeof elements[0]);
        elements[count] = D3DDECL_END();
        if (FAILED(state->device->CreateVertexDeclaration(elements, &decl)))
            decl = nullptr;
        state->declarations[which] = decl;
    }
    return state->declarations[which];
}

void r3d_set_default_material(RendererState *state) {
    D3DMATERIAL9 material;
    memset(&material, 0, sizeof material);
    material.Diffuse = material.Ambient = material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    material.Power = 20.0f;
    state->device->SetMaterial(&material);
}

HRESULT r3d_builtin_effect(RendererState *state, int32_t entry, const char *text, uint32_t length, bool first_valid) {
    if (entry < 0 || entry >= R3D_BUILTIN_EFFECTS || !text || !state->device)
        return D3DERR_INVALIDCALL;
    // A filled entry returns before the text is looked at, so calling this for each draw is cheap,
    // and a different text does not replace an effect already made.
    if (state->builtin_effects[entry])
        return D3D_OK;
    ID3DXEffect *effect = nullptr;
    HRESULT hr = D3DXCreateEffect(state->device, text, length, nullptr, nullptr, 0, nullptr, &effect, nullptr);
    if (FAILED(hr))
        return hr;
    if (!effect)
        return D3DERR_INVALIDCALL;
    if (first_valid) {
        hr = r3d_first_valid_technique(effect);
        if (FAILED(hr)) {
            // The entry is filled only after the technique is set, so a failure here releases the
            // effect and leaves the entry empty for another try.
            effect->Release();
            return hr;
        }
    }
    state->builtin_effects[entry] = effect;
    return D3D_OK;
}

HRESULT r3d_first_valid_technique(ID3DXEffect *effect) {
    if (!effect)
        return D3DERR_INVALIDCALL;
    D3DXHANDLE technique = nullptr;
    HRESULT hr = effect->FindNextValidTechnique(nullptr, &technique);
    if (FAILED(hr))
        return hr;
    // The search can succeed without finding a technique, so a null handle is turned into a
    // failure here.
    if (!technique)
        return D3DERR_INVALIDCALL;
    return effect->SetTechnique(technique);
}

// Sets the stage and reads the texture back, so the scratch entry holds its own reference. An
// unknown slot clears the stage and leaves the entry null.
void r3d_bind_scratch(RendererState *state, DWORD stage, TextureManager *manager, int32_t slot, int32_t n) {
    state->device->SetTexture(stage, table_record_field_at(manager, slot));
    r3d_take_scratch(state, stage, n);
}

void r3d_take_scratch(RendererState *state, DWORD stage, int32_t n) {
    // Scratch numbers run from 1 to 6 and are stored at 0 to 5; others are ignored.
    if (n < 1 || n > 6)
        return;
    IDirect3DBaseTexture9 *&scratch = state->saved_textures[n - 1];
    // A reference still held from an earlier bind is given back first.
    if (scratch)
        scratch->Release();
    // Cleared before the read, so a failing GetTexture does not leave a released pointer behind.
    // GetTexture adds a reference, which r3d_release_scratch or the next take gives back.
    scratch = nullptr;
    state->device->GetTexture(stage, &scratch);
}

void r3d_release_scratch(RendererState *state, int32_t first, int32_t last) {
    // The range is clamped to 1..6, and released entries become null, so releasing the same range
    // twice is harmless.
    for (int32_t n = first < 1 ? 1 : first; n <= last && n <= 6; n++) {
        IDirect3DBaseTexture9 *&scratch = state->saved_textures[n - 1];
        if (scratch)
            scratch->Release();
        scratch = nullptr;
    }
}

// Each output may be null. View and projection are read in any case; the product is view times
// projection, the order for Direct3D's row vectors.
void r3d_read_transforms(RendererState *state, D3DXMATRIX *world, D3DXMATRIX *view, D3DXMATRIX *view_projection) {
    IDirect3DDevice9 *d = state->device;
    D3DXMATRIX v, p;
    if (world)
        d->GetTransform(D3DTS_WORLD, world);
    d->GetTransform(D3DTS_VIEW, &v);
    d->GetTransform(D3DTS_PROJECTION, &p);
    if (view)
        *view = v;
    if (view_projection)
        D3DXMatrixMultiply(view_projection, &v, &p);
}

Vec3 r3d_camera_position(const D3DXMATRIX &view) {
    D3DXMATRIX inverse;
    // The inverse of the view matrix places the camera in the world, and its fourth row is the
    // position. A view that only shifts by (0, 0, 10) gives (0, 0, -10). A view without an inverse
    // gives the origin.
    if (!D3DXMatrixInverse(&inverse, nullptr, &view))
        return Vec3{0.0f, 0.0f, 0.0f};
    return Vec3{inverse._41, inverse._42, inverse._43};
}

// ---- The entry ----------------------------------------------------------------

HRESULT r3d_draw_object(RendererState *state) {
    RenderObject *o = state->current_object;
    if (!o)
        return 0;
    if (r3d_trace.draw)
        r3d_trace.draw(o);
    // Counted before the checks below, so objects that end up skipped are in the statistics too.
    state->stat_vertices += o->vertex_count;
    state->stat_triangles += o->index_count / 3;
    DrawCall call{state, o, r3d_cached_option(state, R3D_CACHED_STENCIL_REPLACE_AT_END)};
    // Comes before the state changes below, so whatever the flush draws does not pick up this
    // object's settings.
    r3d_quad_flush(state);
    IDirect3DDevice9 *d = state->device;
    if (!d)
        return D3DERR_INVALIDCALL;
    // reset_stages does not turn tweening off, so a draw starts by clearing the vertex blend and
    // declaration an earlier object may have left.
    d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    HRESULT hr = d->SetVertexDeclaration(nullptr);
    // With targets_on unset, objects are drawn only while the back buffer is the target.
    if (!state->targets_on && state->target != R3D_TARGET_BACK_BUFFER)
        return hr;
    // A kind without a vertex layout would draw from whatever stream was set
    // last; it is skipped.
    if (set_vertex_source(state, o)) {
        set_stage0_ops(state);
        bool stop = false;
        hr = draw_path(call, &stop);
        // A path that sets stop ends the draw with its own result and skips the reset; otherwise
        // the caller gets the result of the reset.
        if (stop)
            return hr;
    }
    return reset_stages(state, o);
}
