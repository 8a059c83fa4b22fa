/*
 * Checks mesh subdivision and long-edge tessellation on small meshes whose results can be worked
 * out by hand, down to face order, corner values and animation frames. The tests build a source
 * mesh, call one of the variants and then destroy source and result separately, because the result
 * is a mesh of its own. New vertices are expected after the source vertices, so an index at or
 * above the source count names an edge midpoint. Flat fixtures keep the expected positions and
 * counts simple.
 */
#include "geometry/mesh_subdivide.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry_fixtures.h"

namespace {

// Copies the face indices into plain arrays so that one EXPECT_EQ compares face order, starting
// corner and winding together.
std::vector<std::array<int32_t, 3>> corners(const Mesh *mesh) {
    std::vector<std::array<int32_t, 3>> out;
    for (int32_t f = 0; f < mesh->face_count; f++)
        out.push_back({mesh->faces[f].v[0], mesh->faces[f].v[1], mesh->faces[f].v[2]});
    return out;
}

TEST(MeshSubdivide, OneTriangleIntoFour) {
    Mesh *tri = fixture_mesh({{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}, {{0, 1, 2}});
    strcpy(tri->name, "TRI");
    // Two floats per corner: (0,0), (1,0) and (0,1), so a midpoint on an edge whose ends differ
    // shows up as 0.5.
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    memcpy(tri->faces[0].uv, uv, sizeof uv);
    // Nonzero so that the zeros expected below prove that group is reset, whereas texture must
    // come through unchanged.
    tri->faces[0].group = 5;
    tri->faces[0].texture = 9;
    Mesh *out = mesh_subdivide(tri);
    ASSERT_EQ(out->vertex_count, 6);
    // Vertices 3, 4 and 5 are the middles of edges (0,1), (1,2) and (2,0). The faces are the one
    // at corner 0, the central one, then those at corners 1 and 2.
    const std::vector<std::array<int32_t, 3>> expected = {{0, 3, 5}, {5, 3, 4}, {1, 4, 3}, {2, 5, 4}};
    EXPECT_EQ(corners(out), expected);
    EXPECT_FLOAT_EQ(out->vertices[3].pos.x, 1.0f);  // middle of edge (0, 1)
    EXPECT_FLOAT_EQ(out->vertices[4].pos.z, 1.0f);  // middle of edge (1, 2)
    // Face 0's corners: source corner 0, middle of (0,1), middle of (2,0).
    EXPECT_FLOAT_EQ(out->faces[0].uv[2], 0.5f);
    EXPECT_FLOAT_EQ(out->faces[0].uv[5], 0.5f);
    for (int32_t f = 0; f < 4; f++) {
        EXPECT_EQ(out->faces[f].group, 0);
        EXPECT_EQ(out->faces[f].part, 0);
        EXPECT_EQ(out->faces[f].texture, 9);
    }
    EXPECT_STREQ(out->name, "TRI");
    mesh_destroy(out);
    mesh_destroy(tri);
}

TEST(MeshSubdivide, SharedEdgeGetsOneVertexAndGroupSplitsOnlyItsFaces) {
    Mesh *square = fixture_grid(1);
    Mesh *out = mesh_subdivide(square);
    // Four corners and five distinct edges make 9. If each triangle made its own midpoint on the
    // diagonal, there would be 10.
    EXPECT_EQ(out->vertex_count, 9);
    EXPECT_EQ(out->face_count, 8);
    mesh_destroy(out);
    square->faces[1].group = 2;
    out = mesh_subdivide_group(square, 2);
    // Splitting face 1 alone adds three midpoints to the four corners, and its four faces join the
    // untouched face 0.
    EXPECT_EQ(out->vertex_count, 7);
    EXPECT_EQ(out->face_count, 5);
    mesh_destroy(out);
    mesh_destroy(square);
}

TEST(MeshSubdivide, SmoothLiftsTheDiagonalVertex) {
    Mesh *square = fixture_grid(1);  // diagonal (0,0,0)-(1,0,1) is the one shared edge
    Vec3 up = square->vertices[0].normal;
    Mesh *out = mesh_subdivide_smooth(square);
    ASSERT_EQ(out->vertex_count, 9);
    bool found = false;
    // Indices 4 to 8 are the five midpoints. The diagonal's one is found by position, so the test
    // does not depend on their order; a lift along y leaves its x and z at 0.5.
    for (int32_t i = 4; i < 9; i++) {
        Vec3 p = out->vertices[i].pos;
        if (fabsf(p.x - 0.5f) < 1e-5f && fabsf(p.z - 0.5f) < 1e-5f) {
            found = true;
            // The expected lift is 0.05 of the diagonal's length, about 0.0707.
            EXPECT_NEAR(geo::dot(p, up), 0.05f * sqrtf(2.0f), 1e-5f);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(out->name[0], '\0');
    mesh_destroy(out);
    mesh_destroy(square);
}

// Runs with 2048 faces and again with one more, to pin both sides of the limit: the larger mesh
// must come back unsplit.
TEST(MeshSubdivide, LongEdgeLimitAt2048Faces) {
    // A 32 x 32 grid of 1 x 1 squares scaled by 3 has 2048 faces with long edges.
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        Mesh *grid = fixture_large_grid(32);
        for (int32_t i = 0; i < grid->vertex_count; i++) grid->vertices[i].pos = geo::scale(grid->vertices[i].pos, 3);
        if (extra) {
            // Only the face array is replaced and the vertices stay where they are, so pointers to
            // them inside the copied faces remain good.
            MeshFace *faces = static_cast<MeshFace *>(calloc(grid->face_count + 1, sizeof(MeshFace)));
            memcpy(faces, grid->faces, sizeof(MeshFace) * grid->face_count);
            faces[grid->face_count] = faces[0];
            free(grid->faces);
            grid->faces = faces;
            grid->face_count++;
        }
        Mesh *out = mesh_tessellate_long_edges(grid);
        EXPECT_EQ(out->face_count, extra ? 2049 : 4 * 2048);
        // One new vertex per edge: 32 * 32 diagonals and 2 * 32 * 33 sides make 3136, which with
        // the 1089 grid points gives 4225.
        EXPECT_EQ(out->vertex_count, extra ? grid->vertex_count : grid->vertex_count + 3 * 32 * 32 + 2 * 32);
        mesh_destroy(out);
        mesh_destroy(grid);
    }
}

TEST(MeshSubdivide, EdgesLongerThanSplitsInThreeOrFour) {
    struct Case {
        std::vector<Vec3> points;
        int faces;
        int vertices;
    };
    // Height of a triangle with base 0.5 and two sides of 3: half the base squared is 0.0625, so h
    // squared is 9 - 0.0625.
    const float h = sqrtf(9.0f - 0.0625f);
    const Case cases[] = {
        {{{0, 0, 0}, {0.5f, 0, 0}, {0.25f, 0, h}}, 3, 5},  // edges 0.5, 3, 3
        {{{0, 0, 0}, {3, 0, 0}, {1.5f, 0, 3 * sqrtf(3.0f) / 2}}, 4, 6},  // 3, 3, 3
        {{{0, 0, 0}, {0.5f, 0, 0}, {0.2f, 0, 0.3f}}, 1, 3},  // nothing longer than 1
    };
    for (const Case &c : cases) {
        Mesh *tri = fixture_mesh(c.points, {{0, 1, 2}});
        ASSERT_TRUE(mesh_alloc_frame(tri, 0));
        tri->frame_count = 1;
        // A frame holds six floats per vertex. Storing the vertex index in the first one makes
        // interpolation between frame entries visible.
        for (int i = 0; i < 3; i++) tri->frames[0][i * 6] = static_cast<float>(i);
        Mesh *out = mesh_tessellate_edges_longer_than(tri, 1.0f);
        EXPECT_EQ(out->face_count, c.faces);
        EXPECT_EQ(out->vertex_count, c.vertices);
        if (c.faces == 3) {
            // Short edge 0 -> 1 stays: (1, p, 0), (0, p, q), (q, p, 2) with p on (1, 2), q on (2, 0).
            const std::vector<std::array<int32_t, 3>> expected = {{1, 3, 0}, {0, 3, 4}, {4, 3, 2}};
            EXPECT_EQ(corners(out), expected);
            ASSERT_EQ(out->frame_count, 1);
            EXPECT_FLOAT_EQ(out->frames[0][3 * 6], 1.5f);  // middle of frame values 1 and 2
            EXPECT_FLOAT_EQ(out->frames[0][4 * 6], 1.0f);
        }
        mesh_destroy(out);
        mesh_destroy(tri);
    }
}

}  // namespace
