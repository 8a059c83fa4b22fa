// Two box nodes: the separating-axis test, the separation fields of leaf pairs
// and the segment-through-face contacts with their normals.
#include "physics/physics_box_overlap.h"

#include "narrow_fixture.h"

namespace {

// Runs pairs of box trees through phys_box_overlap and checks its answer and what it leaves in the
// world. With record 0 the tests look at the touch answer and, for two leaves, the separation
// depth and axes. With record 1 they look at the contacts appended from contact_count on, and the
// answer can be 0 although the boxes touch. Poses come from the fixture, and a test that moves a
// body by hand calls pose before it asks again.
class BoxOverlapTest : public NarrowTest {
protected:
    int overlap(PhysicsBody *a, PhysicsBody *b, int record) {
        return phys_box_overlap(world, a->index, b->index, a->shape_tree, b->shape_tree, record);
    }
};

TEST_F(BoxOverlapTest, ZeroGapAfterTheMarginTouchesAnyGapSeparates) {
    // Each half extent grows by the margin, so the faces reach 1.0625 + 1.0625 = 2.125, exactly
    // the distance of the centres. The next float above that already separates them.
    phys_contact_margin = 0.0625f;  // exact in binary, so the zero gap is exact
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box_tree({2.125f, 0, 0}, {1, 1, 1});
    EXPECT_EQ(overlap(a, b, 0), 1);
    b->position.x = nextafterf(2.125f, 3.0f);
    pose(b);
    EXPECT_EQ(overlap(a, b, 0), 0);
}

TEST_F(BoxOverlapTest, OverlapOnlyThroughTheMarginsAppendsNothing) {
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    // The bare boxes are 0.01 apart along x and y, while the two margins of 0.01 add up to 0.02.
    // The boxes therefore touch with record 0, yet give no contact with record 1.
    PhysicsBody *b = box_tree({2.01f, 2.01f, 0}, {1, 1, 1});
    EXPECT_EQ(overlap(a, b, 0), 1);
    EXPECT_EQ(overlap(a, b, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
}

TEST_F(BoxOverlapTest, SeparationFieldsOfLeafPairsOnly) {
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box_tree({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    // Values the test could not produce itself, so a field that is left unwritten shows up.
    world->separation_depth = 7.0f;
    world->separation_axes[0] = {1, 2, 3};
    ASSERT_EQ(overlap(a, b, 0), 1);
    EXPECT_EQ(world->separation_depth, 0.0f);  // same centre: |D| = 0 is never beaten
    for (const Vec3 &axis : world->separation_axes) EXPECT_VEC3_NEAR(axis, 0, 0, 0, 0);

    // An inner node or a pass-through node on either side leaves them alone.
    for (uint8_t kind : {OBB_NODE_INNER, OBB_NODE_PASS}) {
        world->separation_depth = 7.0f;
        world->separation_axes[1] = {4, 5, 6};
        // One body alone changes its kind, and the swapped call below puts that node on the other
        // side of the pair.
        a->shape_tree->kind = kind;
        EXPECT_EQ(overlap(a, b, 0), 1);
        EXPECT_EQ(overlap(b, a, 0), 1);
        EXPECT_EQ(world->separation_depth, 7.0f);
        EXPECT_VEC3_NEAR(world->separation_axes[1], 4, 5, 6, 0);
    }
}

TEST_F(BoxOverlapTest, LeastOverlapAxisAndItsSigns) {
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box_tree({0, 1.5f, 0.1f}, {1, 1, 1});
    ASSERT_EQ(overlap(a, b, 0), 1);
    // Along y the widened halves sum to 2.02 and the centres are 1.5 apart, which leaves 0.52.
    // Along z 1.92 is left, so y wins.
    EXPECT_NEAR(world->separation_depth, 2.02f - 1.5f, 1e-5f);
    // Axis 1 (A's y) is the best: R1 = R2 = L, R3 = -L.
    EXPECT_VEC3_NEAR(world->separation_axes[0], 0, 1, 0, 1e-6f);
    EXPECT_VEC3_NEAR(world->separation_axes[1], 0, 1, 0, 1e-6f);
    EXPECT_VEC3_NEAR(world->separation_axes[2], 0, -1, 0, 1e-6f);
    // Along z (axis 2 of A) the signs turn: R1 = R2 = -L.
    b->position = {0, 0.1f, 1.5f};
    pose(b);
    ASSERT_EQ(overlap(a, b, 0), 1);
    // B still lies on the positive side, so the turned sign belongs to the axis and not to the
    // direction of the offset.
    EXPECT_VEC3_NEAR(world->separation_axes[0], 0, 0, -1, 1e-6f);
    EXPECT_VEC3_NEAR(world->separation_axes[2], 0, 0, 1, 1e-6f);
}

TEST_F(BoxOverlapTest, SixthAxisIsNeverTheBest) {
    // B's third axis has the least overlap; the fields get A's third axis.
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1}, {0, 10, 0});
    PhysicsBody *b = box_tree({0, 0, 1.9f}, {1, 1, 1});
    ASSERT_EQ(overlap(a, b, 0), 1);
    const float m = phys_contact_margin;
    Vec3 az = {a->rotation_matrix.m[8], a->rotation_matrix.m[9], a->rotation_matrix.m[10]};
    // Half the length of B's widened box projected on A's z axis. B is not turned, so the absolute
    // components are simply summed.
    float reach_b = (fabsf(az.x) + fabsf(az.y) + fabsf(az.z)) * (1 + m);
    float expected = (1 + m) + reach_b - fabsf(az.z * 1.9f);
    float sixth = (1 + m) + (fabsf(az.x) + fabsf(az.y) + fabsf(az.z)) * (1 + m) - 1.9f;
    // Makes sure the pose really tests the rule: the sixth axis leaves about 0.280 and A's third
    // about 0.309, yet the larger one is expected in the fields.
    ASSERT_LT(sixth, expected);
    EXPECT_NEAR(world->separation_depth, expected, 1e-5f);
    EXPECT_VEC3_NEAR(world->separation_axes[0], -az.x, -az.y, -az.z, 1e-6f);
}

TEST_F(BoxOverlapTest, EdgeThroughTheWholeBoxGetsTheEdgeNormal) {
    // Turned by 45 degrees, the long box has an edge at y = 1.5 - 0.707 = 0.793, inside B. It runs
    // past B at both ends and so crosses the faces at z = -1.01 and 1.01, which makes two
    // contacts. Their normal is still +y, not the z of the faces crossed.
    PhysicsBody *a = box_tree({0, 1.5f, 0}, {0.5f, 0.5f, 3.0f}, {0, 0, 45});
    PhysicsBody *b = box_tree({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(overlap(a, b, 1), 1);
    ASSERT_EQ(world->contact_count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_VEC3_NEAR(normal(i), 0, 1, 0, 1e-5f);
        EXPECT_NEAR(fabsf(point(i).z), 1.01f, 1e-5f);
        EXPECT_EQ(world->contact_other[i], b->index);
        EXPECT_EQ(world->contact_kind[i], PHYS_CONTACT_BODY);
    }
}

TEST_F(BoxOverlapTest, EdgeEndingInsideGetsTheFaceNormal) {
    // The low edge now ends inside B at both ends. The four sloping edges that rise from its ends
    // cross the top face at y = 1.01, one contact each.
    PhysicsBody *a = box_tree({0, 1.5f, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 45});
    PhysicsBody *b = box_tree({0, 0, 0}, {1, 1, 1});
    world->contact_depth[0] = 42.0f;
    ASSERT_EQ(overlap(a, b, 1), 1);
    ASSERT_EQ(world->contact_count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC3_NEAR(normal(i), 0, 1, 0, 1e-6f);
        EXPECT_NEAR(point(i).y, 1.01f, 1e-5f);
    }
    EXPECT_EQ(world->contact_depth[0], 42.0f);  // the depth is left as it was
}

TEST_F(BoxOverlapTest, EdgeInAFacePlaneGivesNothing) {
    phys_contact_margin = 0.0625f;
    // The widened bottom of A and the widened top of B both lie at y = 1.0625. That counts as
    // touching but gives no contact.
    PhysicsBody *a = box_tree({0.5f, 2.125f, 0.5f}, {1, 1, 1});
    PhysicsBody *b = box_tree({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(overlap(a, b, 0), 1);
    EXPECT_EQ(overlap(a, b, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
}

TEST_F(BoxOverlapTest, SecondPassContactsNameBodyBAndPointTowardA) {
    box_tree({50, 0, 0}, {1, 1, 1});  // slot 0, unused
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    // Standing on a corner, the small box reaches down to about y = 0.859, so its edges cross A's
    // top face at 1.01.
    PhysicsBody *b = box_tree({0, 1.2f, 0.5f}, {0.2f, 0.2f, 0.2f}, {45, 0, 45});
    ASSERT_EQ(overlap(a, b, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_EQ(world->contact_other[i], b->index);
        EXPECT_VEC3_NEAR(normal(i), 0, -1, 0, 1e-6f);  // minus A's +y face normal
        EXPECT_NEAR(point(i).y, 1.01f, 1e-5f);
    }
}

TEST_F(BoxOverlapTest, FullContactArraysDropContactsAndSayItOnce) {
    PhysicsBody *a = box_tree({0, 1.5f, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 45});
    PhysicsBody *b = box_tree({0, 0, 0}, {1, 1, 1});
    static int messages = 0;
    // The lambda can use this without a capture because it is static. It then keeps its value
    // between runs, hence the reset.
    messages = 0;
    log_set_sink([](const char *area, const char *, void *) { messages += std::string(area) == "physics"; },
                 nullptr);
    // One slot is free and this pose yields four contacts, so the first call stores one and the
    // second none. Both still answer 1.
    world->contact_count = PHYS_MAX_CONTACTS - 1;
    EXPECT_EQ(overlap(a, b, 1), 1);
    EXPECT_EQ(overlap(a, b, 1), 1);
    log_set_sink(nullptr, nullptr);
    EXPECT_EQ(world->contact_count, PHYS_MAX_CONTACTS);
    EXPECT_EQ(messages, 1);
}

}  // namespace
