// Small meshes for the shape tests: hand-placed points and triangles, and flat
// subdivided slabs.
#pragma once
#include <cmath>
#include <vector>

#include "geometry/mesh.h"

struct Tri {
    int32_t a, b, c;
};

inline Mesh *make_mesh(const std::vector<Vec3> &points, const std::vector<Tri> &tris) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, static_cast<int32_t>(points.size()), static_cast<int32_t>(tris.size()));
    for (size_t i = 0; i < points.size(); i++) mesh->vertices[i].pos = points[i];
    for (size_t f = 0; f < tris.size(); f++) {
        mesh->faces[f].v[0] = tris[f].a;
        mesh->faces[f].v[1] = tris[f].b;
        mesh->faces[f].v[2] = tris[f].c;
    }
    mesh_link_faces(mesh);
    return mesh;
}

// A flat width x depth rectangle in the y = 0 plane centred on the origin,
// nx x nz quads of two triangles each, turned by `degrees` about y. The
// diagonals alternate like a chequerboard, so that with even counts the
// triangles are symmetric about both centre lines.
inline Mesh *make_slab(int32_t nx, int32_t nz, float width, float depth, float degrees = 0.0f) {
    const float a = degrees * 3.14159265f / 180.0f;
    const float c = cosf(a), s = sinf(a);
    std::vector<Vec3> points;
    for (int32_t j = 0; j <= nz; j++)
        for (int32_t i = 0; i <= nx; i++) {
            const float x = -width / 2 + width * static_cast<float>(i) / static_cast<float>(nx);
            const float z = -depth / 2 + depth * static_cast<float>(j) / static_cast<float>(nz);
            points.push_back(degrees == 0.0f ? Vec3{x, 0.0f, z} : Vec3{x * c + z * s, 0.0f, -x * s + z * c});
        }
    std::vector<Tri> tris;
    for (int32_t j = 0; j < nz; j++)
        for (int32_t i = 0; i < nx; i++) {
            const int32_t p00 = j * (nx + 1) + i, p10 = p00 + 1, p01 = p00 + nx + 1, p11 = p01 + 1;
            if ((i + j) % 2 == 0) {
                tris.push_back({p00, p10, p11});
                tris.push_back({p00, p11, p01});
            } else {
                tris.push_back({p00, p10, p01});
                tris.push_back({p10, p11, p01});
            }
        }
    return make_mesh(points, tris);
}
