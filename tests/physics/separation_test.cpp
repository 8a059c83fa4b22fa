// Pair separation by shape pair, and the step-length query.
#include "physics/physics_separation.h"

#include "narrow_fixture.h"
#include "physics/physics_cylinder.h"
#include "physics/physics_step_query.h"

namespace {

// Places two bodies so that they overlap, calls phys_separate_pair once and reads back how far
// each centre has moved. The share of the overlap that each body moves depends on the shapes:
// 1/256 for two spheres, 1/128 for box against sphere, 1/64 for two box trees or two cylinders. A
// call changes the positions it works from, so a test that goes on to another case sets the
// positions again or empties the world first. The last test uses no pairs: it checks the query
// that compares a body's movement in one step with the smallest detail of its shape.
class SeparationTest : public NarrowTest {};

// With a radii sum of 2, the first distance gives an overlap of 0.01, below the 0.02 that is let
// pass, so the positions must stay exactly as set. At 1.5 the overlap is 0.5 and each sphere backs
// off by 0.5 / 256, about 0.00195.
TEST_F(SeparationTest, SpheresMoveByA256thOfTheOverlap) {
    PhysicsBody *a = sphere({0, 0, 0}, 1.0f);
    PhysicsBody *b = sphere({1.99f, 0, 0}, 1.0f);  // under 1% of the radii sum
    phys_separate_pair(world, a->index, b->index);
    EXPECT_VEC3_NEAR(a->position, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(b->position, 1.99f, 0, 0, 0);
    b->position.x = 1.5f;
    phys_separate_pair(world, a->index, b->index);
    EXPECT_NEAR(a->position.x, -0.5f / 256, 1e-7f);
    EXPECT_NEAR(b->position.x, 1.5f + 0.5f / 256, 1e-6f);
    a->position = b->position;  // coincident: no direction, nothing moves
    phys_separate_pair(world, a->index, b->index);
    // A direction made by dividing by the zero distance would leave NaN here, and NaN never
    // compares equal, so this line fails in that case too.
    EXPECT_EQ(a->position.x, b->position.x);
}

// The allowance is 0.00333 times the smaller radius. An overlap of 0.002 lies within it and
// nothing moves; 0.10333 leaves 0.1 beyond it, of which each body moves 1/64.
TEST_F(SeparationTest, BoxTreePairAllowanceOfTheSmallerRadius) {
    struct Case {
        float overlap;
        float moved;
    } cases[] = {{0.002f, 0.0f}, {0.10333f, 0.1f / 64}};
    for (const Case &c : cases) {
        world->body_count = 0;
        PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
        // The overlap is counted from a centre distance of 2.02, so the second case puts b at
        // about 1.91667.
        PhysicsBody *b = box_tree({2.02f - c.overlap, 0, 0}, {1, 1, 1});
        a->radius = 1.0f;
        // The radii are set by hand to be unequal. Taking the larger one would make the allowance
        // 0.0333 and the second move about 0.07 / 64, far outside the tolerance.
        b->radius = 10.0f;
        const float bx = b->position.x;
        phys_separate_pair(world, a->index, b->index);
        EXPECT_NEAR(a->position.x, -c.moved, 2e-6f) << c.overlap;
        EXPECT_NEAR(b->position.x, bx + c.moved, 2e-6f) << c.overlap;
        EXPECT_EQ(a->position.y, 0.0f);
    }
}

// Whether at_rest holds a body in place depends on the row of the pair, so the same layout, offset
// by 1.5 in y, is run once for each row.
TEST_F(SeparationTest, RestingBodiesStayOnlyInTheTreeRows) {
    // (3, 1): both move although the box rests.
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box({0, 1.5f, 0}, {1, 1, 1});
    b->at_rest = 1;
    phys_separate_pair(world, a->index, b->index);
    EXPECT_LT(a->position.y, 0.0f);
    EXPECT_GT(b->position.y, 1.5f);
    // (3, 3): the resting body stays, the other moves.
    world->body_count = 0;
    PhysicsBody *c = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *d = box_tree({0, 1.5f, 0}, {1, 1, 1});
    d->at_rest = 1;
    phys_separate_pair(world, c->index, d->index);
    EXPECT_LT(c->position.y, 0.0f);
    // Compared exactly, since a resting body must not move even by a rounding error.
    EXPECT_EQ(d->position.y, 1.5f);
}

TEST_F(SeparationTest, CylinderRows) {
    // Touching side by side but farther apart than the radii sum: no move.
    PhysicsBody *a = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 1.0f);
    PhysicsBody *b = cylinder({0.9f, 0, 0}, {0, 1, 0}, 0.5f, 1.0f);
    phys_separate_pair(world, a->index, b->index);
    EXPECT_LT(a->position.x, 0.0f);  // 0.9 < 1.0: moves by 0.1 / 64
    EXPECT_NEAR(a->position.x, -0.1f / 64, 1e-6f);
    // Crossed: the pair test touches, but the centres are farther apart than
    // the radii sum.
    a->position = {0, 0, 0};
    b->position = {1.2f, 0, 0};
    b->axis = {1, 0, 0};
    // With half its length being 2, b now reaches along x from -0.8 to 3.2 and so passes through
    // a's axis at x = 0.
    b->length = 4.0f;
    // Makes sure that the pair really touches. Without this, the unchanged positions below could
    // just as well come from a missed contact as from the distance of 1.2 against the radii sum of
    // 1.0.
    ASSERT_EQ(phys_collide_cylinder_pair(world, a->index, b->index, 0), 1);
    phys_separate_pair(world, a->index, b->index);
    EXPECT_EQ(a->position.x, 0.0f);
    EXPECT_EQ(b->position.x, 1.2f);
    // (5, 3) needs the cylinder's own shape tree.
    world->body_count = 0;
    PhysicsBody *c = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 1.0f);
    PhysicsBody *t = box_tree({0.9f, 0, 0}, {0.5f, 0.5f, 0.5f});
    phys_separate_pair(world, c->index, t->index);
    EXPECT_EQ(c->position.x, 0.0f);
    // The leaf reaches x = 0.5 and the box starts at 0.4, an overlap of 0.1. Nothing else changes
    // between the two calls, so the tree alone accounts for the move.
    c->shape_tree = make_leaf({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    phys_separate_pair(world, c->index, t->index);
    EXPECT_LT(c->position.x, 0.0f);
    EXPECT_GT(t->position.x, 0.9f);
}

TEST_F(SeparationTest, MeshPairsMoveBySixteenthsAlongTheCrossings) {
    PhysicsBody *a = body(PHYS_SHAPE_MESH_BOX_TREE, {0, 0, 0});
    // The turn of 30 degrees and the small offsets in y and z keep the faces and edges of the two
    // cubes from lining up, so their triangles cross at distinct places.
    PhysicsBody *b = body(PHYS_SHAPE_MESH_BOX_TREE, {0.9f, 0.1f, 0.05f}, {0, 30, 0});
    for (PhysicsBody *p : {a, b}) {
        p->attached_mesh = mesh([](Mesh *m) { meshgen_box(m, 1, 1, 1); }, translation(0, 0, 0));
        p->shape_tree = make_leaf({0, 0, 0}, {0.5f, 0.5f, 0.5f});
        // Half the diagonal of a unit cube, sqrt(0.75). The depth checked below must exceed the
        // allowance taken from it, about 0.0029.
        p->radius = 0.866f;
        carry_mesh(p);
    }
    phys_separate_pair(world, a->index, b->index);
    EXPECT_GT(world->separation_depth, 0.00333f * 0.866f);
    EXPECT_LT(a->position.x, 0.0f);
    EXPECT_GT(b->position.x, 0.9f);
    // A resting mesh body stays.
    Vec3 before = b->position;
    b->at_rest = 1;
    // The first separation moved both bodies, so the meshes are brought to the new poses before
    // the pair is tried again.
    carry_mesh(a);
    carry_mesh(b);
    phys_separate_pair(world, a->index, b->index);
    EXPECT_VEC3_NEAR(b->position, before.x, before.y, before.z, 0);
}

TEST_F(SeparationTest, BoxAgainstSphereByTheFaceAxes) {
    PhysicsBody *a = box({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = sphere({0, 1.5f, 0}, 1.0f);
    phys_separate_pair(world, a->index, b->index);
    EXPECT_NEAR(a->position.y, -0.5f / 128, 1e-6f);  // overlap 1 + 1 - 1.5
    EXPECT_NEAR(b->position.y, 1.5f + 0.5f / 128, 1e-6f);
    // At 2.5 the distance along y exceeds the two extents, 1 + 1, so there is no overlap left to
    // share out.
    b->position = {0, 2.5f, 0};
    a->position = {0, 0, 0};
    phys_separate_pair(world, a->index, b->index);  // apart along a face axis
    EXPECT_EQ(a->position.y, 0.0f);
}

// The answer is 1 once the movement exceeds the smallest detail: the radius of a sphere, the
// thinnest leaf half extent of a box tree, the smallest node radius of a sphere tree. A plain box
// answers 0 even for a length of 1000.
TEST(StepQueryTest, LengthAgainstTheSmallestDetail) {
    PhysicsWorld *world = phys_world_new();
    PhysicsBody bodies[5];
    for (PhysicsBody &b : bodies) phys_body_init(&b);
    bodies[0].shape_type = PHYS_SHAPE_SPHERE;
    bodies[0].radius = 0.5f;
    bodies[1].shape_type = PHYS_SHAPE_BOX;
    bodies[2].shape_type = PHYS_SHAPE_BOX_TREE;  // a thin leaf below an inner node
    // The thin leaf's 0.01 must decide, not the inner node's 5 or the other leaf's 1, so the query
    // has to go down to the leaves.
    bodies[2].shape_tree = make_node(OBB_NODE_INNER, {0, 0, 0}, {5, 5, 5}, make_leaf({0, 0, 0}, {1, 0.01f, 1}),
                                     make_leaf({1, 0, 0}, {1, 1, 1}));
    bodies[3].shape_type = PHYS_SHAPE_MESH_BOX_TREE;
    bodies[3].shape_tree = make_leaf({0, 0, 0}, {2, 0.3f, 2});
    bodies[4].shape_type = PHYS_SHAPE_SPHERE_TREE;
    bodies[4].sphere_tree = new SphereTree();
    bodies[4].sphere_tree->node_count = 3;
    bodies[4].sphere_tree->nodes = static_cast<SphereNode *>(malloc(3 * sizeof(SphereNode)));
    bodies[4].sphere_tree->nodes[0] = {{0, 0, 0}, 0.05f, {-1, -1, -1}, 1};
    bodies[4].sphere_tree->nodes[1] = {{0, 0, 0}, 9.0f, {-1, -1, -1}, 1};
    bodies[4].sphere_tree->nodes[2] = {{0, 0, 0}, 0.01f, {0, 1, -1}, 2};  // the root is never compared
    // Added in array order, so that a case's body number is also the body's index in the world.
    for (PhysicsBody &b : bodies) phys_add_body(world, &b, 1);
    const Vec3 none = {0, 0, 0};
    struct Case {
        int body;
        float length;
        uint8_t expected;
    } cases[] = {{0, 0.4f, 0}, {0, 0.6f, 1}, {1, 1000.0f, 0}, {2, 0.005f, 0}, {2, 0.02f, 1},
                 {3, 0.2f, 0}, {3, 0.31f, 1}, {4, 0.04f, 0}, {4, 0.06f, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(phys_body_step_query(world, c.body, c.length, 0, 0, none, 1.0f), c.expected)
            << c.body << " " << c.length;
        // The same movement given as twice the speed, along another axis, for half the time: 0.6 *
        // 2 * 0.5 is again 0.6, so the answer must not change.
        EXPECT_EQ(phys_body_step_query(world, c.body, 0, c.length * 2, 0, none, 0.5f), c.expected);
        EXPECT_EQ(phys_body_step_query(world, c.body, 0, 0, 0, none, 1.0f), 0);
    }
    for (PhysicsBody &b : bodies) phys_body_release(&b);
    phys_world_delete(world);
}

}  // namespace
