// The fight behaviours at fixed rolls of the run-time sequence: the phases
// of ia_basic_fight1 and their distance limits, the attack start, the moves
// relative to the enemy, the fireball circle and the wisp.
#include "characters/ai_fight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/characters/ai_fixture.h"

namespace {

// Drives the fight behaviours one call at a time and compares what they leave in the bot, such as
// phase, state, position and recoil, with worked-out values. SetUp puts a bot and an enemy in a
// chain of three rooms. The fight helper sets phase and distance afresh, so its calls do not
// depend on where the last one left the pair. Chance is pinned by seeding the run-time sequence so
// that its next draws fall in chosen ranges. The behaviours act on the character loaded last with
// enter, so a test sets the bot's fields first, then enters, then calls.
class Fight : public AiTest {
protected:
    CharacterInstance *bot = nullptr;
    CharacterInstance *enemy = nullptr;

    void SetUp() override
    {
        AiTest::SetUp();
        add_chain(3);
        bot = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
        enemy = add_character(CHAR_KIND_PLAYER, {3, 0, 0}, 0);
        bot->attack_poses = 3;
        // Ennemi is an index into the live array: the bot was added first and has slot 0, the
        // enemy slot 1. Swapping the two add_character calls would make the bot its own enemy.
        bot->self.Ennemi = 1;
    }
    // One call of the behaviour in phase var1 with the enemy at x.
    void fight(int32_t phase, float x, std::initializer_list<Roll> rolls = {})
    {
        enemy->self.Coo = {x, 0, 0};
        bot->self.var1 = phase;
        bot->self.Coo = {0, 0, 0};
        // seed_for uses up draws while it searches, so the seed it returns has to be set again.
        // Without rolls the sequence just runs on, which suits only calls whose checks do not
        // depend on a draw.
        if (rolls.size())
            crt_srand(seed_for(rolls));
        enter(bot);
        char_natives::ia_basic_fight1(args);
    }
};

TEST_F(Fight, ThreeUnitsAwayCountsAsFar)
{
    fight(0, 3.0f);
    EXPECT_FLOAT_EQ(bot->self.Coo.x, 0.04f);  // walks on, no roll
    EXPECT_EQ(bot->self.var1, 0);
    EXPECT_FLOAT_EQ(bot->self.Angle, 0.0f);

    // The limit of 3.0 belongs to the far side: at exactly 3.0 the retreat ends without a step, at
    // 2.99 it goes on. The one roll picks the side of the recoil, 51 to 99 giving 1.
    fight(-1, 3.0f, {{100, 51, 99}});
    EXPECT_EQ(bot->self.var1, 0);  // backed off far enough
    EXPECT_EQ(bot->recoil_time, 35.0f);
    EXPECT_EQ(bot->recoil_side, 1);
    EXPECT_FLOAT_EQ(bot->self.Coo.x, 0.0f);

    fight(-1, 2.99f);
    EXPECT_EQ(bot->self.var1, -1);
    EXPECT_FLOAT_EQ(bot->self.Coo.x, -0.04f);  // still backing off
}

// The order of the draws matters. The first, of 100, starts a side step above 90; only then is a
// second of 100 drawn for the side. The draw of 1000 for the charge comes last, so it is the
// second draw in the quiet case and the third after a side step.
TEST_F(Fight, CloseInPhaseZeroOnlyRollsForSideStepsAndTheCharge)
{
    struct Case {
        const char *name;
        std::initializer_list<Roll> rolls;
        int32_t var1;
        float recoil_time;
        int32_t recoil_side;
    };
    const Case cases[] = {
        {"quiet rolls", {{100, 0, 90}, {1000, 0, 975}}, 0, -1.0f, 0},
        {"a side step back", {{100, 91, 99}, {100, 51, 99}, {1000, 0, 975}}, 0, 35.0f, 2},
        {"the other side", {{100, 91, 99}, {100, 0, 50}, {1000, 0, 975}}, 0, 35.0f, -2},
        {"the charge", {{100, 0, 90}, {1000, 976, 999}}, 1, -1.0f, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A side step in an earlier case leaves 35 and a side behind; -1 and 0 show that a case
        // without one wrote nothing.
        bot->recoil_time = -1.0f;
        bot->recoil_side = 0;
        fight(0, 2.5f, k.rolls);
        EXPECT_EQ(bot->self.var1, k.var1);
        EXPECT_EQ(bot->recoil_time, k.recoil_time);
        EXPECT_EQ(bot->recoil_side, k.recoil_side);
    }
}

TEST_F(Fight, StrikeOrSideStepAfterTheCharge)
{
    // A roll of 81 is the lowest that strikes; 80, tried below, makes a side step instead and
    // draws again for the side.
    fight(1, 1.49f, {{100, 81}});
    EXPECT_EQ(bot->self.State, CHAR_HIT);
    EXPECT_EQ(bot->self.style, 1);
    EXPECT_EQ(bot->self.var1, -1);
    EXPECT_FLOAT_EQ(bot->self.Coo.x, -0.04f);  // and backs off at once

    // The strike above left CHAR_HIT in State, which would hide whether the next call strikes.
    bot->self.State = CHAR_IDLE;
    bot->recoil_time = -1.0f;
    fight(1, 1.49f, {{100, 80}, {100, 51, 99}});
    EXPECT_EQ(bot->self.State, CHAR_IDLE);
    EXPECT_EQ(bot->self.var1, 1);
    EXPECT_EQ(bot->recoil_time, 35.0f);
    EXPECT_EQ(bot->recoil_side, 2);

    bot->recoil_time = -1.0f;
    // The strike limit is strict: at 1.5 the bot takes one more charge step, 0.04 x 1.4 = 0.056.
    fight(1, 1.5f);
    EXPECT_FLOAT_EQ(bot->self.Coo.x, 0.04f * 1.4f);  // still charging
}

TEST_F(Fight, AnAttackingEnemyFacingTheBotStartsTheCharge)
{
    enemy->self.State = CHAR_HIT;
    struct Case {
        float angle;
        int32_t var1;
        float x;
    };
    const Case cases[] = {
        {180.0f, 1, 0.04f + 0.04f * 1.4f},  // facing the bot: charge at once
        {0.0f, 0, 0.0f},                    // turned away: no reason to
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.angle);
        enemy->self.Angle = k.angle;
        // These are the quiet rolls, so the charge can only come from the enemy's attack. Facing
        // the bot, the call adds a plain step and a charge step: 0.04 + 0.056 = 0.096.
        fight(0, 2.0f, {{100, 0, 90}, {1000, 0, 975}});
        EXPECT_EQ(bot->self.var1, k.var1);
        EXPECT_FLOAT_EQ(bot->self.Coo.x, k.x);
    }
}

TEST_F(Fight, AttackStartByMode)
{
    struct Case {
        int32_t mode, poses, style_before, style, state;
    };
    const Case cases[] = {
        {0, 3, 2, 0, CHAR_HIT},  // blows cycle through the poses
        {0, 3, 0, 1, CHAR_HIT},
        {0, 0, 4, 0, CHAR_HIT},  // no pose count: pose 0
        {2, 3, 2, 0, CHAR_HIT},  // magic uses pose 0
        {5, 3, 2, 2, CHAR_IDLE}, // other modes start nothing
    };
    // Each case rewrites style and State because ai_start_attack changes both. With 3 poses style
    // 2 wraps round to 0 and 0 goes on to 1.
    for (const Case &k : cases) {
        bot->self.Mode = k.mode;
        bot->attack_poses = k.poses;
        bot->self.style = k.style_before;
        bot->self.State = CHAR_IDLE;
        enter(bot);
        ai_start_attack();
        EXPECT_EQ(bot->self.style, k.style) << "mode " << k.mode;
        EXPECT_EQ(bot->self.State, k.state) << "mode " << k.mode;
    }
}

TEST_F(Fight, GoingForAnObjectStrikesItWhenClose)
{
    add_object({1.4f, -1, -0.5f}, {2.4f, 0, 0.5f}, WO_KIND_PLAIN, 0);
    bot->self.Ennemi = -1;
    // Added is the index of the object in the scene's second set. With no enemy the bot goes for
    // that object, whose box from 1.4 to 2.4 has its centre at x 1.9.
    bot->self.Added = 0;
    enter(bot, {0.04f, 0, 0});
    char_natives::ia_basic_fight1(args);
    EXPECT_EQ(bot->self.State, CHAR_HIT);  // 1.9 away
    EXPECT_FLOAT_EQ(bot->self.Coo.x, 0.04f);
}

TEST_F(Fight, WanderingRestsWhenTired)
{
    bot->self.Ennemi = -1;
    bot->previous_room = 0;
    bot->next_room = 1;
    bot->self.actual = 0;
    bot->self.Coo = {3.5f, 0, 0};  // within 0.8 of room 1's position
    bot->self.prev1 = 9;
    struct Case {
        int32_t fatigue, rest, state, fatigue_after;
    };
    // Fatigue counts arrivals against Rest: 0 of 2 goes up to 1 and the bot idles, while 2 of 2
    // makes it rest and starts the count again at 0.
    const Case cases[] = {{0, 2, CHAR_IDLE, 1}, {2, 2, CHAR_REST, 0}};
    for (const Case &k : cases) {
        bot->self.Fatigue = k.fatigue;
        bot->self.Rest = k.rest;
        // Differs from the bot's room 0, so the bot counts as having left the room it chose from.
        // On arrival this value moves into prev1.
        bot->self.actual = 5;
        enter(bot);
        WO = 0;
        char_natives::ia_basic_fight1(args);
        EXPECT_EQ(bot->self.State, k.state);
        EXPECT_EQ(bot->self.Fatigue, k.fatigue_after);
        EXPECT_EQ(bot->self.prev1, 5);
    }
}

TEST_F(Fight, EnemyDirection)
{
    struct Case {
        const char *name;
        float angle;
        Vec3 bot_at;
        int32_t expected;
    };
    const Case cases[] = {
        {"turned away, one side", 0.0f, {0, 0, 0.5f}, 0},
        {"turned away, other side", 0.0f, {0, 0, -0.5f}, 0},
        {"facing, to its right", 180.0f, {0, 0, 0.5f}, -1},
        {"facing, to its left", 180.0f, {0, 0, -0.5f}, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        enemy->self.Coo = {1, 0, 0};
        enemy->self.Angle = k.angle;
        bot->self.Coo = k.bot_at;
        enter(bot);
        EXPECT_EQ(char_natives::ennemi_direction(args), k.expected);
        char_natives::ennemi_hit_move(args);
        EXPECT_EQ(bot->recoil_time, 35.0f);
        // An enemy turned away gives direction 0, which names no side, so the recoil follows the
        // sign of the bot's z: 0.5 gives 1 and -0.5 gives -1. The backward move doubles the same
        // side.
        const int32_t side = k.expected == 0 ? (k.bot_at.z > 0 ? 1 : -1) : k.expected;
        EXPECT_EQ(bot->recoil_side, side);
        char_natives::ennemi_hit_move_backward(args);
        EXPECT_EQ(bot->recoil_side, 2 * side);
    }
    bot->self.Ennemi = -1;
    bot->recoil_time = 1.0f;
    enter(bot);
    // 666 is the answer for having no enemy. The recoil time of 1.0 must then survive, as a
    // started move would write 35.
    EXPECT_EQ(char_natives::ennemi_direction(args), 666);
    char_natives::ennemi_hit_move(args);
    EXPECT_EQ(bot->recoil_time, 1.0f);
}

TEST_F(Fight, CircleOfSixFireballsLeavesNoCharge)
{
    // Four charges still give six fireballs: the circle does not depend on the number held, and it
    // uses them up.
    bot->fireball_charges = 4;
    bot->self.Coo = {1, 0, 2};
    enter(bot);
    EXPECT_EQ(char_natives::circle_fireballs(args), 0);
    EXPECT_EQ(bot->fireball_charges, 0);
    ASSERT_EQ(fireball_count, 6);
    for (int32_t i = 0; i < 6; i++) {
        const Fireball &f = fireballs[i];
        EXPECT_EQ(f.owner, bot->slot_index);
        EXPECT_EQ(f.position[0], 1.0f);
        EXPECT_EQ(f.position[1], -1.0f);
        EXPECT_EQ(f.position[2], 2.0f);
        // The directions lie flat and 60 degrees apart, starting along x; the second, for example,
        // is (0.5, 0, 0.866).
        EXPECT_NEAR(f.direction[0], std::cos(i * 60.0f * 3.14159265f / 180.0f), 1e-5f);
        EXPECT_NEAR(f.direction[1], 0.0f, 1e-6f);
        EXPECT_NEAR(f.direction[2], std::sin(i * 60.0f * 3.14159265f / 180.0f), 1e-5f);
    }
}

TEST_F(Fight, WispStates)
{
    bot->self.Ennemi = -1;
    enemy->self.Coo = {2, 0, 0};
    bot->self.Angle = 0.0f;
    bot->next_room = 1;
    bot->previous_room = 0;
    bot->self.actual = 0;
    args[0].int_value = CHAR_WALK;
    args[1].float_value = 2.0f;
    enter(bot, {0.04f, 0, 0});
    // The return value is the wisp's next state, and args[0] is the state it is in. The call also
    // picks the enemy itself, since Ennemi was -1, and moves by 0.08, twice the Dir given.
    EXPECT_EQ(char_natives::ia_wisp(args), CHAR_REST);  // moving after its enemy
    EXPECT_EQ(bot->self.Ennemi, 1);
    EXPECT_FLOAT_EQ(bot->self.Coo.x, 0.08f);

    enemy->self.Vie = 0.0f;  // nothing to follow: on to the next room
    enter(bot, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ia_wisp(args), CHAR_WALK);
    EXPECT_EQ(NEXT_WO, 1);

    args[0].int_value = CHAR_IDLE;
    enter(bot);
    EXPECT_EQ(char_natives::ia_wisp(args), CHAR_WALK);
    // Only room 0's own list is emptied. With nowhere to go, an idle wisp now rests instead of
    // walking, and a walking one turns idle.
    set_neighbours(0, {});
    enter(bot);
    EXPECT_EQ(char_natives::ia_wisp(args), CHAR_REST);
    args[0].int_value = CHAR_WALK;
    enter(bot);
    EXPECT_EQ(char_natives::ia_wisp(args), CHAR_IDLE);
    args[0].int_value = CHAR_HIT;
    EXPECT_EQ(char_natives::ia_wisp(args), CHAR_REST);
}

TEST_F(Fight, HeadingOfDir)
{
    struct Case {
        Vec3 dir;
        float degrees;
    };
    // Degrees run from +x towards +z. Headings with x below 0 stay positive, so (-1, 0, -1) is 225
    // and not -135, while (1, 0, -1) is -45.
    const Case cases[] = {
        {{1, 0, 0}, 0}, {{0, 0, 1}, 90}, {{0, 0, -1}, -90}, {{-1, 0, 0}, 180}, {{-1, 0, -1}, 225}, {{1, 0, -1}, -45},
    };
    for (const Case &k : cases) {
        Dir = k.dir;
        EXPECT_NEAR(ai_heading_of_dir(), k.degrees, 1e-4f) << k.dir.x << ", " << k.dir.z;
    }
}

}  // namespace
