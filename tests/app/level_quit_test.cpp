// Closing the window (or a SIGTERM, which SDL turns into the same quit
// request) in the middle of a level: the level ends at once, and the game
// sequence and the menu then end too, so that the program returns instead of
// running on without a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app_shell.h"
#include "level_quit_run.h"

namespace {

using namespace level_quit;

TEST_F(QuitDuringLevel, EndsTheLevelAndThenTheProgram)
{
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    ASSERT_TRUE(run.closed_in_level) << "the level was never reached (frame " << run.frames << ")";
    EXPECT_EQ(run.level_frames, kLevelFramesBeforeClose + 1) << "the level ends on the frame after the close";
    EXPECT_FALSE(run.stuck) << "the front end ran on for " << run.frames_after_close << " frames after the close";
    EXPECT_EQ(run.levels_loaded, 1);
}

// The window closed while the level loads: the level ends on its first
// frame, before it plays, and the program after it.
TEST_F(QuitDuringLevel, WhileTheLevelLoadsEndsItOnItsFirstFrame)
{
    run.close_while_loading = true;
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    ASSERT_TRUE(run.closed_in_level) << "the loading screen was never reached (frame " << run.frames << ")";
    EXPECT_EQ(run.levels_loaded, 1);
    EXPECT_EQ(run.level_frames, 1) << "the level ends on its first frame";
    EXPECT_FALSE(run.stuck) << "the front end ran on for " << run.frames_after_close << " frames after the close";
}

}  // namespace
