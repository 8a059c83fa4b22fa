// The generated sample level drawn on the real (offscreen) device the way the
// frame driver draws it: the main view with its shadows, then the glow
// target. The pictures are written to the test folder for a person to look
// at; the checks ask for plausible pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/sound_game_state.h"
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
#include "tests/support/test_files.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"

namespace {

constexpr int32_t SIDE = 160;

class SceneDrawPixels : public GameRenderTest {
  protected:
    SceneDrawPixels() { size = SIDE; }
    void before_device() override { r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1)); }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        scene_sample_renderer_setup(s);
        scene_record_construct();
        scene.renderer = s;
        scene.plant_mode = 1;
        const std::string dir = test_temp_dir();
        bool ok = false;
        const std::string bank = dir + "/textures.bank", level = dir + "/level.vem";
        test_write_file(bank, scene_write_file(scene_sample_bank()));
        test_write_file(level, scene_write_file(scene_sample_level(true)));
        scene_load(&scene, bank.c_str(), 4, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(scene_load(&scene, level.c_str(), 0x2C, &ok));
        ASSERT_TRUE(ok);
        scene_init_state(&scene);
        draw_pass_code = 0;
        draw_sphere_stencil_on = draw_sphere_first_pass = draw_sphere_zone_present = 0;
    }
    void TearDown() override {
        scene_release_all(&scene, 1);
        r3d_lightmaps_free_all(s);
        scene.renderer = nullptr;
        GameRenderTest::TearDown();
    }
    // The frame driver's view set-up for an eye in the first room.
    void view(Vec3 eye, Vec3 target) {
        s->far_z = 200.0f;
        camera(eye, target);
        const float *p = s->projection.m;
        view_window[0] = -1.0f / p[0], view_window[1] = 1.0f / p[0];
        view_window[2] = -1.0f / p[5], view_window[3] = 1.0f / p[5];
        camera_position[0] = eye.x, camera_position[1] = eye.y, camera_position[2] = eye.z;
        view_target[0] = target.x, view_target[1] = target.y, view_target[2] = target.z;
        mat4_identity(&s->world_base);
        draw_compute_visible_objects();
    }
};

struct Picture {
    int lit = 0, black = 0, total = 0;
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
