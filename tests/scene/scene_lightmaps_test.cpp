// The loader's upload of a scene file's lights and lightmaps through a real
// device: light order (range and attenuation), the base lightmaps and the
// block allocation of every form.
#include "scene/scene_lightmaps.h"

#include "render/lightmap_atlas.h"
#include "render/renderer_fixture.h"
#include "scene/lightmap_cell_size.h"
#include "scene_file_fixture.h"

namespace {

// Writes a described scene to bytes, reads it through the renderer sink and checks what reaches
// the renderer's light slots and lightmap block list. Each test fills a SceneFileDescription and
// passes it to read(), which returns the reader's verdict. The scene record uses the fixture's
// renderer, so TearDown releases the scene's contents and the lightmaps first and clears the
// pointer before the base teardown runs.
class SceneLightmapsTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        sc = scene_record_construct();
        sc->renderer = s;
    }
    void TearDown() override {
        scene_file_release_contents(sc);
        r3d_lightmaps_free_all(s);
        sc->renderer = nullptr;
        RendererTest::TearDown();
    }
    bool read(const SceneFileDescription &d) {
        std::vector<uint8_t> bytes = scene_write_file(d);
        SceneRendererUpload upload;
        upload.scene = sc;
        SceneFileSink sink = scene_renderer_sink(&upload);
        return scene_read_file(sc, bytes.data(), bytes.size(), 0, &sink);
    }
    SceneRecord *sc = nullptr;
};

TEST_F(SceneLightmapsTest, LightsTakeRangeAndAttenuationInTheirPlaces) {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.light_version = 1;
    SceneWriterLight light;
    light.position = {1, 2, 3};
    light.colour[0] = 0.5f;
    // Range and attenuation get different values, so a read that swaps the two fails.
    light.range = 12.0f;
    light.attenuation = 0.05f;
    d.lights = {light};
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->lights[0].range, 12.0f);
    EXPECT_EQ(s->lights[0].attenuation, 0.05f);
    EXPECT_EQ(s->lights[0].position[2], 3.0f);
    EXPECT_EQ(s->light_used[0], 1);
}

TEST_F(SceneLightmapsTest, StoredBlocksTakeTheirPlacesInTheBlockList) {
    for (int32_t form : {1, 3, 5}) {
        SCOPED_TRACE(form);
        SceneFileDescription d;
        d.header = level_header();
        d.header.lightmap_kind = form;
        SceneWriterObject room = writer_box("ROOM", 4, 4, 4);
        d.objects = {room};
        d.lit_geometry = {room};
        d.lightmap_size = 16;
        int32_t bytes = form == 5 ? 3 : 4;
        // A block's side is four texels per code unit: code 2 gives 8 x 8 texels, 192 bytes at the
        // three bytes of form 5.
        for (int32_t code : {4, 4, 2, 1}) {
            SceneWriterLightmapBlock b;
            b.size_code = form == 1 ? 4 : code;
            int32_t side = b.size_code * 4;
            b.texels.assign(size_t(side * side * bytes), 200);
            d.lightmaps.push_back(b);
        }
        ASSERT_TRUE(read(d)) << (form);
        EXPECT_EQ(lightmap_cell_size, 16);
        EXPECT_EQ(s->lightmap_blocks.count, 4);
        // Index 2 is the first block whose code differs between the forms, 2 against form 1's
        // fixed 4, so its width shows which size was used.
        ListNode<LightmapBlock> *third = list_lightmap_block_at(&s->lightmap_blocks, 2);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->value.width, form == 1 ? 4 : 2);
        scene_file_release_contents(sc);
    }
}

}  // namespace
