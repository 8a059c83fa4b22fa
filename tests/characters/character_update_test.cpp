// The per-frame character update on rooms built in memory (frame time 1.0):
// the rate choice, the exchange block, the ends of animations, falls, death
// and the ghost trail (movement and attacks are tested on their own).
#include "base/app_state.h"
#include "characters/character_update.h"

#include <gtest/gtest.h>

#include "base/crt_rand.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_type.h"
#include "gamerender/view_state.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "netgame/netgame_dispatch.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "support/netgame_players.h"
#include "tests/characters/character_fixtures.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace {

// Each test starts from two walled-off boxes, hall over x -50 to 50 and side over x 60 to 100, and
// one non-player character at the origin of hall with 10 life. The rooms, dropped objects, clocks
// and network mode are globals shared by the whole test program, so whatever a test changes there
// has to be undone by TearDown or set again by SetUp.
class CharacterUpdate : public ::testing::Test {
protected:
    // Owned by the fixture. A test that also puts it in a global table must take it out again
    // before TearDown frees it.
    CharacterInstance *c = nullptr;
    // Indices into scene.first_set, as returned by add_room.
    int32_t hall = 0, side = 0;

    void SetUp() override
    {
        // With a frame time of 1 an update advances the clocks by exactly one, so expected values
        // such as a fall of 0.1 need no scaling.
        frame_time = 1.0f;
        view_far_distance = 100.0f;  // everything near; the rate test sets 10
        netgame_test_set_players(0);
        // Heights grow downwards: falling raises y. A lowest floor at 100 keeps the small falls of
        // the other tests far from the height that kills.
        level_lowest_floor = 100.0f;
        level_clouds = level_night = 0;
        targets_reached = 0;
        // A fixed seed makes any random draw the same in each run.
        crt_srand(1);
        for (float &v : camera_position)
            v = 0.0f;
        // The gap between x 50 and 60 leaves no point that belongs to both rooms.
        hall = add_room({-50, -10, -50}, {50, 10, 50});
        side = add_room({60, -10, -50}, {100, 10, 50});
        c = char_instance_new();
        c->kind = CHAR_KIND_NON_PLAYER;
        c->room = hall;
        c->self.Vie = 10;
        c->anim_speed = 0.6f;
        // -1 means the character keeps no position trail; the ghost test sets 0 to start one.
        c->history_count = -1;
    }
    void TearDown() override
    {
        // SetUp does not clear the network mode, so a value left here would give the next test the
        // full update rate.
        game_network_mode = 0;
        netgame_test_set_players(0);
        char_free_instance(c);
        wo_free_room_physics();
        // All slots are walked rather than the counted ones, so the rooms in the first set and the
        // objects dropped at death in the second both go.
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
            if (scene.second_set[i]) scene_release_object_slot(i, &scene);
            phys_body_release(&wo_bodies[i]);
        }
        // add_room appends at first_count, so the next test gets hall as index 0 only if the count
        // is back at zero.
        scene.first_count = scene.second_count = 0;
        // The death test adds an object to this kind; freeing it here also covers a test that
        // stops at a failed ASSERT.
        model_free_objects(&pickable_items[3]);
        view_far_distance = 15.0f;
        // char_update leaves this pointing at the character it last ran, which has just been
        // freed.
        current_character = nullptr;
    }
    // Returns a new mesh that the caller must hand on; the death test gives it to a pickable
    // object.
    static Mesh *box_template()
    {
        Mesh *m = mesh_new();
        meshgen_box(m, 1, 1, 1);
        return m;
    }
    // Builds a room from its bounds alone, without floor or walls, and returns its index. For hall
    // the corners (-50,-10,-50) and (50,10,50) give the centre (0,0,0).
    static int32_t add_room(Vec3 lo, Vec3 hi)
    {
        Mesh *m = mesh_new();
        m->position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        float *b = m->box;
        // The box holds minimum and maximum axis by axis, x then y then z, not one corner after
        // the other.
        b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
        m->slots[1] = m->slots[2] = m->slots[3] = -666;
        // This flag is what the rate test clears to make a character in the room invisible.
        m->drawn = 1;
        scene.first_set[scene.first_count] = m;
        return scene.first_count++;
    }
};

// The character stays at the origin, so the camera's x is its distance. Each letter of runs stands
// for one call of char_update.
TEST_F(CharacterUpdate, TheRateFollowsDistanceAndVisibility)
{
    struct Case {
        const char *name;
        float camera_x;
        int32_t visible, sleeper, mode, players;
        const char *runs;  // per update: '1' full, '3' reduced step, '-' skipped
    };
    view_far_distance = 10.0f;  // the activity distance is 1.5 x 10
    // The limit is inclusive: 15.0 still runs each time, 15.01 drops to one update in three. Near
    // but invisible is reduced too, far and invisible stops, and an invisible sleeper stops even
    // when near. A network mode of 1 or -1 overrides all of this, even with one player.
    const Case cases[] = {
        {"at exactly 1.5 far, visible", 15.0f, 1, 0, 0, 0, "1111"},
        {"just beyond, visible", 15.01f, 1, 0, 0, 0, "--3--3"},
        {"near, invisible", 5.0f, 0, 0, 0, 0, "--3--3"},
        {"far, invisible", 40.0f, 0, 0, 0, 0, "----"},
        {"sleeper, invisible", 1.0f, 0, 1, 0, 0, "----"},
        {"sleeper, visible", 1.0f, 1, 1, 0, 0, "11"},
        {"far in a network game", 40.0f, 0, 0, 1, 2, "111"},
        {"far, a host alone in its network game", 40.0f, 0, 0, 1, 1, "111"},
        {"sleeper, invisible, a client alone", 1.0f, 0, 1, -1, 1, "111"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        camera_position[0] = k.camera_x;
        scene.first_set[hall]->drawn = k.visible;
        c->sleeper = k.sleeper;
        // The counter lives in the character and carries over between updates; from zero the
        // reduced pattern starts with two skipped calls.
        c->throttle_counter = 0;
        game_network_mode = k.mode;
        netgame_test_set_players(k.players);
        for (const char *r = k.runs; *r; r++) {
            c->self.Coo = {0, 0, 0};  // no floor here: each update lets it fall 0.1
            // An impossible step, so that the check below sees a value written by this call and
            // not one left by the previous.
            DT = -1.0f;
            char_update(c);
            EXPECT_EQ(c->updated, *r != '-');
            if (*r != '-') {
                // The one update in three covers the two skipped frames as well, hence a step of 3
                // x 1.0.
                EXPECT_EQ(DT, *r == '3' ? 3.0f : 1.0f);
            }
        }
    }
}

// With room -1 the first call must skip the non-player; changing nothing but the kind lets the
// second call run.
TEST_F(CharacterUpdate, OutsideAnyRoomOnlyTheHeroIsUpdated)
{
    c->room = -1;
    char_update(c);
    EXPECT_EQ(c->updated, 0);
    c->kind = CHAR_KIND_PLAYER;
    char_update(c);
    EXPECT_EQ(c->updated, 1);
}

// char_update copies the instance into globals, works on those and copies them back. The checks
// look at both sides, so a value lost in either direction shows.
TEST_F(CharacterUpdate, TheExchangeBlockIsLoadedAndStoredBack)
{
    c->self.Coo = {70, 0, 0};  // now in the side room
    // 370 degrees must come out wrapped into one turn, as 10.
    c->self.Angle = 370.0f;
    c->move_dir = {0, 0, 1};
    // No script is attached that could change the navigation values, so they must survive the
    // round trip as they are.
    c->next_room = 5;
    c->nav_point = {1, 2, 3};
    c->nav_target = {4, 5, 6};
    c->nav_heading = 0.5f;
    // Stale values: the update replaces the speed with 0.04 and the enemy with -1.
    c->self.Speed = 9;
    c->self.Ennemi = 3;
    char_update(c);
    EXPECT_EQ(current_character, c);
    EXPECT_EQ(char_heading, 10.0f);
    EXPECT_EQ(WO, side);
    EXPECT_EQ(c->room, side);
    // The room held before the search becomes the previous one, in the instance and in the block.
    EXPECT_EQ(c->previous_room, hall);
    EXPECT_EQ(char_prev_room, hall);
    EXPECT_EQ(c->self.Speed, 0.04f);
    EXPECT_EQ(c->self.Ennemi, -1);
    // Back at the feet after the room search; with no floor below, the floor
    // following lets the character fall 0.1.
    EXPECT_EQ(c->self.Coo.y, 0.1f);
    EXPECT_EQ(char_position.y, c->self.Coo.y);
    // Natives change the block; the update stores it back.
    EXPECT_EQ(c->move_dir.z, 1.0f);
    EXPECT_EQ(c->next_room, 5);
    EXPECT_EQ(c->nav_point.y, 2.0f);
    EXPECT_EQ(c->nav_target.z, 6.0f);
    EXPECT_EQ(c->nav_heading, 0.5f);
}

TEST_F(CharacterUpdate, AnimationsEndAtTheirCounts)
{
    struct Case {
        const char *name;
        int32_t state, start_frame, speed_steps;
        int32_t end_state, end_frame;
    };
    // One frame per clock step (anim_speed 0.6: every second step); HIT steps
    // twice per speed step.
    const Case cases[] = {
        {"HIT reaches its length with 2 x V steps", CHAR_HIT, 2, 2, CHAR_IDLE, 0},
        {"HIT short of its length", CHAR_HIT, 2, 1, CHAR_HIT, 3},
        {"JUMP at its count", CHAR_JUMP, 4, 1, CHAR_IDLE, 0},
        {"HURT at its count", CHAR_HURT, 2, 1, CHAR_IDLE, 0},
        {"TALK reaching its count goes on", CHAR_TALK, 2, 1, CHAR_TALK, 3},
        {"TALK beyond its count", CHAR_TALK, 3, 1, CHAR_IDLE, 4},
        {"REST loops into IDLE", CHAR_REST, 3, 1, CHAR_IDLE, 0},
        {"SURF loops", CHAR_SURF, 2, 1, CHAR_SURF, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Both fields get the same state, so the row starts in mid-animation at its frame and not
        // with a state just entered.
        c->self.State = c->state_at_change = k.state;
        c->self.style = 0;
        // Mode and Fatigue start non-zero so that the clearing at the end of HIT, REST and SURF
        // can be seen.
        c->self.Mode = 1;
        c->self.Fatigue = 5;
        c->anim_frame = k.start_frame;
        // 0.6 + 0.6 passes 1 and turns the frame. HIT with V = 1 takes two steps and turns once,
        // from 2 to 3; with V = 2 it takes four, turns twice and reaches its length of 4.
        c->anim_phase = 0.6f;  // the next step turns the frame
        c->anim_speeds[COUNT_ATTACK] = k.speed_steps;
        c->frame_counts[COUNT_ATTACK] = 4;
        c->frame_counts[COUNT_JUMP] = 5;
        c->frame_counts[COUNT_HURT] = 3;
        c->frame_counts[COUNT_TALK] = 3;
        c->frame_counts[COUNT_STAND] = 3;
        c->frame_counts[COUNT_SURF] = 2;
        c->state_before_hurt = 1;
        char_update(c);
        EXPECT_EQ(c->self.State, k.end_state);
        EXPECT_EQ(c->anim_frame, k.end_frame);
        if (k.state == CHAR_HIT && k.end_state != CHAR_HIT) {
            EXPECT_EQ(c->self.Mode, 0);
        }
        if (k.state == CHAR_HURT) {
            EXPECT_EQ(c->state_before_hurt, -1);
        }
        if (k.state == CHAR_REST || k.state == CHAR_SURF) {
            EXPECT_EQ(c->self.Fatigue, 0);
        }
    }
}

TEST_F(CharacterUpdate, AKnockBackMovesTwiceBackwards)
{
    // The hero needs no ground to step; the rooms have no walls.
    c->kind = CHAR_KIND_PLAYER;
    // An angle of 90 is a heading along +z, so being pushed back lowers z.
    c->self.Angle = 90.0f;
    c->self.State = c->state_at_change = CHAR_HURT;
    // A count of 5 keeps HURT from ending within this one update.
    c->frame_counts[COUNT_HURT] = 5;
    char_update(c);
    // Two steps of the 0.04 speed, against the heading: -0.08.
    EXPECT_NEAR(c->self.Coo.z, -2 * 0.04f, 1e-6f);
    EXPECT_NEAR(c->self.Coo.x, 0.0f, 1e-6f);
    EXPECT_NEAR(c->move_dir.z, 1.0f, 1e-6f);  // the heading, not the motion
}

TEST_F(CharacterUpdate, DeathAtZeroLifeAndTheDeathClockBelowZero)
{
    c->self.Vie = 0;
    // Two carried items of kind 3 must become two objects in the scene's second set.
    c->carried[3] = 2;
    model_object_set_mesh(model_object_append(&pickable_items[3].objects, 0), box_template());
    c->weapon_shown = 1;
    // An odd marker, so this death also raises targets_reached.
    c->final_marker = 1;
    char_update(c);
    EXPECT_EQ(c->self.State, CHAR_DEATH);
    // Life is exactly zero here, which kills but does not start the clock.
    EXPECT_EQ(c->death_time, 0.0f);
    EXPECT_EQ(c->weapon_shown, 0);
    EXPECT_EQ(c->self.Coo.y, 0.0f);  // no floor following once dead
    ASSERT_EQ(scene.second_count, 2);
    EXPECT_EQ(scene.second_set[1]->class_id, 3);
    EXPECT_STREQ(scene.second_set[1]->name, "PICKABLE");
    EXPECT_EQ(targets_reached, 1);

    // Once dead, death happens no more; the clock runs only below zero.
    char_update(c);
    EXPECT_EQ(scene.second_count, 2);
    EXPECT_EQ(targets_reached, 1);
    c->self.Vie = -1;
    char_update(c);
    char_update(c);
    EXPECT_EQ(c->death_time, 2.0f);
    EXPECT_FLOAT_EQ(c->death_fade, 0.01f);
    // One update takes the clock to 200.5, past 200, and the second must leave it there.
    c->death_time = 199.5f;
    char_update(c);
    char_update(c);
    EXPECT_EQ(c->death_time, 200.5f);
}

TEST_F(CharacterUpdate, OnlyMarkerSpawnedBotsWithAnOddMarkerRaiseTheTargets)
{
    // -1 is odd as well but marks a character that no marker spawned, so it needs its own
    // exclusion besides the parity check.
    const int32_t markers[] = {-1, 2, 3};
    const int32_t expected[] = {0, 0, 1};
    for (int i = 0; i < 3; i++) {
        targets_reached = 0;
        // The previous round left the character dead; without a living state it could not die
        // again.
        c->self.Vie = 0;
        c->self.State = c->state_at_change = CHAR_IDLE;
        c->final_marker = markers[i];
        char_update(c);
        EXPECT_EQ(targets_reached, expected[i]) << markers[i];
    }
}

TEST_F(CharacterUpdate, InANetworkGameTheDropsAreSent)
{
    // The server keeps the drop for its frame sync, also when it is alone in
    // its game: the request names the character alone, since what it spawns
    // is what the character carries when the drop is applied. Nothing is
    // spawned or taken from the bag before, and every player is told what it
    // spawned after.
    character_instances[7] = c;
    // The count must reach past index 7 for the character to lie within the table.
    character_count = 8;
    for (int players : {2, 1}) {
        SCOPED_TRACE(players);
        // Empties the arrivals of the previous round, so that exactly one record is expected each
        // time.
        netgame_state_reset();
        game_network_mode = 1;
        netgame_test_set_players(players);
        netgame_is_server = 1;
        c->slot_index = 7;
        c->carried[0] = 1;
        c->self.Vie = 0;
        c->self.State = c->state_at_change = CHAR_IDLE;
        char_update(c);
        ASSERT_EQ(netgame_arrivals.size(), 1u);
        const DropRecord *d = std::get_if<DropRecord>(&netgame_arrivals[0].record);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->character, 7);
        // The record holds no description of the items, only whose drop it is.
        EXPECT_FALSE(d->described);
        EXPECT_EQ(c->carried[0], 1);
        EXPECT_EQ(scene.second_count, 0);
    }
    // TearDown frees the character, so the table must not keep its pointer.
    character_instances[7] = nullptr;
    character_count = 0;
    netgame_state_reset();
}

TEST_F(CharacterUpdate, FallsKill)
{
    struct Case {
        const char *name;
        float y;
        int32_t clouds, night;
        bool dies;
    };
    const Case cases[] = {
        {"below the lowest floor + 4", 104.5f, 0, 0, true},
        {"just above it", 8.0f, 0, 0, false},
        {"below the clouds", 9.0f, 1, 0, true},
        {"below the clouds at night", 9.0f, 1, 1, false},
    };
    // With y growing downwards, 9.0 lies below clouds at 8.5 and kills by day but not at night.
    level_y_clouds = 8.5f;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Life and state are restored because an earlier row may have killed the character.
        c->self.Vie = 10;
        c->self.State = c->state_at_change = CHAR_IDLE;
        c->self.Coo = {0, k.y, 0};
        level_clouds = k.clouds, level_night = k.night;
        char_update(c);
        EXPECT_EQ(c->self.State == CHAR_DEATH, k.dies);
    }
    level_clouds = level_night = 0;
}

TEST_F(CharacterUpdate, AGhostKeepsItsLastSixteenPositions)
{
    // Zero turns the trail on, still empty.
    c->history_count = 0;
    for (int i = 0; i < 20; i++) {
        c->self.Coo = {static_cast<float>(i), 0, 0};
        char_update(c);
    }
    EXPECT_EQ(c->history_count, CHAR_HISTORY);
    // The newest position comes first: after x = 0 to 19 the sixteen kept run from 19 down to 4,
    // and 0 to 3 have dropped out.
    EXPECT_EQ(c->position_history[0].x, 19.0f);
    EXPECT_EQ(c->position_history[15].x, 4.0f);

    CharacterInstance *plain = char_instance_new();
    plain->kind = CHAR_KIND_NON_PLAYER;
    plain->room = hall;
    plain->self.Vie = 10;
    plain->history_count = -1;
    // A position other than zero, so that a trail written by mistake would show in the first
    // entry.
    plain->self.Coo = {3, 0, 0};
    char_update(plain);
    EXPECT_EQ(plain->history_count, -1);
    EXPECT_EQ(plain->position_history[0].x, 0.0f);
    char_free_instance(plain);
}

}  // namespace

namespace {

// A type whose LOOP counts its runs in var2 and spins while var1 is set, and
// whose CLOSE counts its runs in prev1.
class CharacterScripts : public CharacterUpdate, public character_test::CharacterFilesHelper {
protected:
    void SetUp() override
    {
        // The base goes first, since it creates the character that the loaded type is attached to
        // at the end.
        CharacterUpdate::SetUp();
        open();
        const std::string text = "DATA\n{\n" + hero_data() +
                                 "}\nPROG\n{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\nTHIS.var2 = THIS.var2 + 1;\n"
                                 "while (THIS.var1 > 0) THIS.var3 = THIS.var3 + 1;\n}\n"
                                 "void CLOSE()\n{\nTHIS.prev1 = THIS.prev1 + 1;\n}\n}\n";
        const std::string file = path("spinner.txt");
        test_write_file(file, character_test::crlf(text));
        ASSERT_TRUE(char_load_type(file.c_str()));
        CharacterType *type = char_find_type(file.c_str());
        ASSERT_NE(type, nullptr);
        c->type = type;
        c->program = &type->program;
    }
    void TearDown() override
    {
        // The program pointer leads into the type, so both are cleared before the helper closes
        // and before the base frees the character.
        c->type = nullptr;
        c->program = nullptr;
        close();
        CharacterUpdate::TearDown();
    }
};

TEST_F(CharacterScripts, AStuckLoopIsStoppedAndReportedOnceAndTheNextFrameRuns)
{
    // LOOP raises var2 before it starts to spin, so var2 counts the runs even when each is cut
    // off.
    c->self.var1 = 1;
    char_update(c);
    char_update(c);
    EXPECT_EQ(c->self.var2, 2);
    EXPECT_GT(c->self.var3, 0);
    // Two updates were cut off, yet one message is expected: the report is made once, not per
    // frame.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("too long"), std::string::npos);

    // With var1 at zero the inner loop ends at once, which shows that being stopped did not
    // disable the program.
    c->self.var1 = 0;
    char_update(c);
    EXPECT_EQ(c->self.var2, 3);
}

TEST_F(CharacterScripts, CloseRunsOnceAtDeathAndLoopNoMore)
{
    char_update(c);
    EXPECT_EQ(c->self.var2, 1);
    c->self.Vie = 0;
    // Life is tested before LOOP runs: the dying update calls CLOSE and leaves var2 at 1, and the
    // update after it calls neither.
    char_update(c);
    char_update(c);
    EXPECT_EQ(c->self.prev1, 1);
    EXPECT_EQ(c->self.var2, 1);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
