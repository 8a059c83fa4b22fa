// The menu's keys and fades, the hero carousel's keys and easing, the story
// reader and the level chain, without a window.
#include "game/menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/file_reader.h"
#include "base/log.h"
#include "game/game_sequence.h"
#include "game/hero_select.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamerender/screens.h"
#include "render/renderer_state.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "world/world_network.h"

namespace {

// Sets the key as a key press would. The handlers clear it again once they have acted on it, so
// one press acts once.
void press(int32_t key)
{
    key_states[key] = 1;
}

class Menu : public ::testing::Test {
protected:
    // Turns the fade off, because keys are ignored while a fade runs. Key states and level
    // definitions are globals, so they are reset before and after each test.
    void SetUp() override
    {
        std::memset(key_states, 0, sizeof key_states);
        menu = MenuState();
        menu.fading = 0;
        menu.fade_step = 0.0f;
        game_set_definition_defaults();
    }
    void TearDown() override
    {
        std::memset(key_states, 0, sizeof key_states);
        game_set_definition_defaults();
    }
    MenuState menu;
};

TEST_F(Menu, UpAndDownWrapOnBothScreens)
{
    struct Case {
        int32_t screen, from, key, to;
    } cases[] = {
        {MENU_SCREEN_MAIN, 0, MENU_KEY_UP, 4},    {MENU_SCREEN_MAIN, 4, MENU_KEY_DOWN, 0},
        {MENU_SCREEN_MAIN, 2, MENU_KEY_DOWN, 3},  {MENU_SCREEN_OPTIONS, 0, MENU_KEY_UP, 5},
        {MENU_SCREEN_OPTIONS, 5, MENU_KEY_DOWN, 0}, {MENU_SCREEN_OPTIONS, 3, MENU_KEY_UP, 2},
    };
    for (const Case &c : cases) {
        menu.screen = c.screen;
        menu.selection = c.from;
        press(c.key);
        menu_handle_keys(&menu);
        EXPECT_EQ(menu.selection, c.to) << c.screen << " " << c.from << " " << c.key;
        EXPECT_EQ(key_states[c.key], 0);
    }
}

TEST_F(Menu, StartLevelLineStaysWithinTheNamedLevels)
{
    struct Case {
        int32_t last, from, key, to;
    } cases[] = {
        {0, 0, MENU_KEY_LEFT, 0},  {0, 0, MENU_KEY_RIGHT, 0}, {3, 3, MENU_KEY_RIGHT, 3},
        {3, 3, MENU_KEY_RETURN, 3}, {3, 1, MENU_KEY_RIGHT, 2}, {3, 1, MENU_KEY_RETURN, 2},
        {3, 2, MENU_KEY_LEFT, 1},
    };
    menu.selection = 3;
    for (const Case &c : cases) {
        menu.last_level = c.last;
        menu.start_level = c.from;
        press(c.key);
        menu_handle_keys(&menu);
        EXPECT_EQ(menu.start_level, c.to) << c.last << " " << c.from << " " << c.key;
        EXPECT_EQ(menu.fading, 0);
    }
    // No level named at all: the last level is 0.
    EXPECT_EQ(game_find_last_level(), 0);
}

TEST_F(Menu, MainLinesFadeOutTowardsTheirScreens)
{
    struct Case {
        int32_t line, target;
    } cases[] = {{0, MENU_SCREEN_PLAY}, {1, MENU_SCREEN_OPTIONS}, {2, MENU_SCREEN_CREDITS}, {4, MENU_SCREEN_QUIT}};
    for (const Case &c : cases) {
        menu = MenuState();
        menu.fading = 0;
        menu.fade_step = 0.0f;
        menu.selection = c.line;
        // Both are set to values the key press must act on: Play has to bring the network mode
        // back to 0, and Options has to note resolution 2 as the one it was entered with.
        game_network_mode = 1;
        settings_resolution = 2;
        press(MENU_KEY_RETURN);
        menu_handle_keys(&menu);
        EXPECT_EQ(menu.fading, 1);
        EXPECT_FLOAT_EQ(menu.fade_step, -0.1f);
        EXPECT_EQ(menu.target, c.target);
        if (c.line == 0) {
            EXPECT_EQ(game_network_mode, 0);
        }
        if (c.line == 1) {
            EXPECT_EQ(menu.entry_resolution, 2);
        }
        // The fade-out runs to its end: 0.1 x 0.3 per unit from 1.
        screen_fade = 1.0f;
        // At 0.03 a step the fade from 1 takes 34 steps. The bound of 100 only keeps the loop from
        // running forever should the fade never finish.
        for (int i = 0; i < 100 && menu.screen == MENU_SCREEN_MAIN && !menu.quit; ++i)
            menu_advance_fade(&menu, 1.0f);
        // On arrival the new screen starts at its first line, fully dark, with the step turned
        // positive for the fade-in.
        EXPECT_EQ(menu.selection, 0);
        EXPECT_FLOAT_EQ(screen_fade, 0.0f);
        EXPECT_FLOAT_EQ(menu.fade_step, 0.1f);
        if (c.target == MENU_SCREEN_QUIT)
            EXPECT_EQ(menu.quit, 1);
        else
            EXPECT_EQ(menu.screen, c.target);
    }
    settings_resolution = 0;
    game_network_mode = 0;
}

TEST_F(Menu, KeysDuringAFadeAreNeitherActedOnNorCleared)
{
    menu.fading = 1;
    menu.fade_step = 0.1f;
    screen_fade = 0.5f;
    press(MENU_KEY_DOWN);
    press(MENU_KEY_RETURN);
    menu_handle_keys(&menu);
    EXPECT_EQ(menu.selection, 0);
    EXPECT_EQ(key_states[MENU_KEY_DOWN], 1);
    EXPECT_EQ(menu.target, MENU_SCREEN_MAIN);
    // The fade-in ends at 1 and the held key then acts once.
    menu_advance_fade(&menu, 10.0f);
    // Each call adds 0.1 x 0.3 x 10 = 0.3, so 0.5 becomes 0.8 and then 1.1, which is held at 1 and
    // ends the fade.
    menu_advance_fade(&menu, 10.0f);
    EXPECT_FLOAT_EQ(screen_fade, 1.0f);
    EXPECT_EQ(menu.fading, 0);
    // Return was ignored as well and is still pressed. It is let go here so that only the held
    // Down acts.
    key_states[MENU_KEY_RETURN] = 0;
    menu_handle_keys(&menu);
    EXPECT_EQ(menu.selection, 1);
    EXPECT_EQ(key_states[MENU_KEY_DOWN], 0);
}

TEST_F(Menu, OptionTogglesWriteTheSettingsAndTheOtherLinesDoNothing)
{
    const std::string dir = test_temp_dir();
    // The settings file goes to a temporary directory. The path needs its trailing slash because
    // the file name is appended directly.
    std::snprintf(install_base_path, sizeof install_base_path, "%s/", dir.c_str());
    game_reset_settings();
    settings_music = 0;   // no stream to start here
    glow_enabled = 1;
    menu.screen = MENU_SCREEN_OPTIONS;
    const std::string config = std::string(install_base_path) + "config.data";
    // The rows build on each other: music goes on in one and off in the next. The before value is
    // never written to the setting; compared with after, it tells whether the line should change
    // anything.
    struct Case {
        int32_t line;
        int32_t *setting;
        int32_t before, after;
    } cases[] = {
        {0, &settings_resolution, 0, 0},
        {1, &settings_music, 0, 1},
        {1, &settings_music, 1, 0},
        {2, &settings_sound_effects, 1, 0},
        {3, &settings_bump_maps, 0, 0},
        {4, &settings_glow, 1, 0},
    };
    for (const Case &c : cases) {
        // Removed before each press, so a file found afterwards was written by that press.
        std::remove(config.c_str());
        menu.selection = c.line;
        press(MENU_KEY_RETURN);
        menu_handle_keys(&menu);
        EXPECT_EQ(*c.setting, c.after) << c.line;
        EXPECT_EQ(menu.fading, 0);
        const std::string bytes = file_exists(config.c_str()) ? test_read_file(config) : std::string();
        if (c.before == c.after) {
            EXPECT_TRUE(bytes.empty()) << c.line;
            continue;
        }
        // Twenty bytes are five 32-bit integers. Sound effects come first, music second and glow
        // fourth.
        ASSERT_EQ(bytes.size(), 20u) << c.line;
        int32_t values[5];
        std::memcpy(values, bytes.data(), sizeof values);
        EXPECT_EQ(values[0], settings_sound_effects);
        EXPECT_EQ(values[1], settings_music);
        EXPECT_EQ(values[3], settings_glow);
    }
    // Turning the glow setting off must also reach the switch that the renderer reads.
    EXPECT_EQ(glow_enabled, 0);
    game_reset_settings();
}

TEST_F(Menu, BackFromTheOptionsAsksForTheDeviceOnlyWhenTheResolutionChanged)
{
    menu.screen = MENU_SCREEN_OPTIONS;
    menu.selection = 5;
    settings_resolution = 1;
    // Same resolution on entry and on leaving, so no request. The second half leaves the setting
    // at 1 but claims entry with 0, which must ask for the new resolution.
    menu.entry_resolution = 1;
    press(MENU_KEY_RETURN);
    EXPECT_EQ(menu_handle_keys(&menu), MENU_REQUEST_NONE);
    EXPECT_EQ(menu.target, MENU_SCREEN_MAIN);
    menu = MenuState();
    menu.fading = 0;
    menu.screen = MENU_SCREEN_OPTIONS;
    menu.selection = 5;
    menu.entry_resolution = 0;
    press(MENU_KEY_RETURN);
    EXPECT_EQ(menu_handle_keys(&menu), MENU_REQUEST_RESOLUTION_CHANGED);
    settings_resolution = 0;
}

// The Return that ends a screen (the main menu's lines towards the hero
// selection, the credits and the options, the options' way back, the hero
// selection's two ends) is held over: held on, its auto-repeats are no
// presses for the screen that comes next. Within a screen (the start-level
// line) a held Return keeps repeating.
TEST_F(Menu, TheReturnThatEndsAScreenIsHeldOverTheOneThatStaysIsNot)
{
    struct Case {
        const char *what;
        int32_t screen, line;   // screen -1: the hero selection
        bool ends;
    } cases[] = {
        {"Play", MENU_SCREEN_MAIN, 0, true},
        {"Options", MENU_SCREEN_MAIN, 1, true},
        {"Credits", MENU_SCREEN_MAIN, 2, true},
        {"the start-level line", MENU_SCREEN_MAIN, 3, false},
        {"the options' way back", MENU_SCREEN_OPTIONS, 5, true},
        {"the hero selection's play line", -1, 0, true},
        {"the hero selection's back line", -1, 2, true},
    };
    // A writable static buffer, since the hero table holds plain char pointers. The table entry is
    // cleared again at the end of the test.
    static char name[] = "data/a.txt";
    hero_count = 1;
    hero_names[0] = name;
    menu.last_level = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Simulates a key that is still down and not yet marked as held over, so a mark found
        // afterwards comes from the handler.
        key_held[MENU_KEY_RETURN] = 1;
        key_held_over[MENU_KEY_RETURN] = 0;
        press(MENU_KEY_RETURN);
        if (c.screen < 0) {
            HeroSelection screen;
            screen.fading = 0;
            screen.selection = c.line;
            hero_select_handle_keys(&screen, 1);
            EXPECT_EQ(screen.fading, 1);
        } else {
            menu = MenuState();
            menu.fading = 0;
            menu.screen = c.screen;
            menu.selection = c.line;
            // Equal resolutions keep the way back from the options a plain change of screen.
            menu.entry_resolution = settings_resolution;
            menu_handle_keys(&menu);
            EXPECT_EQ(menu.fading, c.ends ? 1 : 0);
        }
        // The press is used up in either case. Only the held-over mark tells a key that ended its
        // screen from one that may go on repeating.
        EXPECT_EQ(key_states[MENU_KEY_RETURN], 0);
        EXPECT_EQ(key_held_over[MENU_KEY_RETURN], c.ends ? 1 : 0);
    }
    // The fixture resets key_states alone, so these two are cleared by hand.
    key_held[MENU_KEY_RETURN] = key_held_over[MENU_KEY_RETURN] = 0;
    hero_names[0] = nullptr;
    hero_count = 0;
    game_network_mode = 0;
}

class HeroCarousel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(key_states, 0, sizeof key_states);
        game_set_definition_defaults();
        screen.fading = 0;
        screen.fade_step = 0.0f;
    }
    void TearDown() override { game_set_definition_defaults(); }
    // Fills the global hero table with up to three names; a higher count would index past the
    // array. The names are static, so the pointers stay valid after this returns.
    void heroes(int32_t count)
    {
        hero_count = count;
        for (int32_t i = 0; i < count; ++i) {
            static char names[3][16] = {"data/a.txt", "data/b.txt", "data/c.txt"};
            hero_names[i] = names[i];
        }
    }
    HeroSelection screen;
};

// Each press turns the carousel by a third of a circle and the choice goes 1, 2, 0. The target
// angle is not wrapped back to 0 but stands at a full turn, so the carousel keeps turning the same
// way instead of spinning back.
TEST_F(HeroCarousel, RightThreeTimesBringsTheFirstHeroBackAFullTurnOn)
{
    heroes(3);
    screen.selection = 1;
    for (int i = 0; i < 3; ++i) {
        press(MENU_KEY_RIGHT);
        hero_select_handle_keys(&screen, 3);
        EXPECT_EQ(key_states[MENU_KEY_RIGHT], 0);
    }
    EXPECT_EQ(screen.chosen, 0);
    EXPECT_NEAR(screen.target_angle, 2.0f * 3.14159265f, 1e-5f);
    // The angle eases 5 % of the way each frame.
    const float before = screen.angle;
    // No key is pressed, so this call moves only the angle: a twentieth of the target plus 0.95 of
    // where it was.
    hero_select_handle_keys(&screen, 3);
    EXPECT_NEAR(screen.angle, 0.05f * screen.target_angle + 0.95f * before, 1e-6f);
    // From hero 0, Left wraps round to the last one.
    press(MENU_KEY_LEFT);
    hero_select_handle_keys(&screen, 3);
    EXPECT_EQ(screen.chosen, 2);
    hero_names[0] = hero_names[1] = hero_names[2] = nullptr;
    hero_count = 0;
}

TEST_F(HeroCarousel, ReturnPlaysTheHeroInFrontOrGoesBack)
{
    heroes(3);
    // The result must be the name of the chosen hero, here the third, and not simply the first of
    // the table.
    screen.chosen = 2;
    screen.selection = 0;
    press(MENU_KEY_RETURN);
    hero_select_handle_keys(&screen, 3);
    EXPECT_STREQ(screen.result, "data/c.txt");
    EXPECT_FLOAT_EQ(screen.fade_step, -0.1f);

    HeroSelection back;
    back.fading = 0;
    back.selection = 2;
    press(MENU_KEY_RETURN);
    hero_select_handle_keys(&back, 3);
    EXPECT_EQ(back.result, nullptr);
    EXPECT_EQ(back.fading, 1);
    // Almost dark already, so a single step ends the fade and sets done. A null result together
    // with done means the player went back.
    screen_fade = 0.01f;
    hero_select_advance_fade(&back, 1.0f);
    EXPECT_EQ(back.done, 1);

    // During the fade-in Return is not acted on.
    HeroSelection fading_in;
    fading_in.selection = 0;
    press(MENU_KEY_RETURN);
    hero_select_handle_keys(&fading_in, 3);
    EXPECT_EQ(fading_in.result, nullptr);
    EXPECT_FLOAT_EQ(fading_in.fade_step, 0.1f);
    key_states[MENU_KEY_RETURN] = 0;
    hero_names[0] = hero_names[1] = hero_names[2] = nullptr;
    hero_count = 0;
}

// The angle between heroes is a full turn divided by their count, so a count of zero must not
// reach that division; the check for NaN covers it.
TEST_F(HeroCarousel, NoHeroesTurnsNothingAndPlaysNothing)
{
    screen.selection = 1;
    press(MENU_KEY_LEFT);
    press(MENU_KEY_RIGHT);
    hero_select_handle_keys(&screen, 0);
    EXPECT_EQ(screen.chosen, 0);
    EXPECT_FLOAT_EQ(screen.target_angle, 0.0f);
    EXPECT_FALSE(std::isnan(screen.angle));
    screen.selection = 0;
    press(MENU_KEY_RETURN);
    hero_select_handle_keys(&screen, 0);
    EXPECT_EQ(screen.result, nullptr);
    std::memset(key_states, 0, sizeof key_states);
}

class Story : public ::testing::Test {
protected:
    void TearDown() override { game_free_story(); }
    // Writes the text where the game looks for it, relative to the working directory, and changes
    // that directory only until this returns. mkdir may find the directory already there on later
    // calls, which does no harm.
    void read(const std::string &text)
    {
        mkdir((dir + "/data").c_str(), 0755);
        test_write_file(dir + "/data/story.txt", text);
        TestWorkingDir in(dir);
        game_read_story();
    }
    const std::string dir = test_temp_dir();
    std::string line(int i) const { return story_lines[i]; }
};

// The marker ends the story with or without a line end and hides what comes after it. Tabs and
// carriage returns at the ends of a line are stripped.
TEST_F(Story, EndsAtTheMarkerOrTheEndOfTheFile)
{
    struct Case {
        const char *text;
        int32_t count;
        const char *last;
    } cases[] = {
        {"one\ntwo\n[END]", 2, "two"},
        {"one\ntwo\n[END]\nafter\n", 2, "two"},
        {"one\r\n\ttwo\t\r\n[END]\r\n", 2, "two"},
        {"one\ntwo without end", 2, "two without end"},
        {"", 0, nullptr},
    };
    for (const Case &c : cases) {
        read(c.text);
        ASSERT_EQ(story_line_count, c.count) << c.text;
        if (c.last) {
            EXPECT_EQ(line(c.count - 1), c.last) << c.text;
        }
        game_free_story();
        // A freed story has count -1, which differs from the 0 of a story that was read but is
        // empty.
        EXPECT_EQ(story_line_count, -1);
    }
}

TEST_F(Story, LongLinesAreCutAndTheTableHoldsAtMostItsCapacity)
{
    std::string text = std::string(1500, 'x') + "\nshort\n";
    for (int i = 0; i < 1100; ++i)
        text += "l\n";
    read(text);
    ASSERT_EQ(story_line_count, STORY_LINE_CAPACITY);
    EXPECT_EQ(line(0).size(), 1023u);
    EXPECT_EQ(line(1), "short");
}

// The scroll that the credits or an earlier story left is never the story's:
// every reading starts it at the screen's bottom edge.
TEST_F(Story, EveryReadingStartsTheScrollAtTheScreensBottom)
{
    // The renderer's height is a global that other tests share, so it is saved here and put back
    // at the end.
    const int32_t height = renderer_state.height;
    renderer_state.height = 480;
    for (float left : {-2000.0f, 0.0f, 306.0f}) {
        screen_scroll = left;
        read("one\ntwo\n[END]");
        EXPECT_FLOAT_EQ(screen_scroll, 480.0f) << "after " << left;
        game_free_story();
    }
    renderer_state.height = height;
}

// A damaged story is shown as far as it goes; its first line that no screen
// can show, and an end without "[END]", are named once each.
TEST_F(Story, DamagedOrCutFilesAreNamed)
{
    TestLogCapture log;
    struct Case {
        const char *label;
        std::string text;
        int32_t count;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"honest", "In Brimholt\r\n\xb2" "Caf\xc3\xa9\r\n\r\n[END]", 3, {}},
        {"control bytes", "one\r\ntw\x1bo\r\nth\x01ree\r\n[END]", 3,
         {"data/story.txt, line 2: \"tw\\x1Bo\" holds bytes that are not text"}},
        {"cut short", "one\r\ntwo\r\nthr", 3, {"data/story.txt ends without its last line [END]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // One log serves all cases, so it is emptied before each reading.
        log.lines.clear();
        read(c.text);
        EXPECT_EQ(story_line_count, c.count);
        ASSERT_EQ(log.lines.size(), c.said.size());
        for (size_t k = 0; k < c.said.size(); ++k)
            EXPECT_NE(log.lines[k].find(c.said[k]), std::string::npos) << log.lines[k];
        game_free_story();
    }
}

// The directory has no data/story.txt, because read() is not called. The count is 0, as for an
// empty file, and not the -1 of a story that is not loaded.
TEST_F(Story, AMissingFileIsAnEmptyStory)
{
    TestWorkingDir in(dir);
    game_read_story();
    EXPECT_EQ(story_line_count, 0);
}

// Results 1, 2 and 3 choose next, next2 and next3; 0 and 4 choose nothing. Level 0 linking to
// itself through next2 is a valid answer of 0, so the end of the chain has to be -1.
TEST(LevelChain, ResultsFollowTheirLinks)
{
    game_set_definition_defaults();
    static char vem[] = "a.vem";
    level_table.vem[0] = level_table.vem[1] = vem;
    level_table.next[0] = 1;
    level_table.next2[0] = 0;
    level_table.next3[0] = -1;
    // The link exists, but its target has no VEM, so the chain ends there as if there were no
    // link.
    level_table.next[1] = 5;   // no VEM there
    struct Case {
        int32_t level, result, next;
    } cases[] = {{0, 1, 1}, {0, 2, 0}, {0, 3, -1}, {0, 0, -1}, {0, 4, -1}, {1, 1, -1}, {-1, 1, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(game_next_level(c.level, c.result), c.next) << c.level << " " << c.result;
    // The names point at a static array, so they are taken out of the table before the definitions
    // are reset.
    level_table.vem[0] = level_table.vem[1] = nullptr;
    game_set_definition_defaults();
}

} // namespace
