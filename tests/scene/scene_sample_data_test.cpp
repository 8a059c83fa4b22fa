// The generator's sample data reads back: the texture bank with decodable
// textures and height maps, the small level in both forms, the room row.
#include "tools/writers/sample_data.h"

#include <cmath>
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

// The drawn lighting geometry of every lit object: each face has an area of
// its own inside its lightmap block, one texel clear of the block's border
// (the filter never reaches the atlas around it), and open zones are wound
// against their main object, as the draw passes cull them.
TEST_F(SceneSampleData, LightingGeometryGivesEveryFaceItsOwnLightmapArea) {
    const SceneFileDescription d = scene_sample_level(true);
    const float margin = 1.0f / float(d.lightmap_size);
    ASSERT_EQ(d.lit_geometry.size(), d.objects.size());
    for (size_t i = 0; i < d.objects.size(); i++) {
        SCOPED_TRACE(d.objects[i].name);
        const SceneWriterObject &object = d.objects[i], &lit = d.lit_geometry[i];
        ASSERT_EQ(lit.faces.size(), object.faces.size());
        for (size_t f = 0; f < lit.faces.size(); f++) {
            const SceneWriterFace &face = lit.faces[f];
            const float *a = lit.vertices[size_t(face.v[0])].uv2, *b = lit.vertices[size_t(face.v[1])].uv2,
                        *c = lit.vertices[size_t(face.v[2])].uv2;
            const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            EXPECT_GT(std::fabs(area), 1e-3f) << "face " << f;
            for (const float *p : {a, b, c})
                for (int k = 0; k < 2; k++) {
                    EXPECT_GE(p[k], margin - 1e-5f);
                    EXPECT_LE(p[k], 1.0f - margin + 1e-5f);
                }
            // Same corners; the winding turned for open zones only.
            const int32_t *o = object.faces[f].v;
            const Vec3 corners[3] = {lit.vertices[size_t(face.v[0])].pos, lit.vertices[size_t(face.v[1])].pos,
                                     lit.vertices[size_t(face.v[2])].pos};
            const bool turned = object.kind == 2;
            const int32_t order[3] = {o[0], o[turned ? 2 : 1], o[turned ? 1 : 2]};
            for (int k = 0; k < 3; k++) {
                const Vec3 want = object.vertices[size_t(order[k])].pos;
                EXPECT_TRUE(corners[k].x == want.x && corners[k].y == want.y && corners[k].z == want.z)
                    << "face " << f << " corner " << k;
            }
        }
    }
}

}  // namespace
