// The variant steps and the step dispatch: what they leave out (impulses,
// hinge chains, liquid surfaces), how they share an impulse among the entries
// of one partner, and which step the dispatch runs.
#include "log_capture.h"
#include "narrow_fixture.h"
#include "physics/physics_joints.h"
#include "physics/physics_pair.h"
#include "physics/physics_shapes.h"
#include "physics/physics_step.h"

namespace {

class StepVariantsTest : public NarrowTest {
protected:
    void SetUp() override {
        NarrowTest::SetUp();
        world->substeps = 1;
        world->adaptive_substeps = 0;
        world->time_step = 0.05f;
        world->gravity = 9.81f;
        world->rest_frames = 0;
        world->tree_depth_limit = 0;
    }
    PhysicsBody *ball(Vec3 pos, float radius, float mass) {
        PhysicsBody *b = sphere(pos, radius);
        b->mass = mass;
        phys_body_compute_inertia(b);
        return b;
    }
    // A box tree whose `leaves` leaves are the same box of half extents h.
    PhysicsBody *stacked_leaves(Vec3 pos, Vec3 h, int leaves, float mass) {
        ObbNode *root = make_leaf({0, 0, 0}, h);
        if (leaves == 3) {
            delete root;
            ObbNode *inner = make_node(OBB_NODE_INNER, {0, 0, 0}, h, make_leaf({0, 0, 0}, h), make_leaf({0, 0, 0}, h));
            root = make_node(OBB_NODE_INNER, {0, 0, 0}, h, make_leaf({0, 0, 0}, h), inner);
        }
        PhysicsBody *b = body(PHYS_SHAPE_BOX_TREE, pos);
        b->shape_tree = root;
        b->mass = mass;
        phys_body_compute_inertia(b);
        return b;
    }
    // A ball driven into a heavy box tree of 1 or 3 identical leaves with no
    // gravity; the ball's force after one step of `run` is its response.
    float response(void (*run)(PhysicsWorld *), int leaves) {
        world->gravity = 0.0f;
        PhysicsBody *v = ball({0.0f, 0.0f, 0.0f}, 0.5f, 1.0f);
        stacked_leaves({0.0f, 0.9f, 0.0f}, {1.0f, 0.5f, 1.0f}, leaves, 1000.0f);
        v->velocity = {0.0f, 2.0f, 0.0f};
        pose(world->bodies[0]);
        pose(world->bodies[1]);
        world->contact_count = 0;
        EXPECT_EQ(phys_collide_pair(world, 0, 1, 1), 1);
        EXPECT_EQ(world->contact_count, leaves);
        run(world);
        return v->force.y;
    }
};

TEST_F(StepVariantsTest, VariantsIgnoreTheImpulse) {
    for (void (*run)(PhysicsWorld *) : {phys_step_mode1_alt, phys_step_mode0}) {
        PhysicsBody *b = ball({0.0f, 0.0f, 0.0f}, 0.5f, 1.0f);
        b->impulse = {5.0f, 0.0f, 0.0f};
        b->impulse_point = b->position;
        run(world);
        run(world);
        EXPECT_EQ(b->velocity.x, 0.0f);
        EXPECT_EQ(b->impulse.x, 5.0f);
        EXPECT_GT(b->velocity.y, 0.0f);  // gravity still acts
        world->body_count = 0;
    }
}

TEST_F(StepVariantsTest, EntriesOfOnePartnerShareTheResponse) {
    const float variant_one = response(phys_step_mode1_alt, 1);
    world->body_count = 0;
    const float variant_three = response(phys_step_mode1_alt, 3);
    world->body_count = 0;
    const float grouped_one = response(phys_step_mode0, 1);
    world->body_count = 0;
    const float grouped_three = response(phys_step_mode0, 3);
    // The ball is pushed back (toward -y) in every case.
    for (float f : {variant_one, variant_three, grouped_one, grouped_three}) EXPECT_LT(f, -1.0f);
    // Three responses of a third each in the variant; one response of a
    // third for the group in mode 0.
    EXPECT_NEAR(variant_three, variant_one, 1e-3f * fabsf(variant_one));
    EXPECT_NEAR(grouped_three, grouped_one / 3.0f, 1e-3f * fabsf(grouped_one));
}

TEST_F(StepVariantsTest, DispatchRunsTheStepOfTheModeAndVariant) {
    PhysicsBody *b = ball({0.0f, 0.0f, 0.0f}, 0.5f, 1.0f);
    world->planes[0][0] = 0.0f;
    world->planes[0][1] = -1.0f;
    world->planes[0][2] = 0.0f;
    world->planes[0][3] = 10.0f;  // a floor far below
    world->plane_restitution[0] = 0.1f;
    world->plane_count = 1;
    struct Case {
        int32_t mode;
        uint8_t variant;
        bool impulse_used, groups_written, stepped;
    };
    const Case cases[] = {
        {1, 0, true, false, true},   // the room worlds' step
        {1, 1, false, false, true},  // its variant
        {0, 0, false, true, true},   // mode 0, variant byte ignored
        {0, 1, false, true, true},
        {2, 0, false, false, false},  // nothing
        {-1, 1, false, false, false},
    };
    for (const Case &c : cases) {
        b->position = {0.0f, 0.0f, 0.0f};
        b->velocity = {0.0f, 0.0f, 0.0f};
        b->force = {0.0f, 0.0f, 0.0f};
        b->at_rest = 0;
        b->impulse = {5.0f, 0.0f, 0.0f};
        b->impulse_point = b->position;
        world->step_mode = c.mode;
        world->step_variant = c.variant;
        world->contact_group_count = -7;
        phys_step_substeps_taken = -1;
        phys_world_step(world);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " variant " << int(c.variant));
        EXPECT_EQ(phys_step_substeps_taken != -1, c.stepped);
        EXPECT_EQ(b->velocity.x > 0.0f, c.impulse_used);
        EXPECT_EQ(world->contact_group_count != -7, c.groups_written);
        EXPECT_EQ(b->force.y == 9.81f, c.stepped);  // gravity assigned by a step
    }
}

TEST_F(StepVariantsTest, HingeChainIsNotSolvedAndSaidOnce) {
    world->substeps = 4;
    PhysicsBody *a = stacked_leaves({0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, 1, 1.0f);
    PhysicsBody *b = stacked_leaves({1.2f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, 1, 1.0f);
    ASSERT_NE(phys_joint_add_three_point(world, a, b, {0.6f, 0, 0}, {0, 1, 0}, {-0.6f, 0, 0}, {0, 1, 0}), nullptr);
    PhysicsBody *c = stacked_leaves({5.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, 1, 1.0f);
    PhysicsBody *d = stacked_leaves({6.2f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, 1, 1.0f);
    ASSERT_NE(phys_joint_add_two_point(world, c, d, {0.6f, 0, 0}, {-0.6f, 0, 0}), nullptr);
    for (PhysicsBody *body : {a, b, c, d}) body->force = {0.0f, 9.81f, 0.0f};
    LogCapture log;
    phys_step_mode1_alt(world);
    int said = 0;
    for (const auto &m : log.messages) said += m.second.find("hinge") != std::string::npos;
    EXPECT_EQ(said, 1);
    // The hinge's bodies stay where they were; the ball-jointed pair falls.
    EXPECT_EQ(a->position.y, 0.0f);
    EXPECT_EQ(b->position.y, 0.0f);
    EXPECT_GT(c->position.y, 0.0f);
    EXPECT_GT(d->position.y, 0.0f);
    EXPECT_EQ(c->chain_index, 1);
    EXPECT_TRUE(std::isfinite(c->position.y));
}

TEST_F(StepVariantsTest, LiquidPlaneIsSolidToTheVariants) {
    world->record_contacts = 1;
    world->planes[0][0] = 0.0f;
    world->planes[0][1] = -1.0f;
    world->planes[0][2] = 0.0f;
    world->planes[0][3] = 0.0f;  // surface y = 0
    world->plane_restitution[0] = -1.0f;
    world->plane_friction[0] = 0.0f;
    world->plane_count = 1;
    PhysicsBody *b = ball({0.0f, -0.45f, 0.0f}, 0.5f, 1.0f);
    struct Case {
        void (*run)(PhysicsWorld *);
        bool solid;
    };
    for (const Case &c : {Case{phys_step_mode1_alt, true}, Case{phys_step_mode0, true}, Case{phys_step_mode1, false}}) {
        b->position = {0.0f, -0.45f, 0.0f};
        b->velocity = {0.0f, 2.0f, 0.0f};
        b->at_rest = 0;
        c.run(world);
        bool plane_record = false;
        for (const ListNode<ContactRecord> *n = world->contact_log.first; n; n = n->next)
            plane_record |= n->value.kind == CONTACT_RECORD_PLANE;
        EXPECT_EQ(plane_record, c.solid);
        EXPECT_EQ((b->contact_flags & 1) != 0, c.solid);
    }
}

}  // namespace
