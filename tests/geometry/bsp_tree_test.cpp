// Build-form BSP trees of polygons, meshes and coded triangles.
#include "geometry/bsp_tree.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "geometry/bsp_volume.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_primitives.h"
#include "tests/geometry/geometry_fixtures.h"

// An address sanitizer reserves more address space than any limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ADDRESS_SANITIZER
#define ADDRESS_SANITIZER 0
#endif

namespace {

int32_t leaf_kind(const BspNode *node, Vec3 p) {
    while (node && node->kind == BSP_SPLIT) {
        float s = node->normal.x * p.x + node->normal.y * p.y + node->normal.z * p.z + node->dist;
        node = s > -mesh_weld_epsilon ? node->front : node->back;
    }
    return node ? node->kind : 0;
}

int split_count(const BspNode *node) {
    if (!node || node->kind != BSP_SPLIT) return 0;
    return 1 + split_count(node->front) + split_count(node->back);
}

TEST(BspTree, OnePolygonGivesOneNodeAndTwoLeaves) {
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    List<BspPolygon> polygons;
    BspPolygon *p = list_node64_append(&polygons);
    p->normal = {0, 0, 1};
    list_edge_append(&p->triangles, BspTriangle{{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}});
    BspNode *root = bsp_build_polygon_tree(&ws, &polygons, -1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, BSP_SPLIT);
    EXPECT_EQ(root->dist, -2.0f);
    ASSERT_NE(root->front, nullptr);
    ASSERT_NE(root->back, nullptr);
    EXPECT_EQ(root->front->kind, BSP_FRONT_LEAF);
    EXPECT_EQ(root->back->kind, BSP_BACK_LEAF);
    bsp_free(root);
    bsp_polygon_list_free(&polygons);

    List<BspPolygon> none;
    EXPECT_EQ(bsp_build_polygon_tree(&ws, &none, -1), nullptr);
}

TEST(BspTree, ConvexMeshIsAChainAndSignSwapsLeaves) {
    Mesh *box = mesh_new();
    meshgen_cube(box, 2, 2, 2);
    const struct {
        float sign;
        int32_t inside, outside;
    } cases[] = {{1, BSP_BACK_LEAF, BSP_FRONT_LEAF}, {-1, BSP_FRONT_LEAF, BSP_BACK_LEAF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sign);
        BspWorkspace ws;
        bsp_workspace_init(&ws);
        bsp_build_mesh_tree_local(box, &ws, c.sign);
        ASSERT_NE(ws.tree, nullptr);
        EXPECT_EQ(split_count(ws.tree), 6);
        // Every split's child on the outer side is a leaf.
        for (const BspNode *n = ws.tree; n && n->kind == BSP_SPLIT;) {
            const BspNode *outer = c.sign > 0 ? n->front : n->back;
            EXPECT_EQ(outer->kind, c.sign > 0 ? BSP_FRONT_LEAF : BSP_BACK_LEAF);
            n = c.sign > 0 ? n->back : n->front;
        }
        const Vec3 inside[] = {{0, 0, 0}, {0.9f, 0.9f, -0.9f}};
        const Vec3 outside[] = {{3, 0, 0}, {0, -1.5f, 0}, {0.5f, 0.5f, 1.2f}};
        for (Vec3 p : inside) EXPECT_EQ(leaf_kind(ws.tree, p), c.inside);
        for (Vec3 p : outside) EXPECT_EQ(leaf_kind(ws.tree, p), c.outside);
        for (int32_t f = 0; f < 12; f++) EXPECT_EQ(box->faces[f].group, f / 2 + 1);  // groups stay
        bsp_free(ws.tree);
    }
    mesh_destroy(box);
}

TEST(BspTree, WorldTreeUsesOwnPlacement) {
    Mesh *box = mesh_new();
    meshgen_box(box, 2, 2, 2);
    box->position = {10, 0, 0};
    box->angles = {0, 45, 0};
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    bsp_build_mesh_tree_world(box, &ws, 1);
    ASSERT_NE(ws.tree, nullptr);
    EXPECT_EQ(leaf_kind(ws.tree, {10, 0, 0}), BSP_BACK_LEAF);
    EXPECT_EQ(leaf_kind(ws.tree, {11.3f, 0, 0}), BSP_BACK_LEAF);  // the rotated corner reaches 1.41
    EXPECT_EQ(leaf_kind(ws.tree, {11.3f, 0, 1.2f}), BSP_FRONT_LEAF);
    EXPECT_EQ(leaf_kind(ws.tree, {0, 0, 0}), BSP_FRONT_LEAF);
    bsp_free(ws.tree);

    Mesh *empty = mesh_new();
    bsp_build_mesh_tree_local(empty, &ws, 1);
    EXPECT_EQ(ws.tree, nullptr);
    mesh_destroy(empty);
    mesh_destroy(box);
}

struct SplitCase {
    const char *name;
    BspTriangle triangle;
    int front, back;
};

TEST(BspTree, PolygonTriangleSplit) {
    const SplitCase cases[] = {
        {"in the plane", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, 1, 0},
        {"behind", {{{0, 0, -1}, {1, 0, -1}, {0, 1, -2}}}, 0, 1},
        {"cut near K and J: centroid decides", {{{0, 0, 1}, {1, 0, -0.005f}, {0, 1, -0.005f}}}, 1, 0},
        {"cut near P: centroid decides", {{{0, 0, 0.005f}, {1, 0, -1}, {0, 1, -1}}}, 0, 1},
        {"cut in the middle", {{{0, 0, 1}, {1, 0, -1}, {0, 1, -1}}}, 1, 2},
        {"two in front", {{{0, 0, -1}, {1, 0, 1}, {0, 1, 1}}}, 2, 1},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        List<BspTriangle> front, back;
        bsp_split_polygon_triangle(&c.triangle, -1, {0, 0, 1}, 0, &front, &back);
        EXPECT_EQ(front.count, c.front);
        EXPECT_EQ(back.count, c.back);
        list_clear(&front);
        list_clear(&back);
    }
}

BspCodedTriangle coded(Vec3 a, Vec3 b, Vec3 c, Vec3 normal) { return {{a, b, c}, normal, 0}; }

// Small triangles tangent to a unit sphere at points stepping along both
// sides of its top, with a long triangle across them: the planes of the small
// ones cross the long one along nearly the same line, so each plane cuts the
// slivers the planes before it left, and the pieces grow about 1.6 times per
// plane.
List<BspPolygon> nearly_concurrent_planes(int n) {
    List<BspPolygon> polygons;
    for (int i = 0; i < n; i++) {
        const float side = i % 2 ? 1.0f : -1.0f, z = 0.73f + 0.008f * float(i), y = side * (0.68f - 0.016f * float(i));
        const Vec3 p = geo::unit({-std::sqrt(std::fmax(0.0f, 1 - z * z - y * y)), y, z});
        const Vec3 a = geo::unit({0, p.z, -p.y}), b = geo::cross(p, a);
        const float s = 0.02f;
        BspPolygon *polygon = list_node64_append(&polygons);
        polygon->normal = polygon->point = p;
        list_edge_append(&polygon->triangles,
                         BspTriangle{{geo::add(p, geo::scale(a, s)), geo::add(p, geo::scale(geo::sub(b, a), s)),
                                      geo::sub(p, geo::scale(geo::add(a, b), s))}});
    }
    BspPolygon *cap = list_node64_append(&polygons);
    cap->normal = {-1, 0, 0};
    cap->point = {-0.2f, 0, 0};
    list_edge_append(&cap->triangles, BspTriangle{{{-0.2f, -0.55f, 0.97f}, {-0.2f, 0.53f, 0.93f}, {-0.2f, 0.52f, 0.95f}}});
    return polygons;
}

// Builds the tree and the compact volume tree of 40 such planes with the
// address space limited to what the process holds now and 512 MB more; true
// when both came out.
bool build_within_limited_memory() {
#if !ADDRESS_SANITIZER
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) pages = 0;
        fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * 4096 + (rlim_t(512) << 20);
    const rlimit room = {limit, limit};
    setrlimit(RLIMIT_AS, &room);
#endif
    List<BspPolygon> polygons = nearly_concurrent_planes(40);
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    BspNode *root = bsp_build_polygon_tree(&ws, &polygons, -1);
    BspCompactNode *volume = bsp_volume_build(&polygons);
    const bool built = root && root->kind == BSP_SPLIT && split_count(root) >= 40 && volume &&
                       volume->kind == BSP_COMPACT_SPLIT;
    bsp_free(root);
    bsp_compact_tree_free(volume);
    bsp_polygon_list_free(&polygons);
    return built;
}

TEST(BspTree, PlanesNearlyMeetingOnOneLineCutOnlyWithinTheRoom) {
    // Unbounded, 40 such planes would make about 10^9 pieces; each build keeps
    // to its room and ends in a small fraction of the memory it is given.
    EXPECT_EXIT(std::exit(build_within_limited_memory() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(BspTree, CodedTrianglesSplitAndRespectCapacity) {
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    BspCodedTriangle records[8];
    records[0] = coded({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    int32_t count = 1;
    BspNode *single = bsp_build_node(&ws, records, &count, 8, -1, 0, -1);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(records[0].code, -1);
    EXPECT_EQ(single->front->kind, BSP_FRONT_LEAF);
    EXPECT_EQ(single->back->kind, BSP_BACK_LEAF);
    bsp_free(single);

    // A record across the first plane is cut into three.
    records[0] = coded({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    records[1] = coded({0.2f, 0.2f, 1}, {0.2f, 0.4f, -1}, {0.2f, 0.6f, -1}, {1, 0, 0});
    count = 2;
    BspNode *root = bsp_build_node(&ws, records, &count, 8, -1, 0, -1);
    EXPECT_EQ(count, 4);
    for (int i = 0; i < count; i++) EXPECT_EQ(records[i].code, -1) << i;  // every record became a plane
    ASSERT_EQ(root->kind, BSP_SPLIT);
    EXPECT_EQ(root->front->kind, BSP_SPLIT);
    EXPECT_EQ(root->back->kind, BSP_SPLIT);
    bsp_free(root);

    // Without room for the pieces the record stays whole.
    records[0] = coded({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    records[1] = coded({0.2f, 0.2f, 1}, {0.2f, 0.4f, -1}, {0.2f, 0.6f, -1}, {1, 0, 0});
    count = 2;
    root = bsp_build_node(&ws, records, &count, 2, -1, 0, -1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(split_count(root), 2);
    bsp_free(root);

    // A cut within the near fraction of P sends the record whole to K and J's side.
    records[0] = coded({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    records[1] = coded({0.2f, 0.2f, 0.001f}, {0.2f, 0.4f, -1}, {0.2f, 0.6f, -1}, {1, 0, 0});
    count = 2;
    root = bsp_build_node(&ws, records, &count, 8, -1, 0, -1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(root->front->kind, BSP_FRONT_LEAF);
    EXPECT_EQ(root->back->kind, BSP_SPLIT);
    bsp_free(root);
}

TEST(BspTree, PlaneListAndWorkspace) {
    BspWorkspace ws;
    ws.tree = reinterpret_cast<BspNode *>(&ws);  // stale value that init must drop
    bsp_workspace_init(&ws);
    EXPECT_EQ(ws.tree, nullptr);
    for (int i = 0; i < 3; i++) list_plane_append(&ws.planes, CsgPlane{0, 0, 1, static_cast<double>(i)});
    ASSERT_NE(list_plane_at(&ws.planes, 2), nullptr);
    EXPECT_EQ(list_plane_at(&ws.planes, 2)->d, 2.0);
    EXPECT_EQ(list_plane_at(&ws.planes, 1)->d, 1.0);  // walks back from the cached node
    EXPECT_EQ(list_plane_at(&ws.planes, 5), nullptr);
    EXPECT_EQ(ws.planes.cached_index, -1);
    EXPECT_EQ(list_plane_at(&ws.planes, 0)->d, 0.0);
    CsgFace face = {};
    face.code = 3;
    list_csg_face_append(&ws.inside, face);
    list_node130_append(&ws.vertices, MeshVertex{});
    bsp_workspace_release(&ws);
    EXPECT_EQ(ws.planes.count, 0);
    EXPECT_EQ(ws.inside.count, 0);
    EXPECT_EQ(ws.vertices.count, 0);
}

}  // namespace
