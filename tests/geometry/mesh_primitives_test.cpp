// Mesh primitives.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh.h"

namespace {

TEST(MeshPrimitives, BoxCornersFacesAndCoordinates) {
    Mesh *mesh = mesh_new();
    mesh->position = {4, 5, 6};
    meshgen_box(mesh, 2, 4, 6);
    EXPECT_STREQ(mesh->name, "OBJ");
    ASSERT_EQ(mesh->vertex_count, 8);
    ASSERT_EQ(mesh->face_count, 12);
    EXPECT_EQ(mesh->position.x, 4.0f);  // placement untouched

    const float expected_pos[8][3] = {{-1, 2, 3},  {1, 2, 3},  {1, -2, 3},  {-1, -2, 3},
                                      {-1, 2, -3}, {1, 2, -3}, {1, -2, -3}, {-1, -2, -3}};
    const float expected_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 8; i++) {
        const MeshVertex &v = mesh->vertices[i];
        EXPECT_EQ(v.pos.x, expected_pos[i][0]);
        EXPECT_EQ(v.pos.y, expected_pos[i][1]);
        EXPECT_EQ(v.pos.z, expected_pos[i][2]);
        EXPECT_EQ(v.uv[0], expected_uv[i % 4][0]);
        EXPECT_EQ(v.uv[1], expected_uv[i % 4][1]);
        EXPECT_EQ(v.mark, 0);
        float len = v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z;
        EXPECT_NEAR(len, 1.0f, 1e-5f);
    }
    const int expected_faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4},
                                       {1, 0, 4}, {1, 4, 5}, {2, 1, 5}, {2, 5, 6}, {4, 7, 6}, {4, 6, 5}};
    const float even_uv[6] = {0, 0, 1, 0, 1, 1};
    const float odd_uv[6] = {0, 0, 1, 1, 0, 1};
    for (int f = 0; f < 12; f++) {
        const MeshFace &face = mesh->faces[f];
        Vec3 centre = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(face.v[k], expected_faces[f][k]);
            EXPECT_EQ(face.vp[k], &mesh->vertices[face.v[k]]);
            centre.x += face.vp[k]->pos.x;
            centre.y += face.vp[k]->pos.y;
            centre.z += face.vp[k]->pos.z;
        }
        for (int i = 0; i < 6; i++) EXPECT_EQ(face.uv[i], (f % 2 == 0) ? even_uv[i] : odd_uv[i]);
        // Every face looks out of the box.
        EXPECT_GT(face.normal.x * centre.x + face.normal.y * centre.y + face.normal.z * centre.z, 0.0f);
        EXPECT_EQ(face.group + face.texture + face.lightmap_block + face.mode + face.part, 0);
    }
    mesh_destroy(mesh);
}

TEST(MeshPrimitives, UnitBoxHasCornersAtHalfUnits) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, 1, 1, 1);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(fabsf(mesh->vertices[i].pos.x), 0.5f);
        EXPECT_EQ(fabsf(mesh->vertices[i].pos.y), 0.5f);
        EXPECT_EQ(fabsf(mesh->vertices[i].pos.z), 0.5f);
    }
    mesh_destroy(mesh);
}

}  // namespace
