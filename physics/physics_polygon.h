// Cores against the static world: a sphere against a world plane or a mesh
// triangle, a box node against a triangle; a body's immersion below a plane;
// the projection of a point onto a plane.
//
// Triangles are used in world space: their vertices' transformed positions and
// the face's transformed (unit) normal. Contacts with a triangle have kind 3
// and name the face's group value, the stamp of its collider.
#pragma once
#include "physics/physics_box_topology.h"

struct MeshFace;

// The vertical extent of the body's immersed root-box corners over its mean
// side length (0 without a shape tree, or when no corner is below plane i).
float phys_body_immersion_ratio(PhysicsWorld *world, int32_t plane, int32_t body);
// 1 when the sphere reaches below plane i (distance < radius); with record 1 a
// contact of kind 1 naming the plane, depth radius - distance.
int phys_sphere_vs_world_plane(PhysicsWorld *world, int32_t plane, float cx, float cy, float cz, float radius,
                               int record);
// 1 when the sphere touches the triangle from its front side.
int phys_sphere_vs_polygon(PhysicsWorld *world, const MeshFace *face, float cx, float cy, float cz, float radius,
                           int record);
// 1 when an edge of node (body's tree) pierces the triangle; depth the corner
// below the face.
int phys_box_node_vs_polygon(PhysicsWorld *world, int32_t body, const ObbNode *node, const MeshFace *face, int record);
// out = q projected onto the plane through p0 with normal n (q itself for a
// zero normal). Returns out.
Vec3 *phys_project_point_to_plane(Vec3 *out, Vec3 p0, Vec3 q, Vec3 n);
// The two roots (sqrt(disc) - b) / 2a and (-b - sqrt(disc)) / 2a.
void phys_quadratic_roots(float disc, float a, float b, float *first, float *second);

// Whether the face's three corner pointers are set (a face with a corner
// outside its mesh's vertex array has none and is never tested).
bool phys_face_linked(const MeshFace *face);

// n . ((x - q0) x (q1 - q0)) for the triangle edge q0 -> q1: positive on the
// inner side of a face whose normal follows the mesh's winding.
inline float phys_edge_side(Vec3 n, Vec3 x, Vec3 q0, Vec3 q1) {
    return geo::dot(n, geo::cross(geo::sub(x, q0), geo::sub(q1, q0)));
}
