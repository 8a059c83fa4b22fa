// One body against what does not move: the world planes and the faces of a
// static collider. Plane contacts have kind 1 and name the plane; face contacts
// kind 3 and name the face's collider stamp (collider index << 14).
#pragma once
#include "physics/physics_box_topology.h"

struct Mesh;
struct MeshFace;

// Body against world plane i; the margin is the record flag times
// phys_contact_margin (a plain question has none).
int phys_body_world_query(PhysicsWorld *world, int32_t body, int32_t plane, int record);
// Body against the faces of the collider near its bounding sphere (each face
// with the body's centre strictly in front). For a shape-6 body this writes
// scratch into its cell grid's marks: main thread only.
int phys_body_vs_world(PhysicsWorld *world, int32_t body, MeshCollider *collider, int record);
// Box tree of body from node against plane i.
int phys_walk_world_query(PhysicsWorld *world, int32_t body, const ObbNode *node, int32_t plane, int record);
// The node's eight corners against plane i (a corner counts below
// record x phys_contact_margin).
int phys_box_node_vs_plane(int32_t body, PhysicsWorld *world, const ObbNode *node, int32_t plane, int record);
// Cylinder body against plane i.
int phys_cylinder_vs_plane(int32_t body, PhysicsWorld *world, int32_t plane, int record);
// Cylinder body against one face.
int phys_cylinder_vs_polygon(PhysicsWorld *world, const MeshFace *face, int32_t body, int record);
// True when node (with margin) and the face's bounding box share no separating
// axis among the node's three and x, y, z, and the node's centre lies strictly
// in front of the face.
bool phys_box_node_vs_face_bounds(const ObbNode *node, const MeshFace *face, PhysicsWorld *world, int32_t body);
// Edge from vertex va to vb of mesh (world positions) against the face: 1 when
// it crosses the face inside its outline (edges inclusive).
int phys_mesh_edge_vs_face(const MeshFace *face, PhysicsWorld *world, const Mesh *mesh, int32_t va, int32_t vb,
                           int32_t stamp, int record);
