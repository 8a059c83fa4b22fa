// Segment crossings and mesh contact.
#include "geometry/mesh_contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/geometry_vec.h"

#include "tests/geometry/geometry_fixtures.h"

namespace {

// Triangle (0,0,0), (1,0,0), (0,1,0): normal (0, 0, -1).
Mesh *unit_triangle() {
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    fixture_identity_transform(mesh);
    return mesh;
}

struct SegmentCase {
    const char *name;
    float p0[3], p1[3];
    bool plain, margin;
};

TEST(MeshContact, FaceSegmentHitPlainAndMargin) {
    const SegmentCase cases[] = {
        {"through the middle", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, true},
        {"ends on the plane", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, false, false},
        {"lies in the plane", {0.25f, 0.25f, 0}, {0.5f, 0.25f, 0}, false, false},
        {"on the hypotenuse", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, true, true},
        {"just past the hypotenuse", {0.5005f, 0.5f, 1}, {0.5005f, 0.5f, -1}, false, true},
        {"well outside", {0.6f, 0.6f, 1}, {0.6f, 0.6f, -1}, false, false},
        {"through a corner", {0, 0, 1}, {0, 0, -1}, true, true},
        {"same side", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 2}, false, false},
    };
    Mesh *mesh = unit_triangle();
    ASSERT_NEAR(mesh->faces[0].tnormal.z, -1.0f, 1e-6f);
    for (const SegmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mesh_face_segment_hit(0, mesh, c.p0, c.p1), c.plain);
        EXPECT_EQ(mesh_face_segment_hit_margin(0, mesh, c.p0, c.p1), c.margin);
    }
    mesh_destroy(mesh);
}

TEST(MeshContact, HitResultsAreStored) {
    Mesh *mesh = unit_triangle();
    const float p0[3] = {0.25f, 0.25f, 1}, p1[3] = {0.25f, 0.25f, -1};
    ASSERT_TRUE(mesh_face_segment_hit(0, mesh, p0, p1));
    EXPECT_FLOAT_EQ(mesh->hit_fraction, 0.5f);
    EXPECT_FLOAT_EQ(mesh->hit_point.x, 0.25f);
    EXPECT_FLOAT_EQ(mesh->hit_point.y, 0.25f);
    EXPECT_FLOAT_EQ(mesh->hit_point.z, 0.0f);
    EXPECT_FLOAT_EQ(mesh->hit_normal.z, -1.0f);
    mesh_destroy(mesh);
}

TEST(MeshContact, MarginFollowsTolerancePreset) {
    ToleranceGuard guard;
    Mesh *mesh = unit_triangle();
    const float p0[3] = {0.5005f, 0.5f, 1}, p1[3] = {0.5005f, 0.5f, -1};
    mesh_set_fine_tolerances();
    EXPECT_FALSE(mesh_face_segment_hit_margin(0, mesh, p0, p1));
    mesh_set_normal_tolerances();
    EXPECT_TRUE(mesh_face_segment_hit_margin(0, mesh, p0, p1));
    mesh_destroy(mesh);
}

TEST(MeshContact, SegmentHitUsesTargetDistance) {
    Mesh *mesh = unit_triangle();
    const float p0[3] = {0.25f, 0.25f, 1}, p1[3] = {0.25f, 0.25f, -1};
    EXPECT_TRUE(mesh_segment_hit(mesh, p0, p1, p0));    // T = p0: any crossing
    EXPECT_EQ(mesh->hit_face, 0);
    EXPECT_FALSE(mesh_segment_hit(mesh, p0, p1, p1));   // T = p1: none beyond it
    EXPECT_EQ(mesh->hit_face, 0);                       // the last crossing is still reported
    const float near_target[3] = {0.25f, 0.25f, 0.5f};  // 0.5 from p0; the crossing is 1.0 away
    EXPECT_TRUE(mesh_segment_hit_margin(mesh, p0, p1, near_target));
    mesh_destroy(mesh);
}

TEST(MeshContact, SegmentHitTakesFirstFaceInArrayOrder) {
    // Two parallel triangles crossed by one segment: face 0 at z = -0.5 (far),
    // face 1 at z = 0.5 (near p0). The first qualifying face in array order
    // answers, not the nearest.
    Mesh *mesh = fixture_mesh({{0, 0, -0.5f}, {1, 0, -0.5f}, {0, 1, -0.5f}, {0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}},
                              {{0, 1, 2}, {3, 4, 5}});
    fixture_identity_transform(mesh);
    const float p0[3] = {0.25f, 0.25f, 1}, p1[3] = {0.25f, 0.25f, -1};
    EXPECT_TRUE(mesh_segment_hit(mesh, p0, p1, p0));
    EXPECT_EQ(mesh->hit_face, 0);
    EXPECT_FLOAT_EQ(mesh->hit_point.z, -0.5f);
    mesh_destroy(mesh);
}

TEST(MeshContact, TouchesByVertexDistance) {
    Mesh *a = unit_triangle();
    Mesh *b = fixture_mesh({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
    fixture_identity_transform(b);
    // box: min x, max x, min y, max y, min z, max z
    const float box_a[6] = {0, 1, 0, 1, 0, 0}, box_b[6] = {1, 2, 0, 1, 0, 0};
    memcpy(a->box, box_a, sizeof box_a);
    memcpy(b->box, box_b, sizeof box_b);
    EXPECT_TRUE(mesh_touches(a, b));  // shared vertex position (1, 0, 0)

    // Boxes overlap on y only and the vertices lie far apart.
    Mesh *c = fixture_mesh({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}});
    fixture_identity_transform(c);
    const float box_c[6] = {5, 6, 0, 1, 3, 3};
    memcpy(c->box, box_c, sizeof box_c);
    EXPECT_FALSE(mesh_touches(a, c));

    Mesh *empty = mesh_new();
    EXPECT_FALSE(mesh_touches(a, empty));
    mesh_destroy(a);
    mesh_destroy(b);
    mesh_destroy(c);
    mesh_destroy(empty);
}

TEST(MeshContact, TouchesDecidesByTheClosestPairAtAnyMagnitude) {
    // The closest vertices lie d apart along a diagonal, around offsets from 0
    // to far from the origin: the answer is that of every pair measured, the
    // bounds that pick which pairs to measure leave none out.
    struct Case {
        float offset, d;
    };
    const Case cases[] = {{0, 0.0999f}, {0, 0.1001f}, {0, 0.09999f}, {1000, 0.0999f}, {1000, 0.1001f},
                          {123456, 0.0999f}, {123456, 0.11f}, {-4096.5f, 0.09995f}};
    for (const Case &c : cases) {
        const float o = c.offset, k = c.d / std::sqrt(3.0f);
        Mesh *a = fixture_mesh({{o - 2, o - 2, o - 2}, {o - 1, o, o}, {o, o, o}}, {{0, 1, 2}});
        Mesh *b = fixture_mesh({{o + k, o + k, o + k}, {o + 2, o + k, o + k}, {o + k, o + 3, o + 1}}, {{0, 1, 2}});
        fixture_identity_transform(a);
        fixture_identity_transform(b);
        for (Mesh *m : {a, b}) {
            float bounds[6];
            mesh_tpos_bounds(m, bounds);
            memcpy(m->box, bounds, sizeof bounds);
        }
        bool close = false;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) close |= geo::distance(a->vertices[i].tpos, b->vertices[j].tpos) < 0.1f;
        EXPECT_EQ(mesh_touches(a, b), close) << c.offset << " " << c.d;
        EXPECT_EQ(mesh_touches(b, a), close) << c.offset << " " << c.d;
        mesh_destroy(a);
        mesh_destroy(b);
    }
}

}  // namespace
