// Mesh transforms, baking, centring and the two measures of the vertices.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

// Returns a linked triangle with its normals computed, since the transform tests read both face
// and vertex normals. The caller destroys it.
Mesh *make_triangle(Vec3 a, Vec3 b, Vec3 c) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, 3, 1);
    mesh->vertices[0].pos = a;
    mesh->vertices[1].pos = b;
    mesh->vertices[2].pos = c;
    for (int k = 0; k < 3; k++) mesh->faces[0].v[k] = k;
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
    return mesh;
}

// Makes the same rotation call as rotation() and adds the translation, so that a position matrix
// and a normal matrix built from the same angles belong together.
Matrix4 placement(Vec3 angles, Vec3 position) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_euler_deg(&m, angles.x, angles.y, angles.z);
    mat4_translate(&m, position.x, position.y, position.z);
    return m;
}

// The translation is left out on purpose: a normal matrix is applied in full, so its translation
// would be added to the normals.
Matrix4 rotation(Vec3 angles) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_euler_deg(&m, angles.x, angles.y, angles.z);
    return m;
}

TEST(MeshTransform, IdentityCopiesObjectSpaceIntoTransformedSlots) {
    Mesh *mesh = make_triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 10});
    mesh->vertices[1].normal = {0.25f, -0.5f, 2.0f};  // any value, not only unit normals
    // Cleared first so that the last check can show that mesh_transform, unlike
    // mesh_bake_transform, does not set it.
    mesh->changed = 0;
    Matrix4 identity;
    mat4_identity(&identity);
    mesh_transform(&identity, &identity, mesh);
    for (int i = 0; i < 3; i++) {
        // A tolerance of 0 is possible because multiplying by 1 and adding 0 loses no precision.
        expect_vec(mesh->vertices[i].tpos, mesh->vertices[i].pos, 0.0f);
        expect_vec(mesh->vertices[i].tnormal, mesh->vertices[i].normal, 0.0f);
    }
    expect_vec(mesh->faces[0].tnormal, mesh->faces[0].normal, 0.0f);
    EXPECT_EQ(mesh->changed, 0);
    mesh_destroy(mesh);
}

TEST(MeshTransform, PositionsAndNormalsTakeTheirOwnMatrices) {
    Mesh *mesh = make_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Vec3 angles = {30, -45, 60}, position = {5, -2, 7};
    Matrix4 m = placement(angles, position);
    Matrix4 n = rotation(angles);
    // The normal matrix comes first here, but second in mesh_bake_transform. Both have the same
    // type, so the compiler would not notice a swap.
    mesh_transform(&n, &m, mesh);
    for (int i = 0; i < 3; i++) {
        expect_vec(mesh->vertices[i].tpos, mesh_transform_point(m, mesh->vertices[i].pos));
        expect_vec(mesh->vertices[i].tnormal, mesh_transform_point(n, mesh->vertices[i].normal));
    }
    // A rotation keeps the unit normal a unit normal.
    Vec3 t = mesh->faces[0].tnormal;
    EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1.0f, 1e-5f);
    mesh_destroy(mesh);
}

TEST(MeshTransform, NormalMatrixTranslationShiftsNormals) {
    Mesh *mesh = make_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // normals (0, 0, -1)
    Matrix4 m, n;
    mat4_identity(&m);
    mat4_identity(&n);
    // Elements 12, 13 and 14 hold the translation.
    n.m[12] = 1.0f;
    n.m[13] = 2.0f;
    n.m[14] = 3.0f;
    mesh_transform(&n, &m, mesh);
    // Normals are treated like points and not renormalised: (0, 0, -1) plus (1, 2, 3) gives (1, 2,
    // 2), which has length 3.
    expect_vec(mesh->faces[0].tnormal, {1, 2, 2}, 0.0f);
    expect_vec(mesh->vertices[2].tnormal, {1, 2, 2}, 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshTransform, BakeMovesVerticesFramesAndFaceNormalsButNotTransformedSlots) {
    Mesh *mesh = make_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Matrix4 identity;
    mat4_identity(&identity);
    // Fills the transformed slots with known values, so that the bake can be shown to leave them
    // alone.
    mesh_transform(&identity, &identity, mesh);
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(mesh_alloc_frame(mesh, k));
        for (int i = 0; i < 3; i++) {
            // One entry per vertex: floats 0 to 2 are the position, 3 to 5 the normal.
            float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
            // The position depends on both vertex and frame; vertex 2 of frame 1, for example, is
            // (3, 4, -1). An entry taken from the wrong place would show.
            e[0] = static_cast<float>(i + k);
            e[1] = static_cast<float>(2 * i);
            e[2] = static_cast<float>(-k);
            e[3] = 0;
            e[4] = 0;
            e[5] = -1;
        }
    }
    mesh->changed = 0;
    Vec3 angles = {0, 90, 0}, position = {10, 0, 0};
    Matrix4 m = placement(angles, position);
    Matrix4 n = rotation(angles);
    Vec3 old_pos[3], old_tpos[3];
    float old_frames[2][3 * MESH_FRAME_FLOATS];
    for (int i = 0; i < 3; i++) {
        // The bake overwrites positions, frames and face normals in place, so the old values have
        // to be saved before it.
        old_pos[i] = mesh->vertices[i].pos;
        old_tpos[i] = mesh->vertices[i].tpos;
    }
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 3 * MESH_FRAME_FLOATS; j++) old_frames[k][j] = mesh->frames[k][j];
    Vec3 old_face_normal = mesh->faces[0].normal;

    mesh_bake_transform(mesh, m, n);

    EXPECT_EQ(mesh->changed, 1);
    for (int i = 0; i < 3; i++) {
        expect_vec(mesh->vertices[i].pos, mesh_transform_point(m, old_pos[i]));
        // The transformed slots still describe the old geometry after a bake; they stay stale
        // until mesh_transform runs again.
        expect_vec(mesh->vertices[i].tpos, old_tpos[i], 0.0f);
    }
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 3; i++) {
            const float *was = old_frames[k] + i * MESH_FRAME_FLOATS;
            const float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
            expect_vec({e[0], e[1], e[2]}, mesh_transform_point(m, {was[0], was[1], was[2]}));
            expect_vec({e[3], e[4], e[5]}, mesh_transform_point(n, {was[3], was[4], was[5]}));
        }
    expect_vec(mesh->faces[0].normal, mesh_transform_point(n, old_face_normal));
    mesh_destroy(mesh);
}

TEST(MeshBounds, SingleVertex) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, 1, 0);
    mesh->vertices[0].pos = {3, 4, 0};
    // The radius is measured from the object's origin, not from its centre: sqrt(9 + 16) is 5,
    // while one point around its own centre would give 0.
    EXPECT_FLOAT_EQ(mesh_bounding_radius(mesh), 5.0f);
    EXPECT_EQ(mesh_box_volume(mesh), 0.0f);
    expect_vec(mesh_centre(mesh), {3, 4, 0}, 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshBounds, EmptyMesh) {
    Mesh *mesh = mesh_new();
    // Without vertices the running extremes keep their start values, minimum 1,000,000 and maximum
    // -1,000,000. Each side is then -2,000,000 and their product -8e18, so callers must be ready
    // for a negative volume.
    EXPECT_FLOAT_EQ(mesh_box_volume(mesh), -8e18f);
    EXPECT_EQ(mesh_bounding_radius(mesh), 0.0f);
    expect_vec(mesh_centre(mesh), {0, 0, 0}, 0.0f);
    mesh_recentre(mesh);
    EXPECT_EQ(mesh->changed, 1);
    mesh_destroy(mesh);
}

TEST(MeshBounds, StartValuesOfTheRunningExtremesTakePart) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, 2, 0);
    // Both x values lie below -1,000,000: the maximum stays at -1,000,000.
    mesh->vertices[0].pos = {-3000000, 0, 0};
    mesh->vertices[1].pos = {-2000000, 1, 1};
    // The x side comes out as -1,000,000 - (-3,000,000) = 2,000,000 although the points lie only
    // 1,000,000 apart; y and z contribute 1 each.
    EXPECT_FLOAT_EQ(mesh_box_volume(mesh), 2000000.0f);
    mesh_destroy(mesh);
}

TEST(MeshBounds, BoxVolumeAndRadiusOfABox) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, 2, 4, 6);
    EXPECT_FLOAT_EQ(mesh_box_volume(mesh), 48.0f);
    // The farthest points are the corners at half the sizes, (1, 2, 3), so the radius is sqrt(14),
    // about 3.74.
    EXPECT_FLOAT_EQ(mesh_bounding_radius(mesh), sqrtf(1 + 4 + 9));
    mesh_destroy(mesh);
}

TEST(MeshBounds, RecentreMovesVerticesAndFramesByTheSameCentre) {
    // The centre is the average of the vertices, (2, 2, 2). The middle of the bounding box would
    // be 2.5 on each axis and would put vertex 0 at -1.5.
    Mesh *mesh = make_triangle({1, 1, 1}, {4, 1, 1}, {1, 4, 4});
    ASSERT_TRUE(mesh_alloc_frame(mesh, 0));
    for (int i = 0; i < 3; i++) {
        float *e = mesh->frames[0] + i * MESH_FRAME_FLOATS;
        // The frame sits far from the base vertices. Expecting (8, 18, 28) shows that the base
        // centre is subtracted from it, not the frame's own.
        e[0] = 10.0f;
        e[1] = 20.0f;
        e[2] = 30.0f;
    }
    mesh->position = {5, 5, 5};
    mesh->changed = 0;
    mesh_recentre(mesh);
    expect_vec(mesh->vertices[0].pos, {-1, -1, -1});
    expect_vec(mesh->vertices[2].pos, {-1, 2, 2});
    expect_vec(mesh_centre(mesh), {0, 0, 0});
    const float *e = mesh->frames[0];
    expect_vec({e[0], e[1], e[2]}, {8, 18, 28});
    // The position is not adjusted to make up for the shift, so a caller who wants the mesh to
    // stay in place has to do that.
    expect_vec(mesh->position, {5, 5, 5}, 0.0f);
    EXPECT_EQ(mesh->changed, 1);
    mesh_destroy(mesh);
}

}  // namespace
