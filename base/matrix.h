// 4 x 4 float matrices for placement, view and normal transforms, the Euler
// angle and quaternion rotations that build them, and a few 3-vector helpers.
//
// Conventions every caller relies on:
//  - m[4r + c] is row r, column c; points are row vectors multiplied from the
//    left (p' = p x M), so the translation stands in m[12], m[13], m[14];
//  - mat4_multiply(a, b, out) gives out = a x b: a point is moved by a first,
//    then by b;
//  - the in-place operations compute m x X, so they append their transform
//    after what m already does;
//  - orientations are Euler angles in degrees; the world's up axis is -Y.
#pragma once
#include <cstdint>

struct Matrix4 {
    float m[16];
};

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;
};

// Rotation quaternion, w first as in the rotation operations' arguments.
struct Quaternion {
    float w, x, y, z;
};

// The engine's up direction, (0, -1, 0).
extern const Vec3 mat4_up_reference;

// out = a x b; out may be a or b. Returns out.
Matrix4 *mat4_multiply(const Matrix4 *a, const Matrix4 *b, Matrix4 *out);
void mat4_set(Matrix4 *m, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
              float m7, float m8, float m9, float m10, float m11, float m12, float m13, float m14,
              float m15);
void mat4_identity(Matrix4 *m);
// m = m x T(x, y, z).
void mat4_translate(Matrix4 *m, float x, float y, float z);
// m = m x R(ax, ay, az), angles in degrees (the Euler rotation of stored orientations).
void mat4_rotate_euler_deg(Matrix4 *m, float ax, float ay, float az);
// The same with the angles in radians.
void mat4_rotate_euler_rad(Matrix4 *m, float ax, float ay, float az);
// m = m x Q(w, x, y, z); the quaternion is used as given, not normalised.
void mat4_rotate_quat(Matrix4 *m, float w, float x, float y, float z);
void mat4_from_quat(Matrix4 *m, float w, float x, float y, float z);
// m = m x P, P a placement at (tx, ty, tz) whose rows are the frame of the
// direction d: variant a (up, side, d), b (side, d, up), c (d, up, side).
void mat4_align_dir_a(Matrix4 *m, float tx, float ty, float tz, float dx, float dy, float dz);
void mat4_align_dir_b(Matrix4 *m, float tx, float ty, float tz, float dx, float dy, float dz);
void mat4_align_dir_c(Matrix4 *m, float tx, float ty, float tz, float dx, float dy, float dz);
// Replaces m by the view matrix of a camera at position looking along direction
// (the direction maps to +Z of view space). Returns m.
Matrix4 *mat4_look_along(Matrix4 *m, Vec3 position, Vec3 direction);
// out = inverse of m (Gauss-Jordan with partial pivoting). Returns out.
Matrix4 *mat4_inverse(Matrix4 *out, Matrix4 m);
// out = the normal matrix of m for row vectors: the transpose of the inverse of
// m's upper-left 3 x 3 part, with the rest of the identity. Returns out.
Matrix4 *mat4_inverse3x3(Matrix4 *out, Matrix4 m);
// out[4r + c] = (a . b) x (r == c) - b[r] x a[c]. Returns out.
Matrix4 *mat4_from_two_vec4(Matrix4 *out, const Vec4 &a, const Vec4 &b);
// Sum of the squares of m[0] to m[11].
float mat4_square_sum3(const Matrix4 *m);

// Divides v by its length; a zero vector stays as it is.
void vec3_normalize(Vec3 *v);
// The up vector (flag 0) or the side vector (flag 1) of the frame of direction d
// against the up axis (0, -1, 0).
void vec3_direction_basis(Vec3 d, int flag, Vec3 *out);
float float_abs(float x);
