// The whole game played from its entry point, shared by the end-to-end tests:
// the sample-data generator writes the tree into a temporary folder and
// WinMain runs in this process there, on the offscreen video and dummy audio
// drivers with sound and music on. A fixed clock replaces the frame timer, and
// an input script, run once per frame by the game's own frame hooks, sends key
// events through SDL as a player's keyboard would and waits for the game to
// show what each key asks for.
#pragma once
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "audio/oggstream.h"
#include "base/log.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/hero_select.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamedata/interface_texts.h"
#include "gamerender/screens.h"
#include "support/game_run_hooks.h"
#include "support/key_events.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"
#include "world/level_state.h"
#include "world/static_arrays.h"


// The test clock: every frame lasts six 1/60-second units, and the level
// script's clock gains a second every 10 frames. A run may change the frame
// length for a while (frame_units).
inline constexpr float kFrameUnits = 6.0f;
inline float frame_units = kFrameUnits;
inline constexpr int32_t kFramesPerSecond = 10;
// A step that waits longer than this fails the run; the whole run never takes
// more frames than kRunFrameLimit.
inline constexpr int32_t kStepFrameLimit = 400;
inline constexpr int32_t kRunFrameLimit = 3000;

// ---- The generated tree ----

// Generated once per process; each run plays in its own copy, so that what one
// run leaves (settings, caches, screenshots) never reaches another.
inline const std::string &generated_tree()
{
    static const std::string root = [] {
        const std::string dir = test_shared_temp_dir() + "/tree";
        EXPECT_TRUE(sample_write_tree(dir));
        return dir;
    }();
    return root;
}

inline std::string fresh_copy_of_tree()
{
    const std::string dir = test_temp_dir();
    std::filesystem::copy(generated_tree(), dir, std::filesystem::copy_options::recursive);
    return dir;
}

// ---- The input script ----

// Steps run in order, one per frame at most: each waits until the game shows
// what it waits for, then acts (a key pressed, held or let go, a screenshot).
// While it waits a step may act on every frame (dismiss a message that comes
// up on the way). A step that waits too long ends the run by closing the window.
class InputScript {
public:
    using Test = std::function<bool()>;
    using Action = std::function<void()>;

    InputScript &then(const std::string &what, Test ready, Action act = nullptr, Action while_waiting = nullptr,
                      int32_t limit = kStepFrameLimit)
    {
        steps_.push_back({what, std::move(ready), std::move(act), std::move(while_waiting), limit});
        return *this;
    }
    // A key pressed and let go a frame later.
    void tap(SDL_Scancode code)
    {
        send_key(code, true);
        releases_.push_back(code);
    }

    void on_frame()
    {
        ++frame_;
        for (SDL_Scancode code : releases_)
            send_key(code, false);
        releases_.clear();
        if (frame_ > kRunFrameLimit && stuck_.empty()) {
            stuck_ = "the run's frame limit";
            close_window();
        }
        if (next_ >= steps_.size() || !stuck_.empty())
            return;
        Step &step = steps_[next_];
        if (step.ready()) {
            waited_ = 0;
            reached_.push_back(frame_);
            ++next_;
            if (step.act)
                step.act();
            return;
        }
        if (step.while_waiting)
            step.while_waiting();
        if (++waited_ > step.limit) {
            stuck_ = step.what;
            close_window();
        }
    }

    bool finished() const { return next_ == steps_.size() && stuck_.empty(); }
    // Where the run stopped, for the failure message.
    std::string report() const
    {
        if (!stuck_.empty())
            return "stuck at \"" + stuck_ + "\" in frame " + std::to_string(frame_);
        if (next_ < steps_.size())
            return "ended before \"" + steps_[next_].what + "\" in frame " + std::to_string(frame_);
        return "finished in frame " + std::to_string(frame_);
    }
    int32_t frame() const { return frame_; }
    // The frame in which step `index` (0-based, in the order added) was reached.
    int32_t reached(size_t index) const { return index < reached_.size() ? reached_[index] : -1; }
    size_t step_count() const { return steps_.size(); }

private:
    struct Step {
        std::string what;
        Test ready;
        Action act, while_waiting;
        int32_t limit;
    };
    std::vector<Step> steps_;
    std::vector<SDL_Scancode> releases_;
    std::vector<int32_t> reached_;
    size_t next_ = 0;
    int32_t frame_ = 0;
    int32_t waited_ = 0;
    std::string stuck_;
};

inline InputScript *script = nullptr;

// Keeps every shared library loaded now (the graphics driver among them) to
// the end of the process. Closing the window unloads the driver, and the leak
// report at exit could then no longer name the library the driver's own
// allocations came from: the suppressions for it would not apply.
inline void pin_loaded_libraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string> *>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string &name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Each run's first frame comes once the window and its graphics driver are
// up: the driver is pinned there, so that the leak check at the end of the
// process can name the driver's own allocations.
inline void script_frame()
{
    if (!script)
        return;
    if (script->frame() == 0)
        pin_loaded_libraries();
    script->on_frame();
}

inline float test_clock()
{
    return frame_units;
}

inline int64_t test_seconds()
{
    return script ? script->frame() / kFramesPerSecond : 0;
}

inline void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

// ---- What the script waits for ----

inline bool menu_idle()
{
    return front_end_loop == FRONT_END_MENU && !menu_state.fading && screen_fade >= 1.0f;
}

inline bool menu_idle_at(int32_t selection)
{
    return menu_idle() && menu_state.selection == selection;
}

inline bool hero_selection_idle()
{
    return front_end_loop == FRONT_END_HERO_SELECTION && !hero_selection.fading;
}

inline bool in_level()
{
    return front_end_loop == FRONT_END_LEVEL;
}

// The level's arrival page once its first frame is on the screen: from then
// on a key closes it.
inline bool arrival_page_shown()
{
    return in_level() && level_loop.arrival_view == 1 && level_loop.first_frame_shown;
}

inline CharacterInstance *hero()
{
    return level_loop.hero >= 0 && level_loop.hero < character_count ? character_instances[level_loop.hero] : nullptr;
}

inline bool level_end_message_shown()
{
    return in_level() && level_message_shown == 1 && interface_texts[23] &&
           std::strcmp(level_message_text, interface_texts[23]) == 0;
}

inline bool menu_music_playing()
{
    return oggstream_playing == 1 && std::strcmp(oggstream_path, MENU_MUSIC) == 0;
}

// Down `count` times from the first line, then Return: the menu's quit line
// is its fifth.
inline void quit_from_menu(InputScript &s)
{
    for (int32_t line = 0; line < MENU_MAIN_LINES - 1; ++line)
        s.then("Down to menu line " + std::to_string(line + 1), [line] { return menu_idle_at(line); },
               [&s] { s.tap(SDL_SCANCODE_DOWN); });
    s.then("Return on Quit", [] { return menu_idle_at(MENU_MAIN_LINES - 1); },
           [&s] { s.tap(SDL_SCANCODE_RETURN); });
}


// ---- The fixture ----

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fresh_copy_of_tree();
        ASSERT_FALSE(HasFailure());
        in_ = std::make_unique<TestWorkingDir>(root_);
        win32_reset_windows();
        frame_units = kFrameUnits;
        front_end_frame_hook = script_frame;
        front_end_clock = test_clock;
        screen_frame_hook = script_frame;
        screen_frame_clock = test_clock;
        level_seconds_clock = test_seconds;
        log_set_sink(collect_log, &messages_);
    }
    void TearDown() override
    {
        log_set_sink(nullptr, nullptr);
        game_run_hooks_restore(default_seconds_clock);
        level_loading_screen_hook = nullptr;
        frame_units = kFrameUnits;
        script = nullptr;
        in_.reset();
    }

    // Runs the game with the script; its exit status.
    int run(InputScript &s)
    {
        script = &s;
        char command_line[] = "";
        const int status = WinMain(nullptr, nullptr, command_line, SW_SHOW);
        script = nullptr;
        return status;
    }

    std::string messages() const
    {
        std::string all;
        for (const std::string &m : messages_)
            all += m + "\n";
        return all;
    }

    static inline int64_t (*const default_seconds_clock)() = level_seconds_clock;
    std::string root_;
    std::unique_ptr<TestWorkingDir> in_;
    std::vector<std::string> messages_;
};

