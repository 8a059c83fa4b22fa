// Lightmaps of hand-made quads against hand-computed texels, read back from
// the blocks' pixel copies in a real renderer: light, fade and saturation, the
// masks, the direction map, size codes and uv2, the block layout in the
// atlases, windows, and the inputs that must not divide by zero.
#include "scene/scene_lightmap_compute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crt_rand.h"
#include "render/lightmap_atlas.h"
#include "render/renderer_fixture.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_lights.h"
#include "scene/scene_record.h"

namespace {

using Texel = std::vector<int>;

// Texels computed through a group's own mapping (its normal a rounding away
// from the axis) may land one step below the hand-computed value.
bool texel_near(const Texel &a, const Texel &b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); k++)
        if (std::abs(a[k] - b[k]) > 1) return false;
    return true;
}
#define EXPECT_TEXEL_NEAR(a, b) EXPECT_PRED2(texel_near, a, b)

class LightmapComputeTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        sc = scene_record_construct();
        sc->renderer = s;
        sc->lightmap_size = 16;
        sc->random_occlusion = 0;
        sc->soft_shadows = 0;
        sc->lightmap_resolution_mode = 2;  // full-size blocks unless a test says otherwise
        sc->light_fade_distance = 12.0f;
        set3(sc->ambient_colour_a, 0.2f, 0.2f, 0.2f);
        set3(sc->ambient_colour_b, 0.1f, 0.1f, 0.1f);
        lightmap_recreate_textures(sc);
    }
    void TearDown() override {
        for (int32_t i = 0; i < sc->first_count; i++) {
            mesh_destroy(sc->first_set[i]);
            sc->first_set[i] = nullptr;
        }
        sc->first_count = 0;
        for (TextureImage &t : sc->textures) t.pixels = nullptr;
        r3d_lightmaps_free_all(s);
        sc->renderer = nullptr;
        RendererTest::TearDown();
    }
    static void set3(float *c, float r, float g, float b) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
    }
    // A square of side `side` in the plane y = 0, centred on `centre`, facing
    // up (-y), with uv equal to x and z; every slot empty.
    int32_t add_quad(float side, Vec3 centre = {0, 0, 0}, int32_t kind = MESH_KIND_ORDINARY) {
        Mesh *m = mesh_new();
        mesh_alloc(m, 4, 2);
        float h = side * 0.5f;
        const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        for (int k = 0; k < 4; k++) {
            MeshVertex &v = m->vertices[k];
            v.pos = {corners[k][0], 0.0f, corners[k][1]};
            v.normal = {0.0f, -1.0f, 0.0f};
            v.uv[0] = corners[k][0];
            v.uv[1] = corners[k][1];
        }
        const int32_t faces[2][3] = {{0, 3, 1}, {1, 3, 2}};
        for (int f = 0; f < 2; f++) {
            for (int k = 0; k < 3; k++) m->faces[f].v[k] = faces[f][k];
            m->faces[f].normal = {0.0f, -1.0f, 0.0f};
        }
        mesh_link_faces(m);
        m->position = centre;
        m->kind = kind;
        for (int32_t &slot : m->slots) slot = -1;
        int32_t i = sc->first_count++;
        sc->first_set[i] = m;
        return i;
    }
    int32_t add_light(Vec3 p, Vec3 colour, float attenuation, float range) {
        int32_t i = s->light_count++;
        LightSlot &l = s->lights[i];
        l.position[0] = p.x, l.position[1] = p.y, l.position[2] = p.z;
        l.colour[0] = colour.x, l.colour[1] = colour.y, l.colour[2] = colour.z;
        l.attenuation = attenuation;
        l.range = range;
        return i;
    }
    LightmapBlock &block(int32_t b) { return list_lightmap_block_at(&s->lightmap_blocks, b)->value; }
    // Texel (x, y) of a block's pixel copy, four bytes.
    Texel texel(int32_t b, int32_t x, int32_t y) {
        LightmapBlock &k = block(b);
        int32_t side = k.width * sc->lightmap_size / 4;
        const uint8_t *p = k.copy.data() + (size_t(y) * side + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Texel of light mask m (1..7) or of the direction map (m = 0).
    Texel mask_texel(int32_t object, int32_t m, int32_t x, int32_t y) {
        int32_t first = sc->first_set[object]->faces[0].lightmap_block;
        int32_t offsets[8] = {1, 0, 2, 3, 4, 5, 6, 7};
        return texel(first + offsets[m], x, y);
    }
    const std::vector<uint8_t> &mask_copy(int32_t object, int32_t m) {
        int32_t first = sc->first_set[object]->faces[0].lightmap_block;
        int32_t offsets[8] = {1, 0, 2, 3, 4, 5, 6, 7};
        return block(first + offsets[m]).copy;
    }
    SceneRecord *sc = nullptr;
};

TEST_F(LightmapComputeTest, BaseBlocks) {
    ASSERT_EQ(s->lightmap_blocks.count, 8);
    const Texel expected[8] = {{51, 51, 51, 255},   {17, 17, 40, 255}, {127, 127, 0, 255}, {25, 25, 25, 255},
                               {0, 0, 0, 0},        {0, 0, 0, 0},      {0, 0, 0, 0},       {0, 0, 0, 0}};
    for (int32_t b = 0; b < 8; b++) {
        SCOPED_TRACE(b);
        EXPECT_EQ(texel(b, 0, 0), expected[b]);
        EXPECT_EQ(texel(b, 15, 15), expected[b]);
        EXPECT_EQ(block(b).slot, block(0).slot + b);
        EXPECT_EQ(block(b).width, 4);
    }
}

// One light 1 above the centre of a 4 x 4 quad: every corner texel is 3 from
// it, facing it at cos 1/3.
TEST_F(LightmapComputeTest, OneLightOverAQuad) {
    struct Case {
        const char *name;
        float attenuation;
        float fade;
        Texel corner;
    } cases[] = {
        // 0.1 + (1, 0.5, 0) / (1 x 3) x 1/3
        {"plain", 1.0f, 12.0f, {53, 39, 25, 255}},
        // d = 3 beyond 0.7 x 4: x (1 - sqrt(0.2 / 1.2))
        {"faded", 1.0f, 4.0f, {42, 33, 25, 255}},
        {"saturated", 0.01f, 12.0f, {255, 255, 25, 255}},
        {"at the fade distance", 1.0f, 3.0f, {25, 25, 25, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s->light_count = 0;
        int32_t q = add_quad(4.0f);
        sc->first_set[q]->slots[0] = add_light({0, -1, 0}, {1, 0.5f, 0}, c.attenuation, 100.0f);
        sc->light_fade_distance = c.fade;
        scene_compute_object_lightmaps(sc, q);
        for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) EXPECT_EQ(mask_texel(q, 1, x, y), c.corner);
        // Mask 2 leaves slot 0's light out.
        EXPECT_EQ(mask_texel(q, 2, 0, 0), (Texel{25, 25, 25, 255}));
        EXPECT_EQ(mask_texel(q, 3, 0, 0), c.corner);
    }
}

TEST_F(LightmapComputeTest, MasksCombineTheFirstThreeSlotsAndAlwaysTheLastThree) {
    int32_t q = add_quad(4.0f);
    const float colours[6] = {0.2f, 0.4f, 0.8f, 1.6f, 0.0f, 0.0f};
    for (int32_t p = 0; p < 4; p++)
        // Lights far above with a long range: a light adds about its colour x 0.1,
        // so masks 1 to 7 step up by about 5 in red.
        sc->first_set[q]->slots[p] = add_light({0, -100, 0}, {colours[p], 0, 0}, 0.1f, 1000.0f);
    sc->light_fade_distance = 1000.0f;
    // Rather than restate the formula, compare masks with each other: the red
    // channel of mask m grows with every light it includes.
    for (int32_t single : {0, 1}) {
        SCOPED_TRACE(single);
        sc->single_light_pass = single;
        scene_compute_object_lightmaps(sc, q);
        int32_t red[8] = {};
        for (int32_t m = 1; m < 8; m++) red[m] = mask_texel(q, m, 0, 0)[0];
        if (single) {
            // One pass: masks 2, 4, 6 are the ambient alone, 3, 5, 7 equal mask 1.
            for (int32_t m : {2, 4, 6}) EXPECT_EQ(mask_copy(q, m), mask_copy(q, 2));
            EXPECT_EQ(red[2], 25);
            for (int32_t m : {3, 5, 7}) EXPECT_EQ(mask_copy(q, m), mask_copy(q, 1));
            EXPECT_GT(red[1], 25);
        } else {
            // Slot 3 is in every mask; bits 1, 2, 4 add slots 0, 1, 2.
            EXPECT_GT(red[2], 25);
            EXPECT_LT(red[1], red[2]);
            EXPECT_LT(red[2], red[3]);
            EXPECT_LT(red[3], red[4]);
            EXPECT_LT(red[4], red[5]);
            EXPECT_LT(red[5], red[6]);
            EXPECT_LT(red[6], red[7]);
        }
    }
}

TEST_F(LightmapComputeTest, DirectionMapAndLightsThatDoNotReach) {
    const Texel straight = {128, 128, 255, 128};
    const Texel ambient = {25, 25, 25, 255};
    struct Case {
        const char *name;
        Vec3 light;
        float range;
        float fade;
        bool turns;  // the direction map leaves (128, 128, 255)
    } cases[] = {
        {"no light", {0, 0, 0}, 0.0f, 12.0f, false},
        {"behind the face", {1, 2, 0}, 100.0f, 12.0f, false},
        {"beyond the range", {1, -2, 0}, 1.0f, 12.0f, true},
        {"beyond the fade distance", {1, -2, 0}, 100.0f, 1.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s->light_count = 0;
        int32_t q = add_quad(4.0f);
        if (c.range > 0.0f) sc->first_set[q]->slots[0] = add_light(c.light, {1, 1, 1}, 1.0f, c.range);
        sc->light_fade_distance = c.fade;
        for (bool soft : {false, true}) {
            sc->soft_shadows = soft;
            scene_compute_object_lightmaps(sc, q);
            for (auto [x, y] : {std::pair{0, 0}, {9, 3}, {15, 15}}) {
                EXPECT_EQ(mask_texel(q, 1, x, y), ambient);
                Texel d = mask_texel(q, 0, x, y);
                if (c.turns)
                    EXPECT_NE(d, straight);
                else
                    EXPECT_EQ(d, straight);
            }
        }
    }
}

TEST_F(LightmapComputeTest, DirectionTexelOfASideLight) {
    int32_t q = add_quad(4.0f);
    sc->first_set[q]->slots[0] = add_light({50, -50, 0}, {1, 1, 1}, 1.0f, 1000.0f);
    sc->light_fade_distance = 1000.0f;
    scene_compute_object_lightmaps(sc, q);
    // The light leans along x: the direction tilts away from (128, 128, 255)
    // but keeps a large w.
    for (auto [x, y] : {std::pair{0, 0}, {15, 15}}) {
        Texel d = mask_texel(q, 0, x, y);
        EXPECT_GT(std::abs(d[0] - 128) + std::abs(d[1] - 128), 40);
        EXPECT_GT(d[2], 160);
        EXPECT_LT(d[2], 255);
        EXPECT_EQ(d[3], 128);
    }
}

TEST_F(LightmapComputeTest, AmbientBySoftModeKindAndWater) {
    const int32_t a = 51, b = 25;
    struct Case {
        bool soft;
        int32_t kind;
        bool underwater;
        int32_t red;
    } cases[] = {
        {true, MESH_KIND_ORDINARY, false, b},  {true, MESH_KIND_ZONE, false, a},
        {true, MESH_KIND_COLLISION, false, a}, {true, MESH_KIND_ZONE, true, 0},
        {false, MESH_KIND_ZONE, false, a},     {false, MESH_KIND_ZONE, true, 0},
        {false, MESH_KIND_ORDINARY, true, b},  {false, MESH_KIND_COLLISION, false, b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "soft " << c.soft << " kind " << c.kind << " underwater " << c.underwater);
        int32_t q = add_quad(4.0f, {0, 0, 0}, c.kind);
        if (c.underwater) strcpy(sc->first_set[q]->name, "POOL_UNDERWATER_1");
        sc->soft_shadows = c.soft;
        scene_compute_object_lightmaps(sc, q);
        EXPECT_EQ(mask_texel(q, 1, 3, 3)[0], c.red);
    }
}

TEST_F(LightmapComputeTest, SizeCodesAndTexelCentres) {
    struct Case {
        float side;
        int32_t mode;
        int32_t kind;
        int32_t code;
    } cases[] = {
        {2.0f, 0, MESH_KIND_ORDINARY, 1},  {2.5f, 0, MESH_KIND_ORDINARY, 2}, {5.9f, 0, MESH_KIND_ORDINARY, 2},
        {6.0f, 0, MESH_KIND_ORDINARY, 4},  {2.0f, 1, MESH_KIND_ORDINARY, 1}, {2.0f, 1, MESH_KIND_ZONE, 4},
        {2.0f, 2, MESH_KIND_ORDINARY, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " mode " << c.mode << " kind " << c.kind);
        sc->lightmap_resolution_mode = c.mode;
        int32_t q = add_quad(c.side, {0, 0, 0}, c.kind);
        scene_compute_object_lightmaps(sc, q);
        const Mesh *m = sc->first_set[q];
        EXPECT_EQ(block(m->faces[0].lightmap_block).width, c.code);
        // D = code x 16 / 4 texels: 0..1 moves onto 0.5 / D .. 1 - 0.5 / D.
        float d = float(c.code * 4), lo = 1.0f, hi = 0.0f;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            EXPECT_EQ(m->vertices[v].lightmap_scale, float(c.code));
            for (float t : m->vertices[v].uv2) lo = std::min(lo, t), hi = std::max(hi, t);
        }
        EXPECT_NEAR(lo, 0.5f / d, 1e-5f);
        EXPECT_NEAR(hi, 1.0f - 0.5f / d, 1e-5f);
        if (c.code == 1) {
            EXPECT_NEAR(lo, 0.125f, 1e-5f);
            EXPECT_NEAR(hi, 0.875f, 1e-5f);
        }
    }
}

TEST_F(LightmapComputeTest, DownsamplingPicksEveryFourthOrSecondTexel) {
    std::vector<uint8_t> in(16 * 16 * 4);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) {
            uint8_t *p = &in[(y * 16 + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 9;
        }
    const uint8_t *four = lightmap_downsample4(sc, in.data());
    EXPECT_EQ(four, sc->scratch);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++) {
            EXPECT_EQ(four[(y * 4 + x) * 4], 4 * x);
            EXPECT_EQ(four[(y * 4 + x) * 4 + 1], 4 * y);
            EXPECT_EQ(four[(y * 4 + x) * 4 + 3], 9);
        }
    const uint8_t *two = lightmap_downsample2(sc, in.data());
    EXPECT_EQ(two[(7 * 8 + 5) * 4], 10);
    EXPECT_EQ(two[(7 * 8 + 5) * 4 + 1], 14);
}

TEST_F(LightmapComputeTest, SkippedObjectKeepsItsBlocks) {
    int32_t q = add_quad(4.0f);
    Mesh *m = sc->first_set[q];
    m->faces[0].lightmap_block = 77;
    m->vertices[0].uv2[0] = 0.3f;
    sc->lightmap_skip[q] = 1;
    scene_compute_object_lightmaps(sc, q);
    sc->lightmap_skip[q] = 0;
    EXPECT_EQ(m->faces[0].lightmap_block, 77);
    EXPECT_EQ(m->vertices[0].uv2[0], 0.3f);
    EXPECT_EQ(s->lightmap_blocks.count, 8);
}

// Eight blocks per group, each in the next atlas texture at the same place,
// also once the first eight atlases are full and the groups move on.
TEST_F(LightmapComputeTest, GroupBlocksLandInConsecutiveAtlasTextures) {
    sc->lightmap_resolution_mode = 0;
    const float sides[3] = {6.0f, 3.0f, 2.0f};  // codes 4, 2, 1
    for (int32_t k = 0; k < 80; k++) {
        int32_t q = add_quad(k < 70 ? 6.0f : sides[k % 3]);
        scene_compute_object_lightmaps(sc, q);
        int32_t first = sc->first_set[q]->faces[0].lightmap_block;
        ASSERT_GE(first, 8 + 8 * k);  // base blocks, then eight per group in order
        EXPECT_EQ(first, 8 + 8 * k);
        EXPECT_EQ(sc->first_set[q]->faces[1].direction_block, first + 1);
        for (int32_t b = 1; b < 8; b++) {
            EXPECT_EQ(block(first + b).slot, block(first).slot + b);
            EXPECT_EQ(block(first + b).cell_x, block(first).cell_x);
            EXPECT_EQ(block(first + b).cell_y, block(first).cell_y);
            EXPECT_EQ(block(first + b).sub_x, block(first).sub_x);
            EXPECT_EQ(block(first + b).sub_y, block(first).sub_y);
        }
    }
    // 70 full-size cells do not fit the 64 of one atlas: the lanes moved on.
    EXPECT_GT(block(s->lightmap_blocks.count - 1).slot, 15);
}

class WindowTest : public LightmapComputeTest {
protected:
    void SetUp() override {
        LightmapComputeTest::SetUp();
        sc->soft_shadows = 1;
        sc->sun_direction = {0, 1, 0};
        set3(sc->sun_colour, 0.5f, 0.5f, 0.5f);
        floor = add_quad(4.0f);
        sc->first_set[floor]->slots[0] = SCENE_SUN_LIGHT;
        for (int32_t i = 0; i < 4; i++) picture[i * 4] = 255, picture[i * 4 + 3] = 255;  // red
        TextureImage &t = sc->textures[5];
        t.used = 1;
        t.kind = 2;
        t.pixels = picture;
        t.width = t.height = 2;
    }
    int32_t add_window(Vec3 centre) {
        int32_t w = add_quad(4.0f, centre);
        Mesh *m = sc->first_set[w];
        for (int32_t f = 0; f < m->face_count; f++) m->faces[f].texture = 5;
        m->prep_flag = 1;
        return w;
    }
    uint8_t picture[16] = {};
    int32_t floor = 0;
};

TEST_F(WindowTest, TheSunReachesOnlyThroughAWindow) {
    scene_compute_object_lightmaps(sc, floor);
    EXPECT_TEXEL_NEAR(mask_texel(floor, 1, 5, 5), (Texel{153, 153, 153, 255}));  // 0.1 + 0.5
    add_window({20, -3, 0});  // off to the side: the sun passes no window
    scene_compute_object_lightmaps(sc, floor);
    EXPECT_EQ(mask_texel(floor, 1, 5, 5), (Texel{25, 25, 25, 255}));
    add_window({0, -3, 0});  // above the floor: the last window decides
    scene_compute_object_lightmaps(sc, floor);
    EXPECT_EQ(mask_texel(floor, 1, 5, 5), (Texel{255, 25, 25, 255}));
    // Plain mode has no window step.
    sc->soft_shadows = 0;
    scene_compute_object_lightmaps(sc, floor);
    EXPECT_TEXEL_NEAR(mask_texel(floor, 1, 5, 5), (Texel{153, 153, 153, 255}));
}

TEST_F(WindowTest, PictureTexelAtTheCrossing) {
    int32_t w = add_window({0, -3, 0});
    // Texel (1, 0) green: the quad's uv run from -2 to 2, so u in 0.5..1
    // (mod 1) lands on texel column 1.
    picture[4] = 0, picture[5] = 255;
    float r = -1, g = -1, b = -1;
    lightmap_sun_through_window(sc, sc->first_set[w], {0.75f, 0, 0.25f}, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.0f);
    EXPECT_FLOAT_EQ(g, 1.0f);
    // 2 x u truncated, negative columns wrapping upwards: u = -1.25 gives
    // column -2, which is 0 (red); u = -0.75 gives -1, which is 1 (green).
    lightmap_sun_through_window(sc, sc->first_set[w], {-1.25f, 0, 0.25f}, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.0f);
    lightmap_sun_through_window(sc, sc->first_set[w], {-0.75f, 0, 0.25f}, &r, &g, &b);
    EXPECT_FLOAT_EQ(g, 1.0f);
    lightmap_sun_through_window(sc, sc->first_set[w], {0.25f, 0, 0.25f}, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    lightmap_sun_through_window(sc, sc->first_set[w], {30, 0, 0}, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0.0f);
}

// Inputs that divide by zero in the plain formulas: every texel stays finite
// (the clamp keeps 0..255) and follows the saturation rule.
TEST_F(LightmapComputeTest, NoDivisionByZero) {
    struct Case {
        const char *name;
        Vec3 light;
        float attenuation, range, fade;
        Vec3 sun;
        float sun_colour;
        int32_t min_red, max_red;  // over the texels of mask 1
    } cases[] = {
        {"attenuation 0", {0, -1, 0}, 0.0f, 100.0f, 12.0f, {0, 1, 0}, 0.0f, 255, 255},
        {"light on a corner texel", {-2, 0, -2}, 1.0f, 100.0f, 12.0f, {0, 1, 0}, 0.0f, 25, 255},
        {"range 0", {0, -1, 0}, 1.0f, 0.0f, 12.0f, {0, 1, 0}, 0.0f, 25, 25},
        {"range 0, light on a corner texel", {-2, 0, -2}, 1.0f, 0.0f, 12.0f, {0, 1, 0}, 0.0f, 25, 255},
        {"fade 0", {0, -1, 0}, 1.0f, 100.0f, 0.0f, {0, 1, 0}, 0.0f, 25, 25},
        {"sun without direction", {0, 100, 0}, 1.0f, 1.0f, 12.0f, {0, 0, 0}, 1.0f, 25, 25},
    };
    for (bool soft : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (soft ? " soft" : " plain"));
            s->light_count = 0;
            sc->soft_shadows = soft;
            int32_t q = add_quad(4.0f);
            sc->first_set[q]->slots[0] = add_light(c.light, {1, 0, 0}, c.attenuation, c.range);
            sc->first_set[q]->slots[1] = SCENE_SUN_LIGHT;
            sc->first_set[q]->slots[2] = -7;
            sc->first_set[q]->slots[3] = 5000;  // outside the light table: adds nothing
            sc->light_fade_distance = c.fade;
            sc->sun_direction = c.sun;
            set3(sc->sun_colour, c.sun_colour, c.sun_colour, c.sun_colour);
            scene_compute_object_lightmaps(sc, q);
            int32_t lo = 255, hi = 0;
            for (int32_t y = 0; y < 16; y++)
                for (int32_t x = 0; x < 16; x++) {
                    Texel t = mask_texel(q, 1, x, y);
                    lo = std::min(lo, t[0]), hi = std::max(hi, t[0]);
                    EXPECT_EQ(t[1], 25);
                    EXPECT_GE(mask_texel(q, 0, x, y)[2], 128);  // w never points behind the face
                }
            EXPECT_EQ(lo, c.min_red);
            EXPECT_EQ(hi, c.max_red);
        }
}

TEST(GapTable, DrawnFromTheSharedSequence) {
    SceneRecord *sc = scene_record_construct();
    crt_srand(1);
    scene_build_gap_table(sc);
    ASSERT_NE(sc->random_table, nullptr);
    int32_t open = 0;
    for (int32_t i = 0; i < 128 * 128; i++) {
        ASSERT_TRUE(sc->random_table[i] == 0 || sc->random_table[i] == 700);
        open += sc->random_table[i] == 700;
    }
    // Swaps keep the count: half the cells (odd row + column) plus 61.9 % of
    // the other half open, drawn from the same sequence every time.
    EXPECT_GT(open, 128 * 128 / 2 + 128 * 128 / 2 * 55 / 100);
    EXPECT_LT(open, 128 * 128 / 2 + 128 * 128 / 2 * 69 / 100);
    std::vector<int32_t> first(sc->random_table, sc->random_table + 128 * 128);
    crt_srand(1);
    scene_build_gap_table(sc);
    EXPECT_EQ(std::vector<int32_t>(sc->random_table, sc->random_table + 128 * 128), first);
    crt_srand(1);
}

}  // namespace
