// The pair dispatcher over every shape pair, the enclosing-body search of
// phys_add_body, the static world's touch question with the game's probes, and
// the face-mesh pair of two shape-6 bodies.
#include "physics/physics_pair.h"

#include "narrow_fixture.h"
#include "physics/physics_mesh_pair.h"
#include "physics/physics_shape_pairs.h"

namespace {

// Drives phys_collide_pair over ordered pairs of shapes, then looks closer at single rows, at
// phys_add_body and at phys_bodies_touch. DispatchTest builds a comparable body for each shape
// number, so one loop can cover the whole table and a few tests can bend radii or boxes to show
// which stage decides. Flag 0 asks for the answer only and flag 1 also appends contacts, which
// pile up until a test resets contact_count. Contacts name the second body of the call, and their
// normals point toward the first. StaticWorldTest works on the global physics_world_static
// instead, with bodies taken out of the fixture's world.
void cube_mesh(Mesh *m) { meshgen_box(m, 1, 1, 1); }

class DispatchTest : public NarrowTest {
protected:
    // A body of about unit size of any shape 1 to 6 centred at pos.
    PhysicsBody *of_shape(int shape, Vec3 pos) {
        // The numbers 0 and 7 fall through to a body with no geometry, which the dispatcher has to
        // refuse.
        switch (shape) {
        case PHYS_SHAPE_BOX:
            return box(pos, {0.5f, 0.5f, 0.5f});
        case PHYS_SHAPE_SPHERE:
            return sphere(pos, 0.5f);
        case PHYS_SHAPE_BOX_TREE:
            return box_tree(pos, {0.5f, 0.5f, 0.5f});
        case PHYS_SHAPE_SPHERE_TREE: {
            SphereNode root = {{0, 0, 0}, 0.5f, {-1, -1, -1}, 1};
            PhysicsBody *b = sphere_tree(pos, {root}, 0.5f);
            // The sphere tree gets a leaf box of the same size besides its spheres, so the body
            // has a root in both forms of tree.
            b->shape_tree = make_leaf({0, 0, 0}, {0.5f, 0.5f, 0.5f});
            return b;
        }
        case PHYS_SHAPE_CYLINDER:
            return cylinder(pos, {0, 1, 0}, 0.5f, 1.0f);
        case PHYS_SHAPE_MESH_BOX_TREE:
            return mesh_body(pos, 1.0f);
        default:
            return body(shape, pos);
        }
    }
    // Shape 6: a leaf box of half size s / 2 around a cube mesh of side s.
    PhysicsBody *mesh_body(Vec3 pos, float s, Vec3 euler = {0, 0, 0}) {
        PhysicsBody *b = body(PHYS_SHAPE_MESH_BOX_TREE, pos, euler);
        b->shape_tree = make_leaf({0, 0, 0}, {s / 2, s / 2, s / 2});
        // Half the diagonal of a cube of side s is s * sqrt(3) / 2, so the bounding sphere passes
        // through the corners: about 0.866 for s = 1.
        b->radius = s * 0.8660254f;
        b->attached_mesh = mesh(cube_mesh, translation(0, 0, 0));
        if (s != 1.0f) {
            for (int32_t v = 0; v < b->attached_mesh->vertex_count; v++) {
                Vec3 &p = b->attached_mesh->vertices[v].pos;
                p = {p.x * s, p.y * s, p.z * s};
            }
            // The edge table is derived from the vertex positions, so it has to be built again
            // once they are scaled, and before carry_mesh takes the mesh to the body's pose.
            mesh_build_edge_table(b->attached_mesh);
        }
        carry_mesh(b);
        return b;
    }
};

bool never_touches(int a, int b) {
    // Shape pairs that answer 0 even when they overlap. Both orders are listed because the
    // comparison below is ordered; a row added in one order only would break the sweep for the
    // other.
    static const int pairs[][2] = {{1, 4}, {4, 1}, {1, 5}, {5, 1}, {1, 6}, {6, 1},
                                   {2, 6}, {6, 2}, {4, 6}, {6, 4}, {5, 6}, {6, 5}};
    for (const auto &p : pairs)
        if (p[0] == a && p[1] == b) return true;
    return false;
}

// The centres are about 0.32 apart and the bodies reach about 0.5, so each pair truly overlaps. Of
// the 36 ordered pairs of shapes 1 to 6, 12 are in never_touches, which leaves 24 that must answer
// 1.
TEST_F(DispatchTest, EveryShapePairOverlapping) {
    for (int sa = 0; sa <= 7; sa++)
        for (int sb = 0; sb <= 7; sb++) {
            // Starting from slot 0 again keeps the world from filling up over the 64 rounds.
            world->body_count = 0;
            PhysicsBody *a = of_shape(sa, {0, 0, 0});
            PhysicsBody *b = of_shape(sb, {0.3f, 0.1f, 0});
            bool expected = sa >= 1 && sa <= 6 && sb >= 1 && sb <= 6 && !never_touches(sa, sb);
            world->contact_count = 0;
            EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 0), expected ? 1 : 0) << sa << ", " << sb;
            EXPECT_EQ(world->contact_count, 0) << "flag 0 appended for " << sa << ", " << sb;
            if (!expected) {
                // A refused pair is asked again with recording on, so that the flag can change
                // neither the answer nor the contact list.
                EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 1), 0);
                EXPECT_EQ(world->contact_count, 0);
            }
        }
}

TEST_F(DispatchTest, TreeRowsRunTheStrictBoundingSphereTest) {
    // Shapes that overlap, but whose bounding radii only reach each other.
    const int tree_rows[][2] = {{6, 6}, {6, 3}, {3, 6}, {3, 5}, {5, 3}, {4, 2}, {2, 4}, {4, 4},
                                {4, 3}, {3, 4}, {3, 2}, {2, 3}, {3, 1}, {1, 3}, {3, 3}};
    for (const auto &row : tree_rows) {
        world->body_count = 0;
        PhysicsBody *a = of_shape(row[0], {0, 0, 0});
        PhysicsBody *b = of_shape(row[1], {0.25f, 0, 0});
        // The hit with the real radii comes first. The 0 further down can then only come from the
        // bounding spheres, since nothing else has changed.
        ASSERT_EQ(phys_collide_pair(world, a->index, b->index, 0), 1) << row[0] << ", " << row[1];
        float ra = a->radius, rb = b->radius;
        // The value 0.125 and the sum 0.25 are exact in binary floating point, so the equality is
        // not blurred by rounding. Spheres that merely reach each other are refused on these rows.
        a->radius = 0.125f;  // 0.125 + 0.125 == 0.25 exactly
        b->radius = 0.125f;
        EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 0), 0) << row[0] << ", " << row[1];
        a->radius = ra;
        b->radius = rb;
    }
}

// This row treats equality the other way from the tree rows: 1 + 1 against a distance of 2 is
// accepted. With the box's radius at 0.99 the sum is 1.99 and the pair is refused, although the
// half extents are untouched.
TEST_F(DispatchTest, DirectSphereBoxTestAcceptsTheRadiusSum) {
    PhysicsBody *s = sphere({0, 0, 0}, 1.0f);
    PhysicsBody *b = box({2, 0, 0}, {1, 1, 1});
    b->radius = 1.0f;  // radii sum == centre distance
    EXPECT_EQ(phys_collide_sphere_box(world, s->index, b->index, 0), 1);
    EXPECT_EQ(phys_collide_box_sphere(world, b->index, s->index, 0), 1);
    EXPECT_EQ(phys_collide_pair(world, s->index, b->index, 0), 1);  // no bounding test on this row
    b->radius = 0.99f;
    EXPECT_EQ(phys_collide_sphere_box(world, s->index, b->index, 0), 0);
}

TEST_F(DispatchTest, SpherePairCoincidentCentresGetAUsableNormal) {
    PhysicsBody *a = sphere({0, 0, 0}, 1.0f);
    // The gap of 0.005 between the surfaces is still taken as contact. The point lies on A's
    // surface at x = 1.
    PhysicsBody *b = sphere({2.005f, 0, 0}, 1.0f);
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 1), 1);
    EXPECT_VEC3_NEAR(normal(0), -1, 0, 0, 1e-6f);
    EXPECT_VEC3_NEAR(point(0), 1, 0, 0, 1e-6f);
    // With equal centres there is no direction to normalise, so a fixed one has to stand in. The
    // contact count is not reset, which is why this result is read at index 1.
    b->position = a->position;
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 1), 1);
    EXPECT_VEC3_NEAR(normal(1), 0, 1, 0, 0);  // minus (0, -1, 0), never NaN
}

TEST_F(DispatchTest, SphereAgainstCylinderNamesTheCylinder) {
    PhysicsBody *s = sphere({0.8f, 0, 0}, 0.5f);
    PhysicsBody *c = cylinder({0, 0, 0}, {0, 1, 0}, 0.5f, 1.0f);
    ASSERT_EQ(phys_collide_pair(world, s->index, c->index, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_EQ(world->contact_other[0], c->index);
    EXPECT_VEC3_NEAR(normal(0), 1, 0, 0, 1e-6f);  // from the cylinder toward the sphere
    // Swapping the arguments swaps the named body and flips the normal, because both depend on the
    // order of the call.
    ASSERT_EQ(phys_collide_pair(world, c->index, s->index, 1), 1);
    EXPECT_EQ(world->contact_other[1], s->index);
    EXPECT_VEC3_NEAR(normal(1), -1, 0, 0, 1e-6f);
}

TEST_F(DispatchTest, MeshPairPolygonTestByRelativeSize) {
    // Box trees far too small to meet, meshes that cross: the box-tree test
    // decides for bodies of similar size, the polygon test alone otherwise.
    PhysicsBody *a = mesh_body({0, 0, 0}, 1.0f);
    PhysicsBody *b = mesh_body({0.9f, 0.2f, 0.1f}, 1.0f, {0, 30, 0});
    // The polygon test needs this flag on both bodies; the end of the test clears one and the
    // answer drops to 0 with the same radii.
    a->mesh_collision = b->mesh_collision = 1;
    // Boxes reaching 0.05 from centres 0.9 apart cannot meet, so an answer of 1 has to come from
    // the polygons. A radius ratio of 1.5 leaves the decision to the boxes, and a ratio of 3 goes
    // to the polygons alone.
    a->shape_tree->half_extents = b->shape_tree->half_extents = {0.05f, 0.05f, 0.05f};
    a->radius = 1.0f;
    b->radius = 1.5f;
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 0), 0);
    b->radius = 3.0f;
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 0), 1);
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_EQ(world->contact_other[i], b->index);
        EXPECT_EQ(world->contact_depth[i], 0.0f);
        EXPECT_LT(normal(i).x, 0.0f);  // B's faces, turned toward A
    }
    // Without polygons on one side the box trees decide.
    a->mesh_collision = 0;
    EXPECT_EQ(phys_collide_pair(world, a->index, b->index, 0), 0);
}

// The planes cross along the x axis, but B is tilted by only 20 degrees, so both normals point
// nearly the same way. Such faces are not tried against each other, and the answer is 0 with the
// world untouched.
TEST_F(DispatchTest, FacingParallelMeshesTestNoPair) {
    PhysicsBody *a = body(PHYS_SHAPE_MESH_BOX_TREE, {0, 0, 0});
    PhysicsBody *b = body(PHYS_SHAPE_MESH_BOX_TREE, {0, 0, 0}, {20, 0, 0});
    // Covers the corner distance 10 * sqrt(2), about 14.1.
    a->radius = b->radius = 15.0f;
    a->attached_mesh = mesh([](Mesh *m) { meshgen_plane(m, 10); }, translation(0, 0, 0));
    b->attached_mesh = mesh([](Mesh *m) { meshgen_plane(m, 10); }, translation(0, 0, 0));
    carry_mesh(a);
    carry_mesh(b);
    ASSERT_GT(a->attached_mesh->faces[0].tnormal.y * b->attached_mesh->faces[0].tnormal.y, 0.0f);
    EXPECT_EQ(phys_collide_obbtree_pair(world, a->index, b->index, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
    EXPECT_EQ(world->separation_depth, 0.0f);
}

TEST_F(DispatchTest, AddBodyFindsTheLargestFreeOverlappingBody) {
    PhysicsWorld *w = world;
    world->body_count = 0;
    PhysicsBody *jointed = sphere({0, 0, 0}, 5.0f);
    PhysicsBody *small = sphere({0, 0, 0}, 1.0f);
    PhysicsBody *big1 = sphere({0.5f, 0, 0}, 2.0f);
    PhysicsBody *big2 = sphere({-0.5f, 0, 0}, 2.0f);
    PhysicsBody *probe = box_tree({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    PhysicsBody *probe2 = box_tree({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    // The helpers have already entered the bodies in this world. Emptying it again lets
    // phys_add_body hand out the slots in the order of the calls below, on which the tie between
    // big1 and big2 depends.
    w->body_count = 0;
    ASSERT_TRUE(phys_add_body(w, jointed, 1));
    ASSERT_TRUE(phys_add_body(w, probe, 0));
    EXPECT_EQ(probe->overlap_body, nullptr);  // only a jointed body around it
    ASSERT_TRUE(phys_add_body(w, small, 0));
    ASSERT_TRUE(phys_add_body(w, big1, 0));
    ASSERT_TRUE(phys_add_body(w, big2, 0));
    ASSERT_TRUE(phys_add_body(w, probe2, 0));
    // The search looks at bodies added earlier. The jointed one is passed over despite its radius
    // 5, the small one loses with 1, and the two of radius 2 tie.
    EXPECT_EQ(probe2->overlap_body, big1);  // equal radii: the lower slot wins
}

// Brings the global static world up after the fixture and takes it down before it, so each test
// starts with that world empty.
class StaticWorldTest : public NarrowTest {
protected:
    void SetUp() override {
        NarrowTest::SetUp();
        phys_static_world_startup();
    }
    void TearDown() override {
        phys_static_world_shutdown();
        NarrowTest::TearDown();
    }
    // The characters' throw probe: an upright cylinder, radius 0.9, length 1.
    PhysicsBody *probe() {
        PhysicsBody *p = cylinder({0, 0, 0}, {0, 1, 0}, 0.9f, 1.0f);
        world->body_count--;  // kept out of the fixture's world
        return p;
    }
    PhysicsBody *crate(Vec3 pos) {
        PhysicsBody *c = box_tree(pos, {0.5f, 0.5f, 0.5f});
        world->body_count--;
        return c;
    }
    // Adds both bodies, asks in both orders and removes them again, so a body can be used in
    // several calls. Callers also swap the arguments, which swaps the slots and shows that the
    // answer does not depend on them.
    int touch(PhysicsBody *first, PhysicsBody *second) {
        PhysicsWorld *s = &physics_world_static;
        phys_add_body(s, first, 0);
        phys_add_body(s, second, 0);
        int result = phys_bodies_touch(first, second);
        int mirrored = phys_bodies_touch(second, first);
        EXPECT_EQ(result, mirrored);
        phys_remove_body(s, first);
        phys_remove_body(s, second);
        EXPECT_EQ(s->body_count, 0);
        return result;
    }
};

TEST_F(StaticWorldTest, ThrowProbeTouchesACrateBesideItAndMissesAFarOne) {
    PhysicsBody *p = probe();
    // The crate's near face is at x = 1.2 - 0.5 = 0.7, inside the probe's radius 0.9.
    PhysicsBody *near_crate = crate({1.2f, 0.3f, 0});
    PhysicsBody *far_crate = crate({3.0f, 0, 0});
    EXPECT_EQ(touch(p, near_crate), 1);
    EXPECT_EQ(touch(near_crate, p), 1);
    EXPECT_EQ(touch(p, far_crate), 0);
    EXPECT_EQ(touch(far_crate, p), 0);
    // Beside the crate's corner but clear of it.
    PhysicsBody *corner_crate = crate({1.2f, 0, 1.2f});
    EXPECT_EQ(touch(p, corner_crate), 0);
}

TEST_F(StaticWorldTest, AbsentBodyAnswersZeroAndChangesNothing) {
    PhysicsBody *p = probe();
    PhysicsBody *c = crate({0.5f, 0, 0});
    phys_add_body(&physics_world_static, p, 0);
    // A marker value: the crate overlaps the probe but was not added to the static world, and the
    // call has to return before it refreshes any matrix.
    c->world_matrix.m[0] = 42.0f;
    EXPECT_EQ(phys_bodies_touch(p, c), 0);
    EXPECT_EQ(c->world_matrix.m[0], 42.0f);
    EXPECT_EQ(physics_world_static.contact_count, 0);
    phys_remove_body(&physics_world_static, p);
}

TEST_F(StaticWorldTest, CylinderWithAShapeTreeIsTestedRootAgainstRoot) {
    PhysicsBody *p = probe();
    PhysicsBody *c = crate({1.2f, 0.3f, 0});
    // The tree takes the place of the round shape. A box reaching 0.1 stops short of the crate's
    // face at 0.7, although the cylinder's radius 0.9 would reach it.
    p->shape_tree = make_leaf({0, 0, 0}, {0.1f, 0.1f, 0.1f});
    EXPECT_EQ(touch(p, c), 0);  // the small root box misses the crate
    p->shape_tree->half_extents = {0.9f, 0.5f, 0.9f};
    EXPECT_EQ(touch(p, c), 1);
}

}  // namespace
