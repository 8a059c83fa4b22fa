// Room-world scenarios stepped headless: falling, resting, pushing, jointed
// bodies, kinematic colliders, adaptive sub-steps, large worlds, liquids.
#include "physics/physics_world_query.h"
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
            EXPECT_EQ(r.state, CONTACT_STATE_SLOW);  // every recorded contact approaches
            EXPECT_EQ(r.kind, CONTACT_RECORD_COLLIDER);
            EXPECT_EQ(r.other, 0);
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
    // How far the body's joint point (in its own frame) is from the anchor.
    static float joint_error(const PhysicsBody *b, Vec3 point = kPoint, Vec3 anchor = kAnchor) {
        Matrix4 r;
        phys_body_rotation_matrix(b, &r);
        const Vec3 arm = mesh_transform_point(r, point);
        const float dx = b->position.x + arm.x - anchor.x, dy = b->position.y + arm.y - anchor.y,
                    dz = b->position.z + arm.z - anchor.z;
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

TEST_F(Pendulum, RestLimitIsFinerForABodyOnOneAnchor) {
    // Hanging still but drifting sideways at 0.05: above the one-anchor limit
    // (0.01 x 0.9), below the limit of longer chains (0.9 x 0.1).
    PhysicsBody *b = hang(0.0f);
    b->velocity = {0.05f, 0.0f, 0.0f};
    world->substeps = 1;
    world->adaptive_substeps = 0;
    step();
    EXPECT_FALSE(b->at_rest);

    // The same body with a second one hung from it by a ball joint: three
    // gathered bodies (with the anchor body).
    PhysicsBody *low = crate({b->position.x, b->position.y + 2.0f, b->position.z}, {1.2f, 1.0f, 0.8f}, false);
    ASSERT_NE(phys_joint_chain_two_point(world->joint_chains[0], b, low, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}),
              nullptr);
    ASSERT_TRUE(phys_add_body(world, low, low->kind));
    b->velocity = {0.05f, 0.0f, 0.0f};
    low->velocity = {0.05f, 0.0f, 0.0f};
    step();
    EXPECT_TRUE(b->at_rest);
    EXPECT_TRUE(low->at_rest);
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

// A bracket pinned at both ends of its top edge, as the game pins an object
// with two pin lines (both pins in one joint chain), and a crate hung from it
// by a ball joint appended to that chain. Each pin also holds the turn about
// its own arm, so the pins hold the bracket fast and fix some freedoms twice:
// the chain's systems are singular. The bracket stays where it is pinned, and
// the crate swings under it all the same.
TEST_F(Pendulum, ACrateSwingsFromABracketHeldByTwoPins) {
    const Vec3 pins[2] = {{-0.6f, -0.5f, 0.0f}, {0.6f, -0.5f, 0.0f}};
    PhysicsBody *bracket = crate({0.0f, -5.5f, 0.0f}, {1.2f, 1.0f, 0.8f}, false);
    PhysicsJoint *chain = nullptr;
    for (const Vec3 &pin : pins) {
        const Vec3 at = {pin.x, -6.0f, 0.0f};
        if (!chain) chain = phys_joint_add_anchor(world, bracket, at, pin);
        else ASSERT_NE(phys_joint_chain_anchor(chain, bracket, at, pin), nullptr);
    }
    ASSERT_NE(chain, nullptr);
    // The crate hangs by a point one unit above its centre from the middle of
    // the bracket's underside, turned 40 degrees about z around that point.
    const Vec3 hook = {0.0f, 0.5f, 0.0f}, top = {0.0f, -1.0f, 0.0f};
    PhysicsBody *b = crate({0.0f, 0.0f, 0.0f}, {1.2f, 1.0f, 0.8f}, false);
    phys_body_set_euler(b, 0.0f, 0.0f, 40.0f);
    phys_body_clear_motion(b);
    Matrix4 r;
    phys_body_rotation_matrix(b, &r);
    const Vec3 arm = mesh_transform_point(r, top), joint = {0.0f, -5.0f, 0.0f};
    b->position = {joint.x - arm.x, joint.y - arm.y, joint.z - arm.z};
    ASSERT_NE(phys_joint_chain_two_point(chain, bracket, b, hook, top), nullptr);
    ASSERT_TRUE(phys_add_body(world, bracket, bracket->kind));
    ASSERT_TRUE(phys_add_body(world, b, b->kind));
    // Kept awake: a chain of three or more bodies starting still would pass
    // the rest test before it gathers speed, and this is about the solve.
    b->rest_countdown = bracket->rest_countdown = 1000;
    const float side = b->position.x;
    ASSERT_NE(side, 0.0f);
    bool crossed = false;
    float worst = 0.0f, bracket_moved = 0.0f;
    for (int s = 0; s < 40 && !crossed; s++) {
        step();
        ASSERT_TRUE(finite(b) && finite(bracket)) << "slice " << s;
        worst = fmaxf(worst, joint_error(b, top, joint));
        bracket_moved = fmaxf(bracket_moved, fabsf(bracket->position.x) + fabsf(bracket->position.y + 5.5f));
        crossed = b->position.x * side <= 0.0f;
    }
    EXPECT_TRUE(crossed) << "the crate swings through the bottom of its arc";
    EXPECT_LT(worst, 0.05f);
    EXPECT_LT(bracket_moved, 0.01f) << "the pins hold the bracket";
}

class HingeDoor : public RoomWorldTest {
protected:
    // A post held by anchors at its top and bottom, and a door hinged to its
    // side along the vertical.
    void SetUp() override {
        RoomWorldTest::SetUp();
        frame = crate({0.0f, -3.0f, 0.0f}, {0.4f, 3.0f, 0.4f}, false);
        door = crate({1.0f, -3.0f, 0.0f}, {1.6f, 2.8f, 0.2f}, false);
        ASSERT_NE(phys_joint_add_anchor(world, frame, {0.0f, -4.5f, 0.0f}, {0.0f, -1.5f, 0.0f}), nullptr);
        ASSERT_NE(phys_joint_chain_three_point(world->joint_chains[0], frame, door, kHingeFrame, kAxis, kHingeDoor,
                                               kAxis),
                  nullptr);
        ASSERT_NE(phys_joint_add_anchor(world, frame, {0.0f, -1.5f, 0.0f}, {0.0f, 1.5f, 0.0f}), nullptr);
        ASSERT_TRUE(phys_add_body(world, frame, frame->kind));
        ASSERT_TRUE(phys_add_body(world, door, door->kind));
    }
    static Vec3 world_of(const PhysicsBody *b, Vec3 local, bool point) {
        Matrix4 m;
        if (point) phys_body_world_matrix(b, &m);
        else phys_body_rotation_matrix(b, &m);
        return mesh_transform_point(m, local);
    }
    float hinge_gap() const {
        const Vec3 a = world_of(frame, kHingeFrame, true), b = world_of(door, kHingeDoor, true);
        return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    float axis_skew() const {
        const Vec3 a = world_of(frame, kAxis, false), b = world_of(door, kAxis, false);
        const Vec3 c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        return sqrtf(c.x * c.x + c.y * c.y + c.z * c.z);
    }
    static constexpr Vec3 kHingeFrame = {0.2f, 0.0f, 0.0f};
    static constexpr Vec3 kHingeDoor = {-0.8f, 0.0f, 0.0f};
    static constexpr Vec3 kAxis = {0.0f, 1.0f, 0.0f};
    PhysicsBody *frame = nullptr;
    PhysicsBody *door = nullptr;
};

TEST_F(HingeDoor, TurnsAboutTheHingeWhenPushed) {
    step(3);
    ASSERT_TRUE(finite(door));
    EXPECT_LT(hinge_gap(), 0.02f);
    door->at_rest = 0;
    door->impulse = {0.0f, 0.0f, 2.0f};
    door->impulse_point = world_of(door, {0.8f, 0.0f, 0.0f}, true);
    float worst_gap = 0.0f, worst_skew = 0.0f, edge_z = 0.0f;
    for (int s = 0; s < 10; s++) {
        step();
        ASSERT_TRUE(finite(door) && finite(frame)) << "slice " << s;
        worst_gap = fmaxf(worst_gap, hinge_gap());
        worst_skew = fmaxf(worst_skew, axis_skew());
        edge_z = fmaxf(edge_z, world_of(door, {0.8f, 0.0f, 0.0f}, true).z);
    }
    // The door's free edge has swung round the vertical hinge line, the
    // door's centre keeping its height.
    EXPECT_GT(edge_z, 1.2f);
    EXPECT_NEAR(door->position.y, -3.0f, 0.05f);
    EXPECT_LT(worst_gap, 0.05f);
    EXPECT_LT(worst_skew, 0.05f);
    EXPECT_NEAR(frame->position.x, 0.0f, 0.05f);
}

using KinematicCarry = RoomWorldTest;

TEST_F(KinematicCarry, RisingPlatformLiftsTheCrateOnIt) {
    Mesh *platform = box_mesh({6.0f, 0.5f, 6.0f}, {0.0f, 0.25f, 0.0f});
    ASSERT_TRUE(phys_add_static_mesh(world, platform));
    PhysicsBody *b = crate({0.0f, -1.2f, 0.0f});
    b->velocity = {0.0f, 1.0f, 0.0f};
    step(30);
    ASSERT_TRUE(b->at_rest);
    const float start = b->position.y;
    for (int s = 0; s < 20; s++) {
        // The game places the mesh at the pose to reach and marks it.
        platform->position.y = 0.25f - 0.03f * static_cast<float>(s + 1);
        platform->changed = 1;
        step();
        ASSERT_TRUE(finite(b));
    }
    const float top = world->colliders[0].position.y - 0.25f;
    EXPECT_NEAR(top, -0.6f, 1e-4f);
    EXPECT_LT(b->position.y, start - 0.45f);
    EXPECT_NEAR(lowest_y(b), platform->position.y - 0.25f, 0.1f);
}

TEST_F(KinematicCarry, ColliderReachesItsTargetOnlyInTheNextStep) {
    Mesh *platform = box_mesh({6.0f, 0.5f, 6.0f}, {0.0f, 0.25f, 0.0f});
    ASSERT_TRUE(phys_add_static_mesh(world, platform));
    MeshCollider *collider = &world->colliders[0];
    platform->position.y = -0.95f;  // target: 1.2 up
    step();
    const int32_t n = phys_step_substeps_taken;
    EXPECT_EQ(n, 12);
    // Last sub-step at (n - 1) / n of the way; the start pose is the target.
    EXPECT_NEAR(platform->position.y, 0.25f - 1.2f * static_cast<float>(n - 1) / static_cast<float>(n), 1e-5f);
    EXPECT_EQ(collider->position_prev.y, -0.95f);
    platform->position.y = -0.95f;
    step();
    EXPECT_EQ(platform->position.y, -0.95f);
}

TEST_F(KinematicCarry, HeldColliderIsNeverMovedByTheStep) {
    Mesh *platform = box_mesh({6.0f, 0.5f, 6.0f}, {0.0f, 0.25f, 0.0f});
    ASSERT_TRUE(phys_add_static_mesh(world, platform));
    MeshCollider *collider = &world->colliders[0];
    collider->hold_pose = 1;
    platform->position.y = -0.95f;
    step();
    EXPECT_EQ(platform->position.y, -0.95f);
    EXPECT_EQ(collider->position_prev.y, -0.95f);
    EXPECT_EQ(collider->position.y, -0.95f);
}

using AdaptiveSubsteps = RoomWorldTest;

TEST_F(AdaptiveSubsteps, CountFollowsTheFastestBody) {
    add_floor();
    PhysicsBody *b = crate({0.0f, -1.2f, 0.0f});
    b->velocity = {0.0f, 1.0f, 0.0f};
    step(30);
    ASSERT_TRUE(b->at_rest);
    step();
    EXPECT_EQ(phys_step_substeps_taken, 12);

    // A thin board thrown hard: it would cross its own thickness in a
    // sub-step even at 46 of them.
    PhysicsBody *board = crate({0.0f, -8.0f, 0.0f}, {1.2f, 1.0f, 0.02f});
    board->velocity = {0.0f, 0.0f, 10.0f};
    step();
    EXPECT_EQ(phys_step_substeps_taken, 48);
}

TEST_F(AdaptiveSubsteps, OddBaseStopsAtTheFirstCountNotBelowTheCeiling) {
    world->substeps = 5;
    PhysicsBody *board = crate({0.0f, -8.0f, 0.0f}, {1.2f, 1.0f, 0.02f});
    board->velocity = {0.0f, 0.0f, 40.0f};
    step();
    EXPECT_EQ(phys_step_substeps_taken, 21);
    world->adaptive_substeps = 0;
    step();
    EXPECT_EQ(phys_step_substeps_taken, 5);
}

TEST_F(AdaptiveSubsteps, EmptyWorldStillMovesItsColliders) {
    Mesh *platform = box_mesh({6.0f, 0.5f, 6.0f}, {0.0f, 0.25f, 0.0f});
    ASSERT_TRUE(phys_add_static_mesh(world, platform));
    platform->position.x = 1.2f;
    step();
    EXPECT_EQ(phys_step_substeps_taken, 12);
    EXPECT_NEAR(platform->position.x, 1.1f, 1e-5f);
    EXPECT_EQ(world->colliders[0].position_prev.x, 1.2f);
    EXPECT_EQ(world->contact_log.count, 0);
}

TEST_F(AdaptiveSubsteps, AlwaysPairPairsWithLaterBodiesOnly) {
    PhysicsBody *a = crate({-20.0f, -5.0f, 0.0f});
    PhysicsBody *b = crate({0.0f, -5.0f, 0.0f});
    PhysicsBody *c = crate({20.0f, -5.0f, 0.0f});
    b->always_pair = 1;
    b->velocity = {0.0f, 0.0f, 2.0f};
    step();
    (void)a;
    (void)c;
    EXPECT_EQ(world->pair_matrix[1][2], 1);
    EXPECT_EQ(world->pair_matrix[2][1], 1);
    EXPECT_EQ(world->pair_matrix[1][0], 0);
    EXPECT_EQ(world->pair_matrix[0][1], 0);
    EXPECT_EQ(world->pair_matrix[0][2], 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(world->pair_matrix[i][i], 1);
}

using LargeWorld = RoomWorldTest;

TEST_F(LargeWorld, SixtyFiveBodiesStepLikeSmallerWorlds) {
    add_floor();
    std::vector<PhysicsBody *> crates;
    for (int i = 0; i < 64; i++)
        crates.push_back(crate({-18.0f + 3.0f * static_cast<float>(i % 13), -1.2f, -12.0f + 3.0f * static_cast<float>(i / 13)}));
    // The 65th lands on the 64th: a pair past the record's 64-wide tables.
    const Vec3 top = {crates.back()->position.x, -3.0f, crates.back()->position.z};
    crates.push_back(crate(top));
    ASSERT_EQ(world->body_count, 65);
    for (PhysicsBody *b : crates) b->velocity = {0.0f, 1.0f, 0.0f};
    step(40);
    for (size_t i = 0; i < crates.size(); i++) {
        ASSERT_TRUE(finite(crates[i])) << i;
        EXPECT_TRUE(crates[i]->at_rest) << i;
    }
    EXPECT_NEAR(lowest_y(crates[0]), 0.0f, 0.05f);
    EXPECT_NEAR(lowest_y(crates[63]), 0.0f, 0.05f);
    // The 65th rests on the 64th, not in it.
    EXPECT_LT(crates[64]->position.y, crates[63]->position.y - 0.9f);
    EXPECT_GT(crates[64]->position.y, crates[63]->position.y - 2.2f);
}

class LiquidPlane : public RoomWorldTest {
protected:
    void SetUp() override {
        RoomWorldTest::SetUp();
        world->substeps = 1;
        world->adaptive_substeps = 0;
        // The surface y = 0; below it (larger y) the distance is negative.
        world->planes[0][0] = 0.0f;
        world->planes[0][1] = -1.0f;
        world->planes[0][2] = 0.0f;
        world->planes[0][3] = 0.0f;
        world->plane_restitution[0] = -1.0f;
        world->plane_friction[0] = 0.0f;
        world->plane_count = 1;
    }
    static float highest_y(PhysicsBody *b) {
        // The root box is symmetric about the body's centre.
        return 2.0f * b->position.y - lowest_y(b);
    }
};

TEST_F(LiquidPlane, SunkenBodyIsLiftedByItsImmersion) {
    PhysicsBody *b = crate({0.0f, 3.0f, 0.0f});
    b->velocity = {0.0f, 0.0f, 2.0f};  // moving, so not at rest
    const ObbNode *root = b->shape_tree;
    const float span = lowest_y(b) - highest_y(b);
    const float ratio = span / ((root->half_extents.x + root->half_extents.y + root->half_extents.z) * 2.0f / 3.0f);
    step();
    EXPECT_FALSE(b->at_rest);
    EXPECT_NEAR(b->force.y, 9.81f * (1.0f - ratio), 1e-3f);
    // Nothing collides with a liquid surface.
    EXPECT_EQ(b->contact_flags, 0);
    EXPECT_EQ(world->contact_log.count, 0);
}

TEST_F(LiquidPlane, WorldSeparationPushesAnEighthOfTheDepthOut) {
    PhysicsBody *b = crate({0.0f, 3.0f, 0.0f});
    const float depth = lowest_y(b);
    step();
    EXPECT_TRUE(b->at_rest);
    EXPECT_NEAR(b->position.y, 3.0f - 0.125f * depth, 1e-5f);
}

TEST_F(LiquidPlane, BodyAboveTheSurfaceFeelsNothing) {
    PhysicsBody *b = crate({0.0f, -3.0f, 0.0f});
    b->velocity = {0.0f, 0.0f, 2.0f};
    step();
    EXPECT_EQ(b->force.y, 9.81f);
}

using PinnedBehaviour = RoomWorldTest;

TEST_F(PinnedBehaviour, FirstSubstepRunsWithTheImpulseAloneWithoutGravity) {
    world->adaptive_substeps = 0;
    world->substeps = 1;
    PhysicsBody *b = crate({0.0f, -5.0f, 0.0f});
    b->velocity = {0.0f, 0.0f, 5.0f};
    b->force = {0.0f, 9.81f, 0.0f};  // held from an earlier step, then dropped
    step();
    EXPECT_EQ(b->velocity.y, 0.0f);
    world->substeps = 2;
    step();
    EXPECT_NEAR(b->velocity.y, 9.81f * 0.035f, 1e-5f);
}

TEST_F(PinnedBehaviour, MatricesAreThoseOfTheLastSubstepsStart) {
    PhysicsBody *b = crate({0.0f, -5.0f, 0.0f});
    b->velocity = {0.0f, 3.0f, 0.0f};
    step();
    EXPECT_EQ(b->world_matrix.m[13], b->position_start.y);
    EXPECT_NE(b->world_matrix.m[13], b->position.y);
}

// A crate resting a hair inside a platform: the platform's changed byte
// decides whether the step wakes it.
static void rest_inside(RoomWorldTest *t, PhysicsBody *b, float (*lowest)(PhysicsBody *)) {
    b->velocity = {0.0f, 0.0f, 0.0f};
    b->angular_velocity = {0.0f, 0.0f, 0.0f};
    b->at_rest = 1;
    b->rest_countdown = 0;
    b->position.y += 0.005f - lowest(b);
    (void)t;
}

TEST_F(PinnedBehaviour, MarkedColliderWakesTheBodyOnItAndStaysMarked) {
    Mesh *platform = box_mesh({6.0f, 0.5f, 6.0f}, {0.0f, 0.25f, 0.0f});
    ASSERT_TRUE(phys_add_static_mesh(world, platform));
    PhysicsBody *b = crate({0.0f, -0.5f, 0.0f});

    rest_inside(this, b, lowest_y);
    step();
    EXPECT_EQ(b->velocity.y, 0.0f) << "an unmarked collider wakes nothing";

    rest_inside(this, b, lowest_y);
    platform->changed = 1;
    step();
    EXPECT_NE(b->velocity.y, 0.0f) << "woken and integrated";
    EXPECT_EQ(platform->changed, 1);
}

TEST_F(PinnedBehaviour, BodyWithoutTreeMeasuresItsPointSpeedsByItsRadius) {
    // A spinning sphere: its three axis points lie `radius` from the centre,
    // so the spin decides between moving (1.0 > 0.9) and still (0.8).
    for (float radius : {0.5f, 0.4f}) {
        PhysicsBody b;
        phys_body_init(&b);
        b.shape_type = PHYS_SHAPE_SPHERE;
        b.radius = radius;
        b.mass = 1.0f;
        b.position = {0.0f, -10.0f, 0.0f};
        phys_body_compute_inertia(&b);
        b.angular_velocity = {0.0f, 0.0f, 2.0f};
        world->body_count = 0;
        ASSERT_TRUE(phys_add_body(world, &b, 0));
        step();
        EXPECT_EQ(b.at_rest, radius < 0.45f ? 1 : 0) << "radius " << radius;
        EXPECT_TRUE(finite(&b));
        world->body_count = 0;
    }
}
