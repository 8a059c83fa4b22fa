// Worlds: construction, the body table's slot rules, clearing, the static
// world's touch question and the contact log.
#include <gtest/gtest.h>

#include "physics/physics_body.h"
#include "physics/physics_pair.h"
#include "physics/physics_world.h"

namespace {

// Drives a physics world through its public calls and reads its fields back. Bodies are owned by
// the tests, and the world's table stores only pointers to them, so tests compare addresses as
// well as counts. Adding a body fills in its slot data and picks its enclosing body, removal
// reshuffles slots, and pair queries write into the world's contact arrays when the record flag is
// set. The first fixture makes a fresh world per test, while the second uses the global static
// world, which outlives a test's local bodies.
PhysicsBody make_sphere(float x, float radius) {
    PhysicsBody body;
    phys_body_init(&body);
    body.shape_type = PHYS_SHAPE_SPHERE;
    body.position = {x, 0, 0};
    body.radius = radius;
    return body;
}

class PhysicsWorldTest : public testing::Test {
protected:
    void SetUp() override { world = phys_world_new(); }
    // Runs after the test's local bodies are gone, while the table may still point at them, so
    // deleting a world must not touch its table bodies.
    void TearDown() override { phys_world_delete(world); }
    PhysicsWorld *world = nullptr;
};

TEST_F(PhysicsWorldTest, InitialSettings) {
    EXPECT_EQ(world->contact_log.first, nullptr);
    EXPECT_EQ(world->contact_log.count, 0);
    EXPECT_EQ(world->contact_log.cached_index, -1);
    EXPECT_EQ(world->step_variant, 0);
    EXPECT_EQ(world->tree_depth_limit, 3);
    EXPECT_EQ(world->plane_count, 0);
    EXPECT_EQ(world->body_count, 0);
    EXPECT_FLOAT_EQ(world->gravity, 9.81f);
    EXPECT_EQ(world->time_step, 1.0f);
    EXPECT_EQ(world->joint_chain_count, 0);
    EXPECT_EQ(world->collider_count, 0);
    EXPECT_EQ(world->record_contacts, 0);
    EXPECT_EQ(world->final_pair_separation, 0);
    EXPECT_EQ(world->step_mode, 1);
    EXPECT_EQ(world->rest_frames, 0);
    EXPECT_EQ(world->substep_pair_separation, 0);
    EXPECT_EQ(world->adaptive_substeps, 1);
    EXPECT_EQ(world->substep_ceiling, 16);
    EXPECT_NE(world->work_buffer, nullptr);
    // Each collider slot starts with no face tree, all switches off and a matrix that has 1 on the
    // diagonal and no x translation (m[12]).
    for (const MeshCollider &c : world->colliders) {
        EXPECT_EQ(c.face_tree.root, nullptr);
        EXPECT_EQ(c.matrix.m[0], 1.0f);
        EXPECT_EQ(c.matrix.m[12], 0.0f);
        EXPECT_EQ(c.enabled + c.use_matrix + c.hold_pose, 0);
    }
}

TEST_F(PhysicsWorldTest, AddFillsTheNextSlot) {
    PhysicsBody a, b;
    phys_body_init(&a);
    phys_body_init(&b);
    // Stale values set on purpose: adding the body must overwrite both.
    b.always_pair = 1;
    b.overlap_body = &a;
    ASSERT_TRUE(phys_add_body(world, &a, 0));
    ASSERT_TRUE(phys_add_body(world, &b, 1));
    EXPECT_EQ(world->body_count, 2);
    EXPECT_EQ(world->bodies[1], &b);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.always_pair, 0);
    EXPECT_EQ(b.overlap_body, nullptr);  // shapeless bodies touch nothing
    EXPECT_TRUE(phys_find_body(world, &a));
    EXPECT_TRUE(phys_find_body(world, &b));
    PhysicsBody c;
    EXPECT_FALSE(phys_find_body(world, &c));
}

TEST_F(PhysicsWorldTest, FullTableRefusesTheBody) {
    // One body more than the table holds, in static storage to keep the big array off the stack.
    static PhysicsBody bodies[PHYS_MAX_BODIES + 1];
    for (int i = 0; i < PHYS_MAX_BODIES; i++) ASSERT_TRUE(phys_add_body(world, &bodies[i], 1));
    EXPECT_FALSE(phys_add_body(world, &bodies[PHYS_MAX_BODIES], 1));
    EXPECT_EQ(world->body_count, PHYS_MAX_BODIES);
    EXPECT_FALSE(phys_find_body(world, &bodies[PHYS_MAX_BODIES]));
}

// All but the far body touch the probe at x = 0.5: the two radius-2 spheres lie 0.5 and 1.5 away,
// within the radius sum of 3. The far one is 99.5 away against a sum of 51. Equal radii keep the
// earlier slot, so first wins over second.
TEST_F(PhysicsWorldTest, EnclosingBodyIsTheLargestTouchingFreeBody) {
    PhysicsBody small = make_sphere(0.5f, 1.0f);
    PhysicsBody first = make_sphere(1.0f, 2.0f);
    PhysicsBody second = make_sphere(-1.0f, 2.0f);    // same radius, later slot
    PhysicsBody jointed = make_sphere(0.0f, 5.0f);    // larger, but jointed
    PhysicsBody zero = make_sphere(0.0f, 0.0f);
    PhysicsBody far = make_sphere(100.0f, 50.0f);     // larger, not touching
    phys_add_body(world, &zero, 0);
    phys_add_body(world, &first, 0);
    phys_add_body(world, &second, 0);
    phys_add_body(world, &jointed, 1);
    phys_add_body(world, &far, 0);
    // Added last, because the enclosing body is chosen during the add from bodies already in the
    // table.
    phys_add_body(world, &small, 0);
    EXPECT_EQ(small.overlap_body, &first);

    // Only jointed or radius-0 bodies before it: no enclosing body.
    PhysicsWorld *other = phys_world_new();
    PhysicsBody probe = make_sphere(0.0f, 1.0f);
    phys_add_body(other, &zero, 0);
    phys_add_body(other, &jointed, 1);
    phys_add_body(other, &probe, 0);
    EXPECT_EQ(probe.overlap_body, nullptr);
    phys_world_delete(other);
}

TEST_F(PhysicsWorldTest, RemoveSlotRules) {
    PhysicsBody a, b, c;
    for (PhysicsBody *body : {&a, &b, &c}) {
        phys_body_init(body);
        phys_add_body(world, body, 0);
    }
    // The links are set by hand, since shapeless bodies get none when added; removing their target
    // must clear them.
    b.overlap_body = &a;
    c.overlap_body = &a;
    phys_remove_body(world, &a);  // slot 0 of three: slot 2 moves in
    EXPECT_EQ(world->body_count, 2);
    EXPECT_EQ(world->bodies[0], &c);
    EXPECT_EQ(world->bodies[1], &b);
    // After a removal, index can no longer be used to find a body's slot.
    EXPECT_EQ(c.index, 2);  // the moved body keeps its old index
    EXPECT_EQ(b.overlap_body, nullptr);
    EXPECT_EQ(c.overlap_body, nullptr);

    phys_remove_body(world, &b);  // the last slot: only the count drops
    EXPECT_EQ(world->body_count, 1);
    EXPECT_EQ(world->bodies[0], &c);

    phys_remove_body(world, &a);  // absent: nothing happens
    EXPECT_EQ(world->body_count, 1);
    // c sits in slot 0 with index 2, so this works only if removal searches by pointer and not by
    // index.
    phys_remove_body(world, &c);
    EXPECT_EQ(world->body_count, 0);
    phys_remove_body(world, &c);  // empty table
    EXPECT_EQ(world->body_count, 0);
}

// The table holds a, b, a. Removal stops at the first match, and the last slot fills the gap,
// leaving a, b.
TEST_F(PhysicsWorldTest, BodyAddedTwiceIsRemovedOnceFromItsFirstSlot) {
    PhysicsBody a, b;
    phys_body_init(&a);
    phys_body_init(&b);
    phys_add_body(world, &a, 0);
    phys_add_body(world, &b, 0);
    phys_add_body(world, &a, 0);
    phys_remove_body(world, &a);
    EXPECT_EQ(world->body_count, 2);
    EXPECT_EQ(world->bodies[0], &a);  // the second copy moved into slot 0
    EXPECT_EQ(world->bodies[1], &b);
    EXPECT_TRUE(phys_find_body(world, &a));
}

TEST_F(PhysicsWorldTest, ClearDeletesAnchorBodiesOnlyAndIsSafeTwice) {
    PhysicsBody a, b;
    phys_body_init(&a);
    phys_body_init(&b);
    a.mass = 2.0f;
    phys_add_body(world, &a, 1);
    phys_add_body(world, &b, 1);
    // Chain 0: an anchor of a, then a ball joint between a and b.
    PhysicsBody *anchor = phys_body_init(new PhysicsBody());
    // The world owns this body, so it comes from the heap; a and b live on the stack and must
    // never be freed by a clear.
    anchor->owned_by_world = 1;
    anchor->shape_tree = new ObbNode();  // released with the anchor
    PhysicsJoint *j0 = new PhysicsJoint();
    j0->type = PHYS_JOINT_ANCHOR;
    j0->body_a = &a;
    j0->body_b = anchor;
    // These come from calloc, so they must be released with free, not delete.
    j0->row_offsets = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    j0->row_counts = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    PhysicsJoint *j1 = new PhysicsJoint();
    j1->type = PHYS_JOINT_BALL;
    j1->body_a = &a;
    j1->body_b = &b;
    j0->next = j1;
    // Only the head is stored in the world; the second joint is reached through next.
    world->joint_chains[0] = j0;
    world->joint_chain_count = 1;
    world->plane_count = 2;

    phys_world_clear(world);
    EXPECT_EQ(world->body_count, 0);
    EXPECT_EQ(world->plane_count, 0);
    EXPECT_EQ(world->collider_count, 0);
    EXPECT_EQ(world->joint_chain_count, 0);
    EXPECT_EQ(a.mass, 2.0f);  // table bodies keep their fields
    EXPECT_EQ(a.kind, 1);
    // The chain is already released, so a second clear must not walk it again.
    phys_world_clear(world);
    EXPECT_EQ(world->joint_chain_count, 0);
}

// The centres are 2.005 apart and the radii add up to 2, so a gap of 0.005 still counts as
// touching, while 0.02 does not. Without the record flag the answer is the same but no contact is
// stored.
TEST_F(PhysicsWorldTest, SpherePairRecordsOneContact) {
    PhysicsBody a = make_sphere(0.0f, 1.0f);
    PhysicsBody b = make_sphere(2.005f, 1.0f);
    phys_add_body(world, &a, 1);
    phys_add_body(world, &b, 1);
    world->contact_count = 0;
    EXPECT_EQ(phys_collide_pair(world, 0, 1, 0), 1);
    EXPECT_EQ(world->contact_count, 0);
    EXPECT_EQ(phys_sphere_pair(world, 0, 1, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    // The normal points from the second body towards the first, and the point lies on the first
    // sphere's surface at x = 1.
    EXPECT_FLOAT_EQ(world->contact_normal[0].x, -1.0f);
    EXPECT_FLOAT_EQ(world->contact_point[0].x, 1.0f);
    EXPECT_EQ(world->contact_kind[0], PHYS_CONTACT_BODY);
    EXPECT_EQ(world->contact_other[0], 1);
    b.position.x = 2.02f;
    EXPECT_EQ(phys_sphere_pair(world, 0, 1, 1), 0);
    EXPECT_EQ(world->contact_count, 1);
}

TEST_F(PhysicsWorldTest, ContactArraysRefuseEntriesBeyondTheirCapacity) {
    // Jumps to one free entry: the first reserve returns that index, the next returns -1 and
    // leaves the count alone.
    world->contact_count = PHYS_MAX_CONTACTS - 1;
    EXPECT_EQ(phys_contact_reserve(world), PHYS_MAX_CONTACTS - 1);
    EXPECT_EQ(phys_contact_reserve(world), -1);
    EXPECT_EQ(world->contact_count, PHYS_MAX_CONTACTS);
    PhysicsBody a = make_sphere(0.0f, 1.0f);
    PhysicsBody b = make_sphere(1.0f, 1.0f);
    phys_add_body(world, &a, 1);
    phys_add_body(world, &b, 1);
    EXPECT_EQ(phys_sphere_pair(world, 0, 1, 1), 1);  // still answers, writes nothing
    EXPECT_EQ(world->contact_count, PHYS_MAX_CONTACTS);
}

TEST_F(PhysicsWorldTest, ContactLogAppendsAtTheTail) {
    // Append returns the new node for the caller to fill in; the log keeps ownership.
    ListNode<ContactRecord> *first = list_phys_contact_append(&world->contact_log);
    first->value.kind = CONTACT_RECORD_PLANE;
    first->value.closing_speed = -4.0f;
    ListNode<ContactRecord> *second = list_phys_contact_append(&world->contact_log);
    EXPECT_EQ(world->contact_log.count, 2);
    EXPECT_EQ(world->contact_log.first, first);
    EXPECT_EQ(world->contact_log.last, second);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(world->contact_log.cached_index, -1);
    // phys_world_delete frees the nodes (checked under AddressSanitizer).
}

class StaticWorldTouchTest : public testing::Test {
protected:
    void SetUp() override { phys_static_world_startup(); }
    void TearDown() override { phys_static_world_shutdown(); }
};

TEST_F(StaticWorldTouchTest, TouchQuestionNeedsBothBodiesInTheStaticWorld) {
    PhysicsBody a = make_sphere(0.0f, 1.0f);
    PhysicsBody b = make_sphere(1.5f, 1.0f);
    phys_body_set_euler(&a, 0, 0, 0);
    phys_body_set_euler(&b, 0, 0, 0);
    phys_add_body(&physics_world_static, &a, 0);
    // A marker value: if the query rebuilds the matrix, 99 is replaced by the body's x position.
    a.world_matrix.m[12] = 99.0f;
    EXPECT_EQ(phys_bodies_touch(&a, &b), 0);
    EXPECT_EQ(a.world_matrix.m[12], 99.0f);  // unchanged when a body is absent
    phys_add_body(&physics_world_static, &b, 0);
    // The centres are 1.5 apart, less than the radius sum of 2.
    EXPECT_EQ(phys_bodies_touch(&a, &b), 1);
    EXPECT_EQ(a.world_matrix.m[12], 0.0f);   // rebuilt for the query
    EXPECT_EQ(b.world_matrix.m[12], 1.5f);
    // Both bodies are locals, so they must leave the global table before the test returns.
    phys_remove_body(&physics_world_static, &a);
    phys_remove_body(&physics_world_static, &b);
    EXPECT_EQ(physics_world_static.body_count, 0);
}

}  // namespace
