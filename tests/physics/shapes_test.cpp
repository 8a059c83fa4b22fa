// Shapes: the setters, the inertia of each shape with its bounding radius,
// and the reset of a world's bodies.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh.h"
#include "log_capture.h"
#include "physics/physics_body.h"
#include "physics/physics_shapes.h"
#include "physics/physics_world.h"

namespace {

// Gives each test a body that is set up on construction and released at the end of its scope, so a
// failed assertion leaves nothing behind. The tests fill in shape, mass and size, call the inertia
// computation, a setter or the world reset, and compare the fields with values worked out by hand.
// Inertia is checked together with its inverse and the bounding radius, because one call updates
// all three.
struct Body : PhysicsBody {
    Body() { phys_body_init(this); }
    ~Body() { phys_body_release(this); }
    // Makes a tree of a single root. Only its half extents are set, being what the tree cases take
    // their inertia and radius from.
    void give_tree(Vec3 half) {
        shape_tree = new ObbNode();
        shape_tree->half_extents = half;
    }
};

// In a flat array of 16 the diagonal of a 4x4 matrix lies at the multiples of 5: 0, 5, 10 and 15.
// Every other element must be exactly zero.
void expect_diagonal(const Matrix4 &m, float xx, float yy, float zz) {
    EXPECT_FLOAT_EQ(m.m[0], xx);
    EXPECT_FLOAT_EQ(m.m[5], yy);
    EXPECT_FLOAT_EQ(m.m[10], zz);
    EXPECT_EQ(m.m[15], 1.0f);
    for (int i = 0; i < 16; i++)
        if (i % 5 != 0) {
            EXPECT_EQ(m.m[i], 0.0f) << i;
        }
}

// Boxes and tree roots use m / 3 times the sum of the squares of the other two half extents: mass
// 12 with {1, 2, 3} gives 4 * (4 + 9) = 52, 4 * (1 + 9) = 40 and 4 * (1 + 4) = 20. The sphere
// gives 2/5 * 5 * 1 = 2. The cylinder lies along z: 4 * (3 + 9) / 12 = 4 across the axis and 4 / 2
// = 2 about it.
TEST(Inertia, PerShape) {
    const float keep = 7.0f;  // a radius the shape must not touch
    const struct {
        const char *name;
        int32_t shape;
        float mass;
        Vec3 half;          // box half extents, or the tree root's
        bool tree;
        // When set, a mesh box tree is computed as a sphere from its radius, and the tree's
        // extents are ignored.
        uint8_t as_sphere;
        float radius, length;
        Vec3 expected;
        // Half the diagonal for a box, a box tree and a mesh box tree, such as sqrt(1 + 4 + 9).
        // The other shapes must leave the radius as it was given.
        float expected_radius;
    } cases[] = {
        {"box", PHYS_SHAPE_BOX, 6, {1, 1, 1}, false, 0, keep, 0, {4, 4, 4}, sqrtf(3.0f)},
        {"sphere", PHYS_SHAPE_SPHERE, 5, {}, false, 0, 1, 0, {2, 2, 2}, 1},
        {"cylinder", PHYS_SHAPE_CYLINDER, 4, {}, false, 0, 1, 3, {4, 4, 2}, 1},
        {"box tree", PHYS_SHAPE_BOX_TREE, 12, {1, 2, 3}, true, 0, keep, 0, {52, 40, 20}, sqrtf(14.0f)},
        {"sphere tree", PHYS_SHAPE_SPHERE_TREE, 12, {1, 2, 3}, true, 0, keep, 0, {52, 40, 20}, keep},
        {"mesh box tree", PHYS_SHAPE_MESH_BOX_TREE, 12, {1, 2, 3}, true, 0, keep, 0, {52, 40, 20}, sqrtf(14.0f)},
        {"mesh tree as sphere", PHYS_SHAPE_MESH_BOX_TREE, 5, {1, 2, 3}, true, 1, 1, 0, {2, 2, 2}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Body body;
        body.shape_type = c.shape;
        body.mass = c.mass;
        body.half_extents = c.half;
        body.radius = c.radius;
        body.length = c.length;
        body.tree_as_sphere = c.as_sphere;
        if (c.tree) body.give_tree(c.half);
        phys_body_compute_inertia(&body);
        expect_diagonal(body.inertia, c.expected.x, c.expected.y, c.expected.z);
        expect_diagonal(body.inverse_inertia, 1.0f / c.expected.x, 1.0f / c.expected.y, 1.0f / c.expected.z);
        EXPECT_FLOAT_EQ(body.radius, c.expected_radius);
    }
}

// The tensor is filled in beforehand with three different values, which shows that it is neither
// replaced nor reordered. Powers of two have exact inverses.
TEST(Inertia, UnknownShapeKeepsTheTensorAndInvertsIt) {
    for (int32_t shape : {0, 9}) {
        Body body;
        body.shape_type = shape;
        body.mass = 3;
        body.radius = 2;
        mat4_identity(&body.inertia);
        body.inertia.m[0] = 2;
        body.inertia.m[5] = 4;
        body.inertia.m[10] = 8;
        phys_body_compute_inertia(&body);
        expect_diagonal(body.inertia, 2, 4, 8);
        expect_diagonal(body.inverse_inertia, 0.5f, 0.25f, 0.125f);
        EXPECT_EQ(body.radius, 2.0f);
    }
}

// A missing tree must not crash the computation. The tensor ends up as the identity, the radius
// keeps its value and the log names the cause.
TEST(Inertia, TreeShapeWithoutTreeIsReported) {
    Body body;
    body.shape_type = PHYS_SHAPE_BOX_TREE;
    body.mass = 1;
    body.radius = 2;
    // Has to exist before the computation, or the message would be gone by the time it is looked
    // for.
    LogCapture log;
    phys_body_compute_inertia(&body);
    expect_diagonal(body.inertia, 1, 1, 1);
    EXPECT_EQ(body.radius, 2.0f);
    EXPECT_TRUE(log.has("physics", "no shape tree"));
}

TEST(ShapeSetters, SetTheirFields) {
    Body body;
    Mesh *mesh = mesh_new();
    body.attached_mesh = mesh;
    // Before each setter the flags it should clear are set, so that a zero afterwards must have
    // been written by the setter and not left over.
    body.tree_as_sphere = 1;
    phys_body_set_shape6(&body);
    EXPECT_EQ(body.shape_type, PHYS_SHAPE_MESH_BOX_TREE);
    EXPECT_EQ(body.mesh_collision, 1);
    EXPECT_EQ(body.tree_as_sphere, 0);
    EXPECT_EQ(body.attached_mesh, mesh);

    body.tree_as_sphere = 1;
    phys_body_set_shape6_plain(&body);
    EXPECT_EQ(body.shape_type, PHYS_SHAPE_MESH_BOX_TREE);
    EXPECT_EQ(body.mesh_collision, 0);
    EXPECT_EQ(body.tree_as_sphere, 0);

    body.mesh_collision = 1;
    phys_body_set_shape3(&body);
    EXPECT_EQ(body.shape_type, PHYS_SHAPE_BOX_TREE);
    EXPECT_EQ(body.mesh_collision, 0);
    EXPECT_EQ(body.attached_mesh, nullptr);
    // The last setter only dropped the body's pointer, so the mesh is still the test's to free.
    mesh_destroy(mesh);
}

TEST(ShapeSetters, AxisIsMadeUnitAndLengthIsOne) {
    Body body;
    // The vector (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    phys_body_set_axis(&body, 0.5f, 0, 3, 4);
    EXPECT_EQ(body.radius, 0.5f);
    EXPECT_FLOAT_EQ(body.axis.y, 0.6f);
    EXPECT_FLOAT_EQ(body.axis.z, 0.8f);
    EXPECT_EQ(body.length, 1.0f);

    body.length = 9;
    // A zero vector has no direction and must stay zero. Dividing by its length would give NaN,
    // which fails the comparison with 0. The length of 9 set before shows that the call writes the
    // 1 itself.
    phys_body_set_axis(&body, 2, 0, 0, 0);
    EXPECT_EQ(body.axis.x + body.axis.y + body.axis.z, 0.0f);
    EXPECT_EQ(body.length, 1.0f);
    EXPECT_EQ(body.radius, 2.0f);
}

TEST(ResetBodies, StopsEveryBodyAndComputesItsInertia) {
    PhysicsWorld *world = phys_world_new();
    phys_world_reset_bodies(world);  // an empty world: nothing to do
    EXPECT_EQ(world->body_count, 0);

    Body a, b;
    a.shape_type = PHYS_SHAPE_SPHERE;
    a.mass = 5;
    a.radius = 1;
    a.velocity = {1, 2, 3};
    a.angular_velocity = {4, 5, 6};
    // A half turn about x, with w stored first. It differs from the identity, so the check on
    // orientation_start shows that the current orientation was copied there.
    a.orientation = {0, 1, 0, 0};
    b.shape_type = PHYS_SHAPE_BOX;
    b.mass = 6;
    b.half_extents = {1, 1, 1};
    b.force = {7, 8, 9};
    ASSERT_TRUE(phys_add_body(world, &a, 0));
    ASSERT_TRUE(phys_add_body(world, &b, 0));
    phys_world_reset_bodies(world);
    EXPECT_EQ(a.velocity.x + a.velocity.y + a.velocity.z, 0.0f);
    EXPECT_EQ(a.angular_velocity.x + a.angular_velocity.y + a.angular_velocity.z, 0.0f);
    EXPECT_EQ(a.orientation_start.x, 1.0f);
    expect_diagonal(a.inertia, 2, 2, 2);
    EXPECT_EQ(b.force.x + b.force.y + b.force.z, 0.0f);
    expect_diagonal(b.inertia, 4, 4, 4);
    // The world is deleted while a and b still exist; they are released afterwards, when they go
    // out of scope.
    phys_world_delete(world);
}

}  // namespace
