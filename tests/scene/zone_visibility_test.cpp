// Zone visibility over box and plane scenes (reach, probes, closure, zones
// never viewing, the depth cap), the cache names, and the cache files: round
// trip and every refusal leaving no matrix or grid behind.
#include "scene/zone_visibility.h"

#include <cstring>
#include <string>
#include <vector>

#include "geometry/mesh_primitives.h"
#include "scene/scene_shadow_grid.h"
#include "scene_box_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Builds small scenes of boxes and flat floors, runs zone_compute_visibility over them and checks
// the matrix, the marks left on the objects and the grid that follows. Links are set by hand, so a
// test fixes both which objects are joined and the order of their lists. Objects have to be added
// before the computation, since the matrix is indexed with the scene's object count. The cache
// tests start from a scene of three objects, put a matrix file and a grid file in a temporary
// directory and load them back into the same scene.
class ZoneVisibilityTest : public SceneBoxTest {
public:
    void TearDown() override {
        // Goes before the base tear-down, while the objects that the matrix and grid were computed
        // for are still in the scene.
        scene_release_pvs_grid(s);
        SceneBoxTest::TearDown();
    }
    // An open square floor (kind 0) of half side h at p.
    int32_t add_plane(Vec3 p, float h) {
        Mesh *m = mesh_new();
        meshgen_plane(m, h);
        m->position = p;
        mesh_apply_own_transform(m);
        // Written by hand because no test here runs zone_build_links, which would fill it. For p =
        // {5, 2, 5} and h = 1 it is x 4 to 6, y 2 to 2, z 4 to 6.
        float *b = m->box;
        b[0] = p.x - h, b[1] = p.x + h, b[2] = b[3] = p.y, b[4] = p.z - h, b[5] = p.z + h;
        const int32_t i = s->first_count++;
        s->first_set[i] = m;
        return i;
    }
    // The matrix has one byte per pair, row i first. It must have been computed, with no object
    // added since, or the row length no longer fits.
    uint8_t seen(int32_t i, int32_t j) const { return s->visibility[size_t(i) * size_t(s->first_count) + size_t(j)]; }
};

TEST_F(ZoneVisibilityTest, ViewerSeesItsRoomAndTheClosureAddsWhatStandsInIt) {
    const int32_t a = add_box(2, {0, 0, 0}, {10, 4, 10});
    const int32_t b = add_box(2, {10, 0, 0}, {20, 4, 10});
    const int32_t c = add_box(2, {20, 0, 0}, {30, 4, 10});
    const int32_t far = add_box(2, {100, 0, 0}, {110, 4, 10});
    const int32_t v = add_plane({5, 2, 5}, 1);
    link(a, b);
    link(b, c);
    link(v, a);
    // Depth limit 3 and reach 8: the far box begins 95 units from the viewer and has no link, so
    // neither way leads to it.
    zone_compute_visibility(s, 3, 8.0f);
    ASSERT_NE(s->visibility, nullptr);
    const int32_t n = s->first_count;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++) EXPECT_EQ(seen(i, j), seen(j, i)) << i << " " << j;
    EXPECT_EQ(seen(v, a), 1);      // its room's walls stop every probe
    EXPECT_EQ(seen(v, v), 1);      // it stands inside a visible object
    EXPECT_EQ(seen(v, far), 0);    // never reached
    EXPECT_EQ(seen(a, b), 0);      // zones never view
    EXPECT_EQ(seen(a, a), 0);
    EXPECT_EQ(seen(b, c), 0);
    // The grid follows the matrix.
    EXPECT_GT(s->grid_nx, 0);
    EXPECT_NE(s->shadow_grid, nullptr);
}

TEST_F(ZoneVisibilityTest, DepthLimitAboveTwentyFiveActsAsTwentyFive) {
    // A chain of 30 rooms linked in a row, the viewer linked to the first;
    // the reach is short, so only the links mark, and the last viewer's marks
    // stay on the objects.
    const int32_t v = add_plane({0, 2, -50}, 1);
    int32_t previous = v;
    for (int32_t k = 0; k < 30; k++) {
        const int32_t room = add_box(2, {20.0f * float(k), 0, 0}, {20.0f * float(k) + 10, 4, 10});
        link(previous, room);
        previous = room;
    }
    auto marks = [&](int32_t depth) {
        zone_compute_visibility(s, depth, 0.5f);
        std::vector<int32_t> m;
        for (int32_t i = 0; i < s->first_count; i++) m.push_back(s->first_set[i]->mark);
        return m;
    };
    // The viewer is object 0, so object k is k links away. The run at 24 shows that a limit under
    // the cap does change the marks; without it, equal results at 25 and 30 would prove little.
    const std::vector<int32_t> at25 = marks(25), at30 = marks(30), at24 = marks(24);
    EXPECT_EQ(at30, at25);
    EXPECT_NE(at24, at25);
    EXPECT_EQ(at25[26], 0);  // 26 steps away
    EXPECT_EQ(at25[25], 1);
}

TEST_F(ZoneVisibilityTest, CommonLinkIsTheLastSharedEntry) {
    for (int32_t i = 0; i < 5; i++) add_box(2, {10.0f * float(i), 0, 0}, {10.0f * float(i) + 10, 4, 10});
    // The order of these calls is the point: 0 lists 2, 3 and 1 lists 3, 2, so swapping the
    // arguments changes the answer.
    link(0, 2);
    link(0, 3);
    link(1, 3);
    link(1, 2);
    EXPECT_EQ(zone_common_link(s, 0, 1), 3);  // 0's list: 2, 3; both in 1's; the last wins
    EXPECT_EQ(zone_common_link(s, 1, 0), 2);
    EXPECT_EQ(zone_common_link(s, 4, 0), -1);
    EXPECT_EQ(zone_common_link(s, 0, 4), -1);
    EXPECT_EQ(zone_common_link(s, -1, 0), -1);
}

TEST(ZoneCacheNames, CutAtTheFileNamesLastDot) {
    // The length limit applies to the base after the cut: this name with an extension still
    // passes, while one more letter in the base is refused.
    const std::string longest(ZONE_CACHE_PATH_MAX, 'a');
    const struct {
        std::string path, base;
        bool ok;
    } cases[] = {
        {"data/pvs/level1.vem", "data/pvs/level1", true},
        {"data/pvs/level1", "data/pvs/level1", true},
        {".level", ".level", true},
        {"a.b.c", "a.b", true},
        {"/home/u/.local/share/x/Levels/lvl1", "/home/u/.local/share/x/Levels/lvl1", true},
        {"/home/u/.local/lvl1.vem", "/home/u/.local/lvl1", true},
        {longest, longest, true},
        {longest + ".vem", longest, true},
        {longest + "a", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        std::string base;
        EXPECT_EQ(zone_cache_base(c.path.c_str(), &base), c.ok);
        // On a refusal only the return value is checked, not what base holds.
        if (c.ok) {
            EXPECT_EQ(base, c.base);
        }
    }
}

class ZoneCacheTest : public ZoneVisibilityTest {
public:
    // The cache tests count on exactly three objects: a count of 3 and 9 matrix bytes. Adding one
    // here makes the hand-written files count as another level's.
    void SetUp() override {
        ZoneVisibilityTest::SetUp();
        dir = test_temp_dir();
        add_box(2, {0, 0, 0}, {10, 4, 10});
        add_box(2, {10, 0, 0}, {20, 4, 10});
        add_plane({5, 2, 5}, 1);
        link(0, 1);
        link(2, 0);
    }
    std::string dir;
};

TEST_F(ZoneCacheTest, RoundTrip) {
    zone_compute_visibility(s, 3, 8.0f);
    ASSERT_NE(s->shadow_grid, nullptr);
    // Copied out, since the release below ends the life of the scene's own arrays.
    const std::vector<uint8_t> matrix(s->visibility, s->visibility + 9);
    const int32_t nx = s->grid_nx, ny = s->grid_ny, nz = s->grid_nz;
    const size_t cells = size_t(nx) * size_t(ny) * size_t(nz);
    const std::vector<uint8_t> grid(s->shadow_grid, s->shadow_grid + cells);
    const float per_unit = s->grid_cells_per_unit[0];
    const std::string path = dir + "/level.vem";
    scene_save_pvs_shd(s, path.c_str());
    // The matrix file is a 4-byte count and 3 x 3 bytes. The grid file has three counts and six
    // bounds, 36 bytes, then one byte per cell.
    EXPECT_EQ(test_read_file(dir + "/level.pvs").size(), 4u + 9u);
    EXPECT_EQ(test_read_file(dir + "/level.shd").size(), 36u + cells);
    scene_release_pvs_grid(s);

    ASSERT_TRUE(scene_load_pvs_shd(s, path.c_str()));
    ASSERT_NE(s->visibility, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s->visibility, s->visibility + 9), matrix);
    EXPECT_EQ(s->grid_nx, nx);
    EXPECT_EQ(s->grid_ny, ny);
    EXPECT_EQ(s->grid_nz, nz);
    ASSERT_NE(s->shadow_grid, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s->shadow_grid, s->shadow_grid + cells), grid);
    // The file holds only counts and bounds, so loading has to work this value out again.
    EXPECT_FLOAT_EQ(s->grid_cells_per_unit[0], per_unit);
}

std::vector<uint8_t> ints_and_floats(std::vector<int32_t> ints, std::vector<float> floats, size_t tail) {
    // Filled with 1, so the tail bytes serve as matrix entries or grid cells that are set.
    std::vector<uint8_t> out(ints.size() * 4 + floats.size() * 4 + tail, 1);
    if (!ints.empty()) memcpy(out.data(), ints.data(), ints.size() * 4);
    if (!floats.empty()) memcpy(out.data() + ints.size() * 4, floats.data(), floats.size() * 4);
    return out;
}

TEST_F(ZoneCacheTest, RefusedCachesLeaveNoMatrixOrGrid) {
    const std::vector<uint8_t> good_pvs = ints_and_floats({3}, {}, 9);
    const std::vector<uint8_t> good_shd = ints_and_floats({2, 1, 2}, {0, 0, 0, 20, 4, 10}, 4);
    const struct {
        const char *name;
        std::vector<uint8_t> pvs, shd;
        bool accepted;
    } cases[] = {
        {"good", good_pvs, good_shd, true},
        {"other level", ints_and_floats({2}, {}, 4), good_shd, false},
        {"short matrix", ints_and_floats({3}, {}, 8), good_shd, false},
        {"negative n", ints_and_floats({-3}, {}, 9), good_shd, false},
        {"huge n", ints_and_floats({1 << 20}, {}, 9), good_shd, false},
        {"cut count", {3, 0}, good_shd, false},
        {"short grid", good_pvs, ints_and_floats({2, 1, 2}, {0, 0, 0, 20, 4, 10}, 3), false},
        {"negative count", good_pvs, ints_and_floats({-2, -1, 2}, {0, 0, 0, 20, 4, 10}, 4), false},
        {"overflowing counts", good_pvs, ints_and_floats({65536, 65536, 65536}, {0, 0, 0, 20, 4, 10}, 4), false},
        // Each count is below the cell bound; their product is 2^64 + 4,
        // which wraps to the 4 cells the file holds.
        {"wrapping counts", good_pvs, ints_and_floats({769546, 494770, 48448661}, {0, 0, 0, 20, 4, 10}, 4), false},
        {"flat axis", good_pvs, ints_and_floats({2, 1, 2}, {0, 4, 0, 20, 4, 10}, 4), false},
        {"cut bounds", good_pvs, ints_and_floats({2, 1, 2}, {0, 0}, 0), false},
        {"no grid file", good_pvs, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir + "/" + std::string(c.name).substr(0, 5) + std::to_string(c.pvs.size() + c.shd.size());
        test_write_file(base + ".pvs", c.pvs);
        // An empty grid stands for no file at all, not for a file of length 0.
        if (!c.shd.empty()) test_write_file(base + ".shd", c.shd);
        // A matrix and grid from before must not survive a refusal.
        zone_compute_visibility(s, 3, 8.0f);
        EXPECT_EQ(scene_load_pvs_shd(s, (base + ".vem").c_str()), c.accepted);
        if (c.accepted) {
            EXPECT_NE(s->visibility, nullptr);
            EXPECT_EQ(s->grid_nx, 2);
            // Two cells over the 20 units from 0 to 20 in x.
            EXPECT_FLOAT_EQ(s->grid_cells_per_unit[0], 0.1f);
            EXPECT_EQ(s->shadow_grid[3], 1);
        } else {
            // This holds for a bad grid beside a good matrix too: the pair is taken whole or not
            // at all.
            EXPECT_EQ(s->visibility, nullptr);
            EXPECT_EQ(s->shadow_grid, nullptr);
            EXPECT_EQ(s->grid_nx, -1);
        }
    }
}

TEST_F(ZoneCacheTest, MissingMatrixChangesNothing) {
    zone_compute_visibility(s, 3, 8.0f);
    uint8_t *before = s->visibility;
    EXPECT_FALSE(scene_load_pvs_shd(s, (dir + "/none.vem").c_str()));
    // Without a matrix file the old data stays, down to the same pointer, whereas a file that is
    // present but refused clears it.
    EXPECT_EQ(s->visibility, before);
    EXPECT_NE(s->shadow_grid, nullptr);
}

}  // namespace
