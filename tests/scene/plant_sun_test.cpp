// Plants in the sun test of a point: the leaf box and the shadow map.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/bsp_volume.h"
#include "scene/plant_records.h"
#include "scene/scene_queries.h"
#include "scene_box_fixture.h"

namespace {

// One plant at the origin whose leaves fill the box (-2, -5, -2)..(2, -3, 2)
// (up is -Y: the leaves hang 3 to 5 above the ground y = 0), a sun straight
// down, and a 4 x 4 shadow map over the 6 x 6 square across the sun.
class PlantSun : public SceneBoxTest {
  public:
    void SetUp() override {
        SceneBoxTest::SetUp();
        plant_instance_init(&plant);
        growth.leaf_size = 0.5f;
        plant.growth = &growth;
        set_box({-2, -5, -2}, {2, -3, 2});
        s->plants[0][0] = &plant;
        s->plant_count = 1;
        s->sun_direction = {0, 1, 0};
        s->plant_shadow_pixels[0] = map;
        s->plant_shadow_size[0] = 4;
    }
    void TearDown() override {
        s->plants[0][0] = nullptr;
        s->plant_count = 0;
        s->plant_shadow_pixels[0] = nullptr;
        s->plant_shadow_size[0] = 0;
        list_clear(&s->sun_volume.trees);
        s->plant_point_test = 0;
        SceneBoxTest::TearDown();
    }
    void set_box(Vec3 lo, Vec3 hi) {
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        for (int c = 0; c < 3; c++) plant.top_min[c] = l[c], plant.top_max[c] = h[c];
    }
    static bool box(SceneRecord *s, Vec3 p) {
        const float q[3] = {p.x, p.y, p.z};
        return plant_blocks_sun_box(q, s, 0);
    }
    static bool dense(SceneRecord *s, Vec3 p) {
        const float q[3] = {p.x, p.y, p.z};
        return plant_blocks_sun_map(s, 0, q);
    }

    PlantInstance plant;
    PlantGrowth growth;
    uint8_t map[16] = {};
};

TEST_F(PlantSun, BoxBlocksRaysThroughTheLeaves) {
    struct Case {
        Vec3 p;
        bool blocked;
        const char *why;
    } cases[] = {
        {{0, 0, 0}, true, "on the ground under the leaves"},
        {{0, -4, 0}, true, "inside the leaves: the ray crosses the top face"},
        {{3, 0, 0}, false, "beside the plant"},
        {{0, -10, 0}, false, "above the plant"},
    };
    for (const Case &c : cases) EXPECT_EQ(box(s, c.p), c.blocked) << c.why;

    // A slanted sun: the shadow moves along it.
    s->sun_direction = {0.6f, 0.8f, 0.0f};
    EXPECT_TRUE(box(s, {3, 0, 0}));
    EXPECT_FALSE(box(s, {-3, 0, 0}));

    growth.leaf_size = 0.0f;
    s->sun_direction = {0, 1, 0};
    EXPECT_FALSE(box(s, {0, 0, 0})) << "a plant without leaves never blocks";
}

TEST_F(PlantSun, MapDecidesInsideTheBox) {
    // Seen along +Y the map's first axis is -X and its second +Z: the point
    // (x, z) falls on cell u = trunc((-x / 6 + 0.5) x 4), v = trunc((z / 6 + 0.5) x 4).
    map[2 * 4 + 1] = 200;  // u 1, v 2
    map[2 * 4 + 0] = 129;  // u 0, v 2
    map[0] = 128;          // u 0, v 0: not above 128
    set_box({-5, -5, -5}, {5, -3, 5});
    struct Case {
        Vec3 p;
        bool blocked;
        const char *why;
    } cases[] = {
        {{1, 0, 0.5f}, true, "a dense cell"},
        {{-1, 0, 0.5f}, false, "a clear cell (u 2) although the box is crossed"},
        {{4, 0, 0.5f}, true, "u truncates from -0.67 to cell 0"},
        {{4, 0, -4.4f}, false, "cell (0, 0): 128 is not dense"},
        {{-4.5f, 0, 0.5f}, false, "beyond the map"},
        {{1, 0, 6}, false, "beyond the box"},
    };
    for (const Case &c : cases) EXPECT_EQ(dense(s, c.p), c.blocked) << c.why;
    s->plant_shadow_pixels[0] = nullptr;
    EXPECT_FALSE(dense(s, {1, 0, 0.5f})) << "no map, no shade";
}

TEST_F(PlantSun, TestPointAsksNearbyPlants) {
    add_box(MESH_KIND_ZONE, {-50, -50, -50}, {50, 50, 50});
    BspCompactNode inside;
    inside.kind = BSP_COMPACT_INSIDE;
    list_append(&s->sun_volume.trees, &inside);
    map[2 * 4 + 1] = 200;
    EXPECT_FALSE(scene_test_point(0, 0, 0, s));
    EXPECT_TRUE(scene_test_point(3, 0, 0, s));
    s->plant_point_test = 1;
    EXPECT_TRUE(scene_test_point(0, 0, 0, s)) << "the map is clear at the box's middle (cell 2, 2)";
    EXPECT_FALSE(scene_test_point(1, 0, 0.5f, s));
    s->plant_point_test = 0;

    // A plant 20 away is not asked, even when its box lies over the point.
    plant.position[0] = 20.0f;
    set_box({-22, -5, -2}, {-18, -3, 2});
    EXPECT_TRUE(scene_test_point(0, 0, 0, s));
    plant.position[0] = 19.9f;
    set_box({-21.9f, -5, -2}, {-17.9f, -3, 2});
    EXPECT_FALSE(scene_test_point(0, 0, 0, s));
}

}  // namespace
