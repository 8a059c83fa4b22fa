// The bot overlay's lines and heights, and the search of a world object's
// zone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "characters/character_instance.h"
#include "gamerender/bot_overlay.h"
#include "tests/gamerender/level_builder.h"
#include "world/camera.h"
#include "world/static_arrays.h"

namespace {

char grunt[] = "grunt";


class BotOverlayTest : public ::testing::Test {
  protected:
    // The scene outlives each test, so the light volume zones that LineTexts writes are set back
    // to 0 here.
    void TearDown() override {
        level.clear();
        for (int i = 0; i < 4; i++)
            scene.light_volumes[i].zone = 0;
    }
    // Only the first n entries of lines are read. Texts are appended to the caller's vector, which
    // has to be cleared before it is used again.
    std::vector<float> heights(const CharacterInstance &c, std::vector<std::string> *texts = nullptr) {
        OverlayLine lines[BOT_DEBUG_MAX_LINES];
        const int32_t n = bot_debug_lines(&c, lines);
        std::vector<float> out;
        for (int32_t i = 0; i < n; i++) {
            out.push_back(lines[i].y);
            if (texts)
                texts->push_back(lines[i].text);
        }
        return out;
    }
    LevelBuilder level;
};

// Every line's height, with and without the optional lights, room-lights and
// nearby-object lines: each one drawn moves the later lines down by 20.
TEST_F(BotOverlayTest, LineHeights) {
    const int32_t room = level.box_zone({-10, -3, -10}, {10, 0, 10}, 0);
    // Seven lines come first in every case, 20 apart, so the cases differ only from 170 on. With
    // no optional lines six more follow; lights and room add one each and near adds four, which
    // makes 7 + 6 + 1 + 1 + 4 = 19 for all.
    const std::vector<float> fixed = {30, 50, 70, 90, 110, 130, 150};
    struct Case {
        const char *name;
        bool lights, in_room, near;
        std::vector<float> rest;
    } cases[] = {
        {"none", false, false, false, {170, 190, 210, 230, 250, 270}},
        {"lights", true, false, false, {170, 190, 210, 230, 250, 270, 290}},
        {"room", false, true, false, {170, 190, 210, 230, 250, 270, 290}},
        {"near", false, false, true, {170, 190, 210, 230, 250, 270, 290, 310, 330, 350}},
        {"all", true, true, true, {170, 190, 210, 230, 250, 270, 290, 310, 330, 350, 370, 390}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        level.clear();
        level.box_zone({-10, -3, -10}, {10, 0, 10}, 0);
        if (c.near)
            level.world_object({1, -1, 1}, {0.5f, 0.5f, 0.5f}, room);
        CharacterInstance bot{};
        bot.name = grunt;
        bot.room_light_1 = 2;
        // The second light alone decides here: -1 drops the lights line although room_light_1
        // stays 2.
        bot.room_light_2 = c.lights ? 3 : -1;
        bot.room = c.in_room ? room : -1;
        bot.previous_room = bot.next_room = -1;
        std::vector<float> expected = fixed;
        expected.insert(expected.end(), c.rest.begin(), c.rest.end());
        EXPECT_EQ(heights(bot), expected);
    }
}

TEST_F(BotOverlayTest, LineTexts) {
    const int32_t room = level.box_zone({-10, -3, -10}, {10, 0, 10}, 0);
    const int32_t open = level.box_zone({10, -3, -10}, {30, 0, 10}, 2);
    scene.first_set[room]->slots[0] = 4, scene.first_set[room]->slots[1] = -666, scene.first_set[room]->slots[2] = 7;
    scene.light_volumes[2].zone = 9;
    scene.light_volumes[3].zone = 11;
    const int32_t crate = level.world_object({1, -1, 1}, {0.5f, 0.5f, 0.5f}, room, WO_BLOCKING | 1);
    strcpy(scene.second_set[crate]->name, "crate");
    level.world_object({3.5f, -1, 1}, {0.5f, 0.5f, 0.5f}, room);  // farther than the crate
    // The camera is in room, index 0 and kind 0, and the target in open, index 1 and kind 2; t[9]
    // prints the two indices and then the kinds, target first.
    camera_position[0] = 0, camera_position[1] = -1, camera_position[2] = 0;
    view_target[0] = 20, view_target[1] = -1, view_target[2] = 0;
    CharacterInstance bot{};
    bot.name = grunt;
    bot.self.Coo = {0, -1, 0};
    bot.room_light_1 = 2, bot.room_light_2 = 3;
    bot.previous_room = -1, bot.room = room, bot.next_room = open;
    for (int i = 0; i < 6; i++)
        bot.carried[i] = i + 1;
    std::vector<std::string> t;
    heights(bot, &t);
    ASSERT_EQ(t.size(), 19u);
    EXPECT_EQ(t[0], "bot: grunt");
    EXPECT_EQ(t[7], "lights: 1:2/9 2:3/11");
    EXPECT_EQ(t[8], "bot-wo-lights: 4 -666 7");
    EXPECT_EQ(t[9], "WO_w(Target): 1 WO_w(Camera): 0  => [2,0]");
    EXPECT_EQ(t[11], "distance to wos: 0.00,0.00,20.00");
    EXPECT_EQ(t[13], "added closer: [0] crate");
    EXPECT_EQ(t[14], "added closer: BLOCKING");
    EXPECT_EQ(t[15], "status added closer: 9");
    EXPECT_EQ(t[16].substr(0, 10), "keyframes:");
    EXPECT_EQ(t.back(), "GEM:1    KEYS:2    POTIONS:3 OBJ:4 OBJ:5 OBJ:6");

    // No zones at all: both lookups find none and the kinds print -1.
    level.clear();
    // The old index names no zone now. Without a room the room-lights line goes too, so the zone
    // line moves up from t[9] to t[8].
    bot.room = -1;
    t.clear();
    heights(bot, &t);
    EXPECT_EQ(t[8], "WO_w(Target): -1 WO_w(Camera): -1  => [-1,-1]");
}

// ---- Room search ----

TEST_F(BotOverlayTest, ObjectOnASurfaceTakesTheHighestWithinFifteen) {
    // Three open floors over one place (up is -y): at 0, at -5 and at -20.
    level.floor_zone(0.0f, -10, 10, -10, 10, 1);
    const int32_t upper = level.floor_zone(-5.0f, -10, 10, -10, 10, 1);
    level.floor_zone(-20.0f, -10, 10, -10, 10, 1);
    for (int32_t i = 0; i < scene.first_count; i++) {
        scene.first_set[i]->kind = MESH_KIND_ZONE;
        scene.first_set[i]->box[2] -= 30.0f;  // tall enough to hold the object
        scene.first_set[i]->box[3] += 30.0f;
    }
    const int32_t o = level.world_object({1, -2, 1}, {0.5f, 0.5f, 0.5f}, -1);
    // Seen from y = -2 the floors are 2 below, 3 above and 18 above. The last is beyond fifteen,
    // and of the other two -5 is the higher.
    EXPECT_EQ(wo_find_object_room_rescan(o, 0), upper);
    // A jointed body takes the open zone whose position is nearest instead.
    wo_bodies[o].kind = 1;
    // Puts the floor that was just out of reach at no distance from the object, so its index 2
    // must win.
    scene.first_set[2]->position = {1, -2, 1};
    EXPECT_EQ(wo_find_object_room_rescan(o, 0), 2);
}

TEST_F(BotOverlayTest, SearchSteps) {
    const int32_t low = level.box_zone({-10, -3, -10}, {10, 0, 10}, 0);
    const int32_t high = level.box_zone({-10, -8, -10}, {10, -1, 10}, 0);  // overlapping, floor higher
    const int32_t yard = level.box_zone({50, -3, -10}, {70, 0, 10}, 2);
    // Up is -y, so the floors are at y = 0 for low and -1 for high. At y = -2 both boxes hold the
    // point and low wins; x = 10.5 is 0.5 past the rooms' edge, and 75 is 5 past the yard's,
    // inside the 6.
    struct Case {
        const char *name;
        Vec3 p;
        int32_t zone;
    } cases[] = {
        {"in a room", {0, -1, 0}, low},
        {"on the low floor, within 0.25", {0, 0.2f, 0}, low},
        {"in both: the lowest floor", {0, -2, 0}, low},
        {"only the high room", {0, -6, 0}, high},
        {"rooms widened by 1", {10.5f, -1, 0}, low},
        {"open zone widened by 6", {75, -1, 0}, yard},
        {"open zone by x and z only", {75, -40, 0}, yard},
        {"nowhere", {200, 0, 200}, -1},
    };
    for (const Case &c : cases) {
        const int32_t o = level.world_object(c.p, {0.5f, 0.5f, 0.5f}, -1);
        wo_bodies[o].kind = 1;
        EXPECT_EQ(wo_find_object_room_rescan(o, 0), c.zone) << c.name;
    }
}

// A resting object keeps its stored zone unless rescanned; a linked object
// takes its owner's zone.
TEST_F(BotOverlayTest, RescanAndLinks) {
    const int32_t room = level.box_zone({-10, -3, -10}, {10, 0, 10}, 0);
    const int32_t other = level.box_zone({20, -3, -10}, {40, 0, 10}, 0);
    // Placed inside room but stored as other, so the two results tell a kept zone from a searched
    // one.
    const int32_t resting = level.world_object({0, -1, 0}, {0.5f, 0.5f, 0.5f}, other);
    wo_bodies[resting].at_rest = 1;
    EXPECT_EQ(wo_find_object_room_rescan(resting, 0), other);
    EXPECT_EQ(wo_find_object_room_rescan(resting, 1), room);

    const int32_t owner = level.world_object({30, -1, 0}, {0.5f, 0.5f, 0.5f}, other);
    const int32_t hanging = level.world_object({0, -1, 0}, {0.5f, 0.5f, 0.5f}, -1);
    // A link to an owner is stored as -1 - index, which is negative even for owner 0. The hanging
    // object stands in room yet must get other.
    scene.second_set[hanging]->link = -1 - owner;
    EXPECT_EQ(wo_find_object_room_rescan(hanging, 1), other);
    EXPECT_EQ(wo_find_object_room_rescan(-1, 0), -1);
    EXPECT_EQ(wo_find_object_room_rescan(99, 0), -1);
}

}  // namespace
