// Damaged scene files, made by the writer and then given out-of-range values,
// cut or patched: each is refused with a message, and the scene is left empty
// (the sanitizer build checks that nothing leaks).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "scene_file_fixture.h"

namespace {

using SceneDamage = SceneFileTest;

// A level that uses every section.
SceneFileDescription full_level(uint8_t pack_mode, int32_t filter_kind, int32_t version) {
    // The level has to be valid as it stands, because each damage case changes one detail and
    // takes the refusal as proof that this detail was noticed. The cases reach in by index: object
    // 0 is the room, object 1 the pillar, added object 0 the crate, so reordering them here
    // changes what the cases damage.
    SceneFileDescription d;
    d.header = level_header();
    SceneFileHeader &h = d.header;
    h.pack_mode = pack_mode;
    h.filter_kind = filter_kind;
    h.version = version;
    h.second_set_version = version > 2 ? 2 : 1;
    h.has_text_block = 1;
    h.has_blob = 1;
    h.table_block_kind = 1;
    h.has_lightmap_skip = 1;
    h.list_kind = 2;
    h.track_block_kind = 7;
    h.has_settings_block = 1;
    h.plant_kind = 3;
    h.second_flags_kind = 2;
    h.skeleton_kind = 4;
    h.has_bones = 1;
    h.has_morph_frames = 1;
    h.has_skin = 1;
    h.texture_version = 2;
    h.has_height_maps = 1;
    h.has_aux_block = 1;
    h.has_light_modes = 1;
    h.second_face_kind = 1;
    d.blob = {1, 2, 3};
    d.lists = {{1, {1, 2}, {}}};
    d.track.last_key = 1;
    d.track.first.resize(1);
    d.plants.resize(2);
    SceneWriterObject room = writer_box("ROOM", 6, 3, 6, 1);
    room.kind = 2;
    SceneWriterObject pillar = writer_box("PILLAR", 1, 3, 1, 2);
    d.objects = {room, pillar};
    // One lighting geometry per object, with the same vertices and faces. A case that drops one
    // object leaves 1 object against 2 geometries, which must be refused.
    d.lit_geometry = d.objects;
    for (int b = 0; b < 2; b++) d.lightmaps.push_back({4, std::vector<uint8_t>(16 * 16 * 4, uint8_t(b))});
    SceneWriterObject crate = writer_box("CRATE", 1, 1, 1, 3);
    crate.tag_text = "PUSHABLE";
    crate.side_vectors = {{1, {}}};
    d.second_objects = {crate};
    d.lights.resize(2);
    // Both sides of the link agree: bone 0 lists 1 as its child and bone 1 names 0 as its parent.
    std::vector<SceneBoneRecord> chain(2);
    chain[0].children = {1};
    chain[1].parent = 0;
    d.skeletons = {{1, scene_bone_block(chain, 1002)}};
    // Two bones on slot 0, the first with the second as its child. Valid child indices are
    // therefore 0 and 1, which is why a case uses 2 as the index out of range.
    d.bones = {{0, {{{0, 0, 0}, {1}}, {{1, 0, 0}, {}}}}};
    // A morph frame needs one position for each vertex of its object, so the frame is taken from
    // the pillar, which is slot 1. The skin below follows the same rule with the vertices of the
    // room, slot 0.
    std::vector<Vec3> frame;
    for (const SceneWriterVertex &v : pillar.vertices) frame.push_back(v.pos);
    d.morphs = {{1, {frame, frame}}};
    d.skins = {{0, std::vector<SceneWriterSkinVertex>(room.vertices.size())}};
    uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SceneWriterTexture t;
    t.slot = 3;
    t.data = scene_writer_png(pixels, 2, 2, true);
    d.textures = {t};
    // Slot 3, 2 wide and 2 high, with 2 * 2 = 4 values. Raising the height to 3 asks for 6 values
    // and makes the map bigger than its data.
    d.height_maps = {{3, 2, 2, {1, 2, 3, 4}}};
    d.aux_block = {5, 6, 7};
    return d;
}

// The pointers are checked as well as the counts, since a count of zero alone would not show that
// a half-read object was taken out of its slot.
void expect_empty(SceneRecord *s) {
    EXPECT_EQ(s->first_count, 0);
    EXPECT_EQ(s->second_count, 0);
    // Four slots go past what full_level fills (two objects, one added object), so a stray entry
    // just behind the used ones shows up too.
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(s->first_set[i], nullptr);
        EXPECT_EQ(s->first_split[i], nullptr);
        EXPECT_EQ(s->second_set[i], nullptr);
        EXPECT_EQ(s->object_skeleton[i], nullptr);
    }
    // Slot 3 is the one full_level gives its texture; another slot would be empty even after a
    // good read.
    EXPECT_EQ(s->textures[3].used, 0);
    EXPECT_EQ(s->textures[3].png_data, nullptr);
    EXPECT_EQ(s->textures[259].pixels, nullptr);
    EXPECT_EQ(s->file_blob, nullptr);
    EXPECT_EQ(s->plant_params[0], nullptr);
    // The indices match the crate: added object 0, with side-vector set 1.
    EXPECT_EQ(s->second_buffers[0][1], nullptr);
}

// The baseline for the damage tests: were the undamaged level refused, their cases would pass
// without testing anything.
TEST_F(SceneDamage, IntactLevelsRead) {
    for (uint8_t pack : {0, 3, 4}) {
        SceneFileDescription d = full_level(pack, pack == 4 ? 2 : 0, pack == 4 ? 3 : 2);
        ASSERT_TRUE(read(d)) << rec.log.back();
        EXPECT_EQ(s->first_count, 2);
        EXPECT_EQ(s->textures[3].used, 1);
        // The next round reads into the same record, so the contents go first.
        scene_file_release_contents(s);
    }
}

TEST_F(SceneDamage, OutOfRangeValuesAreRefused) {
    struct Case {
        const char *name;
        std::function<void(SceneFileDescription &)> damage;
    };
    const Case cases[] = {
        {"texture slot 128", [](SceneFileDescription &d) { d.textures[0].slot = 128; }},
        {"texture slot -3", [](SceneFileDescription &d) { d.textures[0].slot = -3; }},
        {"texture quality 101", [](SceneFileDescription &d) { d.textures[0].quality = 101; }},
        {"1025 lights", [](SceneFileDescription &d) { d.lights.resize(1025); }},
        {"1025 list records", [](SceneFileDescription &d) { d.lists.resize(1025); }},
        {"65 list entries", [](SceneFileDescription &d) { d.lists[0].values.resize(65); }},
        {"2049 track tracks", [](SceneFileDescription &d) { d.track.second.resize(2049); }},
        {"last key -1", [](SceneFileDescription &d) { d.track.last_key = -1; }},
        {"keys beyond the data", [](SceneFileDescription &d) { d.track.last_key = 1000000; d.track.first.clear(); d.header.track_block_kind = 1; }},
        {"33 bones", [](SceneFileDescription &d) { d.bones[0].bones.resize(33); }},
        {"bone child out of range", [](SceneFileDescription &d) { d.bones[0].bones[0].children = {2}; }},
        {"bone child of itself", [](SceneFileDescription &d) { d.bones[0].bones[0].children = {0}; }},
        {"bone with two parents", [](SceneFileDescription &d) {
             // Bone 0 already lists bone 1 as its child. A third bone that lists it too gives it
             // two parents, while every index stays in range.
             d.bones[0].bones.resize(3);
             d.bones[0].bones[2].children = {1};
         }},
        {"bone cycle", [](SceneFileDescription &d) { d.bones[0].bones[1].children = {0}; }},
        {"bones of slot 2", [](SceneFileDescription &d) { d.bones[0].slot = 2; }},
        {"skeleton of slot -2", [](SceneFileDescription &d) { d.skeletons[0].slot = -2; }},
        {"damaged bone block", [](SceneFileDescription &d) { d.skeletons[0].block.resize(40); }},
        {"morph frames of slot 5", [](SceneFileDescription &d) { d.morphs[0].slot = 5; }},
        {"513 morph frames", [](SceneFileDescription &d) { d.morphs[0].frames.resize(513, d.morphs[0].frames[0]); }},
        {"short morph frame", [](SceneFileDescription &d) { d.morphs[0].frames[1].pop_back(); }},
        {"skin of slot 2", [](SceneFileDescription &d) { d.skins[0].slot = 2; }},
        {"skin of the wrong size", [](SceneFileDescription &d) { d.skins[0].vertices.pop_back(); }},
        {"2049 plants", [](SceneFileDescription &d) { d.plants.resize(2049); }},
        {"2049 objects", [](SceneFileDescription &d) {
             // Both lists grow together, so that their sizes still agree and the number of objects
             // is the only thing wrong.
             d.objects.resize(2049, d.objects[1]);
             d.lit_geometry.resize(2049, d.lit_geometry[1]);
         }},
        {"2049 added objects", [](SceneFileDescription &d) { d.second_objects.resize(2049, d.second_objects[0]); }},
        {"fewer objects than lighting geometries", [](SceneFileDescription &d) { d.objects.pop_back(); }},
        {"lighting geometry without objects", [](SceneFileDescription &d) {
             // The sections that name objects by slot are switched off along with the version, so
             // that a bone, skin, morph or skeleton slot is not what gets the file refused.
             d.header.version = 0;
             d.header.has_morph_frames = d.header.has_skin = d.header.has_bones = 0;
             d.header.skeleton_kind = 0;
         }},
        {"face index beyond the vertices", [](SceneFileDescription &d) { d.objects[1].faces[3].v[1] = 8; }},
        {"negative face index", [](SceneFileDescription &d) { d.second_objects[0].faces[0].v[0] = -1; }},
        {"lit face index beyond", [](SceneFileDescription &d) { d.lit_geometry[0].faces[0].v[2] = 100; }},
        {"side-vector set 4", [](SceneFileDescription &d) { d.second_objects[0].side_vectors[0].set = 4; }},
        {"lightmap size 3", [](SceneFileDescription &d) { d.lightmap_size = 3; }},
        {"lightmap size 256", [](SceneFileDescription &d) { d.lightmap_size = 256; }},
        {"form-3 size code 3", [](SceneFileDescription &d) {
             // The level normally has lightmap kind 1; the size code of a single block is tried
             // under kind 3, and only the second block is damaged, so the first must not settle
             // the result.
             d.header.lightmap_kind = 3;
             d.lightmaps[1].size_code = 3;
         }},
        {"height map 16385 wide", [](SceneFileDescription &d) { d.height_maps[0].width = 16385; }},
        {"height map bigger than its data", [](SceneFileDescription &d) { d.height_maps[0].height = 3; }},
        {"height map slot 128", [](SceneFileDescription &d) { d.height_maps[0].slot = 128; }},
        {"unknown pack mode", [](SceneFileDescription &d) { d.header.pack_mode = 2; }},
        {"2049 morph frames over 512", [](SceneFileDescription &d) {
             // Each of the 513 frames has one position per crate vertex, so the frames have the
             // right length and only their number is too high.
             d.second_objects[0].frames.assign(513, std::vector<Vec3>(d.second_objects[0].vertices.size()));
         }},
    };
    // Both settings are combinations that IntactLevelsRead accepts: pack 0 with filter 0 and
    // version 2, pack 4 with filter 2 and version 3.
    for (uint8_t pack : {0, 4}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pack ? " (PACK32!)" : " (plain)"));
            SceneFileDescription d = full_level(pack, pack ? 2 : 0, pack ? 3 : 2);
            c.damage(d);
            // Without this, a line logged for an earlier case would satisfy the check that the
            // refusal gave a message.
            rec.log.clear();
            EXPECT_FALSE(read(d));
            EXPECT_FALSE(rec.log.empty());
            expect_empty(s);
        }
    }
}

// These sizes are patched into the written bytes, since the description holds the blob as a vector
// and has no separate size to falsify.
TEST_F(SceneDamage, PatchedBytesAreRefused) {
    SceneFileDescription d = full_level(0, 0, 2);
    std::vector<uint8_t> file = scene_write_file(d);
    ASSERT_TRUE(read(file));
    scene_file_release_contents(s);
    struct Case {
        const char *name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Byte 4456, where the blob size starts in this plain file. The offset is fixed by hand and
    // has to follow any change to what full_level puts before the blob.
    const size_t blob = 360 + 4096;
    const Case cases[] = {
        {"negative blob size", blob, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"blob beyond the file", blob, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    // Read as little-endian 32-bit integers, the patches are -1 and 2147483647. Each goes into a
    // fresh copy, so the cases don't add up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = file;
        memcpy(&damaged[c.offset], c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(read(damaged));
        expect_empty(s);
    }
}

TEST_F(SceneDamage, TagTextWithoutEnd) {
    // A plain file that ends inside a tag text, and a packed block whose text
    // has no zero byte.
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.second_set_version = 1;
    d.header.has_tag_texts = 1;
    SceneWriterObject crate = writer_box("CRATE", 1, 1, 1);
    crate.tag_text = std::string(5000, 'A');
    d.second_objects = {crate};
    std::vector<uint8_t> file = scene_write_file(d);
    // The sum is 532, the offset of the first character of the tag text. The check below stops the
    // test if a layout change moves the text away from there.
    size_t text = 360 + 4 + 128 + 8 + 24 + 8;
    ASSERT_EQ(file[text], 'A');
    // Keeps 100 of the 5000 characters, so the data runs out before any terminating zero.
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(text + 100));
    EXPECT_FALSE(read(cut));
    expect_empty(s);
    // The whole text reads, kept to 4094 characters.
    ASSERT_TRUE(read(file)) << rec.log.back();
    // The other 906 of the 5000 characters are dropped, and the file is still accepted: a long
    // text is no damage, a text without an end is.
    EXPECT_EQ(strlen(s->second_set[0]->tag_text), 4094u);
    scene_file_release_contents(s);
}

TEST_F(SceneDamage, EveryCutIsRefused) {
    for (uint8_t pack : {0, 3, 4}) {
        SceneFileDescription d = full_level(pack, pack == 4 ? 2 : 1, pack == 3 ? 2 : 3);
        std::vector<uint8_t> file = scene_write_file(d);
        ASSERT_TRUE(read(file)) << rec.log.back();
        scene_file_release_contents(s);
        // About 300 cuts per file whatever its size: 30000 bytes give a step of 100, and a file
        // under 600 bytes is cut at every length.
        size_t step = std::max<size_t>(1, file.size() / 300);
        // Starts with the empty file and stops short of the full size, because the whole file is
        // valid.
        for (size_t n = 0; n < file.size(); n += step) {
            std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
            ASSERT_FALSE(read(cut)) << "cut at " << n << " of " << file.size();
            ASSERT_EQ(s->first_count, 0);
            ASSERT_EQ(s->textures[3].used, 0);
        }
    }
}

}  // namespace
