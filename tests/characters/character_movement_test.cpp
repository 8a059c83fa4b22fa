// Character steps with collision, the push broadcast, and the floor
// following and jump arc, in a 40 x 40 room whose floor is at y 0.
#include "characters/character_movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "characters/character_host.h"
#include "gamedata/game_definitions.h"
#include "netgame/netgame_senders.h"
#include "tests/characters/character_level_fixture.h"
#include "world/game_sounds.h"

namespace {

// Runs the movement code against a small hand-built level and checks where the character ends up,
// what is returned and what is left in shared state. A test adds a character, makes it current
// with `run_as`, sets globals such as `Dir`, `FLY` or `cast_hit_point`, then calls a script native
// or `char_follow_floor`. The natives share those globals, the `scene` object lists and
// `wo_bodies`, so one case can influence the next. Table-driven tests that add a character per
// case therefore free it and shrink `character_count` before the next one, and those that add
// objects also clear them.
class CharacterMovement : public CharacterLevelTest {
protected:
    // Index of the room in `scene.first_set`; the push test uses it to switch the room's `mark`
    // off and on.
    int32_t hall = 0;
    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        // Heights are negative upwards: the floor is the box's maximum y, 0, and the ceiling its
        // minimum, -10. A character at y -5 is thus 5 above the floor.
        hall = add_room({-20, -10, -20}, {20, 0, 20});
    }
    // Calls the native the way a script would, with the time as a float in a zeroed
    // `ScriptVariable`. The sign matters: a negative time steps backwards.
    static int32_t step(float t)
    {
        ScriptVariable arg = {};
        arg.float_value = t;
        return char_natives::step(&arg);
    }
    // Same call as `step` for whichever native is passed in, so one table can drive `step`,
    // `sidestep` and `move`.
    static int32_t native(int32_t (*f)(ScriptVariable *), float t)
    {
        ScriptVariable arg = {};
        arg.float_value = t;
        return f(&arg);
    }
};

// The heading is in degrees: 0 faces +x and 90 faces +z, while a sidestep at heading 0 goes to -z.
// The sign of the time affects only the distance, so walking backwards at 90 moves by -0.08 in z
// and still leaves `move_dir` at (0, 0, 1).
TEST_F(CharacterMovement, StepsFollowTheHeadingTheSideOrDir)
{
    struct Case {
        const char *name;
        int32_t (*native)(ScriptVariable *);
        float angle, t;
        Vec3 dir;
        int32_t result;
        Vec3 moved;     // Coo change
        Vec3 move_dir;  // after the call
    };
    // Distance covered by one unit of time on foot. `move` normalises `Dir` first: a `Dir` of
    // length 3 still gives 0.04, not 0.12.
    const float w = 0.04f;
    const Case cases[] = {
        {"step along the heading", char_natives::step, 0, 1, {0, 0, 0}, 1, {w, 0, 0}, {1, 0, 0}},
        {"negative time walks backwards", char_natives::step, 90, -2, {0, 0, 0}, 1, {0, 0, -2 * w}, {0, 0, 1}},
        {"sidestep to the heading's side", char_natives::sidestep, 0, 1, {0, 0, 0}, 1, {0, 0, -w}, {0, 0, -1}},
        {"move follows Dir and returns 0", char_natives::move, 0, 1, {0, 0, 3}, 0, {0, 0, w}, {7, 7, 7}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterInstance *c = add_character({0, 0, 0});
        c->self.Angle = k.angle;
        // A marker no real direction would match. After `move` it must still be there, which shows
        // that this native leaves `move_dir` alone, while the other two overwrite it.
        c->move_dir = {7, 7, 7};
        run_as(c);
        Dir = k.dir;
        EXPECT_EQ(native(k.native, k.t), k.result);
        EXPECT_NEAR(c->self.Coo.x, k.moved.x, 1e-6f);
        EXPECT_NEAR(c->self.Coo.y, k.moved.y, 1e-6f);
        EXPECT_NEAR(c->self.Coo.z, k.moved.z, 1e-6f);
        EXPECT_NEAR(c->move_dir.x, k.move_dir.x, 1e-6f);
        EXPECT_NEAR(c->move_dir.z, k.move_dir.z, 1e-6f);
        // Both flags must read 0 after each native, or the choice of direction made for one call
        // would carry over into the next.
        EXPECT_EQ(move_side_flag, 0);
        EXPECT_EQ(move_along_dir_flag, 0);
        // The character just added holds the last slot, so it is freed first and the count then
        // lowered onto that slot to clear it. The next case starts with no characters.
        char_free_instance(c);
        character_instances[--character_count] = nullptr;
    }
}

TEST_F(CharacterMovement, WallsBlockInTheDirectionOfTheStep)
{
    struct Case {
        const char *name;
        int32_t fly;
        float t;
        int32_t result;
    };
    // 1.0 from the wall at x 20, facing it.
    const Case cases[] = {
        {"forwards into the wall", 0, 1, 0},
        {"backwards away from it", 0, -1, 1},
        {"flying, forwards", 1, 1, 0},
        {"flying walls point forwards even when stepping back", 1, -1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterInstance *c = add_character({19, 0, 0});
        run_as(c);
        FLY = k.fly;
        cast_hit_point.y = 0.0f;  // the floor probe of this update
        EXPECT_EQ(step(k.t), k.result);
        // Compares two truths: the character has left x 19 exactly when the native reported 1. A
        // refused step must not move it even slightly.
        EXPECT_EQ(c->self.Coo.x != 19.0f, k.result == 1);
        // Holds for the backward cases too: `Dir` is the heading, and the negative time is applied
        // only to the distance.
        EXPECT_NEAR(Dir.x, 1.0f, 1e-6f);  // Dir takes the step direction
        char_free_instance(c);
        character_instances[--character_count] = nullptr;
    }
}

TEST_F(CharacterMovement, WithoutGroundOnlyTheHeroSteps)
{
    // 5 above the floor: the ground probe reaches 3.6 below the feet.
    CharacterInstance *bot = add_character({0, -5, 0});
    run_as(bot);
    // Lack of ground must stop the bot whichever way it faces, and also backwards and sideways.
    // The position is checked once after the loop, so a single step let through on either axis
    // would show.
    for (float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(angle);
        bot->self.Angle = angle;
        run_as(bot);
        EXPECT_EQ(step(1), 0);
        EXPECT_EQ(step(-1), 0);
        EXPECT_EQ(native(char_natives::sidestep, 1), 0);
    }
    EXPECT_EQ(bot->self.Coo.x, 0.0f);
    EXPECT_EQ(bot->self.Coo.z, 0.0f);

    // 3.5 above the floor is just inside the 3.6 reach, so the same bot can step again. The hero
    // below is back at 5 above and steps all the same, which shows that the ground rule does not
    // apply to it.
    bot->self.Coo.y = -3.5f;  // ground within reach now
    run_as(bot);
    EXPECT_EQ(step(1), 1);

    CharacterInstance *hero = add_character({5, -5, 0}, CHAR_KIND_PLAYER);
    run_as(hero);
    EXPECT_EQ(step(1), 1);
}

TEST_F(CharacterMovement, FlyingBelowTheLastFloorHitCannotStep)
{
    // With y growing downwards, a character at 0.5 is below a floor hit at 0. `cast_hit_point` is
    // set by hand after `run_as`, to stand as the last hit when the step is made.
    FLY = 1;
    CharacterInstance *c = add_character({0, 0.5f, 0});
    run_as(c);
    cast_hit_point.y = 0.0f;
    EXPECT_EQ(step(1), 0);
    EXPECT_EQ(c->self.Coo.x, 0.0f);
    // The hero in an open room is let through, and flies 1.5 times as far.
    const int32_t open = add_room({-20, -10, 30}, {20, 0, 60}, MESH_KIND_ZONE);
    CharacterInstance *hero = add_character({0, 0.5f, 40}, CHAR_KIND_PLAYER, open);
    run_as(hero);
    cast_hit_point.y = 0.0f;
    EXPECT_EQ(step(1), 1);
    EXPECT_NEAR(hero->self.Coo.x, 1.5f * 0.04f, 1e-6f);
}

TEST_F(CharacterMovement, TheHeroCollectsBubblesWithinReachAheadAndMoves)
{
    struct Case {
        const char *name;
        int32_t kind;
        float x;
        bool collected;
    };
    // The 2.4 and 2.6 cases bracket the reach. The second bubble, 0.3 to the side, is about 2.42
    // away in plan (the root of 2.4 squared plus 0.3 squared), so it is still collected together
    // with the first.
    const Case cases[] = {
        {"2.4 ahead", CHAR_KIND_PLAYER, 2.4f, true},
        {"2.6 ahead", CHAR_KIND_PLAYER, 2.6f, false},
        {"2.4 behind", CHAR_KIND_PLAYER, -2.4f, false},
        {"a bot does not collect", CHAR_KIND_NON_PLAYER, 2.4f, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Two bubbles: after the first is collected the second moves into
        // its slot and is tested too.
        for (float z : {0.0f, 0.3f})
            scene.second_set[add_object({k.x, -0.5f, z}, {0.2f, 0.2f, 0.2f}, WO_BUBBLE)]->class_id = 0;
        CharacterInstance *c = add_character({0, 0, 0}, k.kind);
        run_as(c);
        // Bubbles never count as obstacles here: the step succeeds and covers the full 0.04
        // whether they are collected or not.
        EXPECT_EQ(step(1), 1);
        EXPECT_NEAR(c->self.Coo.x, 0.04f, 1e-6f);
        EXPECT_EQ(scene.second_count, k.collected ? 0 : 2);
        EXPECT_EQ(c->carried[0], k.collected ? 2 : 0);  // both are of type 0
        char_free_instance(c);
        character_instances[--character_count] = nullptr;
        clear_objects();
    }
}

TEST_F(CharacterMovement, ObjectsInTheWayArePushedOrBlock)
{
    // `chain_head` is written to the object's `scene_index` and `link` to its `link`. Below zero,
    // `chain_head` also makes the loop build a whole chain around the object.
    struct Case {
        const char *name;
        int32_t kind, chain_head, link;
        bool at_rest;
        Vec3 at;
        int32_t result;
        bool pushed;
        Vec3 push;  // the push the object is given, at 1.3 above the feet
    };
    // Objects 2 high standing on the floor beside the character (facing +x).
    const Case cases[] = {
        {"a resting object ahead is pushed", 0, 0, 0, true, {0.6f, -1, 0}, 0, true, {4.478f, -0.448f, 0}},
        {"without an owner link the push doubles", 0, 0, -1, true, {0.6f, -1, 0}, 0, true, {8.955f, -0.896f, 0}},
        {"a chain bone is pushed by the wide probe, harder", 1, -1, -2, true, {0.9f, -1, 0}, 0, true,
         {19.900f, -1.990f, 0}},
        {"a moving object blocks", 0, 0, 0, false, {0.6f, -1, 0}, 0, false, {}},
        {"a solid obstacle blocks", WO_BLOCKING | WO_KIND_CHAIN, 0, 0, true, {0.6f, -1, 0}, 0, false, {}},
        {"an object behind is not pushed", 0, 0, 0, true, {-0.6f, -1, 0}, 1, false, {}},
        {"a big object is ignored", 0, 0, 0, true, {0.6f, -1, 0}, 1, false, {}},
        {"an object in an invisible room is ignored", 0, 0, 0, true, {0.6f, -1, 0}, 1, false, {}},
        {"a kind-2 object is not pushed", WO_KIND_CHAIN, 0, 0, true, {0.6f, -1, 0}, 1, false, {}},
    };
    // The plain case has to stay first in the table, since its impulse is the yardstick for the
    // doubled one.
    float plain_impulse = 0.0f;  // the first case's, against which the doubled one is measured
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The case name selects the setup: "big" gives a box 120 deep, and "invisible" further
        // down clears the room's `mark`. Rewording those names would change what is tested.
        const bool big = std::strstr(k.name, "big") != nullptr;
        // Each case starts from an empty object list, so this is object 0. The chain setup below
        // relies on that for its head to be object 1 and its bones 2 to 7.
        const int32_t i = add_object(k.at, big ? Vec3{1, 2, 120} : Vec3{1, 2, 1}, k.kind);
        wo_bodies[i].position.y = 0.0f;  // level with the feet: the push points straight ahead
        scene.second_set[i]->scene_index = k.chain_head;
        scene.second_set[i]->link = k.link;
        wo_bodies[i].at_rest = k.at_rest;
        if (k.chain_head < 0) {
            // The bone's chain: its head is object 1 (link -2), whose six
            // bones are objects 2 to 7, far off; a push on one bone wakes them.
            const int32_t head = add_object({0, -1, 15}, {1, 1, 1}, 0);
            scene.second_set[head]->scene_index = 2;
            wo_bodies[i].mass = 10.0f;  // a bone's body, weighed as the chain setup does
            for (int32_t b = 0; b < 6; b++)
                scene.second_set[add_object({-15, -1, 3.0f * b}, {1, 1, 1}, 0)]->scene_index = -1;
        }
        scene.first_set[hall]->mark = std::strstr(k.name, "invisible") ? 0 : 1;
        CharacterInstance *c = add_character({0, 0, 0}, CHAR_KIND_PLAYER);
        run_as(c);
        // A push costs the character its step: pushed objects return 0 just like blocking ones,
        // and only `push_pending` tells the two apart.
        EXPECT_EQ(step(1), k.result);
        EXPECT_EQ(c->self.Coo.x, k.result ? 0.04f : 0.0f);
        const PhysicsBody &b = wo_bodies[i];
        EXPECT_EQ(b.push_pending, k.pushed ? 1 : 0);
        if (k.pushed) {
            EXPECT_EQ(b.impulse_point.x, 0.0f);
            EXPECT_NEAR(b.impulse_point.y, -1.3f, 1e-6f);
            EXPECT_EQ(b.impulse_point.z, 0.0f);
            // The impulse is the push scaled by the body's mass factor.
            const float n = std::sqrt(b.impulse.x * b.impulse.x + b.impulse.y * b.impulse.y);
            const float m = std::sqrt(k.push.x * k.push.x + k.push.y * k.push.y);
            EXPECT_NEAR(b.impulse.x / n, k.push.x / m, 1e-4f);
            EXPECT_NEAR(b.impulse.y / n, k.push.y / m, 1e-4f);
            EXPECT_EQ(b.impulse.z, 0.0f);
            if (plain_impulse == 0.0f) {
                // The first pushed case only records its length. The one without an owner link
                // must then be twice that (9 against 4.5 before the mass factor); the bone is left
                // out because its body has another mass.
                plain_impulse = n;
            } else if (k.chain_head == 0) {
                EXPECT_NEAR(n / plain_impulse, 2.0f, 1e-3f);
            }
            for (int32_t bone = 2; k.chain_head < 0 && bone < 8; bone++)
                EXPECT_EQ(wo_bodies[bone].at_rest, 0) << bone;
        }
        char_free_instance(c);
        character_instances[--character_count] = nullptr;
        // Without this the object indices would shift in the next case, and old objects would
        // still stand in the way.
        clear_objects();
    }
}

TEST_F(CharacterMovement, MoveTestsOnlySolidObstacles)
{
    // The same placing that `step` would push. `move` must pass it by without giving it a push or
    // waking it.
    const int32_t pushable = add_object({0.6f, -1, 0}, {1, 2, 1}, 0);
    // The hero: no ground probe, which would reset object_underfoot.
    CharacterInstance *c = add_character({0, 0, 0}, CHAR_KIND_PLAYER);
    run_as(c);
    Dir = {1, 0, 0};
    EXPECT_EQ(native(char_natives::move, 1), 0);
    EXPECT_NEAR(c->self.Coo.x, 0.04f, 1e-6f);  // moved: pushables do not stop `move`
    EXPECT_EQ(wo_bodies[pushable].push_pending, 0);
    EXPECT_EQ(wo_bodies[pushable].at_rest, 1);
    // Turning the same object into a solid obstacle changes nothing but its kind, so the unchanged
    // x of 0.04 below is due to that alone. The position has to be checked because `move` returns
    // 0 even when it has moved.
    scene.second_set[pushable]->kind = WO_BLOCKING;
    run_as(c);
    Dir = {1, 0, 0};
    native(char_natives::move, 1);
    EXPECT_NEAR(c->self.Coo.x, 0.04f, 1e-6f);
    // The object the character stands on does not block it.
    c->object_underfoot = pushable;
    native(char_natives::move, 1);
    EXPECT_NEAR(c->self.Coo.x, 0.08f, 1e-6f);
}

TEST_F(CharacterMovement, CharactersAheadBlock)
{
    CharacterInstance *c = add_character({0, 0, 0});
    CharacterInstance *other = add_character({0.9f, 0, 0});
    run_as(c);
    // Cleared so that the 1.0 expected below can only have been written by the blocked step.
    Dir = {0, 0, 0};
    EXPECT_EQ(step(1), 0);
    EXPECT_EQ(c->self.Coo.x, 0.0f);
    EXPECT_EQ(Dir.x, 1.0f);  // a step blocked by a character still sets Dir
    struct Case {
        const char *name;
        float x, life;
        int32_t kind;
    };
    // Each entry differs in one respect from the blocking setup above: a live character with a
    // model, 0.9 straight ahead. Distances 0.9 and 1.1 bracket the limit of 1.0.
    const Case passable[] = {
        {"behind", -0.9f, 100, CHAR_KIND_NON_PLAYER},
        {"farther than 1.0", 1.1f, 100, CHAR_KIND_NON_PLAYER},
        {"dead", 0.9f, 0, CHAR_KIND_NON_PLAYER},
        {"without a model", 0.9f, 100, CHAR_KIND_NO_MODEL},
    };
    for (const Case &k : passable) {
        SCOPED_TRACE(k.name);
        // Each successful step leaves the character 0.04 further on, so it is put back to keep the
        // distances as listed.
        c->self.Coo = {0, 0, 0};
        other->self.Coo = {k.x, 0, 0};
        other->self.Vie = k.life;
        other->kind = k.kind;
        run_as(c);
        EXPECT_EQ(step(1), 1);
    }
    // An entry past the live count is left over from a screen or level that
    // is over (its instance is gone): it is in nobody's way.
    c->self.Coo = {0, 0, 0};
    other->self.Coo = {0.9f, 0, 0};
    other->self.Vie = 100;
    other->kind = CHAR_KIND_NON_PLAYER;
    // Drops `other`, the last one added, from the live count while its pointer stays in the array.
    // A search that ran over the array by non-null entries would still find it and block the step.
    --character_count;
    run_as(c);
    EXPECT_EQ(step(1), 1);
    ++character_count;
}

TEST_F(CharacterMovement, APushIsBroadcastInANetworkGame)
{
    // Static so that the lambda below can reach it without a capture. It outlives the test, hence
    // the `clear` before use when tests are repeated.
    static std::vector<std::vector<uint8_t>> sent;
    sent.clear();
    netgame_test_set_players(2);
    const NetgameTransport saved = netgame_transport;
    netgame_transport.broadcast = [](const void *data, int length) {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        sent.emplace_back(p, p + length);
    };
    // Takes index 0, so the pushed object gets index 1 and the index in the message cannot match
    // merely by being zero.
    add_object({5, 0, 0}, {1, 1, 1}, 0);
    const int32_t i = add_object({0.6f, -1, 0}, {1, 2, 1}, 0);
    wo_bodies[i].position.y = 0.0f;
    CharacterInstance *c = add_character({0, 0, 0}, CHAR_KIND_PLAYER);
    run_as(c);
    EXPECT_EQ(step(1), 0);
    // Restored before the first `ASSERT`, which leaves the test on failure and would otherwise
    // keep the recording transport in place for later tests.
    netgame_transport = saved;
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> &m = sent[0];
    // Nine words of 4 bytes. Words 3 to 5 carry the push and words 6 to 8 the point it acts on,
    // 1.3 above the feet.
    ASSERT_EQ(m.size(), 36u);
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble
    // in a byte buffer.
    auto word = [&](int k) {
        int32_t v;
        std::memcpy(&v, &m[4 * k], 4);
        return v;
    };
    auto real = [&](int k) {
        float v;
        std::memcpy(&v, &m[4 * k], 4);
        return v;
    };
    EXPECT_EQ(word(0), 13);
    EXPECT_EQ(word(1), i);
    EXPECT_EQ(word(2), 0);
    // A push of length 4.5 along (1, -0.1, 0): 4.5 / sqrt(1.01) is about 4.478. The message
    // carries the push itself, before the body's mass factor.
    const float n = 4.5f / std::sqrt(1.01f);
    EXPECT_FLOAT_EQ(real(3), n);
    EXPECT_FLOAT_EQ(real(4), -0.1f * n);
    EXPECT_FLOAT_EQ(real(5), 0.0f);
    EXPECT_FLOAT_EQ(real(6), 0.0f);
    EXPECT_FLOAT_EQ(real(7), -1.3f);
    EXPECT_FLOAT_EQ(real(8), 0.0f);
}

TEST_F(CharacterMovement, TheWalkSoundIsOptional)
{
    sound_on = 1;
    // Sound is on but no handle is loaded, so the step has to get past its walk sound without one
    // and still move.
    for (SoundHandle *&h : sound_handles)
        h = nullptr;
    CharacterInstance *c = add_character({0, 0, 0});
    run_as(c);
    EXPECT_EQ(step(1), 1);
    sound_on = 0;
}

TEST_F(CharacterMovement, TheFloorIsFollowedHalfWay)
{
    struct Case {
        const char *name;
        float y;
        float expected;
    };
    // Half of the 1.0 gap would be 0.5, so the limit of 0.1 decides that case, whereas half of 0.2
    // stays within it. At 7.5 above, the floor is out of the probe's reach and the fall is the
    // same 0.1.
    const Case cases[] = {
        {"0.2 above: half way down", -0.2f, -0.1f},
        {"1.0 above: falls 0.1 at most", -1.0f, -0.9f},
        {"0.2 below: half way up", 0.2f, 0.1f},
        {"no floor within 5.0: falls 0.1", -7.5f, -7.4f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterInstance *c = add_character({3, k.y, 0});
        run_as(c);
        c->jump_offset = 0.0f;
        char_follow_floor(c);
        EXPECT_NEAR(c->self.Coo.y, k.expected, 1e-5f);
        EXPECT_EQ(c->jump_offset, 0.0f);
        char_free_instance(c);
        character_instances[--character_count] = nullptr;
    }
}

TEST_F(CharacterMovement, AJumpRisesToItsPeakAndLands)
{
    CharacterInstance *c = add_character({3, 0, 0});
    c->self.State = CHAR_JUMP;
    c->frame_counts[COUNT_JUMP] = 4;
    // The arc is 1.7 * sin(pi * frame / frames). Frame 2 of 4 gives sin(pi / 2) = 1, the full 1.7,
    // which is also kept in `jump_offset` so the next update can remove it.
    c->anim_frame = 2;  // half way: the peak
    run_as(c);
    char_follow_floor(c);
    EXPECT_NEAR(c->self.Coo.y, -1.7f, 1e-5f);
    EXPECT_NEAR(c->jump_offset, 1.7f, 1e-5f);
    EXPECT_EQ(c->self.State, CHAR_JUMP);

    // The next update takes the height back first: a quarter of the arc.
    c->anim_frame = 3;
    run_as(c);
    char_follow_floor(c);
    // Taking back 1.7 returns y to 0, then frame 3 of 4 gives 1.7 * sin(0.75 pi), about 1.2. If
    // the old height were not removed, the arcs would add up from update to update.
    EXPECT_NEAR(c->self.Coo.y, -1.7f * std::sin(0.75f * 3.14159265f), 1e-5f);

    // Sunk below the floor, the arc is clipped half way up and it lands.
    c->anim_frame = 0;
    // Cleared by hand, or the 1.2 left from the previous update would be added to the 0.5 set here
    // and sink the character deeper.
    c->jump_offset = 0.0f;
    c->self.Coo.y = 0.5f;
    run_as(c);
    char_follow_floor(c);
    EXPECT_NEAR(c->self.Coo.y, 0.25f, 1e-5f);
    EXPECT_EQ(c->jump_offset, 0.0f);
    EXPECT_EQ(c->self.State, CHAR_IDLE);
}

TEST_F(CharacterMovement, AJumpOverAFloorlessOpenRoomRises)
{
    const int32_t open = add_room({30, -10, -20}, {60, 0, 20}, MESH_KIND_ZONE);
    scene.first_set[open]->face_count = 0;  // no ground
    CharacterInstance *c = add_character({40, -3, 0}, CHAR_KIND_NON_PLAYER, open);
    c->self.State = CHAR_JUMP;
    c->frame_counts[COUNT_JUMP] = 4;
    c->anim_frame = 1;
    run_as(c);
    char_follow_floor(c);
    const float p = std::sin(0.25f * 3.14159265f) * 1.7f;
    // The character drops 0.2 in this update, then the arc at frame 1 of 4 lifts it by about
    // 1.202: -3 + 0.2 - 1.202 gives about -4.002. The missing floor neither ends the jump nor sets
    // `no_floor`.
    EXPECT_NEAR(c->self.Coo.y, -3.0f + 0.2f - p, 1e-5f);
    EXPECT_EQ(c->no_floor, 0);
    EXPECT_EQ(c->self.State, CHAR_JUMP);
}

TEST_F(CharacterMovement, AJumpWithoutFramesStaysOnTheFloor)
{
    CharacterInstance *c = add_character({3, 0, 0});
    c->self.State = CHAR_JUMP;
    // A division by this count would give NaN or infinity, and the sine of either is NaN. Stored
    // in `jump_offset`, it would be taken back from the height on the next update and spoil the
    // position for good.
    c->frame_counts[COUNT_JUMP] = 0;
    run_as(c);
    char_follow_floor(c);
    EXPECT_EQ(c->self.Coo.y, 0.0f);
    EXPECT_FALSE(std::isnan(c->jump_offset));
}

}  // namespace
