// Shared pieces of the narrow phase: the unit-box topology (points, segments,
// faces) that every box test walks, boxes carried to world space, and the
// bounded contact append.
//
// Narrow-phase conventions: a test takes the world, body slots and a record
// flag, returns 1 for a touch and appends contacts whose normal points from the
// second party (body, plane or static polygon) toward the body under test.
#pragma once
#include <cmath>

#include "geometry/geometry_vec.h"
#include "physics/physics_records.h"

// ---- Unit-box topology, in units of the half extents along the box's axes ----

// 0..7 the corners, 8..13 the face centres (+a2, -a2, +a0, -a0, +a1, -a1).
extern const float kBoxPointSigns[14][3];
// 0..11 the edges, 12..14 the centre lines through opposite face centres.
extern const uint8_t kBoxSegments[15][2];
// Faces 0..5: outward normals +a2, -a1, -a0, +a1, +a0, -a2.
extern const uint8_t kBoxFaceAxis[6];
extern const float kBoxFaceSign[6];
// The corner quad of each face; the face plane passes through its first point.
extern const uint8_t kBoxFaceQuad[6][4];
extern const uint8_t kBoxFaceOpposite[6];
// The two axes spanning each face (u, v), which also give the limits.
extern const uint8_t kBoxFaceInPlane[6][2];
// The two faces that meet at each of the 12 edges.
extern const uint8_t kBoxEdgeFaces[12][2];

// ---- Vectors ----

inline Vec3 phys_xform_point(const Matrix4 &m, Vec3 p) {
    const float *e = m.m;
    return {p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
            p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]};
}
inline Vec3 phys_xform_dir(const Matrix4 &m, Vec3 d) {
    const float *e = m.m;
    return {d.x * e[0] + d.y * e[4] + d.z * e[8], d.x * e[1] + d.y * e[5] + d.z * e[9],
            d.x * e[2] + d.y * e[6] + d.z * e[10]};
}
inline Vec3 phys_neg(Vec3 v) { return {-v.x, -v.y, -v.z}; }
inline bool phys_is_zero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
// The unit vector from b to a; (0, -1, 0) when the two points coincide, so a
// contact between coincident centres still has a usable normal.
inline Vec3 phys_unit_or_down(Vec3 v) {
    float len = geo::length(v);
    if (len > 0.0f) return geo::scale(v, 1.0f / len);
    return {0.0f, -1.0f, 0.0f};
}

// ---- Boxes in world space ----

// A box placed in world space: its centre, unit axes, raw half extents, the
// axes scaled by (half extent + margin) and, when built, its 14 points.
struct PhysWorldBox {
    Vec3 centre;
    Vec3 axis[3];
    float extent[3];
    Vec3 scaled[3];
    Vec3 points[14];
};

// The node of a body's shape tree with the margin on every half extent
// (points not built). Inline: every box test starts here.
inline void phys_box_from_node(PhysWorldBox *box, const PhysicsBody *body, const ObbNode *node, float margin) {
    box->centre = phys_xform_point(body->world_matrix, node->centre);
    const float extents[3] = {node->half_extents.x, node->half_extents.y, node->half_extents.z};
    for (int k = 0; k < 3; k++) {
        box->axis[k] = phys_xform_dir(body->rotation_matrix, node->axes[k]);
        box->extent[k] = extents[k];
        box->scaled[k] = geo::scale(box->axis[k], extents[k] + margin);
    }
}
// The box of a shape-1 body (centred on the body's origin, box_axes, half
// extents) placed by the given matrices.
void phys_box_from_body(PhysWorldBox *box, const PhysicsBody *body, const Matrix4 &world, const Matrix4 &rotation,
                        float margin);
// Fills the 14 world points from centre and scaled axes.
void phys_box_build_points(PhysWorldBox *box);
// Outward unit normal of face f.
inline Vec3 phys_box_face_normal(const PhysWorldBox &box, int f) {
    return geo::scale(box.axis[kBoxFaceAxis[f]], kBoxFaceSign[f]);
}
// Projected half width of the box along the unit direction l (scaled axes).
inline float phys_box_reach(const PhysWorldBox &box, Vec3 l) {
    return fabsf(geo::dot(l, box.scaled[0])) + fabsf(geo::dot(l, box.scaled[1])) + fabsf(geo::dot(l, box.scaled[2]));
}

// ---- Contacts ----

// Appends one contact (normal, point, kind, other) and returns its entry, or -1
// when the arrays are full: the contact is then dropped, never written past
// the end, and the drop is reported once per full world.
int32_t phys_append_contact(PhysicsWorld *world, Vec3 normal, Vec3 point, int32_t kind, int32_t other);
// The same with contact_depth written.
int32_t phys_append_contact_depth(PhysicsWorld *world, Vec3 normal, Vec3 point, int32_t kind, int32_t other,
                                  float depth);
// Turns the contacts appended since `first` (their normals times -1) and names
// `other` in them: a test run with the two parties exchanged then reads as the
// body under test against the other body.
void phys_turn_contacts(PhysicsWorld *world, int32_t first, int32_t other);
