// Face neighbours, floods, coplanar markers and the edge table.
#include "geometry/mesh_adjacency.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh_primitives.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

// Face (0, 1, 2) covers half of this unit square, and the second face in the tests below covers
// the other half across the diagonal 1-2.
const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

// In expected, -1 stands for an edge without a neighbour.
struct NeighbourCase {
    const char *name;
    FaceCorners second;
    int expected[2][3];  // per face: neighbours across 0-1, 1-2, 2-0
};

// A neighbour must hold the edge in the opposite direction. Face 0 runs 1 to 2: (2, 1, 3) runs 2
// to 1 and matches, (1, 2, 3) runs the same way and does not. In (1, 3, 2) the reversed edge is
// the closing one, so the answer moves to the third column.
TEST(MeshAdjacency, NeighbourAcrossEachEdge) {
    const NeighbourCase cases[] = {
        {"consistent pair shares edge 1-2", {2, 1, 3}, {{-1, 1, -1}, {0, -1, -1}}},
        {"same direction is no neighbour", {1, 2, 3}, {{-1, -1, -1}, {-1, -1, -1}}},
        {"shared edge as the second face's 2-0", {1, 3, 2}, {{-1, 1, -1}, {-1, -1, 0}}},
    };
    for (const NeighbourCase &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh *mesh = fixture_mesh(kSquare, {{0, 1, 2}, c.second});
        for (int f = 0; f < 2; f++) {
            EXPECT_EQ(mesh_find_edge_neighbour_01(mesh, f), c.expected[f][0]);
            EXPECT_EQ(mesh_find_edge_neighbour_12(mesh, f), c.expected[f][1]);
            EXPECT_EQ(mesh_find_edge_neighbour_20(mesh, f), c.expected[f][2]);
        }
        mesh_destroy(mesh);
    }
}

TEST(MeshAdjacency, LowestIndexNeighbourWins) {
    // Faces 1 and 2 both hold the reversed edge of face 0's edge 1-2.
    Mesh *mesh = fixture_mesh(kSquare, {{0, 1, 2}, {2, 1, 3}, {2, 1, 3}});
    EXPECT_EQ(mesh_find_edge_neighbour_12(mesh, 0), 1);
    // The relation is not mutual: face 2 finds face 0, although face 0 names face 1.
    EXPECT_EQ(mesh_find_edge_neighbour_01(mesh, 2), 0);
    MeshFaceNeighbours nb;
    mesh_face_neighbours_build(mesh, &nb);
    // The table is indexed by face * 3 + edge, with edge 0 for 0-1 and edge 1 for 1-2. It must
    // agree with the single searches above.
    EXPECT_EQ(nb.across[0 * 3 + 1], 1);
    EXPECT_EQ(nb.across[2 * 3 + 0], 0);
    mesh_destroy(mesh);
}

TEST(MeshAdjacency, EdgeTableOfTwoTriangles) {
    Mesh *mesh = fixture_mesh(kSquare, {{0, 1, 2}, {2, 1, 3}});
    mesh_build_edge_table(mesh);
    ASSERT_NE(mesh->edge_table, nullptr);
    const EdgeTable &table = *mesh->edge_table;
    // Room is made for three edges per face, 6 here, but the shared diagonal is stored once and
    // leaves 5.
    EXPECT_EQ(table.capacity, 6);
    ASSERT_EQ(table.count, 5);
    // Edges stand in order of first appearance and in the direction of the face that brought them:
    // face 0 gives three, face 1 adds 1-3 and 3-2.
    const int expected[5][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(table.entries[i].a, expected[i][0]) << i;
        EXPECT_EQ(table.entries[i].b, expected[i][1]) << i;
        EXPECT_EQ(table.entries[i].value, 0.0f);
    }
    // The outer edges hold 1 here and not -1, so a 1 in nb does not by itself prove that a
    // neighbour exists.
    const int nb[2][3] = {{1, 1, 1}, {0, 1, 1}};
    for (int f = 0; f < 2; f++)
        for (int e = 0; e < 3; e++) EXPECT_EQ(mesh->faces[f].nb[e], nb[f][e]) << f << " " << e;
    // Radius: largest corner distance from the centroid (1/3, 1/3, 0).
    EXPECT_NEAR(mesh->faces[0].radius, sqrtf(5.0f) / 3.0f, 1e-6f);

    // The search ignores direction: 2-1 finds entry 1, stored as 1-2. An absent edge or a count of
    // 0 gives -1.
    EXPECT_EQ(mesh_edge_find(table.entries, table.count, 2, 1), 1);
    EXPECT_EQ(mesh_edge_find(table.entries, table.count, 3, 2), 4);
    EXPECT_EQ(mesh_edge_find(table.entries, table.count, 0, 3), -1);
    EXPECT_EQ(mesh_edge_find(table.entries, 0, 0, 1), -1);

    // A rebuild replaces the table.
    mesh_build_edge_table(mesh);
    EXPECT_EQ(mesh->edge_table->count, 5);
    mesh_destroy(mesh);
}

TEST(MeshAdjacency, WeldedCopiesShareEdgesButAreNoNeighbours) {
    // Face 1 uses its own vertex records 4 and 5 at the positions of 2 and 1.
    std::vector<Vec3> positions = kSquare;
    positions.push_back({0, 1, 0.000001f});
    positions.push_back({1, 0, 0});
    Mesh *mesh = fixture_mesh(positions, {{0, 1, 2}, {4, 5, 3}});
    mesh_build_edge_table(mesh);
    // The edge table compares positions, so 4-5 falls together with 2-1 and five edges remain. The
    // neighbour search and the flood compare vertex indices, and for them the two faces are not
    // connected.
    EXPECT_EQ(mesh->edge_table->count, 5);
    EXPECT_EQ(mesh->faces[1].nb[0], 0);
    EXPECT_EQ(mesh_find_edge_neighbour_12(mesh, 0), -1);
    mesh_flood_face_group(mesh, 0, 0, 7);
    EXPECT_EQ(mesh->faces[0].group, 7);
    EXPECT_EQ(mesh->faces[1].group, 0);

    // Under the fine preset the 1e-6 offset no longer welds.
    ToleranceGuard guard;
    // The guard is declared before the preset changes, so the normal tolerances return even if an
    // assertion leaves the test early.
    mesh_set_fine_tolerances();
    mesh_build_edge_table(mesh);
    // Vertex 4 now differs from vertex 2, so the two copies of the diagonal are separate edges: 3
    // + 3.
    EXPECT_EQ(mesh->edge_table->count, 6);
    mesh_destroy(mesh);
}

TEST(MeshAdjacency, FloodCoversLargeFlatGridWithoutDeepRecursion) {
    Mesh *mesh = fixture_large_grid(250);  // 125,000 faces
    mesh_flood_face_group(mesh, 0, 0, 3);
    int grouped = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) grouped += mesh->faces[f].group == 3;
    EXPECT_EQ(grouped, mesh->face_count);

    // The groups must return to 0 first, since a flood does nothing from a face that already has
    // one.
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 0;
    // Starting at the last face makes the flood run towards lower indices, the reverse of the
    // first one.
    mesh_flood_smooth_group(mesh, mesh->face_count - 1, mesh->face_count - 1, 4);
    grouped = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) grouped += mesh->faces[f].group == 4;
    EXPECT_EQ(grouped, mesh->face_count);
    mesh_destroy(mesh);
}

TEST(MeshAdjacency, FloodsStopAtCreasesMaterialsAndGroupedFaces) {
    Mesh *box = mesh_new();
    meshgen_box(box, 1, 1, 1);
    mesh_flood_face_group(box, 0, 0, 1);
    // Faces 0 and 1 form one side of the box. The right angles at its edges keep the flood from
    // the other ten.
    for (int32_t f = 0; f < 12; f++) EXPECT_EQ(box->faces[f].group, f < 2 ? 1 : 0) << f;

    // A start face that already has a group changes nothing.
    mesh_flood_face_group(box, 1, 1, 2);
    for (int32_t f = 0; f < 12; f++) EXPECT_EQ(box->faces[f].group, f < 2 ? 1 : 0) << f;
    mesh_destroy(box);

    Mesh *grid = fixture_grid(2);
    grid->faces[3].texture = 5;  // splits the smooth flood, not the face flood
    mesh_flood_smooth_group(grid, 0, 0, 1);
    EXPECT_EQ(grid->faces[3].group, 0);
    for (int32_t f = 0; f < grid->face_count; f++) {
        if (f != 3) {
            EXPECT_EQ(grid->faces[f].group, 1) << f;
        }
    }
    for (int32_t f = 0; f < grid->face_count; f++) grid->faces[f].group = 0;
    mesh_flood_face_group(grid, 0, 0, 1);
    for (int32_t f = 0; f < grid->face_count; f++) EXPECT_EQ(grid->faces[f].group, 1) << f;
    mesh_destroy(grid);
}

TEST(MeshAdjacency, DegenerateFaceJoinsFaceGroupOnly) {
    // Face 1 has collinear corners (zero normal) and shares edge 1-2 with face 0.
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, -1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    // The corners (0, 1), (1, 0) and (2, -1) lie on one line, so there is no normal to compare.
    // The face flood still takes such a face in, while the smooth flood leaves it out.
    ASSERT_EQ(mesh->faces[1].normal.z, 0.0f);
    mesh_flood_face_group(mesh, 0, 0, 1);
    EXPECT_EQ(mesh->faces[1].group, 1);
    mesh->faces[0].group = mesh->faces[1].group = 0;
    mesh_flood_smooth_group(mesh, 0, 0, 1);
    EXPECT_EQ(mesh->faces[0].group, 1);
    EXPECT_EQ(mesh->faces[1].group, 0);
    mesh_destroy(mesh);
}

TEST(MeshAdjacency, CoplanarMarkersIgnoreConnectivity) {
    // Faces 0 and 1 lie apart in z = 0, face 2 in z = 1 (parallel), face 3 is
    // in z = 0 but already grouped.
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                               {5, 5, 0}, {6, 5, 0}, {5, 6, 0},
                               {0, 0, 1}, {1, 0, 1}, {0, 1, 1},
                               {9, 9, 0}, {10, 9, 0}, {9, 10, 0}},
                              {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
    mesh->faces[3].group = 9;
    // The plane comes from face 0. Face 2 has the same normal but lies 1 away, and face 3 keeps
    // the group it already had.
    mesh_mark_coplanar_faces(mesh, 0, 2);
    EXPECT_EQ(mesh->faces[0].group, 2);
    EXPECT_EQ(mesh->faces[1].group, 2);
    EXPECT_EQ(mesh->faces[2].group, 0);
    EXPECT_EQ(mesh->faces[3].group, 9);

    mesh_mark_coplanar_parts(mesh, 2, 4);
    EXPECT_EQ(mesh->faces[2].part, 4);
    EXPECT_EQ(mesh->faces[0].part, 0);
    mesh_mark_coplanar_parts(mesh, 0, 5);
    EXPECT_EQ(mesh->faces[0].part, 5);
    EXPECT_EQ(mesh->faces[1].part, 5);
    // Face 3 is marked this time: its group of 9 does not hold back the part marker.
    EXPECT_EQ(mesh->faces[3].part, 5);
    mesh_destroy(mesh);
}

TEST(MeshAdjacency, EmptyMeshHasEmptyEdgeTable) {
    Mesh *mesh = mesh_new();
    mesh_build_edge_table(mesh);
    // The table exists even without faces, so callers can read its count without a null check.
    ASSERT_NE(mesh->edge_table, nullptr);
    EXPECT_EQ(mesh->edge_table->count, 0);
    mesh_flood_face_group(mesh, 0, 0, 1);  // no faces: nothing to do
    mesh_destroy(mesh);
}

}  // namespace
