// SIGTERM in the middle of a level whose script never returns: the script's
// runs are stopped by their budget, so frames go on, and the signal ends the
// level and then the program as closing the window does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "game/level_play.h"
#include "game/level_render.h"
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

// SIGTERM in the middle of a frame's draw, as in a level whose frames take
// seconds (a crowd of fireballs or of world objects): the rest of that frame
// is skipped, the next frame (whose message step takes the window's close)
// stops before its draw, the level ends at the one after, and the program as
// after a closed window.
class SignalDuringASlowFrame : public QuitDuringLevel {
protected:
    void SetUp() override
    {
        QuitDuringLevel::SetUp();
        level_trace_on = true;
        level_step_trace.clear();
        run.close = [] { level_scene_draw_hook = &kRaisingDraws; };
    }
    void TearDown() override
    {
        level_scene_draw_hook = nullptr;
        level_trace_on = false;
        level_step_trace.clear();
        quit_request_clear();
        QuitDuringLevel::TearDown();
    }

    // The draws of a frame, one of which the signal interrupts.
    static inline const LevelSceneDraws kRaisingDraws = {
        [](uint8_t, uint8_t, int32_t, float, float) {
            if (!quit_requested())
                std::raise(SIGTERM);
        },
        [](float, float, uint8_t) {}, [](SceneRecord *) { return false; }, [](SceneRecord *) {}};
};

TEST_F(SignalDuringASlowFrame, SkipsTheRestOfTheFrameAndEndsTheLevelSoon)
{
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    ASSERT_TRUE(run.closed_in_level) << "the level was never reached (frame " << run.frames << ")";
    EXPECT_EQ(run.level_frames, kLevelFramesBeforeClose + 2) << "the level ends on the second frame after the signal";
    EXPECT_FALSE(run.stuck) << "the front end ran on for " << run.frames_after_close << " frames after the signal";
    // The frame the signal came in stopped after its draw, the next one
    // before its draw; nothing of either ran past that.
    const auto cut = std::find(level_step_trace.begin(), level_step_trace.end(), "frame cut short by a quit");
    ASSERT_NE(cut, level_step_trace.end());
    EXPECT_EQ(std::count(cut, level_step_trace.end(), "frame cut short by a quit"), 2);
    for (auto c = cut; c != level_step_trace.end(); ++c) {
        EXPECT_EQ(c->rfind("wo_room_physics_step", 0), std::string::npos) << *c;
        EXPECT_EQ(c->rfind("level_render_frame", 0), std::string::npos) << *c;
        EXPECT_NE(*c, "game_fireballs_update");
    }
}

// SIGTERM while the level loads: the load stops where it stands, the level is
// not played, and a visibility matrix cut short is not kept as the level's
// cache; the program ends as after a closed window.
class SignalDuringLevelLoad : public QuitDuringLevel {
protected:
    void TearDown() override
    {
        level_loading_screen_hook = nullptr;
        quit_request_clear();
        QuitDuringLevel::TearDown();
    }

    static void raise_once(float fraction)
    {
        if (fraction >= 0.97f && !quit_requested())
            std::raise(SIGTERM);
    }

    bool holds_visibility_cache() const
    {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
            if (entry.path().extension() == ".pvs")
                return true;
        return false;
    }
};

TEST_F(SignalDuringLevelLoad, StopsTheLoadAndPlaysNothing)
{
    // Before the visibility matrix, which the sample levels leave to the first
    // load to compute and keep.
    ASSERT_FALSE(holds_visibility_cache());
    level_loading_screen_hook = raise_once;
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    EXPECT_TRUE(quit_requested());
    EXPECT_EQ(run.levels_loaded, 0);
    EXPECT_EQ(run.level_frames, 0);
    EXPECT_FALSE(run.stuck);
    EXPECT_FALSE(holds_visibility_cache());
}

}  // namespace
