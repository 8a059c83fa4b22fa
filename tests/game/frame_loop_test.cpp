// The frame loop on the fixture level with the test clock: physics sub-steps,
// the LOOP period, the ways a level ends, a lost device, and the key table.
#include "gamedata/game_definitions.h"
#include "tests/game/level_play_fixture.h"
#include "world/wo_physics.h"
#include "world/world_network.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "audio/sound_device.h"
#include "audio/sound_effects.h"
#include "game/level_render.h"
#include "geometry/mesh_flags.h"
#include "platform/d3d9_hooks.h"
#include "platform/quit_request.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/wo_tags.h"

namespace {

int32_t count_calls(const std::string &text)
{
    int32_t n = 0;
    for (const std::string &call : level_step_trace)
        n += call == text;
    return n;
}

std::vector<std::string> calls_from(size_t first)
{
    return std::vector<std::string>(level_step_trace.begin() + static_cast<std::ptrdiff_t>(first),
                                    level_step_trace.end());
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(LevelPhysicsSteps, TakesWholeStepsOfFourTwoAndOneFromTheAccumulator)
{
    struct Case {
        float frame_time;
        std::vector<int32_t> steps;
        float frame_time_after;
    };
    const Case cases[] = {
        {9.0f, {4, 2, 2, 1}, 9.0f}, {3.0f, {2, 1}, 3.0f}, {1.0f, {1}, 1.0f},
        {0.5f, {}, 0.5f},           {15.0f, {}, 1.0f},    {20.0f, {}, 1.0f},
    };
    for (const Case &c : cases) {
        float accumulator = 0.0f, ft = c.frame_time;
        int32_t steps[16];
        const int32_t n = level_physics_steps(&accumulator, &ft, steps, 16);
        EXPECT_EQ(std::vector<int32_t>(steps, steps + n), c.steps) << c.frame_time;
        EXPECT_FLOAT_EQ(ft, c.frame_time_after) << c.frame_time;
        EXPECT_LT(accumulator, 1.0f) << c.frame_time;
    }
}

// A frame of 9 units steps the room physics by 4, 2, 2 and 1; a stall of 20
// steps nothing; with the physics switched off nothing steps either.
TEST_F(LevelPlay, StepsTheRoomPhysicsFromTheFrameClock)
{
    static size_t mark;
    static std::vector<std::string> frame_nine, frame_stall;
    level_test::on_frame = [] {
        const int32_t f = level_test::frame;
        if (f == 2) {
            level_test::clock_units = 9.0f;
            mark = level_step_trace.size();
        } else if (f == 3) {
            frame_nine = calls_from(mark);
            level_test::clock_units = 20.0f;
            mark = level_step_trace.size();
        } else if (f == 4) {
            frame_stall = calls_from(mark);
            PostQuitMessage(0);
        }
    };
    play();
    std::vector<std::string> steps;
    for (const std::string &c : frame_nine)
        if (c.rfind("wo_room_physics_step", 0) == 0)
            steps.push_back(c);
    EXPECT_EQ(steps, (std::vector<std::string>{"wo_room_physics_step 4", "wo_room_physics_step 2",
                                               "wo_room_physics_step 2", "wo_room_physics_step 1"}));
    for (const std::string &c : frame_stall)
        EXPECT_EQ(c.rfind("wo_room_physics_step", 0), std::string::npos) << c;
}

// The play clock moves on by each frame's time: 1 after the load, then the
// clock's 3 units; a stalled frame (20 units) counts as one unit.
TEST_F(LevelPlay, ThePlayClockAdvancesByTheFrameTime)
{
    static std::vector<float> clocks;
    clocks.clear();
    physics_on = 1;
    level_test::on_frame = [] {
        clocks.push_back(game_clock);
        level_test::clock_units = level_test::frame == 4 ? 20.0f : 3.0f;
        close_window_at(7);
    };
    play();
    const std::vector<float> want = {1.0f, 3.0f, 3.0f, 3.0f, 1.0f, 3.0f};
    ASSERT_EQ(clocks.size(), want.size() + 1);
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_FLOAT_EQ(clocks[k + 1] - clocks[k], want[k]) << "frame " << k + 1;
}

// LOOP runs when the whole-second clock has moved on by more than `period`
// since its last run: every 2 seconds with period 1, every 6 with period 5.
TEST_F(LevelPlay, RunsLoopWhenThePeriodHasPassed)
{
    struct Case {
        int32_t period;
        int32_t seconds;
        int32_t loops;
    };
    for (const Case c : {Case{1, 9, 4}, Case{5, 13, 2}, Case{0, 5, 5}}) {
        period = c.period;
        level_test::clock_seconds = 0;
        static int32_t loops, last_second;
        loops = -1;
        last_second = c.seconds;
        level_test::frame = 0;
        level_test::on_frame = [] {
            level_test::clock_seconds = level_test::frame - 1;
            if (level_test::clock_seconds > last_second) {
                loops = level_test::script_global("loops");
                PostQuitMessage(0);
            }
        };
        play();
        EXPECT_EQ(loops, c.loops) << "period " << c.period;
    }
}

// Level ends: the message, then (after Enter or Space) a 32-frame fade and
// the result.
TEST_F(LevelPlay, EndsWithTheCodeTakenAfterTheMessageAndTheFade)
{
    enum Cause { END2, END3, LAST_BUBBLE, DEATH };
    struct Case {
        Cause cause;
        int32_t result;
        const char *message;
        int32_t key;   // the key that dismisses the message
    };
    const Case cases[] = {{END2, 2, "Level done", VK_RETURN},
                          {END3, 3, "Level done", VK_SPACE},
                          {LAST_BUBBLE, 1, "Level done", VK_SPACE},
                          {DEATH, 0, "You died", VK_RETURN}};
    for (const Case &c : cases) {
        static Cause cause;
        static std::string message;
        static int32_t key;
        cause = c.cause;
        key = c.key;
        message.clear();
        values.get_all_bubble = c.cause == LAST_BUBBLE;
        level_loaded_hook = [] {
            if (cause == LAST_BUBBLE)
                scene.second_set[0]->kind |= WO_BUBBLE;
        };
        level_test::frame = 0;
        after_arrival([this] {
            const int32_t f = level_test::frame;
            if (f == 3) {
                if (cause == END2)
                    level_end_code = 2;
                else if (cause == END3)
                    level_end_code = 3;
                else if (cause == LAST_BUBBLE)
                    scene.second_set[0]->kind &= ~WO_BUBBLE;
                else
                    hero()->self.Vie = 0.0f;
            }
            if (f == 6) {
                message = level_message_shown ? level_message_text : "";
                key_states[key] = 1;
            }
        });
        EXPECT_EQ(play(), c.result) << c.message;
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(level_test::frame, 6 + LEVEL_FADE_FRAMES - 1) << "the fade runs after the message";
    }
}

// Escape held for 10 frames fades out from its last held frame; the window
// closing leaves at once with the code already taken, and leaves the quit
// posted again for the menu (Escape does not).
TEST_F(LevelPlay, LeavesOnEscapeAfterTheFadeAndOnAWindowCloseAtOnce)
{
    after_arrival([] {
        const int32_t f = level_test::frame;
        key_states[VK_ESCAPE] = f >= 3 && f < 13 ? 1 : 0;
    });
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(level_test::frame, 12 + LEVEL_FADE_FRAMES - 1);
    EXPECT_FALSE(quit_posted);

    level_test::frame = 0;
    after_arrival([] {
        if (level_test::frame == 3)
            level_end_code = 2;
        if (level_test::frame == 5)
            PostQuitMessage(0);
    });
    EXPECT_EQ(play(), 2);
    EXPECT_EQ(level_test::frame, 5);
    EXPECT_TRUE(quit_posted);
}

// While the device is lost nothing of the frame body runs (no LOOP, no keys,
// no physics, no characters) but the network sync still does.
TEST_F(LevelPlay, ALostDeviceSkipsTheFrameBodyButNotTheNetworkSync)
{
    game_network_mode = 1;
    static int32_t loops_before, loops_after;
    static size_t mark;
    static std::vector<std::string> lost;
    after_arrival([] {
        const int32_t f = level_test::frame;
        level_test::clock_seconds = f * 10;
        if (f == 3) {
            loops_before = level_test::script_global("loops");
            mark = level_step_trace.size();
            d3d9_force_device_lost(renderer_state.device, 3);
            key_states[int('A')] = 1;
        } else if (f == 7) {
            lost = calls_from(mark);
            loops_after = level_test::script_global("loops");
            PostQuitMessage(0);
        }
    });
    play();
    game_network_mode = 0;
    EXPECT_EQ(loops_after, loops_before);
    int32_t syncs = 0;
    for (const std::string &c : lost) {
        syncs += c == "netgame_frame_sync -1";
        EXPECT_NE(c, "wo_sync_transforms");
        EXPECT_EQ(c.rfind("wo_room_physics_step", 0), std::string::npos);
    }
    EXPECT_EQ(syncs, 4) << "three lost frames and the frame that resets the device";
    EXPECT_EQ(physics_on, 1);
    EXPECT_EQ(key_states[int('A')], 1) << "the key waits for a frame that runs";
    EXPECT_EQ(count_calls("netgame_start (host)"), 1);
    EXPECT_EQ(count_calls("netgame_shutdown"), 1);
}

// Every toggle flips its switch once per press, and the switches keep their
// values in the next level; F3 and F4 are taken without effect.
TEST_F(LevelPlay, KeyTogglesFlipTheirSwitchesAndKeepThemInTheNextLevel)
{
    values.specular_exterior = 1;
    struct Toggle {
        int32_t key;
        int32_t *value;
    };
    static std::vector<Toggle> toggles;
    toggles = {{VK_F1, &level_loop.glow_switch},
               {VK_F2, &glow_enabled},
               {VK_F5, &level_loop.physics_debug},
               {VK_F6, &draw_effect_pass_on},
               {VK_F8, &level_loop.bot_overlay_viewed},
               {VK_F9, &level_loop.bot_overlay_enemy},
               {'V', &draw_switch_v},
               {'T', &draw_switch_t},
               {'Y', &draw_characters_on},
               {'D', &draw_specular_exterior_on},
               {'Q', &draw_switch_q},
               {'L', &light_particles_on},
               {'R', &draw_world_pass_on},
               {'F', &draw_switch_f},
               {'M', &wo_logic_on},
               {'N', &draw_dynamic_lights_on},
               {'E', &effects_on},
               {'Z', &draw_specular_interior_on},
               {'U', &draw_switch_u},
               {'A', &physics_on},
               {'I', &level_loop.inventory_screen},
               {VK_F12, &level_loop.players_only}};
    static std::vector<int32_t> before, after, next_level;
    static int32_t f34_left, low_detail_before, low_detail_after;
    before.clear();
    after.clear();
    next_level.clear();
    after_arrival([] {
        const int32_t f = level_test::frame;
        if (f == 2) {
            for (const Toggle &t : toggles) {
                before.push_back(*t.value);
                key_states[t.key] = 1;
            }
            key_states[VK_F3] = key_states[VK_F4] = key_states[int('B')] = 1;
            low_detail_before = char_low_detail;
        } else if (f == 3) {
            for (const Toggle &t : toggles) {
                after.push_back(*t.value);
                EXPECT_EQ(key_states[t.key], 0) << t.key;
            }
            f34_left = key_states[VK_F3] + key_states[VK_F4];
            low_detail_after = char_low_detail;
            PostQuitMessage(0);
        }
    });
    play();
    ASSERT_EQ(after.size(), toggles.size());
    for (size_t k = 0; k < toggles.size(); ++k)
        EXPECT_EQ(after[k], before[k] ^ 1) << "key " << toggles[k].key;
    EXPECT_EQ(f34_left, 0);
    EXPECT_EQ(low_detail_after, !low_detail_before);

    // The globals survive into the next level (the specular switches are set
    // by every level start).
    level_test::frame = 0;
    level_test::on_frame = [] { PostQuitMessage(0); };
    static int32_t glow_next, world_next, physics_next;
    level_loaded_hook = [] {
        glow_next = glow_enabled;
        world_next = draw_world_pass_on;
        physics_next = physics_on;
    };
    play();
    EXPECT_EQ(glow_next, after[1]);
    EXPECT_EQ(world_next, after[12]);
    EXPECT_EQ(physics_next, after[19]);
    // Put the switches back for the other tests.
    for (size_t k = 0; k < toggles.size(); ++k)
        *toggles[k].value = before[k];
    char_low_detail = static_cast<uint8_t>(low_detail_before);
}

// C adds 25 charges of each kind; S writes a screenshot into the Captures
// folder; F7 writes physic.log anew.
TEST_F(LevelPlay, ChargesScreenshotAndPhysicsLogKeys)
{
    test_write_file(root + "/physic.log", std::string("an older log"));
    static int32_t charges_before, charges_after;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        if (f == 2) {
            charges_before = hero()->fireball_charges;
            key_states[int('C')] = key_states[int('S')] = key_states[VK_F7] = 1;
        } else if (f == 3) {
            charges_after = hero()->fireball_charges;
            PostQuitMessage(0);
        }
    });
    play();
    EXPECT_EQ(charges_after, charges_before + 25);
    EXPECT_EQ(read_file(root + "/physic.log").find("an older log"), std::string::npos);
    bool shot = false;
    if (DIR *d = opendir((root + "/Captures").c_str())) {
        while (dirent *e = readdir(d))
            shot |= std::string(e->d_name).rfind("screenshot", 0) == 0;
        closedir(d);
    }
    EXPECT_TRUE(shot);
}

// The fixture level runs 300 frames on the test clock and ends on its trigger
// when the hero is moved onto it (and away again).
TEST_F(LevelPlay, RunsThreeHundredFramesAndEndsOnTheTrigger)
{
    after_arrival([this] {
        if (level_test::frame == 300)
            hero()->self.Coo = {8.0f, 1.5f, 8.0f};
        if (level_message_shown && level_test::frame > 300) {
            hero()->self.Coo = {-6.0f, 1.5f, -6.0f};
            key_states[VK_RETURN] = 1;
        }
    });
    EXPECT_EQ(play(), 1);
    EXPECT_GT(level_test::frame, 300);
    EXPECT_LT(level_test::frame, 340);
}

// A lamp (an object with a light) in a room of its own, far from the hall and
// out of its view: the room is valid but not visible, and the lamp's light
// system still takes a particle every frame.
TEST_F(LevelPlay, ALampInARoomOutOfViewStillGivesOffLightParticles)
{
    SceneFileDescription d = scene_sample_play_level();
    SceneWriterObject cellar = d.objects[0], cellar_lit = d.lit_geometry[0];
    cellar.name = cellar_lit.name = "CELLAR";
    cellar.position = cellar_lit.position = {100.0f, 0.0f, 0.0f};
    d.objects.push_back(cellar);
    d.lit_geometry.push_back(cellar_lit);
    SceneWriterObject lamp = d.second_objects[1];
    lamp.position = {100.0f, 1.5f, 0.0f};
    lamp.tag_text = "INIT:LIGHT CENTER 1 0.5 0.2";
    d.second_objects.push_back(lamp);
    test_write_file(root + "/data/vem/hall.vem", scene_write_file(d));

    struct Seen {
        int32_t rooms = 0, lamp_room = -2, lamp_room_mark = -1, particles = 0;
    };
    static Seen seen;
    seen = Seen();
    after_arrival([] {
        if (level_test::frame != 20)
            return;
        seen.rooms = scene.first_count;
        for (int32_t i = 0; i < scene.second_count; ++i) {
            const Mesh *m = scene.second_set[i];
            if (!m || m->light_range <= 0.0f)
                continue;
            seen.lamp_room = m->zone;
            if (m->zone >= 0 && m->zone < scene.first_count)
                seen.lamp_room_mark = scene.first_set[m->zone]->mark;
        }
        if (const ParticleSystem *system = level_light_systems[renderer_state.light_count])
            seen.particles = system->count;
        PostQuitMessage(0);
    });
    play();
    ASSERT_EQ(seen.rooms, 2);
    ASSERT_EQ(seen.lamp_room, 1) << "the lamp stands in the cellar";
    ASSERT_LE(seen.lamp_room_mark, 0) << "the cellar is out of the hall's view";
    EXPECT_GT(seen.particles, 0);
}

// The trigger has no memory: it ends the level again on every frame the hero
// stands on it. The level end under way is not raised again, so the message
// is dismissed with the hero still on the trigger and the fade runs its 32
// frames.
TEST_F(LevelPlay, TheLevelEndIsDismissedWhileTheHeroStandsOnTheTrigger)
{
    static int32_t shown_at, dismissed_at;
    shown_at = dismissed_at = -1;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        hero()->self.Coo = {8.0f, 1.5f, 8.0f};
        if (level_message_shown && shown_at < 0)
            shown_at = f;
        if (shown_at > 0 && f == shown_at + 3) {
            EXPECT_EQ(level_message_shown, 1) << "the message still up";
            key_states[VK_RETURN] = 1;
            dismissed_at = f;
        }
    });
    EXPECT_EQ(play(), 1);
    ASSERT_GT(dismissed_at, 0);
    EXPECT_EQ(level_test::frame, dismissed_at + LEVEL_FADE_FRAMES - 1) << "the fade after the message";
}

// The hero's script turns her while the mouse moves right. Where the cursor
// stands when the level begins is no move: not against the previous position
// that a fresh process leaves at 0, nor against one the menus have left
// behind. Nor are the moves made while the arrival page is up, when the
// player has no control yet: the frames run her script all the same. A move
// once the page is closed turns her, by 3 degrees a frame unit.
TEST_F(LevelPlay, TheMouseTurnsTheHeroOnlyByItsMovesOnceThePlayerHasControl)
{
    test_write_file(path("turner.txt"),
                    character_test::crlf("DATA\n{\n" + hero_data() +
                                         "}\nPROG\n{\nvoid LOOP()\n{\nif (Right()>0)\n{\n"
                                         "THIS.Angle=THIS.Angle+3*DT;\n}\nif (Left()>0)\n{\n"
                                         "THIS.Angle=THIS.Angle-3*DT;\n}\n}\n}\n"));
    std::snprintf(hero_type_name, sizeof hero_type_name, "%s", path("turner.txt").c_str());
    static float at_start, on_the_page, before_the_move, after_the_move;
    at_start = on_the_page = before_the_move = after_the_move = -1000.0f;
    level_loaded_hook = [] { at_start = character_instances[level_loop.hero]->self.Angle; };
    // The pointer moves right on frames 1 to 5 (each move as the window
    // procedure takes it); Return closes the page on frame 5.
    level_test::on_frame = [this] {
        const int32_t f = level_test::frame;
        if (f <= 5)
            mouse_x += 10;
        if (f == 5) {
            on_the_page = hero()->self.Angle;
            key_states[VK_RETURN] = 1;
        }
        if (f == 8) {
            before_the_move = hero()->self.Angle;
            mouse_x += 10;
        }
        if (f == 9)
            after_the_move = hero()->self.Angle;
        close_window_at(10);
    };
    mouse_x = 400;
    mouse_y = 300;
    mouse_x_previous = mouse_y_previous = 0;
    play();
    EXPECT_EQ(on_the_page, at_start) << "turned by the moves on the arrival page";
    EXPECT_EQ(before_the_move, at_start) << "turned by the moves made before the player had control";
    EXPECT_FLOAT_EQ(after_the_move, at_start + 3.0f) << "a move to the right turns her right";
    mouse_x = mouse_y = mouse_x_previous = mouse_y_previous = 0;
}

// Enter or Space, taken to close the arrival page or the message box, is held
// over while it stays down: its auto-repeats are no presses for the level
// behind the page. A tap is simply taken.
TEST_F(LevelPlay, TheKeyThatClosesAPageIsHeldOverWhileItStaysDown)
{
    struct Seen {
        int32_t page_closed_at = -1, box_closed_at = -1;
        uint8_t held_over_page = 0, held_over_box = 0, held_over_tap = 1;
    };
    static Seen seen;
    seen = Seen();
    level_test::on_frame = [] {
        const int32_t f = level_test::frame;
        if (f == 2) {
            key_held[VK_RETURN] = 1;   // Return down, and held
            key_states[VK_RETURN] = 1;
        }
        if (f == 3 && !level_loop.arrival_view) {
            seen.page_closed_at = 2;
            seen.held_over_page = key_held_over[VK_RETURN];
            key_held[VK_RETURN] = key_held_over[VK_RETURN] = 0;   // let go
            level_message_shown = 1;
            key_held[VK_SPACE] = 1;
            key_states[VK_SPACE] = 1;
        }
        if (f == 4 && !level_message_shown) {
            seen.box_closed_at = 3;
            seen.held_over_box = key_held_over[VK_SPACE];
            key_held[VK_SPACE] = key_held_over[VK_SPACE] = 0;
            level_message_shown = 1;
            key_states[VK_RETURN] = 1;   // a tap: its up message comes before the next frame
        }
        if (f == 5) {
            seen.held_over_tap = key_held_over[VK_RETURN];
            EXPECT_EQ(level_message_shown, 0);
        }
        close_window_at(6);
    };
    play();
    EXPECT_EQ(seen.page_closed_at, 2);
    EXPECT_EQ(seen.held_over_page, 1) << "Return that closed the arrival page";
    EXPECT_EQ(seen.box_closed_at, 3);
    EXPECT_EQ(seen.held_over_box, 1) << "Space that closed the message box";
    EXPECT_EQ(seen.held_over_tap, 0);
    std::memset(key_held, 0, sizeof key_held);
    std::memset(key_held_over, 0, sizeof key_held_over);
}

// On a network client every per-frame tag pass runs with the client flag: a
// position condition, which a client never sees, holds only once the machine
// is no longer a client.
TEST_F(LevelPlay, AClientRunsThePerFrameTagsWithTheClientFlag)
{
    static int32_t ended_at;
    ended_at = -1;
    level_loaded_hook = [] {
        Mesh *crate = scene.second_set[0];
        free(crate->tag_text);
        crate->tag_text = strdup("CASE POS1:SET ENDLEVEL");
        crate->kind |= WO_POS1;
        crate->frame_tags = 1;
        game_network_mode = -1;
    };
    after_arrival([] {
        const int32_t f = level_test::frame;
        if (f == 6)
            game_network_mode = 0;
        if (level_message_shown && ended_at < 0) {
            ended_at = f;
            key_states[VK_RETURN] = 1;
            scene.second_set[0]->frame_tags = 0;  // else the tag ends the level again every frame
        }
    });
    const int32_t result = play();
    game_network_mode = 0;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ended_at, 7) << "the tags ran as a host's only from frame 6 on";
    EXPECT_EQ(level_test::frame, 7 + LEVEL_FADE_FRAMES - 1) << "the level ended after the message and the fade";
    // Frame 1 closed the arrival page; the page's first frame came before it.
    EXPECT_EQ(count_calls("netgame_frame_sync -1"), 6) << "the page's first frame and frames 1 to 5 ran as a client's";
}

// The looped ambience follows the scene's ambience byte, which the sphere pass
// sets while the eye is beyond the plane of the visible sphere zone: the hall
// made such a zone, first with the eye beyond its plane (sound item 33 loops
// at full volume), then on its near side (it stops); the level end stops it
// too. Sound runs on the offline clock.
TEST_F(LevelPlay, TheAmbienceLoopsWhileTheEyeIsBeyondTheSphereZone)
{
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    const int32_t sound_setting = settings_sound_effects;
    settings_sound_effects = 1;
    SoundHandle *ambience = snd_create_buffer(4410 * 2);
    ASSERT_NE(ambience, nullptr);
    std::vector<int16_t> samples(4410, 1000);
    snd_fill_buffer(ambience, samples.data(), 4410 * 2);
    snd_set_volume(ambience, 0.5f);
    sound_handles[33] = ambience;

    struct Heard {
        int32_t playing = -1;
        DWORD status = 0;
        LONG volume = 1;
    };
    static Heard beyond, near_side;
    beyond = near_side = Heard();
    static SoundHandle *handle;
    handle = ambience;
    level_loaded_hook = [] {
        Mesh *hall = scene.first_set[0];
        hall->kind = MESH_KIND_ZONE;  // a sphere zone: an open zone with a plane
        hall->plane_count = 1;
        hall->planes[0][0] = hall->planes[0][1] = hall->planes[0][2] = 0.0f;
        hall->planes[0][3] = 1.0f;  // every eye lies beyond it
    };
    level_test::on_frame = [] {
        auto listen = [](Heard *h) {
            h->playing = snd_is_playing(handle);
            handle->buffer8->GetStatus(&h->status);
            handle->buffer8->GetVolume(&h->volume);
        };
        if (level_test::frame == 3) {
            listen(&beyond);
            scene.first_set[0]->planes[0][3] = -1.0f;  // now no eye does
        } else if (level_test::frame == 5) {
            listen(&near_side);
            snd_play(handle, 1);  // playing when the level ends
            PostQuitMessage(0);
        }
    };
    play();
    const int32_t after_level = snd_is_playing(ambience);
    sound_handles[33] = nullptr;
    settings_sound_effects = sound_setting;
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);

    EXPECT_EQ(beyond.playing, 1);
    EXPECT_NE(beyond.status & DSBSTATUS_LOOPING, 0u);
    EXPECT_EQ(beyond.volume, snd_volume_units(1.0f));
    EXPECT_EQ(near_side.playing, 0);
    EXPECT_EQ(after_level, 0) << "the level end stops the ambience";
}

// The rain layers' scroll starts from 0 at level start and moves on by the
// frame time: as fast at 15 frames a second as at 60, and by a step that
// shows as drift at both (the layers move their texture by 10 x the scroll:
// at least a texel of the 256 of the rain texture in a 60 fps frame, and
// less than one of its 13-texel streaks in a 15 fps frame).
TEST_F(LevelPlay, TheRainScrollStartsAtZeroAndDriftsWithTheFrameTime)
{
    weather_scroll = 5.0f;  // as an earlier level left it
    static std::vector<float> scrolls, units;
    scrolls.clear();
    units.clear();
    level_test::on_frame = [] {
        scrolls.push_back(weather_scroll);
        units.push_back(frame_time);
        level_test::clock_units = level_test::frame < 5 ? 1.0f : 4.0f;
        close_window_at(10);
    };
    play();
    ASSERT_EQ(scrolls.size(), 10u);
    EXPECT_EQ(scrolls[0], 0.0f);
    float per_unit[2] = {0.0f, 0.0f};  // at 60 and at 15 frames a second
    for (size_t f = 1; f < scrolls.size(); ++f) {
        const float step = scrolls[f] - scrolls[f - 1];
        const float texels = 10.0f * step * 256.0f;
        if (units[f - 1] == 1.0f) {
            EXPECT_GE(texels, 1.0f) << "frame " << f;
            per_unit[0] = step;
        } else {
            ASSERT_EQ(units[f - 1], 4.0f);
            EXPECT_LT(texels, 13.0f) << "frame " << f;
            per_unit[1] = step / 4.0f;
        }
    }
    ASSERT_GT(per_unit[0], 0.0f);
    EXPECT_NEAR(per_unit[1], per_unit[0], per_unit[0] * 1e-3f);
}

// The frame loop clears the wind before every frame's physics: a wind left
// over (the hall has no chain to raise one) is gone a frame later.
TEST_F(LevelPlay, TheWindIsClearedEveryFrame)
{
    static Vec3 seen;
    level_test::on_frame = [] {
        if (level_test::frame == 2)
            physics_wind = {1.0f, 2.0f, 3.0f};
        if (level_test::frame == 3) {
            seen = physics_wind;
            PostQuitMessage(0);
        }
    };
    play();
    EXPECT_EQ(seen.x, 0.0f);
    EXPECT_EQ(seen.y, 0.0f);
    EXPECT_EQ(seen.z, 0.0f);
}

// A quit asked for while a frame draws (SIGTERM in the middle of a slow frame:
// a crowd of fireballs or of world objects) ends that frame after the draw: no
// physics step, no effects, no characters, no Present and no network sync
// follow. (The next frame's message step ends the level: the program's own
// window closes on the quit, tests/app's signal tests.)
TEST_F(LevelPlay, AQuitDuringTheDrawEndsTheFrameThere)
{
    struct Restore {
        ~Restore()
        {
            level_scene_draw_hook = nullptr;
            quit_request_clear();
            game_network_mode = 0;
        }
    } restore;
    static const LevelSceneDraws quit_while_drawing = {
        [](uint8_t, uint8_t, int32_t, float, float) {
            if (level_test::frame == 3)
                quit_request_set();
        },
        [](float, float, uint8_t) {}, [](SceneRecord *) { return false; }, [](SceneRecord *) {}};
    static size_t mark;
    static uint64_t present_ns[2];
    game_network_mode = 1;
    level_scene_draw_hook = &quit_while_drawing;
    after_arrival([] {
        const uint64_t now = d3d9_device_stats(renderer_state.device).present_ns;
        if (level_test::frame == 3) {
            // Nine units: the room physics would take four steps.
            level_test::clock_units = 9.0f;
            mark = level_step_trace.size();
            present_ns[0] = now;
        }
        if (level_test::frame == 4) {
            present_ns[1] = now;
            PostQuitMessage(0);
        }
    });
    play();
    std::vector<std::string> cut = calls_from(mark);
    // The frame ran as far as its draw, and stopped there.
    const auto drawn = std::find_if(cut.begin(), cut.end(),
                                    [](const std::string &c) { return c.rfind("level_render_frame", 0) == 0; });
    ASSERT_NE(drawn, cut.end());
    cut.erase(cut.begin(), drawn + 1);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut[0], "frame cut short by a quit");
    for (const std::string &c : cut) {
        EXPECT_EQ(c.rfind("wo_room_physics_step", 0), std::string::npos) << c;
        EXPECT_NE(c, "game_fireballs_update");
        EXPECT_NE(c, "netgame_frame_sync -1");
    }
    EXPECT_EQ(present_ns[1], present_ns[0]) << "the frame cut short is not presented";
    // The frames before it ran whole.
    EXPECT_GT(count_calls("game_fireballs_update"), 0);
}
