// Segment and contact tests on transformed mesh data.
#include "geometry/mesh_contact.h"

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

bool mesh_touches(const Mesh *a, const Mesh *b) {
    const float m = 0.1f;
    // box: min x, max x, min y, max y, min z, max z
    bool any_axis = false;
    for (int axis = 0; axis < 3 && !any_axis; axis++) {
        float amin = a->box[2 * axis], amax = a->box[2 * axis + 1];
        float bmin = b->box[2 * axis], bmax = b->box[2 * axis + 1];
        any_axis = starts_inside(amin, bmin, bmax, m) || starts_inside(bmin, amin, amax, m);
    }
    if (!any_axis) return false;
    for (int32_t i = 0; i < a->vertex_count; i++) {
        Vec3 p = a->vertices[i].tpos;
        for (int32_t j = 0; j < b->vertex_count; j++)
            if (geo::distance(p, b->vertices[j].tpos) < m) return true;
    }
    return false;
}
