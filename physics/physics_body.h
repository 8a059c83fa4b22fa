// Rigid-body construction and release, orientation from Euler angles, and the
// body's rotation and world matrices.
#pragma once
#include "physics/physics_records.h"

// Constructor: identity matrices, no shapes, no owned data, the default
// collision switches and friction 0.3. Position, orientation, velocities, mass,
// shape parameters and the game's fields are left as they are. Returns body.
PhysicsBody *phys_body_init(PhysicsBody *body);
// Frees what the body owns (shape tree, sphere tree, cell grid) and leaves the
// pointers null; every other field stays. The attached mesh is not freed.
void phys_body_release(PhysicsBody *body);
// Deletes a shape-tree node and everything below it (null is ignored).
void phys_free_shape_tree(ObbNode *node);
// orientation = Qz x Qy x Qx, each a rotation by minus the angle (degrees)
// about its axis; not renormalised.
void phys_body_set_euler(PhysicsBody *body, float x, float y, float z);
// out = the rotation by the orientation. Returns out.
Matrix4 *phys_body_rotation_matrix(const PhysicsBody *body, Matrix4 *out);
// out = the rotation, then the translation to position. Returns out.
Matrix4 *phys_body_world_matrix(const PhysicsBody *body, Matrix4 *out);
// Stops the body: zero velocities, force, torque and damping axis; the
// orientation becomes the start orientation.
void phys_body_clear_motion(PhysicsBody *body);
// out = (0, v) x q, the derivative term that integrates an orientation. Returns out.
Quaternion *phys_quat_mul_vector(Quaternion *out, Vec3 v, Quaternion q);
// Hamilton product p x q.
Quaternion phys_quat_mul(Quaternion p, Quaternion q);
