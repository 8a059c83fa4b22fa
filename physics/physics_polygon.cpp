// Sphere and box node against triangles and world planes, immersion, and the
// point projection.
#include "physics/physics_polygon.h"

#include "geometry/mesh.h"
#include "physics/physics_cores.h"
#include "physics/physics_tuning.h"

using namespace geo;

namespace {

// World-space copy of one face. The box fields serve the early rejections and the sphere test's
// fallback contact.
struct Triangle {
    Vec3 v[3];
    Vec3 n;
    Vec3 box_centre;  // centre of the axis-aligned bounding box
    Vec3 half;        // its half sizes
};

// Reads the three corner pointers unchecked, so the face must satisfy phys_face_linked first.
Triangle triangle_of(const MeshFace *face) {
    Triangle t;
    for (int k = 0; k < 3; k++) t.v[k] = face->vp[k]->tpos;
    t.n = face->tnormal;
    Vec3 lo = t.v[0], hi = t.v[0];
    for (int k = 1; k < 3; k++) {
        lo = {fminf(lo.x, t.v[k].x), fminf(lo.y, t.v[k].y), fminf(lo.z, t.v[k].z)};
        hi = {fmaxf(hi.x, t.v[k].x), fmaxf(hi.y, t.v[k].y), fmaxf(hi.z, t.v[k].z)};
    }
    t.box_centre = scale(add(lo, hi), 0.5f);
    t.half = scale(sub(hi, lo), 0.5f);
    return t;
}

// Half extent of the bounding box along l, which is at least the triangle's own, so a rejection
// built on it errs towards keeping the triangle.
float box_reach(const Triangle &t, Vec3 l) {
    return fabsf(l.x) * t.half.x + fabsf(l.y) * t.half.y + fabsf(l.z) * t.half.z;
}

// A point on an edge gives 0 and counts as outside. An offset of x along the normal cancels in the
// edge product, so x may lie off the face's plane.
bool inside_strict(const Triangle &t, Vec3 x) {
    for (int k = 0; k < 3; k++)
        if (!(phys_edge_side(t.n, x, t.v[k], t.v[(k + 1) % 3]) > 0.0f)) return false;
    return true;
}

}  // namespace

bool phys_face_linked(const MeshFace *face) { return face->vp[0] && face->vp[1] && face->vp[2]; }

float phys_body_immersion_ratio(PhysicsWorld *world, int32_t plane, int32_t index) {
    const PhysicsBody *body = world->bodies[index];
    const ObbNode *root = body->shape_tree;
    if (!root) return 0.0f;
    const float *pl = world->planes[plane];
    const float e[3] = {root->half_extents.x, root->half_extents.y, root->half_extents.z};
    Vec3 axis[3];
    for (int k = 0; k < 3; k++) axis[k] = phys_xform_dir(body->rotation_matrix, root->axes[k]);
    float min_y = 100000.0f, max_y = -100000.0f;
    bool any = false;
    for (int corner = 0; corner < 8; corner++) {
        Vec3 p = body->position;
        for (int k = 0; k < 3; k++) p = add(p, scale(axis[k], kBoxPointSigns[corner][k] * e[k]));
        if (!(pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3] < 0.0f)) continue;
        any = true;
        // Only corners under the plane widen the range, so an upright cube with just its four
        // lower corners immersed scores 0.
        min_y = fminf(min_y, p.y);
        max_y = fmaxf(max_y, p.y);
    }
    // No corner under the plane: nothing is immersed.
    if (!any) return 0.0f;
    // The mean side is 2 * (e0 + e1 + e2) / 3. An upright, fully immersed box with half sizes 1,
    // 1, 1 gives 2 / 2 = 1; with 1, 4, 1 and the long side vertical it gives 8 / 4 = 2, so the
    // ratio is not capped at 1.
    return (max_y - min_y) / ((e[0] + e[1] + e[2]) * 2.0f * 0.33333334f);
}

int phys_sphere_vs_world_plane(PhysicsWorld *world, int32_t plane, float cx, float cy, float cz, float radius,
                               int record) {
    const float *pl = world->planes[plane];
    // The signed distance has no lower limit: a sphere wholly behind the plane still touches.
    // Distance -3 with radius 1 records depth 4.
    float dist = pl[0] * cx + pl[1] * cy + pl[2] * cz + pl[3];
    if (!(dist < radius)) return 0;
    if (record == 1) {
        Vec3 n = {pl[0], pl[1], pl[2]};
        phys_append_contact_depth(world, n, sub(Vec3{cx, cy, cz}, scale(n, radius)), PHYS_CONTACT_PLANE, plane,
                                  radius - dist);
    }
    return 1;
}

int phys_sphere_vs_polygon(PhysicsWorld *world, const MeshFace *face, float cx, float cy, float cz, float r,
                           int record) {
    const Triangle t = triangle_of(face);
    const Vec3 c = {cx, cy, cz};
    const float k2 = 0.70710677f, k3 = 0.57735026f;
    // These fixed directions can rule the triangle out; passing them does not prove a touch, which
    // the steps below decide.
    const Vec3 axes[7] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {k2, k2, 0}, {k2, 0, k2}, {0, k2, k2}, {k3, k3, k3}};
    int provisional = 1;
    Vec3 m_c = sub(t.box_centre, c);
    for (const Vec3 &l : axes)
        if (box_reach(t, l) + r - fabsf(dot(l, m_c)) < 0.0f) provisional = 0;
    bool vertex_inside = false;
    for (const Vec3 &v : t.v)
        if (distance(v, c) < r) vertex_inside = true;
    if (vertex_inside) provisional = 1;
    float s = dot(t.n, c) - dot(t.n, t.v[0]);
    if (s < 0.0f || provisional == 0) return 0;
    const int32_t stamp = face->group;
    if (s < r) {
        // The sphere's deepest point, r - s below the face. A hit here returns at once, so no edge
        // contacts are added to it.
        Vec3 x = sub(c, scale(t.n, r));
        if (inside_strict(t, x)) {
            if (record == 1) phys_append_contact_depth(world, t.n, x, PHYS_CONTACT_COLLIDER, stamp, r - s);
            return 1;
        }
    }
    int result = 0;
    for (int k = 0; k < 3; k++) {
        Vec3 p0 = t.v[k], p1 = t.v[(k + 1) % 3];
        float roots[2];
        int kept = phys_segment_sphere_roots(p0, p1, c, r, roots);
        for (int i = 0; i < kept; i++) {
            float u = roots[i];
            result = 1;
            if (record == 1) phys_append_contact_depth(world, t.n, lerp(p0, p1, u), PHYS_CONTACT_COLLIDER, stamp, 0.0f);
        }
    }
    // Reached when a corner is inside but no edge crossing was reported, as for a triangle wholly
    // within the sphere. The one contact sits at the bounding box centre, not the centroid.
    if (result == 0 && vertex_inside) {
        result = 1;
        if (record == 1) phys_append_contact_depth(world, t.n, t.box_centre, PHYS_CONTACT_COLLIDER, stamp, 0.0f);
    }
    return result;
}

int phys_box_node_vs_polygon(PhysicsWorld *world, int32_t body, const ObbNode *node, const MeshFace *face,
                             int record) {
    const Triangle t = triangle_of(face);
    PhysWorldBox box;
    phys_box_from_node(&box, world->bodies[body], node, phys_contact_margin);
    // The box's own axes and the world axes, which are the face axes of the triangle's bounding
    // box. Passing them is not yet a touch; an edge must pierce the triangle.
    const Vec3 axes[6] = {unit(box.scaled[0]), unit(box.scaled[1]), unit(box.scaled[2]), {1, 0, 0}, {0, 1, 0},
                          {0, 0, 1}};
    Vec3 d = sub(t.box_centre, box.centre);
    for (const Vec3 &l : axes)
        if (phys_box_reach(box, l) + box_reach(t, l) - fabsf(dot(l, d)) < 0.0f) return 0;
    phys_box_build_points(&box);
    float dist[8];
    float nk = dot(t.n, t.v[0]);
    for (int p = 0; p < 8; p++) dist[p] = dot(t.n, box.points[p]) - nk;
    int result = 0;
    for (int e = 0; e < 12; e++) {
        int ia = kBoxSegments[e][0], ib = kBoxSegments[e][1];
        float da = dist[ia], db = dist[ib];
        // Strictly opposite signs are needed, so a corner exactly on the plane gives no hit and da
        // - db cannot be zero. With da = 3 and db = -1 the crossing lies at 3 / 4 of the edge and
        // the depth is 1.
        if (!(da * db < 0.0f)) continue;
        Vec3 x = lerp(box.points[ia], box.points[ib], da / (da - db));
        if (!inside_strict(t, x)) continue;
        result = 1;
        if (record == 1)
            phys_append_contact_depth(world, t.n, x, PHYS_CONTACT_COLLIDER, face->group, -fminf(da, db));
    }
    return result;
}

Vec3 *phys_project_point_to_plane(Vec3 *out, Vec3 p0, Vec3 q, Vec3 n) {
    Vec3 step = scale(n, 5.0f);
    // Compares the plane distance at q and at q + step, then solves for where it reaches zero, so
    // n need not be a unit vector. With n = (0, 1, 0), p0 at the origin and q at height 3, the
    // distances are 3 and 8, the factor is -0.6 and q moves by -3.
    float dq = dot(n, q) - dot(n, p0);
    float dq5 = dot(n, add(q, step)) - dot(n, p0);
    *out = dq == dq5 ? q : add(q, scale(step, dq / (dq - dq5)));
    return out;
}

// Needs disc >= 0 and a non-zero a. For a = 1, b = -5, disc = 1 the roots are 3 and 2; with a
// positive a the first is the larger.
void phys_quadratic_roots(float disc, float a, float b, float *first, float *second) {
    float root = sqrtf(disc);
    *first = (root - b) / (2.0f * a);
    *second = (-b - root) / (2.0f * a);
}
