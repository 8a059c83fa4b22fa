// Small meshes for the geometry tests: vertices from positions, faces from
// corner triples, linked, with normals computed and attributes cleared.
#pragma once
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/mesh.h"

struct FaceCorners {
    int a, b, c;
};

inline Mesh *fixture_mesh(const std::vector<Vec3> &positions, const std::vector<FaceCorners> &faces) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, static_cast<int32_t>(positions.size()), static_cast<int32_t>(faces.size()));
    for (size_t i = 0; i < positions.size(); i++) mesh->vertices[i].pos = positions[i];
    for (size_t f = 0; f < faces.size(); f++) {
        mesh->faces[f].v[0] = faces[f].a;
        mesh->faces[f].v[1] = faces[f].b;
        mesh->faces[f].v[2] = faces[f].c;
    }
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
    mesh_clear_attributes(mesh);
    return mesh;
}

// Transformed slots equal to the object data (identity placement).
inline void fixture_identity_transform(Mesh *mesh) {
    Matrix4 identity;
    mat4_identity(&identity);
    mesh_transform(&identity, &identity, mesh);
}

// A flat grid of n x n squares in the y = 0 plane, two faces per square, all
// facing the same way; vertex (i, j) at (i, 0, j).
inline Mesh *fixture_grid(int n) {
    std::vector<Vec3> positions;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) positions.push_back({static_cast<float>(i), 0.0f, static_cast<float>(j)});
    std::vector<FaceCorners> faces;
    auto at = [n](int i, int j) { return i * (n + 1) + j; };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return fixture_mesh(positions, faces);
}

// The same grid for large sizes: face normals written directly, vertex
// normals left unset, faces linked.
inline Mesh *fixture_large_grid(int n) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, (n + 1) * (n + 1), 2 * n * n);
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            mesh->vertices[i * (n + 1) + j].pos = {static_cast<float>(i), 0.0f, static_cast<float>(j)};
    int f = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            int a = i * (n + 1) + j, b = a + n + 1;
            const int corners[2][3] = {{a, b, b + 1}, {a, b + 1, a + 1}};
            for (const auto &c : corners) {
                MeshFace &face = mesh->faces[f++];
                for (int k = 0; k < 3; k++) face.v[k] = c[k];
                face.normal = {0.0f, -1.0f, 0.0f};
            }
        }
    mesh_link_faces(mesh);
    return mesh;
}

inline void expect_vec(Vec3 got, Vec3 want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Tolerance presets restored after each test.
struct ToleranceGuard {
    ~ToleranceGuard() { mesh_set_normal_tolerances(); }
};
