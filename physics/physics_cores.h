// Spheres and boxes against one box node of a body's shape tree.
#pragma once
#include "physics/physics_box_topology.h"

// A sphere (world centre, radius) against node of body a; b is only named as
// the other body of the contacts. Seven separating axes (the node's three and
// their sums); a leaf (kind 2 or 3) leaves the least overlap in
// separation_depth and the first separation axis. With record 1: face contacts
// where the sphere's deepest point lies over a face (normal minus the face
// normal, point the centre dropped onto the face), else the points where the
// node's segments cut the sphere surface; 1 when any was appended.
int phys_sphere_vs_box_node(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, float cx, float cy,
                            float cz, float radius, int record);
// The sphere of sphere body b (its position; radius + margin for the tests, the
// plain radius for the face point).
int phys_sphere_body_vs_box_node(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);
// The box of box body b (centred on its origin). Six face axes; with record 1
// both crossing passes, contact_depth 1.0 for a face's first contact and -1.0
// for the later ones.
int phys_box_body_vs_box_node(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);

// The roots of segment p0-p1 (any length) on the sphere surface (centre c,
// radius r), the larger parameter first; each kept when 0 <= t <= 1. Returns
// the number kept (0 to 2) in t[].
int phys_segment_sphere_roots(Vec3 p0, Vec3 p1, Vec3 c, float r, float t[2]);
