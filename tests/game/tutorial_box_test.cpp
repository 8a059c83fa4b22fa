// The tutorial box on a headless device: the box quad covers the top-left
// quarter of the screen, and Space takes it down.
#include "tests/render/renderer_fixture.h"

#include "base/app_state.h"
#include "game/tutorial.h"
#include "render/bitmap_font.h"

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
