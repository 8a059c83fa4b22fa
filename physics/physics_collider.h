// Static world colliders: a mesh of the game made solid for the bodies of a
// world, with the face tree that finds its faces near a body, its start and
// target poses and the matrix of its placement.
#pragma once
#include "physics/physics_records.h"

// Every face of a registered collider mesh carries this stamp in its group:
// the collider's index shifted left by 14 bits. Contacts with the collider
// carry the stamp too, and phys_collider_index_of_stamp gives the index back.
constexpr int32_t PHYS_COLLIDER_STAMP_SHIFT = 14;
inline int32_t phys_collider_index_of_stamp(int32_t stamp) { return stamp >> PHYS_COLLIDER_STAMP_SHIFT; }

// Registers the mesh as the world's next collider: sets it up for static
// collision, stamps its faces, clears its changed byte and makes the start and
// target poses the mesh's pose. A world holds at most 32 colliders: the 33rd is
// refused with a message and false is returned.
bool phys_add_static_mesh(PhysicsWorld *world, Mesh *mesh);
// Sets up a collider for static world collision: the face tree over every
// face, restitution touch_margin (0.1) and friction phys_default_friction
// (0.3); the mesh is placed at its own pose. The poses, use_matrix and
// hold_pose are not written.
void phys_collider_init_static(MeshCollider *collider, Mesh *mesh);
// The same with the face tree over the mesh's smoothing patches (which
// regroups the faces) and zero restitution and friction: the shadow and decal
// builder's collider.
void phys_collider_init(MeshCollider *collider, Mesh *mesh);
// Places the collider's mesh. With use_matrix set, by `matrix` (the normals by
// its rotation part) and the mesh's own pose is not read; otherwise at the
// mesh's own pose, and `matrix` is rebuilt from it.
void phys_collider_apply_transform(MeshCollider *collider);
