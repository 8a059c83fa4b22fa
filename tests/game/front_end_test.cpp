// The front end: the run until the player quits, the run that cannot start
// for want of a graphics device, and the activation handler.
#include "game/front_end_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/log.h"
#include "base/random_table.h"
#include "characters/character_instance.h"
#include "audio/sound_game_state.h"
#include "base/image_buffer.h"
#include "base/png.h"
#include "game/front_end_standins.h"
#include "game/game_definitions.h"
#include "game/game_sequence.h"
#include "game/hero_select.h"
#include "game/menu.h"
#include "gamerender/particles.h"
#include "gamerender/screens.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "game/startup_standins.h"
#include "physics/physics_world.h"
#include "platform/d3d9_hooks.h"
#include "support/test_files.h"

namespace {

float fixed_clock()
{
    return 4.0f;
}

// The main window's part in ending a run: its destruction posts the quit.
LRESULT CALLBACK quitting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

void FrontEnd_request_quit()
{
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32_reset_windows();
        WNDCLASS wc = {};
        wc.lpfnWndProc = quitting_proc;
        wc.lpszClassName = "front end test";
        RegisterClass(&wc);
        app_window = CreateWindowEx(0, "front end test", "front end test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(app_window, nullptr);
        config_screen_x = 320;
        config_screen_y = 240;
        log_set_sink(collect_log, &messages);
    }
    void TearDown() override
    {
        log_set_sink(nullptr, nullptr);
        d3d9_reset_hooks();
        front_end_frame_hook = nullptr;
        front_end_clock = app_frame_time;
        win32_reset_windows();
        app_window = nullptr;
    }
    static void request_quit()
    {
        FrontEnd_request_quit();
    }
    std::vector<std::string> messages;
};

TEST_F(FrontEnd, RunsUntilTheWindowIsClosed)
{
    TestWorkingDir in(test_temp_dir());
    request_quit();   // closes the window; its destruction posts the quit message
    EXPECT_TRUE(game_front_end());
    for (const std::string &m : messages)
        EXPECT_EQ(m.find("OpenGL"), std::string::npos) << m;
}

TEST_F(FrontEnd, WithoutAnyDeviceSaysSoOnceAndGivesUp)
{
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    d3d9_fail_create_device(D3DDEVTYPE_REF, true);
    startup_standin_calls.clear();
    TestWorkingDir in(test_temp_dir());
    EXPECT_FALSE(game_front_end());
    int said = 0;
    for (const std::string &m : messages)
        said += m.rfind("render: OpenGL 3.3 core is required: ", 0) == 0;
    EXPECT_EQ(said, 1);
    // The global arrays are released all the same.
    ASSERT_FALSE(startup_standin_calls.empty());
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);
    EXPECT_EQ(random_table.count, 0);
}

// The global arrays come first and go last; the game textures are loaded in
// between (here every picture is missing).
TEST_F(FrontEnd, BuildsTheGlobalArraysFirstLoadsTheTexturesAndReleasesTheArraysLast)
{
    TestWorkingDir in(test_temp_dir());
    crt_srand(1);
    startup_standin_calls.clear();
    front_end_clock = fixed_clock;
    front_end_frame_hook = [] {
        if (front_end_loop == FRONT_END_MENU)
            request_quit();
    };
    EXPECT_TRUE(game_front_end());

    // The first row with a recorded call is the draw lists; the releases run to
    // the first row (the characters' snapshots, then the static world).
    ASSERT_FALSE(startup_standin_calls.empty());
    EXPECT_EQ(startup_standin_calls.front(), "draw_lists.init");
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(random_table.count, 0);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);

    bool fog_missing = false;
    for (const std::string &m : messages)
        fog_missing |= m.rfind("game: cannot read the picture data/gfx/fog.png", 0) == 0;
    EXPECT_TRUE(fog_missing);
}

TEST_F(FrontEnd, TheReferenceDeviceStandsInForAFailedHardwareOne)
{
    TestWorkingDir in(test_temp_dir());
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    request_quit();
    EXPECT_TRUE(game_front_end());
    for (const std::string &m : messages)
        EXPECT_EQ(m.find("OpenGL"), std::string::npos) << m;
}

TEST_F(FrontEnd, ActivationRestartsTheFrameTimer)
{
    frame_time = 5.0f;
    screen_frame_time = 7.0f;
    app_window_minimised = 1;
    app_window_active = 0;
    game_on_window_activate();
    EXPECT_FLOAT_EQ(frame_time, 1.0f);
    EXPECT_FLOAT_EQ(screen_frame_time, 1.0f);
    EXPECT_GT(app_timer_frequency, 0);
    frame_time = 3.0f;
    app_window_minimised = 0;
    app_window_active = 1;
    game_on_window_activate();
    EXPECT_FLOAT_EQ(frame_time, 1.0f);
}

// A small game tree: three heroes, two levels, the interface texts and a
// title picture.
void write_fixture(const std::string &dir)
{
    for (const char *sub : {"/data", "/data/gfx", "/data/images"})
        mkdir((dir + sub).c_str(), 0755);
    test_write_file(dir + "/data/defines.txt",
                    "HEROS\n{\nNB=3\nHERO:0\n{\nNAME=\"data/a.txt\"\n}\nHERO:1\n{\nNAME=\"data/b.txt\"\n}\n"
                    "HERO:2\n{\nNAME=\"data/c.txt\"\n}\n}\n"
                    "GAME\n{\nSTART=0\n"
                    "LEVEL:0\n{\nNAME=\"Village\"\nVEM=\"village.vem\"\nNEXT=1\n}\n"
                    "LEVEL:1\n{\nNAME=\"Cave\"\nVEM=\"cave.vem\"\n}\n}\n");
    std::string credits;
    for (int i = 1; i <= 24; ++i)
        credits += "text " + std::to_string(i) + "\n";
    credits += "\nA credit line\n[END]";
    test_write_file(dir + "/data/credits.txt", credits);
    ImageBuffer title;
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 250;
        pixels[i + 1] = 40;
        pixels[i + 2] = 10;
        pixels[i + 3] = 255;
    }
    title.pixels = pixels.data();
    title.width = title.height = 64;
    ASSERT_TRUE(png_write_rgb((dir + "/data/gfx/title_nl.png").c_str(), &title));
    ASSERT_TRUE(png_write_rgb((dir + "/data/gfx/title.png").c_str(), &title));
}

// What a scripted run saw.
struct Script {
    std::vector<int32_t> keys;  // pressed one per frame while the loop is idle
    size_t next = 0;
    int menu_frames = 0;
    int hero_frames = 0;
    bool quit_in_hero_selection = false;
    bool quit_when_back = false;
    bool back_in_menu = false;
    bool particles_back = false;
    bool keys_clear = false;
    int32_t selection_back = -1;
    float fade_back = -1.0f;
};
Script script;

bool idle()
{
    if (front_end_loop == FRONT_END_MENU)
        return !menu_state.fading;
    return !hero_selection.fading;
}

void run_script()
{
    if (front_end_loop == FRONT_END_SPLASH)
        return;
    if (front_end_loop == FRONT_END_HERO_SELECTION) {
        script.hero_frames++;
        if (script.quit_in_hero_selection) {
            FrontEnd_request_quit();
            return;
        }
    } else {
        script.menu_frames++;
        if (!level_standin_calls.empty() && !script.back_in_menu) {
            script.back_in_menu = true;
            script.particles_back = particle_menu_system != nullptr;
            script.selection_back = menu_state.selection;
            script.fade_back = screen_fade;
            script.keys_clear = true;
            for (int32_t k : key_states)
                script.keys_clear &= k == 0;
            if (script.quit_when_back)
                FrontEnd_request_quit();
            return;
        }
    }
    if (idle() && script.next < script.keys.size())
        key_states[script.keys[script.next++]] = 1;
    // A script that runs away ends the run instead of hanging the test.
    if (script.menu_frames + script.hero_frames > 3000)
        FrontEnd_request_quit();
}

class FrontEndRun : public FrontEnd {
protected:
    void SetUp() override
    {
        FrontEnd::SetUp();
        write_fixture(dir);
        script = Script();
        level_standin_calls.clear();
        level_standin_results.clear();
        front_end_clock = fixed_clock;
        front_end_frame_hook = run_script;
    }
    void expect_released()
    {
        EXPECT_EQ(renderer_state.textures, nullptr);
        EXPECT_EQ(particle_menu_system, nullptr);
        for (SoundHandle *h : sound_handles)
            EXPECT_EQ(h, nullptr);
    }
    const std::string dir = test_temp_dir();
};

// From the main menu: start level 1 (Down three times, Right), back to play,
// choose the third hero, play level 1 which ends with result 3 and no NEXT3.
TEST_F(FrontEndRun, PlaysAGameFromTheChosenLevelAndComesBackToTheMenu)
{
    TestWorkingDir in(dir);
    script.keys = {MENU_KEY_DOWN, MENU_KEY_DOWN, MENU_KEY_DOWN, MENU_KEY_RIGHT, MENU_KEY_RIGHT,
                   MENU_KEY_UP,   MENU_KEY_UP,   MENU_KEY_UP,   MENU_KEY_RETURN,
                   // hero selection
                   MENU_KEY_DOWN, MENU_KEY_LEFT, MENU_KEY_UP, MENU_KEY_RETURN};
    script.quit_when_back = true;
    level_standin_results = {3};
    EXPECT_TRUE(game_front_end());
    ASSERT_EQ(level_standin_calls, std::vector<int32_t>{1});
    EXPECT_STREQ(hero_type_name, "data/c.txt");
    EXPECT_GT(script.hero_frames, 0);
    EXPECT_TRUE(script.back_in_menu);
    EXPECT_TRUE(script.particles_back);
    EXPECT_TRUE(script.keys_clear);
    EXPECT_EQ(script.selection_back, 0);
    EXPECT_LT(script.fade_back, 0.5f);
    expect_released();
}

// Closing the window during the hero selection ends the screen and then the
// game, and nothing is played.
TEST_F(FrontEndRun, AWindowCloseDuringTheHeroSelectionEndsTheGame)
{
    TestWorkingDir in(dir);
    script.keys = {MENU_KEY_RETURN};
    script.quit_in_hero_selection = true;
    EXPECT_TRUE(game_front_end());
    EXPECT_GT(script.hero_frames, 0);
    EXPECT_TRUE(level_standin_calls.empty());
    expect_released();
}

// Back on the hero selection: the menu's particles stay and nothing is played.
TEST_F(FrontEndRun, GoingBackFromTheHeroSelectionKeepsTheMenu)
{
    TestWorkingDir in(dir);
    script.keys = {MENU_KEY_RETURN, MENU_KEY_UP, MENU_KEY_RETURN,
                   // menu again: quit line
                   MENU_KEY_UP, MENU_KEY_RETURN};
    EXPECT_TRUE(game_front_end());
    EXPECT_TRUE(level_standin_calls.empty());
    EXPECT_GT(script.hero_frames, 0);
    EXPECT_EQ(script.next, script.keys.size());
    expect_released();
}

} // namespace
