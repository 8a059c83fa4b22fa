// Sphere trees against sphere bodies and against each other, with their
// contact routines. A sphere tree's root is its last node; a node whose level
// is below the world's tree_depth_limit is tested as a whole sphere.
#pragma once
#include "physics/physics_box_topology.h"

// Sphere body a against node of b's sphere tree.
int phys_collide_sphere_spheretree(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record);
// Node of a's sphere tree against sphere body b.
int phys_collide_spheretree_sphere(PhysicsWorld *world, int32_t a, int32_t b, int32_t node, int record);
// Node na of a's tree against node nb of b's tree; depth 0 clears
// separation_depth. A pair is dropped when twice b's node radius does not
// exceed the centre distance.
int phys_collide_spheretree_pair(PhysicsWorld *world, int32_t a, int32_t b, int32_t na, int32_t nb, int record,
                                 int depth);

// Touch when 2 r2 > |c2 - c1| (twice the second radius); the contact lies on
// the first sphere toward the second, normal from the second toward the first.
int phys_sphere_pair_contact(PhysicsWorld *world, int32_t other, float x1, float y1, float z1, float r1, float x2,
                             float y2, float z2, float r2, int record);
// Body (its position and bounding radius) against a sphere; the contact lies
// on the body toward the sphere and names other.
int phys_body_sphere_contact(int32_t body, PhysicsWorld *world, int32_t other, float sx, float sy, float sz,
                             float sr, int record);
// A sphere against body; the contact lies on the sphere toward the body and
// names the body.
int phys_sphere_body_contact(PhysicsWorld *world, int32_t body, float sr, float sx, float sy, float sz, int record);

// Node i of body's sphere tree, or null when the tree has no such node.
const SphereNode *phys_sphere_node(const PhysicsBody *body, int32_t i);
// The root node index of body's sphere tree (-1 without one).
int32_t phys_sphere_root(const PhysicsBody *body);
