// Room-world scenarios stepped headless: falling, resting, pushing, jointed
// bodies, kinematic colliders, adaptive sub-steps, large worlds, liquids.
#include "step_fixture.h"

using FallingCrate = RoomWorldTest;

TEST_F(FallingCrate, LandsRestsAndRecordsTheImpactOnce) {
    add_floor();
    PhysicsBody *b = crate({0.0f, -2.5f, 0.0f});
    // Let go with a small downward speed: a body that starts still is at rest
    // at once under the game's rest speed.
    b->velocity = {0.0f, 1.0f, 0.0f};
    float hardest = 0.0f;
    int impact_slice = -1, rest_slice = -1;
    for (int s = 0; s < 60; s++) {
        step();
        for (const ContactRecord &r : records()) {
            if (r.closing_speed < hardest) hardest = r.closing_speed;
            if (r.closing_speed < -3.2f && impact_slice < 0) impact_slice = s;
            if (rest_slice >= 0) {
                EXPECT_GE(r.closing_speed, -3.2f) << "slice " << s;
            }
        }
        if (b->at_rest && rest_slice < 0) rest_slice = s;
    }
    EXPECT_LT(hardest, -3.2f);
    EXPECT_GE(impact_slice, 0);
    ASSERT_GE(rest_slice, 0);
    EXPECT_TRUE(b->at_rest);
    EXPECT_NEAR(lowest_y(b), 0.0f, 0.05f);

    // It stays where it came to rest.
    const Vec3 rest = b->position;
    step(30);
    EXPECT_TRUE(b->at_rest);
    EXPECT_EQ(b->position.y, rest.y);
    EXPECT_EQ(b->position.x, rest.x);
}


TEST_F(FallingCrate, ImpulseWakesPushesAndTheCrateRestsAgain) {
    add_floor();
    PhysicsBody *b = crate({0.0f, -1.2f, 0.0f});
    b->velocity = {0.0f, 1.0f, 0.0f};
    step(30);
    ASSERT_TRUE(b->at_rest);
    const Vec3 start = b->position;

    // The game's push: an impulse at the centre, with at_rest cleared.
    b->at_rest = 0;
    b->impulse = {4.0f, 0.0f, 0.0f};
    b->impulse_point = b->position;
    step();
    EXPECT_EQ(b->impulse.x, 0.0f);
    EXPECT_GT(b->velocity.x, 0.5f);
    EXPECT_GT(b->position.x, start.x + 0.05f);

    int slices = 0;
    while (!b->at_rest && slices < 100) {
        step();
        slices++;
    }
    EXPECT_TRUE(b->at_rest);
    EXPECT_GT(b->position.x, start.x + 0.2f);
    EXPECT_NEAR(lowest_y(b), 0.0f, 0.05f);
}

TEST_F(FallingCrate, PushWithoutClearingRestDoesNotMove) {
    add_floor();
    PhysicsBody *b = crate({0.0f, -1.2f, 0.0f});
    b->velocity = {0.0f, 1.0f, 0.0f};
    step(30);
    ASSERT_TRUE(b->at_rest);
    const Vec3 start = b->position;
    b->impulse = {4.0f, 0.0f, 0.0f};
    b->impulse_point = b->position;
    step();
    EXPECT_TRUE(b->at_rest);
    EXPECT_EQ(b->position.x, start.x);
}

class Pendulum : public RoomWorldTest {
protected:
    // A crate hanging from the anchor by its point one unit above its centre,
    // turned by `degrees` about z around that point.
    PhysicsBody *hang(float degrees) {
        PhysicsBody *b = crate({0.0f, 0.0f, 0.0f}, {1.2f, 1.0f, 0.8f}, false);
        phys_body_set_euler(b, 0.0f, 0.0f, degrees);
        phys_body_clear_motion(b);
        Matrix4 r;
        phys_body_rotation_matrix(b, &r);
        const Vec3 arm = mesh_transform_point(r, kPoint);
        b->position = {kAnchor.x - arm.x, kAnchor.y - arm.y, kAnchor.z - arm.z};
        EXPECT_NE(phys_joint_add_anchor(world, b, kAnchor, kPoint), nullptr);
        EXPECT_TRUE(phys_add_body(world, b, b->kind));
        return b;
    }
    // How far the body's joint point is from the anchor.
    static float joint_error(const PhysicsBody *b) {
        Matrix4 r;
        phys_body_rotation_matrix(b, &r);
        const Vec3 arm = mesh_transform_point(r, kPoint);
        const float dx = b->position.x + arm.x - kAnchor.x, dy = b->position.y + arm.y - kAnchor.y,
                    dz = b->position.z + arm.z - kAnchor.z;
        return sqrtf(dx * dx + dy * dy + dz * dz);
    }
    static constexpr Vec3 kAnchor = {0.0f, -6.0f, 0.0f};
    static constexpr Vec3 kPoint = {0.0f, -1.0f, 0.0f};
};

TEST_F(Pendulum, SwingsThroughItsLowestPointHeldAtTheAnchor) {
    PhysicsBody *b = hang(60.0f);
    // Awake for one more sub-step, as a woken body is: the first sub-step's
    // force is the impulse alone, so a still body would rest at once.
    b->rest_countdown = world->rest_frames;
    ASSERT_LT(joint_error(b), 1e-4f);
    const float side = b->position.x;
    ASSERT_NE(side, 0.0f);
    bool crossed = false;
    float speed_at_bottom = 0.0f, worst = 0.0f;
    for (int s = 0; s < 40 && !crossed; s++) {
        step();
        ASSERT_TRUE(finite(b));
        worst = fmaxf(worst, joint_error(b));
        if (b->position.x * side <= 0.0f) {
            crossed = true;
            speed_at_bottom = sqrtf(b->velocity.x * b->velocity.x + b->velocity.y * b->velocity.y);
            // At the bottom the centre hangs straight under the anchor.
            EXPECT_GT(b->position.y, kAnchor.y + 0.9f);
        }
    }
    EXPECT_TRUE(crossed);
    EXPECT_GT(speed_at_bottom, 1.0f);
    EXPECT_LT(worst, 0.05f);
    EXPECT_EQ(b->at_rest, 0);
}

TEST_F(Pendulum, HangingStillComesToRestInTheChainRestTest) {
    PhysicsBody *b = hang(0.0f);
    step();
    EXPECT_TRUE(b->at_rest);
    EXPECT_LT(joint_error(b), 1e-3f);
    const Vec3 p = b->position;
    step(5);
    EXPECT_TRUE(b->at_rest);
    EXPECT_NEAR(b->position.y, p.y, 1e-3f);
}

TEST_F(Pendulum, TwoAnchorsOnOneFreedomGiveNoNaN) {
    PhysicsBody *b = hang(30.0f);
    // A second anchor at the same point in the same chain fixes the same
    // freedoms again: the chain's systems are singular.
    ASSERT_NE(phys_joint_chain_anchor(world->joint_chains[0], b, kAnchor, kPoint), nullptr);
    for (int s = 0; s < 10; s++) {
        step();
        ASSERT_TRUE(finite(b)) << "slice " << s;
    }
}
