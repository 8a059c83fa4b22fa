/*
 * Cuts one mesh by the volume of another and checks the pieces by enclosed volume and by counts
 * instead of by exact triangles. The upper tests call mesh_boolean with one shared workspace,
 * which has to be initialised first and must come back empty after a call. The lower tests go a
 * level deeper and fill a workspace by hand: vertices first, then the vertex count, then planes,
 * and then the split, whose faces and vertices are counted. Expected numbers follow from the
 * geometry of the boxes and triangles.
 */
#include "geometry/mesh_boolean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_weld.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

// The placement goes into position alone and the vertices stay around the origin, so world
// coordinates need the sum of both.
Mesh *box_placed(float sx, float sy, float sz, Vec3 position) {
    Mesh *m = mesh_new();
    meshgen_box(m, sx, sy, sz);
    m->position = position;
    mesh_link_faces(m);
    mesh_compute_normals(m, -1);
    return m;
}

// Signed volume under the surface, in world space (the meshes are only moved).
double signed_volume(const Mesh *m) {
    // Adds up the tetrahedra between the origin and each face. The sign follows the winding. A
    // piece with an open boundary gives a sum that depends on the origin, so pieces can be
    // combined only when all of them are measured in the same world frame.
    double sum = 0.0;
    for (int32_t f = 0; f < m->face_count; f++) {
        Vec3 p[3];
        for (int k = 0; k < 3; k++) p[k] = geo::add(m->vertices[m->faces[f].v[k]].pos, m->position);
        sum += geo::dot(p[0], geo::cross(p[1], p[2])) / 6.0;
    }
    return sum;
}

// Each test gets its own workspace and starts from the normal tolerances. The guard sets them
// again when the fixture is destroyed, after TearDown.
struct BooleanTest : ::testing::Test {
    BspWorkspace ws;
    ToleranceGuard guard;
    void SetUp() override {
        mesh_set_normal_tolerances();
        bsp_workspace_init(&ws);
    }
    void TearDown() override { bsp_workspace_release(&ws); }
    // Run after a call, this shows that nothing was left behind that the next call on the same
    // workspace would pick up.
    void expect_workspace_empty() {
        EXPECT_EQ(ws.tree, nullptr);
        EXPECT_EQ(ws.vertices.count, 0);
        EXPECT_EQ(ws.inside.count + ws.outside.count + ws.split.count + ws.planes.count, 0);
        EXPECT_EQ(ws.vertex_count, 0);
    }
};

TEST_F(BooleanTest, SeparateMeshGivesACopyAndEnclosedMeshGivesNothing) {
    Mesh *a = box_placed(2, 2, 2, {0, 0, 0});
    Mesh *far_b = box_placed(2, 2, 2, {5, 0, 0});
    // This box spans -2.5 to 3.5 along x, -2.75 to 3.25 along y and -3 to 3 along z, so A, from -1
    // to 1, lies wholly inside it.
    Mesh *big_b = box_placed(6, 6, 6, {0.5f, 0.25f, 0});
    // The untouched result is compared with the welded and merged form of A, since its counts need
    // not equal those of A itself.
    Mesh *reference = mesh_weld_and_merge_coplanar(a);

    Mesh *copy = mesh_boolean(a, &ws, far_b, 1.0f, 1.0f);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->face_count, reference->face_count);
    EXPECT_EQ(copy->vertex_count, reference->vertex_count);
    EXPECT_NEAR(signed_volume(copy), signed_volume(a), 1e-4);
    expect_workspace_empty();

    // When nothing of A remains the result is null and not an empty mesh, so callers must check it
    // before use.
    EXPECT_EQ(mesh_boolean(a, &ws, big_b, 1.0f, 1.0f), nullptr);
    expect_workspace_empty();
    // Turned inside out, the enclosing box keeps all of A.
    Mesh *all = mesh_boolean(a, &ws, big_b, -1.0f, 1.0f);
    ASSERT_NE(all, nullptr);
    EXPECT_NEAR(signed_volume(all), signed_volume(a), 1e-4);
    // A and B are unchanged.
    EXPECT_EQ(a->face_count, 12);
    EXPECT_EQ(big_b->face_count, 12);

    for (Mesh *m : {a, far_b, big_b, reference, copy, all}) mesh_destroy(m);
}

TEST_F(BooleanTest, PiecesOfTwoBoxesCloseTheVolumesOfUnionDifferenceAndIntersection) {
    Mesh *a = box_placed(2, 2, 2, {0, 0, 0});
    Mesh *b = box_placed(2, 2, 2, {1.0f, 0.5f, 0.25f});
    // The sign 1 keeps the part of the first mesh outside the second, and -1 keeps the part
    // inside. Swapping the meshes gives the matching pieces of B.
    Mesh *a_out = mesh_boolean(a, &ws, b, 1.0f, 1.0f);
    Mesh *a_in = mesh_boolean(a, &ws, b, -1.0f, 1.0f);
    Mesh *b_out = mesh_boolean(b, &ws, a, 1.0f, 1.0f);
    Mesh *b_in = mesh_boolean(b, &ws, a, -1.0f, 1.0f);
    ASSERT_TRUE(a_out && a_in && b_out && b_in);
    expect_workspace_empty();

    // Brings the volumes to a positive sign whichever way the generated box is wound.
    const double orientation = signed_volume(a) > 0 ? 1.0 : -1.0;
    // B spans 0 to 2, -0.5 to 1.5 and -0.75 to 1.25, so the overlap with A is 1 by 1.5 by 1.75, or
    // 2.625.
    const double box = 8.0, overlap = 1.0 * 1.5 * 1.75;
    EXPECT_NEAR(orientation * (signed_volume(a_out) + signed_volume(b_out)), 2 * box - overlap, 1e-3);
    // The inner piece of B closes the hole in A but faces the wrong way for it, so it is
    // subtracted: 8 - 2.625 = 5.375. For the union, 13.375, and the intersection both pieces
    // already face outwards and are added.
    EXPECT_NEAR(orientation * (signed_volume(a_out) - signed_volume(b_in)), box - overlap, 1e-3);
    EXPECT_NEAR(orientation * (signed_volume(a_in) + signed_volume(b_in)), overlap, 1e-3);
    // The pieces keep A's placement.
    EXPECT_EQ(b_out->position.x, 1.0f);
    for (Mesh *m : {a, b, a_out, a_in, b_out, b_in}) mesh_destroy(m);
}

TEST_F(BooleanTest, RealCutKeepsTheVerticesOfDroppedPieces) {
    Mesh *a = box_placed(2, 2, 2, {0, 0, 0});
    Mesh *b = box_placed(10, 10, 10, {5.3f, 0.1f, 0.2f});  // one plane of B, x = 0.3, crosses A
    Mesh *out = mesh_boolean(a, &ws, b, 1.0f, 1.0f);
    ASSERT_NE(out, nullptr);
    for (int32_t f = 0; f < out->face_count; f++)
        for (int k = 0; k < 3; k++) EXPECT_LE(out->vertices[out->faces[f].v[k]].pos.x, 0.3f + 1e-5f);
    // Corners of A at x = 1 stay in the vertex array although no face uses them. Bounds taken from
    // the vertices would therefore be too large; they have to come from the faces.
    bool dropped_vertex_kept = false;
    for (int32_t i = 0; i < out->vertex_count; i++) dropped_vertex_kept |= out->vertices[i].pos.x > 0.5f;
    EXPECT_TRUE(dropped_vertex_kept);
    for (Mesh *m : {a, b, out}) mesh_destroy(m);
}

TEST_F(BooleanTest, FaceInAPlaneOfBFollowsTheCoplanarBias) {
    // A triangle lying in B's face x = 1, inside the face's square.
    Mesh *a = fixture_mesh({{1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}, {1, 0, 0.5f}}, {{0, 1, 2}});
    Mesh *b = box_placed(2, 2, 2, {0, 0, 0});
    // With a bias of 1 the coplanar triangle counts as covered by B and nothing is left. With -1
    // it survives as one face, since it ends 0.5 short of the square's edges and no plane cuts it.
    EXPECT_EQ(mesh_boolean(a, &ws, b, 1.0f, 1.0f), nullptr);
    Mesh *kept = mesh_boolean(a, &ws, b, 1.0f, -1.0f);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->face_count, 1);
    for (Mesh *m : {a, b, kept}) mesh_destroy(m);
}

TEST_F(BooleanTest, EmptyMeshesGiveCopies) {
    Mesh *a = box_placed(2, 2, 2, {0, 0, 0});
    Mesh *empty = mesh_new();
    Mesh *copy = mesh_boolean(a, &ws, empty, 1.0f, 1.0f);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->face_count, 12);
    // An empty A gives an empty mesh, unlike an enclosed A, which gives null.
    Mesh *nothing = mesh_boolean(empty, &ws, a, 1.0f, 1.0f);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->face_count, 0);
    for (Mesh *m : {a, empty, copy, nothing}) mesh_destroy(m);
}

TEST(BspCollectSplitPlanes, DuplicatePlanesEitherWayAreCollectedOnce) {
    BspNode leaf_front, leaf_back, third, second, root;
    leaf_front.kind = BSP_FRONT_LEAF;
    leaf_back.kind = BSP_BACK_LEAF;
    // The nodes live on the stack and the three splits share two leaves, so this tree may be
    // walked but not handed to a release.
    auto split = [&](BspNode &n, Vec3 normal, float dist, BspNode *front, BspNode *back) {
        n.kind = BSP_SPLIT;
        n.normal = normal;
        n.dist = dist;
        n.front = front;
        n.back = back;
    };
    // x = 1 twice (facing +x and facing -x), then y = 0.
    split(third, {0, 1, 0}, 0, &leaf_front, &leaf_back);
    split(second, {-1, 0, 0}, 1, &leaf_front, &third);
    split(root, {1, 0, 0}, -1, &leaf_front, &second);
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    bsp_collect_split_planes(&ws, &root);
    ASSERT_EQ(ws.planes.count, 2);
    // The root is met first, so its direction is kept: x - 1 = 0. The second node holds the same
    // plane negated and adds nothing.
    EXPECT_DOUBLE_EQ(list_plane_at(&ws.planes, 0)->a, 1.0);
    EXPECT_DOUBLE_EQ(list_plane_at(&ws.planes, 0)->d, -1.0);
    EXPECT_DOUBLE_EQ(list_plane_at(&ws.planes, 1)->b, 1.0);

    // One cut of a triangle straddling x = 1 by the two planes: x = 1 makes three
    // pieces, y = 0 (which the triangle does not cross) none.
    MeshVertex v[3] = {};
    v[0].tpos = {2, 1, 0};
    v[1].tpos = {0, 1, 1};
    v[2].tpos = {0, 2, -1};
    // Only tpos is filled in, so the cut has to work on the transformed positions.
    for (MeshVertex &vertex : v) list_node130_append(&ws.vertices, vertex);
    CsgFace faces[8] = {};
    int32_t i = 0;
    for (ListNode<MeshVertex> *n = ws.vertices.first; n; n = n->next, i++) {
        faces[0].v[i] = i;
        faces[0].vp[i] = &n->value;
    }
    ws.vertex_count = 3;
    bsp_split_faces_by_planes(&ws, 0, faces, 1, 8, -1.0f);
    EXPECT_EQ(ws.split.count, 3);
    // Vertex 0 at x = 2 is cut off from the two at x = 0. Two edges are crossed, which gives 3 + 2
    // vertices.
    EXPECT_EQ(ws.vertex_count, 5);
    bsp_workspace_release(&ws);
}

// Faces over workspace vertices, for the plane-by-plane cut.
struct SplitFixture {
    BspWorkspace ws;
    CsgFace faces[32] = {};
    // These point into the list nodes, which stay in place while the cut appends further vertices.
    std::vector<MeshVertex *> vp;
    SplitFixture(std::initializer_list<Vec3> positions, std::initializer_list<FaceCorners> corners) {
        bsp_workspace_init(&ws);
        for (Vec3 p : positions) {
            MeshVertex v = {};
            v.pos = v.tpos = p;
            vp.push_back(&list_node130_append(&ws.vertices, v)->value);
        }
        // The workspace keeps its own count beside the list's, and appending by hand does not
        // update it.
        ws.vertex_count = ws.vertices.count;
        int32_t f = 0;
        for (const FaceCorners &c : corners) {
            const int32_t idx[3] = {c.a, c.b, c.c};
            for (int k = 0; k < 3; k++) {
                faces[f].v[k] = idx[k];
                faces[f].vp[k] = vp[idx[k]];
            }
            f++;
        }
        count = f;
    }
    ~SplitFixture() { bsp_workspace_release(&ws); }
    void split_by(CsgPlane plane, int32_t capacity = 32) {
        list_plane_append(&ws.planes, plane);
        bsp_split_faces_by_planes(&ws, 0, faces, count, capacity, -1.0f);
    }
    int32_t count = 0;
};

TEST(BspSplitFacesByPlanes, NeighboursShareTheVertexOfTheirCommonEdge) {
    // Two triangles sharing the edge 0-2, crossed by x = 0.5.
    SplitFixture s({{0, 0, 0}, {1, 0, -1}, {1, 0, 1}, {0, 0, 2}}, {{0, 1, 2}, {0, 2, 3}});
    // The plane crosses 0-1, 2-3 and the common edge 0-2. Each triangle falls into three pieces,
    // and 4 + 3 vertices result; without sharing, the common edge would bring an eighth.
    s.split_by({1, 0, 0, -0.5});
    EXPECT_EQ(s.ws.split.count, 6);
    EXPECT_EQ(s.ws.vertex_count, 7);  // three crossed edges, one vertex each
    EXPECT_EQ(s.ws.vertices.count, 7);
}

TEST(BspSplitFacesByPlanes, NearCornerCutsLeaveTheFaceWholeOrSnap) {
    struct Case {
        const char *name;
        double d;
        int faces, vertices;
    };
    // The triangle spans x = 0 .. 1 with P = (0, 0, 0) alone behind x = -d.
    const Case cases[] = {
        {"cut within f of P", -0.005, 1, 3},
        {"cut within f of K and J", -0.995, 1, 3},
        {"ordinary cut", -0.5, 3, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SplitFixture s({{0, 0, 0}, {1, 0, 1}, {1, 0, -1}}, {{0, 1, 2}});
        s.split_by({1, 0, 0, c.d});
        EXPECT_EQ(s.ws.split.count, c.faces);
        EXPECT_EQ(s.ws.vertex_count, c.vertices);
    }
    // The cut of P-K falls within the weld epsilon of K: K itself is used and
    // the piece without area is dropped.
    SplitFixture snap({{10.5f, 0, 0}, {0.49995f, 0, 1}, {-1, 0, -1}}, {{0, 1, 2}});
    snap.split_by({1, 0, 0, -0.5});
    // The second corner is 0.00005 from the plane and serves as its own cut point. Only the edge
    // from x = 10.5 to x = -1 gets a new vertex, so 4 vertices and two pieces remain.
    EXPECT_EQ(snap.ws.split.count, 2);
    EXPECT_EQ(snap.ws.vertex_count, 4);
}

TEST(BspSplitFacesByPlanes, FullFaceArrayLeavesFacesWhole) {
    SplitFixture s({{0, 0, 0}, {1, 0, -1}, {1, 0, 1}}, {{0, 1, 2}});
    // One cut would turn this face into three, more than the capacity of 2. The face is then kept
    // whole and no vertex is added for the abandoned cut.
    s.split_by({1, 0, 0, -0.5}, 2);
    EXPECT_EQ(s.ws.split.count, 1);
    EXPECT_EQ(s.ws.vertex_count, 3);
}

}  // namespace
