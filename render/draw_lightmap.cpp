// Lightmapped, bump-mapped batches with the built-in effects: kind 7 objects
// with the lightmap-bump pair, kind 9 objects with the parallax effect.
#include <cstring>
#include <string>

#include "render/builtin_effects.h"
#include "render/draw_paths.h"
#include "render/transforms_lights.h"

namespace {

bool black_mode(RendererState *s) { return r3d_cached_option(s, R3D_CACHED_PASS_PRESET) == R3D_PASS_SHADOW_VOLUME; }

bool three_lights(RendererState *s) { return r3d_cached_option(s, R3D_CACHED_LIGHTMAP_LIGHTS) != 0; }

HRESULT set_named_technique(ID3DXEffect *effect, const char *name) {
    D3DXHANDLE technique = effect ? effect->GetTechniqueByName(name) : nullptr;
    if (!technique)
        return D3DERR_INVALIDCALL;
    return effect->SetTechnique(technique);
}

// L2 then L1, each when missing.
HRESULT make_lightmap_pair(RendererState *s) {
    if (s->builtin_effects[R3D_EFFECT_L1])
        return D3D_OK;
    HRESULT hr = r3d_builtin_effect(s, R3D_EFFECT_L2, r3d_effect_lightmap_bump_2,
                                    (uint32_t)strlen(r3d_effect_lightmap_bump_2), false);
    if (FAILED(hr))
        return hr;
    return r3d_builtin_effect(s, R3D_EFFECT_L1, r3d_effect_lightmap_bump_1,
                              (uint32_t)strlen(r3d_effect_lightmap_bump_1), false);
}

// The kind 7 effect with its technique set: black mode draws L1 "T5" and
// forgets the cached choice; otherwise the cached choice, or a new one that
// is cached. Null (with the failure in *hr) when the technique cannot be set.
ID3DXEffect *choose_lightmap_effect(RendererState *s, bool black, HRESULT *hr) {
    *hr = D3D_OK;
    if (black) {
        s->techniques[0] = nullptr;
        ID3DXEffect *l1 = s->builtin_effects[R3D_EFFECT_L1];
        *hr = set_named_technique(l1, "T5");
        return SUCCEEDED(*hr) ? l1 : nullptr;
    }
    if (s->techniques[0])
        return s->techniques[0];
    ID3DXEffect *effect = s->builtin_effects[three_lights(s) ? R3D_EFFECT_L2 : R3D_EFFECT_L1];
    *hr = set_named_technique(effect, r3d_lightmap_bump_technique(s));
    if (FAILED(*hr))
        return nullptr;
    s->techniques[0] = effect;
    return effect;
}

// The effect P text: its four parts one after the other.
const std::string &parallax_text() {
    static const std::string text = [] {
        std::string t;
        for (const char *part : r3d_effect_parallax_parts)
            t += part;
        return t;
    }();
    return text;
}

// "vecLight1".."vecLight3" = (position of the light in the object's slot n, 0)
// and "vecVar1".."vecVar3" = its variation splat (0 with `no_variation`). A
// slot outside the light table gives no light: zero position and variation.
void set_light_vectors(RendererState *s, ID3DXEffect *effect, const RenderObject *o, bool no_variation) {
    static const char *const lights[3] = {"vecLight1", "vecLight2", "vecLight3"};
    static const char *const variations[3] = {"vecVar1", "vecVar2", "vecVar3"};
    for (int n = 0; n < 3; n++) {
        int32_t slot = o->lights[n];
        D3DXVECTOR4 position = {0, 0, 0, 0}, variation = {0, 0, 0, 0};
        if (slot >= 0 && slot < R3D_LIGHT_SLOTS) {
            const LightSlot &l = s->lights[slot];
            position = {l.position[0], l.position[1], l.position[2], 0};
            float v = no_variation ? 0.0f : l.variation;
            variation = {v, v, v, 0};
        }
        effect->SetVector(lights[n], &position);
        effect->SetVector(variations[n], &variation);
    }
}

void set_transforms(ID3DXEffect *effect, const D3DXMATRIX &world, const D3DXMATRIX &view_projection) {
    effect->SetMatrix("matWorld", &world);
    effect->SetMatrix("matViewProj", &view_projection);
}

// The four textures of the lightmap-bump effects from scratch 1..4.
void set_lightmap_textures(RendererState *s, ID3DXEffect *effect) {
    static const char *const names[4] = {"tex", "lightmap", "vectors", "bump"};
    for (int n = 0; n < 4; n++)
        effect->SetTexture(names[n], s->saved_textures[n]);
}

// Scratch 1..4 from the batch's slots through hooks 1..4: lightmap page on
// stage 1, object texture on stage 0, light vectors on stage 0, bump map on
// stage 1 (each SetTexture leaves the stage as the next needs it).
void bind_lightmap_slots(RendererState *s, const DrawBatch &b) {
    r3d_bind_scratch(s, 1, s->lightmaps, r3d_hook_slot(s, 1, b, b.lightmap), 1);
    r3d_bind_scratch(s, 0, s->textures, r3d_hook_slot(s, 2, b, b.texture + s->texture_slot_base), 2);
    r3d_bind_scratch(s, 0, s->lightmaps, r3d_hook_slot(s, 3, b, b.vectors), 3);
    r3d_bind_scratch(s, 1, s->textures, r3d_hook_slot(s, 4, b, b.texture + s->bump_slot_base), 4);
}

void bind_black(RendererState *s) {
    s->device->SetTexture(1, s->blank_textures[0]);
    s->device->SetTexture(0, s->blank_textures[0]);
}

} // namespace

HRESULT r3d_draw_lightmap_bump(const DrawCall &call, bool *stop) {
    RendererState *s = call.state;
    RenderObject *o = call.object;
    HRESULT hr = make_lightmap_pair(s);
    bool black = black_mode(s);
    ID3DXEffect *effect = SUCCEEDED(hr) ? choose_lightmap_effect(s, black, &hr) : nullptr;
    if (!effect) {
        *stop = true;
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    }
    s->device->SetIndices(o->index_buffer);
    D3DXMATRIX world, view_projection;
    r3d_read_transforms(s, &world, nullptr, &view_projection);
    if (three_lights(s) && !black)
        set_light_vectors(s, effect, o, false);
    set_transforms(effect, world, view_projection);

    if (black) {
        // Depth only: every texture is black and nothing blends.
        bind_black(s);
        for (int32_t n = 1; n <= 4; n++)
            r3d_take_scratch(s, n % 2 ? 1 : 0, n);
        set_lightmap_textures(s, effect);
        effect->SetBool("transparent", FALSE);
    }
    r3d_for_each_layer_batch(s, o, false, [&](const DrawBatch &b, int32_t layer) {
        if (black) {
            hr = r3d_run_passes(call, effect, o, &b);
            return true;
        }
        if (!r3d_batch_accepted(s, b))
            return true;
        bind_lightmap_slots(s, b);
        set_lightmap_textures(s, effect);
        effect->SetBool("transparent", layer != 0);
        hr = r3d_run_passes(call, effect, o, &b);
        r3d_release_scratch(s, 1, 4);
        return true;
    });
    if (black)
        r3d_release_scratch(s, 1, 4);
    return hr;
}

HRESULT r3d_draw_parallax(const DrawCall &call, bool *stop) {
    RendererState *s = call.state;
    RenderObject *o = call.object;
    const std::string &text = parallax_text();
    HRESULT hr = r3d_builtin_effect(s, R3D_EFFECT_P, text.c_str(), (uint32_t)text.size(), false);
    if (SUCCEEDED(hr) && !s->techniques[1])
        hr = r3d_select_effect_techniques(s);
    ID3DXEffect *effect = s->techniques[1];
    if (FAILED(hr) || !effect) {
        *stop = true;
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    }
    s->device->SetIndices(o->index_buffer);
    D3DXMATRIX world, view, view_projection;
    r3d_read_transforms(s, &world, &view, &view_projection);
    Vec3 eye = r3d_camera_position(view);
    D3DXVECTOR4 eye4 = {eye.x, eye.y, eye.z, 0};
    effect->SetVector("Eye", &eye4);
    bool opaque = (o->flags & ROBJ_NEVER_TRANSPARENT) != 0;
    set_light_vectors(s, effect, o, opaque);
    set_transforms(effect, world, view_projection);

    bool black = black_mode(s);
    static const char *const names[6] = {"tex", "lightmap", "vectors", "bump", "displace", "horizon"};
    r3d_for_each_layer_batch(s, o, false, [&](const DrawBatch &b, int32_t layer) {
        if (black) {
            bind_black(s);
            static const DWORD stages[5] = {1, 0, 1, 0, 0};
            for (int32_t n = 1; n <= 5; n++)
                r3d_take_scratch(s, stages[n - 1], n);
        } else {
            bind_lightmap_slots(s, b);
            r3d_bind_scratch(s, 0, s->textures, r3d_hook_slot(s, 5, b, b.texture + s->displace_slot_base), 5);
            s->device->SetTexture(0, table_record_field_at(s->textures,
                                                           r3d_hook_slot(s, 6, b, b.texture + s->horizon_slot_base)));
        }
        r3d_take_scratch(s, 0, 6);
        for (int n = 0; n < 6; n++)
            effect->SetTexture(names[n], s->saved_textures[n]);
        effect->SetBool("transparent", !opaque && layer != 0 && !black);
        hr = r3d_run_passes(call, effect, o, &b);
        r3d_release_scratch(s, 1, 6);
        return true;
    });
    return hr;
}
