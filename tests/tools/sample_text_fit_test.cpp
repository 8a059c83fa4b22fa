// The generated texts measured with the generated font as the screens draw
// them: every menu line stays on the screen, and every stretched line (the
// story, the level comments) keeps a visible gap between its words. A
// stretched line whose letters alone are wider than its width gets no word
// gaps at all and reads as one long word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/game_sequence.h"
#include "gamedata/game_definitions.h"
#include "gamedata/interface_texts.h"
#include "gamerender/hud_pages.h"
#include "gamerender/screens.h"
#include "render/bitmap_font.h"
#include "render/renderer_state.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_output.h"
#include "tools/sample_data/sample_tree.h"

namespace {

class SampleTextFit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(test_temp_dir());
        SampleOutput out;
        out.root = *dir_;
        sample_write_startup(&out);
        sample_write_text(&out, "data/defines.txt", sample_defines_text());
        ASSERT_TRUE(out.ok);
        TestWorkingDir in(*dir_);
        game_read_interface_texts();
        game_read_story();
        game_set_definition_defaults();
        game_read_definitions("data/defines.txt");
        font_init_defaults();
        ASSERT_TRUE(font_build_game_font(&renderer_, "data/fonts/qov.fnt"));
    }
    static void TearDownTestSuite() {
        game_free_story();
        game_set_definition_defaults();
        font_init_defaults();
        delete dir_;
        dir_ = nullptr;
    }
    static std::string *dir_;
    static RendererState renderer_;
};

std::string *SampleTextFit::dir_ = nullptr;
RendererState SampleTextFit::renderer_;

// The gap a stretched line leaves between its words, in pixels: the letters
// take a fixed gap after each glyph and the spaces share what is left of the
// width, at most 0.8 x the width of "W" and never less than nothing.
float word_gap(const char *text, float scale, float width) {
    const float ink = (float)font_text_width_no_blanks(text) * scale;
    const float max_space = (float)font_text_width_no_blanks("W") * scale * 0.8f;
    const float gap = (float)font_text_width_no_blanks("!") * scale * 0.125f;
    int32_t letters = 0, spaces = 0;
    for (const char *t = text; *t; t++) (*t == ' ' ? spaces : letters)++;
    if (spaces == 0) return max_space;
    return std::clamp(((float)letters * gap + (width - ink)) / (float)spaces, 0.0f, max_space);
}

// A word gap of at least a quarter of a "W" reads as a gap between words.
::testing::AssertionResult readable(const char *text, float scale, float width) {
    const float least = (float)font_text_width_no_blanks("W") * scale / 4.0f, got = word_gap(text, scale, width);
    if (got >= least) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\": word gap " << got << " px, less than " << least;
}

constexpr int32_t kScreens[2][2] = {{640, 480}, {320, 240}};

TEST_F(SampleTextFit, MenuLinesWithTheirMarksStayOnTheScreen) {
    // The menu's lines, the options' labels and values, the hero selection's.
    std::vector<int32_t> texts;
    for (int32_t n = 1; n <= 21; n++) texts.push_back(n);
    font_set_space_advance(14);
    for (const auto &screen : kScreens) {
        const float W = (float)screen[0], V = W / 1024.0f;
        for (int32_t n : texts) {
            const float half = (float)font_text_width(&bitmap_font, interface_texts[n]) * 0.9f * V / 2.0f;
            const float left = W / 3.0f - (float)font_text_width(&bitmap_font, "<") * V - half - 20.0f * V;
            const float right = W / 3.0f + half + 20.0f * V + (float)font_text_width(&bitmap_font, ">") * 0.9f * V;
            EXPECT_GE(left, 0.0f) << "text " << n << " \"" << interface_texts[n] << "\" at " << W;
            EXPECT_LE(right, W) << "text " << n << " \"" << interface_texts[n] << "\" at " << W;
        }
    }
}

// The credits scroll up beside the picture at the right of the screen: every
// line, centred on a third of the width, ends before the picture begins.
TEST_F(SampleTextFit, CreditLinesPassBesideThePicture) {
    ASSERT_GT(credit_line_count, 0);
    font_set_space_advance(14);   // as the menu leaves it
    for (const auto &screen : kScreens) {
        const float W = (float)screen[0], scale = 0.9f * 0.7f * W / 1024.0f;
        const float picture_left = std::floor(W - 1.2f * W * 280.0f / 640.0f);
        for (int32_t i = 0; i < credit_line_count; i++) {
            const char *line = credit_lines[i] ? credit_lines[i] : "";
            if ((unsigned char)line[0] == 178 || line[0] == '&') line++;
            const float right = W / 3.0f + (float)font_text_width(&bitmap_font, line) * scale / 2.0f;
            EXPECT_LT(right, picture_left - W / 80.0f) << "\"" << line << "\" at " << W;
        }
    }
}

TEST_F(SampleTextFit, StoryLinesKeepTheirWordGaps) {
    ASSERT_GT(story_line_count, 0);
    for (const auto &screen : kScreens) {
        const float W = (float)screen[0], scale = 0.9f * 0.7f * W / 1024.0f;
        for (int32_t i = 0; i < story_line_count; i++)
            EXPECT_TRUE(readable(story_lines[i], scale, W * 0.41666666f)) << "at " << W;
    }
}

TEST_F(SampleTextFit, LevelCommentsKeepTheirWordGaps) {
    for (const auto &screen : kScreens) {
        const float W = (float)screen[0];
        const HudLayout card = hud_layout(screen[0], screen[1], screen[0]);
        ASSERT_GT(card.right - card.left, 0.0f);
        for (int32_t level = 0; level < 2; level++)
            for (int32_t k = 0; k < 3; k++) {
                const char *comment = level_table.comment[k][level];
                ASSERT_NE(comment, nullptr);
                // The level card of the arrival view, and the loading screen.
                EXPECT_TRUE(readable(comment, W * 0.6f / 1024.0f, card.right - card.left)) << "card at " << W;
                EXPECT_TRUE(readable(comment, W / 1024.0f * 0.8f, W * 0.75f)) << "loading at " << W;
            }
    }
}

}  // namespace
