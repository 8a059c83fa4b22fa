// A scene file that stores no lightmaps: the lighting geometry the writer
// gives it carries the blocks and uv2 that the load-time computation then
// gives the main objects, so what is drawn and what is lit agree.
#include <gtest/gtest.h>

#include <vector>

#include "render/lightmap_atlas.h"
#include "render/renderer_fixture.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_lightmap_compute.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_record.h"
#include "tools/writers/lighting_layout.h"
#include "tools/writers/sample_data.h"

namespace {

class ComputedLightingTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        sc = scene_record_construct();
    }
    void TearDown() override {
        scene_file_release_contents(sc);
        r3d_lightmaps_free_all(s);
        sc->renderer = nullptr;
        RendererTest::TearDown();
    }
    SceneRecord *sc = nullptr;
};

TEST_F(ComputedLightingTest, LightingGeometryCarriesTheComputedBlocks) {
    for (int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        SceneFileDescription d = scene_sample_level(false);
        // The pillar (slot 2) stands for an object with a skeleton, which the
        // computation leaves out: the description names it, the file need not.
        d.skeletons.push_back({2, ""});
        int32_t blocks = scene_writer_computed_lighting(&d, mode);
        EXPECT_GT(blocks, 8);
        std::vector<uint8_t> bytes = scene_write_file(d);
        ASSERT_TRUE(scene_read_file(sc, bytes.data(), bytes.size(), 0, nullptr));
        ASSERT_EQ(sc->first_count, 3);
        // Lighting geometry without a lightmap section: the loader computes.
        EXPECT_NE(sc->header.lit_geometry_kind, 0);
        EXPECT_EQ(sc->header.lightmap_kind, 0);

        sc->renderer = s;
        sc->lightmap_resolution_mode = mode;
        lightmap_recreate_textures(sc);
        for (int32_t i = 0; i < 2; i++) scene_compute_object_lightmaps(sc, i);
        EXPECT_EQ(s->lightmap_blocks.count, blocks);
        for (int32_t i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            const Mesh *lit = sc->first_split[i], *set = sc->first_set[i];
            ASSERT_NE(lit, nullptr);
            ASSERT_EQ(lit->face_count, set->face_count);
            for (int32_t f = 0; f < set->face_count; f++) {
                EXPECT_EQ(lit->faces[f].lightmap_block, set->faces[f].lightmap_block);
                EXPECT_EQ(lit->faces[f].direction_block, set->faces[f].direction_block);
            }
            for (int32_t v = 0; v < set->vertex_count; v++)
                for (int k = 0; k < 2; k++) EXPECT_NEAR(lit->vertices[v].uv2[k], set->vertices[v].uv2[k], 1e-4f);
        }
        // The pillar's lighting geometry keeps what the file had.
        EXPECT_EQ(sc->first_split[2]->faces[0].lightmap_block, d.lit_geometry[2].faces[0].lightmap_block);
        scene_file_release_contents(sc);
        r3d_lightmaps_free_all(s);
    }
}

}  // namespace
