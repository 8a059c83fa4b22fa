// Pair tests of two bodies by their shapes: boxes (shape 1), spheres (2)
// against boxes, the box-tree pair front (shapes 3 and 6) and sphere trees (4)
// against box trees. Contacts have kind 2, normals from b toward a.
#pragma once
#include "physics/physics_box_topology.h"

// Sphere a against box b, box a against sphere b, and two boxes. Called
// directly they accept a centre distance equal to the sum of the bounding
// radii. The box pair has no margin and records contact_depth 1.0 for a face's
// first contact and -1.0 for the later ones.
int phys_collide_sphere_box(PhysicsWorld *world, int32_t a, int32_t b, int record);
int phys_collide_box_sphere(PhysicsWorld *world, int32_t a, int32_t b, int record);
int phys_collide_box_pair(PhysicsWorld *world, int32_t a, int32_t b, int record);
// Two box trees by the kinds of their roots (leaf pair, tree walk, chain walks;
// a root of kind 3 never touches).
int phys_collide_boxtree_pair(const ObbNode *root_a, const ObbNode *root_b, PhysicsWorld *world, int32_t a,
                              int32_t b, int record);
// a's sphere tree (from sphere node) against b's box tree (from box node),
// contacts turned toward a; and a's box tree against b's sphere tree.
int phys_collide_spheretree_boxtree(int32_t a, PhysicsWorld *world, int32_t b, int32_t sphere_node,
                                    const ObbNode *box_node, int record);
int phys_collide_boxtree_spheretree(int32_t b, PhysicsWorld *world, int32_t a, const ObbNode *box_node,
                                    int32_t sphere_node, int record);
// A sphere node against a box tree, and against a chain of pass-through links
// (every link down to the first leaf is scored).
int phys_walk_boxtree_vs_sphere_node(PhysicsWorld *world, int32_t box_body, int32_t sphere_body, const ObbNode *node,
                                     int32_t sphere_node, int record);
int phys_walk_chain_vs_sphere_node(PhysicsWorld *world, int32_t sphere_body, int32_t box_body, const ObbNode *chain,
                                   int32_t sphere_node, int record);
