// The front end: the run until the player quits, the run that cannot start
// for want of a graphics device, and the activation handler.
#include "game/front_end_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/log.h"
#include "base/random_table.h"
#include "characters/character_instance.h"
#include "game/startup_standins.h"
#include "physics/physics_world.h"
#include "platform/d3d9_hooks.h"
#include "support/test_files.h"

namespace {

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
        win32_reset_windows();
        app_window = nullptr;
    }
    static void request_quit()
    {
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    std::vector<std::string> messages;
};

TEST_F(FrontEnd, RunsUntilTheWindowIsClosed)
{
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
    EXPECT_FALSE(game_front_end());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("render: OpenGL 3.3 core is required: ", 0), 0u) << messages[0];
    // The global arrays are released all the same.
    ASSERT_FALSE(startup_standin_calls.empty());
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);
    EXPECT_EQ(random_table.count, 0);
}

// The global arrays come first and go last; the game textures are loaded in
// between (here every picture is missing), and the only draws from the shared
// rand() sequence in the whole run are the random table's and the pictures'.
TEST_F(FrontEnd, BuildsTheGlobalArraysFirstLoadsTheTexturesAndReleasesTheArraysLast)
{
    TestWorkingDir in(test_temp_dir());
    crt_srand(1);
    startup_standin_calls.clear();
    request_quit();
    EXPECT_TRUE(game_front_end());

    // The first row with a recorded call is the fourth; the releases run to
    // the first row (the characters' snapshots, then the static world).
    ASSERT_FALSE(startup_standin_calls.empty());
    EXPECT_EQ(startup_standin_calls.front(), "netgame_pending_added_objects.init");
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(random_table.count, 0);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);

    bool fog_missing = false;
    for (const std::string &m : messages)
        fog_missing |= m.rfind("game: cannot read the picture data/gfx/fog.png", 0) == 0;
    EXPECT_TRUE(fog_missing);

    CrtRandom fresh;
    for (int i = 0; i < 1500 + 1000 + 256 * 256 + 3 * 1000 + 3 * 1500; ++i)
        crt_rand_next(&fresh);
    EXPECT_EQ(crt_rand(), crt_rand_next(&fresh));
}

TEST_F(FrontEnd, TheReferenceDeviceStandsInForAFailedHardwareOne)
{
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

} // namespace
