// Level-start set-up: the marker pass, the INIT words, ladders and the client
// hero's marker.
#include <gtest/gtest.h>

#include "tests/world/wo_fixture.h"

namespace {

using SetupTest = WorldObjectTest;

// Copies the types in slot order, so comparing with an expected list checks the number of items
// and their order together: WINDLEAVES has to add 5 before 6, and an empty list means that nothing
// was added.
std::vector<int32_t> item_types()
{
    std::vector<int32_t> types;
    for (int32_t k = 0; k < timed_item_count; ++k) types.push_back(timed_items[k].type);
    return types;
}

TEST_F(SetupTest, MarkerEffectLinesAddTimedItems)
{
    struct Case {
        const char *text;
        std::vector<int32_t> types;
    } cases[] = {
        {"EFFECT:TELEPORT_ALLDEAD", {11}},
        {"EFFECT:TELEPORT", {7}},
        {"EFFECT:WINDLEAVES", {5, 6}},
        {"EFFECT:SPIRITS", {9}},
        {"EFFECT:SPIRIT", {8}},
        {"EFFECT TELEPORT", {}},                        // no colon
        {"TRIGGER\nCASE NEAR:INC FINAL\nEFFECT:SPIRIT", {8}},  // a program line acts as a marker line
        {"FIREBALL(+Y)[3]", {12}},
        {"FIREBALL(up)[3]", {}},                        // unknown direction
        {"TRIGGER\nCASE NEAR:FIREBALL(+X)[2]", {}},     // a CASE line is no emitter
    };
    for (const Case &c : cases) {
        // The check below compares the whole item list, so an item left from one row would fail
        // the next. The list and the triggers are therefore also freed at the end of each round.
        reset_globals();
        const int32_t i = add_object(c.text, {1, 2, 3}, "TAG");
        // The result is false even for rows that add items, so a caller cannot use it to learn
        // whether a marker did anything.
        EXPECT_FALSE(wo_process_tags(nullptr, i, WO_TAGS_LEVEL_START));
        EXPECT_EQ(item_types(), c.types) << c.text;
        // Rows that expect no items have no slot 0 to look at. The others must have taken the
        // marker's own z, 3.
        if (timed_item_count > 0) {
            EXPECT_EQ(timed_items[0].position[2], 3.0f);
        }
        game_free_timed_items();
        wo_free_triggers();
    }
    // The loop left the list empty, so slot 0 belongs to this emitter. -Z is expected as +1 in the
    // z direction, and the [2] as a period of 120.
    const int32_t emitter = add_object("FIREBALL(-Z)[2]", {1, 2, 3}, "TAG");
    wo_run_marker_pass(emitter, WO_TAGS_LEVEL_START);
    EXPECT_EQ(timed_items[0].direction[2], 1.0f);
    EXPECT_EQ(timed_items[0].period, 120);
}

TEST_F(SetupTest, MarkerBubblesAndTriggers)
{
    // GEM is the one registered type, so BUBBLE:NOTHING finds no match and the level-start pass
    // makes one bubble from two BUBBLE lines.
    set_types({{"GEM", 0}});
    give_template(0);
    const int32_t i = add_object("BUBBLE:GEM\nBUBBLE:NOTHING\nTRIGGER\nCASE:INC FINAL", {4, 5, 6}, "TAG");
    wo_run_marker_pass(i, 0);
    EXPECT_EQ(bubble_count, 0);  // bubbles only at level start
    // Cleared between the two passes so that the trigger count of 1 below can come only from the
    // level-start pass.
    wo_free_triggers();
    wo_run_marker_pass(i, WO_TAGS_LEVEL_START);
    ASSERT_EQ(bubble_count, 1);
    // bubble_objects holds indices into second_set, not meshes.
    const Mesh *bubble = s->second_set[bubble_objects[0]];
    EXPECT_STREQ(bubble->name, "BUBBLE");
    EXPECT_EQ(bubble->kind, WO_WORD_BUBBLE);
    EXPECT_EQ(bubble->position.y, 5.0f);
    ASSERT_EQ(wo_triggers.count, 1);
    EXPECT_EQ(wo_triggers.first->value.position[0], 4.0f);
}

TEST_F(SetupTest, RefusedBotNamesSpawnNothing)
{
    // The last text has BOT inside a longer word on a CASE line, which must not be read as a bot
    // marker.
    const char *texts[] = {"BOT(heroine_blue)", "BOT(../secret)", "BOT(/etc/passwd)", "BOT(a\\b)", "BOT()",
                           "CASE COLLISION_BOT:X"};
    for (const char *text : texts) {
        const int32_t i = add_object(text, {}, "TAG");
        wo_run_marker_pass(i, WO_TAGS_LEVEL_START);
        // The count is not reset between rows, so one spawned bot would fail the later rows as
        // well.
        EXPECT_EQ(character_count, 0) << text;
    }
    bool named = false;
    for (const std::string &m : messages) named = named || m.find("\"../secret\" refused") != std::string::npos;
    EXPECT_TRUE(named);
    const std::string long_name = "BOT(" + std::string(300, 'a') + ")";
    wo_run_marker_pass(add_object(long_name.c_str(), {}, "TAG"), WO_TAGS_LEVEL_START);
    EXPECT_EQ(character_count, 0);
}

TEST_F(SetupTest, InitWordsGiveLightsAndShadowOptions)
{
    // Both lines write draw_param and the later one wins, so their order matters here and in the
    // reversed text below.
    const int32_t i = add_object("INIT:LIGHT TOP 1 0.5 0.25\nINIT:NO SHADOW SPHERE", {0, 0, 0});
    wo_process_tags(nullptr, i, WO_TAGS_LEVEL_START);
    const Mesh *m = s->second_set[i];
    EXPECT_EQ(m->active, 0);  // casts no shadow
    EXPECT_EQ(m->plane_count, 1);
    EXPECT_EQ(m->light_colour.x, 1.0f);
    EXPECT_EQ(m->light_colour.y, 0.5f);
    EXPECT_EQ(m->light_colour.z, 0.25f);
    EXPECT_NEAR(m->light_position.y, -0.5f - 0.2f, 1e-5f);  // above the top vertex (up is -y)
    EXPECT_EQ(m->light_range, 10.0f);
    EXPECT_EQ(m->light_factor, 1.0f);
    // The second INIT line put the intensity back to none.
    EXPECT_EQ(m->draw_param, -1.0f);

    // With LIGHT last its intensity of 0.5 stays, while the shadow turned off by the first line
    // stays off. BOTTOM puts the light 0.2 past the lowest vertex: 0.5 + 0.2 = 0.7.
    const int32_t lit = add_object("INIT:NO SHADOW\nINIT:LIGHT BOTTOM 1 1 1");
    wo_process_tags(nullptr, lit, WO_TAGS_LEVEL_START);
    EXPECT_EQ(s->second_set[lit]->draw_param, 0.5f);
    EXPECT_NEAR(s->second_set[lit]->light_position.y, 0.5f + 0.2f, 1e-5f);
    EXPECT_EQ(s->second_set[lit]->active, 0);
    const int32_t bare = add_object("INIT:LIGHT 1 1 1", {});
    wo_process_tags(nullptr, bare, WO_TAGS_LEVEL_START);
    EXPECT_EQ(s->second_set[bare]->light_position.y, 0.0f);  // the object's origin
    EXPECT_EQ(s->second_set[bare]->active, 1);               // still casts a shadow
}

TEST_F(SetupTest, LadderAndClientHeroMarkers)
{
    // The word counts only after a colon; a bare LADDER leaves the flag unset.
    const int32_t ladder = add_object("X:LADDER");
    const int32_t not_ladder = add_object("LADDER");
    wo_mark_ladder(ladder);
    wo_mark_ladder(not_ladder);
    EXPECT_TRUE(kind(ladder) & WO_LADDER);
    EXPECT_FALSE(kind(not_ladder) & WO_LADDER);

    // Three things must agree: the object is named TAG, the bot is heroine_blue, and the word fits
    // the configuration, BOT for 0 and BOT2 for 1.
    struct Case {
        const char *name;
        const char *text;
        int32_t config;
        bool hero;
    } cases[] = {
        {"TAG", "BOT(heroine_blue)", 0, true},
        {"TAG", "BOT(heroine_blue)", 1, false},
        {"TAG", "BOT2(heroine_blue)", 1, true},
        {"TAG", "BOT2(heroine_blue)", 0, false},
        {"TAG", "BOT(heroine)", 0, false},
        {"OBJ", "BOT(heroine_blue)", 0, false},
    };
    for (const Case &c : cases) {
        level_config = c.config;
        EXPECT_EQ(wo_tag_is_client_hero(add_object(c.text, {}, c.name)), c.hero) << c.text << " " << c.config;
    }
    // Matching markers are still in the scene at this point, yet a null argument gives -1.
    EXPECT_EQ(wo_spawn_client_hero(nullptr), -1);
}

}  // namespace
