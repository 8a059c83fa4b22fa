// The generated sample level drawn on the real (offscreen) device the way the
// frame driver draws it: the main view with its shadows, then the glow
// target. The pictures are written to the test folder for a person to look
// at; the checks ask for plausible pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamerender/draw_globals.h"
#include "gamerender/scene_draw.h"
#include "gamerender/visibility.h"
#include "render/device.h"
#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/renderer_services.h"
#include "render/transforms_lights.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/scene_shading.h"
#include "tests/gamerender/glow_target_draw.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/sample_level_draw.h"
#include "tests/support/test_files.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"

namespace {

constexpr int32_t SIDE = 160;

class SceneDrawPixels : public SampleLevelDraw {
  protected:
    SceneDrawPixels() : SampleLevelDraw(SIDE) {}
};

struct Picture {
    int lit = 0, black = 0, white = 0, total = 0;
};

Picture survey(const std::vector<uint32_t> &pixels) {
    Picture p;
    for (uint32_t v : pixels) {
        const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        p.total++;
        if (r + g + b == 0)
            p.black++;
        else if (r + g + b > 30)
            p.lit++;
        if (r + g + b > 720)
            p.white++;
    }
    return p;
}

TEST_F(SceneDrawPixels, MainViewAndGlowTarget) {
    view({-4.0f, 0.0f, -4.0f}, {1.0f, 1.5f, 1.0f});
    s->device->BeginScene();
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_clear(s);
    draw_scene_full(1, 1, 0, (float)SIDE, (float)SIDE);
    s->device->EndScene();
    EXPECT_TRUE(save_png("scene_draw_main.png"));
    const std::vector<uint32_t> pixels = read_target();
    const Picture main = survey(pixels);
    ASSERT_EQ(main.total, SIDE * SIDE);
    // The eye stands inside a lit room: its walls, floor and ceiling fill the
    // picture, lit; the floor (the bottom rows) shows its texture.
    EXPECT_GT(main.lit, main.total * 9 / 10) << "lit " << main.lit << " black " << main.black;
    // Nothing is washed out to white: the lamps' highlights over the walls
    // are specks, not the whole wall again.
    EXPECT_LT(main.white, main.total / 100);
    int darkest = 765, brightest = 0;
    for (int i = SIDE * SIDE * 7 / 8; i < SIDE * SIDE; i++) {
        const int sum = (int)((pixels[i] >> 16) & 0xFF) + (int)((pixels[i] >> 8) & 0xFF) + (int)(pixels[i] & 0xFF);
        darkest = std::min(darkest, sum);
        brightest = std::max(brightest, sum);
    }
    EXPECT_GT(darkest, 30);
    EXPECT_GT(brightest - darkest, 60);

    if (!s->targets_on)
        GTEST_SKIP() << "no render targets on this device";
    s->device->BeginScene();
    draw_glow_target_scene(s);
    s->device->EndScene();
    EXPECT_TRUE(save_png("scene_draw_glow.png"));
    const Picture glow = survey(read_target());
    EXPECT_GT(glow.total, 0);
    EXPECT_GT(glow.total - glow.black, 0) << "the glow target holds the scene";
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
}

}  // namespace
