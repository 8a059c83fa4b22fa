// A fixture bot driven by its own script through the character update,
// headless (frame time 1.0, crt_srand(1)): it fights an idle hero in a
// two-room scene (its blows take the hero's life and hurt it), and without an
// enemy it walks a chain of rooms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "characters/ai_perception.h"
#include "characters/character_update.h"
#include "gamerender/view_state.h"
#include "tests/characters/ai_fixture.h"
#include "tests/characters/character_fixtures.h"
#include "world/camera.h"

namespace {

// The fixture bot: it picks its enemy every update (Ennemi is cleared at the
// start of each), fights with ia_basic_fight1, and otherwise walks from room
// to room; it rests every fifth room.
const char *const BOT_PROGRAM =
    "PROG\n{\nvoid OPEN()\n{\nTHIS.Rest = 4;\n}\nvoid LOOP()\n{\n"
    "if (ennemi_in_environment() == 0)\n{\nia_basic_stuffs(1);\n}\n"
    "ia_basic_fight1(0);\n"
    "if (THIS.Ennemi == -1)\n{\n"
    "if (THIS.State == IDLE)\n{\ngoto_next_room();\nTHIS.State = WALK;\n}\n"
    "update_moving_or_rest();\n"
    "}\n}\n}\n";

class Bot : public AiTest, public character_test::CharacterFilesHelper {
protected:
    CharacterType *type = nullptr;

    void SetUp() override
    {
        AiTest::SetUp();
        open();
        frame_time = 1.0f;
        view_far_distance = 100.0f;
        for (float &v : camera_position)
            v = 0.0f;
        const std::string text = "DATA\n{\n" + hero_data() + "}\n" + BOT_PROGRAM;
        const std::string file = path("bot.txt");
        test_write_file(file, character_test::crlf(text));
        ASSERT_TRUE(char_load_type(file.c_str()));
        type = char_find_type(file.c_str());
        ASSERT_NE(type, nullptr);
    }
    void TearDown() override
    {
        for (CharacterInstance *c : characters)
            c->type = nullptr, c->program = nullptr;
        close();
        view_far_distance = 15.0f;
        AiTest::TearDown();
    }
    CharacterInstance *add_bot(Vec3 at, int32_t room)
    {
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, at, room);
        c->type = type;
        c->program = &type->program;
        c->anim_speed = 0.6f;
        c->history_count = -1;
        c->attack_poses = 2;
        for (int32_t k = 0; k < ANIM_COUNT; k++) {
            c->frame_counts[k] = 5;
            c->anim_speeds[k] = 1;
        }
        c->previous_room = room;
        c->self.actual = room;
        char_run_script(c, c->program->open);
        return c;
    }
};

struct Step {
    int32_t var1, state, distance;
    float x, z;
    int32_t frame;                  // the bot's animation frame
    float hero_life;
    int32_t hero_state;
    bool operator==(const Step &o) const
    {
        return var1 == o.var1 && state == o.state && distance == o.distance && x == o.x && z == o.z &&
               frame == o.frame && hero_life == o.hero_life && hero_state == o.hero_state;
    }
};

TEST_F(Bot, ApproachesChargesStrikesAndBacksOff)
{
    auto run = [&]() {
        TearDown();
        SetUp();
        add_room({-12, -3, -6}, {12, 0, 6});  // the arena
        add_room({12, -3, -2}, {16, 0, 2});   // a side room
        link(0, 1);
        CharacterInstance *hero = add_character(CHAR_KIND_PLAYER, {-4, 0, 0}, 0);
        hero->self.Vie = 50.0f;
        CharacterInstance *bot = add_bot({4, 0, 0}, 0);
        std::vector<Step> trace;
        for (int32_t n = 0; n < 600; n++) {
            char_update(bot);
            current_character = bot;
            const float dx = bot->self.Coo.x - hero->self.Coo.x, dz = bot->self.Coo.z - hero->self.Coo.z;
            trace.push_back({bot->self.var1, bot->self.State, static_cast<int32_t>(100.0f * std::sqrt(dx * dx + dz * dz)),
                             bot->self.Coo.x, bot->self.Coo.z, bot->anim_frame, hero->self.Vie, hero->self.State});
        }
        return trace;
    };
    crt_srand(1);
    const std::vector<Step> first = run();
    crt_srand(1);
    const std::vector<Step> second = run();
    EXPECT_TRUE(first == second);  // the same rolls give the same fight

    // The bot walks up while far, charges, strikes, backs off to 3.0 and
    // starts over: phases 0, 1, -1, 0 in that order.
    size_t k = 0;
    while (k < first.size() && first[k].var1 == 0 && first[k].distance >= 300)
        k++;
    ASSERT_LT(k, first.size());
    EXPECT_LT(first[k].distance, 310);  // it came close by walking
    while (k < first.size() && first[k].var1 != 1)
        k++;
    ASSERT_LT(k, first.size()) << "never charged";
    while (k < first.size() && first[k].state != CHAR_HIT)
        k++;
    ASSERT_LT(k, first.size()) << "never struck";
    EXPECT_LT(first[k].distance, 150 + 5);  // struck under 1.5, then one step back
    EXPECT_EQ(first[k].var1, -1);
    // The blow lands from the fourth attack frame on: the idle hero loses
    // life and is hurt.
    const size_t strike = k;
    EXPECT_EQ(first[strike].hero_life, 50.0f);
    EXPECT_NE(first[strike].hero_state, CHAR_HURT);
    while (k < first.size() && first[k].state == CHAR_HIT && first[k].hero_life == 50.0f) {
        EXPECT_LE(first[k].frame, 4);
        k++;
    }
    ASSERT_LT(k, first.size());
    ASSERT_EQ(first[k].state, CHAR_HIT) << "the strike ended without a blow";
    // One frame of a blow from a bot of 10 life: 0.5 x max(0.75, 10 x 0.02).
    EXPECT_FLOAT_EQ(first[k].hero_life, 50.0f - 0.375f);
    EXPECT_EQ(first[k].hero_state, CHAR_HURT);
    while (k < first.size() && first[k].var1 == -1)
        k++;
    ASSERT_LT(k, first.size()) << "never finished backing off";
    EXPECT_EQ(first[k].var1, 0);
    EXPECT_GE(first[k].distance, 300);
}

TEST_F(Bot, WalksFromRoomToRoom)
{
    add_chain(4);
    CharacterInstance *bot = add_bot({0, 0, 0}, 0);
    std::vector<int32_t> rooms = {0};
    float lowest = 0.0f;
    for (int32_t n = 0; n < 500; n++) {
        char_update(bot);
        lowest = std::fmax(lowest, bot->self.Coo.y);
        if (bot->room != rooms.back())
            rooms.push_back(bot->room);
    }
    ASSERT_GE(rooms.size(), 4u);
    EXPECT_EQ(rooms[1], 1);
    EXPECT_EQ(rooms[2], 2);
    EXPECT_EQ(rooms[3], 3);
    // Each room's floor carries it: the marks it probes follow it in.
    EXPECT_NEAR(lowest, 0.0f, 1e-3f);
    // Every room entered is in the history, newest first.
    int32_t rank1 = -1, rank2 = -1, rank3 = -1;
    for (int32_t i = 0; i < CHAR_RECENT_ROOMS; i++) {
        if (bot->recent_rooms[i] == 1 && rank1 < 0)
            rank1 = i;
        if (bot->recent_rooms[i] == 2 && rank2 < 0)
            rank2 = i;
        if (bot->recent_rooms[i] == 3 && rank3 < 0)
            rank3 = i;
    }
    EXPECT_GE(rank1, 0);
    EXPECT_GE(rank2, 0);
    EXPECT_GE(rank3, 0);
}

}  // namespace
