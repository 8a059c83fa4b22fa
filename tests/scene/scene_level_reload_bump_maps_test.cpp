// A second level loaded after the first one's renderer textures went with its
// texture group: the texture records the first level left marked as having
// height maps must not keep the second level from getting its bump maps, or
// its bump-lit surfaces sample empty slots and are drawn black.
#include <gtest/gtest.h>

#include "render/texture_manager.h"
#include "scene/scene_bump_maps.h"
#include "scene/scene_load.h"
#include "scene/scene_release.h"
#include "tests/scene/loaded_level_pixels.h"
#include "tools/sample_data/sample_levels.h"

namespace {

class LevelReloadBumpMaps : public LoadedLevelPixels {
  protected:
    LevelReloadBumpMaps() : LoadedLevelPixels(16) {}
};

TEST_F(LevelReloadBumpMaps, EveryUsedTextureHasItsBumpMapAfterTheLastLevelsTexturesWereReleased) {
    load(sample_bank_scene(), sample_hall_scene());
    ASSERT_FALSE(HasFatalFailure());
    // The game's level end: the scene released without its texture records,
    // then the level's renderer textures (the bump maps among them) freed;
    // the records keep their height maps marked, without pixels.
    scene_release_all(sc, 0);
    int32_t used = 0;
    for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
        if (!sc->textures[k].used)
            continue;
        ++used;
        tex_release_slot(s->textures, k + SCENE_NORMAL_MAP_OFFSET);
        TextureImage &heights = sc->textures[k + SCENE_HEIGHT_MAP_BASE];
        heights.used = 1;
        free(heights.pixels);
        heights.pixels = nullptr;
    }
    ASSERT_GT(used, 0);

    const std::string level = test_temp_dir() + "/again.vem";
    test_write_file(level, scene_write_file(sample_hall_scene()));
    bool ok = false;
    ASSERT_TRUE(scene_load(sc, level.c_str(), 0x2C, &ok));
    ASSERT_TRUE(ok);
    for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
        if (sc->textures[k].used) {
            EXPECT_NE(tex_slot_at(s->textures, k + SCENE_NORMAL_MAP_OFFSET), nullptr) << "texture " << k;
        }
    }
}

}  // namespace
