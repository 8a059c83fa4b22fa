// Euler-angle orientation and the body matrices.
#include "physics/physics_body.h"

#include <cmath>
#include <cstdlib>

// Takes its operands by value, so the result may be assigned to one of them. The order matters: p
// x q is in general not q x p.
Quaternion phys_quat_mul(Quaternion p, Quaternion q) {
    return {p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z),
            p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y),
            p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z),
            p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x)};
}

// The quaternion of a rotation by minus `degrees` about a unit axis, with the
// angle converted in single precision as every stored orientation is.
static Quaternion axis_quaternion(float degrees, float ax, float ay, float az) {
    // Converts to radians, negates and halves: 90 degrees gives about -0.785, so w is 0.707 and
    // the axis is scaled by -0.707.
    float h = degrees * -3.1415927f * 0.0055555557f * 0.5f;
    float s = sinf(h);
    return {cosf(h), s * ax, s * ay, s * az};
}

void phys_body_set_euler(PhysicsBody *body, float x, float y, float z) {
    Quaternion q = {1.0f, 0.0f, 0.0f, 0.0f};
    q = phys_quat_mul(q, axis_quaternion(z, 0.0f, 0.0f, 1.0f));
    q = phys_quat_mul(q, axis_quaternion(y, 0.0f, 1.0f, 0.0f));
    q = phys_quat_mul(q, axis_quaternion(x, 1.0f, 0.0f, 0.0f));
    body->orientation = q;
}

Matrix4 *phys_body_rotation_matrix(const PhysicsBody *body, Matrix4 *out) {
    const Quaternion &q = body->orientation;
    // Starting from the identity keeps the old contents of `out` from entering the result.
    mat4_identity(out);
    mat4_rotate_quat(out, q.w, q.x, q.y, q.z);
    return out;
}

Matrix4 *phys_body_world_matrix(const PhysicsBody *body, Matrix4 *out) {
    phys_body_rotation_matrix(body, out);
    Matrix4 t;
    mat4_identity(&t);
    t.m[12] = body->position.x;
    t.m[13] = body->position.y;
    t.m[14] = body->position.z;
    // `out` is operand and destination at once, which mat4_multiply has to allow.
    mat4_multiply(out, &t, out);
    return out;
}

void phys_body_clear_motion(PhysicsBody *body) {
    body->velocity = {0.0f, 0.0f, 0.0f};
    body->force = {0.0f, 0.0f, 0.0f};
    body->torque = {0.0f, 0.0f, 0.0f};
    body->angular_velocity = {0.0f, 0.0f, 0.0f};
    body->damping_axis = {0.0f, 0.0f, 0.0f};
    // Position and orientation stay as they are; only the start orientation follows.
    body->orientation_start = body->orientation;
}

Quaternion *phys_quat_mul_vector(Quaternion *out, Vec3 v, Quaternion q) {
    // The product of phys_quat_mul with p.w = 0, its zero terms left out. As q is a copy, `out`
    // may point to the caller's q.
    Quaternion r = {-(v.x * q.x + v.y * q.y + v.z * q.z),
                    q.w * v.x + (v.y * q.z - v.z * q.y),
                    q.w * v.y + (v.z * q.x - v.x * q.z),
                    q.w * v.z + (v.x * q.y - v.y * q.x)};
    *out = r;
    return out;
}
