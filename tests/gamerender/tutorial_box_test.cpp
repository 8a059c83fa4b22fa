// The tutorial box on a headless device: the box quad covers the top-left
// quarter of the screen, Space takes it down, and the sample tutorial's
// messages, in the game's own font and with the level's word spacing, stay
// inside the box at the screen sizes the game offers. The lines are centred
// on the box: a text that hangs below it is cut off above it as well.
#include "tests/render/sample_screen_fixture.h"

#include <string>

#include "base/app_state.h"
#include "gamerender/hud_pages.h"
#include "gamerender/tutorial.h"
#include "render/bitmap_font.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_tree.h"

class TutorialBoxTest : public RendererTest {};

TEST_F(TutorialBoxTest, BoxCoversTheTopLeftQuarter) {
    bitmap_font = BitmapFont{};   // no glyphs: only the box draws
    bitmap_font.metric_divisor = 1.0f;
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    message_shown = 1;
    message_text = "Press Space";
    key_states[32] = 0;
    tutorial_draw_message_box(1);
    EXPECT_RGB(pixel(0, 0), 0xFFFFFF);
    EXPECT_RGB(pixel(7, 7), 0xFFFFFF);
    EXPECT_RGB(pixel(8, 8), 0x000000);
    EXPECT_RGB(pixel(12, 3), 0x000000);
    EXPECT_EQ(message_shown, 1);

    key_states[32] = 1;
    tutorial_draw_message_box(1);
    EXPECT_EQ(message_shown, 0);
    EXPECT_EQ(key_states[32], 0);
    tutorial_clear();
}

namespace {

// A screen of the given size with the sample data's font and tutorial.
class SampleTutorialBox : public SampleScreenTest {
protected:
    void SetUp() override
    {
        SampleScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(write_sample_files(kSampleTutorialFile, sample_tutorial_text()));
        ASSERT_NO_FATAL_FAILURE(build_game_font());
        // In a level the box wraps and draws with the space the loading
        // screen leaves.
        font_set_space_advance(LEVEL_TEXT_SPACE_ADVANCE);
        tutorial_read_file(kSampleTutorialFile);
    }
    void TearDown() override
    {
        tutorial_clear();
        SampleScreenTest::TearDown();
    }
};

TEST_P(SampleTutorialBox, EveryMessageStaysInsideTheBox)
{
    const int32_t W = s->screen_width, H = s->screen_height;
    std::vector<const char *> texts = {tutorial_start};
    for (int32_t i = 0; i < TUTORIAL_STEP_CAPACITY && tutorial_msg[i]; ++i)
        texts.push_back(tutorial_msg[i]);
    ASSERT_EQ(texts.size(), 3u);
    for (const char *text : texts) {
        ASSERT_NE(text, nullptr);
        SCOPED_TRACE(text);
        r3d_clear(s);
        message_shown = 1;
        message_text = text;
        key_states[32] = 0;
        font_set_alpha(1.0f);
        tutorial_draw_message_box(1);
        const std::vector<uint32_t> pixels = read_target();
        ASSERT_EQ(pixels.size(), size_t(W) * H);
        // The box is an opaque white quad (no box texture here) on black:
        // inside it the text shows as non-white pixels, outside it as
        // non-black ones.
        int32_t inside = 0, outside = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const uint32_t p = pixels[size_t(y) * W + x];
                if (x < W / 2 && y < H / 2)
                    inside += p != 0xFFFFFF;
                else
                    outside += p != 0x000000;
            }
        EXPECT_GT(inside, W * H / 400) << "the text is drawn";
        EXPECT_EQ(outside, 0) << "text outside the box";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SampleTutorialBox,
                         ::testing::Values(ScreenSize{640, 480}, ScreenSize{1024, 768}), screen_size_name);

}  // namespace
