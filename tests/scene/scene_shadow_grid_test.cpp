// The shadow grid over box scenes: counts and bounds, the sun bit and the
// zones' light bits from half-space volumes, the lookup's clamping and slot
// choice, and grids without cells.
#include "scene/scene_shadow_grid.h"

#include <cmath>
#include <cstdlib>

#include "geometry/bsp_tree.h"
#include "geometry/bsp_volume.h"
#include "scene/scene_queries.h"
#include "scene_box_fixture.h"

namespace {

class ShadowGridTest : public SceneBoxTest {
public:
    void TearDown() override {
        scene_release_pvs_grid(s);
        bsp_volume_free(&s->sun_volume);
        for (BspVolume &v : s->light_volumes) bsp_volume_free(&v);
        SceneBoxTest::TearDown();
    }
    // Two zones side by side: A over x 0..12, B over x 12..24; y 0..8, z 0..9.
    void two_rooms() {
        add_box(2, {0, 0, 0}, {12, 8, 9});
        add_box(2, {12, 0, 0}, {24, 8, 9});
        for (int32_t i = 0; i < 2; i++)
            for (int32_t &slot : s->first_set[i]->slots) slot = -1;
    }
    uint8_t cell(int32_t i, int32_t j, int32_t k) const {
        return s->shadow_grid[size_t(i) + size_t(s->grid_nx) * (size_t(j) + size_t(s->grid_ny) * size_t(k))];
    }
};

TEST_F(ShadowGridTest, CellsHoldTheSunAndTheZonesLights) {
    two_rooms();
    // Sun only where x < 6; light 5 (room A's slot 0) where z < 4.5; light 7
    // (room A's slot 2 and room B's slot 1) everywhere.
    add_half_space(&s->sun_volume, {1, 0, 0}, {6, 0, 0});
    add_half_space(&s->light_volumes[5], {0, 0, 1}, {0, 0, 4.5f});
    s->first_set[0]->slots[0] = 5;
    s->first_set[0]->slots[2] = 7;
    s->first_set[1]->slots[1] = 7;
    scene_compute_shadow_grid(s);
    ASSERT_NE(s->shadow_grid, nullptr);
    EXPECT_EQ(s->grid_nx, 8);
    EXPECT_EQ(s->grid_ny, 2);
    EXPECT_EQ(s->grid_nz, 3);
    EXPECT_EQ(s->grid_min[0], 0.0f);
    EXPECT_EQ(s->grid_max[0], 24.0f);
    EXPECT_FLOAT_EQ(s->grid_cells_per_unit[1], 2.0f / 8.0f);
    // Sample x = 3i, z = 3k; y at the centre.
    const struct {
        int32_t i, k;
        uint8_t byte;
    } cases[] = {
        {0, 0, 1 | 2 | 8},  // sunlit, light 5 (z 0), light 7
        {1, 2, 1 | 8},      // z 6: beyond light 5
        {2, 0, 2 | 8},      // x 6: on the sun plane, outside
        {5, 0, 4},          // room B: light 7 through slot 1
    };
    for (const auto &c : cases)
        for (int32_t j = 0; j < 2; j++) EXPECT_EQ(cell(c.i, j, c.k), c.byte) << c.i << " " << j << " " << c.k;

    // Lookups: the caller's zone picks the slot.
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 1, 5), 1);
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 7, 5), 0);
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 7, 7), 1);
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 1, 1, 1, 1, 7), 0);  // zone B: slot 1 = bit 2, clear in room A's cell
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 1, 9), 0);  // not among the slots
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 1, -1), 0);
    // The grid now answers the sun test.
    EXPECT_TRUE(scene_test_point(1, 1, 1, s));
    EXPECT_FALSE(scene_test_point(7, 1, 1, s));
}

TEST_F(ShadowGridTest, LookupClampsToTheBorderAndTakesTheFirstSlot) {
    two_rooms();
    scene_compute_shadow_grid(s);
    ASSERT_NE(s->shadow_grid, nullptr);
    // Hand-set corner cells to tell them apart.
    s->shadow_grid[0] = 2;                                                // (0, 0, 0): slot 0
    s->shadow_grid[size_t(s->grid_nx) * s->grid_ny * s->grid_nz - 1] = 4;  // far corner: slot 1
    int32_t *slots = s->first_set[0]->slots;
    slots[0] = 3, slots[1] = 3;
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, -500, -500, -500, 3), 1);
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1e9f, 1e9f, 1e9f, 3), 0);  // first slot's bit decides
    slots[0] = 4;
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1e9f, 1e9f, 1e9f, 3), 1);
    EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, NAN, 0, 0, 4), 1);  // NaN clamps to cell 0
}

TEST_F(ShadowGridTest, ZonesWithoutLightsGiveOnlyTheSunBit) {
    // Empty light slots (-1) set no bit even though every light volume is
    // empty (inside everywhere); the empty sun volume lights every cell.
    two_rooms();
    scene_compute_shadow_grid(s);
    ASSERT_NE(s->shadow_grid, nullptr);
    for (int64_t c = 0; c < int64_t(s->grid_nx) * s->grid_ny * s->grid_nz; c++) EXPECT_EQ(s->shadow_grid[c], 1) << c;
}

TEST_F(ShadowGridTest, DegenerateScenesGetNoCells) {
    const struct {
        Vec3 hi;
        bool add;
    } cases[] = {{{2.9f, 8, 9}, true}, {{12, 3.9f, 9}, true}, {{12, 8, 2.5f}, true}, {{0, 0, 0}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hi.x + c.hi.y + c.hi.z);
        if (c.add) add_box(2, {0, 0, 0}, c.hi);
        if (s->first_set[0]) s->first_set[0]->slots[0] = 2;
        scene_compute_shadow_grid(s);
        EXPECT_EQ(s->shadow_grid, nullptr);
        EXPECT_EQ(int64_t(s->grid_nx) * s->grid_ny * s->grid_nz, 0);
        // Answered as without a grid: the light's own volume (empty: everywhere).
        EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 1, 2), 1);
        EXPECT_EQ(scene_shadow_grid_light_bit(s, 0, 1, 1, 1, -3), 0);
        for (int32_t i = 0; i < s->first_count; i++) mesh_destroy(s->first_set[i]), s->first_set[i] = nullptr;
        s->first_count = 0;
    }
}

TEST_F(ShadowGridTest, ComputationIgnoresAnEarlierGrid) {
    two_rooms();
    // A stale all-dark grid from an earlier level must not feed the sun bit.
    s->grid_nx = s->grid_ny = s->grid_nz = 1;
    s->grid_cells_per_unit[0] = s->grid_cells_per_unit[1] = s->grid_cells_per_unit[2] = 1;
    s->shadow_grid = static_cast<uint8_t *>(calloc(1, 1));
    scene_compute_shadow_grid(s);
    ASSERT_NE(s->shadow_grid, nullptr);
    EXPECT_EQ(cell(0, 0, 0) & 1, 1);
}

}  // namespace
