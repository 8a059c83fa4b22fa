// Light zones, nearest zone lights, the lightmap filters and the draw passes'
// choice of filter, on synthetic box scenes.
#include "scene/scene_light_zones.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "render/draw_paths.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "scene/scene_lights.h"
#include "scene_box_fixture.h"

namespace {

constexpr int32_t Z = MESH_KIND_ZONE;
constexpr int32_t O = MESH_KIND_ORDINARY;
constexpr int32_t SUN = SCENE_SUN_LIGHT;

// Gives each test a scene `s` whose renderer pointer leads to `renderer_state`, with helpers that
// place lights by position only. The pointer is set after the base SetUp and cleared before the
// base TearDown.
class LightZonesTest : public SceneBoxTest {
public:
    void SetUp() override {
        SceneBoxTest::SetUp();
        s->renderer = &renderer_state;
        // Starting from zero makes `add_light` hand out indices 0, 1, 2 and so on, which the
        // tables below use as literal light numbers.
        renderer_state.light_count = 0;
    }
    void TearDown() override {
        renderer_state.light_count = 0;
        // The last test installs a filter in this hook; clearing it here keeps later draws off a
        // test's filter even if an expectation failed midway.
        renderer_state.draw_hooks[1] = nullptr;
        for (uint8_t &k : s->lightmap_skip) k = 0;
        s->renderer = nullptr;
        SceneBoxTest::TearDown();
    }
    // Appends a light and returns its index. There is no bounds check, so a test must stay below
    // R3D_LIGHT_SLOTS. Only the position is written; the slot's other fields keep what they held.
    int32_t add_light(Vec3 p) {
        int32_t i = renderer_state.light_count++;
        LightSlot &l = renderer_state.lights[i];
        l.position[0] = p.x, l.position[1] = p.y, l.position[2] = p.z;
        return i;
    }
    // Moves an existing light without touching the count, so a table of cases can reuse the same
    // few indices.
    void set_light(int32_t i, Vec3 p) {
        float *q = renderer_state.lights[i].position;
        q[0] = p.x, q[1] = p.y, q[2] = p.z;
    }
    // Each call uses up one more light slot. Both zone fields start at 77, an index no object has
    // in these tests, so a result of -1 proves that the function wrote it and did not just leave
    // the field alone.
    int32_t zone_of_light(Vec3 p) {
        int32_t l = add_light(p);
        s->light_volumes[l].zone = s->light_volumes[l].zone2 = 77;
        scene_assign_light_zone(s, l);
        EXPECT_EQ(s->light_volumes[l].zone, s->light_volumes[l].zone2);
        return s->light_volumes[l].zone;
    }
};

// Two rules are checked in turn. Ordinary boxes strictly containing the light compete by volume,
// and the earlier one wins a tie. If none qualifies, the nearest object of any kind is taken. For
// (100, 100, 100), going by box centres, `twin` at (7, 7, 7) is about 161 away, `big` about 165
// and the huge box about 173.
TEST_F(LightZonesTest, LightZoneIsTheSmallestRoomHoldingTheLightElseTheNearestObject) {
    int32_t big = add_box(O, {0, 0, 0}, {10, 10, 10});         // volume 1000, centre (5, 5, 5)
    int32_t small = add_box(O, {2, 2, 2}, {4, 4, 4});          // volume 8
    add_box(Z, {2, 2, 2}, {3, 3, 3});                          // volume 1, but not a room
    int32_t twin = add_box(O, {6, 6, 6}, {8, 8, 8});
    add_box(O, {6, 6, 6}, {8, 8, 8});                          // equal volume, later
    add_box(O, {-300, -300, -300}, {300, 300, 300});           // volume 2.16e8: never chosen
    // From (480, 0, 0) this zone's centre is about 20 away while the other boxes are more than 470
    // away, so the fallback has to accept a zone.
    int32_t far_zone = add_box(Z, {500, 0, 0}, {501, 1, 1});  // nearest to lights far along x
    struct Case {
        Vec3 p;
        int32_t expected;
    } cases[] = {
        {{3, 3, 3}, small},
        {{2.5f, 2.5f, 2.5f}, small},  // inside the zone too: only rooms count
        {{5, 5, 5}, big},
        {{4, 3, 3}, big},             // on the small room's face: not inside it
        {{7, 7, 7}, twin},            // the first of equal volumes
        {{100, 100, 100}, twin},      // only the huge box holds it: nearest position
        {{480, 0, 0}, far_zone},      // nearest of any kind
    };
    for (const Case &c : cases) EXPECT_EQ(zone_of_light(c.p), c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_TRUE(messages.empty());
}

TEST_F(LightZonesTest, LightZoneOfEmptySceneOrFarLightIsNone) {
    // Has to run before the first `add_box`, while the scene holds no object at all.
    EXPECT_EQ(zone_of_light({1, 1, 1}), -1);
    add_box(O, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(zone_of_light({2e7f, 0, 0}), -1);  // beyond the nearest-object search
}

TEST_F(LightZonesTest, LightZoneRefusesLightsOutsideTheTable) {
    add_box(O, {0, 0, 0}, {10, 10, 10});
    add_light({5, 5, 5});
    // The marker sits in entry 0, the only light that exists, and the box around that light would
    // be a valid answer. Any call that went ahead for light 0 would therefore overwrite it.
    s->light_volumes[0].zone = 77;
    // R3D_LIGHT_SLOTS itself is the first index past the table, so this covers the exact upper
    // edge as well as the extremes.
    for (int32_t bad : {-1, int32_t(R3D_LIGHT_SLOTS), INT_MAX}) scene_assign_light_zone(s, bad);
    // Index 0 is valid here, which leaves the missing renderer as the only reason to refuse.
    s->renderer = nullptr;
    scene_assign_light_zone(s, 0);
    EXPECT_EQ(s->light_volumes[0].zone, 77);
    // Three bad indices and one missing renderer, with one message each.
    EXPECT_EQ(messages.size(), 4u);
}

// The lookup goes from an object in `second_set` through its `zone` index to a mesh in
// `first_set`, whose slots name the candidate lights.
TEST_F(LightZonesTest, NearestAndSecondNearestZoneLights) {
    int32_t zone = add_box(Z, {0, 0, 0}, {100, 100, 100});
    int32_t object = add_second({1, 1, 1}, {2, 2, 2});
    s->second_set[object]->zone = zone;
    for (int k = 0; k < 4; k++) add_light({0, 0, 0});
    // Expected values are light indices, not slot positions. With slots {2, -1, 1}, light 1 at
    // distance 8 beats light 2 at distance 9, so the answers are 1 and 2 although light 2 stands
    // in the first slot.
    struct Case {
        int32_t slots[3];
        float distance[4];  // of lights 0..3 from the query point along x
        int32_t nearest, second;
    } cases[] = {
        {{0, 1, 2}, {1, 2, 3, 0}, 0, 1},
        {{0, 1, 2}, {3, 1, 2, 0}, 1, 2},
        {{0, 1, 2}, {2, 3, 1, 0}, 2, 0},
        {{0, 1, 2}, {5, 5, 5, 0}, 0, 1},       // ties keep the lower slot
        {{0, 1, 2}, {5, 4, 4, 0}, 1, 2},
        {{-1, SUN, -1}, {0, 0, 0, 0}, -1, SUN},  // no light: slots 0 and 1
        {{SUN, 3, -1}, {0, 0, 0, 9}, 3, SUN},    // the sun counts as missing
        {{2, -1, 1}, {0, 8, 9, 0}, 1, 2},
        {{R3D_LIGHT_SLOTS, 1, 5000}, {0, 2, 0, 0}, 1, -1},  // beyond the table: no light
    };
    for (const Case &c : cases) {
        // Copies three slots only; the mesh's remaining slots stay as they were.
        std::memcpy(s->first_set[zone]->slots, c.slots, sizeof c.slots);
        // Each light shares y and z with the query point (10, 20, 30), so its distance is exactly
        // the table's number. Light 3 often sits at distance 0 without being in a slot, which
        // shows that unlisted lights are ignored.
        for (int k = 0; k < 4; k++) set_light(k, {10 + c.distance[k], 20, 30});
        EXPECT_EQ(zone_light_nearest(object, s, 10, 20, 30), c.nearest) << c.slots[0] << c.slots[1] << c.slots[2];
        EXPECT_EQ(zone_light_second_nearest(object, s, 10, 20, 30), c.second) << c.slots[0] << c.slots[1] << c.slots[2];
    }
    // Empty slots, the sun and slot values beyond the table are ordinary input here and must not
    // be reported.
    EXPECT_TRUE(messages.empty());
}

TEST_F(LightZonesTest, ZoneLightsOfMissingObjectsOrZonesAreNone) {
    int32_t zone = add_box(Z, {0, 0, 0}, {10, 10, 10});
    int32_t object = add_second({1, 1, 1}, {2, 2, 2});
    // With a usable light in the zone, each -1 below must come from the bad index and not from an
    // empty zone.
    s->first_set[zone]->slots[0] = add_light({1, 1, 1});
    // Index 1 lies within the array bounds but no zone was added there, so a check against
    // SCENE_MAX_OBJECTS alone would not catch it.
    for (int32_t bad_zone : {-1, 1, SCENE_MAX_OBJECTS}) {
        s->second_set[object]->zone = bad_zone;
        EXPECT_EQ(zone_light_nearest(object, s, 0, 0, 0), -1);
        EXPECT_EQ(zone_light_second_nearest(object, s, 0, 0, 0), -1);
    }
    s->second_set[object]->zone = zone;
    EXPECT_EQ(zone_light_nearest(object, s, 0, 0, 0), 0);
    for (int32_t bad_object : {-1, 1, SCENE_MAX_OBJECTS}) EXPECT_EQ(zone_light_nearest(bad_object, s, 0, 0, 0), -1);
    // Three bad zones asked through two functions give six messages, and three bad objects give
    // three more; the valid call in between adds none.
    EXPECT_EQ(messages.size(), 9u);
}

// A face group's lightmaps: mask 1 at texture 16, its direction map at 17,
// masks 2..7 at 18..23.
constexpr int32_t G = 16;
// Mask 1 gives 16, mask 4 gives 20 and mask 7 gives 23. Mask 1 is the exception because 17 belongs
// to the direction map.
int32_t tex(int32_t mask) { return mask == 1 ? G : G + mask; }

// The mask's bits 1, 2 and 4 stand for slots 1, 2 and 3, and a filter takes its slot's bit out.
// For example, slot 3 of mask 6 leaves 6 - 4 = 2, texture 18, and slot12 of mask 7 leaves 4,
// texture 20. When no bit remains, the plain filters answer 3 and the `_zero` ones answer 0. A
// mask without the bit keeps its lightmap.
TEST(LightmapFilters, AnswerTheGroupsLightmapWithoutTheDynamicLight) {
    struct Case {
        const char *name;
        R3dDrawHook filter;
        int32_t a, mask, expected;
    } cases[] = {
        {"slot3 last light", scene_light_slot3_filter, tex(4), 4, 3},
        {"slot3 of 6", scene_light_slot3_filter, tex(6), 6, tex(2)},
        {"slot3 mask without it", scene_light_slot3_filter, tex(3), 3, tex(3)},
        {"slot3 of 7", scene_light_slot3_filter, tex(7), 7, tex(3)},
        {"slot3 ambient a", scene_light_slot3_filter, 0, 7, 3},
        {"slot3 ambient b", scene_light_slot3_filter, 3, 7, 3},
        {"slot1 last light", scene_light_slot1_filter, tex(1), 1, 3},
        {"slot1 of 7", scene_light_slot1_filter, tex(7), 7, tex(6)},
        {"slot1 of 3", scene_light_slot1_filter, tex(3), 3, tex(2)},
        {"slot1 of 5", scene_light_slot1_filter, tex(5), 5, tex(4)},
        {"slot1 mask without it", scene_light_slot1_filter, tex(6), 6, tex(6)},
        {"slot2 last light", scene_light_slot2_filter, tex(2), 2, 3},
        {"slot2 of 7", scene_light_slot2_filter, tex(7), 7, tex(5)},
        {"slot2 of 6", scene_light_slot2_filter, tex(6), 6, tex(4)},
        {"slot2 mask without it", scene_light_slot2_filter, tex(5), 5, tex(5)},
        {"slot2 ambient a", scene_light_slot2_filter, 0, 2, 3},
        {"slot12 of 7", scene_light_slot12_filter, tex(7), 7, tex(4)},
        {"slot12 of 3", scene_light_slot12_filter, tex(3), 3, 3},
        {"slot12 of 1", scene_light_slot12_filter, tex(1), 1, 3},
        {"slot12 of 5", scene_light_slot12_filter, tex(5), 5, tex(4)},
        {"slot12 of 6, no sun", scene_light_slot12_filter, tex(6), 6, tex(4)},
        {"slot12 of 4", scene_light_slot12_filter, tex(4), 4, tex(4)},
        {"slot12 of 0", scene_light_slot12_filter, 9, 0, 9},
        {"slot12 ambient b", scene_light_slot12_filter, 3, 7, 3},
        {"slot1 zero last light", scene_light_slot1_filter_zero, tex(1), 1, 0},
        {"slot1 zero of 7", scene_light_slot1_filter_zero, tex(7), 7, tex(6)},
        {"slot1 zero: 3 is not special", scene_light_slot1_filter_zero, 3, 7, 2},
        {"slot1 zero ambient a", scene_light_slot1_filter_zero, 0, 7, 0},
        {"slot2 zero last light", scene_light_slot2_filter_zero, tex(2), 2, 0},
        {"slot2 zero of 7", scene_light_slot2_filter_zero, tex(7), 7, tex(5)},
        {"slot3 zero last light", scene_light_slot3_filter_zero, tex(4), 4, 0},
        {"slot3 zero of 6", scene_light_slot3_filter_zero, tex(6), 6, tex(2)},
        {"slot3 zero mask without it", scene_light_slot3_filter_zero, tex(3), 3, tex(3)},
        {"none", scene_lightmap_filter_none, tex(7), 7, SCENE_LIGHTMAP_NONE},
        {"none of 0", scene_lightmap_filter_none, 0, 0, SCENE_LIGHTMAP_NONE},
    };
    // Only the lightmap and the mask vary; the other three arguments are fixed numbers that no
    // expected value depends on.
    for (const Case &c : cases) EXPECT_EQ(c.filter(1, 2, c.a, 4, c.mask), c.expected) << c.name;
}

TEST(LightmapFilters, DamagedBatchesNeverLeaveTheLightmapTable) {
    // `scene_lightmap_filter_none` is left out because it answers SCENE_LIGHTMAP_NONE instead of
    // keeping a lightmap.
    const R3dDrawHook filters[] = {scene_light_slot1_filter,      scene_light_slot2_filter,
                                   scene_light_slot3_filter,      scene_light_slot12_filter,
                                   scene_light_slot1_filter_zero, scene_light_slot2_filter_zero,
                                   scene_light_slot3_filter_zero};
    for (R3dDrawHook f : filters) {
        // A mask outside 0..7 keeps the lightmap.
        for (int32_t mask : {-1, 8, 15, INT_MAX, INT_MIN}) EXPECT_EQ(f(0, 0, tex(7), 0, mask), tex(7)) << mask;
        // A lightmap too low to be a group's variant stays inside the table.
        for (int32_t a : {1, 2, -5, INT_MIN}) {
            // Mask 7 contains every slot's bit, so each filter has something to remove. Plain
            // subtraction would go below zero: slot 3 moves the index down by 4, turning 1 into
            // -3.
            int32_t r = f(0, 0, a, 0, 7);
            // Only the range is promised for such input, not a particular texture.
            EXPECT_TRUE(r >= 0 && r < R3D_TEXTURE_SLOTS) << a << " gave " << r;
        }
    }
}

// A zone, or an object with the sun in slot 0, has a pass for light -1, unless its name contains
// UNDERWATER. An ordinary room without the sun is drawn only for a light in one of its slots,
// using that slot's plain filter.
TEST_F(LightZonesTest, PassChoosesTheFilterForTheDynamicLight) {
    auto add = [&](int32_t kind, const char *name, int32_t a, int32_t b, int32_t c) {
        int32_t i = add_box(kind, {0, 0, 0}, {1, 1, 1});
        std::snprintf(s->first_set[i]->name, MESH_NAME_SIZE, "%s", name);
        s->first_set[i]->slots[0] = a, s->first_set[i]->slots[1] = b, s->first_set[i]->slots[2] = c;
        return i;
    };
    int32_t zone = add(Z, "HALL", 4, 5, 6);
    int32_t pool = add(Z, "ROOM UNDERWATER 2", 4, 5, 6);
    // The empty slot holds the same -1 that asks for the pass without a dynamic light. It must not
    // be matched as if that light were in slot 2.
    int32_t zone_gap = add(Z, "GAP", 4, -1, 6);
    int32_t sunny = add(O, "YARD", SUN, 5, 6);
    int32_t sunny_pool = add(O, "UNDERWATER", SUN, 5, 6);
    int32_t room = add(O, "CELLAR", 4, 5, 6);
    int32_t skipped = add(O, "SKIP", 4, 5, 6);
    s->lightmap_skip[skipped] = 1;
    const LightmapPassAction F = LIGHTMAP_PASS_FILTERED, N = LIGHTMAP_PASS_NOT_DRAWN;
    // `light` is compared with the object's slot contents. In `zone`, light 5 is in the second
    // slot and selects the slot 2 filter, while light 4 in the first slot draws nothing. In
    // `sunny`, light 5 selects slot12, which drops the sun's bit as well.
    struct Case {
        int32_t object, light;
        LightmapPassAction action;
        R3dDrawHook filter;
    } cases[] = {
        {zone, -1, F, scene_light_slot1_filter_zero},
        {zone, 5, F, scene_light_slot2_filter_zero},
        {zone, 6, F, scene_light_slot3_filter_zero},
        {zone, 4, N, nullptr},
        {pool, -1, N, nullptr},
        {pool, 5, F, scene_light_slot2_filter_zero},
        {zone_gap, -1, F, scene_light_slot1_filter_zero},  // no light comes before slot 1
        {sunny, -1, F, scene_light_slot1_filter_zero},
        {sunny, 5, F, scene_light_slot12_filter},
        {sunny, 6, N, nullptr},
        {sunny, SUN, N, nullptr},
        {sunny_pool, -1, N, nullptr},
        {sunny_pool, 5, F, scene_light_slot12_filter},
        {room, 4, F, scene_light_slot1_filter},
        {room, 5, F, scene_light_slot2_filter},
        {room, 6, F, scene_light_slot3_filter},
        {room, -1, N, nullptr},
        {room, 7, N, nullptr},
        {skipped, 4, LIGHTMAP_PASS_NO_LIGHTMAP, nullptr},
    };
    for (const Case &c : cases) {
        LightmapPassChoice got = scene_lightmap_pass_filter(s, c.object, c.light);
        EXPECT_EQ(got.action, c.action) << s->first_set[c.object]->name << " light " << c.light;
        EXPECT_EQ(got.filter, c.filter) << s->first_set[c.object]->name << " light " << c.light;
    }
    // Not drawing an object, or drawing it without a lightmap, is a normal answer and leaves no
    // message.
    EXPECT_TRUE(messages.empty());
    // `first_count` is the first index past the objects in use, so it must be refused even though
    // the array is larger.
    for (int32_t bad : {-1, s->first_count, SCENE_MAX_OBJECTS}) {
        LightmapPassChoice got = scene_lightmap_pass_filter(s, bad, -1);
        EXPECT_EQ(got.action, LIGHTMAP_PASS_NOT_DRAWN);
        EXPECT_EQ(got.filter, nullptr);
    }
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(LightZonesTest, InstalledFilterRedirectsTheRenderersLightmap) {
    DrawBatch batch = {};
    batch.lightmap = int16_t(tex(7));
    // The tag carries the light mask that the hook passes on to the filter.
    batch.tag = 7;
    // With no hook installed, the lightmap passes through unchanged.
    EXPECT_EQ(r3d_hook_slot(&renderer_state, 1, batch, batch.lightmap), tex(7));
    scene_set_lightmap_filter(&renderer_state, scene_light_slot2_filter);
    // Mask 7 without slot 2's bit is 5, so texture 23 becomes 21.
    EXPECT_EQ(r3d_hook_slot(&renderer_state, 1, batch, batch.lightmap), tex(5));
    // Passing null uninstalls the filter, and the batch's own lightmap comes back.
    scene_set_lightmap_filter(&renderer_state, nullptr);
    EXPECT_EQ(renderer_state.draw_hooks[1], nullptr);
    EXPECT_EQ(r3d_hook_slot(&renderer_state, 1, batch, batch.lightmap), tex(7));
}

}  // namespace
