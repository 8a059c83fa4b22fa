// Stencil shadow volumes: the ten effects under every caps profile, the
// effect chosen for object and companion, the near plane and its skip test,
// and the stencil a box casts onto a plane, z-pass and z-fail, with the eye
// outside and inside the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "mock_effect.h"
#include "render/builtin_effects.h"
#include "render/shadow_volume.h"

namespace {

const char *const k_profile_names[] = {"Full", "Ps14", "Dot3", "Multitexture", "SingleTexture", "SoftwareVertex"};
const char *const k_effect_names[R3D_SHADOW_EFFECTS] = {"S1", "S2", "S3", "S4", "S5",
                                                        "S6", "S7", "S8", "S9", "S10"};

// A fake of one shadow effect that records its parameters and, per
// pass, what the device draws from.
class RecordingEffect : public MockEffect {
  public:
    explicit RecordingEffect(IDirect3DDevice9 *device) : MockEffect({"T0", "T1"}), device_(device) {}

    HRESULT Begin(UINT *passes, DWORD flags) override {
        begins++;
        return MockEffect::Begin(passes, flags);
    }
    HRESULT BeginPass(UINT pass) override {
        IDirect3DVertexBuffer9 *buffer = nullptr;
        UINT offset = 0, stride = 0;
        device_->GetStreamSource(0, &buffer, &offset, &stride);
        stream0.push_back(buffer);
        stride0.push_back(stride);
        if (buffer)
            buffer->Release();
        buffer = nullptr;
        device_->GetStreamSource(1, &buffer, &offset, &stride);
        stream1.push_back(buffer);
        if (buffer)
            buffer->Release();
        IDirect3DVertexDeclaration9 *declaration = nullptr;
        device_->GetVertexDeclaration(&declaration);
        declared.push_back(declaration != nullptr);
        if (declaration)
            declaration->Release();
        return MockEffect::BeginPass(pass);
    }
    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX *m) override {
        matrices[name] = *m;
        return MockEffect::SetMatrix(name, m);
    }
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        vectors[name] = *v;
        return MockEffect::SetVector(name, v);
    }

    int begins = 0;
    std::vector<IDirect3DVertexBuffer9 *> stream0, stream1;
    std::vector<UINT> stride0;
    std::vector<bool> declared;
    std::map<std::string, D3DXMATRIX> matrices;
    std::map<std::string, D3DXVECTOR4> vectors;

  private:
    IDirect3DDevice9 *device_;
};

class ShadowTest : public DrawTest {
  protected:
    static constexpr uint32_t k_tweened_flags =
        ROBJ_FRAMES | ROBJ_SHADOW_VOLUME | ROBJ_NORMAL | ROBJ_UV0 | ROBJ_POSITION;  // kind 5, one frame

    void light(Vec3 p) { r3d_light_define_point(s, 0, p.x, p.y, p.z, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f); }

    // Fakes in all ten entries (so none is made).
    void install_recorders() {
        for (int32_t n = 0; n < R3D_SHADOW_EFFECTS; n++) {
            recorders.emplace_back(new RecordingEffect(s->device));
            s->builtin_effects[R3D_EFFECT_SHADOW_1 + n] = recorders.back().get();
        }
    }
    // The names of the effects that began, in effect order, with their begin counts.
    std::string effects_begun() const {
        std::string out;
        for (size_t n = 0; n < recorders.size(); n++)
            if (recorders[n]->begins)
                out += std::string(out.empty() ? "" : " ") + k_effect_names[n] + "x" +
                       std::to_string(recorders[n]->begins);
        return out;
    }
    RecordingEffect &recorder(int32_t n) { return *recorders[(size_t)n - 1]; }

    // Outlive the device, which releases its built-in effects.
    std::vector<std::unique_ptr<RecordingEffect>> recorders;
    std::unique_ptr<MockEffect> unusable;
};

// ---- The effects and their techniques ----------------------------------------------

class ShadowProfileTest : public ShadowTest, public ::testing::WithParamInterface<D3D9CapsProfile> {
  protected:
    void before_device() override { d3d9_set_caps_profile(GetParam()); }
};

// The first draw makes all ten; each runs the first technique the device can
// run: "T0" with two-sided stencil, "T1" (two passes) without; z-fail has
// only "T0", of two passes.
TEST_P(ShadowProfileTest, AllTenAreMadeWithTheirTechnique) {
    D3DCAPS9 caps;
    ASSERT_EQ(s->device->GetDeviceCaps(&caps), D3D_OK);
    const bool two_sided = (caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0;
    EXPECT_EQ(two_sided, GetParam() == D3D9CapsProfile::Full || GetParam() == D3D9CapsProfile::SoftwareVertex);
    light({0.0f, -5.0f, 0.0f});
    begin();
    HRESULT hr = draw(volume(1.0f));
    end();
    if (hr != D3D_OK)
        for (const char *text : r3d_effect_shadow) {
            ID3DXEffect *effect = nullptr;
            ID3DXBuffer *errors = nullptr;
            D3DXCreateEffect(s->device, text, (UINT)strlen(text), nullptr, nullptr, 0, nullptr, &effect, &errors);
            ADD_FAILURE() << (errors ? (const char *)errors->GetBufferPointer() : "created");
            if (errors)
                errors->Release();
            if (effect)
                effect->Release();
        }
    ASSERT_EQ(hr, D3D_OK);
    for (int32_t n = 0; n < R3D_SHADOW_EFFECTS; n++) {
        ID3DXEffect *effect = s->builtin_effects[R3D_EFFECT_SHADOW_1 + n];
        ASSERT_NE(effect, nullptr) << k_effect_names[n];
        const bool zfail = n >= 6;
        EXPECT_STREQ(effect->GetCurrentTechnique(), zfail || two_sided ? "T0" : "T1") << k_effect_names[n];
        EXPECT_EQ(effect->GetTechniqueByName("T1") != nullptr, !zfail) << k_effect_names[n];
        UINT passes = 0;
        EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, zfail || !two_sided ? 2u : 1u) << k_effect_names[n];
        effect->End();
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ShadowProfileTest,
                         ::testing::Values(D3D9CapsProfile::Full, D3D9CapsProfile::Ps14, D3D9CapsProfile::Dot3,
                                           D3D9CapsProfile::Multitexture, D3D9CapsProfile::SingleTexture,
                                           D3D9CapsProfile::SoftwareVertex),
                         [](const ::testing::TestParamInfo<D3D9CapsProfile> &info) {
                             return std::string(k_profile_names[(int)info.param]);
                         });

// ---- Which effect draws what ----------------------------------------------------------

// Option "F": 0 z-pass with the companion, 1 z-fail with it, anything else
// z-pass with S3 and never the companion; tweened volumes take S5/S6 and
// S9/S10 with the tween declaration and their frame on stream 1.
TEST_F(ShadowTest, MethodAndTweeningChooseTheEffects) {
    const struct {
        int32_t method;
        bool tweened;
        const char *effects;
        bool companion_drawn;
    } cases[] = {
        {0, false, "S1x1 S2x1", true}, {2, false, "S3x1", false}, {-3, false, "S3x1", false},
        {1, false, "S7x1 S8x1", true}, {0, true, "S5x1 S6x1", true}, {2, true, "S5x1", false},
        {1, true, "S9x1 S10x1", true},
    };
    light({0.5f, -6.0f, 0.0f});
    RenderObject *plain_object = volume(1.0f), *plain_companion = volume(0.5f);
    RenderObject *tweened_object = volume(1.0f, k_tweened_flags), *tweened_companion = volume(0.5f, k_tweened_flags);
    for (RenderObject *o : {tweened_object, tweened_companion}) {
        ASSERT_EQ(o->frame_count, 1);
        o->tween_factor = 0.25f;
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c.method << (c.tweened ? " tweened" : ""));
        recorders.clear();
        install_recorders();
        RenderObject *o = c.tweened ? tweened_object : plain_object;
        o->companion = c.tweened ? tweened_companion : plain_companion;
        r3d_set_option(s, R3D_OPT_SHADOW_METHOD, c.method);
        begin();
        EXPECT_EQ(draw(o), D3D_OK);
        end();
        EXPECT_EQ(effects_begun(), c.effects);
        std::vector<RenderObject *> drawn = {o};
        if (c.companion_drawn)
            drawn.push_back(o->companion);
        size_t k = 0;
        for (auto &r : recorders) {
            if (!r->begins)
                continue;
            ASSERT_LT(k, drawn.size());
            RenderObject *d = drawn[k++];
            ASSERT_EQ(r->stream0.size(), 1u);
            EXPECT_EQ(r->stream0[0], d->vertex_buffer);
            EXPECT_EQ(r->stride0[0], 32u);
            EXPECT_EQ(r->declared[0], c.tweened);
            if (c.tweened) {
                EXPECT_EQ(r->stream1[0], d->frame_buffers[0]);
            }
            const bool zpass = c.method != 1;
            EXPECT_EQ(r->matrices.count("matProjNearPlane"), zpass ? 1u : 0u);
            EXPECT_EQ(r->matrices.count("matView"), zpass ? 1u : 0u);
            EXPECT_EQ(r->vectors.count("ZNear"), zpass && (c.method == 0 || c.tweened) ? 1u : 0u);
            EXPECT_EQ(r->matrices.count("matWorld"), 1u);
            EXPECT_EQ(r->matrices.count("matViewProj"), 1u);
            EXPECT_EQ(r->vectors.count("Interpolant"), c.tweened ? 1u : 0u);
            if (c.tweened) {
                EXPECT_FLOAT_EQ(r->vectors["Interpolant"].w, 0.25f);
            }
            const D3DXVECTOR4 &l = r->vectors["Light"], &len = r->vectors["Len"];
            EXPECT_EQ((std::vector<float>{l.x, l.y, l.z, l.w}), (std::vector<float>{0.5f, -6.0f, 0.0f, 0.0f}));
            EXPECT_EQ((std::vector<float>{len.x, len.y, len.z, len.w}), (std::vector<float>{30, 30, 30, 0}));
        }
        EXPECT_EQ(k, drawn.size());
    }
}

// A tweened volume whose companion has no frame draws the companion untweened;
// a volume without a light slot casts nothing.
TEST_F(ShadowTest, CompanionWithoutFrameAndVolumeWithoutLight) {
    light({0.5f, -6.0f, 0.0f});
    install_recorders();
    RenderObject *o = volume(1.0f, k_tweened_flags);
    o->companion = volume(0.5f);
    begin();
    EXPECT_EQ(draw(o), D3D_OK);
    EXPECT_EQ(effects_begun(), "S2x1 S5x1");
    EXPECT_EQ(recorder(2).declared, std::vector<bool>{false});
    for (int32_t slot : {-1, (int32_t)R3D_LIGHT_SLOTS}) {
        recorders.clear();
        install_recorders();
        o->shadow_light = slot;
        EXPECT_EQ(draw(o), D3D_OK);
        EXPECT_EQ(effects_begun(), "") << slot;
    }
    end();
}

// A missing effect of the set is made again; those present are kept, and all
// ten are given their technique again.
TEST_F(ShadowTest, AMissingEffectIsMadeAgain) {
    light({0.5f, -6.0f, 0.0f});
    install_recorders();
    s->builtin_effects[R3D_EFFECT_SHADOW_1 + 2] = nullptr;
    r3d_set_option(s, R3D_OPT_SHADOW_METHOD, 2);
    begin();
    EXPECT_EQ(draw(volume(1.0f)), D3D_OK);
    end();
    ID3DXEffect *s3 = s->builtin_effects[R3D_EFFECT_SHADOW_1 + 2];
    ASSERT_NE(s3, nullptr);
    EXPECT_NE(s3, static_cast<ID3DXEffect *>(&recorder(3)));
    EXPECT_STREQ(s3->GetCurrentTechnique(), "T0");
    for (int32_t n = 1; n <= R3D_SHADOW_EFFECTS; n++) {
        if (n == 3)
            continue;
        EXPECT_EQ(s->builtin_effects[R3D_EFFECT_SHADOW_1 + n - 1], static_cast<ID3DXEffect *>(&recorder(n)));
        EXPECT_EQ(recorder(n).set_calls, 1) << n;
        EXPECT_EQ(recorder(n).begins, 0) << n;
    }
}

// An effect of the set for which the device can run no technique fails the
// draw with its code: it is dropped, nothing is drawn, and the draw ends
// there.
TEST_F(ShadowTest, AnEffectWithoutTechniqueFailsTheDraw) {
    light({0.5f, -6.0f, 0.0f});
    install_recorders();
    unusable.reset(new MockEffect({"T0", "T1"}, {"T0", "T1"}));
    s->builtin_effects[R3D_EFFECT_SHADOW_1 + 4] = unusable.get();
    s->builtin_effects[R3D_EFFECT_SHADOW_1 + 2] = nullptr;
    s->device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    begin();
    EXPECT_EQ(draw(volume(1.0f)), D3DERR_INVALIDCALL);
    end();
    EXPECT_EQ(s->builtin_effects[R3D_EFFECT_SHADOW_1 + 4], nullptr);
    EXPECT_EQ(effects_begun(), "");
    DWORD op = 0;
    s->device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_MODULATE);
}

// ---- The near plane ---------------------------------------------------------------------

// With "H" on, a volume behind the near plane and farther from it than its
// light is not drawn and the draw ends there (the stage reset does not run);
// with "H" off, or with the light farther away, it is drawn.
TEST_F(ShadowTest, SkipTestLeavesVolumesBehindTheNearPlane) {
    const struct {
        int32_t h;
        float light_z, object_z;
        bool drawn;
    } cases[] = {
        {1, -7.0f, -10.0f, false}, {0, -7.0f, -10.0f, true}, {1, -20.0f, -10.0f, true},
        {1, -7.0f, 0.0f, true},    {1, 3.0f, -6.0f, true},   {1, -7.0f, -4.0f, true},
    };
    RenderObject *o = volume(1.0f);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "H " << c.h << " light z " << c.light_z << " object z " << c.object_z);
        recorders.clear();
        install_recorders();
        r3d_set_option(s, R3D_OPT_SHADOW_SKIP_TEST, c.h);
        light({0.0f, 0.0f, c.light_z});
        place(0.0f, 0.0f, c.object_z);
        s->device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        begin();
        EXPECT_EQ(draw(o), D3D_OK);
        end();
        EXPECT_EQ(effects_begun(), c.drawn ? "S1x1" : "");
        DWORD op = 0;
        s->device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, c.drawn ? (DWORD)D3DTOP_DISABLE : (DWORD)D3DTOP_MODULATE);
    }
}

// "matProjNearPlane" takes a point along the ray from the light onto the
// plane near_z + 0.5 in front of the eye; with the light behind that plane
// the plane is turned round, which keeps w positive for points between the
// light and the plane.
TEST_F(ShadowTest, NearPlaneProjectionRunsFromTheLight) {
    camera({0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 0.0f});
    const float plane_z = -5.0f + s->near_z + 0.5f;
    const struct {
        Vec3 light, point;
    } cases[] = {
        {{1.0f, -2.0f, 3.0f}, {0.5f, 0.3f, -2.0f}},    // light in front, point between plane and light
        {{1.0f, -2.0f, 3.0f}, {-0.7f, 0.4f, -7.0f}},   // point behind the eye
        {{1.0f, -2.0f, -9.0f}, {0.5f, 0.3f, -6.0f}},   // light behind the plane
        {{-2.0f, 1.0f, -12.0f}, {0.2f, -0.6f, -8.0f}},
    };
    RenderObject *o = volume(1.0f);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "light z " << c.light.z << " point z " << c.point.z);
        recorders.clear();
        install_recorders();
        light(c.light);
        begin();
        ASSERT_EQ(draw(o), D3D_OK);
        end();
        RecordingEffect &r = recorder(1);
        ASSERT_EQ(r.matrices.count("matProjNearPlane"), 1u);
        const D3DXMATRIX &m = r.matrices["matProjNearPlane"];
        const float p[4] = {c.point.x, c.point.y, c.point.z, 1.0f};
        float q[4] = {};
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                q[j] += p[i] * m.m[i][j];
        EXPECT_GT(q[3], 0.0f);
        Vec3 projected = {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
        EXPECT_NEAR(projected.z, plane_z, 1e-4f);
        // On the line from the light through the point.
        Vec3 a = {projected.x - c.light.x, projected.y - c.light.y, projected.z - c.light.z};
        Vec3 b = {c.point.x - c.light.x, c.point.y - c.light.y, c.point.z - c.light.z};
        Vec3 cross = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        EXPECT_NEAR(cross.x, 0.0f, 1e-3f);
        EXPECT_NEAR(cross.y, 0.0f, 1e-3f);
        EXPECT_NEAR(cross.z, 0.0f, 1e-3f);
        const D3DXVECTOR4 &z = r.vectors["ZNear"];
        EXPECT_EQ((std::vector<float>{z.x, z.y, z.z, z.w}),
                  (std::vector<float>{s->near_z + 0.5f, s->near_z + 0.5f, s->near_z + 0.5f, 1.0f}));
        D3DMATRIX view;
        s->device->GetTransform(D3DTS_VIEW, &view);
        EXPECT_EQ(memcmp(&view, &r.matrices["matView"], sizeof view), 0);
    }
}

// ---- Stencil on the screen -------------------------------------------------------------

// A box over the ground plane y = 0 (the engine's up is -Y), lit by a point light.
struct ShadowScene {
    const char *name;
    Vec3 eye, target, light, box;
    float half;  // half the box's side
};

// Outside: the eye sees the box and its shadow. Inside: the eye sits in the
// box's shadow between box and ground, looking down, with box and light
// behind its near plane.
const ShadowScene k_outside = {"outside", {-4.0f, -5.0f, -2.5f}, {-0.8f, 0.0f, 0.0f}, {4.0f, -6.0f, 1.5f},
                               {0.2f, -1.6f, 0.3f}, 0.7f};
const ShadowScene k_inside = {"inside", {1.0f, -1.5f, 0.0f}, {1.0f, 0.0f, 0.3f}, {0.3f, -8.0f, 0.2f},
                              {0.0f, -3.2f, 0.0f}, 0.8f};

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Whether o + t d meets the box (centre c, half side h) for some t in (0, t_max).
bool ray_meets_box(Vec3 o, Vec3 d, Vec3 c, float h, float t_max) {
    const float origin[3] = {o.x - c.x, o.y - c.y, o.z - c.z}, dir[3] = {d.x, d.y, d.z};
    float t0 = 0.0f, t1 = t_max;
    for (int i = 0; i < 3; i++) {
        if (std::fabs(dir[i]) < 1e-9f) {
            if (std::fabs(origin[i]) > h)
                return false;
            continue;
        }
        float a = (-h - origin[i]) / dir[i], b = (h - origin[i]) / dir[i];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

class ShadowPixelTest : public ShadowTest {
  protected:
    static constexpr float k_margin = 0.04f;  // pixels this near an edge, in world units, are not judged

    // Per pixel, computed as in shadow: 1 when the ground point the pixel
    // sees has the box between it and the light, 0 when not, -1 when the
    // pixel shows the box or lies too near an edge to tell.
    std::vector<int> expected_shadow(const ShadowScene &sc, Vec3 box) {
        D3DXMATRIX view, projection, view_projection, inverse;
        s->device->GetTransform(D3DTS_VIEW, &view);
        s->device->GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMatrixMultiply(&view_projection, &view, &projection);
        D3DXMatrixInverse(&inverse, nullptr, &view_projection);
        auto unproject = [&](float x, float y, float z) {
            float in[4] = {x, y, z, 1.0f}, out[4] = {};
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++)
                    out[j] += in[i] * inverse.m[i][j];
            return Vec3{out[0] / out[3], out[1] / out[3], out[2] / out[3]};
        };
        std::vector<int> out;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                // Pixel centres at whole screen coordinates, as in Direct3D 9.
                float nx = 2.0f * x / size - 1.0f, ny = 1.0f - 2.0f * y / size;
                Vec3 o = unproject(nx, ny, 0.0f), d = sub(unproject(nx, ny, 1.0f), o);
                float t = d.y != 0.0f ? -o.y / d.y : -1.0f;
                if (t <= 0.0f || ray_meets_box(o, d, box, sc.half + k_margin, t)) {
                    out.push_back(-1);
                    continue;
                }
                Vec3 ground = add(o, scale(d, t)), to_light = sub(sc.light, ground);
                if (ray_meets_box(ground, to_light, box, sc.half - k_margin, 1.0f))
                    out.push_back(1);
                else if (!ray_meets_box(ground, to_light, box, sc.half + k_margin, 1.0f))
                    out.push_back(0);
                else
                    out.push_back(-1);
            }
        return out;
    }

    struct Outcome {
        int shadowed = 0, lit = 0;        // judged pixels of each kind
        int wrong_shadowed = 0, wrong_lit = 0;  // shadowed pixels left white, lit pixels darkened
    };

    // Ground and box, the volume placed at the scene's box through
    // r3d_draw_object, then the stencil made visible; the picture against the
    // shadow computed for `cast_from`, where the volume's box ends up (and
    // the box is drawn).
    Outcome run(const ShadowScene &sc, RenderObject *o, Vec3 cast_from) {
        camera(sc.eye, sc.target);
        light(sc.light);
        begin(0xFFFFFF);
        draw_receivers({cast_from, sc.half});
        place(sc.box.x, sc.box.y, sc.box.z);
        HRESULT hr = draw(o);
        darken_stencilled();
        end();
        EXPECT_EQ(hr, D3D_OK);
        std::vector<int> expected = expected_shadow(sc, cast_from);
        std::vector<uint32_t> picture = read_target();
        Outcome out;
        if (picture.size() != expected.size()) {
            ADD_FAILURE() << "no picture";
            return out;
        }
        for (size_t i = 0; i < picture.size(); i++) {
            if (expected[i] < 0)
                continue;
            bool dark = picture[i] == 0x000000;
            EXPECT_TRUE(dark || picture[i] == 0xFFFFFF) << std::hex << picture[i];
            if (expected[i] == 1) {
                out.shadowed++;
                out.wrong_shadowed += !dark;
            } else {
                out.lit++;
                out.wrong_lit += dark;
            }
        }
        return out;
    }

    // The picture as text, for a failing case.
    std::string picture_text(const ShadowScene &sc, Vec3 cast_from) {
        std::vector<int> expected = expected_shadow(sc, cast_from);
        std::vector<uint32_t> picture = read_target();
        std::string text;
        for (int y = 0; y < size && picture.size() == expected.size(); y++) {
            for (int x = 0; x < size; x++) {
                size_t i = (size_t)(y * size + x);
                bool dark = picture[i] == 0;
                const char *c = expected[i] < 0 ? (dark ? "#" : ".") : expected[i] ? (dark ? "S" : "!") : (dark ? "?" : " ");
                text += c;
            }
            text += "\n";
        }
        return text;
    }
};

class ShadowPixelProfileTest : public ShadowPixelTest, public ::testing::WithParamInterface<D3D9CapsProfile> {
  protected:
    void before_device() override { d3d9_set_caps_profile(GetParam()); }
};

// The stencil covers exactly the ground the box shadows: z-pass and z-fail,
// with the eye outside the volume and inside it. Inside, z-pass needs the
// near-plane capping: S3, without it, leaves the shadow uncounted.
TEST_P(ShadowPixelProfileTest, StencilCoversTheShadowedGround) {
    const struct {
        const ShadowScene *scene;
        int32_t method;
        bool exact;
    } cases[] = {
        {&k_outside, 0, true}, {&k_outside, 1, true}, {&k_outside, 2, true},
        {&k_inside, 0, true},  {&k_inside, 1, true},  {&k_inside, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scene->name << " F " << c.method);
        r3d_set_option(s, R3D_OPT_SHADOW_METHOD, c.method);
        RenderObject *o = volume(2.0f * c.scene->half, k_volume_flags, 40.0f);
        Outcome out = run(*c.scene, o, c.scene->box);
        EXPECT_GT(out.shadowed, 40) << picture_text(*c.scene, c.scene->box);
        EXPECT_GT(out.lit, 40);
        if (c.exact) {
            EXPECT_EQ(out.wrong_shadowed, 0) << picture_text(*c.scene, c.scene->box);
            EXPECT_EQ(out.wrong_lit, 0) << picture_text(*c.scene, c.scene->box);
        } else {
            EXPECT_GT(out.wrong_shadowed, out.shadowed / 2) << picture_text(*c.scene, c.scene->box);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TwoSidedAndNot, ShadowPixelProfileTest,
                         ::testing::Values(D3D9CapsProfile::Full, D3D9CapsProfile::Ps14),
                         [](const ::testing::TestParamInfo<D3D9CapsProfile> &info) {
                             return std::string(k_profile_names[(int)info.param]);
                         });

// A tweened volume casts from the blend of its vertices and its frame, with
// S5 (z-pass) and S9 (z-fail).
TEST_F(ShadowPixelTest, TweenedVolumeCastsFromTheBlend) {
    const Vec3 offset = {-1.2f, 0.0f, 0.4f};
    for (int32_t method : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "F " << method);
        r3d_set_option(s, R3D_OPT_SHADOW_METHOD, method);
        RenderObject *o = volume(2.0f * k_outside.half, k_tweened_flags, 40.0f);
        Mesh *moved = meshes.back();
        for (int32_t i = 0; i < moved->vertex_count; i++)
            moved->vertices[i].pos = add(moved->vertices[i].pos, offset);
        robj_upload_mesh_frame(o, 1, moved);
        o->tween_factor = 0.5f;
        Vec3 blend = add(k_outside.box, scale(offset, 0.5f));
        Outcome out = run(k_outside, o, blend);
        EXPECT_GT(out.shadowed, 40);
        EXPECT_GT(out.lit, 40);
        EXPECT_EQ(out.wrong_shadowed, 0) << picture_text(k_outside, blend);
        EXPECT_EQ(out.wrong_lit, 0) << picture_text(k_outside, blend);
    }
}

}  // namespace
