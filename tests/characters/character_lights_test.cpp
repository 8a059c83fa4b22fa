// The scene lights a character takes from its zone, and the room marks its
// update sets: rooms are bare boxes with hand-made zone links, lights are
// renderer slots, and a light volume is a hand-made half-space.
#include "characters/character_lights.h"

#include <gtest/gtest.h>

#include <vector>

#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "geometry/bsp_volume.h"
#include "geometry/mesh.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"

namespace {

// Both suites below are aliases of this fixture. It builds its rooms, links and lights in the
// global scene and renderer state, so whatever a test adds there has to be undone afterwards.
class CharacterScene : public ::testing::Test {
protected:
    CharacterInstance *c = nullptr;

    // The radius of 12 is what the expected lights are worked out from. WO at -1 stands for being
    // in no room until a test sets it.
    void SetUp() override
    {
        scene.light_fade_distance = 12.0f;  // the scene's light radius
        c = char_instance_new();
        c->kind = CHAR_KIND_NON_PLAYER;
        WO = -1;
    }
    // One test also calls this between its cases, so it must leave the scene ready for SetUp: no
    // rooms, no links and a room count of 0.
    void TearDown() override
    {
        char_free_instance(c);
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
            scene.zone_links[i].count = 0;
        }
        scene.first_count = 0;
        for (int32_t slot : used_volumes)
            bsp_volume_free(&scene.light_volumes[slot]);
        WO = -1;
    }

    // The room has no geometry, only a centre and a box stored as minimum and maximum for each
    // axis in turn. The returned index is what links, WO and the mark tables use.
    int32_t add_room(int32_t kind, Vec3 lo, Vec3 hi)
    {
        Mesh *m = mesh_new();
        m->kind = kind;
        m->position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        float *b = m->box;
        b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
        // -666 means that the room names no light in that slot; choosing lights turns it into -1.
        m->slots[1] = m->slots[2] = m->slots[3] = -666;
        const int32_t i = scene.first_count++;
        scene.first_set[i] = m;
        return i;
    }
    // The link is entered on both sides, so a walk can cross it from either room.
    static void link(int32_t a, int32_t b)
    {
        scene.zone_links[a].zone[scene.zone_links[a].count++] = b;
        scene.zone_links[b].zone[scene.zone_links[b].count++] = a;
    }
    static void put_light(int32_t slot, Vec3 p)
    {
        float *q = renderer_state.lights[slot].position;
        q[0] = p.x, q[1] = p.y, q[2] = p.z;
    }
    // Light slot's volume: the half-space x < limit.
    void limit_volume(int32_t slot, float limit)
    {
        // The plane's value at a point is x - limit, and negative values go to the back child,
        // which is the inside leaf. With limit -1 a character at the origin gives 0 + 1 = 1, goes
        // to the front and is outside.
        auto *node = new BspCompactNode;
        node->kind = BSP_COMPACT_SPLIT;
        node->normal = {1.0f, 0.0f, 0.0f};
        node->dist = -limit;
        node->front = new BspCompactNode;
        node->back = new BspCompactNode;
        node->back->kind = BSP_COMPACT_INSIDE;
        list_append(&scene.light_volumes[slot].trees, node);
        // The tree hangs in the global scene, so the slot is noted for TearDown to free.
        used_volumes.push_back(slot);
    }
    // The three lights are returned in their stored order, so a comparison checks the sorting as
    // well as the choice.
    static std::vector<int32_t> lights_of(const CharacterInstance *c)
    {
        return {c->room_light_1, c->room_light_2, c->room_light_3};
    }
    static bool marked(int32_t r) { return scene.first_set[r]->mark != 0; }

private:
    std::vector<int32_t> used_volumes;
};

using CharacterLights = CharacterScene;

TEST_F(CharacterLights, TheZoneLightsAreSortedNearestFirstAndTested)
{
    struct Case {
        const char *name;
        int32_t slots[3];
        float x[3];            // each light lies at (x, 0, 0); the character at the origin
        float volume_limit;    // slot 13's volume is x < limit (0: empty volume)
        // In the volume case the distances 5, 6 and 2 sort to 13, 11, 12. Light 13 fails its
        // volume, so 11 moves to the first place, the second becomes -1 and 12 stays third. In the
        // case before it, 14 exceeds the radius of 12 but remains, since the third light is not
        // tested.
        std::vector<int32_t> expected;
    };
    // Slots 11, 12 and 13 are placed by the case.
    const Case cases[] = {
        {"sorted, equal distances keep their order", {11, 12, 13}, {4, 2, -2}, 0, {12, 13, 11}},
        {"beyond the keep distance", {11, 12, 13}, {15.5f, 3, 16}, 0, {12, -1, -1}},
        {"the second beyond the light radius, the third untested", {11, 12, 13}, {12.5f, 1, 14}, 0, {12, -1, 13}},
        {"the nearest outside its volume gives way", {11, 12, 13}, {5, 6, 2}, -1.0f, {11, -1, 12}},
        {"no light within the keep distance", {11, 12, 13}, {20, -30, 15.01f}, 0, {-1, -1, -1}},
        {"unset slots", {-666, -666, -666}, {1, 1, 1}, 0, {-1, -1, -1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Rebuilding by hand gives each case a new character and an empty scene; otherwise the
        // rooms would pile up from case to case.
        TearDown();
        SetUp();
        const int32_t here = add_room(0, {-100, -10, -100}, {100, 10, 100});
        for (int i = 0; i < 3; i++) {
            scene.first_set[here]->slots[i + 1] = k.slots[i];
            put_light(11 + i, {k.x[i], 0, 0});
        }
        if (k.volume_limit != 0.0f)
            limit_volume(13, k.volume_limit);
        // A room other than the zone forces a new choice; with the two equal the old lights would
        // be kept.
        c->room = -1;
        char_choose_lights(c, here);
        EXPECT_EQ(lights_of(c), k.expected);
    }
}

TEST_F(CharacterLights, TheLightsStayWhileTheZoneIsTheRoomAndClearOutsideRooms)
{
    const int32_t here = add_room(0, {-10, -10, -10}, {10, 10, 10});
    scene.first_set[here]->slots[1] = 11;
    put_light(11, {1, 0, 0});
    c->room = here;
    // None of these values is the room's own light 11, so finding them again proves that nothing
    // was chosen anew.
    c->room_light_1 = 40, c->room_light_2 = 41, c->room_light_3 = 42;
    char_choose_lights(c, here);
    EXPECT_EQ(lights_of(c), (std::vector<int32_t>{40, 41, 42}));
    // The clearing must come first: c->room still names the room, yet a zone of -1 empties all
    // three lights.
    char_choose_lights(c, -1);
    EXPECT_EQ(lights_of(c), (std::vector<int32_t>{-1, -1, -1}));
}

TEST_F(CharacterLights, TheZoneIsTheRoomAboveTheFeet)
{
    const int32_t low = add_room(0, {-10, -1, -10}, {10, 10, 10});
    const int32_t high = add_room(0, {-10, -10, -10}, {10, -1.2f, 10});
    // Up is -Y, so the tested height is 0.1 - 1.5 = -1.4. That lies within the high room's -10 to
    // -1.2 and outside the low room, which begins at -1. From 8 the point is 6.5, back in the low
    // room.
    c->self.Coo = {0, 0.1f, 0};  // feet in the low room, 1.5 above them in the high one
    EXPECT_EQ(char_zone_of(c), high);
    c->self.Coo = {0, 8, 0};
    EXPECT_EQ(char_zone_of(c), low);
}

using CharacterMarks = CharacterScene;

TEST_F(CharacterMarks, ANonHeroMarksTheZonesInFrontAndRestoresThemLater)
{
    const int32_t here = add_room(2, {0, -5, 0}, {10, 5, 10});
    const int32_t ahead = add_room(2, {20, -5, 0}, {30, 5, 10});
    const int32_t behind = add_room(2, {-30, -5, 0}, {-20, 5, 10});
    const int32_t far_ahead = add_room(2, {40, -5, 0}, {50, 5, 10});
    const int32_t beyond = add_room(2, {60, -5, 0}, {70, 5, 10});
    link(here, ahead);
    link(here, behind);
    link(ahead, far_ahead);
    link(far_ahead, beyond);  // three links away: past the depth limit
    c->self.Coo = {5, 0, 5};
    // The direction is deliberately not of unit length; only the side a room lies on should
    // matter.
    c->move_dir = {2, 0, 0};
    WO = here;
    char_mark_rooms(c, here);
    EXPECT_TRUE(marked(here) && marked(ahead) && marked(far_ahead));
    EXPECT_FALSE(marked(behind) || marked(beyond));
    // Computing clears the stale flag, which allows the next call to reuse the saved marks.
    EXPECT_EQ(c->zone_marks_stale, 0);
    EXPECT_EQ(c->zone_marks[ahead], 1);
    EXPECT_EQ(c->zone_marks[behind], 0);

    // Another character's marks, then this one's restored unchanged even if
    // it now faces the other way.
    for (int32_t r = 0; r < scene.first_count; r++)
        scene.first_set[r]->mark = r == behind;
    // With WO still equal to the zone and the marks fresh, the saved table is used. A new
    // computation would mark the room behind and fail the checks.
    c->move_dir = {-1, 0, 0};
    char_mark_rooms(c, here);
    EXPECT_TRUE(marked(ahead) && marked(far_ahead));
    EXPECT_FALSE(marked(behind));

    // A zone other than WO computes them again, facing backwards now.
    char_mark_rooms(c, ahead);
    EXPECT_TRUE(marked(behind));
    EXPECT_FALSE(marked(ahead));
    EXPECT_EQ(c->zone_marks[behind], 1);
}

TEST_F(CharacterMarks, TheFirstUpdateComputesAndOutsideARoomNothingIsWritten)
{
    const int32_t here = add_room(2, {0, -5, 0}, {10, 5, 10});
    const int32_t ahead = add_room(2, {20, -5, 0}, {30, 5, 10});
    link(here, ahead);
    c->move_dir = {1, 0, 0};
    c->self.Coo = {5, 0, 5};
    EXPECT_EQ(c->zone_marks_stale, 1);  // the constructor's value
    WO = here;
    char_mark_rooms(c, here);  // stale: computed although WO is the zone
    EXPECT_TRUE(marked(ahead));

    // Both the room's mark and the saved one are set to 0 first, so a computation that ran despite
    // WO being -1 would turn them to 1 and be noticed.
    WO = -1;
    scene.first_set[ahead]->mark = 0;
    c->zone_marks[ahead] = 0;
    char_mark_rooms(c, here);
    EXPECT_FALSE(marked(ahead));
    EXPECT_EQ(c->zone_marks[ahead], 0);
}

TEST_F(CharacterMarks, MarkedSphereZonesAreClearedForEveryCharacter)
{
    const int32_t here = add_room(2, {0, -5, 0}, {10, 5, 10});
    const int32_t sphere = add_room(2, {20, -5, 0}, {30, 5, 10});
    // One plane is what makes this a sphere zone; the same box and link without it is marked in
    // the tests above.
    scene.first_set[sphere]->plane_count = 1;
    link(here, sphere);
    c->move_dir = {1, 0, 0};
    c->self.Coo = {5, 0, 5};
    WO = here;
    char_mark_rooms(c, here);
    EXPECT_TRUE(marked(here));
    EXPECT_FALSE(marked(sphere));

    // The player now stands in the sphere zone itself, and even the zone that holds the character
    // must end up unmarked.
    c->kind = CHAR_KIND_PLAYER;
    WO = sphere;
    c->self.Coo = {25, 0, 5};
    char_mark_rooms(c, sphere);
    EXPECT_FALSE(marked(sphere));
}

}  // namespace
