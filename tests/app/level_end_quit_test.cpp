// Closing the window during the fade of a level that has just ended: the
// level's result would choose the next level, but the program is ending, so
// no next level is loaded and the program returns.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app_shell.h"
#include "level_quit_run.h"

namespace {

using namespace level_quit;

// The first level (whose next level is the second) ends, and the window
// closes while its end message and fade are up.
TEST_F(QuitDuringLevel, DuringTheLevelEndFadeLoadsNoNextLevel)
{
    run.end_level_first = true;
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    ASSERT_TRUE(run.closed_in_level) << "the level was never reached (frame " << run.frames << ")";
    EXPECT_GT(run.fade_at_close, 0) << "the level end was not taken before the close";
    EXPECT_EQ(run.levels_loaded, 1) << "a level was loaded after the window closed";
    EXPECT_EQ(run.level_frames, kLevelFramesBeforeClose + 2) << "the level ends on the frame after the close";
    EXPECT_FALSE(run.stuck) << "the front end ran on for " << run.frames_after_close << " frames after the close";
}

}  // namespace
