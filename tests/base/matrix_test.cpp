/*
 * Checks 4 x 4 matrix functions that follow the row-vector convention: a point is multiplied from
 * the left and the translation sits in elements 12 to 14. The rotations are appended to the matrix
 * they are given, so what was put in earlier acts on a point first, and the tests depend on that
 * order. Results are compared element by element, through transformed points, or by properties
 * such as unit length and right angles. A tolerance of zero is used where two routes must give
 * equal values.
 */
#include "base/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An absolute bound, about 80 single-precision steps for values near 1. Checks on larger numbers
// or longer calculations pass a wider one.
constexpr float kTol = 1e-5f;

// Treats the point as a row (x, y, z, 1) and leaves out the fourth result, so it suits only
// matrices whose last column is 0, 0, 0, 1. The planar projection needs a divide and does its own
// sum.
Vec3 transform_point(const Matrix4 &m, Vec3 p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

// As for a point but with a fourth component of 0, which keeps the translation out.
Vec3 transform_vector(const Matrix4 &m, Vec3 v) {
    return {v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
            v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]};
}

float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Matrix4 identity() {
    Matrix4 m;
    mat4_identity(&m);
    return m;
}

void expect_vec3_near(Vec3 actual, Vec3 expected, float tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

void expect_matrix_near(const Matrix4 &a, const Matrix4 &b, float tol = kTol) {
    // A tolerance of 0 asks for equal values but still accepts 0 against -0. NaN fails at any
    // tolerance.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// A placement with every kind of transform in it, for the inverse tests.
Matrix4 busy_placement() {
    Matrix4 m = identity();
    mat4_rotate_euler_deg(&m, 30.0f, -45.0f, 110.0f);
    mat4_translate(&m, 4.0f, -2.5f, 7.0f);
    Matrix4 scale = identity();
    // Unequal factors after a rotation leave the rows no longer at right angles, so a plain
    // transpose cannot pass for the inverse.
    scale.m[0] = 2.0f;
    scale.m[5] = 0.5f;
    scale.m[10] = 3.0f;
    // The scale is the second factor and acts after the rotation and translation, so it stretches
    // the translation as well.
    mat4_multiply(&m, &scale, &m);
    // The squares add up to 0.64 + 0.04 + 0.16 + 0.16 = 1, so this step is a pure rotation.
    mat4_rotate_quat(&m, 0.8f, 0.2f, -0.4f, 0.4f);
    return m;
}

TEST(Matrix4Product, MultiplyAppliesTheFirstMatrixFirst) {
    Matrix4 t = identity(), r = identity();
    mat4_translate(&t, 1.0f, 0.0f, 0.0f);
    mat4_rotate_euler_deg(&r, 0.0f, 0.0f, 90.0f);
    Matrix4 tr;
    // The other order would turn the origin in place and then move it to (1, 0, 0), so the result
    // tells the two orders apart.
    mat4_multiply(&t, &r, &tr);
    // Moved to (1, 0, 0) first, then turned to (0, -1, 0).
    expect_vec3_near(transform_point(tr, {0, 0, 0}), {0.0f, -1.0f, 0.0f});
}

TEST(Matrix4Product, OutputMayAliasEitherInput) {
    Matrix4 a = busy_placement(), b = identity();
    mat4_rotate_euler_deg(&b, 10.0f, 20.0f, 30.0f);
    mat4_translate(&b, 1.0f, 2.0f, 3.0f);
    Matrix4 expected;
    mat4_multiply(&a, &b, &expected);

    // A product written straight into its output would read elements it had already replaced.
    // Output on the first factor, on the second and on both are tried separately, with zero
    // tolerance because the arithmetic is the same.
    Matrix4 into_a = a;
    EXPECT_EQ(mat4_multiply(&into_a, &b, &into_a), &into_a);
    expect_matrix_near(into_a, expected, 0.0f);
    Matrix4 into_b = b;
    mat4_multiply(&a, &into_b, &into_b);
    expect_matrix_near(into_b, expected, 0.0f);
    Matrix4 square = a, expected_square;
    mat4_multiply(&a, &a, &expected_square);
    mat4_multiply(&square, &square, &square);
    expect_matrix_near(square, expected_square, 0.0f);
}

TEST(Matrix4Product, SetIdentityTranslateAndSquareSum) {
    Matrix4 m;
    mat4_set(&m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], static_cast<float>(i + 1));
    // 1² + ... + 12²; the translation row does not count.
    EXPECT_FLOAT_EQ(mat4_square_sum3(&m), 650.0f);

    Matrix4 t = identity();
    mat4_translate(&t, 1.0f, 2.0f, 3.0f);
    // Translations add up: 1 + 10 = 11 in element 12, and likewise for the other two.
    mat4_translate(&t, 10.0f, 20.0f, 30.0f);
    EXPECT_EQ(t.m[12], 11.0f);
    EXPECT_EQ(t.m[13], 22.0f);
    EXPECT_EQ(t.m[14], 33.0f);
    // Only the three ones on the diagonal count, whatever the translation has grown to.
    EXPECT_FLOAT_EQ(mat4_square_sum3(&t), 3.0f);
}

TEST(Matrix4Euler, QuarterTurns) {
    struct Case {
        float ax, ay, az;
        Vec3 point, expected;
    };
    // Positive angles turn against the right-hand rule: a quarter turn about Z takes +X to -Y,
    // about X it takes +Y to -Z, and about Y it takes +X to +Z.
    const Case cases[] = {
        {0, 0, 90, {1, 0, 0}, {0, -1, 0}},
        {0, 0, 90, {0, 1, 0}, {1, 0, 0}},
        {90, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {90, 0, 0, {0, 0, 1}, {0, 1, 0}},
        {0, 90, 0, {1, 0, 0}, {0, 0, 1}},
        {0, 90, 0, {0, 0, 1}, {-1, 0, 0}},
        {180, 0, 0, {0, 1, 0}, {0, -1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << " " << c.az);
        Matrix4 m = identity();
        mat4_rotate_euler_deg(&m, c.ax, c.ay, c.az);
        expect_vec3_near(transform_point(m, c.point), c.expected);
    }
    Matrix4 z = identity();
    mat4_rotate_euler_deg(&z, 0, 0, 90);
    // Row 0 is the image of +X, here (0, -1, 0), and row 1 is the image of +Y, here (1, 0, 0).
    EXPECT_FLOAT_EQ(z.m[1], -1.0f);
    EXPECT_FLOAT_EQ(z.m[4], 1.0f);
    // The single-precision cosine of 90 degrees is small but not zero.
    EXPECT_NE(z.m[0], 0.0f);
    EXPECT_LT(float_abs(z.m[0]), 1e-6f);
}

TEST(Matrix4Euler, AnglesApplyXThenYThenZForRowVectors) {
    const float ax = 25.0f, ay = -70.0f, az = 140.0f;
    Matrix4 at_once = identity(), in_steps = identity();
    mat4_rotate_euler_deg(&at_once, ax, ay, az);
    // Each call appends one rotation, so the steps spell out the order X, Y, Z that the single
    // call has to match.
    mat4_rotate_euler_deg(&in_steps, ax, 0, 0);
    mat4_rotate_euler_deg(&in_steps, 0, ay, 0);
    mat4_rotate_euler_deg(&in_steps, 0, 0, az);
    expect_matrix_near(at_once, in_steps);

    Matrix4 radians = identity();
    mat4_rotate_euler_rad(&radians, ax * 3.1415927f / 180.0f, ay * 3.1415927f / 180.0f,
                          az * 3.1415927f / 180.0f);
    expect_matrix_near(at_once, radians);
}

TEST(Matrix4Euler, TranslationThenRotation) {
    Matrix4 m = identity();
    mat4_translate(&m, 1.0f, 2.0f, 3.0f);
    // The turn also acts on the earlier translation: (1, 2) becomes 1 * (0, -1) + 2 * (1, 0) = (2,
    // -1), while z stays 3.
    mat4_rotate_euler_deg(&m, 0.0f, 0.0f, 90.0f);
    expect_vec3_near(transform_point(m, {0, 0, 0}), {2.0f, -1.0f, 3.0f});
}

TEST(Matrix4Quaternion, RotationsAndRoundTrips) {
    Matrix4 m = identity();
    // The scalar part comes first, so 1, 0, 0, 0 is the rotation by nothing.
    mat4_rotate_quat(&m, 1, 0, 0, 0);
    expect_matrix_near(m, identity(), 0.0f);

    // A half-angle of -45 degrees about Z is the Euler quarter turn (0, 0, 90).
    const float h = std::sqrt(0.5f);
    Matrix4 q = identity(), e = identity();
    mat4_rotate_quat(&q, h, 0, 0, -h);
    mat4_rotate_euler_deg(&e, 0, 0, 90);
    expect_matrix_near(q, e);

    // A unit quaternion followed by its conjugate gives the identity back,
    // and both entry points build the same rotation.
    const float w = 0.5f, x = -0.5f, y = 0.5f, z = 0.5f;
    Matrix4 trip = identity(), from = identity();
    mat4_rotate_quat(&trip, w, x, y, z);
    mat4_from_quat(&from, w, x, y, z);
    expect_matrix_near(trip, from, 0.0f);
    Vec3 p = transform_point(trip, {1, 2, 3});
    mat4_rotate_quat(&trip, w, -x, -y, -z);
    expect_matrix_near(trip, identity());
    // The squared length of (1, 2, 3) is 1 + 4 + 9 = 14. The tolerance is wider because float
    // steps are coarser at that size.
    EXPECT_NEAR(dot3(p, p), 14.0f, 1e-4f);  // a rotation keeps lengths

    // Not normalised: a quaternion of length 2 about X scales as well.
    Matrix4 unnormalised = identity();
    // The diagonal follows 1 - 2(x² + z²) = 1 - 8 = -7 without dividing by the length. A
    // normalised quaternion would give -1 there.
    mat4_rotate_quat(&unnormalised, 0, 2, 0, 0);
    EXPECT_FLOAT_EQ(unnormalised.m[0], 1.0f);
    EXPECT_FLOAT_EQ(unnormalised.m[5], -7.0f);
    EXPECT_FLOAT_EQ(unnormalised.m[10], -7.0f);
}

TEST(Matrix4Inverse, ProductWithInverseIsIdentity) {
    Matrix4 m = busy_placement(), inv, product;
    EXPECT_EQ(mat4_inverse(&inv, m), &inv);
    // Multiplied in both orders, since the inverse has to undo the placement from either side.
    mat4_multiply(&m, &inv, &product);
    expect_matrix_near(product, identity(), 1e-4f);
    mat4_multiply(&inv, &m, &product);
    expect_matrix_near(product, identity(), 1e-4f);

    // Zeros on the diagonal need the row exchanges.
    Matrix4 swap;
    // The upper 3 x 3 part has determinant 1 * 3 * 2 = 6, so an inverse exists although three
    // diagonal elements are zero.
    mat4_set(&swap, 0, 1, 0, 0, 0, 0, 3, 0, 2, 0, 0, 0, 1, 2, 3, 1);
    mat4_inverse(&inv, swap);
    mat4_multiply(&swap, &inv, &product);
    expect_matrix_near(product, identity());

    // The argument is taken by value, so out may be the same matrix.
    Matrix4 in_place = m;
    mat4_inverse(&in_place, in_place);
    mat4_inverse(&inv, m);
    expect_matrix_near(in_place, inv, 0.0f);
}

TEST(Matrix4Inverse, NormalMatrix) {
    Matrix4 scale = identity(), n;
    scale.m[0] = scale.m[5] = scale.m[10] = 2.0f;
    scale.m[12] = 5.0f;
    // For a diagonal matrix the inverse and its transpose are the same, so this case checks only
    // the values and that the translation of 5 is dropped. The tangents below tell the two apart.
    mat4_inverse3x3(&n, scale);
    Matrix4 half = identity();
    half.m[0] = half.m[5] = half.m[10] = 0.5f;
    expect_matrix_near(n, half, 0.0f);

    // Normals stay perpendicular to transformed tangents under any linear map.
    Matrix4 m = busy_placement();
    m.m[3] = 7.0f;  // ignored: only the upper 3 x 3 part counts
    mat4_inverse3x3(&n, m);
    // Outside the 3 x 3 part the result holds identity values, although m has a translation and a
    // 7 in element 3.
    EXPECT_EQ(n.m[3], 0.0f);
    EXPECT_EQ(n.m[7], 0.0f);
    EXPECT_EQ(n.m[11], 0.0f);
    EXPECT_EQ(n.m[12], 0.0f);
    EXPECT_EQ(n.m[13], 0.0f);
    EXPECT_EQ(n.m[14], 0.0f);
    EXPECT_EQ(n.m[15], 1.0f);
    const Vec3 tangents[] = {{1, 0, 0}, {0, 1, 1}, {3, -2, 5}};
    const Vec3 normals[] = {{0, 1, 0}, {0, 1, -1}, {1, 4, 1}};
    for (int i = 0; i < 3; i++) {
        // Guards the test data itself. The products are small whole numbers, such as 3 - 8 + 5, so
        // the comparison with zero is exact.
        ASSERT_EQ(dot3(tangents[i], normals[i]), 0.0f);
        // The tangent goes through m and the normal through the transposed inverse, so m and its
        // inverse cancel in the dot product and leave that of the untransformed pair, which is 0.
        EXPECT_NEAR(dot3(transform_vector(m, tangents[i]), transform_vector(n, normals[i])), 0.0f, 1e-4f);
    }
}

TEST(Matrix4TwoVec4, PlanarProjection) {
    // Point light above the ground plane y = 0 (plane (0, 1, 0, 0)).
    const Vec4 light = {1.0f, -10.0f, 2.0f, 1.0f};
    // The up axis is -Y, so a light at y = -10 is ten units above this plane.
    const Vec4 plane = {0.0f, 1.0f, 0.0f, 0.0f};
    Matrix4 shadow;
    EXPECT_EQ(mat4_from_two_vec4(&shadow, light, plane), &shadow);
    // The dot product of light and plane, which stands on the diagonal before the products b[i]
    // a[j] are subtracted.
    const float ab = -10.0f;
    EXPECT_FLOAT_EQ(shadow.m[0], ab);
    EXPECT_FLOAT_EQ(shadow.m[4], -1.0f);  // -b[1] a[0]
    // This comes to 0, and with it the whole second column, so every projected y is 0 before the
    // divide.
    EXPECT_FLOAT_EQ(shadow.m[5], ab + 10.0f);
    EXPECT_FLOAT_EQ(shadow.m[7], -1.0f);  // -b[1] a[3]

    // Every projected point lies on the plane, on the line from the light.
    const Vec3 points[] = {{0, -3, 0}, {4, -1, -2}, {-2, -5, 6}};
    for (Vec3 p : points) {
        float out[4];
        // The fourth component is not 1 here, so it has to be kept for the divide. The point (0,
        // -3, 0) gives (3, 0, 6, -7), which is (-3/7, 0, -6/7) on the plane.
        for (int c = 0; c < 4; c++)
            out[c] = p.x * shadow.m[c] + p.y * shadow.m[4 + c] + p.z * shadow.m[8 + c] + shadow.m[12 + c];
        Vec3 q = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
        EXPECT_NEAR(q.y, 0.0f, kTol);
        // q, p and the light are on one line: (p - light) and (q - light) are parallel.
        Vec3 lp = {p.x - light.x, p.y - light.y, p.z - light.z};
        Vec3 lq = {q.x - light.x, q.y - light.y, q.z - light.z};
        Vec3 c = {lp.y * lq.z - lp.z * lq.y, lp.z * lq.x - lp.x * lq.z, lp.x * lq.y - lp.y * lq.x};
        expect_vec3_near(c, {0, 0, 0}, 1e-3f);
    }
}

TEST(Matrix4Direction, AlignDirAlongMinusYUsesRotatedReference) {
    struct Case {
        void (*align)(Matrix4 *, float, float, float, float, float, float);
        // The variants put the same three vectors in different rows: a as u, s, d, b as s, d, u
        // and c as d, u, s. The direction thus becomes the local Z, Y or X axis.
        Vec3 row0, row1, row2;
    };
    // u = (0, 0, -1), s = (1, 0, 0), d = (0, -1, 0).
    const Case cases[] = {
        {mat4_align_dir_a, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {mat4_align_dir_b, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {mat4_align_dir_c, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        Matrix4 m = identity();
        // This direction is parallel to the up reference, where the cross product of the two is
        // zero and yields no side vector. Its length of 5 must not show in the rows.
        c.align(&m, 1.0f, 2.0f, 3.0f, 0.0f, -5.0f, 0.0f);
        expect_vec3_near({m.m[0], m.m[1], m.m[2]}, c.row0);
        expect_vec3_near({m.m[4], m.m[5], m.m[6]}, c.row1);
        expect_vec3_near({m.m[8], m.m[9], m.m[10]}, c.row2);
        expect_vec3_near({m.m[12], m.m[13], m.m[14]}, {1, 2, 3});
        EXPECT_EQ(m.m[15], 1.0f);
        EXPECT_EQ(m.m[3], 0.0f);
    }
}

TEST(Matrix4Direction, AlignDirIsAppendedAndOrthonormal) {
    Matrix4 m = identity();
    mat4_translate(&m, 10.0f, 0.0f, 0.0f);
    // The direction has length 3, hence the thirds in row 2.
    mat4_align_dir_a(&m, 0.0f, 1.0f, 0.0f, 2.0f, 1.0f, -2.0f);
    // The local Z axis (row 2) is the normalised direction.
    expect_vec3_near({m.m[8], m.m[9], m.m[10]}, {2.0f / 3, 1.0f / 3, -2.0f / 3});
    for (int a = 0; a < 3; a++) {
        Vec3 ra = {m.m[4 * a], m.m[4 * a + 1], m.m[4 * a + 2]};
        EXPECT_NEAR(dot3(ra, ra), 1.0f, kTol);
        for (int b = a + 1; b < 3; b++)
            EXPECT_NEAR(dot3(ra, {m.m[4 * b], m.m[4 * b + 1], m.m[4 * b + 2]}), 0.0f, kTol);
    }
    // The earlier translation is carried through the new rows, then t is added.
    expect_vec3_near(transform_point(m, {0, 0, 0}), {10 * m.m[0], 10 * m.m[1] + 1.0f, 10 * m.m[2]});
}

TEST(Matrix4View, LookAlongMapsDirectionToPlusZ) {
    const Vec3 position = {3.0f, -2.0f, 5.0f};
    // Includes both vertical directions, which are parallel to the up reference, and several that
    // are not of unit length.
    const Vec3 directions[] = {{0, 0, 1}, {1, 0, 0}, {1, -2, 3}, {-4, 1, -1}, {0, -1, 0}, {0, 3, 0}};
    for (Vec3 d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        Matrix4 m;
        mat4_set(&m, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);  // replaced, not appended to
        EXPECT_EQ(mat4_look_along(&m, position, d), &m);
        expect_vec3_near(transform_point(m, position), {0, 0, 0});
        float length = std::sqrt(dot3(d, d));
        // Goes two units along the normalised direction, so the expected depth is 2 however long d
        // is.
        Vec3 ahead = {position.x + 2 * d.x / length, position.y + 2 * d.y / length,
                      position.z + 2 * d.z / length};
        expect_vec3_near(transform_point(m, ahead), {0, 0, 2});
        // A basis that breaks down for a vertical direction would show as NaN here or as a row of
        // length 0 below.
        for (float v : m.m) EXPECT_TRUE(std::isfinite(v));
        for (int a = 0; a < 3; a++) {
            Vec3 ra = {m.m[4 * a], m.m[4 * a + 1], m.m[4 * a + 2]};
            EXPECT_NEAR(dot3(ra, ra), 1.0f, kTol);
        }
    }
    // Looking along +Z from the origin changes nothing: world -Y stays view -Y.
    Matrix4 m;
    mat4_look_along(&m, {0, 0, 0}, {0, 0, 1});
    expect_matrix_near(m, identity());
}

TEST(Vec3Helpers, NormalizeDirectionBasisAndAbs) {
    Vec3 v = {3, 4, 0};
    vec3_normalize(&v);
    expect_vec3_near(v, {0.6f, 0.8f, 0.0f});
    Vec3 zero = {0, 0, 0};
    // Dividing by a length of zero would give NaN, so a zero vector has to come back unchanged.
    vec3_normalize(&zero);
    expect_vec3_near(zero, {0, 0, 0}, 0.0f);

    Vec3 up, side;
    // The second argument picks the vector: 0 for up, 1 for side. This direction is parallel to
    // the up reference, so it takes the special case.
    vec3_direction_basis({0, 1, 0}, 0, &up);
    vec3_direction_basis({0, 1, 0}, 1, &side);
    expect_vec3_near(up, {-1, 0, 0});
    expect_vec3_near(side, {0, 0, 1});
    // Reversing the direction reverses up, and the length of 2 makes no difference.
    vec3_direction_basis({0, -2, 0}, 0, &up);
    expect_vec3_near(up, {1, 0, 0});

    const Vec3 d = {2, -1, 2};
    vec3_direction_basis(d, 0, &up);
    vec3_direction_basis(d, 1, &side);
    EXPECT_NEAR(dot3(up, up), 1.0f, kTol);
    EXPECT_NEAR(dot3(side, side), 1.0f, kTol);
    EXPECT_NEAR(dot3(up, d), 0.0f, kTol);
    EXPECT_NEAR(dot3(side, d), 0.0f, kTol);
    EXPECT_NEAR(dot3(side, up), 0.0f, kTol);
    EXPECT_GT(-up.y, 0.0f);  // up leans towards the engine's up axis

    EXPECT_EQ(float_abs(-2.5f), 2.5f);
    EXPECT_EQ(float_abs(2.5f), 2.5f);
    EXPECT_EQ(mat4_up_reference.y, -1.0f);
}

}  // namespace
