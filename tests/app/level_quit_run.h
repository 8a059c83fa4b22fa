// The whole program run from WinMain in this process on the generated sample
// tree, with a fixed clock and a key script run by the game's own frame hooks,
// until the window closes during the first level: the shared run of the
// window-close tests. The script walks the menu, the hero selection and the
// story with Return, plays a few level frames (optionally ending the level
// first) and then closes the window, or closes it while the level loads; it counts the levels loaded and notes a
// front end that runs on after the close.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_shell.h"
#include "end_to_end_play.h"
#include "game/hero_select.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamerender/screens.h"
#include "support/game_run_hooks.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"
#include "world/wo_tags.h"

namespace level_quit {

// Level frames played before the window closes. The menu and the hero
// selection run on a coarse clock so that their fades take few frames.
inline constexpr int32_t kLevelFramesBeforeClose = 10;
// Frames the front end may still run after the close before the test counts it
// as stuck (and closes again so that the run ends all the same).
inline constexpr int32_t kFramesAfterCloseLimit = 100;

struct QuitRun {
    bool end_level_first = false;  // end the level, then close during its fade
    bool close_while_loading = false;  // close on the loading screen's second frame
    int32_t loading_frames = 0;
    int32_t frames = 0;
    int32_t level_frames = 0;
    int32_t frames_after_close = 0;
    int32_t levels_loaded = 0;
    int32_t fade_at_close = 0;  // the level-end fade's timer when the window closed
    bool closed_in_level = false;
    bool stuck = false;
    SDL_Scancode held = SDL_SCANCODE_UNKNOWN;  // released on the next frame
    void (*close)() = close_window;            // how the run ends the level
};
inline QuitRun run;

// Return on whatever waits for it: the menu's Play line, the hero selection's
// play line, the story.
inline bool waits_for_return()
{
    if (story_line_count > 0)
        return screen_fade >= 1.0f;
    if (front_end_loop == FRONT_END_HERO_SELECTION)
        return !hero_selection.fading;
    return front_end_loop == FRONT_END_MENU && !menu_state.fading && screen_fade >= 1.0f &&
           menu_state.selection == 0;
}

inline void script_frame()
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
        if (run.level_frames == kLevelFramesBeforeClose && run.end_level_first) {
            level_end_code = 1;
        } else if (run.level_frames == kLevelFramesBeforeClose + (run.end_level_first ? 1 : 0)) {
            run.closed_in_level = true;
            run.fade_at_close = level_loop.end_timer;
            run.close();
        }
        return;
    }
    if (waits_for_return()) {
        send_key(SDL_SCANCODE_RETURN, true);
        run.held = SDL_SCANCODE_RETURN;
    }
}

inline float test_clock()
{
    return front_end_loop == FRONT_END_LEVEL ? 6.0f : 20.0f;
}

inline int64_t test_seconds()
{
    return run.frames / 10;
}

inline void count_level_load()
{
    ++run.levels_loaded;
}

inline void close_on_loading_screen(float)
{
    if (run.close_while_loading && !run.closed_in_level && ++run.loading_frames == 2) {
        run.closed_in_level = true;
        run.close();
    }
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
        level_loaded_hook = count_level_load;
        level_loading_screen_hook = close_on_loading_screen;
    }
    void TearDown() override
    {
        game_run_hooks_restore(default_seconds_clock);
        in_.reset();
    }

    static inline int64_t (*const default_seconds_clock)() = level_seconds_clock;
    std::string root_;
    std::unique_ptr<TestWorkingDir> in_;
};

}  // namespace level_quit
