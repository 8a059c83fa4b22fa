// Joints: the creators and their chains, the gathering of a chain's bodies,
// the constraint matrix with its blocks and the hinge hold rule, the refused
// limits, a chain that grows after its first build, and the joints that go
// with a body that leaves play.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "log_capture.h"
#include "physics/physics_body.h"
#include "physics/physics_joints.h"
#include "physics/physics_world.h"

namespace {

struct Body : PhysicsBody {
    Body() { phys_body_init(this); }
};

using Matrix = std::unique_ptr<DenseMatrix, void (*)(DenseMatrix *)>;

Matrix build(PhysicsJoint *chain, int hold) { return Matrix(phys_joints_build_matrices(chain, hold), densematrix_release); }

float at(const Matrix &j, int32_t r, int32_t c) { return j->data[r * j->cols + c]; }

// Row r of J over the six columns of solver body k.
std::vector<float> row_of(const Matrix &j, int32_t r, int32_t k) {
    std::vector<float> v;
    for (int32_t c = 0; c < 6; c++) v.push_back(at(j, r, 6 * k + c));
    return v;
}

bool columns_zero(const Matrix &j, int32_t k) {
    for (int32_t r = 0; r < j->rows; r++)
        for (int32_t c = 0; c < 6; c++)
            if (at(j, r, 6 * k + c) != 0.0f) return false;
    return true;
}

class JointTest : public testing::Test {
protected:
    void SetUp() override { world = phys_world_new(); }
    void TearDown() override { phys_world_delete(world); }
    PhysicsWorld *world = nullptr;
};

TEST_F(JointTest, TwoBallJointsMakeAThreeBodyChain) {
    Body a, b, c;
    PhysicsJoint *first = phys_joint_add_two_point(world, &a, &b, {1, 2, 3}, {0, 0, 0});
    ASSERT_NE(first, nullptr);
    PhysicsJoint *second = phys_joint_chain_two_point(first, &b, &c, {0, 1, 0}, {2, 0, 0});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(world->joint_chain_count, 1);
    EXPECT_EQ(world->joint_chains[0], first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(a.kind + b.kind + c.kind, 3);

    Matrix j = build(first, 1);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->rows, 8);
    EXPECT_EQ(j->cols, 18);
    EXPECT_EQ(a.solver_index, 0);
    EXPECT_EQ(b.solver_index, 1);
    EXPECT_EQ(c.solver_index, 2);
    EXPECT_EQ(first->chain_body_count, 3);
    EXPECT_EQ(first->solver_body_count, 3);
    EXPECT_EQ(first->joint_count, 2);
    EXPECT_EQ(first->row_total, 8);
    EXPECT_EQ(first->row_offsets[1], 4);
    EXPECT_EQ(first->row_counts[0], 4);
    EXPECT_EQ(second->ordinal, 1);

    // Joint 0, body A with r = (1, 2, 3) and s = 1.
    EXPECT_EQ(row_of(j, 0, 0), (std::vector<float>{0, 3, -2, 1, 0, 0}));
    EXPECT_EQ(row_of(j, 1, 0), (std::vector<float>{-3, 0, 1, 0, 1, 0}));
    EXPECT_EQ(row_of(j, 2, 0), (std::vector<float>{2, -1, 0, 0, 0, 1}));
    EXPECT_EQ(row_of(j, 3, 0), (std::vector<float>{1, 2, 3, 0, 0, 0}));
    // Joint 1 starts at row 4: body B with r = (0, 1, 0), s = 1; body C with
    // r = (2, 0, 0), s = -1, whose last row keeps r's sign.
    EXPECT_EQ(row_of(j, 4, 1), (std::vector<float>{0, 0, -1, 1, 0, 0}));
    EXPECT_EQ(row_of(j, 5, 2), (std::vector<float>{0, 0, -2, 0, -1, 0}));
    EXPECT_EQ(row_of(j, 7, 2), (std::vector<float>{2, 0, 0, 0, 0, 0}));
    // Joint 0 does not reach body C, nor joint 1 body A.
    for (int32_t r = 0; r < 4; r++) EXPECT_EQ(row_of(j, r, 2), std::vector<float>(6, 0.0f));
    for (int32_t r = 4; r < 8; r++) EXPECT_EQ(row_of(j, r, 0), std::vector<float>(6, 0.0f));
}

TEST_F(JointTest, JointPointsTurnWithTheBody) {
    Body a, b;
    phys_body_set_euler(&a, 0, 0, 90);
    phys_body_rotation_matrix(&a, &a.rotation_matrix);
    PhysicsJoint *joint = phys_joint_add_two_point(world, &a, &b, {1, 0, 0}, {0, 0, 0});
    Matrix j = build(joint, 0);
    Vec3 r = {a.rotation_matrix.m[0], a.rotation_matrix.m[1], a.rotation_matrix.m[2]};  // (1, 0, 0) x R
    EXPECT_FLOAT_EQ(at(j, 3, 0), r.x);
    EXPECT_FLOAT_EQ(at(j, 3, 1), r.y);
    EXPECT_NEAR(fabsf(r.y), 1.0f, 1e-6f);
}

TEST_F(JointTest, AnchorBodyIsOwnedAndItsColumnsStayZero) {
    Body a, b;
    PhysicsJoint *anchor = phys_joint_add_anchor(world, &a, {5, 6, 7}, {1, 0, 0});
    ASSERT_NE(anchor, nullptr);
    PhysicsBody *fixed = anchor->body_b;
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->owned_by_world, 1);
    EXPECT_EQ(fixed->kind, 0);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(anchor->type, PHYS_JOINT_ANCHOR);
    EXPECT_EQ(anchor->anchor_point.y, 6.0f);
    EXPECT_EQ(world->body_count, 0);  // not in the body table
    ASSERT_NE(phys_joint_chain_two_point(anchor, &a, &b, {0, 0, 1}, {0, 0, -1}), nullptr);

    Matrix j = build(anchor, 1);
    EXPECT_EQ(j->rows, 8);
    EXPECT_EQ(j->cols, 18);
    EXPECT_EQ(anchor->chain_bodies[0], &a);
    EXPECT_EQ(anchor->chain_bodies[1], fixed);
    EXPECT_EQ(anchor->chain_bodies[2], &b);
    EXPECT_TRUE(columns_zero(j, 1));
    EXPECT_EQ(row_of(j, 0, 0), (std::vector<float>{0, 0, 0, 1, 0, 0}));
}

TEST_F(JointTest, TwoAnchorsOnOneBodyMakeTwoAnchorBodies) {
    Body a;
    PhysicsJoint *first = phys_joint_add_anchor(world, &a, {0, 0, 0}, {1, 0, 0});
    PhysicsJoint *second = phys_joint_chain_anchor(first, &a, {0, 0, 0}, {-1, 0, 0});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->body_b, second->body_b);
    EXPECT_EQ(phys_joint_chain_bodies(first), 3);
    EXPECT_EQ(second->body_b->solver_index, 2);
    // phys_world_clear (in TearDown) deletes both; the sanitizer build checks it.
}

// A body record moved to another address takes its joints along, in every
// chain and in the gathered bodies; the anchor bodies and other bodies stay.
TEST_F(JointTest, AMovedBodyTakesItsJointsAlong) {
    Body a, b, c, moved;
    PhysicsJoint *pinned = phys_joint_add_anchor(world, &b, {0, 0, 0}, {1, 0, 0});
    ASSERT_NE(phys_joint_chain_two_point(pinned, &a, &b, {0, 1, 0}, {0, -1, 0}), nullptr);
    PhysicsJoint *hinge = phys_joint_add_three_point(world, &c, &b, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0});
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(phys_joint_chain_bodies(pinned), 3);
    PhysicsBody *anchor = pinned->body_b;

    phys_joints_replace_body(world, &b, &moved);
    EXPECT_EQ(pinned->body_a, &moved);
    EXPECT_EQ(pinned->body_b, anchor);
    EXPECT_EQ(pinned->next->body_a, &a);
    EXPECT_EQ(pinned->next->body_b, &moved);
    EXPECT_EQ(hinge->body_a, &c);
    EXPECT_EQ(hinge->body_b, &moved);
    EXPECT_EQ(pinned->chain_bodies[0], &moved);
    EXPECT_EQ(pinned->chain_bodies[1], anchor);
    EXPECT_EQ(pinned->chain_bodies[2], &a);
    EXPECT_EQ(phys_joint_chain_bodies(pinned), 3);
}

// A body leaving play takes every joint that holds it: the chains keep their
// other joints in order (a chain that lost its first joint starts at the next
// one), a chain left empty leaves the table, and a body that no joint holds
// any more is free. The chains that are left build their matrices anew.
TEST_F(JointTest, ADroppedBodyTakesItsJointsAlong) {
    Body a, b, c, d, e, f, g, loose;
    PhysicsJoint *pinned = phys_joint_add_anchor(world, &a, {0, 1, 0}, {});
    phys_joint_chain_two_point(pinned, &a, &b, {}, {});
    PhysicsJoint *pair = phys_joint_add_two_point(world, &c, &d, {}, {});
    PhysicsJoint *led = phys_joint_add_two_point(world, &b, &e, {}, {});
    PhysicsJoint *hinge = phys_joint_chain_three_point(led, &e, &f, {}, {1, 0, 0}, {}, {1, 0, 0});
    phys_joint_add_two_point(world, &g, &b, {}, {});
    Matrix before = build(led, 1);
    ASSERT_EQ(world->joint_chain_count, 4);

    phys_joints_drop_body(world, &loose);  // held by no joint: nothing changes
    EXPECT_EQ(world->joint_chain_count, 4);

    phys_joints_drop_body(world, &b);
    ASSERT_EQ(world->joint_chain_count, 3);
    EXPECT_EQ(world->joint_chains[0], pinned);
    EXPECT_EQ(pinned->next, nullptr);
    EXPECT_EQ(world->joint_chains[1], pair);
    EXPECT_EQ(world->joint_chains[2], hinge);
    EXPECT_EQ(hinge->next, nullptr);
    EXPECT_EQ(world->joint_chains[3], nullptr);
    EXPECT_EQ(g.kind, 0) << "its only joint went";
    EXPECT_EQ(a.kind + e.kind + f.kind, 3) << "still held";
    Matrix pin_rows = build(pinned, 1);
    EXPECT_EQ(pin_rows->rows, 4);
    EXPECT_EQ(pin_rows->cols, 12);
    Matrix hinge_rows = build(hinge, 1);
    EXPECT_EQ(hinge_rows->rows, 5);
    EXPECT_EQ(hinge_rows->cols, 12);
    EXPECT_EQ(hinge->joint_count, 1);

    phys_joints_drop_body(world, &a);  // with the anchor body the world owned
    ASSERT_EQ(world->joint_chain_count, 2);
    EXPECT_EQ(world->joint_chains[0], pair);
    EXPECT_EQ(world->joint_chains[1], hinge);
    phys_joints_drop_body(world, &f);
    phys_joints_drop_body(world, &d);
    EXPECT_EQ(world->joint_chain_count, 0);
    EXPECT_EQ(c.kind + e.kind, 0);
    EXPECT_EQ(d.kind, 1) << "the dropped body itself is left to its owner";
}

TEST_F(JointTest, HingeRowsFromTheAxes) {
    Body a, b;
    PhysicsJoint *hinge = phys_joint_add_three_point(world, &a, &b, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1});
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->type, PHYS_JOINT_HINGE);
    EXPECT_EQ(a.kind + b.kind, 2);
    Matrix j = build(hinge, 1);
    EXPECT_EQ(j->rows, 5);
    EXPECT_EQ(j->cols, 12);
    EXPECT_EQ(hinge->row_counts[0], 5);
    EXPECT_EQ(row_of(j, 3, 0), (std::vector<float>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(row_of(j, 4, 0), (std::vector<float>{-1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row_of(j, 3, 1), (std::vector<float>{0, -1, 0, 0, 0, 0}));
    EXPECT_EQ(row_of(j, 4, 1), (std::vector<float>{1, 0, 0, 0, 0, 0}));
}

TEST_F(JointTest, HingeHoldRule) {
    const struct {
        int32_t flags_a, flags_b;
        int hold;
        bool a_placed, b_placed;
    } cases[] = {
        {1, 0, 1, false, true}, {0, 2, 1, true, false}, {3, 1, 1, true, true},
        {1, 0, 0, true, true},  {0, 0, 1, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags_a << " " << c.flags_b << " " << c.hold);
        PhysicsWorld *w = phys_world_new();
        Body a, b;
        a.contact_flags = c.flags_a;
        b.contact_flags = c.flags_b;
        a.contact_hold = b.contact_hold = 1;
        PhysicsJoint *hinge = phys_joint_add_three_point(w, &a, &b, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0});
        Matrix j = build(hinge, c.hold);
        // Row 0's linear x column is s for a placed block.
        EXPECT_EQ(at(j, 0, 3), c.a_placed ? 1.0f : 0.0f);
        EXPECT_EQ(at(j, 0, 9), c.b_placed ? -1.0f : 0.0f);
        EXPECT_EQ(a.contact_hold, c.a_placed ? 0 : 1);
        EXPECT_EQ(b.contact_hold, c.b_placed ? 0 : 1);
        phys_world_delete(w);
    }
}

TEST_F(JointTest, ChainGrownAfterItsFirstBuild) {
    Body a, b, c, d;
    PhysicsJoint *first = phys_joint_add_two_point(world, &a, &b, {}, {});
    Matrix j1 = build(first, 1);
    EXPECT_EQ(j1->rows, 4);
    phys_joint_chain_three_point(first, &b, &c, {}, {1, 0, 0}, {}, {1, 0, 0});
    phys_joint_chain_two_point(first, &c, &d, {}, {});
    Matrix j2 = build(first, 1);
    EXPECT_EQ(j2->rows, 13);
    EXPECT_EQ(j2->cols, 24);
    EXPECT_EQ(first->joint_count, 3);
    EXPECT_EQ(first->row_offsets[2], 9);
    EXPECT_EQ(first->row_counts[1], 5);
    EXPECT_EQ(at(j2, 9, 6 * 2 + 3), 1.0f);  // body C leads the third joint
}

TEST_F(JointTest, LimitsAreRefused) {
    LogCapture log;
    Body bodies[PHYS_MAX_CHAIN_BODIES + 1];
    PhysicsJoint *chain = phys_joint_add_two_point(world, &bodies[0], &bodies[1], {}, {});
    for (int32_t i = 1; i + 1 < PHYS_MAX_CHAIN_BODIES; i++)
        ASSERT_NE(phys_joint_chain_two_point(chain, &bodies[i], &bodies[i + 1], {}, {}), nullptr) << i;
    EXPECT_EQ(phys_joint_chain_bodies(chain), PHYS_MAX_CHAIN_BODIES);
    // A 33rd distinct body, by a ball joint or a new anchor body, is refused;
    // a joint between bodies already in the chain is not.
    EXPECT_EQ(phys_joint_chain_two_point(chain, &bodies[31], &bodies[32], {}, {}), nullptr);
    EXPECT_EQ(phys_joint_chain_anchor(chain, &bodies[0], {}, {}), nullptr);
    EXPECT_EQ(phys_joint_chain_three_point(chain, &bodies[32], &bodies[0], {}, {}, {}, {}), nullptr);
    EXPECT_TRUE(log.has("physics", "at most 32 distinct bodies"));
    EXPECT_NE(phys_joint_chain_two_point(chain, &bodies[0], &bodies[5], {}, {}), nullptr);
    EXPECT_EQ(bodies[32].kind, 0);
    Matrix j = build(chain, 1);
    EXPECT_EQ(j->cols, 6 * PHYS_MAX_CHAIN_BODIES);

    for (int32_t i = 1; i < PHYS_MAX_JOINT_CHAINS; i++)
        ASSERT_NE(phys_joint_add_anchor(world, &bodies[0], {}, {}), nullptr) << i;
    EXPECT_EQ(world->joint_chain_count, PHYS_MAX_JOINT_CHAINS);
    EXPECT_EQ(phys_joint_add_two_point(world, &bodies[0], &bodies[1], {}, {}), nullptr);
    EXPECT_EQ(phys_joint_add_anchor(world, &bodies[0], {}, {}), nullptr);
    EXPECT_EQ(phys_joint_add_three_point(world, &bodies[0], &bodies[1], {}, {}, {}, {}), nullptr);
    EXPECT_EQ(world->joint_chain_count, PHYS_MAX_JOINT_CHAINS);
    EXPECT_TRUE(log.has("physics", "128 joint chains"));
    phys_world_clear(world);
    EXPECT_EQ(world->joint_chain_count, 0);
}

}  // namespace
