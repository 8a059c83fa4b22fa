// The recursive walks that carry a narrow-phase core down a body's box tree or
// sphere tree: each node is tested without recording, and contacts are
// recorded only at the leaves.
//
// Box-tree node kinds: 1 inner (child1 and child2), 2 leaf, 3 leaf continuing
// into child1, 4 pass-through link of a chain (child1). Sphere-tree nodes are
// indices; -1 (or an index outside the tree) is no child.
#pragma once
#include "physics/physics_box_topology.h"

struct MeshFace;

// Sphere tree of body against world plane i (levels below 2 are whole
// spheres; plane 0 prunes nodes wholly on its positive side).
int phys_walk_spheretree_world(PhysicsWorld *world, int32_t body, int32_t node, int32_t plane, int record);
// Sphere tree of body against one triangle.
int phys_walk_spheretree_polygon(PhysicsWorld *world, int32_t body, int32_t node, const MeshFace *face, int record);
// Box tree of body against one triangle.
int phys_walk_boxtree_polygon(PhysicsWorld *world, int32_t body, const ObbNode *node, const MeshFace *face,
                              int record);
// Sphere node (of sphere_body's tree) against box node (of box_body's tree);
// level 1 is the lowest level.
int phys_sphere_node_vs_box_node(PhysicsWorld *world, int32_t box_body, int32_t sphere_body, const ObbNode *box_node,
                                 int32_t sphere_node, int record);

// Sphere body a (or box body a) against b's box tree; the contacts are turned
// to point from b toward a and name b.
int phys_walk_sphere_vs_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);
int phys_walk_box_vs_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);
// a's box tree against sphere body b (or box body b).
int phys_walk_boxtree_vs_sphere(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);
int phys_walk_boxtree_vs_box(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *node, int record);

// Two box trees: leaves against leaves with phys_box_overlap; at an even depth
// a's tree is descended (b's when a's node is a leaf), at an odd depth b's.
int phys_walk_boxtree_pair(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *p, const ObbNode *q, int record,
                           int depth);
// a's box tree against the chain headed by c in b's tree, and the mirror.
int phys_walk_boxtree_vs_chain(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *t, const ObbNode *c,
                               int record);
int phys_walk_chain_vs_boxtree(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *c, const ObbNode *t,
                               int record);
// Chain against chain: link against link down to each chain's first leaf,
// stopping at the first contact.
int phys_walk_chain_pair(const ObbNode *p, PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *q, int record);
