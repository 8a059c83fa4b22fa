// A level loaded with its texture bank on the real (offscreen) device, the
// renderer set up as the game's start-up sets it, so that a test draws the
// level's zones through their lit render objects and reads the pixels.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "render/lightmap_atlas.h"
#include "render/renderer_services.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "tests/render/draw_fixture.h"
#include "tests/support/test_files.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"

class LoadedLevelPixels : public DrawTest {
  protected:
    SceneRecord *sc = nullptr;

    explicit LoadedLevelPixels(int32_t side) { size = side; }
    // Writes the bank and the level to files and loads both as the game does.
    void load(const SceneFileDescription &bank_scene, const SceneFileDescription &level_scene) {
        r3d_install_services();
        scene_sample_renderer_setup(s);
        sc = scene_record_construct();
        sc->renderer = s;
        sc->plant_mode = 1;
        const std::string dir = test_temp_dir();
        const std::string bank = dir + "/textures.bank", level = dir + "/level.vem";
        test_write_file(bank, scene_write_file(bank_scene));
        test_write_file(level, scene_write_file(level_scene));
        bool ok = false;
        scene_load(sc, bank.c_str(), 4, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(scene_load(sc, level.c_str(), 0x2C, &ok));
        ASSERT_TRUE(ok);
        ASSERT_GE(sc->first_count, 1);
        ASSERT_NE(sc->first_robj[0], nullptr);
    }
    void TearDown() override {
        if (sc) {
            scene_release_all(sc, 1);
            r3d_lightmaps_free_all(s);
            sc->renderer = nullptr;
        }
        DrawTest::TearDown();
    }
};
