// Maps derived from height maps: normal texels (flat, alpha, wrapping,
// slope direction), the blur, horizon bytes, both sun-lit variants, and on a
// real renderer the slots each setting makes, releases or leaves alone.
#include "scene/scene_bump_maps.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "render/texture_manager.h"
#include "scene_render_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes normals_of(const Bytes &heights, int32_t w, int32_t h) {
    Bytes out(size_t(w) * h * 4);
    bump_normal_texels(heights.data(), w, h, out.data());
    return out;
}

TEST(BumpTexels, FlatMapGivesUpNormalsAndOpenHorizons) {
    Bytes flat(8 * 4, 0);
    Bytes n = normals_of(flat, 8, 4);
    Bytes horizon(8 * 4 * 4);
    bump_horizon_texels(flat.data(), 8, 4, horizon.data());
    for (size_t i = 0; i < flat.size(); i++) {
        EXPECT_EQ(n[4 * i], 128);
        EXPECT_EQ(n[4 * i + 1], 128);
        EXPECT_EQ(n[4 * i + 2], 255);
        EXPECT_EQ(n[4 * i + 3], 0);
        for (int c = 0; c < 4; c++) EXPECT_EQ(horizon[4 * i + c], 255);
    }
}

TEST(BumpTexels, AlphaIsTheHeightLess32) {
    const uint8_t heights[] = {0, 31, 32, 40, 255};
    const uint8_t alpha[] = {0, 0, 0, 8, 223};
    for (int i = 0; i < 5; i++) {
        Bytes flat(4 * 4, heights[i]);
        EXPECT_EQ(normals_of(flat, 4, 4)[3], alpha[i]) << int(heights[i]);
    }
}

TEST(BumpTexels, SlopesTiltTheNormalAndNeighboursWrap) {
    // One raised column at x = 0 of an 8 x 2 map.
    Bytes heights(8 * 2, 0);
    heights[0] = heights[8] = 200;
    Bytes n = normals_of(heights, 8, 2);
    // x = 1 has the raised column on its left: the normal leans towards -x
    // (byte 0 below 128); x = 7 has it on its right through the wrap.
    EXPECT_LT(n[4 * 1], 128);
    EXPECT_GT(n[4 * 7], 128);
    EXPECT_EQ(n[4 * 4], 128);  // far from the column: flat
    // A row above and below of equal height: no tilt along y.
    EXPECT_EQ(n[4 * 1 + 1], 128);
}

TEST(BumpTexels, BlurWeighsTheNeighbourhoodWithoutWrapping) {
    Bytes heights(5 * 3, 0);
    heights[5 + 0] = 160;  // (0, 1), on the left edge
    height_blur3x3(5, heights.data(), 3);
    EXPECT_EQ(heights[5 + 0], 40);  // 4 x 160 >> 4
    EXPECT_EQ(heights[5 + 1], 20);  // 2 x 160 >> 4
    EXPECT_EQ(heights[0], 20);
    EXPECT_EQ(heights[1], 10);
    EXPECT_EQ(heights[5 + 4], 0);   // the right edge does not see it
    EXPECT_EQ(heights[5 + 2], 0);
}

TEST(BumpTexels, HorizonDropsTowardsHigherGround) {
    Bytes heights(16 * 1, 0);
    heights[5] = 255;
    Bytes horizon(16 * 4);
    bump_horizon_texels(heights.data(), 16, 1, horizon.data());
    // x = 3 sees the peak 2 steps away towards +x: g = (2/255) / sqrt((2/255)^2 + 1).
    const int two_steps = int((2 / 255.0f) / std::sqrt((2 / 255.0f) * (2 / 255.0f) + 1.0f) * 255.0f);
    EXPECT_EQ(horizon[4 * 3 + 0], two_steps);
    EXPECT_EQ(horizon[4 * 3 + 2], 255);  // nothing higher towards -x
    EXPECT_EQ(horizon[4 * 7 + 2], two_steps);
    EXPECT_EQ(horizon[4 * 7 + 0], 255);
    // 7 steps is the reach: x = 14 sees the peak through the wrap (16 - 14 + 5 = 7).
    EXPECT_LT(horizon[4 * 14 + 0], 255);
    EXPECT_EQ(horizon[4 * 13 + 0], 255);
    EXPECT_EQ(horizon[4 * 5 + 0], 255);  // the peak itself sees nothing higher
}

// The horizon rule read literally: every direction, every step up to 7,
// positions wrapped into the map.
Bytes horizon_reference(const Bytes &h, int32_t w, int32_t ht) {
    const int32_t step[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const float sign[4] = {1, 1, 1, -1};
    Bytes out(size_t(w) * ht * 4);
    for (int32_t y = 0; y < ht; y++)
        for (int32_t x = 0; x < w; x++)
            for (int32_t i = 0; i < 4; i++) {
                float g = 1.0f;
                for (int32_t k = 1; k <= 7; k++) {
                    const int32_t sx = ((x + k * step[i][0]) % w + w) % w, sy = ((y + k * step[i][1]) % ht + ht) % ht;
                    const float d = (h[size_t(sy) * w + sx] / 255.0f - h[size_t(y) * w + x] / 255.0f) * sign[i];
                    if (d > 0) g = std::min(g, (k / 255.0f) / std::sqrt((k / 255.0f) * (k / 255.0f) + d * d));
                }
                out[(size_t(y) * w + x) * 4 + i] = uint8_t(int32_t(g * 255.0f));
            }
    return out;
}

TEST(BumpTexels, HorizonMatchesTheRuleOnOddSizedMaps) {
    uint32_t seed = 12345;
    for (auto [w, ht] : {std::pair<int32_t, int32_t>{13, 9}, {3, 5}, {1, 1}, {32, 2}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(ht));
        Bytes h(size_t(w) * ht);
        for (uint8_t &v : h) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        Bytes out(h.size() * 4);
        bump_horizon_texels(h.data(), w, ht, out.data());
        EXPECT_EQ(out, horizon_reference(h, w, ht));
    }
}

TEST(BumpTexels, SunlitVariantsDoubleUnderAnOverheadSunAndVanishUnderADownwardOne) {
    const Bytes flat = normals_of(Bytes(4, 0), 2, 2);
    const Bytes image = {100, 200, 0, 77, 100, 200, 0, 77, 100, 200, 0, 77, 100, 200, 0, 77};
    const float ambient[3] = {1.0f, 1.0f, 0.5f};
    struct Case {
        float sun_y;
        bool b;
        int r, g, blue, a;
    };
    const Case cases[] = {
        {1.0f, false, 200, 255, 0, 77},   // 100 doubled; 200 doubled clamps to 255
        {1.0f, true, 200, 255, 0, 255},   // x 256, at most 255; alpha 255
        {-1.0f, false, 0, 0, 0, 77},
        {-1.0f, true, 0, 0, 0, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sun_y) + (c.b ? " B" : " A"));
        const float sun[3] = {0.0f, c.sun_y, 0.0f};
        Bytes out(image.size());
        ASSERT_TRUE(bump_sunlit_texels(image.data(), 2, 2, flat.data(), 2, 2, sun, ambient, c.b, out.data()));
        EXPECT_NEAR(out[0], c.r, 1);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.blue);
        EXPECT_EQ(out[3], c.a);
    }
    // Variant B: the ambient clamp comes before the scale to 256.
    const float bright[3] = {3.0f, 3.0f, 3.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    Bytes out(image.size());
    bump_sunlit_texels(image.data(), 2, 2, flat.data(), 2, 2, up, bright, true, out.data());
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 0);
    EXPECT_FALSE(bump_sunlit_texels(image.data(), SCENE_SUNLIT_MAX_SIDE + 1, 1, flat.data(), 2, 2, up, bright, true,
                                    out.data()));
}

class BumpSlotsTest : public SceneRenderTest {
protected:
    bool has(int32_t n) const { return s->textures->table && s->textures->table[n] != nullptr; }
    void image(int32_t k) {
        TextureImage &t = sc->textures[k];
        t.used = 1;
        t.width = t.height = 4;
        t.pixels = static_cast<uint8_t *>(malloc(64));
        for (int i = 0; i < 64; i++) t.pixels[i] = 90;
    }
    void TearDown() override {
        for (TextureImage &t : sc->textures) {
            free(t.pixels);
            t.pixels = nullptr;
        }
        SceneRenderTest::TearDown();
    }
    const Bytes heights = Bytes(16, 60);
};

TEST_F(BumpSlotsTest, SettingsChooseTheSlotsMade) {
    struct Case {
        const char *what;
        int32_t vertex_buffer_mode, bump_mode, sunlit;
        bool normal, blurred, horizon, sunlit_copy;
    };
    const Case cases[] = {
        {"no vertex buffers: nothing", 0, 1, 1, false, false, false, false},
        {"normal map only", 1, 0, 0, true, false, false, false},
        {"with bump mode", 1, 1, 0, true, true, true, false},
        {"with sun-lit copies", 1, 0, 1, true, false, false, true},
    };
    image(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t n : {133, 261, 389, 645}) tex_release_slot(s->textures, n);
        sc->vertex_buffer_mode = c.vertex_buffer_mode;
        sc->bump_mode = c.bump_mode;
        sc->sunlit_textures = c.sunlit;
        scene_build_bump_map(sc, 5, heights.data(), 4, 4);
        EXPECT_EQ(has(133), c.normal);
        EXPECT_EQ(has(261), c.blurred);
        EXPECT_EQ(has(389), c.horizon);
        EXPECT_EQ(has(645), c.sunlit_copy);
    }
}

TEST_F(BumpSlotsTest, BumpModeOffReleasesEarlierBlurredAndHorizonMaps) {
    sc->bump_mode = 1;
    scene_build_bump_map(sc, 2, heights.data(), 4, 4);
    ASSERT_TRUE(has(258));
    ASSERT_TRUE(has(386));
    sc->bump_mode = 0;
    scene_build_bump_map(sc, 2, heights.data(), 4, 4);
    EXPECT_FALSE(has(258));
    EXPECT_FALSE(has(386));
    EXPECT_TRUE(has(130));
}

TEST_F(BumpSlotsTest, SunlitBuilderMakesOnlyTheCopy) {
    image(4);
    for (int32_t sunlit : {0, 1}) {
        SCOPED_TRACE(sunlit);
        sc->sunlit_textures = sunlit;
        scene_build_sunlit_texture(sc, 4, heights.data(), 4, 4);
        EXPECT_FALSE(has(132));  // the normal map stays in memory
        EXPECT_EQ(has(644), sunlit == 1);
    }
    ASSERT_TRUE(has(644));
    EXPECT_EQ(s->textures->table[644]->width, 4);
}

TEST_F(BumpSlotsTest, FontPagesAreNotReplaced) {
    const Bytes page(16 * 4, 255);
    s->textures->group = "FONT";
    tex_set_from_pixels(s->textures, 246, 4, 4, page.data(), 4, 4, 0);
    s->textures->group = nullptr;
    TextureSlot *font = s->textures->table[246];
    ASSERT_NE(font, nullptr);
    scene_build_bump_map(sc, 118, heights.data(), 4, 4);
    EXPECT_EQ(s->textures->table[246], font);
    EXPECT_EQ(s->textures->table[246]->width, 4);
}

TEST_F(BumpSlotsTest, EnsureGivesAMissingHeightMapZerosOnce) {
    scene_ensure_bump_map(sc, 9);
    TextureImage &map = sc->textures[9 + SCENE_HEIGHT_MAP_BASE];
    EXPECT_EQ(map.used, 1);
    EXPECT_EQ(map.width, 16);
    EXPECT_EQ(map.height, 16);
    ASSERT_NE(map.pixels, nullptr);
    EXPECT_EQ(map.pixels[255], 0);
    EXPECT_TRUE(has(137));
    uint8_t *first = map.pixels;
    scene_ensure_bump_map(sc, 9);
    EXPECT_EQ(map.pixels, first);

    // The whole-scene rebuild takes every used height map.
    tex_release_slot(s->textures, 137);
    scene_build_all_bump_maps(sc);
    EXPECT_TRUE(has(137));
    EXPECT_FALSE(has(138));
}

}  // namespace
