// Orientation from Euler angles and the body's rotation and world matrices
// (construction and release: records/physics_body.h).
#pragma once
#include "physics/physics_records.h"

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
