// Light assignment on synthetic box scenes with hand-made links.
#include "scene/scene_lights.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/renderer_state.h"
#include "scene_box_fixture.h"

namespace {

// Checks which lights reach a box and how the assignment turns them into the light slots of
// meshes. Tests place boxes, join them with link, add lights to the renderer state and then run
// scene_assign_lights or scene_update_object_lights, so geometry, links and lights must be in
// place before that call. Results are read back as slot vectors in which -1 is an empty slot.
// Set-up and tear-down both zero the light count.
constexpr int32_t Z = MESH_KIND_ZONE;
constexpr int32_t O = MESH_KIND_ORDINARY;
using Slots = std::vector<int32_t>;

class LightsTest : public SceneBoxTest {
public:
    void SetUp() override {
        SceneBoxTest::SetUp();
        s->renderer = &renderer_state;
        renderer_state.light_count = 0;
        s->light_fade_distance = 12.0f;
    }
    void TearDown() override {
        renderer_state.light_count = 0;
        // Tests may leave marker() here, which is the scene pointer under another type, so the
        // entries go before the base teardown could meet one.
        for (Skeleton *&k : s->object_skeleton) k = nullptr;
        s->renderer = nullptr;
        SceneBoxTest::TearDown();
    }
    void add_light(Vec3 p) {
        // Lights are numbered by call order from 0, and the expected slots below rely on that.
        LightSlot &l = renderer_state.lights[renderer_state.light_count++];
        l.position[0] = p.x, l.position[1] = p.y, l.position[2] = p.z;
    }
    Slots slots(const Mesh *m, int n = 6) const { return Slots(m->slots, m->slots + n); }
    Slots own(const Mesh *m) const { return Slots(m->own_lights, m->own_lights + MESH_OWN_LIGHT_COUNT); }
    // A non-null skeleton entry: only compared with null.
    Skeleton *marker() { return reinterpret_cast<Skeleton *>(s); }
};

TEST_F(LightsTest, BoxReach) {
    const float box[6] = {0, 2, 0, 2, 0, 2};
    // With r = 10 an edge point must lie within 10 of the light and within 6.5 in height. At z
    // 11.9 the point (1, 2, 2) is sqrt(1 + 9.9 * 9.9) = 9.95 away and counts; at x -9.99 the
    // nearest edge points are 10.04 away and do not.
    struct Case {
        float p[3];
        bool reached;
        const char *why;
    } cases[] = {
        {{1, 1, 1}, true, "inside"},
        {{1, 1, 11.9f}, true, "an interior point of an edge within r"},
        {{1, 1, 13}, false, "every edge point beyond r"},
        {{1, 8, 1}, true, "6 above the top edges: below 0.65 r"},
        {{1, 9, 1}, false, "7 above: beyond 0.65 r though within r"},
        {{1, -7.9f, 1}, false, "below the bottom edges by 7.9"},
        {{1, 2, 11.995f}, true, "an edge's middle point just within r"},
        {{1, 2, 12.005f}, false, "that point just beyond r"},
        {{1, 8.49f, 1}, true, "just under 0.65 r above the top"},
        {{1, 8.51f, 1}, false, "just over 0.65 r above the top"},
        {{-9.99f, 1, 1}, false, "the side's middle points beyond r though the face is within it"},
    };
    for (const Case &c : cases) EXPECT_EQ(light_box_reached(box, c.p, 10.0f), c.reached) << c.why;
}

TEST_F(LightsTest, FirstSetSlotsAndTheSunShift) {
    int32_t zone = add_box(Z, {0, 0, 0}, {10, 4, 10});
    int32_t by_zone = add_box(O, {1, 1, 1}, {2, 2, 2});
    int32_t by_object = add_box(O, {3, 1, 1}, {4, 2, 2});
    int32_t zone_then_skeleton = add_box(O, {5, 1, 1}, {6, 2, 2});
    int32_t skeleton = add_box(O, {7, 1, 1}, {8, 2, 2});
    int32_t skeleton_then_zone = add_box(O, {1, 1, 5}, {2, 2, 6});
    link(zone, by_zone);
    link(by_zone, by_object);
    // These two objects have the same neighbours in opposite link order. With the zone linked last
    // the sun takes slot 0 and light 0 moves to slot 1; with the skeleton linked last there is no
    // sun and light 0 stays first.
    link(zone_then_skeleton, zone);
    link(zone_then_skeleton, skeleton);
    link(skeleton_then_zone, skeleton);
    link(skeleton_then_zone, zone);
    s->object_skeleton[skeleton] = marker();
    add_light({5, 3, 8});  // in the zone, which opens onto static objects
    scene_assign_lights(s);

    EXPECT_EQ(slots(s->first_set[zone]), (Slots{SCENE_SUN_LIGHT, 0, -1, -1, -1, -1}));
    EXPECT_EQ(slots(s->first_set[by_zone]), (Slots{SCENE_SUN_LIGHT, 0, -1, -1, -1, -1}));
    EXPECT_EQ(slots(s->first_set[by_object]), (Slots{0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(slots(s->first_set[zone_then_skeleton]), (Slots{0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(slots(s->first_set[skeleton_then_zone]), (Slots{SCENE_SUN_LIGHT, 0, -1, -1, -1, -1}));
    // Keys: the light's own zone 0, then the link depth of the path to it.
    EXPECT_EQ(s->object_light_keys[zone][0], 0);
    EXPECT_EQ(s->object_light_keys[by_zone][0], 1);
    EXPECT_EQ(s->object_light_keys[by_object][0], 2);
    for (int32_t i = 0; i < s->first_count; i++) EXPECT_EQ(s->first_set[i]->zone, 0);
}

TEST_F(LightsTest, NoLightsLeavesSlotsEmpty) {
    int32_t zone = add_box(Z, {0, 0, 0}, {10, 4, 10});
    int32_t by_zone = add_box(O, {1, 1, 1}, {2, 2, 2});
    int32_t alone = add_box(O, {20, 1, 1}, {21, 2, 2});
    link(zone, by_zone);
    // The sun slot follows from the zone and its links, so it is handed out even without a
    // renderer; the unlinked box gets nothing.
    s->renderer = nullptr;
    scene_assign_lights(s);
    EXPECT_EQ(slots(s->first_set[zone]), (Slots{SCENE_SUN_LIGHT, -1, -1, -1, -1, -1}));
    EXPECT_EQ(slots(s->first_set[by_zone]), (Slots{SCENE_SUN_LIGHT, -1, -1, -1, -1, -1}));
    EXPECT_EQ(slots(s->first_set[alone]), (Slots{-1, -1, -1, -1, -1, -1}));
}

TEST_F(LightsTest, RoomWithEveryEdgeBeyondReachIsNotLit) {
    int32_t big = add_box(Z, {0, 0, 0}, {40, 4, 40});
    int32_t small = add_box(Z, {40, 0, 18}, {44, 4, 22});
    link(big, small);
    // Light 0 stands 20 from the nearest walls, beyond the fade distance of 12, so it misses even
    // its own room. Light 1 is 1 past the shared wall and about 2.2 from the edge point (40, 0,
    // 20), so it lights both rooms.
    add_light({20, 2, 20});
    add_light({41, 2, 20});
    scene_assign_lights(s);
    EXPECT_EQ(s->object_light_count[big], 1);  // only the light near its wall
    EXPECT_EQ(s->object_lights[big][0], 1);
    EXPECT_EQ(slots(s->first_set[small]), (Slots{SCENE_SUN_LIGHT, 1, -1, -1, -1, -1}));
}

TEST_F(LightsTest, FifteenLightsKeptInLightOrder) {
    int32_t room = add_box(O, {0, 0, 0}, {4, 4, 4});
    // All 17 lights lie inside the box, at x 0.5 to 2.9, so only the list's capacity drops the
    // last ones.
    for (int k = 0; k < 17; k++) add_light({0.5f + 0.15f * k, 2, 2});
    scene_assign_lights(s);
    ASSERT_EQ(s->object_light_count[room], SCENE_OBJECT_LIGHTS);
    for (int k = 0; k < SCENE_OBJECT_LIGHTS; k++) EXPECT_EQ(s->object_lights[room][k], k);
    EXPECT_EQ(slots(s->first_set[room]), (Slots{0, 1, 2, 3, 4, 5}));
}

TEST_F(LightsTest, ExchangeSortIsNotStable) {
    int32_t zone = add_box(Z, {0, 0, 0}, {10, 4, 10});
    s->first_set[zone]->slots[0] = SCENE_SUN_LIGHT;
    s->first_set[zone]->slots[1] = 7;
    s->first_set[zone]->slots[2] = 8;
    int32_t j = add_second({4, 1, 4}, {5, 2, 5});
    // Light 2 has the smallest key and changes places with light 0, which gives 2, 1, 0. A stable
    // sort would give 2, 0, 1.
    const int32_t lights[3] = {0, 1, 2}, keys[3] = {2, 2, 1};
    for (int k = 0; k < 3; k++) {
        s->object_lights[j][k] = lights[k];
        s->object_light_keys[j][k] = keys[k];
    }
    s->object_light_count[j] = 3;
    scene_update_object_lights(s, j);
    EXPECT_EQ(own(s->second_set[j]), (Slots{2, 1, 0, -1, -1, -1}));
    EXPECT_EQ(s->second_set[j]->zone, zone);
    EXPECT_EQ(slots(s->second_set[j], 3), (Slots{SCENE_SUN_LIGHT, 7, 8}));
}

TEST_F(LightsTest, SecondSetOwnLightsNearestFirst) {
    int32_t zone = add_box(Z, {0, 0, 0}, {30, 4, 30});
    int32_t near = add_second({4, 1, 4}, {5, 2, 5});
    int32_t far = add_second({28, 1, 28}, {29, 2, 29});
    add_light({4.5f, 1.5f, 13.5f});  // 9 from the near object
    add_light({4.5f, 1.5f, 7.5f});   // 3
    scene_assign_lights(s);
    EXPECT_EQ(own(s->second_set[near]), (Slots{1, 0, -1, -1, -1, -1}));
    // The object's own list keeps light order, keys 9 then 3; only the mesh's own_lights are
    // sorted by distance.
    EXPECT_EQ(s->object_light_keys[near][0], 9);
    EXPECT_EQ(s->object_light_keys[near][1], 3);
    EXPECT_EQ(own(s->second_set[far]), (Slots{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(s->second_set[near]->zone, zone);
    EXPECT_EQ(slots(s->second_set[near], 3), slots(s->first_set[zone], 3));
    EXPECT_EQ(s->first_set[zone]->slots[0], SCENE_SUN_LIGHT);
}

TEST_F(LightsTest, FaceTextureKinds) {
    int32_t i = add_box(O, {0, 0, 0}, {1, 1, 1});
    Mesh *m = s->first_set[i];
    // The kind 1 search passes face 2 because of its mode and settles on texture 4 of face 3; kind
    // 2 is found on face 4.
    const int16_t textures[6] = {-1, 200, 3, 4, 6, 4};
    for (int f = 0; f < 6; f++) m->faces[f].texture = textures[f];
    for (int f = 6; f < 12; f++) m->faces[f].texture = -1;
    m->faces[2].mode = 1;
    s->textures[3] = {};
    s->textures[3].used = 1, s->textures[3].kind = 1;
    s->textures[4] = {};
    s->textures[4].used = 1, s->textures[4].kind = 1;
    s->textures[6] = {};
    s->textures[6].used = 1, s->textures[6].kind = 2;
    EXPECT_EQ(scene_find_face_texture_kind1(s, m), 4);  // 3 is on a face of mode 1
    EXPECT_EQ(scene_find_face_texture_kind2(s, m), 6);
    s->textures[6].used = 0;
    EXPECT_EQ(scene_find_face_texture_kind2(s, m), -1);
    s->textures[6].used = 1;
    scene_assign_lights(s);
    EXPECT_EQ(m->prep_flag, 1);
    // These slots were marked used by hand, so they are blanked before the fixture is torn down.
    s->textures[3] = s->textures[4] = s->textures[6] = {};
}

}  // namespace
