// Hand-made byte fixtures of the scene file, written here as hex so that the
// writer and the reader cannot share a misreading: the header-only file, a
// plain one-triangle record, a pack-mode-3 face word and the quantisation.
#include "scene/scene_file_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scene/scene_file_objects.h"
#include "scene_file_fixture.h"

namespace {

// 360 bytes: "VEM\0", a 256-byte banner of zeros, 16 int32 and 28 bytes and
// two int32, every presence field 0.
std::string header_hex(const std::string &words_hex, const std::string &bytes_hex) {
    std::string hex = "56454D00";
    hex += std::string(512, '0');
    hex += words_hex;
    hex += bytes_hex;
    hex += "00000000 00000000";
    return hex;
}

const std::string kZeroWords = std::string(128, '0');
const std::string kZeroBytes = std::string(56, '0');

using SceneFileHex = SceneFileTest;

TEST_F(SceneFileHex, HeaderOnlyFileIsComplete) {
    std::vector<uint8_t> file = hex_bytes(header_hex(kZeroWords, kZeroBytes));
    ASSERT_EQ(file.size(), 360u);
    ASSERT_TRUE(read(file));
    EXPECT_STREQ(s->header.engine_tag, "VEM");
    EXPECT_EQ(s->first_count, 0);
    EXPECT_EQ(s->second_count, 0);
    file.pop_back();
    EXPECT_FALSE(read(file));
    ASSERT_FALSE(rec.log.empty());
    EXPECT_NE(rec.log.back().find("header"), std::string::npos);
}

TEST_F(SceneFileHex, HeaderFieldsAtTheirOffsets) {
    // version 3 at 260, filter_kind 2 at 320, pack_mode 4 at 332, list_kind 1 at 351
    std::string words = "03000000" + std::string(14 * 8, '0') + "02000000";
    std::string bytes = std::string(16, '0') + "04" + std::string(36, '0') + "01";
    std::vector<uint8_t> file = hex_bytes(header_hex(words, bytes));
    ASSERT_EQ(file.size(), 360u);
    ByteReader r = byte_reader_make(file.data(), file.size());
    SceneFileHeader h;
    ASSERT_TRUE(scene_read_header(&r, &h));
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.filter_kind, 2);
    EXPECT_EQ(h.pack_mode, 4);
    EXPECT_EQ(h.list_kind, 1);
    EXPECT_EQ(h.second_set_version, 0);
    EXPECT_EQ(r.pos, 360u);
}

TEST_F(SceneFileHex, PlainOneTriangleRecord) {
    // version 1, filter_kind 0, pack_mode 0: section 13 in the plain form.
    std::string words = "01000000" + std::string(15 * 8, '0');
    std::string hex = header_hex(words, kZeroBytes);
    hex += "01000000";                                   // one object
    hex += "54524900" + std::string(248, '0');            // "TRI" in 128 bytes
    hex += "03000000 01000000";                          // 3 vertices, 1 face
    hex += "0000803F 00000040 00004040";                 // position 1, 2, 3
    hex += "00000000 00000000 00000000";                 // angles
    hex += "00000000";                                   // has_reflection
    hex += std::string(24 * 8, '0') + std::string(8 * 8, '0');  // planes, 8 ignored words
    hex += "00000000 02000000";                          // plane_count 0, kind 2
    hex += "0000803F 00000000 00000000 00000000 00000000";  // (1, 0, 0) uv (0, 0)
    hex += "00000000 0000803F 00000000 00000000 0000803F";  // (0, 1, 0) uv (0, 1)
    hex += "00000000 00000000 0000803F 0000803F 00000000";  // (0, 0, 1) uv (1, 0)
    hex += "00000000 01000000 02000000";                 // corners
    hex += "0500 0600 02 03 0000 07000000";              // texture 5, texture2 6, mode 2, mode2 3, group 7
    ASSERT_TRUE(read(hex_bytes(hex)));
    ASSERT_EQ(s->first_count, 1);
    Mesh *m = s->first_set[0];
    EXPECT_STREQ(m->name, "TRI");
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->face_count, 1);
    EXPECT_EQ(m->position.y, 2.0f);
    EXPECT_EQ(m->kind, 2);
    EXPECT_EQ(m->vertices[1].pos.y, 1.0f);
    EXPECT_EQ(m->vertices[2].uv[0], 1.0f);
    EXPECT_EQ(m->faces[0].v[2], 2);
    EXPECT_EQ(m->faces[0].texture, 5);
    EXPECT_EQ(m->faces[0].texture2, 6);
    EXPECT_EQ(m->faces[0].mode, 0);   // modes above 1 become 0
    EXPECT_EQ(m->faces[0].mode2, 3);
    EXPECT_EQ(m->faces[0].group, 0);  // groups are cleared
    EXPECT_GT(m->bound_radius, 0.9f);
    EXPECT_NE(m->faces[0].vp[0], nullptr);
}

TEST_F(SceneFileHex, PackMode3FaceWordFields) {
    SceneFaceWord w = scene_decode_face_word(0x0FFFFF);
    EXPECT_EQ(w.texture, 2047);
    EXPECT_EQ(w.group, 7);
    EXPECT_EQ(w.mode, 3);
    EXPECT_EQ(w.mode2, 15);
    w = scene_decode_face_word(0xF00000 | (5 << 11) | 9);
    EXPECT_EQ(w.texture, 9);
    EXPECT_EQ(w.group, 5);
    EXPECT_EQ(w.mode, 0);
    EXPECT_EQ(w.mode2, 0);
}

TEST_F(SceneFileHex, Quantisation) {
    EXPECT_EQ(SCENE_QUANT_STEP, 65537.0f / 4294967296.0f);
    EXPECT_EQ(scene_dequantise(-3.5f, 7.25f, 0), -3.5f);
    float top = (7.25f - -3.5f) + -3.5f;
    EXPECT_EQ(scene_dequantise(-3.5f, 7.25f, 65535), top);
    for (uint16_t q : {0, 1, 32768, 65535}) EXPECT_EQ(scene_dequantise(2.0f, 2.0f, q), 2.0f);
}

TEST_F(SceneFileHex, PackMode3LightingGeometryInColumns) {
    // lit_geometry_kind 2, version 1 with no objects would be refused, so a
    // packed section 11 and 13 of one triangle each in one-block forms.
    std::string words = "01000000" + std::string(9 * 8, '0') + "02000000" + std::string(5 * 8, '0');
    std::string bytes = std::string(16, '0') + "03" + std::string(38, '0');
    std::vector<uint8_t> file = hex_bytes(header_hex(words, bytes));
    // Section 11 raw block: u16 n=1; u16 vc=3, fc=1; position, angles; box;
    // 3 vertices of q xyz, uv, uv2; corners; face word; lightmap; direction.
    std::string lit = "0100 0300 0100" + std::string(48, '0') +
                      "00000000 00000000 00000000 0000803F 0000803F 0000803F";
    for (int v = 0; v < 3; v++) lit += (v == 1 ? "FFFF0000FFFF" : "000000000000") + std::string(32, '0');
    lit += "0000 0100 0200";
    lit += "FFFF0F";  // texture 2047, group 7, mode 3, mode2 15
    lit += "090000";  // lightmap block 9 (no +5 in the column form)
    lit += "0A0000";  // direction block 10
    std::vector<uint8_t> raw = hex_bytes(lit);
    // Stored blocks: DEFLATE "stored" blocks keep the raw bytes, made by hand.
    auto stored = [](const std::vector<uint8_t> &r) {
        std::vector<uint8_t> out = {uint8_t((r.size() + 5) & 0xFF), uint8_t((r.size() + 5) >> 8), 0, 0,
                                    uint8_t(r.size() & 0xFF), uint8_t(r.size() >> 8), 0, 0, 0x01,
                                    uint8_t(r.size() & 0xFF), uint8_t(r.size() >> 8),
                                    uint8_t(~r.size() & 0xFF), uint8_t((~r.size() >> 8) & 0xFF)};
        out.insert(out.end(), r.begin(), r.end());
        return out;
    };
    std::vector<uint8_t> block = stored(raw);
    file.insert(file.end(), block.begin(), block.end());
    // Section 13 raw block: one 64-byte-named triangle with kind 0.
    std::string main = "0100" + std::string(128, '0') + "0300 0100" + std::string(48, '0') + "00" +
                       std::string(192, '0') + "0000 0000" +
                       "00000000 00000000 00000000 0000803F 0000803F 0000803F";
    for (int v = 0; v < 3; v++) main += (v == 2 ? "00000000FFFF" : "FFFF00000000") + std::string(16, '0');
    main += "0000 0100 0200 0300 00 00 0000";
    block = stored(hex_bytes(main));
    file.insert(file.end(), block.begin(), block.end());
    ASSERT_TRUE(read(file)) << (rec.log.empty() ? "" : rec.log.back());
    Mesh *lit_mesh = s->first_split[0];
    ASSERT_NE(lit_mesh, nullptr);
    EXPECT_EQ(lit_mesh->faces[0].texture, 2047);
    EXPECT_EQ(lit_mesh->faces[0].group, 7);
    EXPECT_EQ(lit_mesh->faces[0].mode, 3);
    EXPECT_EQ(lit_mesh->faces[0].mode2, 15);
    EXPECT_EQ(lit_mesh->faces[0].lightmap_block, 9);
    EXPECT_EQ(lit_mesh->faces[0].direction_block, 10);
    EXPECT_EQ(lit_mesh->faces[0].v[1], 1);
    EXPECT_EQ(lit_mesh->vertices[1].pos.x, 1.0f);
    EXPECT_EQ(lit_mesh->vertices[1].pos.z, 1.0f);
    EXPECT_EQ(lit_mesh->vertices[1].pos.y, 0.0f);
    ASSERT_EQ(s->first_count, 1);
    EXPECT_EQ(s->first_set[0]->faces[0].texture, 3);
    EXPECT_EQ(s->first_set[0]->vertices[2].pos.z, 1.0f);
    EXPECT_EQ(s->first_set[0]->vertices[0].pos.x, 1.0f);
}

}  // namespace
