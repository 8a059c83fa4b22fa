// Writer-to-reader round trips of the object sections: lighting geometry,
// lightmap blocks, the main set and the second set in the plain, float and
// packed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene_file_fixture.h"

namespace {

using SceneObjects = SceneFileTest;

// Builds one two-object level, writes it in a given combination of pack mode, filter kind and
// versions, reads it back through the fixture and compares the scene with the description. A
// FormCase row picks the combination, level turns it into a description, and lit_of derives the
// lighting geometry from the main objects. Lightmap blocks are checked through the recorder rec,
// the meshes through the scene s. Tests that loop over forms release the scene's contents at the
// end of each round.
struct FormCase {
    const char *name;
    uint8_t pack_mode;
    int32_t filter_kind;
    int32_t version;
    int32_t second_set_version;
};

// Tests pick rows by index, so a row inserted in the middle would change what they check: 0 is
// plain, 2 the float form in blocks, 3 pack mode 3, 5 pack mode 4 and 6 pack mode 1.
const FormCase kForms[] = {
    {"plain", 0, 0, 2, 1},         {"float, one block", 0, 1, 2, 1}, {"float, blocks", 0, 2, 3, 2},
    {"PACK!", 3, 0, 2, 1},         {"PACK! blocks", 3, 1, 3, 2},     {"PACK32!", 4, 2, 3, 2},
    {"old packed", 1, 0, 2, 1},
};

// Starts from a full copy, so the lighting geometry has the same vertex and face order as its main
// object. Each face gets two neighbouring blocks: lit_of(room, 8) gives lightmap 8 and direction
// 9. The uv2 values 0.25 and 0.75 are exact in binary, which lets the forms that keep floats be
// compared without tolerance.
SceneWriterObject lit_of(const SceneWriterObject &main, int32_t block) {
    SceneWriterObject lit = main;
    for (SceneWriterVertex &v : lit.vertices) {
        v.uv2[0] = 0.25f;
        v.uv2[1] = 0.75f;
    }
    for (SceneWriterFace &f : lit.faces) {
        f.lightmap_block = block;
        f.direction_block = block + 1;
    }
    return lit;
}

SceneFileDescription level(const FormCase &form) {
    SceneFileDescription d;
    d.header = level_header();
    d.header.pack_mode = form.pack_mode;
    d.header.filter_kind = form.filter_kind;
    d.header.version = form.version;
    d.header.second_set_version = form.second_set_version;
    d.header.has_light_modes = 1;
    d.header.second_face_kind = 2;
    SceneWriterObject room = writer_box("ROOM", 10, 4, 10, 1);
    room.kind = 2;
    room.position = {1, 2, 3};
    room.plane_count = 1;
    room.planes[0][1] = -1;
    // The name matters: the packed forms treat an object named UNDERWATER specially when its faces
    // have lightmap block 0, as this one's do.
    SceneWriterObject pillar = writer_box("PILLAR UNDERWATER", 1, 4, 1, 2);
    d.objects = {room, pillar};
    d.lit_geometry = {lit_of(room, 8), lit_of(pillar, 0)};
    d.lightmap_size = 16;
    // Each block is filled with its own value, 40, 41 or 42, so a texel shows which block it came
    // from.
    for (int b = 0; b < 3; b++) {
        SceneWriterLightmapBlock block;
        block.texels.assign(16 * 16 * 4, uint8_t(40 + b));
        d.lightmaps.push_back(block);
    }
    SceneWriterObject crate = writer_box("CRATE", 1, 1, 1, 3);
    crate.light_mode = 9;
    crate.bump = true;
    crate.faces[0].texture2 = 4;
    crate.faces[1].mode = 1;
    crate.tag_text = "TAG PUSHABLE";
    // One side-vector entry for slot 2; the other slots have none and should read back as null.
    crate.side_vectors = {{2, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}}};
    SceneWriterObject tag = writer_box("TAG", 0.5f, 0.5f, 0.5f);
    tag.tag_text = "TELEPORT 3";
    d.second_objects = {crate, tag};
    SceneWriterLight light;
    light.position = {0, -2, 0};
    light.range = 12;
    light.attenuation = 0.05f;
    d.lights = {light};
    return d;
}

TEST_F(SceneObjects, LevelsInEveryForm) {
    for (const FormCase &form : kForms) {
        SCOPED_TRACE(form.name);
        SceneFileDescription d = level(form);
        ASSERT_TRUE(read(d)) << rec.log.back();
        bool packed = form.pack_mode != 0;
        bool plain = !packed && form.filter_kind == 0;
        // Unpacked forms store floats, and a tolerance of 0 makes EXPECT_NEAR demand equality.
        // Packed positions are quantised over the object's box, so the error grows with its size:
        // the factors 10 and 4 below are the room's width and height, giving 0.02 in x and 0.008
        // in y.
        float tolerance = packed ? 2e-3f : 0.0f;
        ASSERT_EQ(s->first_count, 2);
        ASSERT_EQ(s->second_count, 2);
        Mesh *room = s->first_set[0];
        EXPECT_STREQ(room->name, "ROOM");
        EXPECT_EQ(room->kind, 2);
        EXPECT_EQ(room->position.z, 3.0f);
        EXPECT_EQ(room->plane_count, 1);
        EXPECT_EQ(room->planes[0][1], -1.0f);
        // An assertion, not an expectation, because the loop below indexes the written vertices by
        // the mesh's count.
        ASSERT_EQ(room->vertex_count, int32_t(d.objects[0].vertices.size()));
        for (int32_t v = 0; v < room->vertex_count; v++) {
            EXPECT_NEAR(room->vertices[v].pos.x, d.objects[0].vertices[v].pos.x, tolerance * 10);
            EXPECT_NEAR(room->vertices[v].pos.y, d.objects[0].vertices[v].pos.y, tolerance * 4);
        }
        EXPECT_EQ(room->faces[5].texture, 1);
        EXPECT_GT(room->bound_radius, 5.0f);
        EXPECT_NE(room->faces[0].vp[0], nullptr);
        // Lighting geometry becomes first_split with its blocks.
        Mesh *lit = s->first_split[0];
        ASSERT_NE(lit, nullptr);
        EXPECT_EQ(lit->faces[0].lightmap_block, 8);
        EXPECT_EQ(lit->faces[0].direction_block, 9);
        // Only pack mode 1 is allowed an error here; the other packed forms must return 0.75
        // exactly.
        EXPECT_NEAR(lit->vertices[0].uv2[1], 0.75f, packed && form.pack_mode == 1 ? 1e-4f : 0.0f);
        EXPECT_EQ(s->first_parts[0], nullptr);
        // The packed forms mark the underwater object's unlit faces.
        EXPECT_EQ(s->first_split[1]->faces[0].lightmap_block, packed ? 1 : 0);
        // Lightmaps.
        EXPECT_EQ(rec.form, 1);
        EXPECT_EQ(rec.size, 16);
        ASSERT_EQ(rec.blocks.size(), 3u);
        EXPECT_EQ(rec.blocks[2].texels[100], 42);
        // Second set.
        Mesh *crate = s->second_set[0];
        EXPECT_STREQ(crate->name, "CRATE");
        EXPECT_EQ(crate->light_mode, 9);
        EXPECT_EQ(crate->draw_param, -1.0f);
        // The plain form is expected to read back 0 for bump and for the mode of face 1, although
        // the description sets both to 1. The other forms carry them.
        EXPECT_EQ(crate->bump, plain ? 0 : 1);
        EXPECT_EQ(crate->faces[0].texture, 3);
        EXPECT_EQ(crate->faces[0].texture2, 4);
        EXPECT_EQ(crate->faces[1].mode, plain ? 0 : 1);
        ASSERT_NE(crate->tag_text, nullptr);
        EXPECT_STREQ(crate->tag_text, "TAG PUSHABLE");
        ASSERT_NE(s->second_buffers[0][2], nullptr);
        // Element 1 of the three written vectors is (0, 1, 0), so its y tells it from its
        // neighbours.
        EXPECT_EQ(s->second_buffers[0][2]->v[1].y, 1.0f);
        EXPECT_EQ(s->second_buffers[0][0], nullptr);
        EXPECT_STREQ(s->second_set[1]->tag_text, "TELEPORT 3");
        EXPECT_EQ(s->light_count, 1);
        // The scene and the recorder are separate: releasing the contents does not replace rec, so
        // both are renewed before the next form.
        scene_file_release_contents(s);
        rec = SceneFileRecorder();
    }
}

// The crate in the description still has light mode 9, so reading 2 shows that the value came from
// the default and not from the object.
TEST_F(SceneObjects, LightModeDefaultsToTwo) {
    SceneFileDescription d = level(kForms[5]);
    d.header.has_light_modes = 0;
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->second_set[0]->light_mode, 2);
}

// Frame 0 shifts the crate by 1 in x and frame 1 triples it, so the two cannot be confused with
// each other or with the base shape. After the read the mesh vertices hold frame 0 instead of the
// base positions.
TEST_F(SceneObjects, SecondSetMorphFrames) {
    for (const FormCase &form : {kForms[0], kForms[2], kForms[5]}) {
        SCOPED_TRACE(form.name);
        SceneFileDescription d = level(form);
        SceneWriterObject &crate = d.second_objects[0];
        std::vector<Vec3> f0, f1;
        for (const SceneWriterVertex &v : crate.vertices) {
            f0.push_back({v.pos.x + 1, v.pos.y, v.pos.z});
            f1.push_back({v.pos.x * 3, v.pos.y * 3, v.pos.z * 3});
        }
        crate.frames = {f0, f1};
        ASSERT_TRUE(read(d)) << rec.log.back();
        Mesh *m = s->second_set[0];
        ASSERT_EQ(m->frame_count, 2);
        float tolerance = form.pack_mode ? 1e-3f : 0.0f;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            EXPECT_NEAR(m->vertices[v].pos.x, f0[size_t(v)].x, tolerance);
            // A frame holds six floats for each vertex with the position first, so v * 6 + 1 is
            // the y of vertex v. Frame 1 is three times as large, hence three times the tolerance.
            EXPECT_NEAR(m->frames[1][size_t(v) * 6 + 1], f1[size_t(v)].y, tolerance * 3);
        }
        scene_file_release_contents(s);
    }
}

TEST_F(SceneObjects, LightmapForms) {
    struct Case {
        int32_t form;
        int32_t filter_kind;
        uint8_t bits24;
    };
    const Case cases[] = {{2, 0, 0}, {2, 2, 0}, {3, 1, 0}, {3, 2, 1}, {3, 0, 1}, {5, 0, 0}};
    for (const Case &c : cases) {
        // The three numbers form one readable label: form 3, filter kind 2 and 24-bit on gives
        // 321.
        SCOPED_TRACE(c.form * 100 + c.filter_kind * 10 + c.bits24);
        SceneFileDescription d = level(kForms[0]);
        d.header.lightmap_kind = c.form;
        d.header.filter_kind = c.filter_kind;
        d.header.pack_mode = 3;
        d.header.lightmap_24bit = c.bits24;
        d.lightmaps.clear();
        const int32_t codes[] = {4, 2, 1, 4};
        // Bytes per texel in the file: form 5, and form 3 with the 24-bit flag, use three; the
        // rest use four.
        int32_t bytes = c.form == 5 || (c.form == 3 && c.bits24) ? 3 : 4;
        for (int32_t code : codes) {
            SceneWriterLightmapBlock b;
            // Form 2 gets full-size blocks only, while forms 3 and 5 mix sizes.
            b.size_code = c.form == 2 ? 4 : code;
            // The size code counts quarters of the 16-texel lightmap side, so codes 4, 2 and 1
            // give sides of 16, 8 and 4.
            int32_t side = b.size_code * 16 / 4;
            // Values step by 7 and wrap at 256, so a shifted or swapped byte fails the comparison;
            // adding the code makes blocks of different sizes differ.
            for (int32_t t = 0; t < side * side * bytes; t++) b.texels.push_back(uint8_t(t * 7 + code));
            d.lightmaps.push_back(b);
        }
        ASSERT_TRUE(read(d)) << rec.log.back();
        EXPECT_EQ(rec.form, c.form);
        // Form 5 uploads only blocks the used map marks: 0-7 always.
        ASSERT_EQ(rec.blocks.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            const RecordedLightmap &b = rec.blocks[i];
            const SceneWriterLightmapBlock &w = d.lightmaps[i];
            EXPECT_EQ(b.size_code, w.size_code);
            EXPECT_EQ(b.side, w.size_code * 4);
            // Form 5 hands on three bytes per texel. The other forms hand on four, so a 24-bit
            // form 3 block is widened and its fourth byte must be 255.
            int32_t out_bytes = c.form == 5 ? 3 : 4;
            EXPECT_EQ(b.bytes, out_bytes);
            size_t texels = size_t(b.side) * size_t(b.side);
            for (size_t t = 0; t < texels; t++) {
                for (int k = 0; k < bytes; k++) ASSERT_EQ(b.texels[t * out_bytes + k], w.texels[t * bytes + k]);
                if (bytes == 3 && out_bytes == 4) {
                    ASSERT_EQ(b.texels[t * 4 + 3], 255);
                }
            }
        }
        if (c.form == 3 || c.form == 5) {
            EXPECT_EQ(s->lightmap_size, 16);
        }
        scene_file_release_contents(s);
        rec = SceneFileRecorder();
    }
}

TEST_F(SceneObjects, Form5UsedMapDropsUnmarkedBlocks) {
    SceneFileDescription d = level(kForms[0]);
    d.header.lightmap_kind = 5;
    d.lightmaps.clear();
    // Fourteen blocks have indices 0 to 13, so a mark on 15 falls past the end, and 12 is the only
    // index left without a mark.
    for (int b = 0; b < 14; b++) {
        SceneWriterLightmapBlock block;
        block.texels.assign(16 * 16 * 3, uint8_t(b));
        d.lightmaps.push_back(block);
    }
    // Room faces: d = 9, l = 8 (d - 1): blocks 9 and 8; pillar: d = 1.
    // Block 12: face d = 10, l = 15 (d + 5): 10, 11, 13, 15 (dropped).
    d.lit_geometry[1].faces[0].direction_block = 10;
    d.lit_geometry[1].faces[0].lightmap_block = 15;
    ASSERT_TRUE(read(d)) << rec.log.back();
    std::vector<int32_t> uploaded;
    for (const RecordedLightmap &b : rec.blocks) uploaded.push_back(b.index);
    EXPECT_EQ(uploaded, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}));
    EXPECT_EQ(rec.dropped, (std::vector<int32_t>{12}));
}

// An empty section does not fail the read. Both lighting kinds in the scene's header become 0
// although the description set them, no block is counted, and the main objects still load.
TEST_F(SceneObjects, EmptyLightmapSectionClearsTheLightingKinds) {
    SceneFileDescription d = level(kForms[3]);
    d.lightmaps.clear();
    ASSERT_TRUE(read(d));
    EXPECT_EQ(s->header.lightmap_kind, 0);
    EXPECT_EQ(s->header.lit_geometry_kind, 0);
    EXPECT_EQ(rec.count, 0);
    EXPECT_EQ(s->first_count, 2);
}

// Without lighting geometry these forms still read successfully: no lightmap is counted,
// first_split stays null, and both main objects arrive.
TEST_F(SceneObjects, Forms3And5NeedLightingGeometry) {
    for (int32_t form : {3, 5}) {
        SceneFileDescription d = level(kForms[0]);
        d.header.lightmap_kind = form;
        d.header.lit_geometry_kind = 0;
        d.lit_geometry.clear();
        ASSERT_TRUE(read(d)) << rec.log.back();
        EXPECT_EQ(rec.count, 0);
        EXPECT_EQ(s->first_count, 2);
        EXPECT_EQ(s->first_split[0], nullptr);
        scene_file_release_contents(s);
    }
}

// With kind 1, the forms other than pack mode 3 add 5 to a block that is not 0, so direction 3
// becomes 8 and lightmap 0 stays 0. Pack mode 3 takes the numbers as written and keeps 3.
TEST_F(SceneObjects, OldLightingGeometryKindRaisesRowBlocksByFive) {
    for (const FormCase &form : {kForms[0], kForms[1], kForms[6], kForms[3]}) {
        SCOPED_TRACE(form.name);
        SceneFileDescription d = level(form);
        d.header.lit_geometry_kind = 1;
        d.lit_geometry[0].faces[0].lightmap_block = 0;
        d.lit_geometry[0].faces[0].direction_block = 3;
        ASSERT_TRUE(read(d)) << rec.log.back();
        bool columns = form.pack_mode == 3;
        EXPECT_EQ(s->first_split[0]->faces[0].lightmap_block, 0);
        EXPECT_EQ(s->first_split[0]->faces[0].direction_block, columns ? 3 : 8);
        scene_file_release_contents(s);
    }
}

// The same room is read plain and packed with bump mode on. Plain keeps its 12 triangles, two for
// each side of the box, and gets no parts; packed gets both a split mesh and parts.
TEST_F(SceneObjects, BumpModeSplitsPackedLightingGeometryOnly) {
    for (const FormCase &form : {kForms[0], kForms[3]}) {
        SCOPED_TRACE(form.name);
        SceneFileDescription d = level(form);
        d.header.bump_mode = 1;
        ASSERT_TRUE(read(d)) << rec.log.back();
        EXPECT_EQ(s->bump_mode, 1);
        Mesh *split = s->first_split[0];
        ASSERT_NE(split, nullptr);
        if (form.pack_mode == 0) {
            EXPECT_EQ(s->first_parts[0], nullptr);
            EXPECT_EQ(split->face_count, 12);
        } else {
            ASSERT_NE(s->first_parts[0], nullptr);
            // The 10-unit walls are tessellated down to edges of at most 4.
            EXPECT_GT(split->face_count, 12);
            // The split mesh shares no vertices between triangles, so it has exactly three for
            // each face.
            EXPECT_EQ(split->vertex_count, split->face_count * 3);
            EXPECT_EQ(split->vertices[0].colour[0], 1.0f);
            EXPECT_EQ(split->position.z, 3.0f);
        }
        scene_file_release_contents(s);
    }
}

TEST_F(SceneObjects, PlainLightingGeometryWithFaceMarks) {
    // Both options are set before the read, because the marks must already be in the faces when it
    // returns.
    scene_set_option(s, 0);
    scene_set_option(s, 4);
    SceneFileDescription d = level(kForms[0]);
    ASSERT_TRUE(read(d));
    // The description gives the pillar direction block 1, so the 2 comes from the marking. The
    // room's faces have lightmap 8 and keep their 9.
    EXPECT_EQ(s->first_split[1]->faces[0].direction_block, 2);  // lightmap 0: marked
    EXPECT_EQ(s->first_split[0]->faces[0].direction_block, 9);
}

TEST_F(SceneObjects, ProgressReports) {
    // Static storage lets the callback use the vector without a capture; clear then drops what an
    // earlier run in the same process left.
    static std::vector<std::pair<std::string, float>> reports;
    reports.clear();
    s->progress_callback = [](const char *step, float f) { reports.push_back({step, f}); };
    ASSERT_TRUE(read(level(kForms[5])));
    s->progress_callback = nullptr;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().first, "objects...");
    bool objects_added = false;
    // The step must appear with the exact fraction 0.4, but it may come anywhere among the
    // reports.
    for (auto &r : reports) objects_added |= r.first == "objects added..." && r.second == 0.4f;
    EXPECT_TRUE(objects_added);
}

}  // namespace
