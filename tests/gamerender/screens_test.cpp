// Screen pictures and the scrolling screens: the resampled copy, the tile
// grids and tiles, the show of a picture by mode, and the story and credits
// loops with their endings (scrolled out, skipped, quit, lost device).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/jpeg2000.h"
#include "base/png.h"
#include "gamedata/interface_texts.h"
#include "gamerender/screens.h"
#include "platform/d3d9_hooks.h"
#include "render/bitmap_font.h"
#include "support/test_files.h"
#include "tests/gamerender/render_recorder.h"
#include "world/particles.h"

namespace {

// An RGBA picture whose red rises with x to 255 at the right edge, whose green
// rises with y likewise, and whose blue is constant.
std::vector<uint8_t> ramp(int32_t w, int32_t h) {
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            uint8_t *q = &p[((size_t)y * w + x) * 4];
            q[0] = (uint8_t)(x * 255 / (w - 1));
            q[1] = (uint8_t)(y * 255 / (h - 1));
            q[2] = 77;
            q[3] = 255;
        }
    return p;
}

// The copy of a ramp, worked out from the positions it samples: a linear ramp
// interpolates to its value at the sample position (to within the rounding of
// its bytes), the right-hand columns from used - 1 on take the left source
// column, and the last source row is not blended downwards.
void check_ramp_copy(int32_t sw, int32_t sh, int32_t w, int32_t h) {
    std::vector<uint8_t> source = ramp(sw, sh);
    // Guard bytes behind the source: a read past its end would show in them
    // only under the address sanitizer, which the sanitizer build runs.
    std::vector<uint8_t> exact(source);
    std::vector<uint8_t> out((size_t)w * h * 3, 0xAB);
    screen_resample_picture(exact.data(), sw, sh, out.data(), w, h, 1.0f);
    const double used = std::min(sw * 0.78125, (double)sw), first = (sw - used) / 2.0;
    for (int32_t i = 0; i < h; i += 7)
        for (int32_t j = 0; j < w; j += 5) {
            const double x = first + j * used / w, y = (double)i * sh / h;
            const double sample_x = j >= used - 1.0 ? std::floor(x) : x;
            const double sample_y = std::floor(y) >= sh - 1 ? sh - 1 : y;
            const uint8_t *o = &out[((size_t)i * w + j) * 3];
            EXPECT_NEAR(o[0], sample_x * 255.0 / (sw - 1), 2.0) << i << ", " << j;
            EXPECT_NEAR(o[1], sample_y * 255.0 / (sh - 1), 2.0) << i << ", " << j;
            EXPECT_EQ(o[2], 77) << i << ", " << j;
        }
}

TEST(ScreenResampleTest, MatchesTheSamplePositions) {
    check_ramp_copy(640, 480, 1024, 768);  // the game's own pictures
    check_ramp_copy(100, 80, 1024, 768);   // a small picture: scaled, never read past
    check_ramp_copy(640, 480, 64, 48);
}

TEST(ScreenResampleTest, NoPictureGivesBlack) {
    std::vector<uint8_t> out(8 * 4 * 3, 0xAB);
    screen_resample_picture(nullptr, 0, 0, out.data(), 8, 4, 1.0f);
    for (uint8_t b : out)
        EXPECT_EQ(b, 0);
}

// Tile grids: ceil(W / 256) x ceil(H / 256) up to 1280 wide.
TEST(ScreenTileGridTest, GridsByScreenSize) {
    struct Case {
        int32_t w, h, columns, rows;
    } cases[] = {{640, 480, 3, 2}, {800, 600, 4, 3}, {1024, 768, 4, 3}, {1280, 1024, 5, 4}, {900, 700, 4, 3},
                 {1281, 1024, 0, 0}, {0, 480, 0, 0}};
    for (const Case &c : cases) {
        int32_t columns, rows;
        screen_tile_grid(c.w, c.h, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.w;
        EXPECT_EQ(rows, c.rows) << c.w;
    }
}

class ScreenTest : public GameRenderTest {
  protected:
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        screen_tile_base = 900;
        for (int &k : key_states)
            k = 0;
        mouse_left = 0;
    }
    void TearDown() override {
        screen_image_release(&image);
        for (int &k : key_states)
            k = 0;
        mouse_left = 0;
        screen_frame_clock = app_frame_time;
        screen_menu_image = nullptr;
        for (char *&line : credit_lines)
            line = nullptr;
        credit_line_count = 0;
        particle_system_delete(particle_menu_system);
        particle_menu_system = nullptr;
        d3d9_reset_hooks();
        GameRenderTest::TearDown();
    }
    // One drawing of the picture between begin and end of a frame.
    int32_t show() {
        begin();
        record();
        int32_t ended = game_draw_tiled_image(&image);
        stop();
        end();
        return ended;
    }
    ScreenImage image;
};

TEST_F(ScreenTest, MissingPictureLeavesABlackCopy) {
    TestWorkingDir dir(test_temp_dir());
    image.pixels = new uint8_t[5];  // an earlier copy is replaced
    draw_load_screen_image(&image, "nothing/here.png");
    ASSERT_NE(image.pixels, nullptr);
    for (int32_t i = 0; i < 64 * 64 * 3; i++)
        ASSERT_EQ(image.pixels[i], 0) << i;
}

TEST_F(ScreenTest, PictureFileIsLoadedAndResampled) {
    const std::string dir = test_temp_dir();
    std::vector<uint8_t> pixels = ramp(640, 480);
    ImageBuffer picture{};
    picture.pixels = pixels.data();
    picture.width = 640;
    picture.height = 480;
    ASSERT_TRUE(png_write_rgb((dir + "/splash.png").c_str(), &picture));
    draw_load_screen_image(&image, (dir + "/splash.jpg").c_str());
    std::vector<uint8_t> expected(64 * 64 * 3);
    screen_resample_picture(pixels.data(), 640, 480, expected.data(), 64, 64, display_scale);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + expected.size()), expected);
    EXPECT_GT(image.pixels[3 * 40], 100);  // the ramp shows
}

// Splash, menu and loading pictures may be grey, a byte a pixel from either
// reader: the copy is the one of the same picture in colour.
TEST_F(ScreenTest, GreyPicturesAreResampledLikeTheirColourCopies) {
    const std::string dir = test_temp_dir();
    const int32_t sw = 640, sh = 480;
    std::vector<uint8_t> grey((size_t)sw * sh), rgba((size_t)sw * sh * 4);
    for (int32_t y = 0; y < sh; y++)
        for (int32_t x = 0; x < sw; x++) {
            const uint8_t v = (uint8_t)((x * 255 / (sw - 1) + y * 3) & 0xFF);
            grey[(size_t)y * sw + x] = v;
            uint8_t *q = &rgba[((size_t)y * sw + x) * 4];
            q[0] = q[1] = q[2] = v;
            q[3] = 255;
        }
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = sw;
    png.height = sh;
    png.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&png, (dir + "/grey_png.png").c_str(), 0, grey.data(), sw, nullptr));
    ImageBuffer picture{grey.data(), sw, sh, 0, 1};
    size_t length = 0;
    uint8_t *code = j2kimg_encode(&picture, 100, &length);
    ASSERT_NE(code, nullptr);
    test_write_file(dir + "/grey_jp2.jp2", std::vector<unsigned char>(code, code + length));
    free(code);

    std::vector<uint8_t> expected(64 * 64 * 3);
    screen_resample_picture(rgba.data(), sw, sh, expected.data(), 64, 64, display_scale);
    for (const char *name : {"grey_png", "grey_jp2"}) {
        SCOPED_TRACE(name);
        draw_load_screen_image(&image, (dir + "/" + name).c_str());
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + expected.size()), expected);
    }
}

// The tiles are made at the first drawing and released at the end of the show.
TEST_F(ScreenTest, TilesLiveFromTheFirstDrawingToTheEnd) {
    image.pixels = new uint8_t[64 * 64 * 3]();
    image.show_mode = 2;
    image.time = 2.95f;
    image.step = 0.01f;
    EXPECT_EQ(show(), 0);
    EXPECT_EQ(image.tiles_made, 1);
    EXPECT_EQ(screen_tiles_shown, 1);
    EXPECT_NE(table_int_at(s->textures, 900), nullptr);
    ASSERT_EQ(rec.quads.size(), 1u);
    EXPECT_EQ(rec.quads[0].slot, 900);
    EXPECT_EQ(rec.quads[0].w, 256.0f);
    image.step = 0.1f;
    EXPECT_EQ(show(), 1);
    EXPECT_EQ(image.time, 3.0f);
    EXPECT_EQ(image.tiles_made, 0);
    EXPECT_EQ(screen_tiles_shown, 0);
    EXPECT_EQ(table_int_at(s->textures, 900), nullptr);
}

// The colour level and alpha of the tiles along the show.
TEST_F(ScreenTest, FadeValuesAlongTheShow) {
    image.pixels = new uint8_t[64 * 64 * 3]();
    struct Case {
        float time;
        uint8_t confirmed;
        float level, alpha;
    } cases[] = {
        {0.3f, 0, 0.3f, 0.2f}, {1.2f, 0, 1.0f, 0.8f}, {1.8f, 0, 1.0f, 1.0f},
        {1.8f, 1, 1.0f, 0.8f}, {2.4f, 1, 0.6f, 0.4f}, {2.4f, 0, 0.6f, 1.0f},
    };
    image.show_mode = 0;
    for (const Case &c : cases) {
        image.time = c.time;
        image.confirmed = c.confirmed;
        image.step = 0.0f;
        show();
        ASSERT_EQ(rec.quads.size(), 1u) << c.time;
        EXPECT_NEAR(rec.quads[0].red(), c.level, 0.005) << c.time;
        EXPECT_NEAR(rec.quads[0].alpha(), c.alpha, 0.005) << c.time;
    }
}

// The show by mode: mode 4 waits at 1.5 until Enter or a click; Escape in mode
// 0 before time 1 jumps to 3 minus the time; modes 1 and 2 end.
TEST_F(ScreenTest, ShowModes) {
    image.pixels = new uint8_t[64 * 64 * 3]();
    image.show_mode = SCREEN_SHOW_WAIT;
    image.time = 1.6f;
    image.step = 0.1f;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(show(), 0);
        EXPECT_EQ(image.time, 1.6f);
        EXPECT_EQ(screen_image_waiting, 1);
        EXPECT_EQ(mouse_left, -1);  // a waiting picture takes the button state every call
    }
    mouse_left = 1;
    EXPECT_EQ(show(), 0);
    EXPECT_EQ(image.confirmed, 1);
    EXPECT_EQ(mouse_left, -1);
    EXPECT_EQ(show(), 0);
    EXPECT_NEAR(image.time, 1.7f, 1e-6);
    EXPECT_EQ(screen_image_waiting, 0);

    // Enter confirms too, and is consumed.
    image.confirmed = 0;
    image.time = 1.6f;
    key_states[13] = 1;
    show();
    EXPECT_EQ(image.confirmed, 1);
    EXPECT_EQ(key_states[13], 0);

    struct Case {
        uint8_t mode;
        float time, step;
        bool escape;
        float time_after;
        int32_t ended;
    } cases[] = {
        {0, 0.3f, 0.1f, true, 2.6f, 0},   // jumps to 3 - 0.4
        {0, 1.5f, 0.1f, true, 2.0f, 0},   // past 1: to 2
        {0, 2.95f, 0.1f, false, 3.0f, 1}, // reaches the end
        {1, 1.05f, 0.1f, false, 1.15f, 1},
        {1, 0.5f, 0.1f, true, 0.6f, 0},   // mode 1 is not skipped
        {2, 2.95f, 0.1f, false, 3.0f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        image.show_mode = c.mode;
        image.time = c.time;
        image.step = c.step;
        key_states[27] = c.escape ? 1 : 0;
        EXPECT_EQ(show(), c.ended);
        EXPECT_NEAR(image.time, c.time_after, 1e-5);
        key_states[27] = 0;
    }
}

// ---- The scrolling screens ----

class ScrollerTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < 20; i++)
            lines.push_back("line " + std::to_string(i));
        for (size_t i = 0; i < lines.size(); i++)
            credit_lines[i] = &lines[i][0];
        credit_line_count = (int32_t)lines.size();
        particle_create_system();
        frames.clear();
        on_frame = nullptr;
        screen_frame_clock = [] {
            ScrollerTest::frames.push_back({screen_scroll, screen_fade});
            if (ScrollerTest::on_frame)
                ScrollerTest::on_frame((int)ScrollerTest::frames.size());
            // Bounded: a loop that never ends fails the test instead of hanging.
            if (ScrollerTest::frames.size() > 2000)
                PostQuitMessage(0);
            return 10.0f;
        };
    }
    void TearDown() override {
        on_frame = nullptr;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        ScreenTest::TearDown();
    }
    struct Frame {
        float scroll, fade;
    };
    static std::vector<Frame> frames;
    static void (*on_frame)(int frame);
    std::vector<std::string> lines;
};
std::vector<ScrollerTest::Frame> ScrollerTest::frames;
void (*ScrollerTest::on_frame)(int) = nullptr;

// The credits fade in, scroll, and begin to fade out while their last lines
// are still on the screen (lines are 45 apart but the end counts 40).
TEST_F(ScrollerTest, CreditsFadeOutWhileTheLastLinesShow) {
    screen_credits();
    ASSERT_GT(frames.size(), 3u);
    ASSERT_LT(frames.size(), 2000u);
    EXPECT_EQ(frames.front().scroll, (float)s->height);
    const float v = 64.0f / 1024.0f;
    size_t out = 0;
    for (size_t i = 1; i < frames.size(); i++)
        if (frames[i].fade < frames[i - 1].fade) {
            out = i;
            break;
        }
    ASSERT_GT(out, 0u);
    const float last_line_y = 19.0f * 45.0f * v + frames[out].scroll;
    EXPECT_GT(last_line_y, 0.0f);
    EXPECT_LT(last_line_y, (float)s->height);
    EXPECT_EQ(screen_fade, 0.0f);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(ScrollerTest, EnterEndsTheScreenEarly) {
    on_frame = [](int frame) {
        if (frame == 3)
            key_states[13] = 1;
    };
    screen_credits();
    EXPECT_LT(frames.size(), 20u);
    EXPECT_EQ(key_states[13], 0);
    EXPECT_EQ(screen_fade, 0.0f);
}

// Enter and Escape count once the screen has faded in, for the story as for
// the credits: a key pressed and let go while it still fades in is not seen;
// one pressed then and still held ends it in its first frame at full
// brightness.
TEST_F(ScrollerTest, EnterAndEscapeCountOnceTheScreenHasFadedIn) {
    struct Case {
        const char *what;
        bool story;
        int32_t key;
        bool held;
    };
    const Case cases[] = {{"Escape tapped on the story", true, 27, false},
                          {"Escape held on the story", true, 27, true},
                          {"Enter tapped on the credits", false, 13, false},
                          {"Enter held on the credits", false, 13, true}};
    static int32_t key;
    static bool held;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> story_text(lines);
        std::vector<char *> story(story_text.size());
        for (size_t i = 0; i < story_text.size(); i++)
            story[i] = &story_text[i][0];
        story_lines = story.data();
        story_line_count = (int32_t)story.size();
        screen_scroll = (float)s->height;
        key = c.key;
        held = c.held;
        frames.clear();
        // Pressed in the first frame; let go in the second, or held.
        on_frame = [](int frame) {
            if (frame == 1)
                key_states[key] = 1;
            if (frame == 2 && !held)
                key_states[key] = 0;
        };
        c.story ? screen_story() : screen_credits();
        size_t first_bright = frames.size();
        for (size_t i = 0; i < frames.size(); i++)
            if (frames[i].fade >= 1.0f) {
                first_bright = i;
                break;
            }
        ASSERT_LT(first_bright, frames.size()) << "it faded in";
        if (c.held) {
            // The frame after the first bright one starts the fade-out.
            ASSERT_LT(first_bright + 1, frames.size());
            EXPECT_LT(frames[first_bright + 1].fade, 1.0f) << "ended as soon as it had faded in";
            EXPECT_LT(frames.size(), first_bright + 8);
        } else {
            EXPECT_GT(frames.size(), 20u) << "ran its length";
        }
        EXPECT_EQ(key_states[c.key], 0);
        on_frame = nullptr;
        story_lines = nullptr;
        story_line_count = 0;
    }
}

TEST_F(ScrollerTest, AQuitMessageEndsItAndIsPostedAgain) {
    on_frame = [](int frame) {
        if (frame == 2)
            PostQuitMessage(0);
    };
    screen_credits();
    EXPECT_LE(frames.size(), 3u);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// A device lost for a while does not hang the screen: it waits, and Escape
// still ends it while no frame can be drawn.
TEST_F(ScrollerTest, LostDeviceDoesNotHang) {
    d3d9_force_device_lost(s->device, 5);
    screen_story();  // no lines: it ends once the device is back
    EXPECT_FALSE(frames.empty());
    d3d9_force_device_lost(s->device, 1000000);
    static int32_t passes;
    passes = 0;
    // Escape pressed on the third pass of the waiting loop.
    screen_frame_hook = [] {
        if (++passes == 3)
            key_states[27] = 1;
        // Bounded: a loop that never ends fails the test instead of hanging.
        if (passes > 1000)
            key_states[27] = 1;
    };
    frames.clear();
    screen_credits();
    screen_frame_hook = nullptr;
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(key_states[27], 0);
}

TEST_F(ScreenTest, MenuLinesDrawCentredWithMarksOnTheSelectedLine) {
    font_init_defaults();
    if (!font_build_game_font(s, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "no DejaVu font";
    begin();
    record();
    screen_fade = 1.0f;
    screen_draw_menu_item(0, 10.0f, "Play", 1);
    r3d_quad_flush(s);
    const size_t unselected = rec.quads.size();
    rec.quads.clear();
    screen_draw_menu_item(1, 10.0f, "Play", 1);
    r3d_quad_flush(s);
    const size_t selected = rec.quads.size();
    stop();
    end();
    // The selected line adds its two marks, in the selection colour.
    ASSERT_GT(unselected, 0u);
    EXPECT_EQ(selected, unselected + 2);
    EXPECT_NEAR(rec.quads[0].green(), 0.85f, 0.01);
    EXPECT_EQ(bitmap_font.space_advance, 14);
    // Centred on a third of the width: the marks stand on either side of it.
    EXPECT_LT(rec.quads.front().x, 64.0f / 3.0f);
    EXPECT_GT(rec.quads.back().x, 64.0f / 3.0f);
    font_free_textures();
}

}  // namespace
