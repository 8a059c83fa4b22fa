// Sun and light volumes built from synthetic box scenes: which points are lit,
// how patches are cut into parts, what the gathering leaves out, and the
// outline loops on hand-made edges.
#include "scene/scene_light_volumes.h"
#include "scene/scene_release.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/bsp_volume.h"
#include "geometry/mesh_primitives.h"
#include "render/renderer_state.h"
#include "scene/plant_records.h"
#include "scene_box_fixture.h"

namespace {

constexpr int32_t Z = MESH_KIND_ZONE;
constexpr int32_t O = MESH_KIND_ORDINARY;

class VolumesTest : public SceneBoxTest {
public:
    void SetUp() override {
        SceneBoxTest::SetUp();
        s->renderer = &renderer_state;
        renderer_state.light_count = 0;
        s->light_fade_distance = 12.0f;
        s->sun_direction = {0.0f, 1.0f, 0.0f};  // straight down (+y is down)
    }
    void TearDown() override {
        renderer_state.light_count = 0;
        for (Skeleton *&k : s->object_skeleton) k = nullptr;
        bsp_volume_free(&s->sun_volume);
        for (int32_t i = 0; i < 4; i++) bsp_volume_free(&s->light_volumes[i]);
        delete[] s->visibility;
        s->visibility = nullptr;
        s->renderer = nullptr;
        SceneBoxTest::TearDown();
    }
    int32_t add_light(Vec3 p) {
        LightSlot &l = renderer_state.lights[renderer_state.light_count];
        l.position[0] = p.x, l.position[1] = p.y, l.position[2] = p.z;
        return renderer_state.light_count++;
    }
    // A horizontal grid of nx x nz unit quads at height y from (x0, z0), its
    // faces' normals pointing down (+y) or up, as a first-set object.
    int32_t add_grid(float x0, float z0, float y, int32_t nx, int32_t nz, bool facing_down) {
        Mesh *m = grid_mesh(x0, z0, y, nx, nz, facing_down);
        int32_t i = s->first_count++;
        s->first_set[i] = m;
        return i;
    }
    static Mesh *grid_mesh(float x0, float z0, float y, int32_t nx, int32_t nz, bool facing_down) {
        Mesh *m = mesh_new();
        mesh_alloc(m, (nx + 1) * (nz + 1), 2 * nx * nz);
        m->position = {x0 + nx * 0.5f, y, z0 + nz * 0.5f};
        for (int32_t j = 0; j <= nz; j++)
            for (int32_t i = 0; i <= nx; i++)
                m->vertices[j * (nx + 1) + i].pos = {x0 + i - m->position.x, 0.0f, z0 + j - m->position.z};
        int32_t f = 0;
        for (int32_t j = 0; j < nz; j++)
            for (int32_t i = 0; i < nx; i++) {
                int32_t a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
                // (p2 - p0) x (p1 - p0) is +y for (a, b, c) and (b, d, c).
                int32_t tri[2][3] = {{a, b, c}, {b, d, c}};
                for (auto &t : tri) {
                    MeshFace &face = m->faces[f++];
                    for (int k = 0; k < 3; k++) face.v[k] = facing_down ? t[k] : t[2 - k];
                    face.normal = {0.0f, facing_down ? 1.0f : -1.0f, 0.0f};
                }
            }
        mesh_link_faces(m);
        m->kind = O;
        mesh_apply_own_transform(m);
        float *b = m->box;
        b[0] = x0, b[1] = x0 + nx, b[2] = y - 0.01f, b[3] = y + 0.01f, b[4] = z0, b[5] = z0 + nz;
        return m;
    }
    // A room: a zone box whose faces look inwards, as a room's are seen.
    int32_t add_room(Vec3 lo, Vec3 hi) {
        int32_t i = add_box(Z, lo, hi);
        Mesh *box = s->first_set[i];
        Mesh *room = mesh_inverted_copy(box);
        memcpy(room->box, box->box, sizeof room->box);
        mesh_apply_own_transform(room);
        mesh_destroy(box);
        s->first_set[i] = room;
        return i;
    }
    static bool lit(const BspVolume &v, Vec3 p) { return bsp_point_inside_volume(&v, p.x, p.y, p.z); }
    // The trees of the volume that leave the point out (shadow it).
    static std::vector<int32_t> shadowing(const BspVolume &v, Vec3 p) {
        std::vector<int32_t> out;
        int32_t k = 0;
        for (const ListNode<BspCompactNode *> *n = v.trees.first; n; n = n->next, k++) {
            BspVolume one;
            bsp_volume_init(&one);
            list_append(&one.trees, n->value);
            if (!bsp_point_inside_volume(&one, p.x, p.y, p.z)) out.push_back(k);
            list_clear(&one.trees);
        }
        return out;
    }
    Skeleton *marker() { return reinterpret_cast<Skeleton *>(s); }
};

TEST_F(VolumesTest, FloorTurnedFromTheSunIsCutIntoPartsOfSixFacesEachWithItsPrism) {
    int32_t zone = add_room({0, 0, 0}, {10, 4, 10});
    int32_t grid = add_grid(2, 2, 2, 3, 2, true);  // 12 faces: two rows of six
    link(zone, grid);
    scene_build_face_patches(s, 1);
    // The zone's floor (two faces) and the grid's two parts.
    EXPECT_EQ(s->sun_volume.trees.count, 3);
    EXPECT_EQ(s->sun_volume.scale, 2.0f);
    std::vector<int32_t> row1 = shadowing(s->sun_volume, {3.5f, 3, 2.5f});
    std::vector<int32_t> row2 = shadowing(s->sun_volume, {3.5f, 3, 3.5f});
    ASSERT_EQ(row1.size(), 1u);
    ASSERT_EQ(row2.size(), 1u);
    EXPECT_NE(row1[0], row2[0]);
    struct Case {
        Vec3 p;
        bool lit;
        const char *why;
    } cases[] = {
        {{3.5f, 1, 3}, true, "above the grid, in the room"},
        {{6, 3, 3}, true, "beside the grid's shadow"},
        {{4.9f, 3.9f, 3.9f}, false, "just inside the grid's shadow"},
        {{5, 6, 5}, false, "below the room's floor"},
        {{12, 6, 5}, true, "below the floor's level, outside the room"},
    };
    for (const Case &c : cases) EXPECT_EQ(lit(s->sun_volume, c.p), c.lit) << c.why;
}

// A plant of three levels placed at (3.5, 2, 3): its trunk level is a grid
// over (2..5, 2..4) at height 2, its leaf level a wider grid above it.
struct TestPlant {
    PlantGrowth growth;
    PlantInstance near_form, far_form;
};

TEST_F(VolumesTest, PlantsCastThroughTheirTrunkLevelsByMode) {
    struct Case {
        const char *name;
        int32_t mode;
        int32_t shadow_mode;
        int32_t top_only;
        bool far_has_trunk;
        bool shadowed;
    } cases[] = {
        {"far form in mode 0", 0, 0, 0, true, true},
        {"mode 1 leaves plants out", 1, 0, 0, true, false},
        {"a plant shadow mode leaves plants out", 0, 1, 0, true, false},
        {"a top-only plant casts nothing", 0, 0, 1, true, false},
        {"mode -2 takes the near form", -2, 0, 0, false, true},
        {"mode 0 takes the far form", 0, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        add_room({0, 0, 0}, {10, 4, 10});
        TestPlant plant;
        plant.growth.top_level = 3;
        Mesh *near_trunk = grid_mesh(2, 2, 2, 3, 2, true);
        Mesh *far_trunk = c.far_has_trunk ? grid_mesh(2, 2, 2, 3, 2, true) : nullptr;
        Mesh *leaves = grid_mesh(0.5f, 0.5f, 1, 9, 9, true);  // level 2: never cast
        for (PlantInstance *form : {&plant.near_form, &plant.far_form}) {
            form->growth = &plant.growth;
            form->top_only = c.top_only;
        }
        plant.near_form.level_meshes[0] = near_trunk;
        plant.far_form.level_meshes[0] = far_trunk;
        plant.far_form.level_meshes[2] = leaves;
        // The meshes are centred on the plant's origin; the near form's
        // position places both forms, whatever the meshes held.
        for (Mesh *m : {near_trunk, far_trunk})
            if (m) m->position = {7, 7, 7};
        plant.near_form.position[0] = 3.5f, plant.near_form.position[1] = 2.0f, plant.near_form.position[2] = 3.0f;
        plant.far_form.position[0] = plant.far_form.position[1] = plant.far_form.position[2] = 50.0f;
        s->plants[0][0] = &plant.near_form;
        s->plants[0][1] = &plant.far_form;
        s->plant_count = 1;
        s->plant_shadow_mode = c.shadow_mode;
        scene_build_face_patches(s, c.mode);
        EXPECT_EQ(!lit(s->sun_volume, {4.9f, 3.9f, 3.9f}), c.shadowed);
        EXPECT_TRUE(lit(s->sun_volume, {7, 3, 6}));  // under the leaves only
        s->plants[0][0] = s->plants[0][1] = nullptr;
        s->plant_count = 0;
        s->plant_shadow_mode = 0;
        mesh_destroy(near_trunk);
        mesh_destroy(far_trunk);
        mesh_destroy(leaves);
        bsp_volume_free(&s->sun_volume);
        SceneBoxTest::TearDown();
    }
}

TEST_F(VolumesTest, SunGatheringRules) {
    struct Case {
        const char *name;
        bool edge_on;       // a vertical wall instead of the grid
        bool skeleton;      // the grid has a skeleton
        bool linked;        // the grid is linked to the zone instead of standing in it
        bool behind_lit;    // the point below the grid
        int32_t trees;      // the zone's floor gives one
    } cases[] = {
        {"grid in the zone's box", false, false, false, false, 3},
        {"grid only linked to the zone", false, false, true, false, 3},
        {"edge-on wall casts nothing", true, false, false, true, 1},
        {"an object with a skeleton casts nothing", false, true, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t zone = add_room({0, 0, 0}, {10, 4, 10});
        int32_t object;
        if (c.edge_on) {
            object = add_box(O, {2, 1, 2}, {2.001f, 3, 5});
            // Keep only the two faces that look along x (edge-on to the sun).
            Mesh *m = s->first_set[object];
            int32_t kept = 0;
            for (int32_t f = 0; f < m->face_count; f++)
                if (fabsf(m->faces[f].normal.x) > 0.9f) m->faces[kept++] = m->faces[f];
            m->face_count = kept;
        } else {
            object = add_grid(2, 2, 2, 3, 2, true);
        }
        if (c.linked) {
            // Out of the zone's box, joined by a link only.
            s->first_set[zone]->box[1] = 1.0f;
            link(zone, object);
        }
        if (c.skeleton) s->object_skeleton[object] = marker();
        scene_build_face_patches(s, 1);
        EXPECT_EQ(s->sun_volume.trees.count, c.trees);
        EXPECT_EQ(lit(s->sun_volume, {3.5f, 3, 3}), c.behind_lit);
        EXPECT_TRUE(lit(s->sun_volume, {3.5f, 1, 3}));
        TearDown();
        SetUp();
    }
}

TEST_F(VolumesTest, SunWithoutDirectionOrZonesLightsEverything) {
    add_grid(2, 2, 2, 3, 2, true);  // no zone: nothing gathers it
    scene_build_face_patches(s, 1);
    EXPECT_EQ(s->sun_volume.trees.count, 0);
    add_room({0, 0, 0}, {10, 4, 10});
    s->sun_direction = {0, 0, 0};
    scene_build_face_patches(s, 1);
    EXPECT_EQ(s->sun_volume.trees.count, 0);
    EXPECT_TRUE(lit(s->sun_volume, {5, 6, 5}));
}

class LightVolumeTest : public VolumesTest {
public:
    // A room with a light inside and a crate below it.
    void SetUp() override {
        VolumesTest::SetUp();
        zone = add_room({0, 0, 0}, {10, 4, 10});
        crate = add_box(O, {4, 2.5f, 4}, {6, 3.5f, 6});
        link(zone, crate);
        light = add_light({5, 1, 5});
    }
    int32_t zone = 0, crate = 0, light = 0;
};

TEST_F(LightVolumeTest, CrateShadowsTheFloorBelowIt) {
    scene_build_face_patches_at(s, light, 1.0f);
    const BspVolume &v = s->light_volumes[light];
    EXPECT_EQ(v.zone, zone);
    EXPECT_EQ(v.scale, 2.0f);
    struct Case {
        Vec3 p;
        bool lit;
        const char *why;
    } cases[] = {
        {{5, 3.9f, 5}, false, "under the crate"},
        {{6.5f, 3.9f, 5}, false, "in the widening shadow beside the crate"},
        {{1, 3.9f, 1}, true, "floor corner in view of the light"},
        {{5, 2, 5}, true, "between the light and the crate"},
        {{15, 2, 5}, false, "outside the room's walls"},
    };
    for (const Case &c : cases) EXPECT_EQ(lit(v, c.p), c.lit) << c.why;
}

TEST_F(LightVolumeTest, ReachFactorAndSkeletons) {
    // A second crate farther from the light: its box edges are 3 away.
    int32_t far_crate = add_box(O, {1, 0.5f, 4}, {2, 1.5f, 6});
    link(zone, far_crate);
    const Vec3 under_near = {5, 3.9f, 5}, behind_far = {0.5f, 1.2f, 5};
    struct Case {
        float factor;
        bool skeleton;
        bool near_lit, far_lit, outside_lit;
    } cases[] = {
        {1.0f, false, false, false, false},
        {0.1f, false, false, true, true},  // reach 2.4: the far crate and the walls are left out
        {1.0f, true, true, false, false},   // the near crate has a skeleton
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << " skeleton " << c.skeleton);
        s->object_skeleton[crate] = c.skeleton ? marker() : nullptr;
        scene_build_face_patches_at(s, light, c.factor);
        const BspVolume &v = s->light_volumes[light];
        EXPECT_EQ(lit(v, under_near), c.near_lit);
        EXPECT_EQ(lit(v, behind_far), c.far_lit);
        EXPECT_EQ(lit(v, {15, 2, 5}), c.outside_lit);
    }
}

// The release frees the volume of every light the builder reached, the
// highest one included.
TEST_F(LightVolumeTest, ReleaseEmptiesEveryBuiltVolume) {
    add_light({2, 1, 2});
    const int32_t last = add_light({8, 1, 8});
    scene_build_face_patches_at(s, last, 1.0f);
    scene_build_face_patches_at(s, light, 1.0f);
    for (int32_t l : {light, last}) ASSERT_GT(s->light_volumes[l].trees.count, 0) << l;
    scene_release_all_objects(s);
    for (int32_t l : {light, last}) EXPECT_EQ(s->light_volumes[l].trees.count, 0) << l;
}

// Without a visibility matrix the gathering walks the links, then takes the
// unlinked objects standing over a reached object's box grown by 0.3.
TEST_F(LightVolumeTest, UnlinkedObjectsOverAReachedBoxAreGathered) {
    scene_build_face_patches_at(s, light, 1.0f);
    const int32_t without = s->light_volumes[light].trees.count;
    struct Case {
        float x;  // the second crate's low x; the room ends at 10
        bool gathered;
    } cases[] = {{7.0f, true}, {9.9f, true}, {10.5f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        // 0.2 wide: its position lies at x + 0.1, inside the room's box grown
        // by 0.3 up to x = 10.3.
        int32_t other = add_box(O, {c.x, 2.5f, 1}, {c.x + 0.2f, 3.5f, 2});
        scene_build_face_patches_at(s, light, 1.0f);
        EXPECT_EQ(s->light_volumes[light].trees.count > without, c.gathered);
        if (c.x < 10.0f) {
            // Straight behind the crate as seen from the light.
            Vec3 behind = {5 + (c.x + 0.1f - 5) * 1.3f, 1 + 2.0f * 1.3f, 5 + (1.5f - 5) * 1.3f};
            EXPECT_FALSE(lit(s->light_volumes[light], behind));
        }
        mesh_destroy(s->first_set[other]);
        s->first_set[other] = nullptr;
        s->first_count--;
    }
}

TEST_F(LightVolumeTest, VisibilityMatrixChoosesTheObjects) {
    int32_t n = s->first_count;
    s->visibility = new uint8_t[size_t(n * n)]();
    s->visibility[crate * n + zone] = 1;  // the crate is seen from the zone, the zone's walls are not
    scene_build_face_patches_at(s, light, 1.0f);
    const BspVolume &v = s->light_volumes[light];
    EXPECT_FALSE(lit(v, {5, 3.9f, 5}));
    EXPECT_TRUE(lit(v, {15, 2, 5}));
}

TEST_F(LightVolumeTest, LightWithoutZoneOrOutsideTheTableGivesNoTrees) {
    int32_t n = s->first_count;
    s->visibility = new uint8_t[size_t(n * n)];
    memset(s->visibility, 1, size_t(n * n));
    int32_t far = add_light({3e7f, 0, 0});  // every object 1e7 or more away: no zone
    scene_build_face_patches_at(s, far, 1.0f);
    EXPECT_EQ(s->light_volumes[far].zone, -1);
    EXPECT_EQ(s->light_volumes[far].trees.count, 0);

    scene_build_face_patches_at(s, light, 1.0f);
    int32_t trees = s->light_volumes[light].trees.count;
    ASSERT_GT(trees, 0);
    messages.clear();
    scene_build_face_patches_at(s, renderer_state.light_count, 1.0f);
    scene_build_face_patches_at(s, -1, 1.0f);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(s->light_volumes[light].trees.count, trees);
}

TEST_F(LightVolumeTest, GatheringThatDoesNotFitLeavesTheVolumeEmpty) {
    MeshBuilder big = s->work_builder;
    MeshBuilder small;
    meshop_builder_init(20, &small, 20);  // the zone fits, the crate does not
    s->work_builder = small;
    scene_build_face_patches_at(s, light, 1.0f);
    EXPECT_EQ(s->light_volumes[light].trees.count, 0);
    EXPECT_EQ(s->work_builder.face_count, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("does not fit"), std::string::npos);
    scene_build_face_patches(s, 1);
    EXPECT_EQ(s->sun_volume.trees.count, 0);
    meshop_builder_free(&s->work_builder);
    s->work_builder = big;
}

TEST_F(LightVolumeTest, MorphFramesOfAGatheredObjectSurvive) {
    Mesh *m = s->first_set[crate];
    ASSERT_TRUE(mesh_alloc_frame(m, 0));
    scene_build_face_patches_at(s, light, 1.0f);
    EXPECT_EQ(m->frame_count, 1);
    EXPECT_FALSE(lit(s->light_volumes[light], {5, 3.9f, 5}));
}

// Outline loops on hand-made edges: keys chain the edges, points are the
// starts; only closed loops of more than two points give sides.
TEST_F(VolumesTest, OutlineLoops) {
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, int32_t>> edges;
        int32_t sides;
    } cases[] = {
        {"triangle", {{0, 1}, {1, 2}, {2, 0}}, 3},
        {"triangle listed out of order", {{1, 2}, {0, 1}, {2, 0}}, 3},
        {"open chain", {{0, 1}, {1, 2}, {2, 3}}, 0},
        {"two points back and forth", {{0, 1}, {1, 0}}, 0},
        {"two separate loops", {{0, 1}, {1, 2}, {2, 0}, {5, 6}, {6, 7}, {7, 8}, {8, 5}}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [a, b] : c.edges) {
            OutlineEdge e{};
            e.start = {float(a), float(a * a), 0};
            e.end = {float(b), float(b * b), 0};
            e.start_key = a;
            e.end_key = b;
            e.used = 1;  // the append clears it
            list_segment_append(&s->outline_edges, e);
        }
        List<BspPolygon> polygons;
        EXPECT_EQ(scene_outline_sides_sun(s, &polygons), c.sides);
        EXPECT_EQ(polygons.count, c.sides);
        for (ListNode<OutlineEdge> *n = s->outline_edges.first; n; n = n->next) EXPECT_EQ(n->value.used, 1);
        EXPECT_EQ(scene_find_next_outline_edge(s, c.edges[0].first), nullptr);
        bsp_polygon_list_free(&polygons);
        list_clear(&s->outline_edges);
    }
}

TEST_F(VolumesTest, SidePolygonsFollowTheSunOrLeaveTheLight) {
    OutlineEdge e{};
    const std::pair<Vec3, int32_t> corners[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 0, 1}, 2}};
    for (int k = 0; k < 3; k++) {
        e.start = corners[k].first;
        e.end = corners[(k + 1) % 3].first;
        e.start_key = k;
        e.end_key = (k + 1) % 3;
        list_segment_append(&s->outline_edges, e);
    }
    List<BspPolygon> polygons;
    ASSERT_EQ(scene_outline_sides_sun(s, &polygons), 3);
    const BspPolygon &first = polygons.first->value;
    // (B - A) x sun for A = (0,0,0), B = (1,0,0), sun (0,1,0): +z, into the face.
    EXPECT_FLOAT_EQ(first.normal.z, 1.0f);
    EXPECT_EQ(first.tag, 1);
    ASSERT_EQ(first.triangles.count, 2);
    EXPECT_FLOAT_EQ(first.triangles.first->value.p[2].y, 1.0f);  // B' = B + sun
    bsp_polygon_list_free(&polygons);
    for (ListNode<OutlineEdge> *n = s->outline_edges.first; n; n = n->next) n->value.used = 0;
    ASSERT_EQ(scene_outline_sides_light(s, &polygons, {0, -2, 0}), 3);
    const BspTriangle &t = polygons.first->value.triangles.first->value;
    EXPECT_FLOAT_EQ(t.p[2].x, 1.0f + 1.0f / sqrtf(5.0f));  // B + unit(B - P)
    // A light at A itself: the extrusion and normal have no length and stay zero.
    bsp_polygon_list_free(&polygons);
    for (ListNode<OutlineEdge> *n = s->outline_edges.first; n; n = n->next) n->value.used = 0;
    ASSERT_EQ(scene_outline_sides_light(s, &polygons, {0, 0, 0}), 3);
    EXPECT_EQ(polygons.first->value.normal.x, 0.0f);
    EXPECT_EQ(polygons.first->value.normal.y, 0.0f);
    EXPECT_EQ(polygons.first->value.normal.z, 0.0f);
    bsp_polygon_list_free(&polygons);
    list_clear(&s->outline_edges);
}

TEST(PointList, AppendAndIndex) {
    List<Vec3> points;
    for (int i = 0; i < 5; i++) list_point_append(&points, {float(i), 0, 0});
    ASSERT_NE(list_point_at(&points, 3), nullptr);
    EXPECT_EQ(list_point_at(&points, 3)->x, 3.0f);
    EXPECT_EQ(list_point_at(&points, 1)->x, 1.0f);
    EXPECT_EQ(list_point_at(&points, 5), nullptr);
    list_clear(&points);
}

}  // namespace
