// 4 x 4 matrices for row vectors, Euler and quaternion rotations, direction
// frames and the view placement.
#include "base/matrix.h"

#include <cmath>
#include <cstring>

#include "base/vec3.h"

// Builds transforms by multiplying each new step onto the right of the caller's matrix, so for row
// vectors the latest step acts last and the matrix must already hold a valid value. Private
// helpers make the rotation or direction frame, and the public rotate, translate and align calls
// append it. Identity, set, look-along and the inverses overwrite their target instead.
// Translation lies in elements 12 to 14. The vector here is the up reference that both frame
// builders measure directions against.
const Vec3 mat4_up_reference = {0.0f, -1.0f, 0.0f};

namespace {

// Degrees to radians exactly as every stored orientation has always been
// converted: single precision, pi and 1/180 as these two constants.
float degrees_to_radians(float degrees) { return (degrees * 3.1415927f) * 0.0055555557f; }

using vec3::cross;
using vec3::dot;

// With b of unit length and k = dot(a, b), this leaves the part of a at right angles to b.
Vec3 sub_scaled(Vec3 a, Vec3 b, float k) { return {a.x - b.x * k, a.y - b.y * k, a.z - b.z * k}; }

// m = m x x.
void append(Matrix4 *m, const Matrix4 &x) { mat4_multiply(m, &x, m); }

Matrix4 identity() {
    Matrix4 r;
    mat4_identity(&r);
    return r;
}

// The product X x Y x Z written out, so a row vector turns about x first, then y, then z. With az
// at 90 degrees, (1, 0, 0) goes to (0, -1, 0).
Matrix4 euler_rotation(float ax, float ay, float az) {
    float sx = sinf(ax), cx = cosf(ax);
    float sy = sinf(ay), cy = cosf(ay);
    float sz = sinf(az), cz = cosf(az);
    Matrix4 r = identity();
    r.m[0] = cy * cz;
    r.m[1] = -cy * sz;
    r.m[2] = sy;
    r.m[4] = sx * sy * cz + cx * sz;
    r.m[5] = cx * cz - sx * sy * sz;
    r.m[6] = -sx * cy;
    r.m[8] = sx * sz - cx * sy * cz;
    r.m[9] = cx * sy * sz + sx * cz;
    r.m[10] = cx * cy;
    return r;
}

// Expects a unit quaternion, as nothing here normalises it. It turns the opposite way to
// euler_rotation: w = z = 0.7071 takes (1, 0, 0) to (0, 1, 0).
Matrix4 quaternion_rotation(float w, float x, float y, float z) {
    Matrix4 r = identity();
    r.m[0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[1] = 2.0f * x * y + 2.0f * w * z;
    r.m[2] = 2.0f * x * z - 2.0f * w * y;
    r.m[4] = 2.0f * x * y - 2.0f * w * z;
    r.m[5] = 1.0f - 2.0f * (x * x + z * z);
    r.m[6] = 2.0f * y * z + 2.0f * w * x;
    r.m[8] = 2.0f * x * z + 2.0f * w * y;
    r.m[9] = 2.0f * y * z - 2.0f * w * x;
    r.m[10] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

// The unit direction d with its up and side vectors against the reference r:
// up = r without its part along d, side = d x up. When d is nearly parallel to
// r, the reference's components are rotated one place to get a usable one.
struct DirectionFrame {
    Vec3 d, up, side;
};

DirectionFrame direction_frame(Vec3 d, Vec3 r) {
    DirectionFrame f;
    f.d = d;
    vec3_normalize(&f.d);
    float k = dot(r, f.d);
    if (float_abs(k) > 0.9999f) {
        // The up reference (0, -1, 0) becomes (0, 0, -1), square to a d along y. k has to be taken
        // again, because the old value near 1 or -1 belongs to the old reference.
        r = {r.z, r.x, r.y};
        k = dot(r, f.d);
    }
    f.up = sub_scaled(r, f.d, k);
    vec3_normalize(&f.up);
    // For d = (0, 0, 1), up is (0, -1, 0) and side is (1, 0, 0).
    f.side = cross(f.d, f.up);
    vec3_normalize(&f.side);
    return f;
}

// The frame of a camera looking along d: as above against the up axis, but a
// direction along the up axis gets the side axis (+-1, 0, 0) as its up vector.
DirectionFrame view_frame(Vec3 d) {
    DirectionFrame f;
    f.d = d;
    vec3_normalize(&f.d);
    float k = dot(mat4_up_reference, f.d);
    // Tighter than the bound in direction_frame: at k = 0.99995 this still uses the ordinary up
    // vector, while that one rotates its reference.
    if (float_abs(k) > 1.0f - 0.00001f) {
        f.up = {k > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    } else {
        f.up = sub_scaled(mat4_up_reference, f.d, k);
        vec3_normalize(&f.up);
    }
    f.side = cross(f.d, f.up);
    vec3_normalize(&f.side);
    return f;
}

void set_row(Matrix4 *m, int row, Vec3 v) {
    m->m[4 * row + 0] = v.x;
    m->m[4 * row + 1] = v.y;
    m->m[4 * row + 2] = v.z;
    m->m[4 * row + 3] = 0.0f;
}

// Local x, y and z land on rows 0, 1 and 2, so the variant picks the axis that points along d: z
// for 0, y for 1, x for 2. The orders are cyclic, which keeps the frame's handedness.
void align_dir(Matrix4 *m, Vec3 t, Vec3 d, int variant) {
    DirectionFrame f = direction_frame(d, mat4_up_reference);
    static const int order[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};  // up, side, d per row
    const Vec3 axes[3] = {f.up, f.side, f.d};
    Matrix4 p = identity();
    for (int row = 0; row < 3; row++) set_row(&p, row, axes[order[variant][row]]);
    p.m[12] = t.x;
    p.m[13] = t.y;
    p.m[14] = t.z;
    p.m[15] = 1.0f;
    append(m, p);
}

}  // namespace

Matrix4 *mat4_multiply(const Matrix4 *a, const Matrix4 *b, Matrix4 *out) {
    // Computed into a temporary so that out may be a or b.
    Matrix4 r;
    for (int row = 0; row < 4; row++) {
        const float *ar = &a->m[4 * row];
        for (int c = 0; c < 4; c++)
            r.m[4 * row + c] =
                ar[0] * b->m[c] + ar[1] * b->m[4 + c] + ar[2] * b->m[8 + c] + ar[3] * b->m[12 + c];
    }
    *out = r;
    return out;
}

void mat4_set(Matrix4 *m, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
              float m7, float m8, float m9, float m10, float m11, float m12, float m13, float m14,
              float m15) {
    const float values[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
    memcpy(m->m, values, sizeof values);
}

void mat4_identity(Matrix4 *m) {
    memset(m->m, 0, sizeof m->m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// The shift is not scaled by what m already holds: after a scale of 2, moving by 5 still moves by
// 5.
void mat4_translate(Matrix4 *m, float x, float y, float z) {
    Matrix4 t = identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    append(m, t);
}

void mat4_rotate_euler_deg(Matrix4 *m, float ax, float ay, float az) {
    append(m, euler_rotation(degrees_to_radians(ax), degrees_to_radians(ay), degrees_to_radians(az)));
}

void mat4_rotate_euler_rad(Matrix4 *m, float ax, float ay, float az) {
    append(m, euler_rotation(ax, ay, az));
}

void mat4_rotate_quat(Matrix4 *m, float w, float x, float y, float z) {
    append(m, quaternion_rotation(w, x, y, z));
}

// Multiplies onto m without resetting it, so m must be the identity beforehand to end as the bare
// rotation.
void mat4_from_quat(Matrix4 *m, float w, float x, float y, float z) {
    mat4_rotate_quat(m, w, x, y, z);
}

void mat4_align_dir_a(Matrix4 *m, float tx, float ty, float tz, float dx, float dy, float dz) {
    align_dir(m, {tx, ty, tz}, {dx, dy, dz}, 0);
}

void mat4_align_dir_b(Matrix4 *m, float tx, float ty, float tz, float dx, float dy, float dz) {
    align_dir(m, {tx, ty, tz}, {dx, dy, dz}, 1);
}

void mat4_align_dir_c(Matrix4 *m, float tx, float ty, float tz, float dx, float dy, float dz) {
    align_dir(m, {tx, ty, tz}, {dx, dy, dz}, 2);
}

// Replaces m. From position (0, 0, -10) looking along (0, 0, 1), the point (1, 2, 3) becomes (1,
// 2, 13): side, negated up, depth.
Matrix4 *mat4_look_along(Matrix4 *m, Vec3 position, Vec3 direction) {
    DirectionFrame f = view_frame(direction);
    const Vec3 &d = f.d, &u = f.up, &s = f.side;

    Matrix4 c = identity();
    // The axes fill columns, not rows as in align_dir, so multiplying a row vector yields its dot
    // products with up, side and d.
    c.m[0] = u.x, c.m[4] = u.y, c.m[8] = u.z;
    c.m[1] = s.x, c.m[5] = s.y, c.m[9] = s.z;
    c.m[2] = d.x, c.m[6] = d.y, c.m[10] = d.z;

    mat4_identity(m);
    // Must come before the axes, so that the rotation turns about the camera's position.
    mat4_translate(m, -position.x, -position.y, -position.z);
    append(m, c);
    // Turns (up, side, depth) into (side, -up, depth).
    mat4_rotate_euler_deg(m, 0.0f, 0.0f, 90.0f);
    return m;
}

// Gauss-Jordan elimination: the steps that reduce m to the identity turn r into the inverse. m is
// a by-value scratch copy, so out may be the source matrix. It must be invertible, since each
// pivot becomes a divisor.
Matrix4 *mat4_inverse(Matrix4 *out, Matrix4 m) {
    Matrix4 r = identity();
    float *w = m.m;
    for (int k = 0; k < 4; k++) {
        int pivot = k;
        // Taking the largest entry limits rounding error and copes with a zero on the diagonal, as
        // in a 90 degree turn about z.
        for (int row = k + 1; row < 4; row++)
            if (float_abs(w[4 * row + k]) > float_abs(w[4 * pivot + k])) pivot = row;
        if (pivot != k) {
            for (int c = 0; c < 4; c++) {
                float t = w[4 * k + c];
                w[4 * k + c] = w[4 * pivot + c];
                w[4 * pivot + c] = t;
                t = r.m[4 * k + c];
                r.m[4 * k + c] = r.m[4 * pivot + c];
                r.m[4 * pivot + c] = t;
            }
        }
        // Copied first because the loop overwrites this element with 1 while later columns still
        // need the divisor; f below is copied for the same reason.
        float p = w[4 * k + k];
        for (int c = 0; c < 4; c++) {
            w[4 * k + c] /= p;
            r.m[4 * k + c] /= p;
        }
        for (int row = 0; row < 4; row++) {
            if (row == k) continue;
            float f = w[4 * row + k];
            for (int c = 0; c < 4; c++) {
                w[4 * row + c] -= f * w[4 * k + c];
                r.m[4 * row + c] -= f * r.m[4 * k + c];
            }
        }
    }
    *out = r;
    return out;
}

// The result stays transposed and drops the translation: a pure rotation comes back as itself, and
// a scale of (2, 1, 1) gives (0.5, 1, 1).
Matrix4 *mat4_inverse3x3(Matrix4 *out, Matrix4 m) {
    const float *a = m.m;
    // Cofactors of the upper 3 x 3 part; divided by the determinant they are
    // the transpose of its inverse.
    float c00 = a[5] * a[10] - a[6] * a[9];
    float c01 = a[6] * a[8] - a[4] * a[10];
    float c02 = a[4] * a[9] - a[5] * a[8];
    float c10 = a[2] * a[9] - a[1] * a[10];
    float c11 = a[0] * a[10] - a[2] * a[8];
    float c12 = a[1] * a[8] - a[0] * a[9];
    float c20 = a[1] * a[6] - a[2] * a[5];
    float c21 = a[2] * a[4] - a[0] * a[6];
    float c22 = a[0] * a[5] - a[1] * a[4];
    // The determinant, expanded along the first row from cofactors already at hand; it must not be
    // zero.
    float inv = 1.0f / (a[0] * c00 + a[1] * c01 + a[2] * c02);
    mat4_set(out, c00 * inv, c01 * inv, c02 * inv, 0.0f,  //
             c10 * inv, c11 * inv, c12 * inv, 0.0f,       //
             c20 * inv, c21 * inv, c22 * inv, 0.0f,       //
             0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

// Maps a row vector v to dot(a, b) * v - dot(v, b) * a, which projects from point a onto plane b.
// With a = (0, 10, 0, 1) and b = (0, 1, 0, 0), the point (1, 5, 0, 1) gives (10, 0, 0, 5), which
// is (2, 0, 0) after dividing by w.
Matrix4 *mat4_from_two_vec4(Matrix4 *out, const Vec4 &a, const Vec4 &b) {
    const float av[4] = {a.x, a.y, a.z, a.w};
    const float bv[4] = {b.x, b.y, b.z, b.w};
    float ab = av[0] * bv[0] + av[1] * bv[1] + av[2] * bv[2] + av[3] * bv[3];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out->m[4 * r + c] = (r == c ? ab : 0.0f) - bv[r] * av[c];
    return out;
}

// Covers the first three rows including their fourth column, but not the translation row; a pure
// rotation gives 3, a uniform scale of 2 gives 12.
float mat4_square_sum3(const Matrix4 *m) {
    float sum = 0.0f;
    for (int i = 0; i < 12; i++) sum += m->m[i] * m->m[i];
    return sum;
}

void vec3_normalize(Vec3 *v) { *v = vec3::normalised(*v); }

// Yields the same axes as mat4_look_along for that direction, which need not be unit length; a
// nonzero flag selects side.
void vec3_direction_basis(Vec3 d, int flag, Vec3 *out) {
    DirectionFrame f = view_frame(d);
    *out = flag == 0 ? f.up : f.side;
}

float float_abs(float x) { return x < 0.0f ? -x : x; }
