// Spheres and boxes against box nodes, spheres and box nodes against
// triangles and planes, and the immersion measure.
#include "physics/physics_cores.h"

#include "narrow_fixture.h"
#include "physics/physics_polygon.h"

namespace {

// Calls the sphere, box, plane, polygon and immersion routines directly, on bodies and meshes
// built by the NarrowTest helpers. The return value is the answer to the touch question, while the
// details land in the contact arrays of the shared world, which the tests read back through
// point(), normal() and contact_count. The last argument of the contact routines chooses between a
// bare answer (0) and recording (1). Box trees are met at half extent plus 0.01, so a unit box has
// its faces at 1.01. The y axis points down, so a floor has normal (0, -1, 0).
class CoresTest : public NarrowTest {
protected:
    // The 7 is an arbitrary label, not a body index: finding it again in contact_other shows that
    // the routine passes the caller's value through.
    int sphere_vs_node(PhysicsBody *tree, Vec3 c, float r, int record) {
        return phys_sphere_vs_box_node(world, tree->index, 7, tree->shape_tree, c.x, c.y, c.z, r, record);
    }
};

// The sphere's centre lies exactly in the face plane at y = 1.01. The vertical centre line enters
// the box, and its lower end at 1.01 - 0.5 = 0.51 becomes the contact, with the normal pointing
// into the tree.
TEST_F(CoresTest, SphereOnAFacePlaneIsLeftToTheSegments) {
    PhysicsBody *t = box_tree({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(sphere_vs_node(t, {0, 1.01f, 0}, 0.5f, 1), 1);
    ASSERT_EQ(world->contact_count, 1);  // only the centre line through the face
    EXPECT_VEC3_NEAR(point(0), 0, 0.51f, 0, 1e-5f);
    EXPECT_VEC3_NEAR(normal(0), 0, -1, 0, 1e-6f);
    EXPECT_EQ(world->contact_other[0], 7);
}

// The centre is 0.29 from the edge in both x and y, so the squared distance is 0.1682. The edge
// cuts the sphere at z = ±sqrt(0.25 - 0.1682), about ±0.286, which is why the two z values must
// cancel.
TEST_F(CoresTest, SphereNearAnEdgeGetsSegmentContactsOnly) {
    PhysicsBody *t = box_tree({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(sphere_vs_node(t, {1.3f, 1.3f, 0}, 0.5f, 1), 1);
    ASSERT_EQ(world->contact_count, 2);  // both roots on the edge along z
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(point(i).x, 1.01f, 1e-5f);
        EXPECT_NEAR(point(i).y, 1.01f, 1e-5f);
    }
    EXPECT_NEAR(point(0).z, -point(1).z, 1e-5f);
}

TEST_F(CoresTest, SevenAxisPassWithoutTouchAppendsNothing) {
    PhysicsBody *t = box_tree({0, 0, 0}, {1, 1, 1});
    // Off the corner (1, -1, 1), whose diagonal is not a test axis.
    const float k = 0.33f, e = 1.01f;
    // The offset of 0.33 on each axis is less than the radius 0.5, but the distance to the corner
    // is 0.33 * sqrt(3), about 0.57. The axis test alone therefore answers 1, and the recording
    // call, which looks for real contacts, answers 0.
    Vec3 c = {e + k, -e - k, e + k};
    EXPECT_EQ(sphere_vs_node(t, c, 0.5f, 0), 1);
    EXPECT_EQ(sphere_vs_node(t, c, 0.5f, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
}

TEST_F(CoresTest, SphereBodyWithinTheMarginGetsAFaceContact) {
    PhysicsBody *t = box_tree({0, 0, 0}, {1, 1, 1});
    // The sphere's lowest point is at y = 1.015, still 0.005 above the widened face. It counts as
    // touching because the sphere is widened by 0.01 too: reach 0.51 less centre distance 0.505
    // leaves the depth 0.005.
    PhysicsBody *s = sphere({0.2f, 1.01f + 0.5f + 0.005f, 0.1f}, 0.5f);
    ASSERT_EQ(phys_sphere_body_vs_box_node(world, t->index, s->index, t->shape_tree, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_VEC3_NEAR(point(0), 0.2f, 1.01f, 0.1f, 1e-5f);
    EXPECT_VEC3_NEAR(normal(0), 0, -1, 0, 1e-6f);
    EXPECT_NEAR(world->separation_depth, 0.51f - 0.505f, 1e-5f);
    EXPECT_VEC3_NEAR(world->separation_axes[0], 0, 1, 0, 1e-6f);
}

// The box is turned 45 degrees about z, so its lowest edge reaches y = 1.2 - 0.3 * sqrt(2), about
// 0.78, well inside the tree. A depth of 1 opens a run of contacts with the same normal and -1
// marks the rest of that run, so here depth is a marker and no distance.
TEST_F(CoresTest, BoxBodyDepthsMarkEachFacesFirstContact) {
    PhysicsBody *t = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box({0.05f, 1.2f, 0}, {0.3f, 0.3f, 0.3f}, {0, 0, 45});
    world->separation_axes[1] = {9, 9, 9};
    ASSERT_EQ(phys_box_body_vs_box_node(world, t->index, b->index, t->shape_tree, 1), 1);
    ASSERT_GE(world->contact_count, 3);
    int longest = 0, run = 0;
    for (int i = 0; i < world->contact_count; i++) {
        bool same_face = i > 0 && vec_length({normal(i).x - normal(i - 1).x, normal(i).y - normal(i - 1).y,
                                              normal(i).z - normal(i - 1).z}) < 1e-6f;
        run = same_face ? run + 1 : 1;
        longest = std::max(longest, run);
        EXPECT_EQ(world->contact_depth[i], same_face ? -1.0f : 1.0f) << i;
        EXPECT_EQ(world->contact_other[i], b->index);
    }
    EXPECT_GE(longest, 3);
    EXPECT_VEC3_NEAR(world->separation_axes[1], 9, 9, 9, 0);  // only the first axis is written
}

TEST_F(CoresTest, PlaneRadiusBoundIsStrict) {
    world->planes[2][1] = -1;  // -y = 0
    EXPECT_EQ(phys_sphere_vs_world_plane(world, 2, 0, -1, 0, 1, 1), 0);
    EXPECT_EQ(world->contact_count, 0);
    EXPECT_EQ(phys_sphere_vs_world_plane(world, 2, 0, -0.999f, 0, 1, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_GT(world->contact_depth[0], 0.0f);
    EXPECT_NEAR(world->contact_depth[0], 0.001f, 1e-6f);
    EXPECT_EQ(world->contact_kind[0], PHYS_CONTACT_PLANE);
    EXPECT_EQ(world->contact_other[0], 2);
}

class PolygonTest : public CoresTest {
protected:
    // Face 0 of a floor of half side `half` at y = 0, normal (0, -1, 0):
    // corners (-h, 0, h), (h, 0, h), (h, 0, -h).
    const MeshFace *floor_face(float half) {
        // A lambda without captures can read a static local, so the size travels through h. Each
        // call overwrites it.
        static float h;
        h = half;
        Mesh *m = mesh([](Mesh *mm) { meshgen_plane(mm, h); }, translation(0, 0, 0));
        // The group stamp holds the collider number above its low 14 bits; the contact carries the
        // stamp on, and shifting it right by 14 gives 5 again.
        m->faces[0].group = 5 << 14;
        return &m->faces[0];
    }
};

// Only the side the normal points to counts: a centre at y = 0.1 is refused although the plane is
// well within the radius. From y = -0.3 the sphere's deepest point is at -0.3 + 0.5 = 0.2, which
// is both the contact's y and its depth.
TEST_F(PolygonTest, SphereFaceContactAndTheSideBehind) {
    const MeshFace *f = floor_face(10);
    EXPECT_EQ(phys_sphere_vs_polygon(world, f, 5, 0.1f, 2, 0.5f, 1), 0);  // centre behind the face
    ASSERT_EQ(phys_sphere_vs_polygon(world, f, 5, -0.3f, 2, 0.5f, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_VEC3_NEAR(point(0), 5, 0.2f, 2, 1e-6f);
    EXPECT_NEAR(world->contact_depth[0], 0.2f, 1e-6f);
    EXPECT_EQ(world->contact_kind[0], PHYS_CONTACT_COLLIDER);
    EXPECT_EQ(world->contact_other[0] >> 14, 5);
}

TEST_F(PolygonTest, SphereAtTheCornerGetsEdgeContacts) {
    const MeshFace *f = floor_face(10);
    // The centre projects outside the triangle, so the edges decide. Each of the two edges at the
    // corner (10, 0, 10) meets the sphere at 10.3 ± 0.346 along its length; 9.954 lies on the edge
    // and 10.646 is past its end, which leaves one contact per edge.
    ASSERT_EQ(phys_sphere_vs_polygon(world, f, 10.3f, -0.2f, 10.3f, 0.5f, 1), 1);
    ASSERT_EQ(world->contact_count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(world->contact_depth[i], 0.0f);
        EXPECT_NEAR(point(i).y, 0.0f, 1e-6f);
    }
}

// All three corners are inside the sphere, so no edge crosses its surface, and the centre projects
// outside the tiny triangle. Without the fallback this overlap would yield no contact at all.
TEST_F(PolygonTest, TriangleInsideTheSphereFallsBackToItsBoxCentre) {
    const MeshFace *f = floor_face(0.05f);
    ASSERT_EQ(phys_sphere_vs_polygon(world, f, 0.3f, -0.1f, 0.3f, 1.0f, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_VEC3_NEAR(point(0), 0, 0, 0, 1e-6f);
    EXPECT_EQ(world->contact_depth[0], 0.0f);
}

TEST_F(PolygonTest, BoxNodeEdgesThroughTheTriangle) {
    const MeshFace *f = floor_face(10);
    PhysicsBody *t = box_tree({2, -1.01f, 3}, {1, 1, 1});  // the bottom lies in the plane
    EXPECT_EQ(phys_box_node_vs_polygon(world, t->index, t->shape_tree, f, 1), 0);
    // The widened bottom moves to y = -0.81 + 1.01 = 0.2, so the four upright edges now pierce the
    // triangle, each by 0.2. pose() must follow each direct change of position before the next
    // test.
    t->position.y = -0.81f;
    pose(t);
    ASSERT_EQ(phys_box_node_vs_polygon(world, t->index, t->shape_tree, f, 1), 1);
    ASSERT_EQ(world->contact_count, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(world->contact_depth[i], 0.2f, 1e-5f);
    t->position.x = 40;  // beside the triangle: the bounds test refuses it
    pose(t);
    EXPECT_EQ(phys_box_node_vs_polygon(world, t->index, t->shape_tree, f, 0), 0);
}

TEST_F(CoresTest, ImmersionOfACube) {
    PhysicsBody *t = box_tree({0, 0, 0}, {1, 1, 1});
    world->planes[0][1] = -1;  // below the surface means y > -d
    struct Case {
        float d;
        // At d = -2 the whole cube is submerged and at d = 5 none of it is. At 0.5 the submerged
        // corners have no spread in height, which gives 0 and not one half.
        float ratio;
    } cases[] = {{0.5f, 0.0f}, {-2.0f, 1.0f}, {5.0f, 0.0f}};
    // (the surface at y = 0.5 holds the four lower corners: one height)
    for (const Case &c : cases) {
        world->planes[0][3] = c.d;
        EXPECT_FLOAT_EQ(phys_body_immersion_ratio(world, 0, t->index), c.ratio) << c.d;
    }
    PhysicsBody *s = sphere({0, 0, 0}, 1);
    EXPECT_EQ(phys_body_immersion_ratio(world, 0, s->index), 0.0f);  // no box
}

TEST(ProjectionTest, PointOntoPlane) {
    Vec3 out;
    // The plane's point comes first and its normal last, and the normal need not have unit length:
    // (5 - 1) * 2 / 4 = 2 normals are subtracted, so y = 5 - 2 * 2 = 1.
    phys_project_point_to_plane(&out, {0, 1, 0}, {3, 5, -2}, {0, 2, 0});
    EXPECT_NEAR(out.x, 3, 1e-6f);
    EXPECT_NEAR(out.y, 1, 1e-5f);
    EXPECT_NEAR(out.z, -2, 1e-6f);
    phys_project_point_to_plane(&out, {0, 1, 0}, {3, 5, -2}, {0, 0, 0});
    EXPECT_EQ(out.y, 5.0f);  // no plane: the point stays
    float r1, r2;
    // The discriminant comes first, here 2 * 2 + 4 * 3 = 16, then the leading and the linear
    // coefficient. The larger root is returned first: (-2 + 4) / 2 = 1, then (-2 - 4) / 2 = -3.
    phys_quadratic_roots(16, 1, 2, &r1, &r2);  // x^2 + 2x - 3
    EXPECT_FLOAT_EQ(r1, 1.0f);
    EXPECT_FLOAT_EQ(r2, -3.0f);
}

}  // namespace
