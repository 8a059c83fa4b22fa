// Bodies against world planes and static colliders: margins scaled by the
// record flag, box corners, cylinders lying and standing, box trees and
// attached meshes against a floor collider, the face stamps of contacts.
#include "physics/physics_world_query.h"

#include "narrow_fixture.h"
#include "physics/physics_polygon.h"

namespace {

void floor_mesh(Mesh *m) { meshgen_plane(m, 10.0f); }  // y = 0, normal (0, -1, 0): up

class WorldQueryTest : public NarrowTest {
protected:
    void SetUp() override {
        NarrowTest::SetUp();
        // The plane -y = 0: its positive side is above the ground (y < 0).
        world->planes[0][0] = 0;
        world->planes[0][1] = -1;
        world->planes[0][2] = 0;
        world->planes[0][3] = 0;
        world->plane_count = 1;
    }
    // A floor registered as the world's second collider (the first lies far away).
    MeshCollider *floor_collider() {
        add_collider(mesh(floor_mesh, translation(0, 0, 1000)));
        return add_collider(mesh(floor_mesh, translation(0, 0, 0)));
    }
};

TEST_F(WorldQueryTest, SphereOnAPlaneTouchesOnlyWithTheMarginOfRecording) {
    PhysicsBody *s = sphere({0, -1, 0}, 1.0f);
    EXPECT_EQ(phys_body_world_query(world, s->index, 0, 0), 0);
    EXPECT_EQ(phys_body_world_query(world, s->index, 0, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_EQ(world->contact_kind[0], PHYS_CONTACT_PLANE);
    EXPECT_EQ(world->contact_other[0], 0);
    EXPECT_VEC3_NEAR(normal(0), 0, -1, 0, 0);
    EXPECT_VEC3_NEAR(point(0), 0, 0, 0, 1e-6f);
    EXPECT_FLOAT_EQ(world->contact_depth[0], 0.0f);
}

TEST_F(WorldQueryTest, BoxCornersMustGoBelowThePlane) {
    PhysicsBody *b = box({0, -1, 0}, {1, 1, 1});
    EXPECT_EQ(phys_body_world_query(world, b->index, 0, 1), 0);  // corners exactly on the plane
    b->position.y = -0.75f;
    EXPECT_EQ(phys_body_world_query(world, b->index, 0, 0), 1);
    EXPECT_EQ(world->contact_count, 0);
    EXPECT_EQ(phys_body_world_query(world, b->index, 0, 1), 1);
    ASSERT_EQ(world->contact_count, 4);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(world->contact_depth[i], 0.25f);
    // A bounding radius that does not reach the plane answers 0 at once.
    b->radius = 0.5f;
    EXPECT_EQ(phys_body_world_query(world, b->index, 0, 1), 0);
}

TEST_F(WorldQueryTest, CylinderLyingFlatGivesBothEndsOfItsSideLine) {
    PhysicsBody *c = cylinder({0, -0.4f, 0}, {1, 0, 0}, 0.5f, 2.0f);
    EXPECT_EQ(phys_body_world_query(world, c->index, 0, 1), 1);
    ASSERT_EQ(world->contact_count, 2);
    EXPECT_VEC3_NEAR(point(0), 1, 0.1f, 0, 1e-6f);  // the + end first
    EXPECT_VEC3_NEAR(point(1), -1, 0.1f, 0, 1e-6f);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(world->contact_depth[i], 0.0f);
        EXPECT_VEC3_NEAR(normal(i), 0, -1, 0, 0);
    }
}

TEST_F(WorldQueryTest, CylinderStandingTouchesWhereItsAxisCrosses) {
    PhysicsBody *c = cylinder({0, -0.5f, 0}, {0, 1, 0}, 0.5f, 2.0f);
    EXPECT_EQ(phys_body_world_query(world, c->index, 0, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_VEC3_NEAR(point(0), 0, 0, 0, 1e-6f);
    EXPECT_FLOAT_EQ(world->contact_depth[0], 0.5f);
}

TEST_F(WorldQueryTest, BoxTreeNodesAndTheirMargin) {
    PhysicsBody *b = box_tree({0, -1.005f, 0}, {1, 1, 1});
    EXPECT_EQ(phys_body_world_query(world, b->index, 0, 0), 0);
    EXPECT_EQ(phys_body_world_query(world, b->index, 0, 1), 1);  // within the margin
    ASSERT_EQ(world->contact_count, 4);
    EXPECT_VEC3_NEAR(point(0), -1, 0, 1, 1e-5f);  // the corner moved onto the plane
    EXPECT_NEAR(world->contact_depth[0], -0.005f, 1e-6f);
}

TEST_F(WorldQueryTest, BoxTreeOnAFloorColliderCarriesTheStamp) {
    MeshCollider *floor = floor_collider();
    PhysicsBody *b = box_tree({0.2f, -0.45f, 0}, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 0), 1);
    EXPECT_EQ(world->contact_count, 0);
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 1);
    ASSERT_EQ(world->contact_count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(world->contact_kind[i], PHYS_CONTACT_COLLIDER);
        EXPECT_EQ(world->contact_other[i] >> 14, 1);
        EXPECT_VEC3_NEAR(normal(i), 0, -1, 0, 1e-6f);
        EXPECT_NEAR(point(i).y, 0.0f, 1e-6f);
        EXPECT_NEAR(world->contact_depth[i], 0.06f, 1e-5f);
    }
    // Lifted clear of the floor: nothing.
    b->position.y = -0.6f;
    pose(b);
    world->contact_count = 0;
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
}

TEST_F(WorldQueryTest, BodyBehindTheFaceIsNotTested) {
    MeshCollider *floor = floor_collider();
    PhysicsBody *s = sphere({0.2f, 0.1f, 0}, 0.5f);  // centre below the floor
    EXPECT_EQ(phys_body_vs_world(world, s->index, floor, 1), 0);
    s->position.y = -0.1f;
    EXPECT_EQ(phys_body_vs_world(world, s->index, floor, 1), 1);
    EXPECT_GT(world->contact_count, 0);
}

TEST_F(WorldQueryTest, CylinderCrossingAFaceGetsTwiceThePenetration) {
    MeshCollider *floor = floor_collider();
    const float theta = 0.1f, r = 0.3f, half = 2.0f, cy = -0.4f;
    PhysicsBody *c = cylinder({0, cy, 0}, {cosf(theta), sinf(theta), 0}, r, 2 * half);
    ASSERT_EQ(phys_body_vs_world(world, c->index, floor, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    float lowest = cy + sinf(theta) * half + r * cosf(theta);  // y of the deepest end of the side line
    EXPECT_NEAR(world->contact_depth[0], 2.0f * lowest, 1e-5f);
    EXPECT_NEAR(point(0).y, 0.0f, 1e-5f);
    EXPECT_EQ(world->contact_other[0] >> 14, 1);
}

// A shape-6 body: a leaf box around a cube mesh that the body carries.
class MeshBodyQueryTest : public WorldQueryTest {
protected:
    PhysicsBody *mesh_body(Vec3 pos) {
        PhysicsBody *b = body(PHYS_SHAPE_MESH_BOX_TREE, pos);
        b->shape_tree = make_leaf({0, 0, 0}, {0.5f, 0.5f, 0.5f});
        b->radius = 0.87f;
        b->attached_mesh = mesh([](Mesh *m) { meshgen_box(m, 1, 1, 1); }, translation(0, 0, 0));
        carry_mesh(b);
        return b;
    }
};

TEST_F(MeshBodyQueryTest, MeshEdgesThroughAFloorGiveContacts) {
    MeshCollider *floor = floor_collider();
    PhysicsBody *b = mesh_body({0.2f, -0.4f, 0});
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 1);
    // The four vertical edges and the four side diagonals, each edge once.
    ASSERT_EQ(world->contact_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(world->contact_kind[i], PHYS_CONTACT_COLLIDER);
        EXPECT_EQ(world->contact_other[i] >> 14, 1);
        EXPECT_NEAR(world->contact_depth[i], 0.1f, 1e-5f);
        EXPECT_NEAR(point(i).y, 0.0f, 1e-6f);
    }
}

TEST_F(MeshBodyQueryTest, CellGridKeepsOnlyCellsNearTheFace) {
    MeshCollider *floor = floor_collider();
    PhysicsBody *b = mesh_body({0.2f, -0.4f, 0});
    b->cell_grid = new ShapeCellGrid();
    b->cell_grid->cells_x = b->cell_grid->cells_y = b->cell_grid->cells_z = 2;
    // Cell 0 around the mesh, cell 1 far above it.
    b->cell_grid->cells[0] = ShapeCell{{0, 0, 0}, 1.0f, 1, {}};
    b->cell_grid->cells[1] = ShapeCell{{0, -20, 0}, 1.0f, 1, {}};
    Mesh *m = b->attached_mesh;
    for (int32_t v = 0; v < m->vertex_count; v++) m->vertices[v].cell = 0;
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 1);
    EXPECT_EQ(world->contact_count, 8);
    EXPECT_EQ(b->cell_grid->cells[0].used, 1);
    EXPECT_EQ(b->cell_grid->cells[1].used, 0);
    for (int32_t v = 0; v < m->vertex_count; v++) m->vertices[v].cell = 1;
    world->contact_count = 0;
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
}

// An item model stands on its origin: the unit cube's vertices lie above it
// (y from -1 to 0), its root box around them.
TEST_F(MeshBodyQueryTest, AnItemStandingOnItsOriginTouchesTheFloorItSinksInto) {
    MeshCollider *floor = floor_collider();
    PhysicsBody *b = body(PHYS_SHAPE_MESH_BOX_TREE, {0.2f, 0.01f, 0});  // origin 0.01 into the floor
    b->shape_tree = make_leaf({0, -0.5f, 0}, {0.5f, 0.5f, 0.5f});
    b->radius = 0.87f;
    b->attached_mesh = mesh(
        [](Mesh *m) {
            meshgen_box(m, 1, 1, 1);
            for (int32_t v = 0; v < m->vertex_count; v++) m->vertices[v].pos.y -= 0.5f;
        },
        translation(0, 0, 0));
    carry_mesh(b);
    EXPECT_EQ(phys_body_vs_world(world, b->index, floor, 1), 1);
    ASSERT_EQ(world->contact_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_VEC3_NEAR(normal(i), 0, -1, 0, 1e-6f);
        EXPECT_NEAR(world->contact_depth[i], 0.01f, 1e-5f);
    }
}

TEST_F(WorldQueryTest, MeshEdgeCrossingAtTheFaceEdgeCounts) {
    Mesh *floor = mesh(floor_mesh, translation(0, 0, 0));
    const MeshFace *face = &floor->faces[0];  // corners (-10, 0, 10), (10, 0, 10), (10, 0, -10)
    Mesh *edge = mesh([](Mesh *m) { mesh_alloc(m, 4, 0); }, translation(0, 0, 0));
    edge->vertices[0].tpos = {0, -1, 10};
    edge->vertices[1].tpos = {0, 1, 10};  // crosses at (0, 0, 10), on the face's edge
    edge->vertices[2].tpos = {0, -1, 10.01f};
    edge->vertices[3].tpos = {0, 1, 10.01f};
    EXPECT_EQ(phys_mesh_edge_vs_face(face, world, edge, 0, 1, 7, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_EQ(world->contact_other[0], 7);
    EXPECT_NEAR(world->contact_depth[0], 1.0f, 1e-6f);  // the depth of the end below the face
    EXPECT_EQ(phys_mesh_edge_vs_face(face, world, edge, 2, 3, 7, 1), 0);
    EXPECT_EQ(phys_mesh_edge_vs_face(face, world, edge, 0, 0, 7, 1), 0);
}

}  // namespace
