// Transforms, lights, technique choice, capability questions and the
// four-texture blend.
#include "render/transforms_lights.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/d3dx9.h"
#include "render/batch2d.h"
#include "render/render_states.h"

namespace {

// Copies the sixteen floats as they lie, which relies on Matrix4 and D3DMATRIX sharing one element
// order.
D3DMATRIX to_d3d(const Matrix4 &m) {
    D3DMATRIX d;
    memcpy(d.m, m.m, sizeof d.m);
    return d;
}

bool valid_slot(int32_t slot) { return slot >= 0 && slot < R3D_LIGHT_SLOTS; }

void copy4(float *out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Fills the colour fields shared by both light kinds.
void set_slot_colour(LightSlot &light, float red, float green, float blue) {
    light.colour[0] = red;
    light.colour[1] = green;
    light.colour[2] = blue;
    copy4(light.diffuse, red, green, blue, 1.0f);
    // The base colour is a second copy of the defined colour; r3d_light_apply restores the diffuse
    // colour from it after that has been changed.
    copy4(light.base, red, green, blue, 1.0f);
    copy4(light.specular, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Linear search over the enabled lights. The comparison is strict, so of two lights at equal
// distance the lower slot wins; with no candidate the result is -1. Passing -1 as skip excludes
// nothing.
int32_t nearest_light(RendererState *s, int32_t skip, float x, float y, float z) {
    int32_t best = -1;
    float best_distance = 0.0f;
    for (int32_t i = 0; i < 64; i++) {
        const LightSlot &l = s->lights[i];
        if (l.enabled != 1 || i == skip)
            continue;
        float dx = l.position[0] - x, dy = l.position[1] - y, dz = l.position[2] - z;
        float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// The pair's technique name from the black mode, option "a" and the caps.
const char *pair_technique(RendererState *s) {
    if (r3d_option_value(s, R3D_OPT_PASS_PRESET) == R3D_PASS_SHADOW_VOLUME)
        return "T4";
    return r3d_lightmap_bump_technique(s);
}

// The large effect's technique name; null for the null handle (option "c" 0).
const char *large_technique(RendererState *s, char *buffer, size_t size) {
    if (r3d_option_value(s, R3D_OPT_PASS_PRESET) == R3D_PASS_SHADOW_VOLUME)
        return "T7";
    int32_t c = r3d_option_value(s, R3D_OPT_PARALLAX_TECHNIQUE);
    if (c > 2)
        return r3d_option_value(s, R3D_OPT_LIGHTMAP_MULTITEXTURE) != 0 ? "T4" : "T2";
    if (c != 0) {
        snprintf(buffer, size, "T%d", c - 1);
        return buffer;
    }
    return nullptr;
}

// The named technique when the device runs it, else the first valid one
// after it (the first of all for a null handle); the effect never keeps a
// technique it cannot run.
HRESULT set_valid_technique(ID3DXEffect *effect, const char *name) {
    D3DXHANDLE h = name ? effect->GetTechniqueByName(name) : nullptr;
    if (h && SUCCEEDED(effect->ValidateTechnique(h)))
        return effect->SetTechnique(h);
    D3DXHANDLE next = nullptr;
    // The search goes on from the handle that failed, so techniques placed before it in the effect
    // are not tried.
    HRESULT hr = effect->FindNextValidTechnique(h, &next);
    if (FAILED(hr))
        return hr;
    // The search can succeed without finding anything; that is turned into an error so the caller
    // does not take the effect as usable.
    if (!next)
        return D3DERR_NOTAVAILABLE;
    return effect->SetTechnique(next);
}

// The field order is fixed by the vertex format used for drawing: transformed position with rhw,
// diffuse colour, then four coordinate pairs. That is 16 + 4 + 32 = 52 bytes, also passed as the
// stride.
struct BlendVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float uv[4][2];
};
static_assert(sizeof(BlendVertex) == 52, "four-texture blend vertices are 52 bytes");

// Texture rectangles (u0, v0, u1, v1) of the four samples, shifted by o.
void blend_rects(float o, float rects[4][4]) {
    // Each rectangle leaves out a strip of width o on one side per axis. With o = 0.01 the first
    // sample runs from 0.01 to 1 and the last from 0 to 0.99, so over the same quad the four
    // samples are offset against each other.
    const float r[4][4] = {{o, o, 1, 1}, {0, o, 1 - o, 1}, {o, 0, 1, 1 - o}, {0, 0, 1 - o, 1 - o}};
    memcpy(rects, r, sizeof r);
}

// Assembles the program on first use and keeps it in the state. After a failure blend_shader stays
// null, so the next call tries again and the caller falls back to quads.
bool make_blend_shader(RendererState *s) {
    if (s->blend_shader)
        return true;
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    HRESULT hr = D3DXAssembleShader(r3d_blend_shader_text, (UINT)strlen(r3d_blend_shader_text), nullptr, nullptr, 0,
                                    &code, &errors);
    if (SUCCEEDED(hr) && code)
        s->device->CreatePixelShader((const DWORD *)code->GetBufferPointer(), &s->blend_shader);
    // Both buffers are checked separately, because the assembler may hand back messages with or
    // without code.
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return s->blend_shader != nullptr;
}

void draw_blend_shader_quad(RendererState *s, float width, float height, float offset, uint32_t colour) {
    float rects[4][4];
    blend_rects(offset, rects);
    const float corners[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
    // Corner k takes corner k of each texture rectangle: TL, TR, BR, BL.
    const int u_index[4] = {0, 2, 2, 0}, v_index[4] = {1, 1, 3, 3};
    BlendVertex v[4];
    // The same rhw at all four corners keeps the texture interpolation linear across the quad.
    // Near 1 and far 999 give 0.002.
    float rhw = 2.0f / (s->far_z + s->near_z);
    for (int k = 0; k < 4; k++) {
        v[k] = {corners[k][0], corners[k][1], 0.5f, rhw, colour, {}};
        for (int set = 0; set < 4; set++) {
            v[k].uv[set][0] = rects[set][u_index[k]];
            v[k].uv[set][1] = rects[set][v_index[k]];
        }
    }
    IDirect3DDevice9 *d = s->device;
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX4);
    d->SetPixelShader(s->blend_shader);
    // GetTexture overwrites the pointer with a new reference, so one still held from before has to
    // be released first.
    if (s->saved_textures[0])
        s->saved_textures[0]->Release();
    s->saved_textures[0] = nullptr;
    d->GetTexture(0, &s->saved_textures[0]);
    // The program reads four stages but the caller binds just stage 0, so its texture is repeated
    // on stages 1 to 3.
    for (DWORD stage = 1; stage <= 3; stage++)
        d->SetTexture(stage, s->saved_textures[0]);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(BlendVertex));
    // Takes the extra stages out of use again, so that later fixed-function drawing does not
    // sample them. Stage 0 keeps its texture.
    for (DWORD stage = 1; stage <= 3; stage++) {
        d->SetTexture(stage, nullptr);
        d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    d->SetPixelShader(nullptr);
    // GetTexture added a reference; without this release the texture could not be freed.
    if (s->saved_textures[0]) {
        s->saved_textures[0]->Release();
        s->saved_textures[0] = nullptr;
    }
}

} // namespace

const char r3d_blend_shader_text[] = "ps.1.4\n"
                                     "def c0,1.0,0.0,0.0,0.0\n"
                                     "texld r0,t0\n"
                                     "texld r1,t1\n"
                                     "texld r2,t2\n"
                                     "texld r3,t3\n"
                                     "mul r0.rgb,r0,v0\n"
                                     "mad r0.rgb,r1,v0,r0\n"
                                     "mad r0.rgb,r2,v0,r0\n"
                                     "mad r0.rgb,r3,v0,r0\n"
                                     "mov r0.a,c0.r\n"
                                     "\n";

void r3d_set_world_matrix(RendererState *s, const float matrix[16]) {
    // The state keeps the matrix as given; the product with world_base goes to the device alone,
    // so setting the same matrix twice does not apply the base twice.
    memcpy(s->world.m, matrix, sizeof s->world.m);
    Matrix4 product;
    mat4_multiply(&s->world, &s->world_base, &product);
    D3DMATRIX d = to_d3d(product);
    s->device->SetTransform(D3DTS_WORLD, &d);
}

void r3d_set_view_matrix(RendererState *s, const float matrix[16]) {
    memcpy(s->view.m, matrix, sizeof s->view.m);
    Matrix4 flipped = s->view;
    // Elements 1, 5, 9 and 13 are the column that produces y when row vectors are multiplied, so
    // negating them mirrors view space vertically: a point at y = 3 lands at -3. s->view keeps the
    // matrix without the flip.
    for (int i : {1, 5, 9, 13})
        flipped.m[i] = -flipped.m[i];
    D3DMATRIX d = to_d3d(flipped);
    s->device->SetTransform(D3DTS_VIEW, &d);
}

// The vertical field of view in radians, from a focal length in pixels: height 600 and focal 300
// give 2 x atan(1), or 90 degrees.
float r3d_projection_fov(const RendererState *s) { return 2.0f * std::atan((float)s->height / (2.0f * s->focal)); }

float r3d_projection_aspect(RendererState *s) {
    // Off-screen targets are treated as square unless R3D_OPT_TARGET_ASPECT is set; otherwise 800
    // x 600 with aspect 1 gives 1.333.
    if (s->target != R3D_TARGET_BACK_BUFFER && r3d_option_value(s, R3D_OPT_TARGET_ASPECT) == 0)
        return 1.0f;
    return (float)s->width * s->aspect / (float)s->height;
}

void r3d_set_projection(RendererState *s) {
    Matrix4 identity;
    mat4_identity(&identity);
    D3DMATRIX id = to_d3d(identity);
    // World and view on the device are reset to identity, while s->world and s->view keep their
    // values. A caller that needs those transforms has to set them again after this call.
    s->device->SetTransform(D3DTS_WORLD, &id);
    s->device->SetTransform(D3DTS_VIEW, &id);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, r3d_projection_fov(s), r3d_projection_aspect(s), s->near_z, s->far_z);
    s->device->SetTransform(D3DTS_PROJECTION, &projection);
    memcpy(s->projection.m, projection.m, sizeof s->projection.m);
}

void r3d_light_set_device(RendererState *s, int32_t slot) {
    if (!valid_slot(slot))
        return;
    const LightSlot &l = s->lights[slot];
    D3DLIGHT9 d;
    // Fields not set below, such as ambient and the quadratic attenuation, must be zero and not
    // stack contents.
    memset(&d, 0, sizeof d);
    d.Diffuse = {l.diffuse[0], l.diffuse[1], l.diffuse[2], l.diffuse[3]};
    d.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    if (l.kind == R3D_LIGHT_DIRECTIONAL) {
        d.Type = D3DLIGHT_DIRECTIONAL;
        // For directional slots the position field holds the direction, already normalised by
        // r3d_light_define_directional.
        d.Direction = {l.position[0], l.position[1], l.position[2]};
    } else {
        d.Type = D3DLIGHT_POINT;
        d.Position = {l.position[0], l.position[1], l.position[2]};
        d.Range = l.range;
        // Intensity falls off as 1 / (1 + attenuation x distance): with 0.1 a light is at half
        // strength at distance 10. Beyond the range it has no effect.
        d.Attenuation0 = 1.0f;
        d.Attenuation1 = l.attenuation;
    }
    s->device->SetLight((DWORD)slot, &d);
}

// Stores the light and sends it to the device but does not switch it on; r3d_light_enable does
// that. Redefining a slot leaves its enabled state as it was.
void r3d_light_define_point(RendererState *s, int32_t slot, float x, float y, float z, float red, float green,
                            float blue, float attenuation, float range) {
    if (!valid_slot(slot))
        return;
    s->light_used[slot] = 1;
    LightSlot &l = s->lights[slot];
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    set_slot_colour(l, red, green, blue);
    l.attenuation = attenuation;
    l.range = range;
    l.kind = R3D_LIGHT_POINT;
    r3d_light_set_device(s, slot);
}

void r3d_light_define_directional(RendererState *s, int32_t slot, float x, float y, float z, float red, float green,
                                  float blue) {
    if (!valid_slot(slot))
        return;
    s->light_used[slot] = 1;
    LightSlot &l = s->lights[slot];
    Vec3 direction = {x, y, z};
    vec3_normalize(&direction);
    l.position[0] = direction.x;
    l.position[1] = direction.y;
    l.position[2] = direction.z;
    set_slot_colour(l, red, green, blue);
    // The range is left alone, since r3d_light_set_device does not read it for directional lights.
    l.attenuation = 0.0f;
    l.kind = R3D_LIGHT_DIRECTIONAL;
    r3d_light_set_device(s, slot);
}

void r3d_light_enable(RendererState *s, int32_t slot) {
    if (!valid_slot(slot))
        return;
    s->device->LightEnable((DWORD)slot, TRUE);
    s->lights[slot].enabled = 1;
}

// Restores the defined colour and switches the light off. Clearing enabled also takes it out of
// the nearest-light searches until r3d_light_enable is called again.
void r3d_light_apply(RendererState *s, int32_t slot) {
    if (!valid_slot(slot))
        return;
    LightSlot &l = s->lights[slot];
    memcpy(l.diffuse, l.base, sizeof l.diffuse);
    r3d_light_set_device(s, slot);
    s->device->LightEnable((DWORD)slot, FALSE);
    l.enabled = 0;
}

void r3d_set_ambient(RendererState *s, float red, float green, float blue) {
    DWORD colour = r3d_pack_colour(red, green, blue, 0.0f);
    s->device->SetRenderState(D3DRS_AMBIENT, colour);
    s->ambient[0] = red;
    s->ambient[1] = green;
    s->ambient[2] = blue;
}

int32_t r3d_nearest_light(RendererState *s, float x, float y, float z) { return nearest_light(s, -1, x, y, z); }

int32_t r3d_nearest_other_light(RendererState *s, int32_t skip, float x, float y, float z) {
    return nearest_light(s, skip, x, y, z);
}

const char *r3d_lightmap_bump_technique(RendererState *s) {
    int32_t a = r3d_option_value(s, R3D_OPT_LIGHTMAP_MULTITEXTURE);
    // Values 1 and 2 hold the choice to the two simpler techniques even on devices with pixel
    // shaders. Otherwise the order is ps 1.4, then dot3, then multitexture, with "T3" needing none
    // of them.
    if (a == 1 || a == 2)
        return caps_multitexture ? "T2" : "T3";
    if (caps_ps14)
        return "T0";
    if (caps_dot3)
        return "T1";
    return caps_multitexture ? "T2" : "T3";
}

HRESULT r3d_select_effect_techniques(RendererState *s) {
    ID3DXEffect *l1 = s->builtin_effects[R3D_EFFECT_L1], *l2 = s->builtin_effects[R3D_EFFECT_L2];
    if (l1 && l2) {
        const char *name = pair_technique(s);
        // Both effects get the technique, not just the selected one, so they stay in step
        // whichever of them the light option picks.
        for (ID3DXEffect *e : {l1, l2})
            e->SetTechnique(e->GetTechniqueByName(name));
        int32_t b = r3d_option_value(s, R3D_OPT_LIGHTMAP_LIGHTS);
        s->techniques[0] = b != 0 ? l2 : l1;
    }
    ID3DXEffect *large = s->builtin_effects[R3D_EFFECT_P];
    if (!large)
        return D3D_OK;
    char buffer[16];
    HRESULT hr = set_valid_technique(large, large_technique(s, buffer, sizeof buffer));
    // On failure techniques[1] keeps its earlier value and the error goes to the caller. The
    // result covers this effect alone; the pair above does not affect it.
    if (SUCCEEDED(hr))
        s->techniques[1] = large;
    return hr;
}

uint8_t r3d_texture_stages_default(RendererState *s, int32_t question) {
    switch (question) {
    case 0:
        return s->stencil;
    case 1:
        return caps_multitexture;
    case 2:
        return s->targets_on;
    case 3:
        return caps_dot3;
    case 4:
        return caps_ps14;
    case 5: {
        int32_t d = r3d_option_value(s, R3D_OPT_MAX_TEXTURE);
        // The explicit test keeps an absent option from being compared as if it were a size.
        return d != R3D_ABSENT && d > 256;
    }
    case 6:
        return r3d_option_value(s, R3D_OPT_PIXEL_SHADERS_20) == 1;
    case 7:
        if (!caps_bumpenvmap)
            return 0;
        for (DWORD stage = 0; stage < 2; stage++) {
            // This question also changes the device: it loads a bump matrix of 0.2 times identity
            // into stages 0 and 1. The values go through r3d_float_bits because the call takes a
            // DWORD and expects the bit pattern of the float.
            s->device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT00, r3d_float_bits(0.2f));
            s->device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT01, r3d_float_bits(0.0f));
            s->device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT10, r3d_float_bits(0.0f));
            s->device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT11, r3d_float_bits(0.2f));
        }
        return 1;
    default:
        return 0;
    }
}

void r3d_draw_four_texture_blend(RendererState *s, float width, float height, float offset, float red, float green,
                                 float blue) {
    // Without an assembled program (no ps 1.4, or no assembler) the four
    // samples are summed by four queued quads instead.
    if (caps_ps14 && make_blend_shader(s)) {
        // Quads queued earlier must reach the screen before this one, which is drawn at once and
        // not through the queue.
        r3d_quad_flush(s);
        uint32_t colour = r3d_pack_colour(red, green, blue, 1.0f);
        draw_blend_shader_quad(s, width, height, offset, colour);
        return;
    }
    float rects[4][4];
    blend_rects(offset, rects);
    // The rectangles are the same as in the shader path, with one quad for each. They join the
    // queue and are drawn when it is next flushed.
    for (auto &r : rects)
        r3d_quad_add(s, 0, 0, width, height, r[0], r[1], r[2], r[3], red, green, blue, 1.0f);
}
