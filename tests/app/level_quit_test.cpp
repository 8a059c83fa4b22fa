// Closing the window (or a SIGTERM, which SDL turns into the same quit
// request) in the middle of a level: the level ends at once, and the game
// sequence and the menu then end too, so that the program returns instead of
// running on without a window. The whole program runs from WinMain in this
// process on the generated sample tree, with a fixed clock and a key script
// run by the game's own frame hooks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_shell.h"
#include "game/hero_select.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamerender/screens.h"
#include "support/test_files.h"
#include "end_to_end_play.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// Level frames played before the window closes. The menu and the hero
// selection run on a coarse clock so that their fades take few frames.
constexpr int32_t kLevelFramesBeforeClose = 10;
// Frames the front end may still run after the close before the test counts it
// as stuck (and closes again so that the run ends all the same).
constexpr int32_t kFramesAfterCloseLimit = 100;
constexpr int32_t kRunFrameLimit = 3000;

struct QuitRun {
    int32_t frames = 0;
    int32_t level_frames = 0;
    int32_t frames_after_close = 0;
    bool closed_in_level = false;
    bool stuck = false;
    SDL_Scancode held = SDL_SCANCODE_UNKNOWN;  // released on the next frame
};
QuitRun run;

// Return on whatever waits for it: the menu's Play line, the hero selection's
// play line, the story.
bool waits_for_return()
{
    if (story_line_count > 0)
        return screen_fade >= 1.0f;
    if (front_end_loop == FRONT_END_HERO_SELECTION)
        return !hero_selection.fading;
    return front_end_loop == FRONT_END_MENU && !menu_state.fading && screen_fade >= 1.0f &&
           menu_state.selection == 0;
}

void script_frame()
{
    ++run.frames;
    if (front_end_loop == FRONT_END_LEVEL)
        ++run.level_frames;
    if (run.held != SDL_SCANCODE_UNKNOWN) {
        send_key(run.held, false);
        run.held = SDL_SCANCODE_UNKNOWN;
        return;
    }
    if (run.closed_in_level || run.stuck) {
        if (++run.frames_after_close == kFramesAfterCloseLimit && !run.stuck) {
            run.stuck = true;
            close_window();
        }
        return;
    }
    if (run.frames > kRunFrameLimit) {
        run.stuck = true;
        close_window();
        return;
    }
    if (front_end_loop == FRONT_END_LEVEL) {
        if (run.level_frames == kLevelFramesBeforeClose) {
            run.closed_in_level = true;
            close_window();
        }
        return;
    }
    if (waits_for_return()) {
        send_key(SDL_SCANCODE_RETURN, true);
        run.held = SDL_SCANCODE_RETURN;
    }
}

float test_clock()
{
    return front_end_loop == FRONT_END_LEVEL ? 6.0f : 20.0f;
}

int64_t test_seconds()
{
    return run.frames / 10;
}

class QuitDuringLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = test_temp_dir();
        // The sample tree without its music, which nothing here listens to.
        SampleOutput out;
        out.root = root_;
        sample_write_startup(&out);
        sample_write_pictures(&out);
        sample_write_levels(&out);
        sample_write_characters(&out);
        ASSERT_TRUE(out.ok);
        in_ = std::make_unique<TestWorkingDir>(root_);
        win32_reset_windows();
        run = QuitRun();
        front_end_frame_hook = script_frame;
        front_end_clock = test_clock;
        screen_frame_hook = script_frame;
        screen_frame_clock = test_clock;
        level_seconds_clock = test_seconds;
    }
    void TearDown() override
    {
        front_end_frame_hook = nullptr;
        front_end_clock = app_frame_time;
        screen_frame_hook = nullptr;
        screen_frame_clock = app_frame_time;
        level_seconds_clock = default_seconds_clock;
        // The run read config.txt, whose reader never frees the text it replaces.
        std::free(config_server);
        config_server = nullptr;
        win32_reset_windows();
        in_.reset();
    }

    static int64_t (*const default_seconds_clock)();
    std::string root_;
    std::unique_ptr<TestWorkingDir> in_;
};

int64_t (*const QuitDuringLevel::default_seconds_clock)() = level_seconds_clock;

TEST_F(QuitDuringLevel, EndsTheLevelAndThenTheProgram)
{
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    ASSERT_TRUE(run.closed_in_level) << "the level was never reached (frame " << run.frames << ")";
    EXPECT_EQ(run.level_frames, kLevelFramesBeforeClose + 1) << "the level ends on the frame after the close";
    EXPECT_FALSE(run.stuck) << "the front end ran on for " << run.frames_after_close << " frames after the close";
}

}  // namespace
