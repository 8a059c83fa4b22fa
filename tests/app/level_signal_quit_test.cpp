// SIGTERM in the middle of a level whose script never returns: the script's
// runs are stopped by their budget, so frames go on, and the signal ends the
// level and then the program as closing the window does.
#include <gtest/gtest.h>

#include <csignal>

#include "level_quit_run.h"
#include "platform/quit_request.h"
#include "tests/physics/log_capture.h"
#include "tools/sample_data/sample_levels.h"

namespace {

using namespace level_quit;

const char kRunawayScript[] =
    "PROG\r\n{\r\nint n;\r\n"
    "void OPEN()\r\n{\r\nwhile (n >= 0) {\r\nn = n + 1;\r\n}\r\n}\r\n"
    "void LOOP()\r\n{\r\nwhile (n >= 0) {\r\nn = n + 1;\r\n}\r\n}\r\n}\r\n";

class SignalDuringRunawayLevel : public QuitDuringLevel {
protected:
    void SetUp() override
    {
        QuitDuringLevel::SetUp();
        for (const char *file : kSampleLevelScripts)
            test_write_file(root_ + "/" + file, kRunawayScript);
        run.close = [] { std::raise(SIGTERM); };
    }
    void TearDown() override
    {
        quit_request_clear();
        QuitDuringLevel::TearDown();
    }
};

TEST_F(SignalDuringRunawayLevel, EndsTheProgramAsAClosedWindowDoes)
{
    LogCapture log;
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    ASSERT_TRUE(run.closed_in_level) << "the level was never reached (frame " << run.frames << ")";
    EXPECT_EQ(run.level_frames, kLevelFramesBeforeClose + 1) << "the level ends on the frame after the signal";
    EXPECT_FALSE(run.stuck) << "the front end ran on for " << run.frames_after_close << " frames after the signal";
    EXPECT_TRUE(log.has("game", "level script data/levels/yard.txt: OPEN ran too long and was stopped for this frame"));
}

}  // namespace
