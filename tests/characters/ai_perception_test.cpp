// The perception natives with two or three characters: the hostile and
// candidate rules of the searches, vetoes, ties, missing targets, contact
// with the player, fog and the sounds of the type.
#include "characters/ai_perception.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/sound_device.h"
#include "audio/sound_effects.h"
#include "characters/ai_vectors.h"
#include "characters/character_type.h"
#include "tests/characters/ai_fixture.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_tags.h"

namespace {

// The searches judge nearness by room number as well as by distance, so these tests need a short
// row of rooms: 0 and 1 count as near each other, 0 and 2 do not.
class Perception : public AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        add_chain(3);  // rooms 0, 1, 2 along x, 4 apart
    }
};

// The seeker is added first and gets index 0, the candidate index 1, so an Ennemi of 1 names the
// candidate and -1 means no enemy.
TEST_F(Perception, EnemySearchesFollowTheHostileAndCandidateRules)
{
    struct Case {
        const char *name;
        int32_t seeker_kind, seeker_friend;
        int32_t kind, parasite;
        float life;
        int32_t room;
        bool found;
    };
    // The candidate stands at x 5 in each row; what changes is the room it is filed under. The row
    // with room 2 therefore fails on the room test, not on distance.
    const Case cases[] = {
        {"a bot finds the hero", 1, 0, 0, 0, 10, 1, true},
        {"a bot ignores another bot", 1, 0, 1, 0, 10, 1, false},
        {"a bot finds a parasite", 1, 0, 1, 1, 10, 1, true},
        {"the hero finds any bot", 0, 0, 1, 0, 10, 1, true},
        {"kind 666 is never a candidate", 0, 0, 666, 0, 10, 1, false},
        {"life 0 is no candidate", 1, 0, 0, 0, 0, 1, false},
        {"two rooms away is not near", 1, 0, 0, 0, 10, 2, false},
        {"a friend hunts bots", 1, 1, 1, 0, 10, 1, true},
        {"a friend leaves the hero alone", 1, 1, 0, 0, 10, 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Rebuilding the scene by hand gives the two characters indices 0 and 1 again in each row.
        // The framework's own TearDown then pairs with the last SetUp.
        TearDown();
        SetUp();
        CharacterInstance *s = add_character(k.seeker_kind, {0, 0, 0}, 0);
        s->friend_flag = k.seeker_friend;
        CharacterInstance *c = add_character(k.kind, {5, 0, 0}, k.room);
        c->parasite = k.parasite;
        c->self.Vie = k.life;
        // 3 is a marker value: a successful search has to reset Added to -1, a failed one has to
        // leave it as it was.
        s->self.Added = 3;
        enter(s, {0, 0, 0});
        EXPECT_EQ(char_natives::ennemi_in_environment(args), k.found ? 1 : 0);
        EXPECT_EQ(s->self.Ennemi, k.found ? 1 : -1);
        EXPECT_EQ(s->self.Added, k.found ? -1 : 3);
        // enter passed in a zero Dir, so the 0.04 must come from the search.
        if (k.found && k.seeker_kind == 1) {
            EXPECT_NEAR(Dir.x, 0.04f, 1e-6f);  // along the heading, scaled for bots
        }
        // Without the room test the far search sees the same characters.
        enter(s, {0, 0, 0});
        // The condition groups as (found or room 2) ? 1 : 0. The row two rooms away flips from 0
        // to 1, while the rows refused for kind, friendship or life still give 0.
        EXPECT_EQ(char_natives::ennemi_in_environment_far(args), k.found || k.room == 2 ? 1 : 0);
    }
}

// Characters 1 and 2 stand 2 units to either side of the seeker. Both searches keep 1, so a later
// character has to be strictly nearer to replace the one already found.
TEST_F(Perception, EqualDistancesGoToTheEarlierCharacter)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {4, 0, 0}, 1);
    add_character(CHAR_KIND_PLAYER, {4, 0, 2}, 1);
    add_character(CHAR_KIND_PLAYER, {4, 0, -2}, 1);
    enter(s, {0, 0, 0});
    EXPECT_EQ(char_natives::ennemi_in_environment(args), 1);
    EXPECT_EQ(s->self.Ennemi, 1);
    enter(s, {0, 0, 0});
    // This search leaves its result in hero_index, whereas the enemy search before it writes
    // Ennemi.
    EXPECT_EQ(char_natives::hero_in_environment(args), 1);
    EXPECT_EQ(s->hero_index, 1);
}

// One scene is carried through all the steps, so their order matters: Ennemi, the blocking object
// with its zone, and args[0] pass from one call to the next.
TEST_F(Perception, CloseSearchesAndTheirVeto)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    CharacterInstance *hero = add_character(CHAR_KIND_PLAYER, {3, 0, 0}, 0);
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close(args), 1);
    EXPECT_EQ(s->self.Ennemi, 1);

    // A blocking object between them keeps the bot from attacking.
    add_object({0.9f, -0.2f, -0.1f}, {1.1f, 0, 0.1f}, WO_BLOCKING, 0);
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close(args), 0);
    // The veto also wipes the enemy stored by the first call, so a stale index 1 does not survive
    // a refused attack.
    EXPECT_EQ(s->self.Ennemi, -1);
    // The near-death search looks farther for its veto, and needs the life.
    s->self.Vie = 5.0f;
    s->self.Added = 2;
    // With Vie 5 and a limit of 4 the life test passes, so the 0 that follows comes from the
    // object in between.
    args[0].int_value = 4;
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close_near_death(args), 0);
    // Added is cleared although this search failed; ennemi_in_environment leaves it alone on
    // failure.
    EXPECT_EQ(s->self.Added, -1);
    scene.second_set[0]->zone = 2;  // the object now stands in a room that is not near
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close_near_death(args), 1);
    args[0].int_value = 5;  // Vie must exceed it
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close_near_death(args), 0);

    // The wisp's search succeeds without keeping the enemy.
    hero->self.Coo = {-1.2f, 0, 0};  // slightly behind
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close_wisp(args), 1);
    EXPECT_EQ(s->self.Ennemi, -1);
    hero->self.Coo = {-1.4f, 0, 0};
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::ennemi_close_wisp(args), 0);
}

// Distances come back as integers in hundredths of a unit. From the origin to (3, 0, 4) is 5
// units, hence 500.
TEST_F(Perception, MissingTargetsMeasureTenThousand)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    add_character(CHAR_KIND_PLAYER, {3, 0, 4}, 0);
    struct Case {
        const char *name;
        int32_t index;
        int32_t expected;
    };
    const Case cases[] = {{"none", -1, 10000}, {"out of range", 7, 10000}, {"huge", 1 << 30, 10000}, {"present", 1, 500}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The three natives read three different index fields, so the same value goes into each
        // and one row checks them together. A bad index has to be caught before it is used to
        // reach a character.
        s->self.Ennemi = k.index;
        s->hero_index = k.index;
        s->dead_target = k.index;
        enter(s);
        EXPECT_EQ(char_natives::distance_to_ennemi(args), k.expected);
        EXPECT_EQ(char_natives::distance_to_hero(args), k.expected);
        EXPECT_EQ(char_natives::distance_to_deadperson(args), k.expected);
    }
    // Here the argument picks a room: room 1 stands at x 4, which gives 400, and there is no room
    // 9.
    args[0].int_value = 1;
    EXPECT_EQ(char_natives::distance_to_wo(args), 400);
    args[0].int_value = 9;
    EXPECT_EQ(char_natives::distance_to_wo(args), 10000);
    s->self.Coo = {3, 0, 4};
    s->self.Added = -1;
    enter(s);
    EXPECT_EQ(char_natives::distance_to_object(args), 500);  // to the origin
    // An index past the end is not treated like -1: the one counts as a missing target, the other
    // falls back to the origin.
    s->self.Added = 12;
    EXPECT_EQ(char_natives::distance_to_object(args), 10000);
}

TEST_F(Perception, UnderAttackNeedsTheHurtTimer)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    add_character(CHAR_KIND_PLAYER, {1, 0, 0}, 0);
    s->self.Added = 2;
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::under_attack(args), 0);
    EXPECT_EQ(s->self.Added, -1);
    s->hurt_timer = 3.0f;
    // Dir points along +z while the attacker stands along +x, so steering toward the attacker
    // would show in the check of Dir.z.
    enter(s, {0, 0, 0.04f});
    EXPECT_EQ(char_natives::under_attack(args), 1);
    EXPECT_EQ(s->self.Ennemi, 1);
    EXPECT_EQ(Dir.z, 0.04f);  // Dir unchanged
}

// Slots follow the order of creation: 0 searches, 1 has life 0, 2 is claimed, 3 is free, 4 holds
// the claim. The two nearer bodies have to be passed over, so the answer is 3, at 3 units or 300.
TEST_F(Perception, DeadNearSkipsClaimedBodiesAndLifeZero)
{
    CharacterInstance *s = add_character(CHAR_KIND_PLAYER, {0, 0, 0}, 0);
    CharacterInstance *zero = add_character(CHAR_KIND_NON_PLAYER, {1, 0, 0}, 0);
    CharacterInstance *claimed = add_character(CHAR_KIND_NON_PLAYER, {2, 0, 0}, 0);
    CharacterInstance *dead = add_character(CHAR_KIND_NON_PLAYER, {3, 0, 0}, 0);
    CharacterInstance *other = add_character(CHAR_KIND_PLAYER, {9, 0, 0}, 1);
    zero->self.Vie = 0.0f;
    claimed->self.Vie = dead->self.Vie = -1.0f;
    // A claim is another character's dead_target naming the slot. It holds although the claimer is
    // in the next room.
    other->dead_target = 2;
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::dead_near(args), 1);
    EXPECT_EQ(s->dead_target, 3);
    EXPECT_EQ(char_natives::distance_to_deadperson(args), 300);
    EXPECT_EQ(char_natives::goto_deadperson(args), 1);
    EXPECT_NEAR(Dir.x, 0.04f, 1e-6f);
    // A body needs a life below 0. At exactly 0 the last candidate drops out, the stored target
    // goes back to -1 and goto_deadperson has nothing to head for.
    dead->self.Vie = 0.0f;
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::dead_near(args), 0);
    EXPECT_EQ(s->dead_target, -1);
    EXPECT_EQ(char_natives::goto_deadperson(args), 0);
}

TEST_F(Perception, SearchObjectsTargetsThenClears)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    add_object({1.9f, -0.2f, 0.9f}, {2.1f, 0, 1.1f}, WO_KIND_LOOSE, 0);
    add_object({-1.1f, -0.2f, -0.1f}, {-0.9f, 0, 0.1f}, WO_KIND_LOOSE, 0);  // behind
    // The bodies sit at the centres of the two boxes, so mesh and physics agree on where the
    // objects are.
    wo_bodies[0].position = {2, -0.1f, 1};
    wo_bodies[1].position = {-1, -0.1f, 0};
    enter(s, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::search_objects(args), 0);
    EXPECT_EQ(s->self.Added, 0);
    EXPECT_GT(Dir.z, 0.0f);
    EXPECT_NEAR(std::hypot(Dir.x, Dir.z), 0.04f, 1e-6f);
    // This call runs on the state the first one left, with no new enter. Both return 0, so Added
    // has to tell them apart: 0 names the first object, -1 means the target was dropped.
    EXPECT_EQ(char_natives::search_objects(args), 0);
    EXPECT_EQ(s->self.Added, -1);
    // wo_bodies is global, so the entries used here go back to their defaults for the tests that
    // follow.
    wo_bodies[0] = wo_bodies[1] = PhysicsBody();
}

// The origin lies inside both boxes, yet life falls from 10 to 9 and not to 8. The null entry
// between the two systems has to be tolerated.
TEST_F(Perception, FogCostsOneLifeWhateverTheOverlap)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    ParticleSystem a, b;
    const float box_a[6] = {-5, -5, -5, 5, 5, 5}, box_b[6] = {-1, -2, -1, 1, 1, 1};
    for (int k = 0; k < 6; k++)
        a.box[k] = box_a[k], b.box[k] = box_b[k];
    ParticleSystem *systems[3] = {&a, nullptr, &b};
    particle_room_systems = systems;
    particle_room_count = 3;
    s->self.Vie = 10.0f;
    enter(s);
    EXPECT_EQ(char_natives::damage_from_fog(args), 1);
    EXPECT_EQ(s->self.Vie, 9.0f);
    // The boxes reach only 5 and 1 in y, so a character at y 8 is outside both.
    s->self.Coo = {0, 8, 0};
    enter(s);
    EXPECT_EQ(char_natives::damage_from_fog(args), 0);
    EXPECT_EQ(s->self.Vie, 9.0f);
    // The globals point at arrays on this test's stack and have to be cleared before it returns.
    particle_room_systems = nullptr;
    particle_room_count = 0;
}

TEST_F(Perception, MeetingTheHeroEndsTheLevelOnce)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    CharacterInstance *hero = add_character(CHAR_KIND_PLAYER, {2.5f, 0, 0}, 0);
    level_end_code = 0;
    enter(s);
    EXPECT_EQ(char_natives::test_collision_hero_final2(args), 1);
    EXPECT_EQ(level_end_code, 2);
    EXPECT_EQ(s->self.altered, 1);
    // Clearing the code by hand lets a second write show. The hero is still in contact; altered,
    // set by the call before, is what makes the other native return 0.
    level_end_code = 0;
    EXPECT_EQ(char_natives::test_collision_hero_final(args), 0);
    EXPECT_EQ(level_end_code, 0);

    // With altered back at 0, the refusal that follows is due to the hero's life.
    s->self.altered = 0;
    hero->self.Vie = 0.0f;
    EXPECT_EQ(char_natives::test_collision_hero_final(args), 0);  // a dead hero ends nothing
    EXPECT_EQ(char_natives::test_collision_hero(args), 1);         // but is touched
    hero->self.Coo = {6.5f, 0, 0};
    EXPECT_EQ(char_natives::test_collision_hero(args), 0);
    level_end_code = 0;
}

TEST_F(Perception, TeleportsDropThePlayerOnARoomFloor)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    CharacterInstance *hero = add_character(CHAR_KIND_PLAYER, {1, 0, 0}, 0);
    // A list of one room leaves the random choice no freedom, so the result is known: room 2
    // stands at 2 * 4 = 8.
    s->context_rooms[0] = 2;
    s->context_room_count = 1;
    enter(s);
    EXPECT_EQ(char_natives::test_collision_hero_random_context(args), 1);
    EXPECT_EQ(hero->self.Coo.x, 8.0f);  // room 2's position
    EXPECT_NEAR(hero->self.Coo.y, 0.0f, 1e-4f);  // on its floor
    s->context_room_count = 0;
    EXPECT_EQ(char_natives::test_collision_hero_random_context(args), 0);

    // The teleport needs contact, so the hero goes back beside the bot first. The seed then makes
    // a draw from 3 give 1, and room 1 stands at x 4.
    hero->self.Coo = {1, 0, 0};
    crt_srand(seed_for({{3, 1}}));
    EXPECT_EQ(char_natives::test_collision_hero_random(args), 1);
    EXPECT_EQ(hero->self.Coo.x, 4.0f);
    scene.first_count = 0;  // no rooms: nothing happens
    hero->self.Coo = {1, 0, 0};
    EXPECT_EQ(char_natives::test_collision_hero_random(args), 0);
    EXPECT_EQ(hero->self.Coo.x, 1.0f);
    // The rooms themselves still exist, so their count is restored before the tear-down runs.
    scene.first_count = 3;
}

TEST_F(Perception, SideMoveIgnoresTheFirstSlot)
{
    // The order of creation matters: the player comes first to take slot 0, which puts the moving
    // bot in slot 1.
    CharacterInstance *hero = add_character(CHAR_KIND_PLAYER, {0.5f, 0, 0.3f}, 0);
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    args[0].float_value = 1.0f;
    enter(s, {0.04f, 0, 0});
    char_natives::side_move(args);
    EXPECT_FLOAT_EQ(s->self.Coo.x, 0.04f);  // straight on: slot 0 never counts
    EXPECT_FLOAT_EQ(s->self.Coo.z, 0.0f);
    EXPECT_EQ(char_natives::close_to_other_bot(args), 1);  // the close test does see it

    // A bot in the way on the side of t = (Dir.z, 0, -Dir.x) = (0, 0, -0.04).
    CharacterInstance *bot = add_character(CHAR_KIND_NON_PLAYER, {0.5f, 0, -0.3f}, 0);
    s->self.Coo = {0, 0, 0};
    enter(s, {0.04f, 0, 0});
    char_natives::side_move(args);
    // The step goes backward and away from the blocker: minus Dir gives -0.04 in x, minus t gives
    // +0.04 in z.
    EXPECT_FLOAT_EQ(s->self.Coo.x, -0.04f);
    EXPECT_FLOAT_EQ(s->self.Coo.z, 0.04f);
    (void)hero;
    (void)bot;
}

TEST_F(Perception, RandomMovesFollowTheRunTimeSequence)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    // The draws 80 and 20 less 50 give 30 and -30, which scale to about 0.0283 and -0.0283 for a
    // length of 0.04.
    crt_srand(seed_for({{100, 80}, {100, 20}}));
    enter(s);
    char_natives::hazard_move(args);
    EXPECT_NEAR(Dir.x, 0.04f * 30.0f / std::sqrt(30.0f * 30.0f + 30.0f * 30.0f), 1e-6f);
    EXPECT_NEAR(Dir.z, -Dir.x, 1e-6f);
    // Two draws of 50 give a zero vector, which has no length to divide by; Dir must come out as
    // exactly 0.
    crt_srand(seed_for({{100, 50}, {100, 50}}));
    char_natives::hazard_move(args);
    EXPECT_EQ(Dir.x, 0.0f);
    EXPECT_EQ(Dir.z, 0.0f);
}

TEST_F(Perception, FollowHeroAndResume)
{
    CharacterInstance *hero = add_character(CHAR_KIND_PLAYER, {10, 0, 0}, 2);
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    hero->self.State = CHAR_IDLE;
    enter(s, {0, 0, 0});
    EXPECT_EQ(char_natives::follow_hero(args), 0);
    hero->self.State = CHAR_WALK;
    EXPECT_EQ(char_natives::follow_hero(args), 1);
    // The follow point is 3 to the side of the hero (heading 0 + 90: +z).
    const Vec3 to = ai_unit({10, 0, 3});
    // (10, 0, 3) is about 10.44 long, so Dir comes to about (0.0383, 0, 0.0115).
    EXPECT_NEAR(Dir.x, 0.04f * to.x, 1e-6f);
    EXPECT_NEAR(Dir.z, 0.04f * to.z, 1e-6f);

    s->nav_target = {0, 0, -5};
    s->nav_heading = 0.005f;
    enter(s, {1, 0, 0});
    EXPECT_EQ(char_natives::resume(args), 1);
    EXPECT_EQ(Dir.x, 1.0f);  // a turn this small keeps the way
    // A turn of 30 degrees is large enough to re-aim Dir at nav_target, straight along -z at
    // walking speed.
    s->nav_heading = 30.0f;
    enter(s, {1, 0, 0});
    char_natives::resume(args);
    EXPECT_NEAR(Dir.z, -0.04f, 1e-6f);
    EXPECT_EQ(char_turn_total, 0.0f);
}

// Objects 1 and 2 are both nearer than object 0, but one has the wrong kind and the other does not
// match key 1.
TEST_F(Perception, NearestObjectWithKeyHeadsForIt)
{
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    add_object({3, -1, 3}, {4, 0, 4}, WO_KIND_PLAIN, 1);
    add_object({1, -1, 1}, {2, 0, 2}, WO_KIND_LOOSE, 1);  // not kind 0
    add_object({-3, -1, 1}, {-2, 0, 2}, WO_KIND_PLAIN, 0);
    s->nav_heading = 50.0f;
    enter(s, {0, 0, 0});
    EXPECT_EQ(ai_nearest_wo_with_key(1), 0);
    EXPECT_NEAR(Dir.x, 0.04f / std::sqrt(2.0f), 1e-6f);
    EXPECT_EQ(char_turn_total, 0.0f);
    // Dir is zeroed so that a search without a match can be seen to leave it alone.
    Dir = {0, 0, 0};
    EXPECT_EQ(ai_nearest_wo_with_key(2), -1);
    EXPECT_EQ(Dir.x, 0.0f);
}

TEST_F(Perception, TypeSoundsFadeWithDistanceAndPanBySide)
{
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    CharacterType type = {};
    SoundHandle *sound = snd_create_buffer(4000);
    type.sounds[1] = sound;
    CharacterInstance *s = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    s->type = &type;
    sound_on = 1;
    // The camera at the origin looking along +z: its side vector is (-1, 0, 0).
    view_target[0] = 0, view_target[1] = 0, view_target[2] = 1;
    struct Case {
        Vec3 at;
        bool plays;
        float volume, pan;
    };
    // The volumes lie on (40 - distance) / 32, capped at 1: 20 away gives 20 / 32 = 0.625 and 24
    // away gives 0.5.
    const Case cases[] = {
        {{0, 0, 5}, true, 1.0f, 0.5f},      // ahead, near
        {{-20, 0, 0}, true, 0.625f, 0.0f},  // on the side vector's side, 20 away
        {{24, 0, 0}, true, 0.5f, 1.0f},     // the other side
        {{40, 0, 0}, false, 0, 0},          // silent from 40
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << ", " << k.at.z);
        // Without the stop, a sound still playing from the row before would pass for a new one and
        // break the silent row.
        snd_stop(sound);
        s->self.Coo = k.at;
        for (float &v : camera_position)
            v = 0.0f;
        enter(s);
        char_play_type_sound(1);
        EXPECT_EQ(snd_is_playing(sound) != 0, k.plays);
        if (k.plays) {
            // DirectSound volumes are never above 0, so a start value of 1 shows whether GetVolume
            // wrote anything.
            LONG volume = 1, pan = 1;
            sound->buffer8->GetVolume(&volume);
            sound->buffer8->GetPan(&pan);
            EXPECT_EQ(volume, snd_volume_units(k.volume));
            EXPECT_EQ(pan, snd_pan_units(k.pan));
        }
    }
    args[0].int_value = 1;
    EXPECT_EQ(char_natives::sound_stop(args), 0);
    EXPECT_EQ(snd_is_playing(sound), 0);
    args[0].int_value = 4;
    EXPECT_EQ(char_natives::sound_stop(args), 0);  // out of range: nothing
    sound_on = 0;
    // The buffer is freed while the sound system is still up, and the backend is switched back
    // once it is down.
    snd_free(sound);
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

}  // namespace
