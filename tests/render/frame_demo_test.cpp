// A whole frame as the game draws its interface: a 3D debug line under a
// camera, batched 2D quads over it, end of frame, then a screenshot whose
// pixels are checked.
#include "tests/render/renderer_fixture.h"

#include <png.h>

#include "tests/support/test_files.h"

class FrameDemoTest : public RendererTest {
  protected:
    FrameDemoTest() { size = 64; }
};

TEST_F(FrameDemoTest, QuadsAndDebugLinesReachTheScreenshot) {
    s->focal = 32.0f;  // 90 degrees across the 64-pixel height
    ASSERT_TRUE(r3d_begin_frame(s));
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_OFF);

    // Camera at the origin looking down +Z; the engine's up is -Y, so a line
    // at y = -5 lies in the upper half of the picture.
    r3d_set_projection(s);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    r3d_set_view_matrix(s, identity);
    r3d_set_world_matrix(s, identity);
    r3d_draw_debug_line(-20.0f, -5.0f, 10.0f, 20.0f, -5.0f, 10.0f);

    // The interface: a translucent panel and two opaque blocks, batched.
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_quad_add(s, 0, 40, 64, 24, 0, 0, 1, 1, 0.0f, 0.0f, 1.0f, 0.5f);
    r3d_quad_add_opaque(s, 4, 44, 8, 8, 1.0f, 1.0f, 0.0f, 0.0f);
    r3d_quad_add_opaque(s, 52, 44, 8, 8, 1.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(s->quad_count, 6);
    r3d_end_frame(s);  // flushes the batch
    EXPECT_EQ(s->quad_count, 0);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
    r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_OFF);

    std::string prefix = test_temp_dir() + "/demo";
    ASSERT_TRUE(r3d_screenshot(s, prefix.c_str()));
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (prefix + "0000.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 64u);
    auto at = [&](int x, int y) {
        const uint8_t *p = &rgb[(y * 64 + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    // y = -5 at depth 10 with a focal of 32 pixels: 16 pixels above the centre.
    int line_row = -1;
    for (int y = 0; y < 32; y++)
        if (near_rgb(at(32, y), 0xFFFF00))
            line_row = y;
    EXPECT_NEAR(line_row, 16, 1);
    EXPECT_RGB(at(32, 40 - 10), 0x000000);
    EXPECT_RGB(at(32, 50), 0x00007F);   // half-transparent blue panel over black
    EXPECT_RGB(at(6, 46), 0xFF0000);
    EXPECT_RGB(at(56, 46), 0x00FF00);
    EXPECT_RGB(at(2, 2), 0x000000);
}
