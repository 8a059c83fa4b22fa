// Collision box marks: the corner ticks of a body's root box, carried into
// the world by the body's matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "base/matrix.h"
#include "gamerender/collision_marks.h"
#include "records/physics_body.h"

namespace {

float distance(const Vec3 &a, const Vec3 &b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Half extents (2, 1, 0): ticks of 2/(3 sqrt 5), 1/(3 sqrt 5) and 0, each
// from a corner into the box, with the body turned and moved.
TEST(CollisionMarks, TicksAtTheCornersPointInward) {
    ObbNode root;
    root.centre = {1, 0, 0};
    root.axes[0] = {1, 0, 0}, root.axes[1] = {0, 1, 0}, root.axes[2] = {0, 0, 1};
    root.half_extents = {2, 1, 0};
    PhysicsBody body;
    body.shape_tree = &root;
    mat4_identity(&body.rotation_matrix);
    mat4_rotate_euler_deg(&body.rotation_matrix, 0, 90, 0);
    body.world_matrix = body.rotation_matrix;
    mat4_translate(&body.world_matrix, 5, 6, 7);
    Vec3 centre = {root.centre.x * body.world_matrix.m[0] + body.world_matrix.m[12],
                   root.centre.x * body.world_matrix.m[1] + body.world_matrix.m[13],
                   root.centre.x * body.world_matrix.m[2] + body.world_matrix.m[14]};

    Vec3 segments[COLLISION_MARK_SEGMENTS][2];
    ASSERT_EQ(collision_box_mark_segments(&body, segments), 24);
    const float want[3] = {2.0f / (3.0f * std::sqrt(5.0f)), 1.0f / (3.0f * std::sqrt(5.0f)), 0.0f};
    const float corner_distance = std::sqrt(5.0f);
    for (int n = 0; n < 24; n++) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(distance(segments[n][0], centre), corner_distance, 1e-4f);
        EXPECT_NEAR(distance(segments[n][0], segments[n][1]), want[n % 3], 1e-5f);
        // Inward: the tick's end is no farther from the centre than its corner.
        EXPECT_LE(distance(segments[n][1], centre), corner_distance + 1e-5f);
    }
    body.shape_tree = nullptr;
}

TEST(CollisionMarks, ZeroBoxAndNoShapeTree) {
    ObbNode root;
    root.axes[0] = {1, 0, 0}, root.axes[1] = {0, 1, 0}, root.axes[2] = {0, 0, 1};
    PhysicsBody body;
    mat4_identity(&body.rotation_matrix);
    mat4_identity(&body.world_matrix);
    Vec3 segments[COLLISION_MARK_SEGMENTS][2];
    EXPECT_EQ(collision_box_mark_segments(&body, segments), 0);
    body.shape_tree = &root;
    ASSERT_EQ(collision_box_mark_segments(&body, segments), 24);
    for (auto &s : segments)
        EXPECT_TRUE(std::isfinite(s[1].x) && std::isfinite(s[1].y) && std::isfinite(s[1].z));
    body.shape_tree = nullptr;
}

}  // namespace
