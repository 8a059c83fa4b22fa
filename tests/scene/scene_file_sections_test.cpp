// Writer-to-reader round trips of the sections around the object sets: text
// and table blocks, lists, the track block in all forms, settings, colours,
// plants, flags, lights, skeletons, bones, textures, height maps and the
// auxiliary block.
#include <gtest/gtest.h>

#include <cstring>

#include "base/png.h"
#include "scene/plant_records.h"
#include "scene/scene_track_block.h"
#include "scene_file_fixture.h"

namespace {

using SceneSections = SceneFileTest;

// Checks sections one group at a time: a test switches on the header fields it needs, fills the
// matching parts of a description, and compares the scene after the round trip. Tests that need
// object slots start from two_objects, the others from an empty header. Loops over forms release
// the contents at the end of each round. Where the writer takes a float as a raw word, bits
// supplies its bit pattern. The PNG test at the end calls the decoder directly, without a scene.
uint32_t bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

TEST_F(SceneSections, BlocksListsAndFlags) {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.has_text_block = 1;
    d.header.has_blob = 1;
    d.header.table_block_kind = 3;
    d.header.has_lightmap_skip = 1;
    d.header.list_kind = 2;
    d.header.second_flags_kind = 1;
    d.header.has_aux_block = 1;
    d.header.flag_340 = 9;
    d.text_block = "hello";
    d.blob = {1, 2, 3};
    // Given without a terminating zero, yet text_b must come back as a proper C string.
    d.table_block = {'t', 'b'};
    d.file_ints[15] = 77;
    d.lightmap_skip = {0, 1};
    // The second list is empty on purpose of the check on count: it must still take a slot, with
    // its id and no values.
    d.lists = {{4, {10, 11}, {{1, 2, 3}, {4, 5, 6}}}, {5, {}, {}}};
    d.second_flags = std::vector<uint8_t>(1024, 3);
    d.aux_block = {9, 8, 7, 6, 5};
    ASSERT_TRUE(read(d));
    EXPECT_STREQ(s->text_a, "hello");
    ASSERT_EQ(s->file_blob_size, 3);
    EXPECT_EQ(s->file_blob[2], 3);
    EXPECT_STREQ(s->text_b, "tb");
    EXPECT_EQ(s->file_ints[15], 77);
    EXPECT_EQ(s->lightmap_skip[1], 1);
    ASSERT_EQ(s->list_section_count, 2);
    EXPECT_EQ(s->list_sections[0].list_id, 4);
    EXPECT_EQ(s->list_sections[0].count, 2);
    EXPECT_EQ(s->list_sections[0].values[1], 11);
    EXPECT_EQ(s->list_sections[0].points[1].y, 5.0f);
    EXPECT_EQ(s->list_sections[1].count, 0);
    EXPECT_EQ(s->second_flag[1023], 3);
    // The file supplies 1024 flags, so index 1023 is the last one filled and the next must still
    // be 0.
    EXPECT_EQ(s->second_flag[1024], 0);
    ASSERT_EQ(s->unpacked_block_size, 5);
    EXPECT_EQ(s->unpacked_block[4], 5);
    EXPECT_EQ(s->file_byte_340, 9);
}

TEST_F(SceneSections, ListFormOneHasNoPoints) {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.list_kind = 1;
    d.lists = {{1, {3}, {{9, 9, 9}}}};
    // Old points are planted first, so the 0 below shows that form 1 clears them: it neither keeps
    // the 5 nor takes the 9 given to the writer.
    s->list_sections[0].points[0] = {5, 5, 5};
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->list_sections[0].values[0], 3);
    EXPECT_EQ(s->list_sections[0].points[0].x, 0.0f);
}

// Each form adds to the one before: keys and values from 2, rotations from 3, the w values of the
// first tracks from 4 and those of the second from 5. Forms 6 and 7 are expected to match 5 in the
// checked fields. Anything a form lacks must read as a default.
TEST_F(SceneSections, TrackBlockForms) {
    for (uint8_t form = 1; form <= 7; form++) {
        SCOPED_TRACE(form);
        SceneFileDescription d;
        d.header = scene_writer_empty_header();
        d.header.track_block_kind = form;
        SceneWriterTrackBlock &t = d.track;
        t.value_0 = 1.5f;
        // The index of the last key, not a count: 1 goes with the two keys and the two steps of
        // each track.
        t.last_key = 1;
        t.rate = 25;
        t.flags[7] = 1;
        t.values[8] = 3.0f;
        t.value_16 = 4.0f;
        t.keys = {{{1, 2, 3}, {}, {}, 0.5f}, {{}, {}, {7, 8, 9}, 0.25f}};
        SceneWriterTrack first;
        first.base_a = {1, 1, 1};
        first.steps = {{{1, 0, 0}, {}, {1, 0, 0, 0}, 6.0f}, {{2, 0, 0}, {}, {1, 0, 0, 0}, 7.0f}};
        SceneWriterTrack second;
        second.base_b = {2, 2, 2};
        second.steps = {{{}, {3, 0, 0}, {0.5f, 0.5f, 0, 0}, 8.0f}, {{}, {4, 0, 0}, {0, 1, 0, 0}, 9.0f}};
        t.first = {first};
        t.second = {second, second};
        ASSERT_TRUE(read(d)) << rec.log.back();
        const TrackBlock *r = s->track_block;
        // The scene points at one shared global record instead of allocating its own, so a later
        // read refills the same storage.
        ASSERT_EQ(r, &track_block_record);
        EXPECT_EQ(s->track_block_loaded, 1);
        EXPECT_EQ(r->value_0, 1.5f);
        EXPECT_EQ(r->last_key, 1);
        EXPECT_EQ(r->rate, 25);
        EXPECT_EQ(r->flags[7], 1);
        EXPECT_EQ(r->first_tracks, 1);
        EXPECT_EQ(r->second_tracks, 2);
        EXPECT_EQ(r->first_base_a[0].y, 1.0f);
        EXPECT_EQ(r->second_base_b[1].z, 2.0f);
        EXPECT_EQ(r->first_track_a[0][1].x, 2.0f);
        EXPECT_EQ(r->second_track_b[1][1].x, 4.0f);
        bool keys = form >= 2;
        EXPECT_EQ(r->values[8], keys ? 3.0f : 0.0f);
        EXPECT_EQ(r->key_c[1].z, keys ? 9.0f : 0.0f);
        EXPECT_EQ(r->key_values[0], keys ? 0.5f : 0.0f);
        bool first_w = form >= 4;
        EXPECT_EQ(r->first_track_w[0][1], first_w ? 7.0f : 0.0f);
        bool second_w = form >= 5;
        EXPECT_EQ(r->second_track_w[0][0], second_w ? 8.0f : 0.0f);
        // Rotations take four floats a step, so the offset 4 reaches step 1. It was written as (0,
        // 1, 0, 0); forms below 3 must give the identity (1, 0, 0, 0), with the scalar part first.
        const float *q = r->second_track_q[0] + 4;
        if (form >= 3) {
            EXPECT_EQ(q[0], 0.0f);
            EXPECT_EQ(q[1], 1.0f);
        } else {
            EXPECT_EQ(q[0], 1.0f);
            EXPECT_EQ(q[1], 0.0f);
        }
        scene_file_release_contents(s);
    }
}

// Covers the values that are conditional on a tag or a range. Tag 0xFF leaves file_block.a alone,
// so 1234 never arrives. The second word is read as an integer, -7, and the third as a float.
TEST_F(SceneSections, SettingsTags) {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.has_settings_block = 1;
    d.settings.lit_state[4] = 12;
    d.settings.tags[0] = 0xFF;  // keeps file_block.a
    d.settings.block_bits[0] = 1234;
    d.settings.block_bits[1] = uint32_t(-7);
    d.settings.block_bits[2] = bits(0.5f);  // below 1.0: becomes 5.0
    d.settings.tag_a = 2;                   // not 1: loader_value_a kept
    d.settings.loader_value_a = 99;
    d.settings.loader_value_b = 42;
    // Set beforehand so that keeping the old value (5) can be told from taking the file's (99).
    s->loader_value_a = 5;
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->lit_state[4], 12);
    EXPECT_EQ(s->file_block.a, 0);
    EXPECT_EQ(s->file_block.b, -7);
    EXPECT_EQ(s->file_block.c, 5.0f);
    EXPECT_EQ(s->loader_value_a, 5);
    EXPECT_EQ(s->loader_value_b, 42);
    // The second read goes over the loaded scene without a release. tag_a 1 now lets 99 replace 5,
    // and 2.5 is not below 1.0, so it is stored unchanged.
    d.settings.tag_a = 1;
    d.settings.block_bits[2] = bits(2.5f);
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->loader_value_a, 99);
    EXPECT_EQ(s->file_block.c, 2.5f);
}

TEST_F(SceneSections, ColourBlockAndItsLoadFlags) {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.has_view_block = 1;
    d.colours.ambient[0] = 0.5f;
    d.colours.sun_colour[2] = 0.25f;
    d.colours.view_block[3] = 8.0f;
    d.colours.sun_direction = {0, -1, 0};
    // With this flag the ambient and sun colours keep the values they had before the read, 0.1 and
    // 0.9, while the view block and the sun direction still come from the file.
    ASSERT_TRUE(read(d, SCENE_LOAD_KEEP_COLOURS));
    EXPECT_EQ(s->ambient_colour_a[0], 0.1f);
    EXPECT_EQ(s->sun_colour[2], 0.9f);
    EXPECT_EQ(s->view_block[3], 8.0f);
    EXPECT_EQ(s->sun_direction.y, -1.0f);
    // Changed by hand so that the next read must overwrite both ambient copies from the single
    // colour in the file, while the altered sun direction must survive.
    s->ambient_colour_b[0] = 0.7f;
    s->sun_direction = {1, 0, 0};
    ASSERT_TRUE(read(d, SCENE_LOAD_KEEP_SUN));
    EXPECT_EQ(s->ambient_colour_a[0], 0.5f);
    EXPECT_EQ(s->ambient_colour_b[0], 0.5f);
    EXPECT_EQ(s->sun_colour[2], 0.25f);
    EXPECT_EQ(s->sun_direction.x, 1.0f);
}

TEST_F(SceneSections, PlantForms) {
    for (uint8_t form = 1; form <= 3; form++) {
        SCOPED_TRACE(form);
        SceneFileDescription d;
        d.header = scene_writer_empty_header();
        d.header.plant_kind = form;
        SceneWriterPlant p;
        p.words[0] = 4;
        p.words[9] = int32_t(bits(1.5f));
        // Form 3 converts this word from float to integer by dropping the fraction, so -7.9
        // becomes -7 and not -8. The lower forms ignore it and use the top level, 4, as the
        // cluster level.
        p.words[10] = int32_t(bits(-7.9f));
        p.words[11] = 33;
        // Word 27 ends up as the fifth bump texture, in the parameters and in each instance alike.
        p.words[27] = 55;
        p.position = {1, 2, 3};
        p.top_only = 1;
        d.plants = {p, p};
        ASSERT_TRUE(read(d));
        ASSERT_EQ(s->plant_count, 2);
        const PlantParams *r = s->plant_params[1];
        EXPECT_EQ(r->top_level, 4);
        EXPECT_EQ(r->size, 1.5f);
        EXPECT_EQ(r->cluster_level, form == 3 ? -7 : 4);
        EXPECT_EQ(r->extra[0], form == 3 ? 33 : 0);
        EXPECT_EQ(r->bump_textures[4], 55);
        // Every instance slot of the plant must be filled, with the position repeated in each and
        // the same growth throughout. top_only arrives from form 2 on.
        for (const PlantInstance *instance : s->plants[1]) {
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(instance->position[2], 3.0f);
            EXPECT_EQ(instance->top_only, form >= 2 ? 1 : 0);
            EXPECT_EQ(instance->bump_textures[4], 55);
            EXPECT_EQ(instance->growth, s->plants[1][0]->growth);
        }
        scene_file_release_contents(s);
    }
}

TEST_F(SceneSections, LightsKeepRangeAndAttenuationApart) {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.light_version = 1;
    SceneWriterLight light;
    light.position = {1, 2, 3};
    light.colour[1] = 0.5f;
    light.range = 12.0f;
    light.attenuation = 0.05f;
    d.lights = {light, light};
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->light_count, 2);
    ASSERT_EQ(rec.lights.size(), 2u);
    EXPECT_EQ(rec.lights[1].index, 1);
    // The eight values are position at 0 to 2, colour at 3 to 5, range at 6 and attenuation at 7,
    // so colour[1] is found at 4.
    EXPECT_EQ(rec.lights[1].values[2], 3.0f);
    EXPECT_EQ(rec.lights[1].values[4], 0.5f);
    EXPECT_EQ(rec.lights[1].values[6], 12.0f);
    EXPECT_EQ(rec.lights[1].values[7], 0.05f);
}

// A level with two objects, so that the per-object sections have slots.
SceneFileDescription two_objects() {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.version = 1;
    d.objects = {writer_box("A", 1, 1, 1), writer_box("B", 2, 2, 2)};
    return d;
}

TEST_F(SceneSections, SkeletonsAndBones) {
    for (uint8_t kind = 1; kind <= 4; kind++) {
        SCOPED_TRACE(kind);
        SceneFileDescription d = two_objects();
        d.header.skeleton_kind = kind;
        d.header.has_bones = 1;
        // The bone block's version must suit the skeleton kind: kind 1 uses 0, kinds 2 and 3 use
        // 1001 and kind 4 uses 1002.
        int32_t version = kind == 1 ? 0 : kind == 4 ? 1002 : 1001;
        std::vector<SceneBoneRecord> chain(2);
        // The link is stored in both directions, as a child index in bone 0 and a parent index in
        // bone 1.
        chain[0].children = {1};
        chain[1].parent = 0;
        chain[1].position[0] = 3;
        d.skeletons = {{1, scene_bone_block(chain, version)}};
        // Bones go to object 0 and the skeleton to object 1, so a mix-up of slots shows. The first
        // of the three bones names 1 and 2 as its children.
        d.bones = {{0, {{{1, 0, 0}, {1, 2}}, {{2, 0, 0}, {}}, {{3, 0, 0}, {}}}}};
        ASSERT_TRUE(read(d)) << rec.log.back();
        ASSERT_NE(s->object_skeleton[1], nullptr);
        EXPECT_EQ(s->object_skeleton[0], nullptr);
        ASSERT_NE(s->object_skeleton[1]->root, nullptr);
        EXPECT_EQ(s->object_skeleton[1]->root->child_count, 1);
        EXPECT_EQ(s->object_skeleton[1]->root->children[0]->position.x, 3.0f);
        ASSERT_EQ(s->object_bone_count[0], 3);
        BoneNode *b0 = s->object_bones[0][0];
        EXPECT_EQ(b0->id, 0);
        EXPECT_EQ(b0->position.x, 1.0f);
        ASSERT_EQ(b0->child_count, 2);
        // Child indices become pointers to the object's own nodes, so the second child must be the
        // very node at index 2 and not a copy.
        EXPECT_EQ(b0->children[1], s->object_bones[0][2]);
        EXPECT_EQ(s->object_bones[0][2]->position.x, 3.0f);
        scene_file_release_contents(s);
    }
}

TEST_F(SceneSections, MorphFramesAndSkinInBothBlockForms) {
    // Pack mode 4 stays the same while the version changes, so both block layouts must give
    // identical results.
    for (int32_t version : {1, 3}) {
        SCOPED_TRACE(version);
        SceneFileDescription d = two_objects();
        d.header.version = version;
        d.header.pack_mode = 4;
        d.header.has_morph_frames = 1;
        d.header.has_skin = 1;
        std::vector<Vec3> frame0, frame1;
        for (const SceneWriterVertex &v : d.objects[1].vertices) {
            frame0.push_back({v.pos.x * 2, v.pos.y * 2, v.pos.z * 2});
            frame1.push_back({v.pos.x + 5, v.pos.y, v.pos.z});
        }
        d.morphs = {{1, {frame0, frame1}}};
        SceneWriterSkin skin;
        skin.slot = 0;
        // The skin has one entry for each vertex of its object; entries other than 3 keep their
        // defaults.
        skin.vertices.resize(d.objects[0].vertices.size());
        // 0x105 is 261, and its low byte is 5.
        skin.vertices[3].bones[1] = 0x105;  // the low byte is kept
        skin.vertices[3].weights[1] = 0.25f;
        d.skins = {skin};
        ASSERT_TRUE(read(d)) << rec.log.back();
        Mesh *m = s->first_set[1];
        ASSERT_EQ(m->frame_count, 2);
        EXPECT_EQ(m->frames[1][0], frame1[0].x);
        // The base mesh takes over frame 0, so the vertex has the doubled y and not the one the
        // object was written with.
        EXPECT_EQ(m->vertices[2].pos.y, frame0[2].y);
        // Floats 3 to 5 of a frame vertex are its normal, absent from the description; its squared
        // length must be 1.
        float n = m->frames[0][3] * m->frames[0][3] + m->frames[0][4] * m->frames[0][4] + m->frames[0][5] * m->frames[0][5];
        EXPECT_NEAR(n, 1.0f, 1e-4f);
        EXPECT_EQ(s->first_set[0]->vertices[3].bones[1], 5);
        EXPECT_EQ(s->first_set[0]->vertices[3].weights[1], 0.25f);
        scene_file_release_contents(s);
    }
}

TEST_F(SceneSections, TextureBanksWithMarkersAndHeightMaps) {
    uint8_t pixels[4 * 4 * 4];
    for (size_t i = 0; i < sizeof pixels; i++) pixels[i] = uint8_t(i * 3);
    std::vector<uint8_t> heights(64 * 64);
    for (size_t i = 0; i < heights.size(); i++) heights[i] = uint8_t(i);
    for (int j2k = 0; j2k < 2; j2k++) {
        SCOPED_TRACE(j2k);
        SceneFileDescription d;
        d.header = scene_writer_empty_header();
        d.header.texture_version = 2;
        d.header.has_height_maps = 1;
        d.header.filter_kind = 1;
        d.header.jpeg2000_textures = uint8_t(j2k);
        std::vector<uint8_t> image = j2k ? scene_writer_j2k(pixels, 4, 4, false, 100) : scene_writer_png(pixels, 4, 4, true);
        ASSERT_FALSE(image.empty());
        SceneWriterTexture t5;
        t5.slot = 5;
        t5.kind = 2;
        t5.quality = 90;
        t5.tag = 0x1234;
        t5.data = image;
        SceneWriterTexture t7 = t5;
        t7.slot = 7;
        t7.marker_before = true;
        d.textures = {t5, t7};
        // The second map is 16 texels wide, under the limit of 32 that applies to JPEG 2000, so it
        // loads only in the PNG round.
        d.height_maps = {{5, 64, 64, heights}, {7, 16, 64, std::vector<uint8_t>(16 * 64, 9)}};
        ASSERT_TRUE(read(d)) << rec.log.back();
        for (int32_t slot : {5, 7}) {
            const TextureImage &t = s->textures[slot];
            EXPECT_EQ(t.used, 1);
            EXPECT_EQ(t.kind, 2);
            EXPECT_EQ(t.quality, 90);
            EXPECT_EQ(t.tag, 0x1234);
            const uint8_t *data = j2k ? t.j2k_data : t.png_data;
            int32_t size = j2k ? t.j2k_size : t.png_size;
            // The size is asserted first, so the byte comparison cannot run past a shorter buffer.
            // The image stays in its encoded form and must match exactly.
            ASSERT_EQ(size, int32_t(image.size()));
            EXPECT_EQ(memcmp(data, image.data(), image.size()), 0);
        }
        // The slot between the two written textures must stay unused, even though a marker
        // precedes the second one.
        EXPECT_EQ(s->textures[6].used, 0);
        // Height maps share the texture array, 256 places above their texture's slot.
        const TextureImage &h5 = s->textures[5 + 256];
        ASSERT_EQ(h5.used, 1);
        ASSERT_EQ(h5.width, 64);
        EXPECT_EQ(memcmp(h5.pixels, heights.data(), heights.size()), 0);
        // A JPEG 2000 height map below 32 texels a side is skipped.
        EXPECT_EQ(s->textures[7 + 256].used, j2k ? 0 : 1);
        scene_file_release_contents(s);
    }
}

TEST_F(SceneSections, PngTextureDecodes) {
    // The alpha values are 255, 128, 0 and 4. The fully transparent pixel keeps its blue of 255,
    // so a decoder that multiplied colour by alpha would fail.
    uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4};
    std::vector<uint8_t> png = scene_writer_png(pixels, 2, 2, true);
    ImageBuffer image;
    ASSERT_TRUE(png_read_memory(png.data(), png.size(), &image));
    ASSERT_EQ(image.width, 2);
    EXPECT_EQ(memcmp(image.pixels, pixels, sizeof pixels), 0);
    // The caller owns the decoded pixels and gives them back with free.
    free(image.pixels);
}

}  // namespace
