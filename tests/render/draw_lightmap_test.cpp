// Lightmapped bump-mapped objects: the lightmap-bump effects (kind 7) and the
// parallax effect (kind 9) created under every capability profile, their
// technique choice and caching, black mode, the batch filter, the parameters
// and textures the paths hand to the effects, and the pixels of each
// technique.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "draw_fixture.h"
#include "mock_effect.h"
#include "platform/d3d9_hooks.h"
#include "platform/d3dx9_effect.h"
#include "render/builtin_effects.h"
#include "render/draw_paths.h"

namespace {

std::string parallax_text() {
    std::string text;
    for (const char *part : r3d_effect_parallax_parts)
        text += part;
    return text;
}

// ---- Expected colours -----------------------------------------------------------------

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of 0xAABBGGRR, as 0..1.
double channel(uint32_t rgba, int c) { return ((rgba >> (8 * c)) & 0xFF) / 255.0; }

// dot3 of two texels expanded from 0..1 to -1..1, saturated.
double dot3(uint32_t a, uint32_t b) {
    double d = 0;
    for (int c = 0; c < 3; c++)
        d += (2 * channel(a, c) - 1) * (2 * channel(b, c) - 1);
    return std::min(std::max(d, 0.0), 1.0);
}

uint32_t rgb(const double c[3]) {
    uint32_t out = 0;
    for (int i = 0; i < 3; i++) {
        double v = std::min(std::max(c[i], 0.0), 1.0);
        out |= (uint32_t)std::lround(v * 255.0) << (16 - 8 * i);
    }
    return out;
}

// texture x lightmap page x 2 x factor.
uint32_t lit(uint32_t object, uint32_t page, double factor) {
    double c[3];
    for (int i = 0; i < 3; i++)
        c[i] = channel(object, i) * channel(page, i) * 2 * factor;
    return rgb(c);
}

bool near_image(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tolerance, int *worst) {
    *worst = 0;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        for (int shift = 0; shift < 24; shift += 8)
            *worst = std::max(*worst, std::abs((int)((a[i] >> shift) & 0xFF) - (int)((b[i] >> shift) & 0xFF)));
    return *worst <= tolerance;
}

#define EXPECT_RGB_WITHIN(actual, expected, tolerance)                                                          \
    EXPECT_PRED3([](uint32_t a, uint32_t b, int t) { return near_rgb(a, b, t); }, (uint32_t)(actual),             \
                 (uint32_t)(expected), tolerance)                                                               \
        << std::hex << "actual 0x" << (uint32_t)(actual) << " expected 0x" << (uint32_t)(expected)

// ---- Fixture ------------------------------------------------------------------------------

// Test colours (0xAABBGGRR): an object texture, a half-bright lightmap page, a
// flat bump map and a light vector tilted 45 degrees from the normal.
constexpr uint32_t k_object = 0xFF3264C8, k_page = 0xFF808080, k_flat_bump = 0xFFFF8080,
                   k_tilted = 0xFFDADA80;

// An effect that records the last value of every bool, vector and texture.
class RecordingEffect : public MockEffect {
  public:
    RecordingEffect() : MockEffect({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}) {}
    HRESULT SetBool(D3DXHANDLE name, BOOL value) override {
        bools[name] = value;
        bool_sequence.push_back(value);
        return MockEffect::SetBool(name, value);
    }
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        vectors[name] = *v;
        return MockEffect::SetVector(name, v);
    }
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *texture) override {
        textures[name] = texture;
        return MockEffect::SetTexture(name, texture);
    }
    std::map<std::string, BOOL> bools;
    std::vector<BOOL> bool_sequence;
    std::map<std::string, D3DXVECTOR4> vectors;
    std::map<std::string, IDirect3DBaseTexture9 *> textures;
};

class LightmapDrawTest : public DrawTest {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        use_lightmap_slots();
    }
    void TearDown() override {
        DrawTest::TearDown();
        d3d9_set_caps_profile(D3D9CapsProfile::Full);
    }

    // Light slots 4, 5 and 6 for the object: slot 4 far in front of the quad
    // with variation `variation`, the others without variation.
    void lights(RenderObject *o, float variation) {
        const float z[3] = {-100.0f, 100.0f, 100.0f};
        for (int n = 0; n < 3; n++) {
            LightSlot &l = s->lights[4 + n];
            l.position[0] = l.position[1] = 0.0f;
            l.position[2] = z[n];
            l.variation = n == 0 ? variation : 0.0f;
            o->lights[n] = 4 + n;
        }
    }
    // The grey term of slot 4's light at the quad's corners.
    static double grey(float variation) { return 1.0 - variation / std::sqrt(100.0 * 100.0 + 2.0); }

    const char *technique_of(int32_t entry) {
        ID3DXEffect *e = s->builtin_effects[entry];
        return e && e->GetCurrentTechnique() ? e->GetCurrentTechnique() : "";
    }
    void option(const char *name, int32_t value) { r3d_set_option(s, name, value); }
    uint64_t draw_calls() { return d3d9_device_stats(s->device).draw_calls; }
    uint32_t centre() { return pixel(16, 16); }
    std::vector<uint32_t> frame(RenderObject *o, uint32_t clear = 0x000000) {
        EXPECT_EQ(draw_frame(o, clear), D3D_OK);
        return read_target();
    }
    // Gives effect `entry` the named technique and makes it the one drawn.
    void force_technique(int32_t entry, int32_t cache, const char *name) {
        ID3DXEffect *e = s->builtin_effects[entry];
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName(name)), D3D_OK) << name;
        s->techniques[cache] = e;
    }

    // Recording fakes for L1, L2 and P; installed as already made.
    RecordingEffect mock_l1, mock_l2, mock_p;
    void install_mocks() {
        s->builtin_effects[R3D_EFFECT_L1] = &mock_l1;
        s->builtin_effects[R3D_EFFECT_L2] = &mock_l2;
        s->builtin_effects[R3D_EFFECT_P] = &mock_p;
        s->techniques[1] = &mock_p;
    }
};

// ---- Every capability profile --------------------------------------------------------------

struct ProfileCase {
    D3D9CapsProfile profile;
    const char *name;
    const char *lightmap;   // the kind 7 technique with "a" 0
    const char *forced;     // the kind 7 technique with "a" 1
    const char *parallax;   // the parallax technique with "c" and "a" 0
    bool bump;              // the kind 7 technique applies the bump map
    bool grey;              // and L2's light term
};

const ProfileCase k_profiles[] = {
    {D3D9CapsProfile::Full, "Full", "T0", "T2", "T0", true, true},
    {D3D9CapsProfile::Ps14, "Ps14", "T0", "T2", "T0", true, true},
    {D3D9CapsProfile::Dot3, "Dot3", "T1", "T2", "T4", true, true},
    {D3D9CapsProfile::Multitexture, "Multitexture", "T2", "T2", "T5", false, true},
    {D3D9CapsProfile::SingleTexture, "SingleTexture", "T3", "T3", "T6", false, false},
    {D3D9CapsProfile::SoftwareVertex, "SoftwareVertex", "T0", "T2", "T0", true, true},
};

class LightmapProfileTest : public LightmapDrawTest, public ::testing::WithParamInterface<ProfileCase> {
  protected:
    void before_device() override { d3d9_set_caps_profile(GetParam().profile); }
};

std::string profile_name(const ::testing::TestParamInfo<ProfileCase> &info) { return info.param.name; }
void PrintTo(const ProfileCase &c, std::ostream *os) { *os << c.name; }

TEST_P(LightmapProfileTest, EffectsCreateAndTheFirstValidTechniqueFollowsTheProfile) {
    const ProfileCase &c = GetParam();
    const std::string p = parallax_text();
    struct Text {
        const char *name;
        const char *text;
        size_t length;
        int techniques;
        const char *first;
    } texts[] = {
        {"L1", r3d_effect_lightmap_bump_1, strlen(r3d_effect_lightmap_bump_1), 6, c.lightmap},
        {"L2", r3d_effect_lightmap_bump_2, strlen(r3d_effect_lightmap_bump_2), 5, c.lightmap},
        {"P", p.c_str(), p.size(), 8, c.parallax},
    };
    for (const Text &t : texts) {
        ID3DXEffect *effect = nullptr;
        ID3DXBuffer *errors = nullptr;
        HRESULT hr =
            D3DXCreateEffect(s->device, t.text, (UINT)t.length, nullptr, nullptr, 0, nullptr, &effect, &errors);
        ASSERT_EQ(hr, D3D_OK) << t.name << ": " << (errors ? (const char *)errors->GetBufferPointer() : "");
        if (errors)
            errors->Release();
        for (int i = 0; i < 8; i++) {
            std::string name = "T" + std::to_string(i);
            EXPECT_EQ(effect->GetTechniqueByName(name.c_str()) != nullptr, i < t.techniques) << t.name << " " << name;
        }
        D3DXHANDLE first = nullptr;
        EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &first), D3D_OK);
        ASSERT_NE(first, nullptr) << t.name;
        EXPECT_STREQ(first, t.first) << t.name;
        // Black mode's techniques run everywhere.
        const char *black = t.name[0] == 'P' ? "T7" : t.name[1] == '1' ? "T5" : "T4";
        EXPECT_EQ(effect->ValidateTechnique(effect->GetTechniqueByName(black)), D3D_OK) << t.name << " " << black;
        effect->Release();
    }
}

// The draw picks the profile's technique, caches it, and gives texture x
// lightmap page x 2 (x dot3 where the technique bumps; x the light term of
// L2 where its vertex shader runs).
TEST_P(LightmapProfileTest, Kind7DrawsWithTheProfileTechnique) {
    const ProfileCase &c = GetParam();
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(false);
    double dot = c.bump ? dot3(k_flat_bump, k_tilted) : 1.0;

    frame(o);
    ASSERT_NE(s->builtin_effects[R3D_EFFECT_L1], nullptr);
    ASSERT_NE(s->builtin_effects[R3D_EFFECT_L2], nullptr);
    EXPECT_EQ(s->techniques[0], s->builtin_effects[R3D_EFFECT_L1]);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L1), c.lightmap);
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, dot), 4);
    EXPECT_EQ(pixel(1, 1), 0x000000u);

    // L2 with its three light terms: slot 4's variation halves the light.
    option("b", 1);
    lights(o, 50.0f);
    s->techniques[0] = nullptr;  // as the technique selection leaves it
    frame(o);
    EXPECT_EQ(s->techniques[0], s->builtin_effects[R3D_EFFECT_L2]);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L2), c.lightmap);
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, dot * (c.grey ? grey(50.0f) : 1.0)), 4);

    // Option "a" 1 forces multitexture, or single texture without it.
    option("b", 0);
    option("a", 1);
    s->techniques[0] = nullptr;
    frame(o);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L1), c.forced);
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, 1.0), 4);
}

TEST_P(LightmapProfileTest, Kind9DrawsWithTheSelectedTechnique) {
    const ProfileCase &c = GetParam();
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(true);
    frame(o, 0x0000FF);
    ASSERT_NE(s->builtin_effects[R3D_EFFECT_P], nullptr);
    EXPECT_EQ(s->techniques[1], s->builtin_effects[R3D_EFFECT_P]);
    EXPECT_STREQ(technique_of(R3D_EFFECT_P), c.parallax);
    EXPECT_NE(centre(), 0x0000FFu);
    EXPECT_EQ(pixel(1, 1), 0x0000FFu);
}

INSTANTIATE_TEST_SUITE_P(Profiles, LightmapProfileTest, ::testing::ValuesIn(k_profiles), profile_name);

// ---- Kind 7: choice, caching, black mode, filter -----------------------------------------

TEST_F(LightmapDrawTest, OptionsChooseTheKind7EffectAndTechnique) {
    struct Case {
        int32_t a, b;
        int32_t entry;
        const char *technique;
    } cases[] = {
        {0, 0, R3D_EFFECT_L1, "T0"}, {1, 0, R3D_EFFECT_L1, "T2"}, {2, 0, R3D_EFFECT_L1, "T2"},
        {3, 0, R3D_EFFECT_L1, "T0"}, {0, 1, R3D_EFFECT_L2, "T0"}, {2, 7, R3D_EFFECT_L2, "T2"},
        {0, R3D_ABSENT, R3D_EFFECT_L2, "T0"},
    };
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(false);
    for (const Case &c : cases) {
        option("a", c.a);
        option("b", c.b);
        s->techniques[0] = nullptr;
        frame(o);
        EXPECT_EQ(s->techniques[0], s->builtin_effects[c.entry]) << "a " << c.a << " b " << c.b;
        EXPECT_STREQ(technique_of(c.entry), c.technique) << "a " << c.a << " b " << c.b;
    }
}

TEST_F(LightmapDrawTest, TheChoiceIsCachedUntilBlackModeClearsIt) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(false);
    frame(o);
    ID3DXEffect *l1 = s->builtin_effects[R3D_EFFECT_L1];
    ASSERT_EQ(s->techniques[0], l1);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L1), "T0");
    // A changed option does not reach the cached choice.
    option("a", 1);
    frame(o);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L1), "T0");
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, dot3(k_flat_bump, k_tilted)), 4);

    // Black mode: L1 "T5" writes depth only, and the cache is cleared.
    option("J", 19);
    uint64_t before = draw_calls();
    frame(o, 0x204060);
    EXPECT_GT(draw_calls(), before);
    EXPECT_EQ(s->techniques[0], nullptr);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L1), "T5");
    EXPECT_EQ(centre(), 0x204060u);
    // Its depth hides what is drawn behind it afterwards in the same frame.
    begin(0x204060);
    EXPECT_EQ(draw(o), D3D_OK);
    option("J", 20);
    place(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(draw(o), D3D_OK);
    end();
    EXPECT_EQ(centre(), 0x204060u);

    // The next draw chooses again, now with "a" 1.
    place(0.0f, 0.0f, 0.0f);
    frame(o);
    EXPECT_EQ(s->techniques[0], l1);
    EXPECT_STREQ(technique_of(R3D_EFFECT_L1), "T2");
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, 1.0), 4);
}

int32_t reject_batch(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

TEST_F(LightmapDrawTest, TheBatchFilterRejectsOnlyOutsideBlackMode) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(false);
    frame(o);  // makes the effects
    s->draw_hooks[R3D_HOOK_FILTER] = reinterpret_cast<void *>(&reject_batch);
    uint64_t before = draw_calls();
    frame(o, 0x102030);
    EXPECT_EQ(draw_calls(), before);
    EXPECT_EQ(centre(), 0x102030u);
    option("J", 19);
    frame(o, 0x102030);
    EXPECT_GT(draw_calls(), before);
    // Kind 9 batches do not go through the filter.
    option("J", 20);
    before = draw_calls();
    frame(lightmap_quad(true), 0x102030);
    EXPECT_GT(draw_calls(), before);
    EXPECT_NE(centre(), 0x102030u);
}

// ---- Parameters and textures handed to the effects ---------------------------------------------

TEST_F(LightmapDrawTest, TransparentFollowsLayerBlackModeAndTheOpaqueBit) {
    struct Case {
        bool kind9;
        int16_t layer;
        bool opaque, black;
        BOOL transparent;
    } cases[] = {
        {false, 0, false, false, FALSE}, {false, 1, false, false, TRUE}, {false, 1, true, false, TRUE},
        {false, 1, false, true, FALSE},  {true, 0, false, false, FALSE}, {true, 1, false, false, TRUE},
        {true, 1, true, false, FALSE},   {true, 1, false, true, FALSE},
    };
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    install_mocks();
    for (const Case &c : cases) {
        RenderObject *o = lightmap_quad(c.kind9, c.layer);
        if (c.opaque)
            o->flags |= ROBJ_NEVER_TRANSPARENT;
        option("J", c.black ? 19 : 20);
        RecordingEffect &e = c.kind9 ? mock_p : mock_l1;
        e.bools.clear();
        frame(o);
        ASSERT_EQ(e.bools.count("transparent"), 1u) << "kind9 " << c.kind9 << " layer " << c.layer;
        EXPECT_EQ(e.bools["transparent"], c.transparent)
            << "kind9 " << c.kind9 << " layer " << c.layer << " opaque " << c.opaque << " black " << c.black;
    }
}

TEST_F(LightmapDrawTest, LightVectorsComeFromTheObjectsLightSlots) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    install_mocks();
    RenderObject *o7 = lightmap_quad(false), *o9 = lightmap_quad(true);
    lights(o7, 0.25f);
    lights(o9, 0.25f);
    o9->lights[2] = 5000;  // outside the light table: no light
    s->lights[4].position[0] = 3.0f;

    // Kind 7 sets them only for L2 ("b" not 0) outside black mode.
    frame(o7);
    EXPECT_EQ(mock_l1.vectors.count("vecLight1"), 0u);
    option("b", 1);
    s->techniques[0] = nullptr;
    option("J", 19);
    frame(o7);
    EXPECT_EQ(mock_l1.vectors.count("vecLight1"), 0u);
    option("J", 20);
    frame(o7);
    ASSERT_EQ(mock_l2.vectors.count("vecLight1"), 1u);
    EXPECT_FLOAT_EQ(mock_l2.vectors["vecLight1"].x, 3.0f);
    EXPECT_FLOAT_EQ(mock_l2.vectors["vecLight1"].z, -100.0f);
    EXPECT_FLOAT_EQ(mock_l2.vectors["vecLight1"].w, 0.0f);
    EXPECT_FLOAT_EQ(mock_l2.vectors["vecVar1"].y, 0.25f);
    EXPECT_FLOAT_EQ(mock_l2.vectors["vecVar1"].w, 0.0f);
    EXPECT_FLOAT_EQ(mock_l2.vectors["vecLight2"].z, 100.0f);

    // Kind 9 always, with "Eye" the camera position; the opaque bit zeroes the
    // variation.
    frame(o9);
    EXPECT_FLOAT_EQ(mock_p.vectors["vecVar1"].x, 0.25f);
    EXPECT_FLOAT_EQ(mock_p.vectors["vecLight3"].z, 0.0f);
    EXPECT_FLOAT_EQ(mock_p.vectors["vecVar3"].x, 0.0f);
    EXPECT_NEAR(mock_p.vectors["Eye"].z, -5.0f, 1e-4);
    EXPECT_NEAR(mock_p.vectors["Eye"].x, 0.0f, 1e-4);
    EXPECT_FLOAT_EQ(mock_p.vectors["Eye"].w, 0.0f);
    o9->flags |= ROBJ_NEVER_TRANSPARENT;
    frame(o9);
    EXPECT_FLOAT_EQ(mock_p.vectors["vecVar1"].x, 0.0f);
    EXPECT_FLOAT_EQ(mock_p.vectors["vecLight1"].x, 3.0f);
}

// Batches are drawn layer by layer in rising order, the layers of option
// "d" only (effect paths never draw layer 2).
TEST_F(LightmapDrawTest, BatchesAreDrawnByLayerAsOptionDSays) {
    struct Case {
        int32_t d;
        std::vector<BOOL> transparent;  // one per batch drawn, in order
    } cases[] = {
        {0, {FALSE}}, {1, {FALSE, TRUE}}, {2, {TRUE}}, {R3D_ABSENT, {FALSE, TRUE}},
    };
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    install_mocks();
    for (bool kind9 : {false, true}) {
        RenderObject *o = lightmap_quad(kind9);
        set_batches(o, {lightmap_batch(1), lightmap_batch(2), lightmap_batch(0), lightmap_batch(3)});
        RecordingEffect &e = kind9 ? mock_p : mock_l1;
        for (const Case &c : cases) {
            option("d", c.d);
            e.bool_sequence.clear();
            uint64_t before = draw_calls();
            frame(o);
            EXPECT_EQ(e.bool_sequence, c.transparent) << "kind9 " << kind9 << " d " << c.d;
            EXPECT_EQ(draw_calls() - before, c.transparent.size()) << "kind9 " << kind9 << " d " << c.d;
        }
    }
}

// A technique the effect does not have, or none the device can run: nothing
// is drawn, the failure is returned and the closing stage reset is skipped.
TEST_F(LightmapDrawTest, NoEffectOrTechniqueMeansNoDrawAndTheFailure) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    MockEffect only_t0({"T0"});
    MockEffect none_valid({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"},
                          {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"});
    s->builtin_effects[R3D_EFFECT_L1] = &only_t0;
    s->builtin_effects[R3D_EFFECT_L2] = &mock_l2;
    s->builtin_effects[R3D_EFFECT_P] = &none_valid;
    RenderObject *o7 = lightmap_quad(false), *o9 = lightmap_quad(true);
    option("a", 1);  // "T2", which L1 lacks
    for (RenderObject *o : {o7, o9}) {
        begin();
        s->device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        uint64_t before = draw_calls();
        EXPECT_TRUE(FAILED(draw(o))) << o->kind;
        end();
        EXPECT_EQ(draw_calls(), before) << o->kind;
        DWORD op = 0;
        s->device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, (DWORD)D3DTOP_MODULATE) << o->kind;
        // Nothing is cached (the parallax path's technique selection does
        // set the kind 7 choice, as it always does).
        EXPECT_EQ(s->techniques[o == o7 ? 0 : 1], nullptr) << o->kind;
    }
    // Black mode's "T5" is missing too.
    option("J", 19);
    EXPECT_TRUE(FAILED(draw(o7)));
    s->builtin_effects[R3D_EFFECT_L1] = s->builtin_effects[R3D_EFFECT_L2] = s->builtin_effects[R3D_EFFECT_P] =
        nullptr;
}

int32_t hook_slot(int32_t n) { return 20 + n; }
int32_t hook1(int32_t, int32_t, int32_t, int32_t, int32_t) { return hook_slot(1); }
int32_t hook2(int32_t, int32_t, int32_t, int32_t, int32_t) { return hook_slot(2); }
int32_t hook3(int32_t, int32_t, int32_t, int32_t, int32_t) { return hook_slot(3); }
int32_t hook4(int32_t, int32_t, int32_t, int32_t, int32_t) { return hook_slot(4); }
int32_t hook5(int32_t, int32_t, int32_t, int32_t, int32_t) { return hook_slot(5); }
int32_t hook6(int32_t, int32_t, int32_t, int32_t, int32_t) { return hook_slot(6); }

TEST_F(LightmapDrawTest, TexturesBindThroughTheHooksOrBlackInBlackMode) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    for (int n = 1; n <= 6; n++) {
        if (n == 1 || n == 3)
            lightmap(hook_slot(n), 0xFF000000u | (uint32_t)n);
        else
            texture(hook_slot(n), 0xFF000000u | (uint32_t)n);
    }
    install_mocks();
    RenderObject *o7 = lightmap_quad(false), *o9 = lightmap_quad(true);
    TextureManager *general = s->textures, *pages = s->lightmaps;
    const char *const names[6] = {"tex", "lightmap", "vectors", "bump", "displace", "horizon"};

    // Defaults: page and light vectors from the lightmap manager, the object
    // texture and its derived maps at the bases.
    IDirect3DBaseTexture9 *defaults[6] = {
        table_record_field_at(pages, LIGHTMAP_PAGE),
        table_record_field_at(general, LIGHTMAP_TEXTURE),
        table_record_field_at(pages, LIGHTMAP_VECTORS),
        table_record_field_at(general, LIGHTMAP_TEXTURE + BUMP_BASE),
        table_record_field_at(general, LIGHTMAP_TEXTURE + DISPLACE_BASE),
        table_record_field_at(general, LIGHTMAP_TEXTURE + HORIZON_BASE),
    };
    frame(o7);
    frame(o9);
    for (int n = 0; n < 6; n++) {
        ASSERT_NE(defaults[n], nullptr) << names[n];
        if (n < 4) {
            EXPECT_EQ(mock_l1.textures[names[n]], defaults[n]) << names[n];
        }
        EXPECT_EQ(mock_p.textures[names[n]], defaults[n]) << names[n];
    }
    for (IDirect3DBaseTexture9 *scratch : s->saved_textures)
        EXPECT_EQ(scratch, nullptr);

    R3dDrawHook hooks[6] = {hook1, hook2, hook3, hook4, hook5, hook6};
    for (int n = 0; n < 6; n++)
        s->draw_hooks[n + 1] = reinterpret_cast<void *>(hooks[n]);
    frame(o7);
    frame(o9);
    for (int n = 0; n < 6; n++) {
        IDirect3DBaseTexture9 *hooked = table_record_field_at(n == 0 || n == 2 ? pages : general, hook_slot(n + 1));
        if (n < 4) {
            EXPECT_EQ(mock_l1.textures[names[n]], hooked) << names[n];
        }
        EXPECT_EQ(mock_p.textures[names[n]], hooked) << names[n];
    }

    option("J", 19);
    frame(o7);
    frame(o9);
    for (int n = 0; n < 6; n++) {
        if (n < 4) {
            EXPECT_EQ(mock_l1.textures[names[n]], s->blank_textures[0]) << names[n];
        }
        EXPECT_EQ(mock_p.textures[names[n]], s->blank_textures[0]) << names[n];
    }
    for (IDirect3DBaseTexture9 *scratch : s->saved_textures)
        EXPECT_EQ(scratch, nullptr);
}

// ---- Pixels ---------------------------------------------------------------------------------------

// A 4 x 4 map of varied texels, for images with detail.
std::vector<uint8_t> pattern(uint32_t seed, bool normals) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        seed = seed * 214013u + 2531011u;
        for (int c = 0; c < 4; c++)
            pixels[i + c] = (uint8_t)(64 + ((seed >> (8 * c)) & 0x7F));
        if (normals)
            pixels[i + 2] = (uint8_t)(200 + (seed >> 24) % 56);  // mostly facing out
        pixels[i + 3] = 255;
    }
    return pixels;
}

// Texture x lightmap x 2 x dot3 by ps 1.4 in one pass and by DOT3 in two
// passes give the same picture.
TEST_F(LightmapDrawTest, Ps14AndDot3TechniquesDrawTheSameImage) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    texture(LIGHTMAP_TEXTURE, 4, 4, pattern(1, false).data());
    texture(LIGHTMAP_TEXTURE + BUMP_BASE, 4, 4, pattern(2, true).data());
    lightmap(LIGHTMAP_VECTORS, 4, 4, pattern(3, true).data());
    RenderObject *o = lightmap_quad(false);
    frame(o);  // makes the effects
    force_technique(R3D_EFFECT_L1, 0, "T0");
    std::vector<uint32_t> ps14 = frame(o, 0x0000FF);
    force_technique(R3D_EFFECT_L1, 0, "T1");
    std::vector<uint32_t> dot3_image = frame(o, 0x0000FF);
    int worst = 0;
    EXPECT_TRUE(near_image(ps14, dot3_image, 3, &worst)) << "largest difference " << worst;
    EXPECT_EQ(ps14[0], 0x0000FFu);
    int lit_pixels = (int)std::count_if(ps14.begin(), ps14.end(), [](uint32_t p) { return p != 0x0000FF; });
    EXPECT_GT(lit_pixels, 100);

    // With solid textures both give the computed value.
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    uint32_t expected = lit(k_object, k_page, dot3(k_flat_bump, k_tilted));
    for (const char *t : {"T0", "T1"}) {
        force_technique(R3D_EFFECT_L1, 0, t);
        frame(o);
        EXPECT_RGB_WITHIN(centre(), expected, 3) << t;
    }
}

// Layer 1 batches blend by (1 - texture alpha) x the dot: a texture without
// alpha lets dot x the background through.
TEST_F(LightmapDrawTest, TransparentBatchesBlendByTheDot) {
    const uint32_t clear_object = k_object & 0x00FFFFFF;
    lightmap_textures(clear_object, k_page, k_flat_bump, k_tilted);
    double dot = dot3(k_flat_bump, k_tilted);
    uint32_t colour = lit(clear_object, k_page, dot);
    double blended[3];
    for (int c = 0; c < 3; c++)
        blended[c] = ((colour >> (16 - 8 * c)) & 0xFF) / 255.0 * (1 - dot) + (c == 2 ? 1.0 : 0.0) * dot;
    frame(lightmap_quad(false, 0), 0x0000FF);
    EXPECT_RGB_WITHIN(centre(), colour, 3);
    frame(lightmap_quad(false, 1), 0x0000FF);
    EXPECT_RGB_WITHIN(centre(), rgb(blended), 3);
}

// A flat height map moves nothing: the single parallax pass equals L2's
// "T0" ("T3" here). A raised one seen from the left moves the texture right.
TEST_F(LightmapDrawTest, ParallaxOffsetFollowsTheHeightMap) {
    // Left half red, right half green, opaque.
    std::vector<uint8_t> halves(16 * 16 * 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint8_t *p = &halves[(y * 16 + x) * 4];
            p[0] = x < 8 ? 255 : 0;
            p[1] = x < 8 ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    lightmap_textures(k_object, 0xFFFFFFFF, k_flat_bump, 0xFFFF8080);
    texture(LIGHTMAP_TEXTURE, 16, 16, halves.data(), TEX_ALPHA);
    camera({-3.0f, 0.0f, -4.0f}, {0.0f, 0.0f, 0.0f});
    // Height 128 is 1/255 above the middle: at scale 1 that moves by less
    // than a tenth of a texel.
    RenderObject *o = lightmap_quad(true, 0, 1.0f);
    frame(o);
    force_technique(R3D_EFFECT_P, 1, "T3");
    std::vector<uint32_t> plain = frame(o);
    force_technique(R3D_EFFECT_P, 1, "T2");
    std::vector<uint32_t> flat = frame(o);
    int worst = 0;
    EXPECT_TRUE(near_image(plain, flat, 3, &worst)) << "largest difference " << worst;

    // The red band along the middle row: first and last red column.
    auto band = [](const std::vector<uint32_t> &image, int *first, int *last) {
        *first = *last = -1;
        for (int x = 0; x < 32; x++)
            if ((image[16 * 32 + x] >> 16) > 0x80) {
                if (*first < 0)
                    *first = x;
                *last = x;
            }
    };
    RenderObject *scaled = lightmap_quad(true, 0, 10.0f);
    std::vector<uint32_t> before = frame(scaled);
    texture(LIGHTMAP_TEXTURE + DISPLACE_BASE, 0xFFFFFFFF);
    std::vector<uint32_t> raised = frame(scaled);
    int flat_first, flat_last, raised_first, raised_last;
    band(before, &flat_first, &flat_last);
    band(raised, &raised_first, &raised_last);
    ASSERT_GE(flat_first, 0);
    ASSERT_GE(raised_first, 0);
    // The texture moves by 0.04 x 0.6 x 10 of its width: both edges of the
    // band move right, and wrapped green shows at the left edge.
    EXPECT_GT(raised_first, flat_first);
    EXPECT_GT(raised_last, flat_last);
    EXPECT_GT((raised[16 * 32 + flat_first] >> 8) & 0xFF, 0x80u);
}

// "T0" adds the highlight saturate(dot(eye, 2 (n.l) n - l))^2 to the lit
// colour; the horizon pass then blends (0, 0, 0.08) by 0.15 x its channel sum.
TEST_F(LightmapDrawTest, ParallaxHighlightAndHorizonPass) {
    // A flat bump map, the light 45 degrees off the normal; the eye at the
    // centre is (0, 0, 0.962) in the tangent frame.
    const uint32_t dark = 0xFF404040;
    lightmap_textures(dark, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(true);
    frame(o);
    double dot = dot3(k_flat_bump, k_tilted);
    double n[3], l[3], mirrored[3];
    for (int c = 0; c < 3; c++) {
        n[c] = 2 * channel(k_flat_bump, c) - 1;
        l[c] = 2 * channel(k_tilted, c) - 1;
        mirrored[c] = 2 * dot * n[c] - l[c];
    }
    double eye_z = 5.0 / std::sqrt(27.0);
    double highlight = std::pow(std::min(std::max(eye_z * mirrored[2], 0.0), 1.0), 2.0);
    EXPECT_GT(highlight, 0.3);
    EXPECT_LT(highlight, 0.6);
    uint32_t base = lit(dark, k_page, dot);
    auto horizon = [](uint32_t colour, double alpha) {
        double c[3];
        for (int i = 0; i < 3; i++)
            c[i] = ((colour >> (16 - 8 * i)) & 0xFF) / 255.0 * (1 - alpha) + (i == 2 ? 0.08 : 0.0) * alpha;
        return rgb(c);
    };
    double base_plus[3];
    for (int c = 0; c < 3; c++)
        base_plus[c] = ((base >> (16 - 8 * c)) & 0xFF) / 255.0 + highlight;

    // No horizon (all channels 1): every difference is negative, alpha
    // 0.15 x 0.08.
    force_technique(R3D_EFFECT_P, 1, "T2");
    frame(o);
    EXPECT_RGB_WITHIN(centre(), base, 3);
    force_technique(R3D_EFFECT_P, 1, "T1");
    frame(o);
    EXPECT_RGB_WITHIN(centre(), horizon(base, 0.15 * 0.08), 3);
    force_technique(R3D_EFFECT_P, 1, "T0");
    frame(o);
    EXPECT_RGB_WITHIN(centre(), horizon(rgb(base_plus), 0.15 * 0.08), 6);

    // Horizon all 0: each of (-l.x, -l.y, l.x, l.y) at or above 0 counts 1,
    // the others (0, 0, 0.08, 0).
    texture(LIGHTMAP_TEXTURE + HORIZON_BASE, 0x00000000);
    force_technique(R3D_EFFECT_P, 1, "T1");
    frame(o);
    double sum = 0;
    const double against[4] = {-l[0], -l[1], l[0], l[1]}, below[4] = {0, 0, 0.08, 0};
    for (int c = 0; c < 4; c++)
        sum += against[c] >= 0 ? 1.0 : below[c];
    EXPECT_RGB_WITHIN(centre(), horizon(base, 0.15 * sum), 3);
}

// The opaque bit: full light (no variation) and no blending on layer 1.
TEST_F(LightmapDrawTest, OpaqueBitGivesParallaxFullLightAndNoBlending) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    RenderObject *o = lightmap_quad(true, 1);
    lights(o, 50.0f);
    frame(o);
    force_technique(R3D_EFFECT_P, 1, "T3");
    double dot = dot3(k_flat_bump, k_tilted);
    frame(o, 0x0000FF);
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, dot * grey(50.0f)), 3);
    o->flags |= ROBJ_NEVER_TRANSPARENT;
    frame(o, 0x0000FF);
    EXPECT_RGB_WITHIN(centre(), lit(k_object, k_page, dot), 3);
}

// Black mode selects "T7" for the parallax effect: the black texture, drawn
// opaque.
TEST_F(LightmapDrawTest, ParallaxBlackModeDrawsBlack) {
    lightmap_textures(k_object, k_page, k_flat_bump, k_tilted);
    option("J", 19);
    frame(lightmap_quad(true, 1), 0x0000FF);
    EXPECT_STREQ(technique_of(R3D_EFFECT_P), "T7");
    EXPECT_EQ(centre(), 0x000000u);
    EXPECT_EQ(pixel(1, 1), 0x0000FFu);
}

} // namespace
