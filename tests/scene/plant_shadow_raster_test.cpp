// The silhouette rasteriser: coverage of a triangle, winding, span and row
// clipping, the layered blend towards white, texture wrap; plant bounds; the
// coverage map of a flat or missing plant.
#include "scene/plant_shadow_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "scene/plant_records.h"
#include "scene/scene_record.h"

namespace {

struct Raster {
    explicit Raster(int32_t w, int32_t h, const uint8_t *map = nullptr, int32_t mw = 0, int32_t mh = 0)
        : pixels(size_t(w) * size_t(h), RasterPixel{0, 10000.0f}) {
        t.pixels = pixels.data();
        t.width = w;
        t.height = h;
        t.texture = map;
        t.texture_width = mw;
        t.texture_height = mh;
    }
    uint8_t low(int32_t x, int32_t y) const { return uint8_t(pixels[size_t(y) * size_t(t.width) + size_t(x)].colour & 0xFF); }
    int32_t covered() const {
        int32_t n = 0;
        for (const RasterPixel &p : pixels) n += p.colour != 0;
        return n;
    }
    std::vector<RasterPixel> pixels;
    RasterTarget t;
};

const uint8_t kSolid[1] = {255};
const float kUv[3][2] = {{0, 0}, {0, 0}, {0, 0}};

TEST(PlantShadowRaster, TriangleCoverageAndWinding) {
    const struct {
        RasterCorner c[3];
        int32_t covered;
    } cases[] = {
        {{{0, 0, 1}, {8, 0, 1}, {0, 8, 1}}, 36},      // rows of 8, 7, ... 1 texels
        {{{8, 0, 1}, {0, 8, 1}, {0, 0, 1}}, 36},      // same corners, rotated: top corner first
        {{{0, 0, 1}, {0, 8, 1}, {8, 0, 1}}, 0},       // opposite winding: not drawn
        {{{-20, -4, 1}, {30, -4, 1}, {-20, 30, 1}}, 64},  // clipped to every row and column
        {{{0.9f, 0.9f, 1}, {8.9f, 0.2f, 1}, {0.5f, 8.7f, 1}}, 36},  // corners truncated
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.covered);
        Raster r(8, 8, kSolid, 1, 1);
        raster_triangle(&r.t, c.c, kUv);
        EXPECT_EQ(r.covered(), c.covered);
        if (c.covered == 36) {
            EXPECT_EQ(r.low(7, 0), 255);
            EXPECT_EQ(r.low(0, 7), 255);
            EXPECT_EQ(r.low(1, 7), 0);
        }
    }
    // No pixel buffer: nothing happens.
    RasterTarget none;
    raster_triangle(&none, cases[0].c, kUv);
}

TEST(PlantShadowRaster, SpansClipAtBothEndsAndAtTheRows) {
    const RasterSpanValues v = {0, 0, 0, 0, 0, 0};
    const struct {
        int32_t row, end, start, covered;
    } cases[] = {
        {2, 100, -3, 8}, {2, 3, -3, 3}, {2, 8, 6, 2}, {2, 0, -5, 0}, {2, 20, 8, 0}, {-1, 8, 0, 0}, {8, 8, 0, 0}, {2, 4, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row * 1000 + c.end * 10 + c.start);
        Raster r(8, 8, kSolid, 1, 1);
        raster_span(&r.t, c.row, c.end, c.start, v);
        EXPECT_EQ(r.covered(), c.covered);
    }
}

TEST(PlantShadowRaster, LayersBlendTowardsWhite) {
    const uint8_t half[1] = {128};
    Raster r(4, 1, half, 1, 1);
    const RasterSpanValues v = {0, 0, 0, 0, 0, 0};
    const float a = 128.0f / 255.0f;
    for (int32_t layer = 1; layer <= 4; layer++) {
        raster_span(&r.t, 0, 4, 0, v);
        const float expected = 255.0f * (1.0f - powf(1.0f - a, float(layer)));
        EXPECT_NEAR(r.low(2, 0), expected, float(layer)) << layer;  // truncation per layer
    }
    // Without a texture the blend is black at full coverage.
    Raster plain(4, 1);
    plain.pixels[1].colour = 0xFFFFFF;
    raster_span(&plain.t, 0, 4, 0, v);
    EXPECT_EQ(plain.pixels[1].colour, 0u);
}

TEST(PlantShadowRaster, TextureWrapsAndSkipsBareTexels) {
    const uint8_t map[2] = {0, 255};  // column 0 bare, column 1 covered; u x 2 truncated toward zero, then wrapped
    const struct {
        float u;
        uint8_t low;
    } cases[] = {{0.75f, 255}, {0.25f, 0}, {-0.25f, 0}, {-0.75f, 255}, {-0.5f, 255}, {1.75f, 255}, {2.25f, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.u);
        Raster r(1, 1, map, 2, 1);
        raster_span(&r.t, 0, 1, 0, RasterSpanValues{0, 0, c.u, c.u, 0, 0});
        EXPECT_EQ(r.low(0, 0), c.low);
    }
}

TEST(PlantShadowRaster, BoundsAndFlatPlants) {
    SceneRecord *s = scene_record_construct();
    PlantGrowth growth;
    growth.top_level = 1;
    PlantInstance *plant = new PlantInstance;
    plant->growth = &growth;
    plant->position[0] = 10;
    Mesh *trunk = mesh_new();
    meshgen_box(trunk, 2, 4, 2);
    Mesh *leaves = mesh_new();
    meshgen_plane(leaves, 3);  // flat: y = 0 everywhere
    plant->level_meshes[0] = trunk;
    plant->level_meshes[1] = leaves;
    scene_compute_plant_bounds(plant);
    EXPECT_EQ(plant->bounds_done, 1);
    EXPECT_FLOAT_EQ(plant->box_min[0], 10 - 4.5f);
    EXPECT_FLOAT_EQ(plant->box_max[0], 10 + 4.5f);
    EXPECT_FLOAT_EQ(plant->box_max[1], 3.0f);
    EXPECT_FLOAT_EQ(plant->box_centre[0], 10.0f);

    s->plants[0][0] = plant;
    s->plant_shadow_mode = 0;  // from above: only the flat leaf level
    uint8_t *map = plant_rasterise_shadow(s, 0, 16, 16, kSolid, 1, 1);
    ASSERT_NE(map, nullptr);
    for (int32_t k = 0; k < 256; k++) EXPECT_EQ(map[k], 0) << k;
    free(map);
    s->plant_shadow_mode = 1;  // along the sun: the trunk gives the extent
    s->sun_direction = {0.3f, 1.0f, 0.2f};
    map = plant_rasterise_shadow(s, 0, 16, 16, kSolid, 1, 1);
    ASSERT_NE(map, nullptr);
    int32_t covered = 0;
    for (int32_t k = 0; k < 256; k++) covered += map[k] == 255;
    EXPECT_GT(covered, 16);
    free(map);
    EXPECT_EQ(plant_rasterise_shadow(s, 1, 16, 16, kSolid, 1, 1), nullptr);  // no plant
    s->plants[0][0] = nullptr;
    mesh_destroy(trunk);
    mesh_destroy(leaves);
    delete plant;
}

}  // namespace
