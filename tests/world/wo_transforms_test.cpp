// World-object transforms from their bodies (checked against the quaternion
// rotation itself), kind-2 objects and resting bodies that keep their place,
// the link-state table, and the light test on both of its paths.
#include "world/wo_transforms.h"

#include <cmath>

#include "geometry/mesh_flags.h"
#include "scene/scene_shadow_grid.h"
#include "tests/scene/scene_box_fixture.h"
#include "world/static_arrays.h"
#include "world/wo_chains.h"

namespace {

// v rotated by the unit quaternion q: q v q*.
Vec3 rotate(const Quaternion &q, const Vec3 &v) {
    const Quaternion p = {0, v.x, v.y, v.z};
    auto mul = [](const Quaternion &a, const Quaternion &b) {
        return Quaternion{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
    };
    const Quaternion r = mul(mul(q, p), {q.w, -q.x, -q.y, -q.z});
    return {r.x, r.y, r.z};
}

Quaternion unit(float w, float x, float y, float z) {
    const float l = std::sqrt(w * w + x * x + y * y + z * z);
    return {w / l, x / l, y / l, z / l};
}

Vec3 carry(const Matrix4 &m, const Vec3 &p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

void expect_near(const Vec3 &a, const Vec3 &b, const char *what, int32_t k) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what << " " << k;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what << " " << k;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what << " " << k;
}

class WoTransformsTest : public SceneBoxTest {
  public:
    void TearDown() override {
        for (int32_t i = 0; i < WO_BODY_COUNT; i++)
            wo_bodies[i] = PhysicsBody();
        list_clear(&s->object_links);
        scene_release_pvs_grid(s);
        for (BspVolume &v : s->light_volumes)
            bsp_volume_free(&v);
        SceneBoxTest::TearDown();
    }
    // An object of the given kind in room `room` whose body stands at p
    // turned by q.
    int32_t object(int32_t kind, int32_t room, Vec3 p, Quaternion q) {
        const int32_t i = add_second({-0.5f, -1, -2}, {0.5f, 1, 2});
        Mesh *m = s->second_set[i];
        // Object space around the origin, whatever the box helper placed.
        m->kind = kind;
        m->zone = room;
        wo_bodies[i].position = p;
        wo_bodies[i].orientation = q;
        return i;
    }
    void expect_placed(int32_t i, const Quaternion &q, const Vec3 &p) {
        const Mesh *m = s->second_set[i];
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const Vec3 r = rotate(q, m->vertices[v].pos);
            expect_near(m->vertices[v].tpos, {r.x + p.x, r.y + p.y, r.z + p.z}, "vertex", v);
            expect_near(m->vertices[v].tnormal, rotate(q, m->vertices[v].normal), "normal", v);
        }
        for (int32_t f = 0; f < m->face_count; f++)
            expect_near(m->faces[f].tnormal, rotate(q, m->faces[f].normal), "face", f);
    }
    void link(int32_t kind, int32_t a, int32_t b, int32_t owner) {
        WoLink l = {};
        l.kind = kind;
        l.first = a;
        l.second = b;
        l.owner = owner;
        list_append(&s->object_links, l);
    }
};

TEST_F(WoTransformsTest, MeshPlacedFromTheBodyPoseWithCentredMatrix) {
    const Quaternion q = unit(0.8f, 0.3f, -0.5f, 0.2f);
    const Vec3 p = {3, -2, 7};
    const int32_t i = object(WO_KIND_PLAIN, 0, p, q);
    wo_bodies[i].centre_offset = {0.25f, -0.5f, 1.0f};
    wo_init_transforms();
    expect_placed(i, q, p);
    // The centred matrix moves by minus the centre offset first.
    const Vec3 at = {1, 2, 3};
    const Vec3 r = rotate(q, {at.x - 0.25f, at.y + 0.5f, at.z - 1.0f});
    expect_near(carry(wo_bodies[i].centred_matrix, at), {r.x + p.x, r.y + p.y, r.z + p.z}, "centred", 0);
    expect_near(carry(wo_bodies[i].rotation_matrix, at), rotate(q, at), "rotation", 0);
}

TEST_F(WoTransformsTest, SyncMovesOnlyAwakeObjectsInARoomAndNeverKindTwo) {
    const Quaternion q0 = unit(1, 0, 0, 0), q1 = unit(0.6f, 0, 0.8f, 0);
    const Vec3 p0 = {0, 0, 0}, p1 = {5, 1, -4};
    const int32_t awake = object(WO_KIND_LOOSE, 0, p0, q0);
    const int32_t resting = object(WO_KIND_LOOSE, 0, p0, q0);
    const int32_t roomless = object(WO_KIND_LOOSE, -1, p0, q0);
    const int32_t chain = object(WO_KIND_CHAIN | WO_DYNAMIC_CHAIN, 0, {2, 0, 0}, q1);
    wo_init_transforms();
    // A kind-2 object takes its mesh matrices from its body at level start.
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(s->second_set[chain]->world_matrix.m[k], wo_bodies[chain].world_matrix.m[k]) << k;
        EXPECT_EQ(s->second_set[chain]->normal_matrix.m[k], wo_bodies[chain].rotation_matrix.m[k]) << k;
        EXPECT_EQ(wo_bodies[chain].centred_matrix.m[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
    }
    expect_placed(chain, q1, {2, 0, 0});

    wo_bodies[resting].at_rest = 1;
    for (int32_t i : {awake, resting, roomless, chain}) {
        wo_bodies[i].position = p1;
        wo_bodies[i].orientation = q1;
    }
    wo_sync_transforms();
    expect_placed(awake, q1, p1);
    expect_placed(resting, q0, p0);
    expect_placed(roomless, q0, p0);
    expect_placed(chain, q1, {2, 0, 0});
    wo_bodies[resting].at_rest = 0;
    wo_sync_transforms();
    expect_placed(resting, q1, p1);
}

TEST_F(WoTransformsTest, LinkStatesByKind) {
    const Quaternion q = unit(1, 0, 0, 0);
    int32_t o[12];
    for (int32_t k = 0; k < 12; k++)
        o[k] = object(WO_KIND_LOOSE, -1, {0, 0, 0}, q);
    s->second_set[o[1]]->zone = 4;   // a joint's first object in room 4
    s->second_set[o[3]]->zone = -1;  // one in no room
    s->second_set[o[5]]->zone = 2;   // a chain in room 2 whose bones start at 7
    s->second_set[o[5]]->scene_index = 7;
    s->second_set[o[6]]->zone = -1;  // a chain in no room, bones from 0
    s->second_set[o[6]]->scene_index = 0;
    link(0, -1, -1, o[0]);
    link(1, o[1], o[2], o[1]);
    link(2, o[3], o[4], o[3]);
    link(3, -1, -1, o[5]);
    link(3, -1, -1, o[6]);
    wo_reset_link_states();

    EXPECT_EQ(wo_bodies[o[0]].kind, 1);
    EXPECT_EQ(wo_bodies[o[1]].kind, 1);
    EXPECT_EQ(wo_bodies[o[2]].kind, 1);
    EXPECT_EQ(s->second_set[o[2]]->zone, 4) << "hangs in the first object's room";
    EXPECT_EQ(s->second_set[o[2]]->link, -1 - o[1]);
    EXPECT_EQ(wo_bodies[o[3]].kind, 1);
    EXPECT_EQ(wo_bodies[o[4]].kind, 1);
    EXPECT_EQ(s->second_set[o[4]]->zone, -1) << "the first object has no room";
    EXPECT_EQ(s->second_set[o[4]]->link, 0);
    // Bones 7 to 11 exist (the sixth, 12, is beyond the count and untouched).
    for (int32_t k = 7; k < 12; k++)
        EXPECT_EQ(s->second_set[k]->link, -1 - o[5]) << k;
    // The roomless chain changes nothing among its would-be bones 0 to 5.
    for (int32_t k = 0; k < 6; k++)
        EXPECT_NE(s->second_set[k]->link, -1 - o[6]) << k;
    EXPECT_EQ(wo_bodies[o[5]].kind, 0);
    EXPECT_EQ(s->object_links.cursor, nullptr) << "the walk ends past the last record";
}

TEST_F(WoTransformsTest, LightTestThroughTheVolumeOrTheShadowGrid) {
    const int32_t room = add_box(0, {0, 0, 0}, {12, 8, 12});
    for (int32_t &slot : s->first_set[room]->slots)
        slot = -1;
    s->first_set[room]->slots[0] = 5;
    add_half_space(&s->light_volumes[5], {0, 0, 1}, {0, 0, 6});  // light 5 reaches z < 6
    const Quaternion q = unit(1, 0, 0, 0);
    const int32_t lit = object(0, room, {3, 4, 2}, q);
    const int32_t dark = object(0, room, {3, 4, 10}, q);

    EXPECT_FALSE(wo_zone_visible(lit, -1));
    EXPECT_FALSE(wo_zone_visible(s->second_count, 5)) << "no such object";
    EXPECT_TRUE(wo_zone_visible(lit, 5));
    EXPECT_FALSE(wo_zone_visible(dark, 5));

    scene_compute_shadow_grid(s);
    ASSERT_NE(s->shadow_grid, nullptr);
    // With a grid the volume is no longer asked: an empty one contains all.
    bsp_volume_free(&s->light_volumes[5]);
    EXPECT_TRUE(wo_zone_visible(lit, 5));
    EXPECT_FALSE(wo_zone_visible(dark, 5));
}

}  // namespace
