// Body construction and release.
#include "records/physics_body.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "geometry/mesh.h"

namespace {

// The comparison is exact, with no tolerance. In the flat array the diagonal sits at indices 0, 5,
// 10 and 15, the multiples of 5 below 16; the other twelve elements must be 0.
bool is_identity(const Matrix4 &m) {
    for (int i = 0; i < 16; i++)
        if (m.m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

TEST(PhysicsBody, InitSetsConstructionValuesAndLeavesThePoseAlone) {
    PhysicsBody *body = new PhysicsBody();
    // The values set here differ from those init writes, so a field that init skips cannot pass
    // the checks below by chance.
    body->position = {1, 2, 3};
    body->orientation = {0.5f, 0.5f, 0.5f, 0.5f};
    body->mass = 7.0f;
    body->velocity = {4, 0, 0};
    body->index = 9;
    body->kind = 1;
    body->shape_type = PHYS_SHAPE_CYLINDER;
    body->impulse = {1, 1, 1};
    body->local_motion = -1.0f;
    // Element 3 is off the diagonal, so writing only the ones of an identity matrix would leave
    // this 5 behind and fail the check.
    body->world_matrix.m[3] = 5.0f;

    phys_body_init(body);
    EXPECT_TRUE(is_identity(body->inertia));
    EXPECT_TRUE(is_identity(body->inverse_inertia));
    EXPECT_TRUE(is_identity(body->world_inverse_inertia));
    EXPECT_TRUE(is_identity(body->world_inertia));
    EXPECT_TRUE(is_identity(body->world_matrix));
    EXPECT_TRUE(is_identity(body->rotation_matrix));
    EXPECT_TRUE(is_identity(body->spare_matrix_b));
    EXPECT_EQ(body->index, 0);
    EXPECT_EQ(body->kind, 0);
    EXPECT_EQ(body->shape_type, PHYS_SHAPE_NONE);
    EXPECT_EQ(body->impulse.x, 0.0f);
    EXPECT_EQ(body->world_collision, 1);
    EXPECT_EQ(body->support_push, 1);
    EXPECT_EQ(body->accumulate_impulse, 0);
    EXPECT_EQ(body->mesh_collision, 0);
    EXPECT_EQ(body->friction, 0.3f);
    EXPECT_EQ(body->shape_tree, nullptr);
    EXPECT_EQ(body->overlap_body, nullptr);
    // The owner's values survive construction.
    EXPECT_EQ(body->position.y, 2.0f);
    EXPECT_EQ(body->orientation.x, 0.5f);
    EXPECT_EQ(body->mass, 7.0f);
    EXPECT_EQ(body->velocity.x, 4.0f);
    EXPECT_EQ(body->local_motion, -1.0f);
    delete body;
}

// The body is on the stack, so release may free only what the body points to; the struct itself
// must stay readable afterwards.
TEST(PhysicsBody, ReleaseFreesOwnedShapesAndKeepsTheRest) {
    PhysicsBody body;
    phys_body_init(&body);
    // A tree with every child link in use, child0 included.
    ObbNode *root = new ObbNode();
    root->child0 = new ObbNode();
    root->child1 = new ObbNode();
    root->child2 = new ObbNode();
    // Root, child1, child1, child2 makes a chain four nodes deep, so release has to descend
    // through different links.
    root->child1->child1 = new ObbNode();
    root->child1->child1->child2 = new ObbNode();
    body.shape_tree = root;
    body.sphere_tree = new SphereTree();
    body.sphere_tree->node_count = 3;
    // The array comes from calloc and the tree that holds it from new, so each needs its own
    // matching way of being freed.
    body.sphere_tree->nodes = static_cast<SphereNode *>(calloc(3, sizeof(SphereNode)));
    body.cell_grid = new ShapeCellGrid();
    Mesh *mesh = mesh_new();
    body.attached_mesh = mesh;
    body.mass = 3.0f;

    phys_body_release(&body);
    // These must be null again, or the second release below would free the same memory twice.
    EXPECT_EQ(body.shape_tree, nullptr);
    EXPECT_EQ(body.sphere_tree, nullptr);
    EXPECT_EQ(body.cell_grid, nullptr);
    EXPECT_EQ(body.attached_mesh, mesh);  // the game's mesh is not freed
    EXPECT_EQ(body.mass, 3.0f);
    phys_body_release(&body);  // a second release finds nothing
    mesh_destroy(mesh);
}

} // namespace
