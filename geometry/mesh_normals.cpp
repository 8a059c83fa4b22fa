// Face and vertex normals. A face with corners p0, p1, p2 faces along the unit
// vector of (p2 - p0) x (p1 - p0); every variant below keeps that orientation
// and differs only in which two edges it takes and in how vertex normals are
// smoothed across faces:
//  - mesh_compute_normals: per vertex record, over the faces that use it;
//  - mesh_compute_normals_all: over every face with a corner at the same point;
//  - mesh_compute_normals_by_group: the same, within each face group.
// All three first recompute the normals of every morph frame. The searches by
// position go through a hash of the vertex positions, so a pass costs time
// near-linear in the mesh size, with the sums the whole-array scans give.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/log.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh.h"
#include "geometry/mesh_point_grid.h"

namespace {

using geo::cross;
using geo::dot;
using geo::length;
using geo::scale;
using geo::sub;

void add_to(Vec3 &a, Vec3 b) {
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
}

// Unit vector of a; a zero vector stays zero (a vertex that received no face
// normal, a degenerate face).
Vec3 unit_or_zero(Vec3 a) {
    float len = length(a);
    return len > 0.0f ? scale(a, 1.0f / len) : Vec3{0.0f, 0.0f, 0.0f};
}

bool is_zero(Vec3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

bool closer_than(Vec3 a, Vec3 b, float distance) {
    Vec3 d = sub(a, b);
    return dot(d, d) < distance * distance;
}

// A face's corner index k, or -1 when it lies outside the vertex array.
int32_t corner_index(const Mesh *mesh, const MeshFace &face, int k) {
    int32_t i = face.v[k];
    return (i >= 0 && i < mesh->vertex_count) ? i : -1;
}

// The three corner positions; false when a corner index is invalid.
bool corner_positions(const Mesh *mesh, const MeshFace &face, Vec3 p[3]) {
    for (int k = 0; k < 3; k++) {
        int32_t i = corner_index(mesh, face, k);
        if (i < 0) return false;
        p[k] = mesh->vertices[i].pos;
    }
    return true;
}

Vec3 plain_face_normal(const Vec3 p[3]) { return unit_or_zero(cross(sub(p[2], p[0]), sub(p[1], p[0]))); }

// Tries corner 0, 1, then 2: both edges leaving the corner must be longer than
// the weld epsilon and not parallel. False (zero normal) when no corner works.
bool robust_face_normal(const Vec3 p[3], Vec3 *out) {
    float eps = mesh_weld_epsilon;
    for (int k = 0; k < 3; k++) {
        Vec3 e1 = sub(p[(k + 1) % 3], p[k]);
        Vec3 e2 = sub(p[(k + 2) % 3], p[k]);
        float l1 = length(e1), l2 = length(e2);
        if (!(l1 > eps && l2 > eps)) continue;
        Vec3 u1 = scale(e1, 1.0f / l1), u2 = scale(e2, 1.0f / l2);
        if (!(fabsf(dot(u1, u2)) < 1.0f - eps)) continue;
        *out = unit_or_zero(cross(u2, u1));
        return true;
    }
    *out = {0.0f, 0.0f, 0.0f};
    return false;
}

// Avoids the strictly shortest edge, whose direction is the least reliable.
Vec3 shortest_edge_avoiding_normal(const Vec3 p[3]) {
    float l01 = length(sub(p[1], p[0]));
    float l02 = length(sub(p[2], p[0]));
    float l12 = length(sub(p[2], p[1]));
    Vec3 n;
    if (l01 < l02 && l01 < l12)
        n = cross(sub(p[2], p[1]), sub(p[2], p[0]));
    else if (l02 < l01 && l02 < l12)
        n = cross(sub(p[2], p[1]), sub(p[1], p[0]));
    else
        n = cross(sub(p[2], p[0]), sub(p[1], p[0]));
    return unit_or_zero(n);
}

void normalise_vertex_normals(Mesh *mesh) {
    for (int32_t i = 0; i < mesh->vertex_count; i++)
        mesh->vertices[i].normal = unit_or_zero(mesh->vertices[i].normal);
}

// Sets the mark of the corners of every face of group g to 0 after setting all
// marks to -1; with g = -1 every mark becomes 0.
void mark_group_vertices(Mesh *mesh, int32_t g) {
    if (g == -1) {
        for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
        return;
    }
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = -1;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (face.group != g) continue;
        for (int k = 0; k < 3; k++) {
            int32_t i = corner_index(mesh, face, k);
            if (i >= 0) mesh->vertices[i].mark = 0;
        }
    }
}

void clear_marked_normals(Mesh *mesh) {
    for (int32_t i = 0; i < mesh->vertex_count; i++)
        if (mesh->vertices[i].mark == 0) mesh->vertices[i].normal = {0.0f, 0.0f, 0.0f};
}

// The vertices of a mesh hashed by position, for the "every vertex within
// distance d of a point" searches of the smoothing, which would otherwise scan
// the whole vertex array for every face. Cells twice the distance wide keep
// every vertex within it in the 27 cells around the point, whatever the
// rounding of the cell coordinates.
class VertexNeighbours {
public:
    VertexNeighbours(const Mesh *mesh, float distance)
        : mesh_(mesh), distance_(distance), grid_(2.0f * distance),
          seen_(static_cast<size_t>(mesh->vertex_count), -1) {
        for (int32_t i = 0; i < mesh->vertex_count; i++) grid_.add(mesh->vertices[i].pos, i);
    }

    // Calls visit(i) once for every vertex i closer than the distance to one
    // of the points; calls of the same round stamp never repeat a vertex.
    template <typename Visit>
    void near_any(const Vec3 *points, int count, int32_t stamp, Visit visit) {
        for (int k = 0; k < count; k++)
            grid_.near(points[k], [&](int32_t i) {
                if (seen_[static_cast<size_t>(i)] == stamp) return;
                if (!closer_than(mesh_->vertices[i].pos, points[k], distance_)) return;
                seen_[static_cast<size_t>(i)] = stamp;
                visit(i);
            });
    }

    // The lowest indices, at most limit of them and in increasing order, of
    // the vertices closer than the distance to p. A cell holds its indices in
    // increasing order, so its scan stops at its limit-th vertex near p: the
    // rest of the cell cannot be among the lowest, and a crowded point costs
    // no more than a sparse one.
    void lowest_near(Vec3 p, size_t limit, std::vector<int32_t> *found) const {
        found->clear();
        grid_.near_cells(p, [&](const std::vector<int32_t> &cell) {
            size_t taken = 0;
            for (int32_t i : cell) {
                if (taken == limit) break;
                if (!closer_than(mesh_->vertices[i].pos, p, distance_)) continue;
                found->push_back(i);
                taken++;
            }
        });
        std::sort(found->begin(), found->end());
        if (found->size() > limit) found->resize(limit);
    }

private:
    const Mesh *mesh_;
    float distance_;
    MeshPointGrid grid_;
    std::vector<int32_t> seen_;
};

// Adds n to every vertex with a non-zero part that lies within the weld
// epsilon of one of the corners (each vertex once). Each vertex receives its
// face normals in face order, as a scan of the whole array would add them.
void add_to_vertices_near(Mesh *mesh, VertexNeighbours &near, int32_t f, const Vec3 p[3], Vec3 n) {
    near.near_any(p, 3, f, [&](int32_t i) {
        MeshVertex &v = mesh->vertices[i];
        if (v.part == 0) return;
        add_to(v.normal, n);
        v.mark++;
    });
}

// A vertex whose smoothed normal sums to zero although one of its own faces
// is not degenerate (two faces back to back, a sheet seen from both sides, or
// a crowded point whose coincident lists leave the vertex out) takes the
// normal of the first such face: only a vertex whose faces are all degenerate
// keeps the zero vector.
class OwnFaceNormals {
public:
    explicit OwnFaceNormals(const Mesh *mesh) : first_(static_cast<size_t>(mesh->vertex_count), Vec3{0, 0, 0}) {}

    // Face corners must be valid vertex indices.
    void note(const MeshFace &face, Vec3 n) {
        if (is_zero(n)) return;
        for (int k = 0; k < 3; k++) {
            Vec3 &first = first_[static_cast<size_t>(face.v[k])];
            if (is_zero(first)) first = n;
        }
    }

    void fill_zero_normals(Mesh *mesh) const {
        for (int32_t i = 0; i < mesh->vertex_count; i++) {
            Vec3 &normal = mesh->vertices[i].normal;
            if (is_zero(normal)) normal = first_[static_cast<size_t>(i)];
        }
    }

private:
    std::vector<Vec3> first_;
};

}  // namespace

void mesh_compute_frame_normals(Mesh *mesh) {
    if (mesh->frame_count <= 0) return;
    mesh_build_coincident_table(mesh);
    int32_t frames = mesh->frame_count < MESH_MAX_FRAMES ? mesh->frame_count : MESH_MAX_FRAMES;
    for (int32_t k = 0; k < frames; k++) {
        float *frame = mesh->frames[k];
        if (!frame) continue;
        for (int32_t i = 0; i < mesh->vertex_count; i++) {
            const float *e = frame + static_cast<size_t>(i) * MESH_FRAME_FLOATS;
            mesh->vertices[i].pos = {e[0], e[1], e[2]};
        }
        mesh_accumulate_vertex_normals(mesh);
        for (int32_t i = 0; i < mesh->vertex_count; i++) {
            float *e = frame + static_cast<size_t>(i) * MESH_FRAME_FLOATS;
            e[3] = mesh->vertices[i].normal.x;
            e[4] = mesh->vertices[i].normal.y;
            e[5] = mesh->vertices[i].normal.z;
        }
    }
    free(mesh->coincident);
    mesh->coincident = nullptr;
}

void mesh_build_coincident_table(Mesh *mesh) {
    free(mesh->coincident);
    mesh->coincident = nullptr;
    int32_t n = mesh->vertex_count;
    if (n <= 0) return;
    int32_t *table = static_cast<int32_t *>(malloc(static_cast<size_t>(n) * MESH_COINCIDENT_BLOCK * sizeof(int32_t)));
    if (!table) {
        // Without the lists the smoothing falls back to its distance scan.
        log_message("geometry", "mesh_build_coincident_table: no memory for %d vertices", n);
        return;
    }
    const float distance = mesh_coincident_distance;
    VertexNeighbours near(mesh, distance);
    std::vector<int32_t> found;
    bool overflow = false;
    // A block holds 31 indices and its terminator: further coincident
    // vertices of a crowded point are left out of it. One more is looked for
    // to tell when that happens.
    const size_t room = MESH_COINCIDENT_BLOCK - 1;
    for (int32_t i = 0; i < n; i++) {
        near.lowest_near(mesh->vertices[i].pos, room + 1, &found);
        if (found.size() > room) {
            overflow = true;
            found.resize(room);
        }
        int32_t *block = table + static_cast<size_t>(i) * MESH_COINCIDENT_BLOCK;
        std::copy(found.begin(), found.end(), block);
        block[found.size()] = -1;
    }
    if (overflow)
        log_message("geometry", "mesh_build_coincident_table: \"%.*s\": more than %d vertices at one point",
                    MESH_NAME_SIZE, mesh->name, MESH_COINCIDENT_BLOCK - 1);
    mesh->coincident = table;
}

Mesh *mesh_accumulate_vertex_normals(Mesh *mesh) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.mark = 0;
        v.normal = {0.0f, 0.0f, 0.0f};
        v.part = 1;
    }
    const int32_t *table = mesh->coincident;
    std::unique_ptr<VertexNeighbours> near;
    if (!table) near.reset(new VertexNeighbours(mesh, mesh_weld_epsilon));
    OwnFaceNormals own(mesh);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        Vec3 p[3];
        if (!corner_positions(mesh, face, p)) continue;
        Vec3 n = plain_face_normal(p);
        face.normal = n;
        own.note(face, n);
        if (!table) {
            add_to_vertices_near(mesh, *near, f, p, n);
            continue;
        }
        // With the lists, a vertex coincident with two corners receives the
        // face's normal twice.
        for (int k = 0; k < 3; k++) {
            const int32_t *block = table + static_cast<size_t>(face.v[k]) * MESH_COINCIDENT_BLOCK;
            for (int e = 0; e < MESH_COINCIDENT_BLOCK && block[e] != -1; e++) {
                MeshVertex &v = mesh->vertices[block[e]];
                if (v.part == 0) continue;
                add_to(v.normal, n);
                v.mark++;
            }
        }
    }
    normalise_vertex_normals(mesh);
    own.fill_zero_normals(mesh);
    return mesh;
}

void mesh_compute_normals_all(Mesh *mesh) {
    mesh_compute_frame_normals(mesh);
    mesh_accumulate_vertex_normals(mesh);
}

void mesh_group_vertex_normals(Mesh *mesh, int32_t g) {
    bool all = (g == -1);
    mark_group_vertices(mesh, g);
    clear_marked_normals(mesh);
    // Only the corners of the group's faces take part. The set is the same for
    // every face of the group, so it is marked once.
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].part = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (!all && face.group != g) continue;
        for (int k = 0; k < 3; k++) {
            int32_t i = corner_index(mesh, face, k);
            if (i >= 0) mesh->vertices[i].part = 1;
        }
    }
    VertexNeighbours near(mesh, mesh_weld_epsilon);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        if (!all && face.group != g) continue;
        Vec3 p[3];
        if (!corner_positions(mesh, face, p)) continue;
        Vec3 n = plain_face_normal(p);
        face.normal = n;
        add_to_vertices_near(mesh, near, f, p, n);
    }
    normalise_vertex_normals(mesh);
}

void mesh_compute_normals_by_group(Mesh *mesh) {
    mesh_compute_frame_normals(mesh);
    // Groups in the order of their first appearance in the face array.
    std::vector<int32_t> groups;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        int32_t g = mesh->faces[f].group;
        bool seen = false;
        for (int32_t known : groups)
            if (known == g) {
                seen = true;
                break;
            }
        if (!seen) groups.push_back(g);
    }
    for (int32_t g : groups) mesh_group_vertex_normals(mesh, g);
}

void mesh_compute_normals(Mesh *mesh, int32_t g) {
    mesh_compute_frame_normals(mesh);
    bool all = (g == -1);
    mark_group_vertices(mesh, g);
    clear_marked_normals(mesh);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        if (!all && face.group != g) continue;
        Vec3 p[3];
        if (!corner_positions(mesh, face, p)) continue;
        Vec3 n;
        if (!robust_face_normal(p, &n)) {
            face.normal = n;
            continue;
        }
        face.normal = n;
        for (int k = 0; k < 3; k++) add_to(mesh->vertices[face.v[k]].normal, n);
    }
    normalise_vertex_normals(mesh);
}

void mesh_compute_face_normals(Mesh *mesh) {
    for (int32_t f = 0; f < mesh->face_count; f++) {
        Vec3 p[3];
        if (corner_positions(mesh, mesh->faces[f], p)) mesh->faces[f].normal = shortest_edge_avoiding_normal(p);
    }
}

void mesh_flip_faces(Mesh *mesh) {
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        int32_t t = face.v[1];
        face.v[1] = face.v[2];
        face.v[2] = t;
    }
    mesh_link_faces(mesh);
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].normal = scale(mesh->faces[f].normal, -1.0f);
    for (int32_t i = 0; i < mesh->vertex_count; i++)
        mesh->vertices[i].normal = scale(mesh->vertices[i].normal, -1.0f);
}
