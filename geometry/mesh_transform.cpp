// Placing a mesh in the world (transformed copies of its positions and normals),
// baking a placement into its object-space data, and measuring its vertices.
//
// Normals go through the same formula as points, translation row included, and
// are not renormalised: callers pass a rotation-only normal matrix.
#include <cmath>

#include "geometry/mesh.h"

void mesh_transform(const Matrix4 *normal_matrix, const Matrix4 *position_matrix, Mesh *mesh) {
    const Matrix4 &n = *normal_matrix;
    const Matrix4 &m = *position_matrix;
    MeshVertex *vertices = mesh->vertices;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        vertices[i].tpos = mesh_transform_point(m, vertices[i].pos);
        vertices[i].tnormal = mesh_transform_point(n, vertices[i].normal);
    }
    MeshFace *faces = mesh->faces;
    for (int32_t f = 0; f < mesh->face_count; f++) faces[f].tnormal = mesh_transform_point(n, faces[f].normal);
}

static void bake_frame(float *frame, int32_t vertex_count, const Matrix4 &m, const Matrix4 &n) {
    for (int32_t i = 0; i < vertex_count; i++) {
        float *entry = frame + static_cast<size_t>(i) * MESH_FRAME_FLOATS;
        Vec3 p = mesh_transform_point(m, {entry[0], entry[1], entry[2]});
        Vec3 q = mesh_transform_point(n, {entry[3], entry[4], entry[5]});
        entry[0] = p.x;
        entry[1] = p.y;
        entry[2] = p.z;
        entry[3] = q.x;
        entry[4] = q.y;
        entry[5] = q.z;
    }
}

void mesh_bake_transform(Mesh *mesh, Matrix4 position_matrix, Matrix4 normal_matrix) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.pos = mesh_transform_point(position_matrix, v.pos);
        v.normal = mesh_transform_point(normal_matrix, v.normal);
    }
    for (int32_t k = 0; k < mesh->frame_count && k < MESH_MAX_FRAMES; k++)
        if (mesh->frames[k]) bake_frame(mesh->frames[k], mesh->vertex_count, position_matrix, normal_matrix);
    for (int32_t f = 0; f < mesh->face_count; f++)
        mesh->faces[f].normal = mesh_transform_point(normal_matrix, mesh->faces[f].normal);
    mesh->changed = 1;
}

Vec3 mesh_centre(const Mesh *mesh) {
    // Without vertices there is no mean; the origin is the harmless answer.
    if (mesh->vertex_count <= 0) return {0.0f, 0.0f, 0.0f};
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        sx += mesh->vertices[i].pos.x;
        sy += mesh->vertices[i].pos.y;
        sz += mesh->vertices[i].pos.z;
    }
    float k = 1.0f / static_cast<float>(mesh->vertex_count);
    return {sx * k, sy * k, sz * k};
}

void mesh_recentre(Mesh *mesh) {
    Vec3 c = mesh_centre(mesh);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        Vec3 &p = mesh->vertices[i].pos;
        p.x -= c.x;
        p.y -= c.y;
        p.z -= c.z;
    }
    for (int32_t k = 0; k < mesh->frame_count && k < MESH_MAX_FRAMES; k++) {
        float *frame = mesh->frames[k];
        if (!frame) continue;
        for (int32_t i = 0; i < mesh->vertex_count; i++) {
            float *entry = frame + static_cast<size_t>(i) * MESH_FRAME_FLOATS;
            entry[0] -= c.x;
            entry[1] -= c.y;
            entry[2] -= c.z;
        }
    }
    mesh->changed = 1;
}

float mesh_box_volume(const Mesh *mesh) {
    // The running extremes start at +-1,000,000, so these bounds take part in
    // the result (an empty mesh gives a negative volume).
    float min_x = 1000000.0f, min_y = 1000000.0f, min_z = 1000000.0f;
    float max_x = -1000000.0f, max_y = -1000000.0f, max_z = -1000000.0f;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 &p = mesh->vertices[i].pos;
        if (p.x < min_x) min_x = p.x;
        if (p.y < min_y) min_y = p.y;
        if (p.z < min_z) min_z = p.z;
        if (p.x > max_x) max_x = p.x;
        if (p.y > max_y) max_y = p.y;
        if (p.z > max_z) max_z = p.z;
    }
    return (max_x - min_x) * (max_y - min_y) * (max_z - min_z);
}

float mesh_bounding_radius(const Mesh *mesh) {
    float best = 0.0f;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 &p = mesh->vertices[i].pos;
        float d = p.x * p.x + p.y * p.y + p.z * p.z;
        if (d > best) best = d;
    }
    return sqrtf(best);
}
