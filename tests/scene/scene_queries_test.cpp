// Point and segment queries on synthetic box scenes.
#include "scene/scene_queries.h"
#include "world/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/bsp_volume.h"
#include "scene_box_fixture.h"

namespace {

constexpr int32_t Z = MESH_KIND_ZONE;
constexpr int32_t O = MESH_KIND_ORDINARY;

using QueriesTest = SceneBoxTest;

TEST_F(QueriesTest, ZoneAtPointPasses) {
    // With no boxes at all, not even the nearest-position pass has a candidate.
    EXPECT_EQ(scene_find_zone_at_point(s, 0, 0, 0), -1);
    add_box(Z, {0, 0, 0}, {10, 5, 10});
    add_box(O, {2, 1, 2}, {4, 3, 4});
    struct Case {
        Vec3 p;
        int32_t expected;
        // The object lies inside the zone, so the rows show which pass wins. At (3, 10, 3) both
        // boxes hold x and z, yet the object is chosen. At (100, 100, 100) the zone's centre (5,
        // 2.5, 5) is nearer than the object's (3, 2, 3). The last row is about 20,000,000 away,
        // beyond the limit of the nearest-position pass.
        const char *why;
    } cases[] = {
        {{3, 2, 3}, 1, "a non-zone strictly holding it comes first"},
        {{6, 2, 6}, 0, "the zone"},
        {{6, -3.9f, 6}, 0, "up to 4 above the zone's box"},
        {{3, 10, 3}, 1, "under the object's floor side: x and z inside, y beyond min y"},
        {{4, 2, 3}, 0, "on the object's face: not inside it"},
        {{100, 100, 100}, 0, "nearest position"},
        {{2e7f, 0, 0}, -1, "everything 10,000,000 away"},
    };
    for (const Case &c : cases) EXPECT_EQ(scene_find_zone_at_point(s, c.p.x, c.p.y, c.p.z), c.expected) << c.why;
}

// The room is added first and the zone second, so the expected values are also their slots in the
// first set. The override moves only the room's position and leaves its box in place, which
// separates the effect of the one from the other.
struct ObjectZoneCase {
    const char *why;
    Vec3 room_lo, room_hi;
    Vec3 zone_lo, zone_hi;
    Vec3 room_position_override;  // x = 1e9: keep the box centre
    Vec3 p;
    int32_t expected;             // 0 room, 1 zone, -1 none
};

TEST_F(QueriesTest, ObjectZoneArbitration) {
    const Vec3 keep = {1e9f, 0, 0};
    // In the fifth row x 18 is 8 past the room but only 2 short of the zone. In the last row the
    // room is 4 high, so 5 % is 0.2 and a y of 0.1 falls within it; the zone starts 15 away in x,
    // too far to step in.
    const ObjectZoneCase cases[] = {
        {"probes stay inside the room: room", {0, 0, 0}, {10, 4, 10}, {10.2f, 0, 0}, {14, 4, 10}, keep, {8.5f, 2, 5}, 0},
        {"zone's mesh hit nearer than the room's", {0, 0, 0}, {10, 4, 10}, {9, 0, 0}, {14, 4, 10}, keep, {8.5f, 2, 5}, 1},
        {"room's mesh hit first", {0, 0, 0}, {10, 4, 10}, {10.5f, 0, 0}, {12.5f, 4, 10}, keep, {9, 2, 5}, 0},
        {"second alternative target decides", {0, 0, 0}, {12, 4, 10}, {9, 0, 3}, {14, 4, 7}, {0, 2, 5}, {8.5f, 2, 5}, 1},
        {"only the zone", {0, 0, 0}, {10, 4, 10}, {20, 0, 0}, {30, 4, 10}, keep, {18, 2, 5}, 1},
        {"within 5 % of the room's min y, no zone near: nothing", {0, 0, 0}, {10, 4, 10}, {20, 0, 0}, {30, 4, 10}, keep,
         {5, 0.1f, 5}, -1},
    };
    for (const ObjectZoneCase &c : cases) {
        SCOPED_TRACE(c.why);
        // Emptying the scene makes the slots start from 0 again, which the expected values rely
        // on. The framework calls TearDown once more after the test, so it has to bear repeated
        // calls and leave s usable.
        TearDown();
        int32_t room = add_box(O, c.room_lo, c.room_hi);
        add_box(Z, c.zone_lo, c.zone_hi);
        if (c.room_position_override.x < 1e8f) s->first_set[room]->position = c.room_position_override;
        EXPECT_EQ(scene_find_object_zone(s, c.p.x, c.p.y, c.p.z), c.expected);
    }
}

TEST_F(QueriesTest, ObjectZoneFallbackAndSkeletons) {
    add_box(Z, {0, 0, 0}, {4, 4, 4});
    add_box(Z, {20, 0, 0}, {24, 4, 4});
    // The first box ends at x 4, so 9.9 is 5.9 beyond it. At x 15 the second box is 5 away and the
    // first 11, which leaves only zone 1.
    EXPECT_EQ(scene_find_object_zone(s, 9.9f, 50, 2), 0);   // within 6 in x and z, y not tested
    EXPECT_EQ(scene_find_object_zone(s, 10, 50, 2), -1);    // exactly 6 beyond: not strictly inside
    EXPECT_EQ(scene_find_object_zone(s, 15, 2, 2), 1);
    EXPECT_EQ(scene_find_object_zone(s, 22, 2, 2), 1);      // pass B
    Skeleton *marker = reinterpret_cast<Skeleton *>(s);     // only compared with null
    s->object_skeleton[1] = marker;
    // An entry with a skeleton is passed over, and zone 0 ends 18 short of x 22, so nothing
    // remains.
    EXPECT_EQ(scene_find_object_zone(s, 22, 2, 2), -1);
    // The marker is not a real skeleton, so it must be gone before the scene is torn down.
    s->object_skeleton[1] = nullptr;
}

TEST_F(QueriesTest, TestPointOrder) {
    EXPECT_TRUE(scene_test_point(5, 0, 0, s));  // empty first set: sunlit
    add_box(Z, {0, 0, 0}, {10, 10, 10});
    EXPECT_TRUE(scene_test_point(5, 0, 0, s));  // a volume without trees holds everything

    // The sun volume: x < 0 is lit.
    BspCompactNode inside, outside, split;
    inside.kind = BSP_COMPACT_INSIDE;
    split.kind = BSP_COMPACT_SPLIT;
    // The normal points along +x: a point at x -1 goes to the back child, which is inside and
    // therefore lit, and a point at x 1 goes to the front child.
    split.normal = {1, 0, 0};
    split.front = &outside;
    split.back = &inside;
    list_append(&s->sun_volume.trees, &split);
    EXPECT_TRUE(scene_test_point(-1, 0, 0, s));
    EXPECT_FALSE(scene_test_point(1, 0, 0, s));
    s->plant_count = 1;  // plant entries: the volume still decides first
    EXPECT_TRUE(scene_test_point(-1, 0, 0, s));
    EXPECT_FALSE(scene_test_point(1, 0, 0, s));
    s->plant_count = 0;

    // A 2 x 2 x 2 grid over (0..2)^3 decides before the volume.
    uint8_t cells[8] = {0, 1, 0, 0, 0, 0, 0, 3};
    // The x index runs fastest, so cell (1, 0, 0) is cells[1] and (1, 1, 1) is cells[7]. Only bit
    // 0 is the sun bit, which is why the value 3 counts as lit.
    s->shadow_grid = cells;
    s->grid_nx = s->grid_ny = s->grid_nz = 2;
    for (int a = 0; a < 3; a++) {
        s->grid_min[a] = 0;
        s->grid_cells_per_unit[a] = 1;
    }
    struct Case {
        Vec3 p;
        bool lit;
    } cases[] = {
        {{1.5f, 0.5f, 0.5f}, true},    // cell (1, 0, 0)
        {{0.5f, 0.5f, 0.5f}, false},
        {{-1, 0, 0}, false},           // clamped to (0, 0, 0): the volume would say lit
        {{50, -3, 0}, true},           // clamped to (1, 0, 0)
        {{9, 9, 9}, true},             // (1, 1, 1), bit 0 of 3
        {{NAN, 0, 0}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scene_test_point(c.p.x, c.p.y, c.p.z, s), c.lit) << c.p.x << " " << c.p.y;
        // While a grid is present, the point test and the direct grid lookup must agree for every
        // row, including the clamped and NaN positions.
        EXPECT_EQ(scene_shadow_grid_sun_bit(s, c.p.x, c.p.y, c.p.z), c.lit);
    }
    // The cells are a local array, so the record must let go of them before the test ends.
    s->shadow_grid = nullptr;
    list_clear(&s->sun_volume.trees);  // the tree nodes live on the stack
}

TEST_F(QueriesTest, SegmentHitsQuad) {
    const float q0[3] = {0, 0, 0}, q1[3] = {1, 0, 0}, q2[3] = {1, 1, 0}, q3[3] = {0, 1, 0};
    const float n[3] = {0, 0, -1};
    struct Case {
        float p0[3], p1[3];
        bool hit;
        const char *why;
    } cases[] = {
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, true, "through the middle"},
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, true, "either direction"},
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}, false, "end point on the plane"},
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, false, "both ends on one side"},
        {{1.5f, 0.5f, 1}, {1.5f, 0.5f, -1}, false, "beside the quad"},
        {{1, 0.5f, 1}, {1, 0.5f, -1}, true, "on an edge"},
        {{1.000001f, 0.5f, 1}, {1.000001f, 0.5f, -1}, true, "within the edge tolerance"},
    };
    for (const Case &c : cases) EXPECT_EQ(scene_segment_hits_quad(c.p0, c.p1, q0, q1, q2, q3, n), c.hit) << c.why;
}

TEST_F(QueriesTest, ProjectPointOnSegment) {
    const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    struct Case {
        float p[3];
        bool inside;
        float foot_x;
    } cases[] = {
        {{0, 3, 0}, true, 0},     // t = 0 counts
        {{2, 3, 1}, true, 2},
        {{4, -1, 0}, false, 4},   // t = 1 does not
        {{-2, 1, 0}, false, -2},
        {{6, 0, 5}, false, 6},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scene_project_point_on_segment(s, a, b, c.p), c.inside) << c.p[0];
        EXPECT_FLOAT_EQ(s->projected_point.x, c.foot_x);
        EXPECT_FLOAT_EQ(s->projected_point.y, 0);
        EXPECT_FLOAT_EQ(s->projected_point.z, 0);
    }
    // A segment of zero length has no direction to project on. The call returns false and leaves
    // projected_point as it was, so its old content must not be taken for a result.
    s->projected_point = {7, 7, 7};
    const float p[3] = {1, 1, 1};
    EXPECT_FALSE(scene_project_point_on_segment(s, a, a, p));
    EXPECT_EQ(s->projected_point.x, 7);
}

TEST_F(QueriesTest, SortPairsDescending) {
    // Sorting is by the first number of each pair, and equal numbers keep their order: 11 stays
    // ahead of 13, both with 3. The second array checks this with three equal pairs.
    SceneSortPair pairs[] = {{1, 10}, {3, 11}, {2, 12}, {3, 13}, {-1, 14}};
    scene_sort_pairs_desc(pairs, 5);
    const int32_t order[] = {11, 13, 12, 10, 14};
    for (int i = 0; i < 5; i++) EXPECT_EQ(pairs[i].value, order[i]) << i;
    SceneSortPair equal[] = {{2, 0}, {2, 1}, {2, 2}};
    scene_sort_pairs_desc(equal, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(equal[i].value, i);
    // A count of 0 has to return without trouble.
    scene_sort_pairs_desc(equal, 0);
}

TEST_F(QueriesTest, ViewAxisLooksFromEyeToTarget) {
    const float eye[3] = {1, 2, 3}, target[3] = {1, 2, 13};
    scene_set_view_axis(s, eye, target);
    EXPECT_EQ(s->view_eye.z, 3);
    EXPECT_EQ(s->view_target.z, 13);
    Matrix4 expected;
    // The second argument is a direction, target minus eye, and is passed at its full length of
    // 10. The distance along z below still comes out as 10, so the matrix does not scale.
    mat4_look_along(&expected, {1, 2, 3}, {0, 0, 10});
    for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(s->view_matrix.m[k], expected.m[k]) << k;
    // The target lies straight ahead: view-space x and y 0, z the distance.
    Vec3 v = mesh_transform_point(s->view_matrix, {1, 2, 13});
    EXPECT_NEAR(v.x, 0, 1e-5);
    EXPECT_NEAR(v.y, 0, 1e-5);
    EXPECT_NEAR(v.z, 10, 1e-5);
}

TEST_F(QueriesTest, BoxFromUntransformedPositions) {
    // The sides are 2, 4 and 8, so the untransformed positions reach 1, 2 and 4 from the origin.
    // The placement at (2, 4, 7) must not show in the box.
    Mesh *m = box_mesh(O, {1, 2, 3}, {3, 6, 11});  // centred on the origin before placement
    mesh_box_from_positions(m);
    const float expected[6] = {-1, 1, -2, 2, -4, 4};
    for (int k = 0; k < 6; k++) EXPECT_FLOAT_EQ(m->box[k], expected[k]) << k;
    mesh_free_arrays(m);
    // Without vertices nothing narrows the starting range, so the minimum stays above the maximum.
    // Callers can tell an empty box by that.
    mesh_box_from_positions(m);
    EXPECT_EQ(m->box[0], 10000.0f);
    EXPECT_EQ(m->box[1], -10000.0f);
    // This mesh was never added to the scene, so the test has to destroy it itself.
    mesh_destroy(m);
}

}  // namespace
