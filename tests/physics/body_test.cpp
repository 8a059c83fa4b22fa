// Euler-angle orientation and body matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/matrix.h"
#include "geometry/mesh.h"
#include "physics/physics_body.h"

namespace {

// Checks how a body turns three angles in degrees into a quaternion and matrices, then how its
// motion is cleared and how a vector multiplies a quaternion. Angles go through
// phys_body_set_euler into the orientation, and the matrix calls read that together with the
// position. The known cases fix the sign: 90 about x gives w = cos 45 and x = -sin 45. A random
// sweep then compares the matrices with the mesh route.
TEST(PhysicsBody, SetEulerKnownOrientations) {
    struct Case {
        float x, y, z;
        Quaternion q;
    } cases[] = {
        {0, 0, 0, {1, 0, 0, 0}},
        {90, 0, 0, {0.70710677f, -0.70710677f, 0, 0}},
        {0, 90, 0, {0.70710677f, 0, -0.70710677f, 0}},
        {0, 0, 180, {0, 0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        PhysicsBody body;
        phys_body_set_euler(&body, c.x, c.y, c.z);
        EXPECT_NEAR(body.orientation.w, c.q.w, 1e-6f);
        EXPECT_NEAR(body.orientation.x, c.q.x, 1e-6f);
        EXPECT_NEAR(body.orientation.y, c.q.y, 1e-6f);
        EXPECT_NEAR(body.orientation.z, c.q.z, 1e-6f);
    }
    // Zero angles must give exactly w = 1 and x = 0, so these two checks take no tolerance.
    PhysicsBody body;
    phys_body_set_euler(&body, 0, 0, 0);
    EXPECT_EQ(body.orientation.w, 1.0f);
    EXPECT_EQ(body.orientation.x, 0.0f);
}

// The body's world matrix after phys_body_set_euler(a) places a point exactly
// as the mesh's own placement from the same angles (rotation by the Euler
// angles, then the translation), so bodies and meshes agree on every pose.
TEST(PhysicsBody, WorldMatrixFromEulerMatchesTheMeshPlacement) {
    // A fixed seed repeats the same 200 poses on each run with the same library, so a failing
    // trial number can be reproduced.
    srand(12345);
    // Hundredths of a degree from -360.00 to 359.99, so negative angles and nearly full turns are
    // covered too.
    auto angle = [] { return static_cast<float>(rand() % 72000) / 100.0f - 360.0f; };
    for (int trial = 0; trial < 200; trial++) {
        Vec3 a = {angle(), angle(), angle()};
        Vec3 p = {angle() * 0.1f, angle() * 0.1f, angle() * 0.1f};
        PhysicsBody body;
        phys_body_init(&body);
        body.position = p;
        phys_body_set_euler(&body, a.x, a.y, a.z);
        Matrix4 world, rotation;
        phys_body_world_matrix(&body, &world);
        phys_body_rotation_matrix(&body, &rotation);

        Matrix4 placement;
        mat4_identity(&placement);
        mat4_rotate_euler_deg(&placement, a.x, a.y, a.z);
        // Copied before the translation goes in, since the rotation matrix is compared with the
        // turn alone.
        Matrix4 euler = placement;
        mat4_translate(&placement, p.x, p.y, p.z);
        for (int i = 0; i < 16; i++) {
            ASSERT_NEAR(world.m[i], placement.m[i], 2e-5f) << "element " << i << " trial " << trial;
            ASSERT_NEAR(rotation.m[i], euler.m[i], 2e-5f) << "element " << i << " trial " << trial;
        }
    }
}

// The point (1, 0, 0) turns to x = 0 at distance 1 and then moves to x = 10. Translating first
// would turn (11, 0, 0) instead and leave x at 0.
TEST(PhysicsBody, WorldMatrixRotatesFirstThenTranslates) {
    PhysicsBody body;
    phys_body_init(&body);
    body.position = {10, 0, 0};
    phys_body_set_euler(&body, 0, 0, 90);
    Matrix4 world;
    phys_body_world_matrix(&body, &world);
    Vec3 moved = mesh_transform_point(world, {1, 0, 0});
    Matrix4 rotation;
    phys_body_rotation_matrix(&body, &rotation);
    Vec3 turned = mesh_transform_point(rotation, {1, 0, 0});
    EXPECT_NEAR(moved.x, 10 + turned.x, 1e-6f);
    EXPECT_NEAR(moved.y, turned.y, 1e-6f);
    EXPECT_NEAR(moved.z, turned.z, 1e-6f);
    EXPECT_NEAR(turned.x * turned.x + turned.y * turned.y, 1.0f, 1e-6f);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
}

TEST(PhysicsBody, ClearMotionStopsTheBody) {
    PhysicsBody body;
    body.velocity = {1, 2, 3};
    body.force = {4, 5, 6};
    body.torque = {7, 8, 9};
    body.angular_velocity = {1, 1, 1};
    body.damping_axis = {0, 1, 0};
    body.position = {3, 3, 3};
    // These angles give a w below 1, so an identity left in orientation_start would fail the
    // comparison after clearing.
    phys_body_set_euler(&body, 10, 20, 30);
    phys_body_clear_motion(&body);
    for (const Vec3 &v : {body.velocity, body.force, body.torque, body.angular_velocity, body.damping_axis}) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    EXPECT_EQ(body.orientation_start.w, body.orientation.w);
    EXPECT_EQ(body.orientation_start.z, body.orientation.z);
    EXPECT_EQ(body.position.x, 3.0f);
}

TEST(PhysicsBody, QuaternionOfAVectorTimesAQuaternion) {
    Quaternion out;
    // (0, v) x q with q = (2, 1, 0, 0), v = (0, 1, 0):
    // w = -(v . q_v) = 0; xyz = 2 v + v x (1, 0, 0) = (0, 2, 0) + (0, 0, -1).
    EXPECT_EQ(phys_quat_mul_vector(&out, {0, 1, 0}, {2, 1, 0, 0}), &out);
    EXPECT_FLOAT_EQ(out.w, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    // The sign fixes the order of the factors: with q on the left the cross product turns round
    // and z would be +1.
    EXPECT_FLOAT_EQ(out.z, -1.0f);
    // The same as the Hamilton product with the pure quaternion.
    Quaternion h = phys_quat_mul({0, 0.3f, -1.2f, 2.0f}, {0.8f, 0.1f, 0.5f, -0.3f});
    // No component of the result is zero by design here: w = -(0.03 - 0.6 - 0.6) = 1.17 and x =
    // 0.24 + 0.36 - 1 = -0.4.
    phys_quat_mul_vector(&out, {0.3f, -1.2f, 2.0f}, {0.8f, 0.1f, 0.5f, -0.3f});
    EXPECT_FLOAT_EQ(out.w, h.w);
    EXPECT_FLOAT_EQ(out.x, h.x);
    EXPECT_FLOAT_EQ(out.y, h.y);
    EXPECT_FLOAT_EQ(out.z, h.z);
}

}  // namespace
