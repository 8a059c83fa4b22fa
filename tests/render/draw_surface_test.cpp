// Environment mapping and two-texture blending: the six effect texts on every
// capability profile, the effect and parameters the draw chooses, and the
// pictures they make on the device.
#include "tests/render/draw_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "platform/d3dx9_effect.h"
#include "render/builtin_effects.h"
#include "render/draw_paths.h"
#include "render/render_states.h"
#include "tests/render/mock_effect.h"

namespace {

// ---- The texts on every capability profile ---------------------------------

struct SurfaceText {
    const char *name;
    const char *text;
    std::vector<const char *> parameters;
};

std::vector<SurfaceText> surface_texts() {
    const std::vector<const char *> environment = {"texMap",      "texEnvMap", "matWorld", "matViewProj",
                                                   "matLight",    "vecLight",  "posCamera"};
    std::vector<const char *> environment_b = environment;
    environment_b.push_back("vecLight2");
    environment_b.push_back("ambient");
    const std::vector<const char *> two = {"tex1", "tex2", "coord0", "coord1"};
    return {{"environment A", r3d_effect_environment_a, environment},
            {"environment B", r3d_effect_environment_b, environment_b},
            {"two-texture 1", r3d_effect_two_texture[0], two},
            {"two-texture 2", r3d_effect_two_texture[1], two},
            {"two-texture 3", r3d_effect_two_texture[2], two},
            {"two-texture 4", r3d_effect_two_texture[3], two}};
}

struct ProfileCase {
    const char *name;
    D3D9CapsProfile profile;
    const char *technique;  // what every one of the six texts runs
    UINT passes;
};

std::string profile_name(const ::testing::TestParamInfo<ProfileCase> &info) { return info.param.name; }

class SurfaceTextTest : public RendererTest, public ::testing::WithParamInterface<ProfileCase> {
  protected:
    void before_device() override { d3d9_set_caps_profile(GetParam().profile); }
};

TEST_P(SurfaceTextTest, CreatesAndRunsTheTechniqueTheDeviceCanRun) {
    for (const SurfaceText &t : surface_texts()) {
        SCOPED_TRACE(t.name);
        ID3DXEffect *effect = nullptr;
        ID3DXBuffer *errors = nullptr;
        HRESULT hr = D3DXCreateEffect(s->device, t.text, (UINT)strlen(t.text), nullptr, nullptr, 0, nullptr, &effect,
                                      &errors);
        std::string message = errors ? (const char *)errors->GetBufferPointer() : "";
        if (errors)
            errors->Release();
        ASSERT_EQ(hr, D3D_OK) << message;
        for (const char *p : t.parameters)
            EXPECT_NE(effect->GetParameterByName(nullptr, p), nullptr) << p;
        ASSERT_EQ(r3d_first_valid_technique(effect), D3D_OK);
        EXPECT_STREQ(effect->GetCurrentTechnique(), GetParam().technique);
        UINT passes = 0;
        EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
        effect->End();
        EXPECT_EQ(passes, GetParam().passes);
        effect->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SurfaceTextTest,
                         ::testing::Values(ProfileCase{"Full", D3D9CapsProfile::Full, "T0", 1},
                                           ProfileCase{"Ps14", D3D9CapsProfile::Ps14, "T0", 1},
                                           ProfileCase{"Dot3", D3D9CapsProfile::Dot3, "T0", 1},
                                           ProfileCase{"Multitexture", D3D9CapsProfile::Multitexture, "T0", 1},
                                           ProfileCase{"SingleTexture", D3D9CapsProfile::SingleTexture, "T1", 2},
                                           ProfileCase{"SoftwareVertex", D3D9CapsProfile::SoftwareVertex, "T0", 1}),
                         profile_name);

// ---- Which effect draws, with which parameters -----------------------------

// A mock that also keeps the values it was given.
class RecordingEffect : public MockEffect {
  public:
    RecordingEffect() : MockEffect({"T0", "T1"}) {}
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        vectors[name] = *v;
        return MockEffect::SetVector(name, v);
    }
    HRESULT SetInt(D3DXHANDLE name, INT value) override {
        ints[name] = value;
        return MockEffect::SetInt(name, value);
    }
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *texture) override {
        textures[name] = texture;
        return MockEffect::SetTexture(name, texture);
    }
    void clear() {
        parameters_set.clear();
        vectors.clear();
        ints.clear();
        textures.clear();
    }
    bool drew() const { return !parameters_set.empty(); }

    std::map<std::string, D3DXVECTOR4> vectors;
    std::map<std::string, int> ints;
    std::map<std::string, IDirect3DBaseTexture9 *> textures;
};

constexpr uint32_t KIND4 = ROBJ_COLOUR | ROBJ_UV0 | ROBJ_UV1 | ROBJ_UV_FROM_VERTICES;
constexpr uint32_t KIND6 = KIND4 | ROBJ_LIGHTMAP_UV;

// r3d_set_state values of the stage colour operations (types 5 and 14).
constexpr int32_t OP_MODULATE = 6, OP_ADD = 81;

// The draw finds mocks in the built-in effect entries and uses them.
class SurfaceChoiceTest : public DrawTest {
  protected:
    RecordingEffect environment[2];
    RecordingEffect two_texture[R3D_TWO_TEXTURE_EFFECTS];

    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < 2; i++)
            s->builtin_effects[R3D_EFFECT_ENVIRONMENT_A + i] = &environment[i];
        s->builtin_effects_made = 1;
        for (int i = 0; i < R3D_TWO_TEXTURE_EFFECTS; i++)
            s->builtin_effects[R3D_EFFECT_TWO_TEXTURE_1 + i] = &two_texture[i];
    }
    void TearDown() override {
        for (int i = 0; i < R3D_TWO_TEXTURE_EFFECTS + 2; i++)
            s->builtin_effects[i] = nullptr;
        DrawTest::TearDown();
    }
    void clear_records() {
        for (RecordingEffect &e : environment)
            e.clear();
        for (RecordingEffect &e : two_texture)
            e.clear();
    }
    void point_light(int32_t slot, float x, float y, float z) {
        r3d_light_define_point(s, slot, x, y, z, 1.0f, 1.0f, 1.0f, 0.0f, 100.0f);
        r3d_light_enable(s, slot);
    }
    void lights_off() {
        for (LightSlot &l : s->lights)
            l.enabled = 0;
    }
};

void expect_vector(const std::map<std::string, D3DXVECTOR4> &vectors, const char *name, float x, float y, float z,
                   float w) {
    auto it = vectors.find(name);
    ASSERT_NE(it, vectors.end()) << name << " was not set";
    EXPECT_NEAR(it->second.x, x, 1e-4f) << name;
    EXPECT_NEAR(it->second.y, y, 1e-4f) << name;
    EXPECT_NEAR(it->second.z, z, 1e-4f) << name;
    EXPECT_NEAR(it->second.w, w, 1e-4f) << name;
}

TEST_F(SurfaceChoiceTest, StageOperationsChooseTheTwoTextureEffect) {
    RenderObject *o = plain(quad(), KIND4);
    const struct {
        int32_t stage0, stage1, effect;
    } rows[] = {{OP_MODULATE, OP_MODULATE, 0}, {OP_MODULATE, OP_ADD, 1}, {OP_ADD, OP_MODULATE, 2}, {OP_ADD, OP_ADD, 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.effect + 1);
        r3d_set_state(s, R3D_STATE_STAGE0, row.stage0);
        r3d_set_state(s, R3D_STATE_STAGE1, row.stage1);
        clear_records();
        EXPECT_EQ(draw_frame(o), D3D_OK);
        for (int i = 0; i < R3D_TWO_TEXTURE_EFFECTS; i++)
            EXPECT_EQ(two_texture[i].drew(), i == row.effect) << "effect " << i + 1;
    }
}

TEST_F(SurfaceChoiceTest, KindsFourAndSixGiveTheirCoordinateSetsAndStageTextures) {
    texture(0, 0xFF0000FFu);
    texture(1, 0xFF00FF00u);
    const struct {
        uint32_t flags;
        int coord0, coord1;
    } rows[] = {{KIND4, 0, 1}, {KIND6, 1, 0}};
    for (const auto &row : rows) {
        RenderObject *o = plain(quad(), row.flags);
        SCOPED_TRACE(o->kind);
        r3d_bind_texture(s, 0);
        r3d_bind_texture_stage1(s, 1);
        clear_records();
        EXPECT_EQ(draw_frame(o), D3D_OK);
        EXPECT_EQ(two_texture[0].ints["coord0"], row.coord0);
        EXPECT_EQ(two_texture[0].ints["coord1"], row.coord1);
        EXPECT_EQ(two_texture[0].textures["tex1"], (IDirect3DBaseTexture9 *)table_record_field_at(s->textures, 0));
        EXPECT_EQ(two_texture[0].textures["tex2"], (IDirect3DBaseTexture9 *)table_record_field_at(s->textures, 1));
        // The scratch references are given back after the draw.
        for (IDirect3DBaseTexture9 *scratch : s->saved_textures)
            EXPECT_EQ(scratch, nullptr);
    }
}

TEST_F(SurfaceChoiceTest, OptionKChoosesTheEnvironmentEffectAndItsLights) {
    RenderObject *o = plain(quad(), KIND5_ENVIRONMENT);
    o->position[0] = -3.0f;
    o->position[1] = 0.0f;
    o->position[2] = -4.0f;
    r3d_set_ambient(s, 0.125f, 0.25f, 0.5f);

    // Default "K" (1): the nearest enabled light among slots 0..63 and the
    // nearest other one; slot 70 is nearer still but out of range.
    point_light(3, 4.0f, 0.0f, 0.0f);
    point_light(10, 0.0f, -2.0f, 0.0f);
    point_light(20, 0.0f, 0.0f, 10.0f);
    point_light(70, 0.0f, 0.0f, 0.5f);
    EXPECT_EQ(draw_frame(o), D3D_OK);
    EXPECT_FALSE(environment[0].drew());
    ASSERT_TRUE(environment[1].drew());
    expect_vector(environment[1].vectors, "vecLight", 0.0f, 1.0f, 0.0f, 1.0f);
    expect_vector(environment[1].vectors, "vecLight2", -1.0f, 0.0f, 0.0f, 1.0f);
    expect_vector(environment[1].vectors, "ambient", 0.125f, 0.25f, 0.5f, 0.0f);
    expect_vector(environment[1].vectors, "posCamera", 0.0f, 0.0f, -5.0f, 0.0f);

    // One light: the second term has none.
    lights_off();
    point_light(20, 0.0f, 0.0f, 10.0f);
    clear_records();
    EXPECT_EQ(draw_frame(o), D3D_OK);
    expect_vector(environment[1].vectors, "vecLight", 0.0f, 0.0f, -1.0f, 1.0f);
    expect_vector(environment[1].vectors, "vecLight2", 0.0f, 0.0f, 0.0f, 1.0f);

    // No enabled light among the first 64 slots.
    lights_off();
    point_light(64, 0.0f, 0.0f, 1.0f);
    clear_records();
    EXPECT_EQ(draw_frame(o), D3D_OK);
    expect_vector(environment[1].vectors, "vecLight", 0.0f, 0.0f, 0.0f, 1.0f);
    expect_vector(environment[1].vectors, "vecLight2", 0.0f, 0.0f, 0.0f, 1.0f);

    // Any other "K": effect A, lit from the map centre towards the object.
    r3d_set_option(s, R3D_OPT_EFFECT_AMBIENT, 0);
    clear_records();
    EXPECT_EQ(draw_frame(o), D3D_OK);
    EXPECT_FALSE(environment[1].drew());
    ASSERT_TRUE(environment[0].drew());
    expect_vector(environment[0].vectors, "vecLight", 0.6f, 0.0f, 0.8f, 1.0f);
    EXPECT_EQ(environment[0].vectors.count("vecLight2"), 0u);
    EXPECT_NEAR(o->view_dir[0], -0.6f, 1e-5f);
    EXPECT_NEAR(o->view_dir[1], 0.0f, 1e-5f);
    EXPECT_NEAR(o->view_dir[2], -0.8f, 1e-5f);
}

// ---- Pictures --------------------------------------------------------------

uint32_t rgb_word(Rgb c) {
    auto byte = [](float v) { return (uint32_t)std::lround(std::min(std::max(v, 0.0f), 255.0f)); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

enum class Op { Modulate, Add, AddSigned };

Rgb combine(Op op, Rgb a, Rgb b) {
    switch (op) {
    case Op::Modulate: return {a.r * b.r / 255.0f, a.g * b.g / 255.0f, a.b * b.b / 255.0f};
    case Op::Add: return {std::min(a.r + b.r, 255.0f), std::min(a.g + b.g, 255.0f), std::min(a.b + b.b, 255.0f)};
    case Op::AddSigned: break;
    }
    auto signed_sum = [](float x, float y) { return std::min(std::max(x + y - 127.5f, 0.0f), 255.0f); };
    return {signed_sum(a.r, b.r), signed_sum(a.g, b.g), signed_sum(a.b, b.b)};
}

// A 4 x 4 opaque texture, `left` in columns 0 and 1, `right` in 2 and 3.
std::vector<uint8_t> split_texture(Rgb left, Rgb right) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            Rgb c = x < 2 ? left : right;
            uint8_t *p = &pixels[(y * 4 + x) * 4];
            p[0] = (uint8_t)c.r, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.b, p[3] = 255;
        }
    return pixels;
}

// Greys the vertices of a quad (0x40, alpha as given) and gives it a second
// coordinate set that runs across the first: set 0 follows x, set 1 follows y.
Mesh *cross_and_grey(Mesh *m, float alpha = 1.0f) {
    for (int32_t i = 0; i < m->vertex_count; i++) {
        MeshVertex &v = m->vertices[i];
        v.uv2[0] = v.uv[1];
        v.uv2[1] = v.uv[0];
        v.colour[0] = v.colour[1] = v.colour[2] = 64.0f / 255.0f;
        v.colour[3] = alpha;
    }
    return m;
}

// Pixels inside the four quarters of the unit quad seen by the default
// camera: left and right columns, top and bottom rows (32 x 32 target).
constexpr int NEAR_EDGE = 12, FAR_EDGE = 19;

// Draws on a device of the given profile: "T0" on Full, the two-pass "T1"
// on a single-texture device.
class SurfacePictureTest : public DrawTest, public ::testing::WithParamInterface<ProfileCase> {
  protected:
    void before_device() override { d3d9_set_caps_profile(GetParam().profile); }
    bool single_pass() const { return GetParam().passes == 1; }

    Mesh *crossed_quad() { return cross_and_grey(quad()); }
};

const Rgb TEX1_LEFT{0x80, 0x40, 0x20}, TEX1_RIGHT{0x20, 0x80, 0x40};
const Rgb TEX2_LEFT{0xC0, 0x60, 0xA0}, TEX2_RIGHT{0x90, 0xE0, 0x70};
const Rgb GREY{0x40, 0x40, 0x40};

TEST_P(SurfacePictureTest, TwoTextureBlendsEachStageWithItsCoordinateSet) {
    texture(0, 4, 4, split_texture(TEX1_LEFT, TEX1_RIGHT).data());
    texture(1, 4, 4, split_texture(TEX2_LEFT, TEX2_RIGHT).data());
    const struct {
        int32_t stage0, stage1;
        uint32_t flags;
    } rows[] = {{OP_MODULATE, OP_MODULATE, KIND4}, {OP_MODULATE, OP_ADD, KIND4}, {OP_ADD, OP_MODULATE, KIND6},
                {OP_ADD, OP_ADD, KIND6},           {OP_MODULATE, OP_ADD, KIND6}};
    for (const auto &row : rows) {
        RenderObject *o = plain(crossed_quad(), row.flags);
        SCOPED_TRACE(::testing::Message() << "kind " << o->kind << " ops " << row.stage0 << "/" << row.stage1);
        r3d_set_state(s, R3D_STATE_STAGE0, row.stage0);
        r3d_set_state(s, R3D_STATE_STAGE1, row.stage1);
        r3d_bind_texture(s, 0);
        r3d_bind_texture_stage1(s, 1);
        ASSERT_EQ(draw_frame(o), D3D_OK);

        Op op0 = row.stage0 == OP_ADD ? Op::Add : Op::Modulate;
        // Modulate then Add is AddSigned in one pass; the second pass adds.
        Op op1 = row.stage1 == OP_MODULATE ? Op::Modulate
                 : row.stage0 == OP_MODULATE && single_pass() ? Op::AddSigned
                                                              : Op::Add;
        bool swapped = o->kind == ROBJ_KIND_LIGHTMAPPED;
        for (int x : {NEAR_EDGE, FAR_EDGE})
            for (int y : {NEAR_EDGE, FAR_EDGE}) {
                // Set 0 picks the left or right half by x, set 1 by y.
                bool by_x_left = x == NEAR_EDGE, by_y_left = y == NEAR_EDGE;
                bool tex1_left = swapped ? by_y_left : by_x_left;
                bool tex2_left = swapped ? by_x_left : by_y_left;
                Rgb stage0 = combine(op0, tex1_left ? TEX1_LEFT : TEX1_RIGHT, GREY);
                Rgb expected = combine(op1, tex2_left ? TEX2_LEFT : TEX2_RIGHT, stage0);
                EXPECT_RGB(pixel(x, y), rgb_word(expected)) << std::dec << " at " << x << ", " << y;
            }
    }
}

// A quad facing the camera with the map centre placed around it: the
// centre decides both the light (its direction's z for this normal) and how
// the map is turned, hence which quarter of the map the flat quad shows.
TEST_P(SurfacePictureTest, EnvironmentMapAShowsTheQuarterTheMapCentreTurnsTowards) {
    const Rgb quarter[2][2] = {{{0xC0, 0x00, 0x00}, {0x00, 0xC0, 0x00}}, {{0x00, 0x00, 0xC0}, {0xC0, 0xC0, 0x00}}};
    const Rgb base{0x10, 0x20, 0x30};
    texture(0, 4, 4, quarter_texture(quarter).data());
    texture(1, 0xFF302010u);
    r3d_set_option(s, R3D_OPT_EFFECT_AMBIENT, 0);
    RenderObject *o = plain(quad(), KIND5_ENVIRONMENT);
    const struct {
        float centre[3];
        bool bottom, right;
        float light;  // dot(-normal, direction from the centre to the object)
    } rows[] = {
        {{-2.0f, -2.0f, -4.0f}, false, true, 0.8165f}, {{3.0f, -2.0f, -4.0f}, false, false, 0.7428f},
        {{2.0f, 2.0f, -4.0f}, true, false, 0.8165f},   {{1.0f, 2.0f, -2.0f}, true, false, 0.6667f},
        {{-1.0f, 1.0f, -2.0f}, true, true, 0.8165f},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << "centre " << row.centre[0] << ", " << row.centre[1] << ", "
                                          << row.centre[2]);
        environment_setup(o, row.centre, 0, 1);
        ASSERT_EQ(draw_frame(o), D3D_OK);
        const Rgb light{row.light * 255, row.light * 255, row.light * 255};
        Rgb lit = combine(Op::Modulate, quarter[row.bottom][row.right], light);
        uint32_t expected = rgb_word(combine(Op::Add, lit, base));
        for (int x : {NEAR_EDGE, FAR_EDGE})
            for (int y : {NEAR_EDGE, FAR_EDGE})
                EXPECT_RGB(pixel(x, y), expected) << std::dec << " at " << x << ", " << y;
        EXPECT_RGB(pixel(2, 2), 0x000000);
    }
}

// Effect B ("K" 1): the texture lit by the two nearest lights, each at
// least the ambient colour, plus the map seen along the reflected eye ray.
// Straight ahead of the camera the ray is reflected back, so the quarter
// shown again follows from the map centre alone.
TEST_P(SurfacePictureTest, EnvironmentMapBLightsByTwoLightsAndReflectsTheMap) {
    const Rgb quarter[2][2] = {{{0x30, 0x00, 0x00}, {0x00, 0x30, 0x00}}, {{0x00, 0x00, 0x30}, {0x30, 0x30, 0x00}}};
    const Rgb base{0xC0, 0xA0, 0x80};
    texture(0, 4, 4, quarter_texture(quarter).data());
    texture(1, 0xFF80A0C0u);
    r3d_set_ambient(s, 0.1f, 0.2f, 0.05f);
    // From the first light the quad gets dot 0.4; the second is behind it.
    r3d_light_define_point(s, 5, -std::sqrt(21.0f), 0.0f, -2.0f, 1.0f, 1.0f, 1.0f, 0.0f, 100.0f);
    r3d_light_enable(s, 5);
    r3d_light_define_point(s, 6, 0.0f, 0.0f, 6.0f, 1.0f, 1.0f, 1.0f, 0.0f, 100.0f);
    r3d_light_enable(s, 6);
    const Rgb light{(0.4f + 0.1f) * 255, (0.4f + 0.2f) * 255, (0.4f + 0.05f) * 255};
    RenderObject *o = plain(quad(), KIND5_ENVIRONMENT);
    const struct {
        float centre[3];
        bool bottom, right;
    } rows[] = {{{-2.0f, -2.0f, -4.0f}, true, true}, {{2.0f, 2.0f, -4.0f}, false, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << "centre " << row.centre[0] << ", " << row.centre[1]);
        environment_setup(o, row.centre, 0, 1);
        ASSERT_EQ(draw_frame(o), D3D_OK);
        Rgb lit = combine(Op::Modulate, base, light);
        uint32_t expected = rgb_word(combine(Op::Add, lit, quarter[row.bottom][row.right]));
        for (int x : {15, 16})
            for (int y : {15, 16})
                EXPECT_RGB(pixel(x, y), expected) << std::dec << " at " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SurfacePictureTest,
                         ::testing::Values(ProfileCase{"Full", D3D9CapsProfile::Full, "T0", 1},
                                           ProfileCase{"SingleTexture", D3D9CapsProfile::SingleTexture, "T1", 2}),
                         profile_name);

// The fixed-function batch path, on the default device.
class SurfaceBatchTest : public DrawTest {};

// The fixed-function batch path draws kind 4 batches with the two-texture
// effect on the batch's own textures; black mode ("J" 19) puts the black
// texture on both stages and draws without blending.
TEST_F(SurfaceBatchTest, BatchesOfKindFourDrawWithTheTwoTextureEffect) {
    s->texture_slot_base = 0;
    texture(0, 4, 4, split_texture(TEX1_LEFT, TEX1_RIGHT).data());
    texture(1, 4, 4, split_texture(TEX2_LEFT, TEX2_RIGHT).data());
    texture(2, 0xFFFFFFFFu);
    const uint32_t white = 0xFFFFFF;
    const struct {
        int32_t j, stage0, stage1, layer;
        float alpha;
        bool textured;  // else the colour below everywhere
        uint32_t colour;
    } rows[] = {
        {20, OP_MODULATE, OP_ADD, 0, 1.0f, true, 0},
        {19, OP_ADD, OP_ADD, 0, 1.0f, false, 0x404040},
        // Vertex alpha 0 on an alpha-blended batch: gone, unless black mode
        // turns blending off.
        {20, OP_MODULATE, OP_MODULATE, 1, 0.0f, false, white},
        {19, OP_MODULATE, OP_MODULATE, 1, 0.0f, false, 0x000000},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << "J " << row.j << " layer " << row.layer);
        Mesh *m = cross_and_grey(quad(), row.alpha);
        for (int32_t k = 0; k < m->face_count; k++) {
            m->faces[k].texture = 0;
            m->faces[k].texture2 = 1;
            m->faces[k].mode = (uint8_t)row.layer;
        }
        RenderObject *o = batched(m, ROBJ_COLOUR | ROBJ_UV0 | ROBJ_UV1);
        ASSERT_TRUE(o);
        ASSERT_EQ(o->kind, ROBJ_KIND_TWO_TEXTURES);
        r3d_set_option(s, R3D_OPT_PASS_PRESET, row.j);
        r3d_set_state(s, R3D_STATE_STAGE0, row.stage0);
        r3d_set_state(s, R3D_STATE_STAGE1, row.stage1);
        // The caller's stage textures give way to the batch's.
        r3d_bind_texture(s, 2);
        r3d_bind_texture_stage1(s, 2);
        ASSERT_EQ(draw_frame(o, white), D3D_OK);
        for (int x : {NEAR_EDGE, FAR_EDGE})
            for (int y : {NEAR_EDGE, FAR_EDGE}) {
                uint32_t expected = row.colour;
                if (row.textured) {
                    Rgb stage0 = combine(Op::Modulate, x == NEAR_EDGE ? TEX1_LEFT : TEX1_RIGHT, GREY);
                    expected = rgb_word(combine(Op::AddSigned, y == NEAR_EDGE ? TEX2_LEFT : TEX2_RIGHT, stage0));
                }
                EXPECT_RGB(pixel(x, y), expected) << std::dec << " at " << x << ", " << y;
            }
        for (IDirect3DBaseTexture9 *scratch : s->saved_textures)
            EXPECT_EQ(scratch, nullptr);
    }
}

// The fixed-function batch path draws environment-mapped batches with the
// environment effect: texMap from the batch's texture, the map from the
// caller's stage 0 or, with "e" 0, from the batch's second texture.
TEST_F(SurfaceBatchTest, EnvironmentBatchesDrawWithTheEnvironmentEffect) {
    s->texture_slot_base = 0;
    const Rgb quarter[2][2] = {{{0xC0, 0x00, 0x00}, {0x00, 0xC0, 0x00}}, {{0x00, 0x00, 0xC0}, {0xC0, 0xC0, 0x00}}};
    const Rgb other[2][2] = {{{0x00, 0x60, 0x60}, {0x60, 0x00, 0x60}}, {{0x60, 0x60, 0x00}, {0x60, 0x60, 0x60}}};
    texture(0, 4, 4, quarter_texture(quarter).data());
    texture(1, 0xFF302010u);
    texture(2, 4, 4, quarter_texture(other).data());
    r3d_set_option(s, R3D_OPT_EFFECT_AMBIENT, 0);
    Mesh *m = quad();
    for (int32_t k = 0; k < m->face_count; k++) {
        m->faces[k].texture = 1;
        m->faces[k].texture2 = 2;
    }
    RenderObject *o = batched(m, ROBJ_NORMAL | ROBJ_UV0 | ROBJ_ENVIRONMENT);
    ASSERT_TRUE(o);
    const float centre[3] = {-2.0f, -2.0f, -4.0f};  // top right quarter, light 0.8165
    memcpy(o->position, centre, sizeof o->position);
    for (int32_t e : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << "e " << e);
        r3d_set_option(s, R3D_OPT_ENVIRONMENT_ONLY, e);
        r3d_bind_texture(s, 0);
        ASSERT_EQ(draw_frame(o), D3D_OK);
        Rgb map = e == 1 ? quarter[0][1] : other[0][1];
        Rgb lit = combine(Op::Modulate, map, {0.8165f * 255, 0.8165f * 255, 0.8165f * 255});
        EXPECT_RGB(pixel(FAR_EDGE, NEAR_EDGE), rgb_word(combine(Op::Add, lit, {0x10, 0x20, 0x30})));
    }
}

TEST_F(SurfaceChoiceTest, AnEnvironmentEffectWithoutAValidTechniqueFailsTheDraw) {
    MockEffect unusable({"T0", "T1"}, {"T0", "T1"});
    s->builtin_effects[R3D_EFFECT_ENVIRONMENT_B] = &unusable;
    RenderObject *o = plain(quad(), KIND5_ENVIRONMENT);
    EXPECT_EQ(draw_frame(o), D3DERR_INVALIDCALL);
    EXPECT_TRUE(unusable.parameters_set.empty());
    s->builtin_effects[R3D_EFFECT_ENVIRONMENT_B] = nullptr;
}

// Releasing a device empties the effect entries but not the flag that says
// A and B were made; the next environment draw makes them again.
TEST_F(SurfaceBatchTest, EnvironmentEffectsAreMadeAgainWhenTheirEntriesAreEmpty) {
    RenderObject *o = plain(quad(), KIND5_ENVIRONMENT);
    s->builtin_effects_made = 1;
    EXPECT_EQ(draw_frame(o), D3D_OK);
    EXPECT_NE(s->builtin_effects[R3D_EFFECT_ENVIRONMENT_A], nullptr);
    EXPECT_NE(s->builtin_effects[R3D_EFFECT_ENVIRONMENT_B], nullptr);
    EXPECT_EQ(s->builtin_effects_made, 1);
}

} // namespace
