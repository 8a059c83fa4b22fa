// Environment mapping and two-texture blending with the built-in effects, for
// a whole object or (from the fixed-function batch path) one batch.
#include <cstring>

#include "render/builtin_effects.h"
#include "render/draw_paths.h"
#include "render/transforms_lights.h"

namespace {

// The two-texture effect for the stage colour operations:
// Modulate/Modulate, Modulate/Add, Add/Modulate, Add/Add.
int32_t two_texture_entry(const RendererState *s) {
    return R3D_EFFECT_TWO_TEXTURE_1 + (s->stage0_op == R3D_OP_ADD ? 2 : 0) + (s->stage1_op == R3D_OP_ADD ? 1 : 0);
}

// Kinds 6 and 38 keep the lightmap coordinates in the second set and draw
// them on stage 0.
bool swaps_coordinate_sets(int32_t kind) {
    return kind == ROBJ_KIND_LIGHTMAPPED || kind == ROBJ_KIND_LIGHTMAPPED + ROBJ_KIND_BLENDED;
}

HRESULT make_two_texture_effects(RendererState *s) {
    for (int32_t i = 0; i < R3D_TWO_TEXTURE_EFFECTS; i++) {
        const char *text = r3d_effect_two_texture[i];
        HRESULT hr = r3d_builtin_effect(s, R3D_EFFECT_TWO_TEXTURE_1 + i, text, (uint32_t)strlen(text), true);
        if (FAILED(hr))
            return hr;
    }
    return D3D_OK;
}

// A and B together, once per device (releasing the device clears the flag
// with the entries); an entry found empty is made again all the same, so a
// half-made pair never draws with a null effect.
HRESULT make_environment_effects(RendererState *s) {
    if (s->builtin_effects_made && s->builtin_effects[R3D_EFFECT_ENVIRONMENT_A] &&
        s->builtin_effects[R3D_EFFECT_ENVIRONMENT_B])
        return D3D_OK;
    HRESULT hr = r3d_builtin_effect(s, R3D_EFFECT_ENVIRONMENT_A, r3d_effect_environment_a,
                                    (uint32_t)strlen(r3d_effect_environment_a), false);
    if (SUCCEEDED(hr))
        hr = r3d_builtin_effect(s, R3D_EFFECT_ENVIRONMENT_B, r3d_effect_environment_b,
                                (uint32_t)strlen(r3d_effect_environment_b), false);
    if (SUCCEEDED(hr))
        s->builtin_effects_made = 1;
    return hr;
}

Vec3 sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

D3DXVECTOR4 vec4(Vec3 v, float w) { return {v.x, v.y, v.z, w}; }

// (unit vector from the light in `slot` to `target`, 1), or (0, 0, 0, 1)
// without a light.
D3DXVECTOR4 light_direction(const RendererState *s, int32_t slot, Vec3 target) {
    if (slot < 0 || slot >= R3D_LIGHT_SLOTS)
        return vec4(Vec3{0.0f, 0.0f, 0.0f}, 1.0f);
    const float *p = s->lights[slot].position;
    Vec3 d = sub(target, Vec3{p[0], p[1], p[2]});
    vec3_normalize(&d);
    return vec4(d, 1.0f);
}

// The light terms of effect B: the nearest enabled light and the nearest
// other one among the first 64 slots, and the ambient floor.
void set_two_lights(RendererState *s, ID3DXEffect *effect, Vec3 position) {
    int32_t first = r3d_nearest_light(s, position.x, position.y, position.z);
    int32_t second = first < 0 ? -1 : r3d_nearest_other_light(s, first, position.x, position.y, position.z);
    D3DXVECTOR4 light = light_direction(s, first, position);
    D3DXVECTOR4 light2 = light_direction(s, second, position);
    D3DXVECTOR4 ambient = vec4(Vec3{s->ambient[0], s->ambient[1], s->ambient[2]}, 0.0f);
    effect->SetVector("vecLight", &light);
    effect->SetVector("vecLight2", &light2);
    effect->SetVector("ambient", &ambient);
}

// Every parameter of the environment effects except the textures. The map is
// turned to look back along the direction from the object's map centre to
// the object, which the object keeps in `view_dir`.
void set_environment_parameters(RendererState *s, RenderObject *o, ID3DXEffect *effect, bool two_lights) {
    D3DXMATRIX world, view, view_projection;
    r3d_read_transforms(s, &world, &view, &view_projection);
    Vec3 position{world._41, world._42, world._43};
    Vec3 d = sub(position, Vec3{o->position[0], o->position[1], o->position[2]});
    vec3_normalize(&d);
    Vec3 back{-d.x, -d.y, -d.z};
    o->view_dir[0] = back.x;
    o->view_dir[1] = back.y;
    o->view_dir[2] = back.z;

    Matrix4 light_matrix;
    mat4_look_along(&light_matrix, Vec3{0.0f, 0.0f, 0.0f}, back);
    D3DXMATRIX turn;
    memcpy(turn.m, light_matrix.m, sizeof light_matrix.m);
    D3DXVECTOR4 camera = vec4(r3d_camera_position(view), 0.0f);

    if (two_lights) {
        set_two_lights(s, effect, position);
    } else {
        D3DXVECTOR4 light = vec4(d, 1.0f);
        effect->SetVector("vecLight", &light);
    }
    effect->SetVector("posCamera", &camera);
    effect->SetMatrix("matLight", &turn);
    effect->SetMatrix("matWorld", &world);
    effect->SetMatrix("matViewProj", &view_projection);
}

HRESULT stopped(bool *stop, HRESULT hr) {
    *stop = true;
    return hr;
}

} // namespace

HRESULT r3d_draw_two_texture(const DrawCall &call, const DrawBatch *batch, bool *stop) {
    RendererState *s = call.state;
    RenderObject *o = call.object;
    IDirect3DDevice9 *d = s->device;
    HRESULT hr = make_two_texture_effects(s);
    if (FAILED(hr))
        return stopped(stop, hr);
    if (batch && r3d_cached_option(s, R3D_CACHED_PASS_PRESET) == R3D_PASS_SHADOW_VOLUME) {
        d->SetTexture(1, s->blank_textures[0]);
        d->SetTexture(0, s->blank_textures[0]);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    r3d_take_scratch(s, 0, 1);
    r3d_take_scratch(s, 1, 2);
    ID3DXEffect *effect = s->builtin_effects[two_texture_entry(s)];
    bool swapped = swaps_coordinate_sets(o->kind);
    effect->SetTexture("tex1", s->saved_textures[0]);
    effect->SetTexture("tex2", s->saved_textures[1]);
    effect->SetInt("coord0", swapped ? 1 : 0);
    effect->SetInt("coord1", swapped ? 0 : 1);
    d->SetIndices(o->index_buffer);
    hr = r3d_run_passes(call, effect, o, batch);
    r3d_release_scratch(s, 1, 2);
    return hr;
}

HRESULT r3d_draw_environment(const DrawCall &call, const DrawBatch *batch, bool *stop) {
    RendererState *s = call.state;
    RenderObject *o = call.object;
    IDirect3DDevice9 *d = s->device;
    HRESULT hr = make_environment_effects(s);
    if (FAILED(hr))
        return stopped(stop, hr);
    bool two_lights = r3d_cached_option(s, R3D_CACHED_EFFECT_AMBIENT) == 1;
    ID3DXEffect *effect = s->builtin_effects[two_lights ? R3D_EFFECT_ENVIRONMENT_B : R3D_EFFECT_ENVIRONMENT_A];
    hr = r3d_first_valid_technique(effect);
    if (FAILED(hr))
        return stopped(stop, hr);

    r3d_take_scratch(s, 0, 1);
    r3d_take_scratch(s, 1, 2);
    set_environment_parameters(s, o, effect, two_lights);
    effect->SetTexture("texEnvMap", s->saved_textures[0]);
    effect->SetTexture("texMap", s->saved_textures[1]);

    d->SetStreamSource(0, o->vertex_buffer, 0, 32);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    d->SetIndices(o->index_buffer);
    hr = r3d_run_passes(call, effect, o, batch);
    r3d_release_scratch(s, 1, 1);
    r3d_release_scratch(s, 2, 2);
    return hr;
}
