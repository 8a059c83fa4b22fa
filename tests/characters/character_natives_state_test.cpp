// The natives of a character's own state: inventory, commands, the state
// machine, attack modes, targets and random numbers.
#include <gtest/gtest.h>

#include "base/crt_rand.h"
#include "characters/character_speech.h"
#include "characters/character_type.h"
#include "tests/characters/character_level_fixture.h"
#include "tests/characters/character_natives_test_support.h"
#include "world/game_sounds.h"
#include "world/wo_tags.h"

namespace {

using natives_test::call;
namespace n = char_natives;

// Checks the natives that read and change a character's own record: items, commands, states,
// attack modes, targets and random draws. SetUp puts one character in a one-room level and run_as
// makes him the one they act on. Links to other characters are slot indices, so a test that needs
// a hero or a follower adds him, stores his slot_index and calls run_as again before the natives.
class StateNatives : public CharacterLevelTest {
protected:
    CharacterInstance *c = nullptr;
    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        add_room({-10, -10, -10}, {10, 0, 10});
        natives_test::set_object_types({"GEM", "POTION", "KEY"});
        c = add_character({0, 0, 0});
        c->max_life = 100.0f;
        c->attack_poses = 1;
        run_as(c);
    }
    void TearDown() override
    {
        natives_test::clear_object_types();
        CharacterLevelTest::TearDown();
    }
};

// Scripts number the items from 1, so 1 and 16 land in owned[0] and owned[15]. Without a range
// check 0 would reach owned[-1] and 17 would reach owned[16].
TEST_F(StateNatives, OwnedItemsOutsideOneToSixteenReadZeroAndChangeNothing)
{
    EXPECT_EQ(call(n::SetOwned, {1, 7}), 0);
    EXPECT_EQ(call(n::SetOwned, {16, 9}), 0);
    EXPECT_EQ(c->owned[0], 7);
    EXPECT_EQ(c->owned[15], 9);
    EXPECT_EQ(call(n::Has, {1}), 7);
    EXPECT_EQ(call(n::Has, {16}), 9);
    for (int32_t bad : {0, 17, -1, 1 << 30}) {
        SCOPED_TRACE(bad);
        call(n::SetOwned, {bad, 5});
        EXPECT_EQ(call(n::Has, {bad}), 0);
    }
    // Nothing but the 16 slots changed (context_room_count follows them).
    EXPECT_EQ(c->context_room_count, 0);
    EXPECT_EQ(c->owned[0], 7);
}

TEST_F(StateNatives, HeroNativesActOnTheFoundHeroOnly)
{
    // No hero found yet: nothing happens.
    c->command = 4;
    EXPECT_EQ(c->hero_index, -1);
    EXPECT_EQ(call(n::HeroAddLife, {10}), 0);
    EXPECT_EQ(call(n::HeroGot, {2}), 0);
    EXPECT_EQ(call(n::HeroCount, {"KEY"}), 0);
    EXPECT_EQ(call(n::CostForHero, {"KEY", 1}), 0);
    EXPECT_EQ(c->command, 4);

    CharacterInstance *hero = add_character({3, 0, 0}, CHAR_KIND_PLAYER);
    hero->max_life = 100.0f;
    hero->self.Vie = 95.0f;
    hero->carried[2] = 1;
    c->hero_index = hero->slot_index;
    run_as(c);
    call(n::HeroAddLife, {10});
    EXPECT_EQ(hero->self.Vie, 100.0f);  // capped
    // HeroAddLife also ends the caller's own command, but only once a hero is found: the 4
    // survived the calls above.
    EXPECT_EQ(c->command, 0);
    call(n::HeroAddLife, {-150});
    EXPECT_EQ(hero->self.Vie, -50.0f);  // no floor
    call(n::HeroGot, {2});
    EXPECT_EQ(hero->owned[1], 1);
    call(n::HeroGot, {17});  // out of range: ignored
    EXPECT_EQ(call(n::HeroCount, {"KEY"}), 1);
    call(n::CostForHero, {"KEY", 3});
    EXPECT_EQ(hero->carried[2], -2);  // may go negative
    EXPECT_EQ(call(n::HeroCount, {"NOPE"}), 0);
}

TEST_F(StateNatives, CarriedCountsByTypeName)
{
    call(n::ObjectSetCount, {"POTION", 3});
    EXPECT_EQ(c->carried[1], 3);
    EXPECT_EQ(call(n::ObjectCount, {"POTION"}), 3);
    // Unknown names and types beyond the 16 counts read 0 and write nothing.
    call(n::ObjectSetCount, {"NOPE", 5});
    EXPECT_EQ(call(n::ObjectCount, {"NOPE"}), 0);
    // Static because the name table keeps the pointer past the end of the test body, until
    // TearDown clears it.
    static char far_name[] = "FAR";
    // Fills the gap between the three real types and 19, so that a search by name meets no null
    // entry before FAR.
    for (int32_t k = object_type_count; k < 20; k++)
        object_type_names[k] = const_cast<char *>("FILLER");
    object_type_names[19] = far_name;
    object_type_count = 20;
    // FAR is a known name, but its type number 19 has no slot in carried.
    call(n::ObjectSetCount, {"FAR", 5});
    EXPECT_EQ(call(n::ObjectCount, {"FAR"}), 0);
    for (int32_t k = 0; k < CHAR_CARRIED_TYPES; k++)
        EXPECT_EQ(c->carried[k], k == 1 ? 3 : 0) << k;
}

// Commanding tells whether the character in the commanded link is still asking. SetCommand gives
// him the command and clears his asked flag and the speech time, so Commanding then turns 0.
TEST_F(StateNatives, Commands)
{
    EXPECT_EQ(call(n::SetCommand, {5}), 0);  // nobody commanded
    EXPECT_EQ(call(n::Commanding), 0);
    CharacterInstance *follower = add_character({2, 0, 0});
    follower->asked = 1;
    c->commanded = follower->slot_index;
    run_as(c);
    EXPECT_EQ(call(n::Commanding), 1);
    speech_time = 40;
    call(n::SetCommand, {5});
    EXPECT_EQ(follower->command, 5);
    EXPECT_EQ(follower->asked, 0);
    EXPECT_EQ(speech_time, 0);
    EXPECT_EQ(call(n::Commanding), 0);
    // Command, Asked and Uncommand work on the character's own fields, not on the follower's.
    c->command = 8;
    c->asked = 1;
    EXPECT_EQ(call(n::Command), 8);
    EXPECT_EQ(call(n::Asked), 1);
    call(n::Uncommand);
    EXPECT_EQ(c->command, 0);
}

// Idle, walk and surf shift the room history: actual 9 becomes prev1, 1 and 2 move down and 3
// drops out. Jump leaves it alone, rest writes the next room 20, the current room 0 and -1, and
// wait clears all three. HURT outlasts walk and jump, but not the surf of a flying hero.
TEST_F(StateNatives, StateChangesAndTheRoomHistory)
{
    struct Case {
        const char *name;
        int32_t (*native)(ScriptVariable *);
        int32_t kind, state, fly;
        int32_t end_state;
        int32_t prev1, prev2, prev3;  // actual 9, prev 1, 2, 3 before; NEXT_WO 20, WO 0
    };
    const Case cases[] = {
        {"idle", n::state_idle, 1, CHAR_WALK, 0, CHAR_IDLE, 9, 1, 2},
        {"walk", n::state_walk, 1, CHAR_IDLE, 0, CHAR_WALK, 9, 1, 2},
        {"walk keeps HURT", n::state_walk, 1, CHAR_HURT, 0, CHAR_HURT, 9, 1, 2},
        {"walk flying hero surfs even hurt", n::state_walk, 0, CHAR_HURT, 1, CHAR_SURF, 9, 1, 2},
        {"walk flying bot walks", n::state_walk, 1, CHAR_IDLE, 1, CHAR_WALK, 9, 1, 2},
        {"surf", n::state_surf, 1, CHAR_IDLE, 0, CHAR_SURF, 9, 1, 2},
        {"jump keeps history", n::state_jump, 1, CHAR_IDLE, 0, CHAR_JUMP, 1, 2, 3},
        {"jump keeps HURT", n::state_jump, 1, CHAR_HURT, 0, CHAR_HURT, 1, 2, 3},
        {"rest", n::state_rest, 1, CHAR_IDLE, 0, CHAR_REST, 20, 0, -1},
        {"wait", n::state_wait, 1, CHAR_WALK, 0, CHAR_WALK, -1, -1, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterThis &s = c->self;
        c->kind = k.kind;
        s.State = k.state;
        s.actual = 9, s.prev1 = 1, s.prev2 = 2, s.prev3 = 3;
        FLY = k.fly;
        NEXT_WO = 20;
        WO = 0;
        call(k.native);
        EXPECT_EQ(s.State, k.end_state);
        EXPECT_EQ(s.prev1, k.prev1);
        EXPECT_EQ(s.prev2, k.prev2);
        EXPECT_EQ(s.prev3, k.prev3);
    }
    // wait after a blocked steering keeps the next room once.
    c->steering_marker = 666;
    NEXT_WO = 20;
    call(n::state_wait);
    EXPECT_EQ(c->self.prev1, 20);
    EXPECT_EQ(c->steering_marker, 0);
}

// Fatigue counts the idle calls up to Rest. With Rest at 3 it goes 1, 2, 3, back to 0 as the
// fourth call rests, then 1 again. HURT stops both the state change and the count.
TEST_F(StateNatives, IdleOrRestRestsAfterRestCalls)
{
    c->self.Rest = 3;
    c->self.Fatigue = 0;
    const int32_t expected[] = {CHAR_IDLE, CHAR_IDLE, CHAR_IDLE, CHAR_REST, CHAR_IDLE};
    for (int32_t e : expected) {
        call(n::state_idle_or_rest);
        EXPECT_EQ(c->self.State, e);
    }
    EXPECT_EQ(c->self.Fatigue, 1);
    c->self.State = CHAR_HURT;
    call(n::state_idle_or_rest);
    EXPECT_EQ(c->self.State, CHAR_HURT);
    EXPECT_EQ(c->self.Fatigue, 1);
}

// In mode 0 entering HIT moves the style to (style + 1) % attack_poses, so three poses give 1, 2,
// 0, 1. The state goes back to idle each round because a character already in HIT keeps his style.
TEST_F(StateNatives, HitCyclesPosesOnlyInBlowMode)
{
    c->attack_poses = 3;
    c->self.Mode = 0;
    for (int32_t style : {1, 2, 0, 1}) {
        c->self.State = CHAR_IDLE;
        call(n::state_hit);
        EXPECT_EQ(c->self.State, CHAR_HIT);
        EXPECT_EQ(c->self.style, style);
    }
    call(n::state_hit);  // already in HIT
    EXPECT_EQ(c->self.style, 1);
    c->self.State = CHAR_HURT;
    call(n::state_hit);
    EXPECT_EQ(c->self.State, CHAR_HURT);

    c->attack_poses = 0;  // no poses: style 0, no division
    c->self.State = CHAR_IDLE;
    call(n::state_hit);
    EXPECT_EQ(c->self.style, 0);

    struct Case {
        int32_t mode;
        int32_t state, attacking;
    };
    // Modes 1 to 3 attack with style 0, and 3 also raises attacking. Modes 5 and 666 start no
    // attack and leave the style of 2 alone.
    const Case modes[] = {{1, CHAR_HIT, 0}, {2, CHAR_HIT, 0}, {3, CHAR_HIT, 1}, {5, CHAR_IDLE, 0}, {666, CHAR_IDLE, 0}};
    for (const Case &k : modes) {
        SCOPED_TRACE(k.mode);
        c->self.State = CHAR_IDLE;
        c->self.style = 2;
        c->attacking = 0;
        c->self.Mode = k.mode;
        call(n::state_hit);
        EXPECT_EQ(c->self.State, k.state);
        EXPECT_EQ(c->attacking, k.attacking);
        EXPECT_EQ(c->self.style, k.state == CHAR_HIT ? 0 : 2);
    }
}

// All gems go at once: two of them raise each charge count by 10, so 1 becomes 11 and 0 becomes
// 10. The countdown of 225 is 150 times the DT of 1.5.
TEST_F(StateNatives, GemModeTurnsGemsIntoCharges)
{
    c->self.Mode = 4;
    c->carried[0] = 2;
    c->fireball_charges = 1;
    c->thunder_charges = 0;
    DT = 1.5f;
    call(n::state_hit);
    EXPECT_EQ(c->self.State, CHAR_HIT);
    EXPECT_EQ(c->carried[0], 0);
    EXPECT_EQ(c->fireball_charges, 11);
    EXPECT_EQ(c->thunder_charges, 10);
    EXPECT_EQ(c->effect_countdown, 225);
    // Without gems the attack still starts and nothing else changes.
    c->self.State = CHAR_IDLE;
    call(n::state_hit);
    EXPECT_EQ(c->fireball_charges, 11);
}

TEST_F(StateNatives, TalkShowsTheTypesSpeech)
{
    CharacterType type = {};
    static char hello[] = "Hello";
    type.speech[0] = hello;
    type.speech_count = 1;
    c->type = &type;
    call(n::talk, {0, 30});
    EXPECT_STREQ(speech_line, "Hello");
    EXPECT_EQ(speech_time, 30);
    EXPECT_EQ(c->self.State, CHAR_TALK);
    // With one line of speech, index 1 is already out of range. A bad index leaves no line to
    // show, yet the character still enters TALK.
    for (int32_t bad : {1, 32, -1}) {
        c->self.State = CHAR_IDLE;
        call(n::talk, {bad, 10});
        EXPECT_EQ(speech_line, nullptr);
        EXPECT_EQ(c->self.State, CHAR_TALK);
    }
    c->type = nullptr;
}

TEST_F(StateNatives, ModesChargesAndSimpleTests)
{
    call(n::mode_fireballs);
    EXPECT_EQ(c->self.Mode, 1);
    call(n::mode_thunders);
    EXPECT_EQ(c->self.Mode, 2);
    call(n::mode_meteors);
    EXPECT_EQ(c->self.Mode, 3);
    call(n::mode_normal);
    EXPECT_EQ(c->self.Mode, 0);
    call(n::set_number_fireballs, {4});
    call(n::add_number_fireballs, {2});
    call(n::set_number_thunders, {1});
    call(n::add_number_thunders, {-3});
    EXPECT_EQ(call(n::nb_fireballs), 6);
    EXPECT_EQ(call(n::nb_thunders), -2);

    c->self.Vie = 30.0f;
    c->self.prev1 = 5;
    EXPECT_EQ(call(n::check_life_points, {30}), 1);
    EXPECT_EQ(c->self.prev1, 5);
    // The limit is inclusive, so 30 points pass a test for 30. Falling short also sets prev1 to
    // -1, so this question changes the room history.
    EXPECT_EQ(call(n::check_life_points, {31}), 0);
    EXPECT_EQ(c->self.prev1, -1);

    // The argument has to be a double: an int would fill int_value and leave float_value at 0. One
    // unit is 0.04 and y grows downwards, so 2.0 down gives 0.08 and 1.0 up leaves 0.04.
    call(n::go_down, {2.0});
    EXPECT_FLOAT_EQ(c->self.Coo.y, 0.08f);
    call(n::go_up, {1.0});
    EXPECT_FLOAT_EQ(c->self.Coo.y, 0.04f);

    c->self.altered = 7;
    call(n::set_influence, {3});
    EXPECT_EQ(call(n::influenced_by_wisp), 0);
    level_config = 2;
    EXPECT_EQ(call(n::test_config), 2);
    level_config = 0;
    EXPECT_EQ(call(n::best_move), 0);
}

TEST_F(StateNatives, TargetsAndDestination)
{
    c->self.Ennemi = -1;
    c->self.Added = -1;
    EXPECT_EQ(call(n::target_ennemi), 0);
    EXPECT_EQ(call(n::target_object), 0);
    EXPECT_EQ(call(n::ennemi_attack), 0);
    CharacterInstance *e = add_character({2, 0, 0});
    e->self.State = CHAR_HIT;
    c->self.Ennemi = e->slot_index;
    // Index 0 is a real target, so having one means differing from -1, not from 0.
    c->self.Added = 0;
    EXPECT_EQ(call(n::target_ennemi), 1);
    EXPECT_EQ(call(n::target_object), 1);
    EXPECT_EQ(call(n::ennemi_attack), 1);
    c->self.Ennemi = 300;  // no such slot
    EXPECT_EQ(call(n::ennemi_attack), 0);

    c->self.target = -1;
    EXPECT_EQ(call(n::get_destination), 0);
    EXPECT_EQ(call(n::destination_reached), 0);
    call(n::set_destination, {0});
    // The answer says whether there is a destination, not which one: room 0 gives 1.
    // destination_reached then compares that room with WO.
    EXPECT_EQ(call(n::get_destination), 1);
    WO = 0;
    EXPECT_EQ(call(n::destination_reached), 1);
    WO = 1;
    EXPECT_EQ(call(n::destination_reached), 0);
}

TEST_F(StateNatives, InsideTheMiddleHalfOfARoom)
{
    // The room spans -10..10: the middle half is |x| < 5 and |z| < 5.
    struct Case {
        float x, z;
        int32_t room;
        int32_t inside;
    };
    // The bounds are strict: 4.99 is inside and 5 is not. Room numbers that do not exist, 7 and
    // -1, answer 0.
    const Case cases[] = {
        {0, 0, 0, 1}, {4.99f, -4.99f, 0, 1}, {5, 0, 0, 0}, {0, -5, 0, 0}, {0, 0, 7, 0}, {0, 0, -1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << " " << k.z << " room " << k.room);
        c->self.Coo = {k.x, -3, k.z};
        EXPECT_EQ(call(n::inside_wo, {k.room}), k.inside);
    }
}

TEST_F(StateNatives, ObjectsInTheCurrentRoom)
{
    WO = 0;
    EXPECT_EQ(call(n::wo_add_in_room), 0);
    // This object and the next differ only in the last argument, 1 and then 0, and only the one
    // matching WO counts.
    add_object({3, -1, 3}, {1, 1, 1}, 0, 1);
    EXPECT_EQ(call(n::wo_add_in_room), 0);
    add_object({3, -1, 3}, {1, 1, 1}, 0, 0);
    EXPECT_EQ(call(n::wo_add_in_room), 1);
}

TEST_F(StateNatives, RandomNumbersFollowTheRunTimeSequence)
{
    // The numbers are drawn once for reference and the seed is set again, so the native must take
    // exactly one number per call to match.
    crt_srand(7);
    const int32_t a = crt_rand() % 10, b = crt_rand() % 10;
    crt_srand(7);
    EXPECT_EQ(call(n::rand, {10}), a);
    EXPECT_EQ(call(n::rand, {10}), b);
    EXPECT_EQ(call(n::rand, {0}), 0);
    EXPECT_EQ(call(n::rand, {-5}), 0);

    crt_srand(3);
    // One draw decides the side of the recoil: above 50 it is positive, otherwise negative. The
    // backward move follows the same rule with 2 in place of 1.
    const int32_t r = crt_rand() % 100;
    crt_srand(3);
    call(n::hit_move);
    EXPECT_EQ(c->recoil_time, 35.0f);
    EXPECT_EQ(c->recoil_side, r > 50 ? 1 : -1);
    crt_srand(3);
    call(n::hit_move_backward);
    EXPECT_EQ(c->recoil_side, r > 50 ? 2 : -2);
}

TEST_F(StateNatives, TypeSoundsOutOfRangeAreSilent)
{
    // The zeroed type holds no buffers, so a slot within range is silent as well. sound_on is set
    // so that the silence cannot come from sound being off.
    CharacterType type = {};
    c->type = &type;
    sound_on = 1;
    for (int32_t k : {-1, 0, 3, 4, 100})
        EXPECT_EQ(call(n::is_sound_playing, {k}), 0) << k;
    c->type = nullptr;
}

}  // namespace
