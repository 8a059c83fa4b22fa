// Standard solids generated into an empty mesh, centred on its origin. The
// mesh's position and angles are left as they are; every generator names the
// mesh "OBJ".
#include <cstdio>
#include <cstring>

#include "geometry/mesh.h"

namespace {

void name_obj(Mesh *mesh) {
    memset(mesh->name, 0, sizeof mesh->name);
    strcpy(mesh->name, "OBJ");
}

// Links the faces, computes every normal and clears the face attributes.
void finish(Mesh *mesh) {
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
    mesh_clear_attributes(mesh);
}

}  // namespace

void meshgen_box(Mesh *mesh, float size_x, float size_y, float size_z) {
    float hx = size_x * 0.5f, hy = size_y * 0.5f, hz = size_z * 0.5f;
    static const float signs[8][3] = {
        {-1, +1, +1}, {+1, +1, +1}, {+1, -1, +1}, {-1, -1, +1},
        {-1, +1, -1}, {+1, +1, -1}, {+1, -1, -1}, {-1, -1, -1},
    };
    static const float corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const int32_t corners[12][3] = {
        {0, 1, 2}, {0, 2, 3}, {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4},
        {1, 0, 4}, {1, 4, 5}, {2, 1, 5}, {2, 5, 6}, {4, 7, 6}, {4, 6, 5},
    };
    static const float even_uv[6] = {0, 0, 1, 0, 1, 1};
    static const float odd_uv[6] = {0, 0, 1, 1, 0, 1};

    name_obj(mesh);
    mesh_alloc(mesh, 8, 12);
    if (mesh->vertex_count != 8 || mesh->face_count != 12) return;
    for (int i = 0; i < 8; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.pos = {signs[i][0] * hx, signs[i][1] * hy, signs[i][2] * hz};
        v.uv[0] = corner_uv[i % 4][0];
        v.uv[1] = corner_uv[i % 4][1];
    }
    for (int f = 0; f < 12; f++) {
        MeshFace &face = mesh->faces[f];
        for (int k = 0; k < 3; k++) face.v[k] = corners[f][k];
        memcpy(face.uv, (f % 2 == 0) ? even_uv : odd_uv, sizeof face.uv);
        face.group = 0;
    }
    finish(mesh);
}
