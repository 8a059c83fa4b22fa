// A short play-through from the entry point for the leak check: every start-up
// load, a level's load and release and the shut-down run once, so that
// whatever the game leaves unfreed on the way shows when the process ends.
// CTest runs this file with leak detection on (other graphics tests run
// without it); the system's graphics driver and SDL keep some allocations to
// the end, which the test programs' suppressions name by their libraries.
#include <gtest/gtest.h>

#include "end_to_end_play.h"
#include "game/frame_loop.h"

namespace {

class EndToEndLeakCheck : public EndToEnd {};

// Frames the level runs after its arrival view: its frame loop, scripts and
// characters at work, before Escape leaves it.
constexpr int32_t kLevelFrames = 5;

}  // namespace

// Splash, menu, Play, the hero selection, the story, a few frames of level 0,
// Escape back to the menu, Quit: WinMain returns 0 with nothing logged.
TEST_F(EndToEndLeakCheck, PlaysLevelZeroBrieflyAndQuits)
{
    InputScript s;
    int32_t first_frame = -1;
    s.then("the menu faded in", [] { return menu_idle_at(0) && menu_state.start_level == 0; },
           [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the hero selection faded in", hero_selection_idle, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the story", [] { return story_line_count > 0 && screen_fade >= 1.0f; },
              [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("level 0's page shown", arrival_page_shown, [&s] { s.tap(SDL_SCANCODE_SPACE); })
        .then("the arrival view ended", [] { return in_level() && !level_loop.arrival_view; },
              [&] { first_frame = s.frame(); })
        .then("a few frames of the level", [&] { return in_level() && s.frame() - first_frame >= kLevelFrames; },
              [&s] { s.tap(SDL_SCANCODE_ESCAPE); })
        .then("back at the menu", menu_idle, nullptr,
              [&s] {
                  if (in_level() && level_message_shown)
                      s.tap(SDL_SCANCODE_RETURN);
              });
    quit_from_menu(s);

    EXPECT_EQ(run(s), 0);
    ASSERT_TRUE(s.finished()) << s.report() << "\n" << messages();
    EXPECT_EQ(messages(), "");
}
