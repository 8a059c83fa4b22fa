// The hero's control natives, the orientation natives, the seat test, the
// use of the nearest object and the weapon model sets.
#include "characters/character_natives_control.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/sound_device.h"
#include "audio/sound_effects.h"
#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_type.h"
#include "netgame/netgame_requests.h"
#include "render/render_object.h"
#include "tests/characters/character_level_fixture.h"
#include "tests/characters/character_natives_test_support.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/wo_pickables.h"
#include "world/world_network.h"

namespace {

using natives_test::call;
namespace n = char_natives;

// Runs the natives that read the player's keys and mouse, turn and seat the hero, use nearby
// objects, swap weapon models and play sounds. A native takes only argument records, so SetUp
// builds a one-room level with a hero at the origin and run_as makes him the character they act
// on. Input reaches them through globals, which a test writes before the call and the fixture
// clears before and after.
class ControlNatives : public CharacterLevelTest {
protected:
    CharacterInstance *c = nullptr;
    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        add_room({-10, -10, -10}, {10, 0, 10});
        // The position in the list is the type number: GEM is 0 and POTION is 1, so carried[1]
        // counts potions below.
        natives_test::set_object_types({"GEM", "POTION"});
        clear_input();
        // Potions remembers between calls whether P was held, so a press left by an earlier test
        // would swallow the first one here.
        char_reset_potion_key();
        game_network_mode = 0;
        c = add_character({0, 0, 0}, CHAR_KIND_PLAYER);
        c->max_life = 100.0f;
        run_as(c);
    }
    void TearDown() override
    {
        clear_input();
        natives_test::clear_object_types();
        game_network_mode = 0;
        CharacterLevelTest::TearDown();
    }
    static void clear_input()
    {
        for (int32_t &k : key_states)
            k = 0;
        last_key_code = 0;
        key_press_pending = 0;
        mouse_x = mouse_x_previous = 0;
        mouse_left = mouse_right = 0;
    }
};

// A row holds at most one key or button and asks all four natives, so a binding is also shown not
// to set off the other three.
TEST_F(ControlNatives, KeysAndButtons)
{
    struct Case {
        const char *name;
        std::initializer_list<int32_t> keys;
        int32_t left_button, right_button;
        int32_t action, action2, left_step, right_step;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, 0, 0, 0, 0},
        {"Space", {32}, 0, 0, 1, 0, 0, 0},
        {"left button", {}, 1, 0, 1, 0, 0, 0},
        {"Tab", {9}, 0, 0, 0, 1, 0, 0},
        {"right button", {}, 0, 1, 0, 1, 0, 0},
        {"End", {35}, 0, 0, 0, 0, 1, 0},
        {"W", {87}, 0, 0, 0, 0, 1, 0},
        {"F8", {119}, 0, 0, 0, 0, 1, 0},
        {"Page Down", {34}, 0, 0, 0, 0, 0, 1},
        {"X", {88}, 0, 0, 0, 0, 0, 1},
        {"F9", {120}, 0, 0, 0, 0, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Without this the Space of the second row would still be down in the Tab row, and Action
        // would answer 1 there.
        clear_input();
        for (int32_t key : k.keys)
            key_states[key] = 1;
        mouse_left = k.left_button;
        mouse_right = k.right_button;
        EXPECT_EQ(call(n::Action), k.action);
        EXPECT_EQ(call(n::Action2), k.action2);
        EXPECT_EQ(call(n::LeftStep), k.left_step);
        EXPECT_EQ(call(n::RightStep), k.right_step);
    }
}

TEST_F(ControlNatives, ArrowsAndTheMouseTurnAndStep)
{
    c->self.Angle = 90.0f;
    // Angles run from +x towards +z, so 90 degrees points along +z and a step forward gives
    // move_dir.z = sin 90 = 1.
    char_heading = 90.0f;
    EXPECT_EQ(call(n::Step), 0);
    key_states[38] = 1;
    EXPECT_EQ(call(n::Step), 1);
    EXPECT_EQ(c->net_float, 1.0f);
    EXPECT_NEAR(c->move_dir.z, 1.0f, 1e-6f);
    key_states[40] = 1;
    c->move_dir = {0, 0, 0};
    EXPECT_EQ(call(n::BackStep), 1);
    EXPECT_EQ(c->net_float, -1.0f);
    EXPECT_NEAR(c->move_dir.z, 1.0f, 1e-6f);  // forwards: the script steps with a negative time

    EXPECT_EQ(call(n::Right), 0);
    EXPECT_EQ(call(n::Left), 0);
    key_states[39] = 1;
    EXPECT_EQ(call(n::Right), 1);
    // With the arrow up, the next answer can come from the mouse alone: 105 - 100 is a move to the
    // right.
    key_states[39] = 0;
    // A mouse move counts for the frame it happened in only.
    mouse_x = 105;
    mouse_x_previous = 100;
    EXPECT_EQ(call(n::Right), 1);
    EXPECT_EQ(call(n::Left), 0);
    mouse_x_previous = mouse_x;  // the frame loop's end of frame
    EXPECT_EQ(call(n::Right), 0);
    mouse_x = 90;
    EXPECT_EQ(call(n::Left), 1);
}

// The weapon natives share last_key_code. The one whose digit matches answers 1 and zeroes it, so
// a press acts once; another leaves it alone, as Weapon2 does with 51, the code of digit 3.
TEST_F(ControlNatives, WeaponKeysActOnce)
{
    last_key_code = 51;  // keypad 3 arrives as the digit
    EXPECT_EQ(call(n::Weapon2), 0);
    EXPECT_EQ(last_key_code, 51);
    EXPECT_EQ(call(n::Weapon3), 1);
    EXPECT_EQ(last_key_code, 0);
    EXPECT_EQ(call(n::Weapon3), 0);
    last_key_code = 57;
    EXPECT_EQ(call(n::Weapon9), 1);
}

// Drinking needs P (80) as the last key, a pending press, and P up at the previous call. The order
// of the steps matters, because the held state carries over from call to call.
TEST_F(ControlNatives, PotionsDrinkOncePerPress)
{
    c->self.Vie = 20.0f;
    // With no potion the press is consumed all the same.
    last_key_code = 80;
    key_press_pending = 1;
    key_states[80] = 1;
    call(n::Potions);
    EXPECT_EQ(key_press_pending, 0);
    EXPECT_EQ(c->self.Vie, 20.0f);
    key_states[80] = 0;
    call(n::Potions);  // the next frame sees P released

    c->carried[1] = 2;
    key_press_pending = 1;
    key_states[80] = 1;
    call(n::Potions);
    EXPECT_EQ(c->self.Vie, 70.0f);
    EXPECT_EQ(c->carried[1], 1);
    // Held: the window procedure's auto-repeat raises the flag again.
    key_press_pending = 1;
    call(n::Potions);
    EXPECT_EQ(c->self.Vie, 70.0f);
    EXPECT_EQ(key_press_pending, 0);
    // Released (seen by the next frame) and pressed anew: capped at the
    // maximum life.
    key_states[80] = 0;
    // This call lets the native see P up; without it the next press would still count as held and
    // nothing would be drunk.
    call(n::Potions);
    key_states[80] = 1;
    key_press_pending = 1;
    call(n::Potions);
    // A potion adds 50, so 70 would become 120 and is cut to max_life; the potion is spent all the
    // same.
    EXPECT_EQ(c->self.Vie, 100.0f);
    EXPECT_EQ(c->carried[1], 0);
    // Another key pending: untouched.
    last_key_code = 81;
    key_press_pending = 1;
    call(n::Potions);
    EXPECT_EQ(key_press_pending, 1);
}

// The answer is the angle of Dir, which need not have unit length. With x negative it is counted
// through 180, so (-1, 0, -1) gives 180 + 45 = 225 and not -135.
TEST_F(ControlNatives, RotationAimsAtDir)
{
    struct Case {
        const char *name;
        Vec3 dir;
        float heading;
        int32_t expected;
    };
    // In the last two rows the answer is the plain angle less one full turn: 180 - 360 = -180 and
    // -90 - 360 = -450.
    const Case cases[] = {
        {"along +x", {1, 0, 0}, 0, 0},
        {"along -z", {0, 0, -1}, 0, -90},
        {"along +z", {0, 0, 1}, 0, 90},
        {"along -x facing 180", {-1, 0, 0}, 180, 180},
        {"along -x facing 0", {-1, 0, 0}, 0, 180},
        {"up and back", {-1, 0, 1}, 170, 135},
        {"down and back", {-1, 0, -1}, 10, 225},
        // The 7:1 blend of heading and target passes 180 only for a heading
        // wound up far beyond one turn.
        {"along -x after many turns wraps", {-1, 0, 0}, -1600, -180},
        {"along -z after many turns wraps", {0, 0, -1}, 1700, -450},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Dir = k.dir;
        char_heading = k.heading;
        EXPECT_EQ(call(n::rotation), k.expected);
    }
}

// The result is (3 * Angle + target) / 4, cut towards zero: 22.5 gives 22 and -52.5 gives -52.
// From -10 the target is -180 rather than 180, a turn of 170 degrees instead of 190.
TEST_F(ControlNatives, RotationUpdateGoesAQuarterOfTheWay)
{
    struct Case {
        float angle;
        Vec3 dir;
        int32_t expected;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 1}, 22},       // (0 + 90) / 4
        {80.5f, {0, 0, 1}, 82},      // (241.5 + 90) / 4 = 82.875
        {10.0f, {-1, 0, 0}, 52},     // (30 + 180) / 4
        {-10.0f, {-1, 0, 0}, -52},   // 180 wraps to -180: (-30 - 180) / 4
        {200.0f, {-1, 0, 0}, 195},   // (600 + 180) / 4
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.angle);
        c->self.Angle = k.angle;
        // Zeroed so that the last check shows the native copying Angle into char_heading.
        char_heading = 0.0f;
        Dir = k.dir;
        EXPECT_EQ(call(n::rotation_update), k.expected);
        EXPECT_EQ(char_heading, k.angle);
    }
}

TEST_F(ControlNatives, ASeatIsAnObjectUnderTheFeet)
{
    EXPECT_EQ(call(n::sit_on_chair), 0);
    EXPECT_EQ(c->seated, 0);
    const int32_t chair = add_object({0, -0.5f, 0}, {1, 1, 1}, WO_KIND_LOOSE);
    c->object_underfoot = 5;
    EXPECT_EQ(call(n::sit_on_chair), 1);
    EXPECT_EQ(c->seated, 1);
    EXPECT_EQ(c->object_underfoot, -1);
    EXPECT_EQ(cast_hit_point.y, 100000.0f);
    // Only kinds 0 and 1 seat a character that is not seated yet.
    scene.second_set[chair]->kind = WO_KIND_CHAIN;
    // The chain kind would refuse a standing character, but a seated one gets 1 whatever the kind.
    EXPECT_EQ(call(n::sit_on_chair), 1);  // already seated
    c->seated = 0;
    EXPECT_EQ(call(n::sit_on_chair), 0);
    // The kind fits again, so the refusal below comes from the room's mark alone.
    scene.second_set[chair]->kind = 0;
    scene.first_set[0]->mark = 0;
    EXPECT_EQ(call(n::sit_on_chair), 0);
}

// A pickable within reach goes into carried and leaves the level. When it may not be taken, the
// native turns to the object's tag text, and with none it answers 0.
TEST_F(ControlNatives, TheNearestUsableObjectIsPickedUpOrUsed)
{
    // Too far horizontally, whatever the height.
    int32_t item = add_object({4.0f, -0.5f, 0}, {0.5f, 0.5f, 0.5f}, WO_WORD_PICKABLE_ITEM);
    scene.second_set[item]->class_id = 1;
    EXPECT_EQ(call(n::run_script_object_closer), 0);
    EXPECT_EQ(scene.second_count, 1);
    // Only the horizontal distance counts: 3.9 is within reach although the object lies 30 units
    // off in height, while 4.0 was not.
    wo_bodies[item].position = {3.9f, -30.0f, 0};
    EXPECT_EQ(call(n::run_script_object_closer), 1);
    // Picked up: carried, gone from the level, and named in the message.
    EXPECT_EQ(scene.second_count, 0);
    EXPECT_EQ(c->carried[1], 1);
    EXPECT_EQ(level_message_shown, 1);
    EXPECT_NE(std::strstr(level_message_text, "POTION"), nullptr);
    level_message_shown = 0;

    // A moving pickable is not picked up; one with an enemy around neither.
    item = add_object({3.9f, -0.5f, 0}, {0.5f, 0.5f, 0.5f}, WO_WORD_PICKABLE_ITEM);
    wo_bodies[item].at_rest = 0;
    EXPECT_EQ(call(n::run_script_object_closer), 0);  // no tag text to run instead
    wo_bodies[item].at_rest = 1;
    c->self.Ennemi = 3;
    EXPECT_EQ(call(n::run_script_object_closer), 0);
    c->self.Ennemi = -1;
    EXPECT_EQ(scene.second_count, 1);
    EXPECT_EQ(c->carried[0], 0);

    // In a network game the pick-up is asked of the server, once, right
    // behind the client's next update; the object stays until the server
    // answers.
    game_network_mode = -1;
    netgame_test_set_players(2);
    {
        const SentToServer sent;
        EXPECT_EQ(call(n::run_script_object_closer), 1);
        // Using the object again before the answer still returns 1 but must not keep a second
        // request, as the count of one message below shows.
        EXPECT_EQ(call(n::run_script_object_closer), 1);
        EXPECT_TRUE(sent.messages().empty()) << "asked before the client's next update";
        // The functions ending in _locked are called with netgame_lock held; it is recursive, so
        // the same thread may take it again further down.
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        // Two updates, so that a request sent again with the second one would be counted.
        for (int update = 0; update < 2; update++)
            netgame_send_kept_requests_locked();
        ASSERT_EQ(sent.messages().size(), 1u);
        EXPECT_EQ(sent.messages()[0].id, CS_ID_OBJECT_UPDATE);
        EXPECT_EQ(sent.messages()[0].object_event.kind, NETGAME_EVENT_PICK_UP);
        EXPECT_EQ(sent.messages()[0].object_event.object, item);
        netgame_forget_requests_locked();
    }
    netgame_test_set_players(0);
    EXPECT_TRUE(scene.second_set[item]->kind & WO_TAKEN);
    EXPECT_EQ(scene.second_count, 1);
    EXPECT_EQ(c->carried[0], 0);
}

// Only w1_model is given, and weapons 2 and 3 are expected to show it too. The row for 0 comes
// last and brings base back, which the check with weapon3 off then relies on.
TEST_F(ControlNatives, ChangingWeaponsRebuildsTheModelSet)
{
    CharacterType type = {};
    Mesh *base = mesh_new(), *w1 = mesh_new();
    meshgen_box(base, 1, 1, 1);
    meshgen_box(w1, 1, 2, 1);
    type.model = base;
    type.w1_model = w1;
    type.weapon3 = 1;
    c->kind = CHAR_KIND_NON_PLAYER;
    c->type = &type;
    c->model = base;
    char_low_detail = 1;
    struct Case {
        int32_t n;
        Mesh *model;
    };
    const Case cases[] = {{1, w1}, {3, w1}, {2, w1}, {0, base}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.n);
        c->uploaded_a = c->uploaded_b = c->uploaded_counter = 4;
        call(n::change_weapon, {k.n});
        EXPECT_EQ(c->model, k.model);
        EXPECT_EQ(c->uploaded_a, -1);
        EXPECT_EQ(c->uploaded_b, -1);
        EXPECT_EQ(c->uploaded_counter, -1);
    }
    type.weapon3 = 0;
    c->uploaded_a = 4;
    call(n::change_weapon, {1});
    EXPECT_EQ(c->model, base);
    EXPECT_EQ(c->uploaded_a, 4);
    robj_release(&c->render_objects[CHAR_ROBJ_MODEL]);
    robj_release(&c->render_objects[CHAR_ROBJ_SHADOW]);
    // The type is a local and is gone before TearDown runs, so the character must not keep
    // pointing at it.
    c->type = nullptr;
    char_low_detail = 0;
    mesh_destroy(base);
    mesh_destroy(w1);
}

TEST_F(ControlNatives, ForwardingNativesReachTheirFunctions)
{
    EXPECT_EQ(call(n::goto_object, {2}), -1);  // no object in room 2
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    CharacterType type = {};
    SoundHandle *one = snd_create_buffer(4000), *two = snd_create_buffer(4000);
    type.sounds[1] = one;
    type.sounds[2] = two;
    c->type = &type;
    sound_on = 1;
    for (float &v : camera_position)
        v = 0.0f;
    view_target[0] = view_target[1] = 0.0f;
    view_target[2] = 1.0f;
    // The sound natives return 0 even when they start a sound, so the buffers themselves are asked
    // whether they play.
    EXPECT_EQ(call(n::sound_play, {1}), 0);
    EXPECT_NE(snd_is_playing(one), 0);
    EXPECT_EQ(snd_is_playing(two), 0);
    EXPECT_EQ(call(n::sound_loop, {2}), 0);
    EXPECT_NE(snd_is_playing(two), 0);
    sound_on = 0;
    // The order of the end: the character lets go of the type, then the buffers are freed, then
    // the device closes, and last the backend goes back to SDL for later tests.
    c->type = nullptr;
    snd_free(one);
    snd_free(two);
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

}  // namespace
