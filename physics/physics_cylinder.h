// Tests in which one body is a cylinder (shape 5: unit axis in the body frame,
// full length, radius, centred on the body's position).
#pragma once
#include "physics/physics_box_topology.h"

// Cylinder body p against node of box-tree body q (contacts name q, normals
// into the cylinder). A cylinder that carries a shape tree is tested as that
// tree's root box against q's root box.
int phys_cylinder_vs_box_node(PhysicsWorld *world, int32_t p, int32_t q, const ObbNode *node, int record);
// Two cylinders: the near-parallel stage or the rim-against-side stage, then
// each rim against the other's caps. Any non-zero flag records.
int phys_collide_cylinder_pair(PhysicsWorld *world, int32_t a, int32_t b, int record);
// Cylinder body against a sphere (world centre and radius) of body `sphere`;
// the contact names that body, normal from the sphere toward the cylinder.
int phys_collide_cylinder_sphere(int32_t cylinder, PhysicsWorld *world, int32_t sphere, float sx, float sy, float sz,
                                 float r, int record);
// The same with the contacts turned toward the sphere's body and naming the
// cylinder.
int phys_cylinder_sphere_flipped(int32_t cylinder, PhysicsWorld *world, int32_t sphere, float sx, float sy, float sz,
                                 float r, int record);
// Cylinder a against node of b's sphere tree, and a's sphere tree against
// cylinder b.
int phys_collide_cylinder_spheretree(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record);
int phys_collide_spheretree_cylinder(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record);
// Cylinder a against b's box tree from node, and a's box tree against cylinder b.
int phys_collide_cylinder_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);
int phys_collide_boxtree_cylinder(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);
// The core with the cylinder first, its contacts turned toward the box-tree
// body and naming the cylinder.
int phys_cylinder_box_node_flipped(const ObbNode *node, PhysicsWorld *world, int32_t box_tree, int32_t cylinder,
                                   int record);

// The point of the line through c along unit u nearest p.
inline Vec3 phys_nearest_on_axis(Vec3 c, Vec3 u, Vec3 p) {
    return geo::add(c, geo::scale(u, geo::dot(geo::sub(p, c), u)));
}
// Roots s of |w1 + s delta|^2 = r^2, the larger first, each kept when
// -eps < s < 1 + eps. Returns the number kept.
int phys_rim_roots(Vec3 w1, Vec3 delta, float r, float eps, float s[2]);
