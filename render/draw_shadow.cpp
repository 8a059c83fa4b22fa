// Stencil shadow volumes with the built-in effects S1..S10: the set made on
// first need, the effect for the object and its companion by method (z-pass
// with or without the companion, z-fail) and tweening, the near plane and
// the projection onto it that z-pass needs, and the test that skips volumes
// which cannot reach the visible side of the near plane.
#include <cmath>
#include <cstring>

#include "base/vec3.h"
#include "render/builtin_effects.h"
#include "render/draw_paths.h"

namespace {

enum : int32_t { S1 = 0, S2, S3, S4, S5, S6, S7, S8, S9, S10 };

ID3DXEffect *&shadow_effect(RendererState *s, int32_t n) { return s->builtin_effects[R3D_EFFECT_SHADOW_1 + n]; }

// Makes the missing effects of the set, in the order S1, S2, S5, S6, S3, S4,
// S7..S10, then gives all ten their first valid technique. An effect that
// gets no technique is dropped again, so that it is never drawn with and
// the next draw makes it anew.
HRESULT make_shadow_effects(RendererState *s) {
    bool complete = true;
    for (int32_t n = 0; n < R3D_SHADOW_EFFECTS; n++)
        complete = complete && shadow_effect(s, n);
    if (complete)
        return D3D_OK;
    static const int32_t creation_order[R3D_SHADOW_EFFECTS] = {S1, S2, S5, S6, S3, S4, S7, S8, S9, S10};
    for (int32_t n : creation_order) {
        const char *text = r3d_effect_shadow[n];
        HRESULT hr = r3d_builtin_effect(s, R3D_EFFECT_SHADOW_1 + n, text, (uint32_t)strlen(text), false);
        if (FAILED(hr))
            return hr;
    }
    for (int32_t n = 0; n < R3D_SHADOW_EFFECTS; n++) {
        HRESULT hr = r3d_first_valid_technique(shadow_effect(s, n));
        if (FAILED(hr)) {
            shadow_effect(s, n)->Release();
            shadow_effect(s, n) = nullptr;
            return hr;
        }
    }
    return D3D_OK;
}

// What the effects of one draw are given.
struct ShadowInputs {
    D3DXMATRIX world, view, view_projection, near_projection;
    D3DXVECTOR4 light, length, near_z, interpolant;
};

// The plane (f, w) at near_z + 0.5 in front of the eye, f the view's unit
// forward axis, and the point m where it crosses that axis. False when the
// view cannot be inverted.
bool near_plane(const RendererState *s, const D3DXMATRIX &view, Vec3 *f, float *w, Vec3 *m) {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &view))
        return false;
    Vec3 eye = {inverse._41, inverse._42, inverse._43};
    *f = {inverse._31, inverse._32, inverse._33};
    vec3_normalize(f);
    float distance = s->near_z + 0.5f;
    *m = {eye.x + f->x * distance, eye.y + f->y * distance, eye.z + f->z * distance};
    *w = -vec3::dot(*f, *m);
    return true;
}

// z-pass: the near plane and the projection onto it from the light. Returns
// false when the volume is not drawn: the view is singular, or (with the
// skip test on) the object lies behind the near plane and farther from it
// than the light, so its volume cannot reach the visible side.
bool prepare_near_plane(const RendererState *s, bool skip_test, Vec3 light, ShadowInputs *in) {
    Vec3 f, m;
    float w;
    if (!near_plane(s, in->view, &f, &w, &m))
        return false;
    Vec3 object = {in->world._41, in->world._42, in->world._43};
    float dl = vec3::dot(f, light) + w, dp = vec3::dot(f, object) + w;
    if (skip_test && std::fabs(dp) > std::fabs(dl) && dp < 0.0f)
        return false;
    // A light behind the plane: turned round, the plane keeps the light on
    // its positive side, so the projection runs towards the light's side.
    if (dl < 0.0f) {
        f = {-f.x, -f.y, -f.z};
        w = -vec3::dot(f, m);
    }
    Matrix4 projection;
    mat4_from_two_vec4(&projection, Vec4{light.x, light.y, light.z, 1.0f}, Vec4{f.x, f.y, f.z, w});
    static_assert(sizeof projection.m == sizeof in->near_projection.m, "4 x 4 floats");
    memcpy(in->near_projection.m, projection.m, sizeof projection.m);
    float n = s->near_z + 0.5f;
    in->near_z = {n, n, n, 1.0f};
    return true;
}

void set_parameters(ID3DXEffect *e, const ShadowInputs &in, bool zpass, bool capped, bool tweened) {
    e->SetMatrix("matWorld", &in.world);
    e->SetMatrix("matViewProj", &in.view_projection);
    e->SetVector("Light", &in.light);
    e->SetVector("Len", &in.length);
    if (zpass) {
        e->SetMatrix("matView", &in.view);
        e->SetMatrix("matProjNearPlane", &in.near_projection);
    }
    if (capped)
        e->SetVector("ZNear", &in.near_z);
    if (tweened)
        e->SetVector("Interpolant", &in.interpolant);
}

// One volume with its effect: the object's own vertex layout on stream 0
// (XYZ, NORMAL, TEX1 at 32 bytes for plain volumes), for tweened drawing the
// one-set tween declaration with the first frame on stream 1; every pass
// draws the whole object, and the volume's stencil operations are its own
// (no replace rule on the last pass).
HRESULT draw_volume(RendererState *s, ID3DXEffect *e, RenderObject *o, bool tweened) {
    IDirect3DDevice9 *d = s->device;
    d->SetFVF(r3d_vertex_kind_fvf(o->kind));
    d->SetStreamSource(0, o->vertex_buffer, 0, (UINT)o->stride);
    if (tweened) {
        d->SetVertexDeclaration(r3d_tween_declaration(s, 1));
        d->SetStreamSource(1, o->frame_buffers[0], 0, (UINT)o->stride);
    }
    d->SetIndices(o->index_buffer);
    return r3d_run_passes(DrawCall{s, o, 0}, e, o, nullptr);
}

}  // namespace

HRESULT r3d_draw_shadow_volume(const DrawCall &call, bool *stop) {
    RendererState *s = call.state;
    RenderObject *o = call.object;
    HRESULT hr = make_shadow_effects(s);
    if (FAILED(hr)) {
        *stop = true;
        return hr;
    }
    // A volume without a light of its own has nothing to be cast from.
    if (o->shadow_light < 0 || o->shadow_light >= R3D_LIGHT_SLOTS)
        return D3D_OK;
    const float *lp = s->lights[o->shadow_light].position;
    Vec3 light = {lp[0], lp[1], lp[2]};

    ShadowInputs in;
    r3d_read_transforms(s, &in.world, &in.view, &in.view_projection);
    in.light = {light.x, light.y, light.z, 0.0f};
    in.length = {o->shadow_length, o->shadow_length, o->shadow_length, 0.0f};
    in.interpolant = {o->tween_factor, o->tween_factor, o->tween_factor, o->tween_factor};

    int32_t method = r3d_cached_option(s, R3D_CACHED_SHADOW_METHOD);
    bool zpass = method != 1;
    bool tweened = r3d_tweens(o);
    RenderObject *companion = o->companion;
    int32_t object_effect, companion_effect;
    if (zpass) {
        if (!prepare_near_plane(s, r3d_cached_option(s, R3D_CACHED_SHADOW_SKIP_TEST) != 0, light, &in)) {
            *stop = true;
            return D3D_OK;
        }
        if (method != 0)
            companion = nullptr;
        object_effect = tweened ? S5 : (method == 0 ? S1 : S3);
        companion_effect = tweened ? S6 : S2;
    } else {
        object_effect = tweened ? S9 : S7;
        companion_effect = tweened ? S10 : S8;
    }

    ID3DXEffect *e = shadow_effect(s, object_effect);
    set_parameters(e, in, zpass, zpass && object_effect != S3, tweened);
    hr = draw_volume(s, e, o, tweened);
    if (!companion)
        return hr;
    // A companion without a frame of its own is drawn untweened.
    bool companion_tweened = tweened && r3d_tweens(companion);
    if (tweened && !companion_tweened)
        companion_effect = zpass ? S2 : S8;
    e = shadow_effect(s, companion_effect);
    set_parameters(e, in, zpass, zpass, companion_tweened);
    return draw_volume(s, e, companion, companion_tweened);
}
