// Oriented-box trees: the single leaf of the game's set-up, the split rules,
// the face labels the builder borrows, the fitted boxes, and the Jacobi
// eigenvectors that orient them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/mesh.h"
#include "log_capture.h"
#include "physics/physics_body.h"
#include "physics/physics_obb_tree.h"
#include "physics/physics_shapes.h"
#include "shape_meshes.h"

namespace {

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Whether p lies in the node's box (with a small tolerance).
bool box_holds(const ObbNode *node, Vec3 p) {
    // The offset from the centre is projected on each box axis and compared with that half extent,
    // so the test also works for turned boxes.
    const Vec3 d = {p.x - node->centre.x, p.y - node->centre.y, p.z - node->centre.z};
    const float h[3] = {node->half_extents.x, node->half_extents.y, node->half_extents.z};
    for (int k = 0; k < 3; k++)
        if (fabsf(dot(d, node->axes[k])) > h[k] + 1e-4f) return false;
    return true;
}

// A box is convex, so a triangle lies inside as soon as its three corners do.
bool box_holds_face(const ObbNode *node, const Mesh *mesh, int32_t f) {
    for (int k = 0; k < 3; k++)
        if (!box_holds(node, mesh->vertices[mesh->faces[f].v[k]].pos)) return false;
    return true;
}

// Sorting lets a test compare sizes without relying on which axis the builder put first.
std::vector<float> sorted_half_extents(const ObbNode *node) {
    std::vector<float> h = {node->half_extents.x, node->half_extents.y, node->half_extents.z};
    std::sort(h.begin(), h.end());
    return h;
}

// A test sets mesh, calls build at most once and leaves both to TearDown. A second build would
// overwrite root and lose the first tree.
struct TreeFixture : testing::Test {
    void TearDown() override {
        phys_free_shape_tree(root);
        mesh_destroy(mesh);
    }
    ObbNode *build(int32_t levels) {
        // The tree takes in the faces labelled 0; tests keep faces out by giving them another
        // group.
        root = phys_obb_tree_build(&context, mesh, 0, levels);
        return root;
    }
    Mesh *mesh = nullptr;
    ObbNode *root = nullptr;
    ObbBuildContext context;
};

using ObbTreeTest = TreeFixture;

TEST_F(ObbTreeTest, LevelsZeroGivesOneLeafAroundEveryVertex) {
    mesh = mesh_new();
    meshgen_box(mesh, 2.0f, 1.0f, 4.0f);
    ASSERT_NE(build(0), nullptr);
    EXPECT_EQ(root->kind, OBB_NODE_LEAF);
    EXPECT_EQ(root->leaf_count, 1);
    EXPECT_EQ(root->child1, nullptr);
    EXPECT_EQ(root->child2, nullptr);
    for (int32_t i = 0; i < mesh->vertex_count; i++) EXPECT_TRUE(box_holds(root, mesh->vertices[i].pos)) << i;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(sqrtf(dot(root->axes[k], root->axes[k])), 1.0f, 1e-5f);
    EXPECT_EQ(root->neg_half_extents.x, -root->half_extents.x);
    EXPECT_EQ(root->neg_half_extents.z, -root->half_extents.z);
    // The builder borrows the group labels while it works, so they must read 0 again afterwards.
    for (int32_t f = 0; f < mesh->face_count; f++) EXPECT_EQ(mesh->faces[f].group, 0);
}

TEST_F(ObbTreeTest, TurnedSlabGetsBoxAlongItsOwnEdges) {
    // Equal diagonal entries in the covariance: the case a zero Jacobi angle
    // never diagonalises.
    mesh = make_slab(8, 4, 2.0f, 1.0f, 45.0f);
    ASSERT_NE(build(0), nullptr);
    const std::vector<float> h = sorted_half_extents(root);
    // The slab is flat, so one half extent is 0; its sides of 1 and 2 give the other two, 0.5 and
    // 1.
    EXPECT_NEAR(h[0], 0.0f, 1e-5f);
    EXPECT_NEAR(h[1], 0.5f, 1e-4f);
    EXPECT_NEAR(h[2], 1.0f, 1e-4f);
    EXPECT_NEAR(root->centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(root->centre.z, 0.0f, 1e-5f);
    // The cosine and sine of 45 degrees, which make the slab's long edge run along (r, 0, -r).
    const float r = 0.70710677f;
    const Vec3 long_edge = {r, 0.0f, -r};
    int longest = 0;
    for (int k = 1; k < 3; k++)
        if ((&root->half_extents.x)[k] > (&root->half_extents.x)[longest]) longest = k;
    // An axis may point either way along the edge, so only the size of the dot product counts.
    EXPECT_NEAR(fabsf(dot(root->axes[longest], long_edge)), 1.0f, 1e-4f);
}

TEST_F(ObbTreeTest, SplitPutsStraddlingFacesInBothChildrenAndRestoresGroups) {
    // Seven quads across: the centre line runs through the middle quad.
    mesh = make_slab(7, 4, 2.0f, 1.0f);
    // One level allows a single split, hence an inner root with two leaves.
    ASSERT_NE(build(1), nullptr);
    EXPECT_EQ(root->kind, OBB_NODE_INNER);
    ASSERT_NE(root->child1, nullptr);
    ASSERT_NE(root->child2, nullptr);
    EXPECT_EQ(root->child1->kind, OBB_NODE_LEAF);
    EXPECT_EQ(root->child2->kind, OBB_NODE_LEAF);
    EXPECT_EQ(root->leaf_count, 2);
    for (int32_t f = 0; f < mesh->face_count; f++) EXPECT_EQ(mesh->faces[f].group, 0) << f;

    // The split plane runs through the centroid of the face corners, across
    // the longest axis (the slab's x). child1 holds the faces not wholly in
    // front, child2 those not wholly behind.
    Vec3 c = {0, 0, 0};
    // A vertex counts once for every face corner that uses it, so this is not the plain mean of
    // the vertices; the split plane depends on that weighting.
    for (int32_t f = 0; f < mesh->face_count; f++)
        for (int k = 0; k < 3; k++) {
            const Vec3 &p = mesh->vertices[mesh->faces[f].v[k]].pos;
            c = {c.x + p.x, c.y + p.y, c.z + p.z};
        }
    // Three corners for each face.
    const float n3 = 3.0f * static_cast<float>(mesh->face_count);
    c = {c.x / n3, c.y / n3, c.z / n3};
    // The first axis serves as the plane's normal, so the next check makes sure that it really
    // runs along x.
    const Vec3 n = root->axes[0];
    ASSERT_NEAR(fabsf(n.x), 1.0f, 1e-4f);
    int straddling = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        float lo = 1e9f, hi = -1e9f;
        for (int k = 0; k < 3; k++) {
            const Vec3 &p = mesh->vertices[mesh->faces[f].v[k]].pos;
            // Signed distance from the split plane: negative is behind it, positive in front. lo
            // and hi end up as the face's extremes.
            const float s = dot(n, p) - dot(n, c);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        // Some corner is clearly behind, so the face belongs to child1. The margin of 1e-4 leaves
        // out corners that touch the plane within rounding.
        if (lo < -1e-4f) {
            EXPECT_TRUE(box_holds_face(root->child1, mesh, f)) << f;
        }
        // Not an else: a straddling face has to pass both checks.
        if (hi > 1e-4f) {
            EXPECT_TRUE(box_holds_face(root->child2, mesh, f)) << f;
        }
        if (lo < -1e-4f && hi > 1e-4f) straddling++;
    }
    // The middle one of seven columns has 4 quads of 2 triangles each, and each of those triangles
    // has corners on both sides: 4 * 2 = 8.
    EXPECT_EQ(straddling, 8);
}

TEST_F(ObbTreeTest, FewFacesWhollyInFrontMakeALeaf) {
    // Forty faces, every one spanning the whole long axis: none lies wholly in
    // front of the split plane.
    mesh = make_slab(1, 20, 2.0f, 0.5f);
    ASSERT_NE(build(5), nullptr);
    EXPECT_EQ(root->kind, OBB_NODE_LEAF);
    EXPECT_EQ(root->child1, nullptr);
    EXPECT_EQ(root->leaf_count, 1);
    // The leaf was made at the root, before any of the five levels was used up.
    EXPECT_EQ(context.last_leaf_levels, 5);
    for (int32_t f = 0; f < mesh->face_count; f++) EXPECT_EQ(mesh->faces[f].group, 0);
}

TEST_F(ObbTreeTest, TieSplitsOnTheFirstLongestAxis) {
    // A square: x and z are equally long; the split must cross x.
    mesh = make_slab(4, 4, 2.0f, 2.0f);
    ASSERT_NE(build(1), nullptr);
    // The tie must be exact: if rounding made one side longer, the rule for equal axes would not
    // be tested.
    ASSERT_EQ(root->half_extents.x, root->half_extents.z);
    ASSERT_EQ(root->kind, OBB_NODE_INNER);
    // child1 is the side behind the plane, here negative x. The unsplit z direction keeps its
    // centre at 0 in both children.
    EXPECT_LT(root->child1->centre.x, -0.1f);
    EXPECT_GT(root->child2->centre.x, 0.1f);
    EXPECT_NEAR(root->child1->centre.z, 0.0f, 1e-5f);
    EXPECT_NEAR(root->child2->centre.z, 0.0f, 1e-5f);
}

TEST_F(ObbTreeTest, DeeperTreesCountTheirLeavesAndCoverEveryFace) {
    mesh = make_slab(16, 16, 4.0f, 4.0f);
    // Faces of another group stay out of the tree and keep their label.
    const int32_t other = 7;
    mesh->faces[0].group = other;
    mesh->faces[1].group = other;
    ASSERT_NE(build(3), nullptr);
    // Walk the leaves: each face of the mesh lies in at least one leaf box.
    std::vector<const ObbNode *> leaves, stack = {root};
    while (!stack.empty()) {
        const ObbNode *node = stack.back();
        stack.pop_back();
        if (node->kind == OBB_NODE_LEAF) leaves.push_back(node);
        else {
            stack.push_back(node->child1);
            stack.push_back(node->child2);
        }
    }
    // An inner node's count is the total of the leaves below it, checked here against a walk of
    // the tree.
    EXPECT_EQ(root->leaf_count, static_cast<int32_t>(leaves.size()));
    // Three levels with every split succeeding give 2 * 2 * 2 leaves.
    EXPECT_EQ(leaves.size(), 8u);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        EXPECT_EQ(mesh->faces[f].group, f < 2 ? other : 0) << f;
        // The two faces of the other group took no part in the build, so no leaf has to hold them.
        if (f < 2) continue;
        bool held = false;
        // One leaf must hold the whole face; corners spread over several leaves would not count.
        for (const ObbNode *leaf : leaves) held = held || box_holds_face(leaf, mesh, f);
        EXPECT_TRUE(held) << f;
    }
}

TEST_F(ObbTreeTest, EmptyGroupGivesAZeroLeafAtTheOrigin) {
    mesh = mesh_new();
    meshgen_box(mesh, 1.0f, 1.0f, 1.0f);
    // No face keeps label 0, so the builder finds nothing to enclose, although four levels are
    // allowed.
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 3;
    ASSERT_NE(build(4), nullptr);
    EXPECT_EQ(root->kind, OBB_NODE_LEAF);
    EXPECT_EQ(root->leaf_count, 1);
    // Reads x, y and z of the centre as three floats in a row.
    const float *values = &root->centre.x;
    for (int i = 0; i < 3; i++) EXPECT_EQ(values[i], 0.0f);
    EXPECT_EQ(root->half_extents.x + root->half_extents.y + root->half_extents.z, 0.0f);
    EXPECT_EQ(root->axes[0].x * root->axes[1].y * root->axes[2].z, 1.0f);
}

TEST_F(ObbTreeTest, FacesNamingMissingVerticesAreRefused) {
    mesh = make_slab(2, 2, 1.0f, 1.0f);
    // Valid indices end at vertex_count - 1, so this is the first one past the end.
    mesh->faces[3].v[1] = mesh->vertex_count;
    // Must exist before the build, since it only records messages sent during its own life.
    LogCapture log;
    EXPECT_EQ(build(0), nullptr);
    EXPECT_TRUE(log.has("physics", "missing vertices"));
}

TEST(ObbBoxInit, ProbeNodeIsFixedHeight) {
    ObbNode node;
    // Markers set before the call: the self-pointing child must be cleared, while the leaf count
    // of 9 must survive.
    node.child1 = &node;
    node.leaf_count = 9;
    // The two sizes are full lengths, so 2 and 3 become half extents 1 and 1.5 on x and z; 0.85 on
    // y comes from neither.
    phys_obb_box_init(&node, 2.0f, 3.0f);
    EXPECT_EQ(node.kind, OBB_NODE_LEAF);
    EXPECT_EQ(node.half_extents.x, 1.0f);
    EXPECT_EQ(node.half_extents.y, 0.85f);
    EXPECT_EQ(node.half_extents.z, 1.5f);
    EXPECT_EQ(node.neg_half_extents.y, -0.85f);
    EXPECT_EQ(node.neg_half_extents.z, -1.5f);
    EXPECT_EQ(node.centre.x + node.centre.y + node.centre.z, 0.0f);
    EXPECT_EQ(node.axes[0].x * node.axes[1].y * node.axes[2].z, 1.0f);
    EXPECT_EQ(node.child1, nullptr);
    EXPECT_EQ(node.leaf_count, 9);  // not the probe's business
}

// ---- Jacobi ----

Matrix4 symmetric(float a00, float a01, float a02, float a11, float a12, float a22) {
    Matrix4 m;
    // The three values off the diagonal are written twice, mirrored, and the fourth row and column
    // stay those of the identity.
    mat4_set(&m, a00, a01, a02, 0, a01, a11, a12, 0, a02, a12, a22, 0, 0, 0, 0, 1);
    return m;
}

TEST(JacobiEigen3, RowsAreOrthonormalAndDiagonalise) {
    Matrix4 turned;
    {
        // R diag(3, 2, 1) R^T for a rotation about a skew axis.
        Matrix4 r;
        mat4_identity(&r);
        mat4_rotate_euler_deg(&r, 30, 40, 50);
        Matrix4 d = symmetric(3, 0, 0, 2, 0, 1);
        Matrix4 rt;
        // The transpose of a rotation is its inverse, so the product below keeps the eigenvalues
        // 3, 2 and 1 but is no longer diagonal.
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) rt.m[4 * i + j] = r.m[4 * j + i];
        Matrix4 tmp;
        mat4_multiply(&r, &d, &tmp);
        mat4_multiply(&tmp, &rt, &turned);
    }
    const struct {
        const char *name;
        Matrix4 a;
    } cases[] = {
        {"diagonal", symmetric(4, 0, 0, 1, 0, 9)},
        {"turned", turned},
        {"equal diagonal", symmetric(2, 1, 0, 2, 0, 5)},
        {"all equal diagonal", symmetric(1, 0.5f, 0.25f, 1, -0.5f, 1)},
        {"zero", symmetric(0, 0, 0, 0, 0, 0)},
    };
    // The cases run from no rotation needed to equal diagonal entries. In "equal diagonal" the
    // block with 2 on the diagonal and 1 beside it has eigenvalues 3 and 1, reached by a turn of
    // 45 degrees.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4 v;
        EXPECT_EQ(phys_jacobi_eigen3(&v, &c.a), &v);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                float d = 0.0f;
                // Dot product of rows i and j: 1 for a row with itself and 0 for two different
                // rows means orthonormal.
                for (int k = 0; k < 3; k++) d += v.m[4 * i + k] * v.m[4 * j + k];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
            }
        // v A v^T is diagonal.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                if (i == j) continue;
                // Sums up entry (i, j) of the product. It vanishes off the diagonal only if the
                // rows of v, not its columns, are the eigenvectors. The eigenvalues themselves are
                // not compared, so their order stays open.
                float s = 0.0f;
                for (int k = 0; k < 3; k++)
                    for (int l = 0; l < 3; l++) s += v.m[4 * i + k] * c.a.m[4 * k + l] * v.m[4 * j + l];
                EXPECT_NEAR(s, 0.0f, 1e-5f) << i << j;
            }
    }
}

TEST(JacobiEigen3, DiagonalInputKeepsTheIdentity) {
    Matrix4 a = symmetric(4, 0, 0, 1, 0, 9);
    Matrix4 v;
    phys_jacobi_eigen3(&v, &a);
    // Indices 0, 5, 10 and 15 are the diagonal. The values 4, 1, 9 are unsorted, so an exact
    // identity also shows that the rows are not reordered by eigenvalue.
    for (int i = 0; i < 16; i++) EXPECT_EQ(v.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

}  // namespace
