// Segment and contact tests on transformed mesh data.
#include "geometry/mesh_contact.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/geometry_vec.h"

namespace {

Vec3 vec(const float p[3]) { return {p[0], p[1], p[2]}; }

bool corner_tpos(const Mesh *mesh, const MeshFace &face, Vec3 c[3]) {
    for (int k = 0; k < 3; k++) {
        int32_t i = face.v[k];
        if (i < 0 || i >= mesh->vertex_count) return false;
        c[k] = mesh->vertices[i].tpos;
    }
    return true;
}

bool face_segment_hit(int32_t f, Mesh *mesh, const float a[3], const float b[3], float edge_allowance) {
    if (f < 0 || f >= mesh->face_count) return false;
    const MeshFace &face = mesh->faces[f];
    Vec3 c[3];
    if (!corner_tpos(mesh, face, c)) return false;
    Vec3 n = face.tnormal;
    Vec3 p0 = vec(a), p1 = vec(b);
    float d = -geo::dot(n, c[0]);
    float s0 = geo::dot(n, p0) + d;
    float s1 = geo::dot(n, p1) + d;
    if (!(s0 * s1 < 0.0f)) return false;
    float t = s0 / (s0 - s1);
    Vec3 q = geo::add(geo::scale(p1, t), geo::scale(p0, 1.0f - t));
    for (int e = 0; e < 3; e++) {
        Vec3 start = c[e], end = c[(e + 1) % 3];
        Vec3 w = geo::sub(q, start);
        if (!(geo::dot(n, geo::cross(w, geo::sub(end, start))) >= edge_allowance)) return false;
    }
    mesh->hit_point = q;
    mesh->hit_fraction = t;
    mesh->hit_normal = n;
    return true;
}

bool segment_hit(Mesh *mesh, const float p0[3], const float p1[3], const float target[3], bool margin) {
    float reach = geo::distance(vec(target), vec(p0));
    for (int32_t f = 0; f < mesh->face_count; f++) {
        bool crossed = margin ? mesh_face_segment_hit_margin(f, mesh, p0, p1) : mesh_face_segment_hit(f, mesh, p0, p1);
        if (!crossed) continue;
        mesh->hit_face = f;
        if (geo::distance(mesh->hit_point, vec(p0)) > reach) return true;
    }
    return false;
}

// Whether min_a lies strictly inside b's range widened by m.
bool starts_inside(float min_a, float min_b, float max_b, float m) { return min_a > min_b - m && min_a < max_b + m; }

}  // namespace

bool mesh_face_segment_hit(int32_t face, Mesh *mesh, const float p0[3], const float p1[3]) {
    return face_segment_hit(face, mesh, p0, p1, 0.0f);
}

bool mesh_face_segment_hit_margin(int32_t face, Mesh *mesh, const float p0[3], const float p1[3]) {
    return face_segment_hit(face, mesh, p0, p1, -mesh_coincident_distance);
}

bool mesh_segment_hit(Mesh *mesh, const float p0[3], const float p1[3], const float target[3]) {
    return segment_hit(mesh, p0, p1, target, false);
}

bool mesh_segment_hit_margin(Mesh *mesh, const float p0[3], const float p1[3], const float target[3]) {
    return segment_hit(mesh, p0, p1, target, true);
}

namespace {

// The transformed vertices of the mesh within `reach` of the bounds, in order.
// Differences, not moved bounds, are compared: a difference of nearby values
// is exact at any magnitude.
void near_vertices(const Mesh *mesh, const float bounds[6], float reach, std::vector<Vec3> *out) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 p = mesh->vertices[i].tpos;
        if (p.x - bounds[0] > -reach && p.x - bounds[1] < reach && p.y - bounds[2] > -reach &&
            p.y - bounds[3] < reach && p.z - bounds[4] > -reach && p.z - bounds[5] < reach)
            out->push_back(p);
    }
}

}  // namespace

void mesh_tpos_bounds(const Mesh *mesh, float out[6]) {
    out[0] = out[2] = out[4] = INFINITY;
    out[1] = out[3] = out[5] = -INFINITY;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 p = mesh->vertices[i].tpos;
        out[0] = std::min(out[0], p.x), out[1] = std::max(out[1], p.x);
        out[2] = std::min(out[2], p.y), out[3] = std::max(out[3], p.y);
        out[4] = std::min(out[4], p.z), out[5] = std::max(out[5], p.z);
    }
}

bool mesh_touches(const Mesh *a, const Mesh *b) {
    float bounds_a[6], bounds_b[6];
    mesh_tpos_bounds(a, bounds_a);
    mesh_tpos_bounds(b, bounds_b);
    return mesh_touches_within(a, bounds_a, b, bounds_b);
}

bool mesh_touches_within(const Mesh *a, const float bounds_a[6], const Mesh *b, const float bounds_b[6]) {
    const float m = 0.1f;
    // box: min x, max x, min y, max y, min z, max z
    bool any_axis = false;
    for (int axis = 0; axis < 3 && !any_axis; axis++) {
        float amin = a->box[2 * axis], amax = a->box[2 * axis + 1];
        float bmin = b->box[2 * axis], bmax = b->box[2 * axis + 1];
        any_axis = starts_inside(amin, bmin, bmax, m) || starts_inside(bmin, amin, amax, m);
    }
    if (!any_axis) return false;
    // Two vertices closer than m differ by less than m on every axis (a hair
    // more, for the rounding of the distance): only the vertices within that
    // reach of the other mesh's vertex bounds can touch. Rooms meet along a
    // few walls, so the pairs left to measure are few.
    const float reach = m * 1.0001f;
    std::vector<Vec3> near_a, near_b;
    near_vertices(a, bounds_b, reach, &near_a);
    if (near_a.empty()) return false;
    near_vertices(b, bounds_a, reach, &near_b);
    for (const Vec3 &p : near_a)
        for (const Vec3 &q : near_b)
            if (geo::distance(p, q) < m) return true;
    return false;
}
