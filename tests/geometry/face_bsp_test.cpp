// Face BSP trees: static and group builders, queries and releases.
#include "geometry/face_bsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "geometry/bsp_tree.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_world.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

// A null list gives an empty vector, the same as an empty list. The tests therefore check the list
// pointer or the node kind separately when that difference matters.
std::vector<int32_t> values_of(const IntList *list) {
    std::vector<int32_t> out;
    if (list)
        for (IntListNode *n = list->first; n; n = n->next) out.push_back(n->value);
    return out;
}

// Walks depth first, front before back. A null child is skipped, and any node whose kind is not
// FACE_BSP_SPLIT is passed to visit as a leaf.
void for_each_leaf(const FaceBspNode *node, const std::function<void(const FaceBspNode *)> &visit) {
    if (!node) return;
    if (node->kind == FACE_BSP_SPLIT) {
        for_each_leaf(node->front, visit);
        for_each_leaf(node->back, visit);
    } else {
        visit(node);
    }
}

Matrix4 identity() {
    Matrix4 m;
    mat4_identity(&m);
    return m;
}

// A regular polygon of n sides around (cx, cy, 0) as a fan of n faces, facing +z.
Mesh *fan_polygon(int n, float radius) {
    // Vertex 0 is the centre and rim point i is vertex 1 + i, so the mesh has n + 1 vertices.
    std::vector<Vec3> positions = {{0, 0, 0}};
    std::vector<FaceCorners> faces;
    for (int i = 0; i < n; i++) {
        float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        positions.push_back({radius * cosf(a), radius * sinf(a), 0});
        // The remainder closes the fan: with n = 8 the last face, i = 7, is (0, 1, 8) and shares
        // vertex 1 with the first face.
        faces.push_back({0, 1 + (i + 1) % n, 1 + i});
    }
    return fixture_mesh(positions, faces);
}

// The same tree struct goes through four build and destroy rounds, so this test also relies on
// destroy leaving it fit for another build.
TEST(FaceBsp, StaticTreeLeafRules) {
    FaceBspTree tree;
    Mesh *one = fixture_mesh({{0, 0, 0}, {5, 0, 0}, {0, 5, 0}}, {{0, 1, 2}});
    bsp_build_static(&tree, one);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->kind, FACE_BSP_LEAF);
    // The leaf lists face indices of the mesh, so a mesh with a single face gives the list 0.
    EXPECT_EQ(values_of(tree.root->faces), std::vector<int32_t>{0});
    bsp_tree_destroy(&tree);
    mesh_destroy(one);

    // Faces spread by less than 0.1 along every axis: one leaf at once.
    Mesh *tiny = fixture_mesh({{0, 0, 0}, {0.04f, 0, 0}, {0, 0.04f, 0}, {0.04f, 0.04f, 0.04f}},
                              {{0, 1, 2}, {1, 3, 2}, {0, 3, 1}});
    bsp_build_static(&tree, tiny);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->kind, FACE_BSP_LEAF);
    EXPECT_EQ(values_of(tree.root->faces), (std::vector<int32_t>{0, 1, 2}));
    bsp_tree_destroy(&tree);
    mesh_destroy(tiny);

    // A grid flat along x: the builder skips to the y axis.
    Mesh *wall = fixture_grid(4);
    for (int32_t i = 0; i < wall->vertex_count; i++) {
        // p refers to the vertex itself. The right-hand side is built in full before the
        // assignment, so the old x is still there to become the new y.
        Vec3 &p = wall->vertices[i].pos;
        p = {0.0f, p.x, p.z};
    }
    bsp_build_static(&tree, wall);
    ASSERT_NE(tree.root, nullptr);
    ASSERT_EQ(tree.root->kind, FACE_BSP_SPLIT);
    // With x = 0 for every vertex there is nothing to separate along x. The grid's y now runs from
    // 0 to 4, and the split is expected at its middle, 2.
    EXPECT_EQ(tree.root->normal.y, 1.0f);
    EXPECT_FLOAT_EQ(tree.root->point.y, 2.0f);
    bsp_tree_destroy(&tree);
    mesh_destroy(wall);

    Mesh *empty = mesh_new();
    bsp_build_static(&tree, empty);
    EXPECT_EQ(tree.root, nullptr);
    Matrix4 m = identity();
    // The query result is dereferenced without a check: a tree with a null root must still return
    // a list, with count 0, rather than null.
    EXPECT_EQ(bsp_collect_near_plane(&tree, 0, 0, 0, 100, &m)->count, 0);
    bsp_tree_destroy(&tree);
    mesh_destroy(empty);
}

TEST(FaceBsp, StaticTreeHoldsEveryFaceOnItsSides) {
    Mesh *grid = fixture_grid(12);
    FaceBspTree tree;
    bsp_build_static(&tree, grid);
    ASSERT_EQ(tree.root->kind, FACE_BSP_SPLIT);
    // The grid runs from 0 to 12 along both x and z. The tie goes to x, with the plane at the
    // middle, 6.
    EXPECT_EQ(tree.root->normal.x, 1.0f);
    EXPECT_FLOAT_EQ(tree.root->point.x, 6.0f);
    // A set, because a face that touches both sides of a split may stand in more than one leaf.
    // The check is that no face is lost, not that leaves are disjoint.
    std::set<int32_t> seen;
    for_each_leaf(tree.root, [&](const FaceBspNode *leaf) {
        // A failed ASSERT returns from the lambda alone, so the walk goes on to the remaining
        // leaves.
        ASSERT_NE(leaf->faces, nullptr);
        for (int32_t f : values_of(leaf->faces)) seen.insert(f);
    });
    EXPECT_EQ(static_cast<int32_t>(seen.size()), grid->face_count);

    // A sphere reaching everything lists every face once.
    Matrix4 m = identity();
    IntList *hits = bsp_collect_near_plane(&tree, 6, 0, 6, 100, &m);
    std::vector<int32_t> all = values_of(hits);
    // 12 x 12 squares give 288 faces. The right length together with a set of equal size proves
    // that the query removes the duplicates that leaves may hold.
    EXPECT_EQ(static_cast<int32_t>(all.size()), grid->face_count);
    EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()).size(), all.size());
    bsp_tree_destroy(&tree);
    mesh_destroy(grid);
}

TEST(FaceBsp, NearPlaneQueryFindsEveryTouchedFaceInAnyPlacement) {
    Mesh *grid = fixture_grid(16);
    FaceBspTree tree;
    bsp_build_static(&tree, grid);
    Matrix4 placement;
    mat4_identity(&placement);
    // Rotation and translation keep distances. The query can therefore take its centre in world
    // space while the check below measures in the grid's own space with the same radius.
    mat4_rotate_euler_deg(&placement, 0, 30, 0);
    mat4_translate(&placement, 100, 5, -20);
    uint32_t state = 1;
    // A fixed seed makes the 40 probes the same on every run. Bits 16 to 30 of the state give a
    // value from 0 to 1, both ends included, and the unsigned product wraps by definition.
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return static_cast<float>((state >> 16) & 0x7fff) / 32767.0f;
    };
    for (int probe = 0; probe < 40; probe++) {
        // Braced initialisers are evaluated left to right, so x, y and z take their numbers in a
        // fixed order. The centre stays within 0.5 of the grid plane, and the radius lies between
        // 0.2 and 2.2.
        Vec3 local = {next() * 16, next() - 0.5f, next() * 16};
        float radius = 0.2f + next() * 2;
        Vec3 world = mesh_transform_point(placement, local);
        std::vector<int32_t> hits = values_of(bsp_collect_near_plane(&tree, world.x, world.y, world.z, radius, &placement));
        std::set<int32_t> found(hits.begin(), hits.end());
        EXPECT_EQ(found.size(), hits.size()) << "duplicates";
        // The check runs one way: a face with a corner inside the sphere must be listed. Further
        // faces in the result are allowed, because the query may return more than the sphere
        // really touches.
        for (int32_t f = 0; f < grid->face_count; f++) {
            bool touched = false;
            for (int k = 0; k < 3; k++) {
                Vec3 p = grid->faces[f].vp[k]->pos;
                float dx = p.x - local.x, dy = p.y - local.y, dz = p.z - local.z;
                touched |= sqrtf(dx * dx + dy * dy + dz * dz) < radius;
            }
            if (touched) {
                EXPECT_TRUE(found.count(f)) << "probe " << probe << " face " << f;
            }
        }
    }
    bsp_tree_destroy(&tree);
    mesh_destroy(grid);
}

TEST(FaceBsp, SphereAtExactlyTheRadiusVisitsBothSides) {
    // Two faces at x = 0 and x = 10: the root splits x at 5.
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}, {10, 1, 0}, {10, 0, 1}},
                              {{0, 1, 2}, {3, 4, 5}});
    FaceBspTree tree;
    bsp_build_static(&tree, mesh);
    ASSERT_EQ(tree.root->kind, FACE_BSP_SPLIT);
    ASSERT_EQ(tree.root->point.x, 5.0f);
    Matrix4 m = identity();
    // At x = 7 the plane x = 5 is 2 away: radius 2 reaches it and visits both sides, while 1.999
    // stays on one. Radius 0 on the plane also visits both. Face 1 is 3 away from x = 7 and still
    // expected, so leaves are taken whole without a test per face. The order 1, 0 holds from
    // either side of the plane.
    const struct {
        float x, radius;
        std::vector<int32_t> hits;
    } cases[] = {
        {7, 2, {1, 0}}, {7, 1.999f, {1}}, {3, 2, {1, 0}}, {3, 1.999f, {0}}, {5, 0, {1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(values_of(bsp_collect_near_plane(&tree, c.x, 0, 0, c.radius, &m)), c.hits);
    }
    bsp_tree_destroy(&tree);
    mesh_destroy(mesh);
}

// Returns the first group whose normal differs by less than 1e-4, summed over the three axes, or
// null. The pointer leads into the tree's own list and ends with the tree.
const FaceBspGroup *group_with_normal(const List<FaceBspGroup> *groups, Vec3 n) {
    for (ListNode<FaceBspGroup> *g = groups->first; g; g = g->next) {
        Vec3 m = g->value.normal;
        if (fabsf(m.x - n.x) + fabsf(m.y - n.y) + fabsf(m.z - n.z) < 1e-4f) return &g->value;
    }
    return nullptr;
}

TEST(FaceBsp, GroupTreeOfABox) {
    Mesh *box = mesh_new();
    meshgen_box(box, 2, 2, 2);
    for (int32_t f = 0; f < 12; f++) {
        // One source group per side; only the low 16 bits survive. The smooth
        // flood compares them, so sides stay apart.
        box->faces[f].group = 0x10000 + f / 2;
        box->faces[f].direction_block = 3;
    }
    FaceBspTree tree;
    bsp_build_groups(&tree, box);
    ASSERT_NE(tree.groups, nullptr);
    ASSERT_EQ(tree.groups->count, 6);
    int number = 1;
    for (ListNode<FaceBspGroup> *n = tree.groups->first; n; n = n->next, number++) {
        const FaceBspGroup &g = n->value;
        // Groups are numbered from 1 in list order, independent of the source numbers, which start
        // at 0 here.
        EXPECT_EQ(g.group, number);
        EXPECT_EQ(g.faces.count, 2);
        // The faces were given direction_block 3, and the group holds one less.
        EXPECT_EQ(g.lightmap_block, 2);
        int32_t first = g.faces.first->value;
        EXPECT_EQ(g.source_group, first / 2);
        ASSERT_NE(g.contours, nullptr);
        ASSERT_EQ(g.contours->count, 1);
        // The diagonal between a side's two faces is inside the group, so a single loop of the
        // four corners remains.
        EXPECT_EQ(g.contours->first->value.count, 4);
    }
    // Side z+ is faces (0, 1, 2) and (0, 2, 3): its loop runs 0, 1, 2, 3.
    const FaceBspGroup *front = group_with_normal(tree.groups, {0, 0, 1});
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(values_of(&front->contours->first->value), (std::vector<int32_t>{0, 1, 2, 3}));
    for (int32_t f = 0; f < 12; f++) {
        // The build writes the source number back to the faces, cut to 16 bits: face 7 went in as
        // 0x10003 and comes out with 3 in both group and attr.
        EXPECT_EQ(box->faces[f].group, f / 2);
        EXPECT_EQ(box->faces[f].attr, f / 2);
    }
    // Six groups are enough to force a split, whereas the one and two groups of the fan test below
    // stay in a single leaf.
    ASSERT_EQ(tree.root->kind, FACE_BSP_SPLIT);
    EXPECT_EQ(tree.root->normal.x, 1.0f);

    // Every group is gathered in order.
    List<FaceBspGroup *> *all = bsp_gather_list(&tree);
    ASSERT_EQ(all->count, 6);
    // Equal addresses show that the gathered list points at the tree's groups instead of copying
    // them, so its entries must not be used after the tree is destroyed.
    EXPECT_EQ(all->first->value, &tree.groups->first->value);

    // A pyramid far on the +x side: the x+ group but not the x- group; a
    // pyramid spanning everything: each group once although leaves share them.
    Matrix4 m = identity();
    // The first point is the apex and the other four are the corners of the base. The box ends at
    // x = 1, so the whole pyramid lies beyond it.
    const Vec3 right[5] = {{5, 0, 0}, {6, 0.5f, 0.5f}, {6, -0.5f, 0.5f}, {6, 0.5f, -0.5f}, {6, -0.5f, -0.5f}};
    List<FaceBspGroup *> *found = bsp_classify(&tree, tree.root, right, &m);
    std::set<int32_t> numbers;
    for (ListNode<FaceBspGroup *> *n = found->first; n; n = n->next) numbers.insert(n->value->group);
    // The set would be smaller than the count if a group had been listed twice. The four sides
    // between x- and x+ are left unchecked.
    EXPECT_EQ(numbers.size(), static_cast<size_t>(found->count));
    EXPECT_TRUE(numbers.count(group_with_normal(tree.groups, {1, 0, 0})->group));
    EXPECT_FALSE(numbers.count(group_with_normal(tree.groups, {-1, 0, 0})->group));

    const Vec3 everywhere[5] = {{0.3f, 0.2f, 0.1f}, {9, 9, 9}, {-9, -9, -9}, {9, -9, 9}, {-9, 9, -9}};
    found = bsp_classify(&tree, tree.root, everywhere, &m);
    EXPECT_EQ(found->count, 6);
    numbers.clear();
    for (ListNode<FaceBspGroup *> *n = found->first; n; n = n->next) numbers.insert(n->value->group);
    EXPECT_EQ(numbers.size(), 6u);

    // The same pyramid moved with the box.
    Matrix4 moved;
    mat4_identity(&moved);
    mat4_translate(&moved, 50, 0, 0);
    // These are the earlier points shifted by 50, the same as the box. The query takes world
    // coordinates and must bring them back through the matrix to reach the same result.
    const Vec3 right_moved[5] = {{55, 0, 0}, {56, 0.5f, 0.5f}, {56, -0.5f, 0.5f}, {56, 0.5f, -0.5f}, {56, -0.5f, -0.5f}};
    found = bsp_classify(&tree, tree.root, right_moved, &moved);
    std::set<int32_t> moved_numbers;
    for (ListNode<FaceBspGroup *> *n = found->first; n; n = n->next) moved_numbers.insert(n->value->group);
    EXPECT_TRUE(moved_numbers.count(group_with_normal(tree.groups, {1, 0, 0})->group));
    EXPECT_FALSE(moved_numbers.count(group_with_normal(tree.groups, {-1, 0, 0})->group));

    bsp_tree_destroy(&tree);
    // Destroy clears all three pointers, the query results in found included, which is what lets a
    // tree struct be built again.
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.groups, nullptr);
    EXPECT_EQ(tree.found, nullptr);
    mesh_destroy(box);
}

TEST(FaceBsp, FewGroupsMakeOneLeafAndMaterialsSplitGroups) {
    Mesh *fan = fan_polygon(8, 1);
    FaceBspTree tree;
    bsp_build_groups(&tree, fan);
    ASSERT_EQ(tree.groups->count, 1);
    ASSERT_EQ(tree.root->kind, FACE_BSP_LEAF);
    // A leaf of a group tree carries both lists: the groups it holds and the indices of their
    // faces.
    EXPECT_EQ(tree.root->groups->count, 1);
    EXPECT_EQ(tree.root->faces->count, 8);
    // The boundary loop is the octagon: the centre is inside, not on it.
    EXPECT_EQ(tree.groups->first->value.contours->first->value.count, 8);

    // Half of the fan gets another texture. The plane is unchanged, so the material alone divides
    // faces 0 to 3 from faces 4 to 7.
    for (int32_t f = 0; f < 4; f++) fan->faces[f].texture = 2;
    bsp_build_groups(&tree, fan);  // rebuilding replaces the old tree
    ASSERT_EQ(tree.groups->count, 2);
    EXPECT_EQ(tree.groups->first->value.texture, 2);
    EXPECT_EQ(tree.groups->last->value.faces.first->value, 4);
    ASSERT_EQ(tree.root->kind, FACE_BSP_LEAF);
    EXPECT_EQ(tree.root->groups->count, 2);
    bsp_tree_destroy(&tree);
    mesh_destroy(fan);

    Mesh *empty = mesh_new();
    bsp_build_groups(&tree, empty);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.groups, nullptr);
    // Gathering from a tree without groups returns an empty list, not null.
    EXPECT_EQ(bsp_gather_list(&tree)->count, 0);
    bsp_tree_destroy(&tree);
    mesh_destroy(empty);
}

TEST(FaceBsp, GroupWithAHoleHasTwoLoops) {
    // A 3 x 3 grid without its middle square: one flat group whose boundary
    // is the outer square and the hole, straight runs cleaned away.
    Mesh *grid = fixture_grid(3);
    std::vector<Vec3> positions;
    for (int32_t i = 0; i < grid->vertex_count; i++) positions.push_back(grid->vertices[i].pos);
    std::vector<FaceCorners> faces;
    // Square (i, j) owns faces 2 * (3i + j) and the one after it, so faces 8 and 9 are the middle
    // square (1, 1). The corners are copied before the grid is destroyed.
    for (int32_t f = 0; f < grid->face_count; f++)
        if (f != 8 && f != 9) faces.push_back({grid->faces[f].v[0], grid->faces[f].v[1], grid->faces[f].v[2]});
    mesh_destroy(grid);
    Mesh *ring = fixture_mesh(positions, faces);
    FaceBspTree tree;
    bsp_build_groups(&tree, ring);
    ASSERT_EQ(tree.groups->count, 1);
    const List<IntList> *loops = tree.groups->first->value.contours;
    ASSERT_EQ(loops->count, 2);
    std::vector<int32_t> outer = values_of(&loops->first->value), inner = values_of(&loops->last->value);
    // Vertex (i, j) has index 4i + j, so the outer corners are 0, 3, 12 and 15, and vertex 1 at
    // (0, 1) disappears from its straight run. Sets are compared because the starting vertex and
    // direction are left open, but the outer loop must come first.
    EXPECT_EQ(std::set<int32_t>(outer.begin(), outer.end()), (std::set<int32_t>{0, 3, 12, 15}));
    EXPECT_EQ(std::set<int32_t>(inner.begin(), inner.end()), (std::set<int32_t>{5, 6, 9, 10}));
    bsp_tree_destroy(&tree);
    mesh_destroy(ring);
}

// Leaf of the build-form tree that p reaches.
int32_t leaf_kind(const BspNode *node, Vec3 p) {
    while (node && node->kind == BSP_SPLIT) {
        // A point on the plane, or behind it by less than the weld epsilon, goes to the front. A
        // missing child ends the walk and gives 0.
        float s = node->normal.x * p.x + node->normal.y * p.y + node->normal.z * p.z + node->dist;
        node = s > -mesh_weld_epsilon ? node->front : node->back;
    }
    return node ? node->kind : 0;
}

TEST(FaceBsp, WedgeTreeOfAGroupAndChainRelease) {
    Mesh *fan = fan_polygon(12, 1);
    // Object and transformed coordinates become equal, so the light and the probe points below fit
    // either.
    fixture_identity_transform(fan);
    FaceBspTree tree;
    bsp_build_groups(&tree, fan);
    // The group is taken from the leaf's list and not from tree.groups, because the release at the
    // end looks for chains on the groups of the leaves.
    FaceBspGroup *group = &tree.root->groups->first->value;
    // The workspace is initialised in place inside its list node. Working on a local copy would
    // leave the chain without the tree and planes that must be released.
    BspWorkspace *ws = &list_append(&group->chain, BspWorkspace())->value;
    bsp_workspace_init(ws);
    BspNode *wedge = bsp_build_wedge_tree(ws, fan, group, 0, 0, 5);
    ASSERT_NE(wedge, nullptr);
    EXPECT_EQ(ws->tree, wedge);
    EXPECT_EQ(leaf_kind(wedge, {0, 0, 2}), BSP_BACK_LEAF);   // between the light and the face
    EXPECT_EQ(leaf_kind(wedge, {0.1f, 0, -3}), BSP_BACK_LEAF);  // in its shadow
    // Seen from the light at z = 5, the unit fan widens to a radius of 1.6 at z = -3 and 1.2 at z
    // = -1. So (0.1, 0, -3) is in the shadow and (0, -2, -1) is outside it.
    EXPECT_EQ(leaf_kind(wedge, {3, 0, 0}), BSP_FRONT_LEAF);
    EXPECT_EQ(leaf_kind(wedge, {0, -2, -1}), BSP_FRONT_LEAF);
    CsgPlane plane = {0, 0, 1, 2};
    // Gives the workspace a plane list beside its tree, so the release has both to deal with.
    list_plane_append(&ws->planes, plane);

    // The physics world's release: chains of the leaves, then the tree.
    MeshCollider collider;
    // This copies the pointers, not the nodes. After the release the local tree still holds the
    // old addresses, so it must not be destroyed as well.
    collider.face_tree = tree;
    phys_collider_release_tree(&collider);
    EXPECT_EQ(collider.face_tree.root, nullptr);
    EXPECT_EQ(collider.face_tree.groups, nullptr);
    mesh_destroy(fan);
}

TEST(FaceBsp, WedgeTreeRefusesOverlongContours) {
    Mesh *fan = fan_polygon(600, 10);
    fixture_identity_transform(fan);
    FaceBspTree tree;
    bsp_build_groups(&tree, fan);
    ASSERT_EQ(tree.groups->count, 1);
    EXPECT_EQ(tree.groups->first->value.contours->first->value.count, 600);
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    // The long contour itself is built without trouble. It is the wedge builder that declines 600
    // corners, with a null result and an unset ws.tree, while the 12 corners above are accepted.
    EXPECT_EQ(bsp_build_wedge_tree(&ws, fan, &tree.groups->first->value, 0, 0, 5), nullptr);
    EXPECT_EQ(ws.tree, nullptr);
    bsp_tree_destroy(&tree);
    mesh_destroy(fan);
}

TEST(FaceBsp, WorksetMovesEntriesInOrder) {
    MeshEdgePair pending[3] = {{0, 1}, {1, 2}, {2, 0}};
    MeshEdgePair done[3] = {};
    MeshWorkset set;
    // Both arrays belong to the caller. Since entries move from one to the other, done needs room
    // for all three.
    set.pending = pending;
    set.pending_count = 3;
    set.done = done;
    mesh_workset_move_entry(&set, 1);
    ASSERT_EQ(set.pending_count, 2);
    // The gap is closed by shifting: after entry 1 leaves, the pair (2, 0) slides from index 2 to
    // index 1, so the pending order is kept.
    EXPECT_EQ(pending[1].from, 2);
    ASSERT_EQ(set.done_count, 1);
    EXPECT_EQ(done[0].from, 1);
    mesh_workset_move_entry(&set, 0);
    mesh_workset_move_entry(&set, 0);
    mesh_workset_move_entry(&set, 0);  // empty: nothing happens
    EXPECT_EQ(set.pending_count, 0);
    EXPECT_EQ(set.done_count, 3);
}

}  // namespace
