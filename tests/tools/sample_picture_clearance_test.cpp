// The generated texts drawn on a headless device beside the title picture,
// which the menu and the story show as an opaque box at the top right: no menu
// line, selected or not, and no story line draws a pixel inside that box, at
// every screen size the game offers. The lines are drawn alone on black, so
// any lit pixel in the box is text that runs into the picture.
#include "tests/render/sample_screen_fixture.h"

#include <cmath>
#include <string>

#include "game/game_sequence.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/interface_texts.h"
#include "gamerender/screens.h"
#include "render/bitmap_font.h"
#include "tools/sample_data/sample_tree.h"

namespace {

struct Box {
    int32_t left, top, right, bottom;  // right and bottom excluded
};

class SamplePictureClearance : public SampleScreenTest {
protected:
    void SetUp() override
    {
        SampleScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(write_sample_files("data/defines.txt", sample_defines_text()));
        game_read_interface_texts();
        game_read_story();
        game_set_definition_defaults();
        game_read_definitions("data/defines.txt");
        ASSERT_NO_FATAL_FAILURE(build_game_font());
        screen_fade = 1.0f;
    }
    void TearDown() override
    {
        game_free_story();
        game_set_definition_defaults();
        screen_fade = 0.0f;
        SampleScreenTest::TearDown();
    }

    // The picture's box as the menu and the story place it, the smaller of
    // the two where their roundings differ.
    Box picture() const
    {
        const float w = static_cast<float>(s->width), t = w * 280.0f / 640.0f;
        return {static_cast<int32_t>(std::ceil(w - 1.2f * t)), static_cast<int32_t>(std::ceil(0.1f * t)),
                static_cast<int32_t>(std::floor(w - 1.2f * t + 1.1f * t)), static_cast<int32_t>(std::floor(t))};
    }

    // Lit pixels of the frame inside the box, and anywhere.
    std::pair<int32_t, int32_t> lit(const Box &box)
    {
        const std::vector<uint32_t> pixels = read_target();
        std::pair<int32_t, int32_t> n = {0, 0};
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->width; ++x) {
                if (pixels[size_t(y) * size_t(s->width) + size_t(x)] == 0)
                    continue;
                n.second++;
                if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
                    n.first++;
            }
        return n;
    }
};

TEST_P(SamplePictureClearance, MenuLinesPassBesideThePicture)
{
    const Box box = picture();
    for (int32_t screen : {MENU_SCREEN_MAIN, MENU_SCREEN_OPTIONS}) {
        const int32_t lines = screen == MENU_SCREEN_MAIN ? MENU_MAIN_LINES : MENU_OPTIONS_LINES;
        for (int32_t selection = 0; selection < lines; ++selection) {
            SCOPED_TRACE(testing::Message() << "screen " << screen << ", line " << selection << " selected");
            MenuState menu;
            menu.screen = screen;
            menu.selection = selection;
            r3d_clear(s);
            menu_draw_lines(&menu);
            const auto n = lit(box);
            EXPECT_GT(n.second, 1000) << "the lines are drawn";
            EXPECT_EQ(n.first, 0) << "pixels of text in the picture's box";
        }
    }
}

// The story's lines, as its screen lays them out (centred on 0.263 of the
// width and stretched over 0.417 of it), each at the height of the picture.
TEST_P(SamplePictureClearance, StoryLinesPassBesideThePicture)
{
    ASSERT_GT(story_line_count, 0);
    const Box box = picture();
    const float w = static_cast<float>(s->width), scale = 0.9f * 0.7f * w / 1024.0f;
    for (int32_t i = 0; i < story_line_count; ++i) {
        const char *line = story_lines[i];
        if (!line[0])
            continue;
        SCOPED_TRACE(line);
        r3d_clear(s);
        font_set_alpha(1.0f);
        const bool mark = static_cast<unsigned char>(line[0]) == 178;
        font_draw_text_justified_centred(w * 0.2631579f, static_cast<float>(box.top), mark ? line + 1 : line, scale,
                                         w * 0.41666666f, 0.95f, 0.8f);
        const auto n = lit(box);
        EXPECT_GT(n.second, 20) << "the line is drawn";
        EXPECT_EQ(n.first, 0) << "pixels of text in the picture's box";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SamplePictureClearance,
                         ::testing::Values(ScreenSize{640, 480}, ScreenSize{800, 600}, ScreenSize{1024, 768}),
                         screen_size_name);

}  // namespace
