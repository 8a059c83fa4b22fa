// Cylinders against cylinders, spheres, sphere trees and box nodes.
#include "physics/physics_cylinder.h"

#include "narrow_fixture.h"

namespace {

class CylinderTest : public NarrowTest {};

TEST_F(CylinderTest, ParallelCylindersSideBySide) {
    PhysicsBody *a = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 1.0f);
    PhysicsBody *b = cylinder({0.9f, 0, 0}, {0, 1, 0}, 0.5f, 0.5f);
    ASSERT_EQ(phys_collide_cylinder_pair(world, a->index, b->index, 1), 1);
    ASSERT_GE(world->contact_count, 3);
    for (int i = 0; i < 3; i++) {  // the near-parallel stage: three alike
        EXPECT_VEC3_NEAR(normal(i), -1, 0, 0, 1e-6f);
        EXPECT_VEC3_NEAR(point(i), 0.4f, 0, 0, 1e-6f);
        EXPECT_EQ(world->contact_depth[i], 0.0f);
        EXPECT_EQ(world->contact_other[i], b->index);
    }
    b->position.x = 1.1f;
    EXPECT_EQ(phys_collide_cylinder_pair(world, a->index, b->index, 0), 0);
    // Coincident centres: a usable normal.
    b->position = a->position;
    world->contact_count = 0;
    ASSERT_EQ(phys_collide_cylinder_pair(world, a->index, b->index, 1), 1);
    EXPECT_VEC3_NEAR(normal(0), 0, -1, 0, 0);
}

TEST_F(CylinderTest, CrossedCylindersWhoseRimsMissTheCaps) {
    PhysicsBody *a = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 10.0f);
    PhysicsBody *b = cylinder({0.9f, 0, 0}, {0, 0, 1}, 0.5f, 10.0f);
    ASSERT_EQ(phys_collide_cylinder_pair(world, a->index, b->index, 1), 1);
    ASSERT_EQ(world->contact_count, 2);  // the two roots of stage 2, nothing from the caps
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(point(i).x, 0.4f, 1e-5f);
        EXPECT_NEAR(fabsf(point(i).z), 0.3f, 1e-4f);
        EXPECT_LT(normal(i).x, 0.0f);  // toward A's centre
        EXPECT_EQ(world->contact_depth[i], 0.0f);
    }
}

TEST_F(CylinderTest, RimOnACap) {
    // B stands on A's top cap (y = 0.5), sunk into it by 0.1.
    PhysicsBody *a = cylinder({0, 0, 0}, {0, 1, 0}, 1.0f, 1.0f);
    PhysicsBody *b = cylinder({0.5f, 0.9f, 0}, {0, 1, 0}, 0.3f, 1.0f);
    for (int i = 0; i < 8; i++) world->contact_depth[i] = 5.0f;
    ASSERT_EQ(phys_collide_cylinder_pair(world, a->index, b->index, 1), 1);
    bool cap_contact = false;
    for (int i = 0; i < world->contact_count; i++)
        if (fabsf(normal(i).y + 1.0f) < 1e-6f) {  // -a1 at A's top cap, where B's rim crosses it
            cap_contact = true;
            EXPECT_VEC3_NEAR(point(i), 0.2f, 0.5f, 0, 1e-5f);
            EXPECT_EQ(world->contact_depth[i], 5.0f);  // left as it was
        }
    EXPECT_TRUE(cap_contact);
}

TEST_F(CylinderTest, CylinderAgainstSphere) {
    PhysicsBody *c = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 2.0f);
    PhysicsBody *s = sphere({0.8f, 0.5f, 0}, 0.4f);
    ASSERT_EQ(phys_collide_cylinder_sphere(c->index, world, s->index, 0.8f, 0.5f, 0, 0.4f, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_EQ(world->contact_other[0], s->index);
    EXPECT_LT(normal(0).x, 0.0f);  // from the sphere toward the cylinder's centre
    EXPECT_EQ(phys_collide_cylinder_sphere(c->index, world, s->index, 0.95f, 0.5f, 0, 0.4f, 0), 0);
    EXPECT_EQ(phys_collide_cylinder_sphere(c->index, world, s->index, 0.0f, 1.45f, 0, 0.4f, 0), 0);  // past the end
    ASSERT_EQ(phys_cylinder_sphere_flipped(c->index, world, s->index, 0.8f, 0.5f, 0, 0.4f, 1), 1);
    EXPECT_EQ(world->contact_other[1], c->index);
    EXPECT_VEC3_NEAR(normal(1), -normal(0).x, -normal(0).y, -normal(0).z, 1e-6f);
    // Coincident centres.
    ASSERT_EQ(phys_collide_cylinder_sphere(c->index, world, s->index, 0, 0, 0, 0.4f, 1), 1);
    EXPECT_VEC3_NEAR(normal(2), 0, -1, 0, 0);
}

TEST_F(CylinderTest, SphereTreeNodesBelowTheLimitAreWhole) {
    PhysicsBody *c = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 2.0f);
    // A level-2 root that touches the cylinder over a child that does not.
    PhysicsBody *t = sphere_tree({0.9f, 0, 0}, {{{5, 0, 0}, 0.1f, {-1, -1, -1}, 1}, {{0, 0, 0}, 0.5f, {0, -1, -1}, 2}},
                                 0.5f);
    EXPECT_EQ(phys_collide_cylinder_spheretree(world, c->index, t->index, 1, 0), 1);  // limit 3: whole
    world->tree_depth_limit = 2;
    EXPECT_EQ(phys_collide_cylinder_spheretree(world, c->index, t->index, 1, 0), 0);  // descends to the child
    world->tree_depth_limit = 3;
    ASSERT_EQ(phys_collide_spheretree_cylinder(world, t->index, c->index, 1, 1), 1);
    EXPECT_EQ(world->contact_other[0], c->index);
    EXPECT_GT(normal(0).x, 0.0f);  // from the cylinder toward the tree
}

TEST_F(CylinderTest, CylinderAgainstABoxNode) {
    PhysicsBody *c = cylinder({0, 0, 0}, {0, 1, 0}, 0.9f, 1.0f);
    PhysicsBody *t = box_tree({1.2f, 0.3f, 0}, {0.5f, 0.5f, 0.5f});
    ASSERT_EQ(phys_collide_cylinder_boxtree(world, c->index, t->index, t->shape_tree, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_EQ(world->contact_other[i], t->index);
        Vec3 in = {c->position.x - point(i).x, c->position.y - point(i).y, c->position.z - point(i).z};
        EXPECT_GT(normal(i).x * in.x + normal(i).y * in.y + normal(i).z * in.z, 0.0f) << i;  // into the cylinder
    }
    int first = world->contact_count;
    ASSERT_EQ(phys_collide_boxtree_cylinder(world, t->index, c->index, t->shape_tree, 1), 1);
    for (int i = first; i < world->contact_count; i++) {
        EXPECT_EQ(world->contact_other[i], c->index);
        Vec3 in = {c->position.x - point(i).x, c->position.y - point(i).y, c->position.z - point(i).z};
        EXPECT_LT(normal(i).x * in.x + normal(i).y * in.y + normal(i).z * in.z, 0.0f);  // toward the box tree
    }
    t->position = {1.5f, 0, 1.5f};  // beside the cylinder's curve, clear of it
    pose(t);
    EXPECT_EQ(phys_cylinder_vs_box_node(world, c->index, t->index, t->shape_tree, 0), 0);
    // Lying cylinder: the across directions follow its axis.
    PhysicsBody *lying = cylinder({0, 0, 0}, {1, 0, 0}, 0.3f, 4.0f, {0, 0, 0});
    t->position = {1.5f, 0.6f, 0};
    pose(t);
    EXPECT_EQ(phys_cylinder_vs_box_node(world, lying->index, t->index, t->shape_tree, 0), 1);
    t->position = {1.5f, 0.9f, 0};
    pose(t);
    EXPECT_EQ(phys_cylinder_vs_box_node(world, lying->index, t->index, t->shape_tree, 0), 0);
}

}  // namespace
