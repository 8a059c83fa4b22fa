// Vertex welding. Each vertex is compared with the earlier kept vertices near
// it through a hash of grid cells at least as large as the weld distance, so
// welding is near linear; the first (lowest-index) kept vertex that passes the
// test wins, as a scan in index order would find.
#include "geometry/mesh_weld.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_merge.h"
#include "geometry/mesh_point_grid.h"

namespace {

float squared(const float *a, const float *b) {
    float du = a[0] - b[0], dv = a[1] - b[1];
    return du * du + dv * dv;
}

// Representative of every vertex: -1 kept, else the earlier kept vertex it
// merges into. Sets the marks.
template <typename Same>
std::vector<int32_t> representatives(Mesh *mesh, float radius, Same same) {
    std::vector<int32_t> rep(static_cast<size_t>(mesh->vertex_count), -1);
    MeshPointGrid grid(radius);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.mark = 1;
        int32_t best = -1;
        grid.near(v.pos, [&](int32_t k) {
            if ((best < 0 || k < best) && same(mesh->vertices[k], v)) best = k;
        });
        if (best >= 0) {
            v.mark = 0;
            rep[i] = best;
        } else {
            grid.add(v.pos, i);
        }
    }
    return rep;
}

// Copies the kept vertices and the faces that keep three distinct corners.
// new_index is the widened scratch index (no 16-bit limit on the result).
Mesh *build_welded(const Mesh *mesh, const std::vector<int32_t> &rep, bool clear_corner_uv,
                   std::vector<int32_t> *kept_out) {
    std::vector<int32_t> new_index(static_cast<size_t>(mesh->vertex_count), -1);
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < mesh->vertex_count; i++)
        if (rep[i] < 0) {
            new_index[i] = static_cast<int32_t>(kept.size());
            kept.push_back(i);
        }
    std::vector<int32_t> faces;
    std::vector<std::array<int32_t, 3>> corners;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        std::array<int32_t, 3> c;
        for (int k = 0; k < 3; k++) {
            int32_t v = mesh->faces[f].v[k];
            c[k] = new_index[rep[v] < 0 ? v : rep[v]];
        }
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        faces.push_back(f);
        corners.push_back(c);
    }
    Mesh *out = mesh_new();
    mesh_alloc(out, static_cast<int32_t>(kept.size()), static_cast<int32_t>(faces.size()));
    for (size_t i = 0; i < kept.size(); i++) out->vertices[i] = mesh->vertices[kept[i]];
    for (size_t f = 0; f < faces.size(); f++) {
        MeshFace &face = out->faces[f];
        face = mesh->faces[faces[f]];
        for (int k = 0; k < 3; k++) face.v[k] = corners[f][k];
        if (clear_corner_uv) memset(face.uv, 0, sizeof face.uv);
    }
    if (kept_out) *kept_out = std::move(kept);
    return out;
}

void set_positions(Mesh *mesh, const float *frame) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const float *e = frame + static_cast<size_t>(i) * MESH_FRAME_FLOATS;
        mesh->vertices[i].pos = {e[0], e[1], e[2]};
    }
}

}  // namespace

Mesh *mesh_weld_vertices(Mesh *mesh) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    const float eps = mesh_weld_epsilon, eps_sq = eps * eps, coincident = mesh_coincident_distance;
    // The texture tests compare squared distances with the unsquared tolerance,
    // which callers' results depend on.
    std::vector<int32_t> rep = representatives(mesh, eps, [&](const MeshVertex &kept, const MeshVertex &v) {
        Vec3 d = geo::sub(kept.pos, v.pos);
        return geo::dot(d, d) < eps_sq && squared(kept.uv, v.uv) < coincident &&
               squared(kept.uv2, v.uv2) < coincident;
    });
    Mesh *out = build_welded(mesh, rep, false, nullptr);
    mesh_link_faces(out);
    mesh_compute_normals(out, -1);
    mesh_copy_placement(out, mesh);
    return out;
}

Mesh *mesh_weld_by_distance(Mesh *mesh, float factor) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    const float radius = mesh_weld_epsilon * factor;
    std::vector<int32_t> rep = representatives(mesh, radius, [&](const MeshVertex &kept, const MeshVertex &v) {
        return geo::distance(kept.pos, v.pos) < radius;
    });
    std::vector<int32_t> kept;
    Mesh *out = build_welded(mesh, rep, true, &kept);
    int32_t frames = mesh->frame_count > MESH_MAX_FRAMES ? MESH_MAX_FRAMES : mesh->frame_count;
    for (int32_t q = 0; q < frames; q++) {
        if (!mesh->frames[q]) continue;
        float *frame = static_cast<float *>(calloc(kept.size() * MESH_FRAME_FLOATS + 1, sizeof(float)));
        if (!frame) continue;
        for (size_t i = 0; i < kept.size(); i++)
            memcpy(frame + i * MESH_FRAME_FLOATS, mesh->frames[q] + static_cast<size_t>(kept[i]) * MESH_FRAME_FLOATS,
                   sizeof(float) * MESH_FRAME_FLOATS);
        out->frames[q] = frame;
    }
    mesh_link_faces(out);
    mesh_compute_normals(out, -1);
    // Normals of every frame from its own positions; the vertices end with frame 0.
    for (int32_t q = 0; q < frames; q++) {
        float *frame = out->frames[q];
        if (!frame) continue;
        set_positions(out, frame);
        mesh_compute_normals(out, -1);
        for (int32_t i = 0; i < out->vertex_count; i++) {
            Vec3 n = out->vertices[i].normal;
            frame[i * 6 + 3] = n.x;
            frame[i * 6 + 4] = n.y;
            frame[i * 6 + 5] = n.z;
        }
    }
    if (frames > 0 && out->frames[0]) {
        const float *frame = out->frames[0];
        set_positions(out, frame);
        mesh_compute_normals(out, -1);
    }
    out->frame_count = frames;
    mesh_copy_tag_text(out, mesh);
    mesh_copy_placement(out, mesh);
    return out;
}

Mesh *mesh_weld_and_merge_coplanar(Mesh *mesh) {
    Mesh *welded = mesh_weld_vertices(mesh);
    Mesh *merged = mesh_merge_coplanar(welded);
    mesh_destroy(welded);
    return merged;
}
