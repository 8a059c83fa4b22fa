/*
 * Checks the face grouping of a mesh and the mapping built from it. Most tests pass a small mesh
 * to mesh_number_face_groups, which writes a group number on the faces and a second texture
 * coordinate pair, uv2, on the vertices, and returns a table of records indexed by group number.
 * The last test sets the group numbers by hand and checks which group decides a shared vertex's
 * normal. The test owns both results: the table goes to delete[] and the mesh to mesh_destroy.
 */
#include "geometry/mesh_group_mapping.h"

#include <gtest/gtest.h>

#include <set>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_primitives.h"
#include "geometry_fixtures.h"

namespace {

TEST(MeshGroupMapping, SquareMapsOntoTheUnitRectangle) {
    Mesh *square = fixture_grid(1);
    // Starts at -1, so a call that never wrote the count would fail the check below.
    int32_t groups = -1;
    FaceGroupMapping *table = mesh_number_face_groups(square, &groups);
    EXPECT_EQ(groups, 1);
    std::set<std::pair<float, float>> corners;
    for (int32_t i = 0; i < square->vertex_count; i++) {
        float u = square->vertices[i].uv2[0], v = square->vertices[i].uv2[1];
        EXPECT_TRUE(fabsf(u) < 1e-5f || fabsf(u - 1) < 1e-5f) << u;
        EXPECT_TRUE(fabsf(v) < 1e-5f || fabsf(v - 1) < 1e-5f) << v;
        // Rounding merges values such as 0.999999 and 1, so the set size counts distinct corners
        // rather than float noise.
        corners.insert({roundf(u), roundf(v)});
    }
    EXPECT_EQ(corners.size(), 4u);  // all four corners of the rectangle
    const FaceGroupMapping &r = table[1];
    // u_end and v_end are points, not directions, so the origin is subtracted to get the sides of
    // the rectangle.
    Vec3 u_side = geo::sub(Vec3{r.u_end[0], r.u_end[1], r.u_end[2]}, Vec3{r.origin[0], r.origin[1], r.origin[2]});
    Vec3 v_side = geo::sub(Vec3{r.v_end[0], r.v_end[1], r.v_end[2]}, Vec3{r.origin[0], r.origin[1], r.origin[2]});
    EXPECT_NEAR(geo::length(u_side), 1.0f, 1e-5f);
    EXPECT_NEAR(geo::length(v_side), 1.0f, 1e-5f);
    EXPECT_NEAR(geo::dot(u_side, v_side), 0.0f, 1e-5f);
    EXPECT_NEAR(fabsf(r.normal[1]), 1.0f, 1e-5f);
    EXPECT_EQ(table[0].origin[0], 0.0f);  // unused records are zero
    // Reading record 2 with one group relies on the table having a zeroed record past the last
    // group.
    EXPECT_EQ(table[2].normal[1], 0.0f);
    delete[] table;
    mesh_destroy(square);
}

TEST(MeshGroupMapping, CubeGivesSixMappedSides) {
    Mesh *cube = mesh_new();
    meshgen_box(cube, 2, 3, 4);
    int32_t groups = 0;
    FaceGroupMapping *table = mesh_number_face_groups(cube, &groups);
    EXPECT_EQ(groups, 6);
    std::set<int32_t> seen;
    for (int32_t f = 0; f < cube->face_count; f++) seen.insert(cube->faces[f].group);
    // Comparing whole sets also proves that no face kept group 0 and that the numbers have no gap.
    EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3, 4, 5, 6}));
    for (int32_t i = 0; i < cube->vertex_count; i++)
        for (int k = 0; k < 2; k++) {
            EXPECT_GE(cube->vertices[i].uv2[k], -1e-5f);
            EXPECT_LE(cube->vertices[i].uv2[k], 1.0f + 1e-5f);
        }
    for (int g = 1; g <= 6; g++)
        EXPECT_NEAR(geo::length(Vec3{table[g].normal[0], table[g].normal[1], table[g].normal[2]}), 1.0f, 1e-5f);
    delete[] table;
    mesh_destroy(cube);
}

TEST(MeshGroupMapping, TriangleAndEmptyMesh) {
    // Right triangle: the base edge's two edges at H are longest together.
    Mesh *tri = fixture_mesh({{0, 0, 0}, {4, 0, 0}, {0, 0, 3}}, {{0, 2, 1}});
    FaceGroupMapping *table = mesh_number_face_groups(tri);
    for (int32_t i = 0; i < 3; i++)
        for (int k = 0; k < 2; k++) {
            EXPECT_GE(tri->vertices[i].uv2[k], -1e-5f);
            EXPECT_LE(tri->vertices[i].uv2[k], 1.0f + 1e-5f);
        }
    // The triangle lies in the plane y = 0, so y is the only component its normal can have.
    EXPECT_NE(table[1].normal[1], 0.0f);
    delete[] table;
    mesh_destroy(tri);

    Mesh *empty = mesh_new();
    int32_t groups = -1;
    table = mesh_number_face_groups(empty, &groups);
    EXPECT_EQ(groups, 0);
    delete[] table;
    mesh_destroy(empty);
}

TEST(MeshGroupMapping, DegenerateGroupHasNoDivisionByZero) {
    // A sliver whose outline has no extent across: uv2 stay finite.
    Mesh *sliver = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 2, 1}});
    FaceGroupMapping *table = mesh_number_face_groups(sliver);
    // A division by the zero extent would give infinity or NaN, and isfinite rejects both.
    for (int32_t i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(sliver->vertices[i].uv2[0]));
    delete[] table;
    mesh_destroy(sliver);
}

TEST(MeshGroupNormals, GroupsSmoothInOrderOfFirstAppearance) {
    // Faces of groups 3, 1, 3, 2; vertex 0 is shared by the first face
    // (group 3, facing up) and the last (group 2, facing sideways): the later
    // computed group, 2, decides its normal.
    Mesh *mesh = fixture_mesh({{0, 0, 0},
                               {1, 0, 0},
                               {0, 0, 1},
                               {5, 0, 0},
                               {6, 0, 0},
                               {5, 0, 1},
                               {9, 0, 0},
                               {10, 0, 0},
                               {9, 0, 1},
                               {0, 1, 0},
                               {0, 0, 1}},
                              {{0, 2, 1}, {3, 5, 4}, {6, 8, 7}, {0, 9, 10}});
    // Order of first appearance is 3, 1, 2, so group 2 is computed last. Ascending order would end
    // with group 3 and leave vertex 0 facing up.
    const int32_t groups[] = {3, 1, 3, 2};
    for (int f = 0; f < 4; f++) mesh->faces[f].group = groups[f];
    mesh_compute_frame_and_group_normals(mesh);
    Vec3 n = mesh->vertices[0].normal;
    Vec3 side = mesh->faces[3].normal;
    // Faces 0 and 3 are perpendicular, so the wrong group's normal would give a dot product near
    // 0, not 1.
    EXPECT_NEAR(geo::dot(n, side), 1.0f, 1e-4f);
    EXPECT_NEAR(geo::dot(mesh->vertices[1].normal, mesh->faces[0].normal), 1.0f, 1e-4f);
    mesh_destroy(mesh);
}

}  // namespace
