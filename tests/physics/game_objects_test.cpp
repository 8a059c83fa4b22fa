// World objects built the way the game builds them (one leaf box over the
// whole mesh, an attached mesh with its edge table and cell grid, the inertia
// reset) against a room floor registered as a world's static collider.
#include "narrow_fixture.h"
#include "physics/physics_cell_grid.h"
#include "physics/physics_collider.h"
#include "physics/physics_obb_tree.h"
#include "physics/physics_pair.h"
#include "physics/physics_shapes.h"
#include "physics/physics_world_query.h"

namespace {

// Builds bodies from generated meshes and tests them against a static floor and against each
// other. world_object() makes either a plain box tree or a mesh body with edge table and cell
// grid, and room_floor() supplies the collider that phys_body_vs_world takes. The expected results
// follow from the heights and distances chosen, with y pointing down. A mesh body that is moved
// needs carry_mesh() before the next query, because its polygons are tested where the mesh was
// last carried.
class GameObjectsTest : public NarrowTest {
protected:
    // The game's set-up of a world object's body from its mesh.
    PhysicsBody *world_object(Mesh *m, bool mesh_box_tree, Vec3 pos, Vec3 euler = {0, 0, 0}) {
        m->position = pos;
        PhysicsBody *b = body(PHYS_SHAPE_NONE, pos, euler);
        for (int32_t f = 0; f < m->face_count; f++) m->faces[f].group = 0;
        ObbBuildContext context = {};
        b->shape_tree = phys_obb_tree_build(&context, m, 0, 0);
        b->mass = 1.0f;
        if (mesh_box_tree) {
            phys_body_set_shape6(b);
            mesh_build_edge_table(m);
            b->attached_mesh = m;
            // A grid is built only for meshes of more than 20 faces, so cell_grid may stay null on
            // a mesh body.
            if (m->face_count > 20) b->cell_grid = phys_build_mesh_cell_grid(m);
        } else {
            phys_body_set_shape3(b);
        }
        b->radius = mesh_bounding_radius(m);
        // The inertia comes after mass, shape type and tree are set, as it describes the finished
        // body.
        phys_body_compute_inertia(b);
        if (b->attached_mesh) carry_mesh(b);
        return b;
    }
    // The mesh joins the fixture's list of meshes. The maker is a plain function pointer, so the
    // lambdas passed in cannot capture anything.
    Mesh *object_mesh(void (*make)(Mesh *)) {
        Mesh *m = mesh_new();
        make(m);
        meshes.push_back(m);
        return m;
    }
    // A floor (y = 0, facing up) registered as the world's second collider.
    MeshCollider *room_floor() {
        // The far room is registered first to push the floor to index 1. With the floor at index
        // 0, a contact stamp that lost its collider number could go unnoticed.
        Mesh *far_room = object_mesh([](Mesh *m) { meshgen_plane(m, 5); });
        far_room->position = {0, 0, 500};
        Mesh *floor = object_mesh([](Mesh *m) { meshgen_plane(m, 10); });
        EXPECT_TRUE(phys_add_static_mesh(world, far_room));
        EXPECT_TRUE(phys_add_static_mesh(world, floor));
        mesh_build_edge_table(floor);  // the face radii
        return &world->colliders[1];
    }
};

TEST_F(GameObjectsTest, CrateOnTheFloorOfTheSecondCollider) {
    MeshCollider *floor = room_floor();
    // The crate's underside is at y = -0.45 + 0.5 = 0.05, just through the floor at 0, so the
    // contacts must carry the floor's upward normal.
    PhysicsBody *crate = world_object(object_mesh([](Mesh *m) { meshgen_box(m, 1, 1, 1); }), false, {0.2f, -0.45f, 0.1f});
    EXPECT_EQ(crate->shape_type, PHYS_SHAPE_BOX_TREE);
    EXPECT_GE(crate->radius, 0.866f);  // the root box's half diagonal
    ASSERT_EQ(phys_body_vs_world(world, crate->index, floor, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_EQ(world->contact_kind[i], PHYS_CONTACT_COLLIDER);
        EXPECT_EQ(phys_collider_index_of_stamp(world->contact_other[i]), 1);
        EXPECT_LT(normal(i).y, -0.99f);
    }
    world->contact_count = 0;
    EXPECT_EQ(phys_body_vs_world(world, crate->index, &world->colliders[0], 1), 0);  // the far room
}

TEST_F(GameObjectsTest, MeshObjectEdgesThroughTheFloorWithItsCellGrid) {
    MeshCollider *floor = room_floor();
    Mesh *rock = object_mesh([](Mesh *m) { meshgen_sphere(m, 0.6f, 6); });
    // The centre is 0.5 above the floor and the rock reaches 0.6, so it sinks in by at most 0.1.
    // The contacts lie where its edges cross the plane, hence y = 0 with a positive depth.
    PhysicsBody *b = world_object(rock, true, {0.3f, -0.5f, 0.2f}, {10, 20, 0});
    ASSERT_NE(b->cell_grid, nullptr);
    ASSERT_EQ(phys_body_vs_world(world, b->index, floor, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_EQ(phys_collider_index_of_stamp(world->contact_other[i]), 1);
        EXPECT_NEAR(point(i).y, 0.0f, 1e-5f);
        EXPECT_GT(world->contact_depth[i], 0.0f);
    }
    b->position.y = -0.7f;  // lifted clear
    carry_mesh(b);
    world->contact_count = 0;
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 0);
}

TEST_F(GameObjectsTest, TwoMeshObjectsAndACrateTouch) {
    Mesh *rock_a = object_mesh([](Mesh *m) { meshgen_sphere(m, 0.6f, 6); });
    Mesh *rock_b = object_mesh([](Mesh *m) { meshgen_sphere(m, 0.6f, 6); });
    PhysicsBody *a = world_object(rock_a, true, {0, 0, 0});
    // The centres are about 1.005 apart, less than the two reaches of 0.6 together. Moving B to x
    // = 1.3 makes it about 1.304, more than 1.2, so no facet can touch whatever the rotation.
    PhysicsBody *b = world_object(rock_b, true, {1.0f, 0.1f, 0}, {0, 30, 0});
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 1), 1);
    EXPECT_GT(world->contact_count, 0);
    b->position.x = 1.3f;
    carry_mesh(b);
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 0), 0);
    // The crate's near face is at x = 0.4, inside the rock's reach of 0.6. Both orders are asked
    // because a mesh body and a plain box tree are different shape types and take separate rows of
    // the dispatcher.
    PhysicsBody *crate = world_object(object_mesh([](Mesh *m) { meshgen_box(m, 1, 1, 1); }), false, {0.9f, 0, 0});
    EXPECT_EQ(phys_collide_pair(world, a->index, crate->index, 0), 1);
    EXPECT_EQ(phys_collide_pair(world, crate->index, a->index, 0), 1);
}

}  // namespace
