// A playable fixture level on a real (headless) renderer: the generated hall
// with the hero's start marker, a crate and an end trigger, a hero character
// file, a level script whose OPEN, LOOP and CLOSE count their runs in script
// globals, and a frame hook that drives each frame.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "characters/ai_navigation.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/game_sequence.h"
#include "game/level_host.h"
#include "game/level_load.h"
#include "game/level_script.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "netgame/netgame_loop.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_load.h"
#include "tests/characters/character_fixtures.h"
#include "tests/scene/scene_render_fixture.h"
#include "tests/support/test_files.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_output.h"
#include "tools/sample_data/sample_tree.h"
#include "tools/writers/sample_data.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/world_network.h"

namespace level_test {

// The frame the hook is called for (1 for the first frame of a level).
inline int32_t frame = 0;
inline std::function<void()> on_frame;
inline float clock_units = 1.0f;
inline int64_t clock_seconds = 0;
// Set on the frame whose Return closes the arrival page (after_arrival).
inline bool page_closing = false;

inline void run_hook()
{
    ++frame;
    if (on_frame)
        on_frame();
    // A level that never ends would hang the test: close the window instead.
    if (frame > 2000)
        PostQuitMessage(0);
}
inline float test_clock() { return clock_units; }
inline int64_t test_seconds() { return clock_seconds; }

// The value of a global of the level script, -1 when there is none.
inline int32_t script_global(const char *name)
{
    for (int32_t k = 0; k < level_program.global_count; ++k)
        if (level_program.globals[k].name && std::strcmp(level_program.globals[k].name, name) == 0)
            return level_program.globals[k].int_value;
    return -1;
}

inline const char *LEVEL_SCRIPT =
    "PROG\n{\nint opens;\nint loops;\nvoid OPEN()\n{\nopens = opens + 1;\n}\n"
    "void LOOP()\n{\nloops = loops + 1;\n}\nvoid CLOSE()\n{\nperiod = period + 10000;\n}\n}\n";

}  // namespace level_test

class LevelPlay : public SceneRenderTest, public character_test::CharacterFilesHelper {
protected:
    LevelPlay() { size = 64; }

    void SetUp() override
    {
        SceneRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        open();
        script_program_init(&level_program);
        root = dir;
        in_dir = new TestWorkingDir(root);
        mkdir((root + "/data").c_str(), 0755);
        mkdir((root + "/data/vem").c_str(), 0755);
        mkdir((root + "/Levels").c_str(), 0755);
        mkdir((root + "/Captures").c_str(), 0755);
        test_write_file(root + "/data/vem/hall.vem", scene_write_file(scene_sample_play_level()));
        test_write_file(root + "/level.txt", character_test::crlf(level_test::LEVEL_SCRIPT));
        std::snprintf(levels_path, sizeof levels_path, "%s/Levels/", root.c_str());
        std::snprintf(captures_path, sizeof captures_path, "%s/Captures/", root.c_str());
        const std::string hero = write_definition("hero", hero_data());
        std::snprintf(hero_type_name, sizeof hero_type_name, "%s", hero.c_str());
        interface_texts[23] = end_text;
        interface_texts[24] = death_text;
        settings_music = 0;
        settings_bump_maps = 0;
        game_network_mode = 0;
        // A level played as a network host listens on any free port, never
        // on the game's own.
        netgame_port = 0;
        carried_life = CARRIED_LIFE_NONE;
        period = 1;
        level_trace_on = true;
        level_step_trace.clear();
        level_test::frame = 0;
        level_test::on_frame = nullptr;
        level_test::clock_units = 1.0f;
        level_test::clock_seconds = 0;
        // Present returns with its frame on the screen, so that the arrival
        // page takes keys from the level's second frame on, whatever the
        // presenter's pace (RendererTest's TearDown puts the switch back).
        d3d9_set_present_waits_for_window(true);
        front_end_frame_hook = level_test::run_hook;
        front_end_clock = level_test::test_clock;
        level_seconds_clock = level_test::test_seconds;
        std::memset(key_states, 0, sizeof key_states);
        values = {};
        values.name = "Hall";
        values.vem = "hall.vem";
        values.savevem = "hall.vem";
        values.grass = -1;
        values.zfar = 60.0f;
        values.zfar_interior = -1.0f;
        values.interior_fog_r = -1;
        values.script = "level.txt";
        values.glow = 1;
        for (int32_t k = 0; k < 3; ++k)
            values.ambient[k] = values.interior[k] = values.daylight[k] = -1.0f;
    }

    void TearDown() override
    {
        level_trace_on = false;
        netgame_port = NETGAME_DEFAULT_PORT;
        front_end_frame_hook = nullptr;
        front_end_clock = app_frame_time;
        level_seconds_clock = wall_clock;
        level_loaded_hook = nullptr;
        level_test::on_frame = nullptr;
        hero_type_name[0] = '\0';
        delete in_dir;
        script_free_program(&level_program);
        script_program_free_struct_names(&level_program);
        close();
        // The lightning strip the level start laid out; the front end's
        // start-up would otherwise clear it unfreed.
        bolt_release();
        saved.restore();
        SceneRenderTest::TearDown();
    }

    // Plays the level. A window close during it leaves the quit message posted
    // for the menu; it is taken here (and noted in quit_posted) so that the
    // next level of the same test does not end on its first frame.
    int32_t play()
    {
        const int32_t result = game_play_level(values);
        quit_posted = false;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE))
            quit_posted |= !app_pump_messages();
        return result;
    }

    // Ends the arrival view with Return on the level's second frame, the
    // first to read keys (the first is on the screen only once presented),
    // then runs `then` every frame. The frame that closed the page counts as
    // frame 1, so that `then` runs first on frame 2, the first frame the
    // player controls.
    void after_arrival(std::function<void()> then)
    {
        level_test::on_frame = [then]() {
            if (level_test::frame == 1) {
                level_test::page_closing = false;
                return;
            }
            if (!level_test::page_closing) {
                level_test::page_closing = true;
                key_states[VK_RETURN] = 1;
                level_test::frame = 1;
                return;
            }
            then();
        };
    }
    static void close_window_at(int32_t n)
    {
        if (level_test::frame == n)
            PostQuitMessage(0);
    }
    CharacterInstance *hero() { return character_instances[level_loop.hero]; }

    // The sample data's levels and characters in place of the fixture's
    // hall: their definitions read (a test's TearDown sets the defaults back),
    // the texture bank loaded as the front end loads it once, and the yard to
    // play, without its music, with the first sample hero.
    void use_sample_yard()
    {
        SampleOutput out;
        out.root = root;
        sample_write_levels(&out);
        sample_write_characters(&out);
        ASSERT_TRUE(out.ok);
        game_set_definition_defaults();
        game_read_definitions("data/defines.txt");
        scene_load(&scene, "data/vem/textures.bank", 4);
        std::snprintf(hero_type_name, sizeof hero_type_name, "%s", kSampleHeroFiles[0]);
        values = level_values_from_table(0);
        values.music = nullptr;
    }

    static int64_t wall_clock() { return static_cast<int64_t>(std::time(nullptr)); }

    // The game's settings, install folders, end texts and the level script's
    // period as the test found them: a later test (the menu's music, say)
    // starts from what the program starts with.
    struct SavedGlobals {
        int32_t music, bump_maps, network_mode, script_period;
        float life;
        char *end_text, *death_text;  // the texts the front end read, if it ran
        char levels[sizeof levels_path], captures[sizeof captures_path];

        static SavedGlobals take()
        {
            SavedGlobals g;
            g.music = settings_music;
            g.bump_maps = settings_bump_maps;
            g.network_mode = game_network_mode;
            g.script_period = period;
            g.life = carried_life;
            g.end_text = interface_texts[23];
            g.death_text = interface_texts[24];
            std::memcpy(g.levels, levels_path, sizeof levels_path);
            std::memcpy(g.captures, captures_path, sizeof captures_path);
            return g;
        }
        void restore() const
        {
            settings_music = music;
            settings_bump_maps = bump_maps;
            game_network_mode = network_mode;
            period = script_period;
            carried_life = life;
            interface_texts[23] = end_text;
            interface_texts[24] = death_text;
            std::memcpy(levels_path, levels, sizeof levels_path);
            std::memcpy(captures_path, captures, sizeof captures_path);
        }
    };

    const SavedGlobals saved = SavedGlobals::take();
    LevelValues values = {};
    bool quit_posted = false;
    std::string root;
    TestWorkingDir *in_dir = nullptr;
    char end_text[32] = "Level done";
    char death_text[32] = "You died";
};
