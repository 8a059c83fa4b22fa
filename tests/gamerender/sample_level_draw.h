// The generated sample level loaded on the real (offscreen) device, the
// renderer set up as the game's start-up sets it (its texture slot bases and
// its computed pictures), and the frame driver's view set-up and visibility
// walk. Shared by the whole-scene pixel tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "game/game_textures.h"
#include "gamerender/draw_globals.h"
#include "gamerender/scene_draw.h"
#include "gamerender/visibility.h"
#include "render/device.h"
#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/renderer_services.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/zone_placement.h"
#include "tests/support/test_files.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"
#include "world/camera.h"
#include "world/static_arrays.h"

class SampleLevelDraw : public GameRenderTest {
  protected:
    explicit SampleLevelDraw(int32_t side) { size = side; }
    void before_device() override { r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1)); }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        scene_sample_renderer_setup(s);
        scene_record_construct();
        scene.renderer = s;
        load_game_pictures();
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
        place_zones(&scene);
        draw_pass_code = 0;
        draw_sphere_stencil_on = draw_sphere_first_pass = draw_sphere_zone_present = 0;
    }
    void TearDown() override {
        for (int32_t i = 0; i < scene.second_count && i < WO_BODY_COUNT; i++)
            wo_bodies[i] = PhysicsBody();
        scene_release_all(&scene, 1);
        r3d_lightmaps_free_all(s);
        scene.renderer = nullptr;
        GameRenderTest::TearDown();
    }
    // The pictures the game's start-up makes before the bank loads. The bump
    // passes draw with the computed ones (the light spots and direction maps
    // of slots 996 to 999): without them the renderer samples white, and the
    // highlight of every lamp adds the whole wall's texture and doubles it.
    // The pictures the start-up reads from data/gfx are not here: they stand
    // in grey, with a message each that is of no interest here.
    void load_game_pictures() {
        log_set_sink([](const char *, const char *, void *) {}, nullptr);
        game_load_textures();
        log_set_sink(nullptr, nullptr);
    }
    // What the game's level set-up does for each world object: its body
    // where the level file puts it, unturned, and its zone.
    void place_world_objects() {
        for (int32_t i = 0; i < scene.second_count && i < WO_BODY_COUNT; i++) {
            Mesh *m = scene.second_set[i];
            if (!m)
                continue;
            PhysicsBody &body = wo_bodies[i];
            body.position = m->position;
            mat4_identity(&body.world_matrix);
            mat4_translate(&body.world_matrix, m->position.x, m->position.y, m->position.z);
            m->zone = draw_find_zone_at_point(m->position.x, m->position.y, m->position.z);
        }
    }
    // The main view with its shadows, read back.
    std::vector<uint32_t> main_view() {
        s->device->BeginScene();
        r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
        r3d_clear(s);
        draw_scene_full(1, 1, 0, (float)size, (float)size);
        s->device->EndScene();
        return read_target();
    }
    // The frame driver's view set-up and visibility walk for an eye.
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
