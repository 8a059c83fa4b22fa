// The generator's sample data reads back: the texture bank with decodable
// textures and height maps, the small level in both forms, the room row.
#include "tools/writers/sample_data.h"

#include <cstring>

#include "base/png.h"
#include "scene_file_fixture.h"

namespace {

using SceneSampleData = SceneFileTest;

TEST_F(SceneSampleData, BankTexturesDecode) {
    ASSERT_TRUE(read(scene_sample_bank())) << rec.log.back();
    for (int32_t i = 0; i < 4; i++) {
        const TextureImage &t = s->textures[i];
        ASSERT_EQ(t.used, 1);
        ASSERT_NE(t.png_data, nullptr);
        ImageBuffer image;
        ASSERT_TRUE(png_read_memory(t.png_data, size_t(t.png_size), &image));
        EXPECT_EQ(image.width, 64);
        free(image.pixels);
        EXPECT_EQ(s->textures[i + 256].width, 64);
        EXPECT_NE(s->textures[i + 256].pixels, nullptr);
    }
}

TEST_F(SceneSampleData, SmallLevelInBothForms) {
    for (bool pack32 : {false, true}) {
        SCOPED_TRACE(pack32);
        SceneFileDescription d = scene_sample_level(pack32);
        std::vector<uint8_t> bytes = scene_write_file(d);
        EXPECT_EQ(strstr(reinterpret_cast<const char *>(bytes.data()) + 4, "PACK32!") != nullptr, pack32);
        ASSERT_TRUE(read(bytes)) << rec.log.back();
        EXPECT_EQ(s->first_count, 3);
        EXPECT_EQ(s->second_count, 3);
        EXPECT_STREQ(s->first_set[0]->name, "ROOM A");
        EXPECT_EQ(s->first_set[0]->kind, 2);
        EXPECT_STREQ(s->second_set[1]->name, "TAG");
        EXPECT_STREQ(s->second_set[1]->tag_text, "CASE ACTION NEAR SET ENDLEVEL");
        EXPECT_EQ(s->light_count, 2);
        EXPECT_EQ(rec.lights[0].values[6], 12.0f);
        EXPECT_EQ(rec.blocks.size(), 7u);
        EXPECT_EQ(s->first_split[1]->faces[0].lightmap_block, 3);
        // Rooms face inward: the floor's normal points up (-Y).
        const Mesh *room = s->first_set[0];
        bool floor_up = false;
        for (int32_t f = 0; f < room->face_count; f++) {
            bool on_floor = true;
            for (int32_t k = 0; k < 3; k++) on_floor &= room->vertices[room->faces[f].v[k]].pos.y > 1.9f;
            if (on_floor) floor_up = room->faces[f].normal.y < -0.9f;
        }
        EXPECT_TRUE(floor_up);
        scene_file_release_contents(s);
        rec = SceneFileRecorder();
    }
}

TEST_F(SceneSampleData, RoomRow) {
    ASSERT_TRUE(read(scene_sample_rooms(16))) << rec.log.back();
    EXPECT_EQ(s->first_count, 16);
    EXPECT_EQ(s->light_count, 8);
    EXPECT_EQ(s->first_set[15]->position.x, 150.0f);
}

}  // namespace
