// Face and vertex normals: the orientation convention, the three smoothing
// variants, morph frames, flipping and degenerate faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry/mesh.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

struct FaceSpec {
    int a, b, c, group;
};

Mesh *make_mesh(const std::vector<Vec3> &points, const std::vector<FaceSpec> &faces) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, static_cast<int32_t>(points.size()), static_cast<int32_t>(faces.size()));
    for (size_t i = 0; i < points.size(); i++) mesh->vertices[i].pos = points[i];
    for (size_t f = 0; f < faces.size(); f++) {
        mesh->faces[f].v[0] = faces[f].a;
        mesh->faces[f].v[1] = faces[f].b;
        mesh->faces[f].v[2] = faces[f].c;
        mesh->faces[f].group = faces[f].group;
    }
    mesh_link_faces(mesh);
    return mesh;
}

struct Variant {
    const char *name;
    void (*run)(Mesh *);
    bool sets_vertex_normals;
};

const Variant variants[] = {
    {"compute_normals", [](Mesh *m) { mesh_compute_normals(m, -1); }, true},
    {"compute_normals_all", mesh_compute_normals_all, true},
    {"compute_normals_by_group", mesh_compute_normals_by_group, true},
    {"group_vertex_normals", [](Mesh *m) { mesh_group_vertex_normals(m, -1); }, true},
    {"accumulate_vertex_normals", [](Mesh *m) { mesh_accumulate_vertex_normals(m); }, true},
    {"compute_face_normals", mesh_compute_face_normals, false},
};

TEST(MeshNormals, SingleTriangleFacesMinusZInEveryVariant) {
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.name);
        Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
        variant.run(mesh);
        expect_vec(mesh->faces[0].normal, {0, 0, -1});
        if (variant.sets_vertex_normals)
            for (int i = 0; i < 3; i++) expect_vec(mesh->vertices[i].normal, {0, 0, -1});
        mesh_destroy(mesh);
    }
}

TEST(MeshNormals, ShortestEdgeIsAvoidedWithoutChangingTheDirection) {
    // Each corner order puts the very short edge in another place.
    const std::vector<std::vector<Vec3>> triangles = {
        {{0, 0, 0}, {1e-3f, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1e-3f, 1e-3f, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1e-3f, 0}},
    };
    for (const auto &points : triangles) {
        Mesh *mesh = make_mesh(points, {{0, 1, 2, 0}});
        mesh_compute_face_normals(mesh);
        expect_vec(mesh->faces[0].normal, {0, 0, -1});
        mesh_destroy(mesh);
    }
}

// Two triangles meeting at the positions (1, 0, 0) and (0, 1, 0), through
// separate vertex records, folded 90 degrees along that edge.
Mesh *make_folded_pair(int group_a, int group_b) {
    return make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
                     {{0, 1, 2, group_a}, {3, 5, 4, group_b}});
}

TEST(MeshNormals, PerRecordVersusPositionSmoothing) {
    Mesh *mesh = make_folded_pair(0, 0);
    mesh_compute_normals(mesh, -1);
    Vec3 n0 = mesh->faces[0].normal, n1 = mesh->faces[1].normal;
    expect_vec(mesh->vertices[1].normal, n0);
    expect_vec(mesh->vertices[3].normal, n1);

    mesh_compute_normals_all(mesh);
    Vec3 sum = {n0.x + n1.x, n0.y + n1.y, n0.z + n1.z};
    float len = sqrtf(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    Vec3 smooth = {sum.x / len, sum.y / len, sum.z / len};
    expect_vec(mesh->vertices[1].normal, smooth);
    expect_vec(mesh->vertices[3].normal, smooth);
    expect_vec(mesh->vertices[4].normal, smooth);
    expect_vec(mesh->vertices[0].normal, n0);  // only on face 0
    expect_vec(mesh->vertices[5].normal, n1);
    EXPECT_EQ(mesh->vertices[1].mark, 2);
    EXPECT_EQ(mesh->vertices[0].mark, 1);
    mesh_destroy(mesh);
}

TEST(MeshNormals, ByGroupKeepsEdgesHardBetweenGroups) {
    Mesh *mesh = make_folded_pair(1, 2);
    mesh_compute_normals_by_group(mesh);
    expect_vec(mesh->vertices[1].normal, mesh->faces[0].normal);
    expect_vec(mesh->vertices[3].normal, mesh->faces[1].normal);
    mesh_destroy(mesh);
}

TEST(MeshNormals, ByGroupVertexSharedByTwoGroupsEndsWithTheLastGroup) {
    // Vertex 1 is a corner of a face of group 5 and of a face of group 3;
    // group 5 appears first in the face array, so group 3 is processed last.
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {{0, 1, 2, 5}, {1, 3, 2, 3}});
    mesh_compute_normals_by_group(mesh);
    expect_vec(mesh->vertices[1].normal, mesh->faces[1].normal);
    expect_vec(mesh->vertices[0].normal, mesh->faces[0].normal);
    mesh_destroy(mesh);
}

TEST(MeshNormals, ComputeNormalsOfOneGroupLeavesTheOthersAlone) {
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                           {{0, 1, 2, 1}, {3, 4, 5, 2}});
    for (int i = 0; i < 6; i++) mesh->vertices[i].normal = {1, 0, 0};
    mesh->faces[1].normal = {0, 1, 0};
    mesh_compute_normals(mesh, 1);
    expect_vec(mesh->faces[0].normal, {0, 0, -1});
    expect_vec(mesh->vertices[0].normal, {0, 0, -1});
    expect_vec(mesh->faces[1].normal, {0, 1, 0}, 0.0f);
    expect_vec(mesh->vertices[4].normal, {1, 0, 0}, 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshNormals, MorphFramesGetTheirOwnNormalsAndLeaveTheLastFramesPositions) {
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    // Frame 0 lies in the z = 0 plane, frame 1 in the x = 0 plane.
    const Vec3 frame_points[2][3] = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(mesh_alloc_frame(mesh, k));
        for (int i = 0; i < 3; i++) {
            float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
            e[0] = frame_points[k][i].x;
            e[1] = frame_points[k][i].y;
            e[2] = frame_points[k][i].z;
        }
    }
    mesh_compute_normals(mesh, -1);
    for (int i = 0; i < 3; i++) {
        const float *e0 = mesh->frames[0] + i * MESH_FRAME_FLOATS;
        const float *e1 = mesh->frames[1] + i * MESH_FRAME_FLOATS;
        expect_vec({e0[3], e0[4], e0[5]}, {0, 0, -1});
        // (p2 - p0) x (p1 - p0) = (0, 1, 0) x (0, 0, 1) = (1, 0, 0)
        expect_vec({e1[3], e1[4], e1[5]}, {1, 0, 0});
        expect_vec(mesh->vertices[i].pos, frame_points[1][i], 0.0f);
    }
    EXPECT_EQ(mesh->coincident, nullptr);
    // The current positions (the last frame's) give the vertex normals.
    expect_vec(mesh->vertices[0].normal, {1, 0, 0});
    mesh_destroy(mesh);
}

TEST(MeshNormals, FlipTwiceRestoresCornersAndNormalsExactly) {
    Mesh *mesh = make_folded_pair(0, 0);
    mesh_compute_normals(mesh, -1);
    MeshFace faces[2] = {mesh->faces[0], mesh->faces[1]};
    Vec3 normals[6];
    for (int i = 0; i < 6; i++) normals[i] = mesh->vertices[i].normal;

    mesh_flip_faces(mesh);
    EXPECT_EQ(mesh->faces[0].v[1], faces[0].v[2]);
    EXPECT_EQ(mesh->faces[0].v[2], faces[0].v[1]);
    EXPECT_EQ(mesh->faces[0].vp[1], &mesh->vertices[faces[0].v[2]]);
    expect_vec(mesh->faces[1].normal, {-faces[1].normal.x, -faces[1].normal.y, -faces[1].normal.z}, 0.0f);
    // The flipped winding agrees with the negated normal.
    Mesh *check = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1, 0}});
    mesh_compute_face_normals(check);
    expect_vec(check->faces[0].normal, {0, 0, 1});
    mesh_destroy(check);

    mesh_flip_faces(mesh);
    for (int f = 0; f < 2; f++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(mesh->faces[f].v[k], faces[f].v[k]);
        expect_vec(mesh->faces[f].normal, faces[f].normal, 0.0f);
    }
    for (int i = 0; i < 6; i++) expect_vec(mesh->vertices[i].normal, normals[i], 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshNormals, CollinearFaceFailsAndAddsNothing) {
    // Face 0 is a proper triangle, face 1 lies on a line through vertex 0.
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 3, 0}}, {{0, 1, 2, 0}, {0, 3, 4, 0}});
    mesh_compute_normals(mesh, -1);
    expect_vec(mesh->faces[1].normal, {0, 0, 0}, 0.0f);
    expect_vec(mesh->vertices[0].normal, {0, 0, -1});
    // A vertex that received nothing keeps a zero normal, not a NaN.
    expect_vec(mesh->vertices[3].normal, {0, 0, 0}, 0.0f);
    // The other variants give the degenerate face a zero normal too.
    mesh_compute_face_normals(mesh);
    expect_vec(mesh->faces[1].normal, {0, 0, 0}, 0.0f);
    mesh_accumulate_vertex_normals(mesh);
    expect_vec(mesh->faces[1].normal, {0, 0, 0}, 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshNormals, WithCoincidentListsAVertexNearTwoCornersCountsTheFaceTwice) {
    // Corners 1 and 2 lie 0.0005 apart: coincident for the lists (0.001), but
    // apart for the weld epsilon of the distance scan (1e-5).
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 0.0005f, 0}}, {{0, 1, 2, 0}});
    mesh_build_coincident_table(mesh);
    mesh_accumulate_vertex_normals(mesh);
    EXPECT_EQ(mesh->vertices[0].mark, 1);
    EXPECT_EQ(mesh->vertices[1].mark, 2);
    EXPECT_EQ(mesh->vertices[2].mark, 2);
    expect_vec(mesh->vertices[1].normal, {0, 0, -1});
    free(mesh->coincident);
    mesh->coincident = nullptr;
    mesh_accumulate_vertex_normals(mesh);
    EXPECT_EQ(mesh->vertices[1].mark, 1);
    EXPECT_EQ(mesh->vertices[2].mark, 1);
    mesh_destroy(mesh);
}

TEST(MeshNormals, CoincidentTableListsNearVerticesAndCapsCrowdedPoints) {
    std::vector<Vec3> points(40, Vec3{1, 1, 1});
    points[1] = {1.0005f, 1, 1};  // within 0.001
    points[2] = {5, 5, 5};
    Mesh *mesh = make_mesh(points, {});
    mesh_build_coincident_table(mesh);
    ASSERT_NE(mesh->coincident, nullptr);
    const int32_t *far_block = mesh->coincident + 2 * MESH_COINCIDENT_BLOCK;
    EXPECT_EQ(far_block[0], 2);
    EXPECT_EQ(far_block[1], -1);
    // 39 vertices share one point: a block keeps 31 of them, in index order.
    const int32_t *block = mesh->coincident;
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(block[2], 3);
    EXPECT_EQ(block[30], 31);
    EXPECT_EQ(block[31], -1);
    free(mesh->coincident);
    mesh->coincident = nullptr;
    mesh_destroy(mesh);
}

}  // namespace
