// The generated start-up files read back by the game's own readers: config.txt,
// repertoire.ini (the install folders), the eviction list, the interface texts
// and credits, the story, and the font.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "game/game_sequence.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "gamerender/screens.h"
#include "render/bitmap_font.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"
#include "world/bot_eviction.h"
#include "world/world_network.h"

namespace {

// Writes the start-up files once into a temporary folder and hands them to the game's readers,
// which store what they find in globals such as config_screen_x, interface_texts and story_lines.
// The tests compare those globals, or the raw bytes through file(), with what the generator should
// have written. Readers that take no path look in the working directory, so those calls sit in a
// block with a TestWorkingDir. Because the globals outlive a test, some tests set them beforehand
// or put them back afterwards.
class SampleStartup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(test_temp_dir());
        SampleOutput out;
        out.root = *dir_;
        sample_write_startup(&out);
        ASSERT_TRUE(out.ok);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const char *relative) { return test_read_file(*dir_ + "/" + relative); }
    static std::string *dir_;
};

std::string *SampleStartup::dir_ = nullptr;

TEST_F(SampleStartup, ConfigGivesTheWindowAndTheServer) {
    // Cleared first, so that 640 and 480 can only come from the file and not from values set
    // earlier.
    config_screen_x = config_screen_y = 0;
    app_read_config((*dir_ + "/config.txt").c_str());
    EXPECT_EQ(config_screen_x, 640);
    EXPECT_EQ(config_screen_y, 480);
    ASSERT_NE(config_server, nullptr);
    EXPECT_STREQ(config_server, "127.0.0.1");
}

TEST_F(SampleStartup, RepertoireNamesARelativeInstallFolder) {
    {
        TestWorkingDir in(*dir_);
        game_read_install_paths();
    }
    const std::string base = *dir_ + "/inst/";
    // Compares the last six characters, the length of "/inst/", and leaves open what the reader
    // puts in front of them.
    EXPECT_EQ(std::string(install_base_path).substr(std::string(install_base_path).size() - 6), "/inst/");
    EXPECT_EQ(std::string(levels_path), std::string(install_base_path) + "Levels/");
    struct stat st;
    EXPECT_EQ(stat((base + "Levels").c_str(), &st), 0);
    EXPECT_EQ(stat((base + "Captures").c_str(), &st), 0);
    EXPECT_EQ(file("inst/config.data").size(), 20u);  // the game's own defaults
}

TEST_F(SampleStartup, TextFilesHaveCrLfLineEndsAndTheEndMarker) {
    for (const char *name : {"config.txt", "repertoire.ini", "data/bots_eviction.txt", "data/credits.txt",
                             "data/story.txt"}) {
        const std::string text = file(name);
        ASSERT_FALSE(text.empty()) << name;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '\n') {
                // Every line feed needs a carriage return before it; i > 0 keeps a line feed at
                // the very start from reading before the text.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << " at " << i;
            }
        }
    }
    for (const char *name : {"data/credits.txt", "data/story.txt"}) {
        const std::string text = file(name);
        // Seven characters are the line end (2) plus the marker (5). The marker must be the very
        // end of the file, with no line end after it.
        EXPECT_EQ(text.substr(text.size() - 7), "\r\n[END]") << name;
    }
}

TEST_F(SampleStartup, EvictionListKeepsTheClientsHeroOutOfTheHost) {
    game_read_bot_eviction_list((*dir_ + "/data/bots_eviction.txt").c_str());
    // Fatal, since the next line reads entry 0 of the list.
    ASSERT_EQ(bot_eviction_count, 1);
    EXPECT_STREQ(bot_eviction_names[0], "data/heroine_blue.txt");
    game_network_mode = 1;
    EXPECT_EQ(game_is_bot_evicted("data/heroine_blue.txt"), 1);
    EXPECT_EQ(game_is_bot_evicted("data/heroine.txt"), 0);
    // The network mode is a global, so it goes back to 0 for the tests that follow.
    game_network_mode = 0;
}

TEST_F(SampleStartup, CreditsHoldTheInterfaceTextsInTheirRoles) {
    {
        TestWorkingDir in(*dir_);
        game_read_interface_texts();
    }
    // Pairs of an index into interface_texts and the text expected there. The screens pick texts
    // by number, so a line added or lost in the credits file would shift the later ones into wrong
    // roles.
    const std::vector<std::pair<int, const char *>> roles = {
        {1, "Play"},       {2, "Options"},     {3, "Credits"}, {5, "Quit"},           {12, "Back"},
        {13, "640 x 480"}, {15, "1024 x 768"}, {20, "Off"},    {21, "On"},            {22, "You found:"},
        {23, "Level completed!"}, {24, "You died..."},
    };
    for (const auto &role : roles) EXPECT_STREQ(interface_texts[role.first], role.second) << role.first;
    // The texts are numbered from 1 up to and including INTERFACE_TEXT_COUNT.
    for (int i = 1; i <= INTERFACE_TEXT_COUNT; i++) EXPECT_GT(std::strlen(interface_texts[i]), 0u) << i;
    ASSERT_GT(credit_line_count, 3);
    EXPECT_STREQ(credit_lines[0], "BRIMHOLT");  // the spare line before it is skipped
    for (int i = 0; i < credit_line_count; i++) EXPECT_STRNE(credit_lines[i], "[END]");
}

TEST_F(SampleStartup, StoryReadsUpToItsEndMarker) {
    {
        TestWorkingDir in(*dir_);
        game_read_story();
    }
    ASSERT_GT(story_line_count, 5);
    EXPECT_EQ(std::string(story_lines[0]).find("Brimholt") != std::string::npos, true);
    for (int i = 0; i < story_line_count; i++) {
        // The file has CR LF line ends, so a reader that cut lines at the line feed alone would
        // leave a carriage return at the end of each.
        EXPECT_EQ(std::strchr(story_lines[i], '\r'), nullptr) << i;
        EXPECT_STRNE(story_lines[i], "[END]");
    }
    game_free_story();
    // A freed story has the count -1, not 0; loops that run up to the count draw nothing either
    // way.
    EXPECT_EQ(story_line_count, -1);
}

TEST_F(SampleStartup, FontOpensAndRendersTheMenuTexts) {
    GlyphRasteriser r;
    font_init_library(&r);
    r.char_size = 20;
    ASSERT_TRUE(font_open_face((*dir_ + "/data/fonts/qov.fnt").c_str(), &r));
    const std::vector<uint8_t> bitmap = font_render_text("Play", &r);
    bool inked = false;
    // The bitmap holds coverage from 0 to 255; one value above 128 shows that a glyph was really
    // drawn and not just an empty box.
    for (uint8_t v : bitmap) inked = inked || v > 128;
    EXPECT_TRUE(inked);
    // The face goes before the library, because FT_Done_FreeType also destroys the faces still
    // open in it.
    font_close_face(&r);
    FT_Done_FreeType(r.library);
}

}  // namespace
