// Two shape-6 bodies tested polygon against polygon through their attached
// meshes (in world space: the step carries each mesh to its body's pose).
#pragma once
#include "physics/physics_box_topology.h"

struct MeshFace;

// Faces of a's mesh against facing faces of b's mesh (each side culled by its
// cell grid and by distance to the other body); contacts of kind 2 naming b.
// Clears separation_depth and the first separation axis, then accumulates the
// crossing offsets into them.
// Main thread only: it writes scratch into both meshes' faces (group as the
// candidate mark, centre) and both cell grids (used, world_centre).
int phys_collide_obbtree_pair(PhysicsWorld *world, int32_t a, int32_t b, int record);
// Face p's owned edges against face g's plane and outline: every crossing adds
// its offset from the nearer edge end to the first separation axis (and raises
// separation_depth to its length); a crossing inside g (edges inclusive) is a
// touch, recorded with g's normal, depth 0, kind 2, naming other.
int phys_face_edges_vs_face(PhysicsWorld *world, const MeshFace *g, const MeshFace *p, int32_t other, int record);
