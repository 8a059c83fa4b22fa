// The chunked model format "QOV3Dv1.1": the chunk stream across the two packed
// blocks, every chunk kind, morph frames in both forms, animation keys, and
// the rejection of damaged and hostile streams with the model left unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "geometry/model.h"
#include "support/test_files.h"
#include "tools/writers/model_writer.h"

namespace {

// The pointer borrows the string's storage and is valid only while the string lives unchanged.
const uint8_t *bytes_of(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// `split` is the stream offset at which the second packed block begins. The file bytes are gone
// when this returns, so later checks read only what the model itself holds.
bool load_stream(Model *model, const std::string &stream, size_t split = std::string::npos) {
    std::string file = chunked_model(stream, split);
    return model_load_memory(model, bytes_of(file), file.size());
}

// A stream with one triangle mesh for object `id` and an INFO chunk before it.
TestBytes mesh_stream(uint32_t id = 3) {
    TestBytes b;
    b.text("INFO").i32(11).i32(22).i32(33);
    TestNode node;
    node.name = "body";
    node.parent = 7;
    node.position[0] = 5;
    node.rotation[1] = 3;  // stored x, y, z, w = (0, 3, 0, 4): length 5
    node.rotation[3] = 4;
    // The face lists three corners, smoothing group 9 and a texture number that needs more than 16
    // bits, so that both the clearing and the cutting can be checked.
    chunk_mesh(b, id, node, chunk_triangle(), {{0, 1, 2, 9, 0x12345}});
    return b;
}

TEST(ModelChunked, MeshAndPackedFramesAcrossBothBlocks) {
    TestBytes b = mesh_stream();
    // The box holds the minimum x, y, z followed by the maximum x, y, z.
    const float box[6] = {-1, -2, -3, 1, 2, 3};
    // Thirty set bits fill all three ten-bit fields of a packed position.
    const uint32_t all = 0x3FFFFFFF;
    // Two frames with one word per vertex. The second is the inverse of the first, so mixing up
    // frames or vertices would show. The name block contains a zero byte to prove that its length,
    // not a terminator, decides where it ends.
    chunk_ani2(b, 3, std::string("walk\0run", 8), box, {{0, all, 0}, {all, 0, all}}, 3);
    b.text("ENDF");
    // Split the stream in the middle of the MESH chunk: the blocks are joined.
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes, 70));
    ASSERT_EQ(model.objects.count, 1);
    ModelObject *o = model.objects.first;
    EXPECT_EQ(o->id, 3);
    EXPECT_STREQ(o->name, "body");
    EXPECT_EQ(o->parent, 7);
    EXPECT_EQ(o->flags, 0);
    EXPECT_EQ(o->info_a, 11);
    EXPECT_EQ(o->info_b, 22);
    EXPECT_EQ(model.info[2], 33);
    // Rotation stored x, y, z, w, held w, x, y, z, normalised.
    EXPECT_FLOAT_EQ(o->placement.rotation[0], 0.8f);
    EXPECT_FLOAT_EQ(o->placement.rotation[2], 0.6f);
    EXPECT_FLOAT_EQ(o->rest.rotation[0], 0.8f);
    EXPECT_EQ(o->placement.position[0], 5.0f);

    Mesh *m = o->mesh;
    ASSERT_NE(m, nullptr);
    // The mesh takes over the position of its node.
    EXPECT_EQ(m->position.x, 5.0f);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->face_count, 1);
    EXPECT_EQ(m->faces[0].texture, 0x2345);  // 16 bits kept
    EXPECT_EQ(m->faces[0].group, 0);
    EXPECT_EQ(m->faces[0].mode, 0);
    EXPECT_FLOAT_EQ(m->vertices[1].normal.z, -1.0f);
    EXPECT_EQ(m->vertices[2].colour[3], 1.0f);

    ASSERT_EQ(m->frame_count, 2);
    ASSERT_NE(m->tag_text, nullptr);
    // The comparison goes over all 8 bytes; a C string comparison would stop after "walk".
    EXPECT_EQ(std::string(m->tag_text, 8), std::string("walk\0run", 8));
    EXPECT_EQ(o->anim_value, 8);
    EXPECT_EQ(o->anim_count, 2);
    // A word of all ones decodes to the box's maximum, a zero word to its minimum.
    const float *f0 = m->frames[0], *f1 = m->frames[1];
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(f0[0 + a], box[a]);
        EXPECT_NEAR(f0[MESH_FRAME_FLOATS + a], box[3 + a], 1e-5);
        EXPECT_NEAR(f1[0 + a], box[3 + a], 1e-5);
        EXPECT_FLOAT_EQ(f1[MESH_FRAME_FLOATS + a], box[a]);
    }
    model_free_objects(&model);
}

TEST(ModelChunked, NormalsBySmoothingGroupInBothModes) {
    // Two triangles of different groups meeting at a right angle along x; the
    // shared corners take the normal of their own group, not a blend.
    TestBytes b;
    // Vertices 3 and 4 repeat the positions of 0 and 1. The first triangle lies in the plane z =
    // 0, the second in y = 0.
    std::vector<PlainVertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0},
                                  {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}};
    chunk_mesh(b, 1, TestNode{}, v, {{0, 1, 2, 1, 0}, {3, 5, 4, 2, 0}});
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        Model model;
        // The mode has to be set before loading, since the normals are worked out during the load.
        model.group_normals = mode;
        ASSERT_TRUE(load_stream(&model, b.bytes));
        const Mesh *m = model.objects.first->mesh;
        // Corners 0, 1, 2 have a right-handed cross product along +z, and the expected normal
        // points the opposite way. A blend of both groups would give about 0.707 in y and z
        // instead of a full 1.
        EXPECT_FLOAT_EQ(m->vertices[0].normal.z, -1.0f);
        EXPECT_FLOAT_EQ(m->vertices[1].normal.z, -1.0f);
        // Only the axis matters for the second triangle, so the sign is ignored.
        EXPECT_FLOAT_EQ(std::fabs(m->vertices[3].normal.y), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(m->vertices[4].normal.y), 1.0f);
        EXPECT_EQ(m->faces[1].group, 0);  // groups are cleared after the normals
        model_free_objects(&model);
    }
}

TEST(ModelChunked, TenBitFieldsDecodeSeparately) {
    TestBytes b = mesh_stream();
    // A box from 0 to 1023 makes one step of a ten-bit field exactly one unit, so decoded
    // coordinates equal the raw field values.
    const float box[6] = {0, 0, 0, 1023, 1023, 1023};
    // x sits in the top field, y in the middle and z in the lowest: the first word decodes to (1,
    // 2, 3), the second to (1023, 0, 0) and the third to (0, 0, 1023).
    chunk_ani2(b, 3, "", box, {{(1u << 20) | (2u << 10) | 3u, 1023u << 20, 1023u}}, 3);
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));
    const float *f = model.objects.first->mesh->frames[0];
    EXPECT_NEAR(f[0], 1.0f, 1e-4);
    EXPECT_NEAR(f[1], 2.0f, 1e-4);
    EXPECT_NEAR(f[2], 3.0f, 1e-4);
    EXPECT_NEAR(f[MESH_FRAME_FLOATS + 0], 1023.0f, 1e-2);
    EXPECT_NEAR(f[MESH_FRAME_FLOATS + 1], 0.0f, 1e-4);
    EXPECT_NEAR(f[2 * MESH_FRAME_FLOATS + 2], 1023.0f, 1e-2);
    model_free_objects(&model);
}

TEST(ModelChunked, FloatFramesOfAni3AndAnim) {
    TestBytes b = mesh_stream();
    // One frame of three vertices, stored as plain x, y, z floats without a box.
    chunk_ani3(b, 3, "a", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 3);
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));
    Mesh *m = model.objects.first->mesh;
    ASSERT_EQ(m->frame_count, 1);
    // The y of vertex 1 is the fifth stored float, 5.
    EXPECT_EQ(m->frames[0][MESH_FRAME_FLOATS + 1], 5.0f);
    EXPECT_STREQ(m->tag_text, "a");
    model_free_objects(&model);

    // ANIM with bit 0x40 replaces the frames: value a, vertex count, K frames.
    b.text("ANIM").u32(3).u32(2).u32(0).u32(0x40).i32(77).u32(3);
    for (int k = 0; k < 2 * 9; k++) b.f32(float(k));
    // The stream still contains the ANI3 chunk, so both chunks are read in order. A frame count of
    // 2, not 3, shows that the later one replaces the earlier frames instead of adding to them.
    ASSERT_TRUE(load_stream(&model, b.bytes));
    ModelObject *o = model.objects.first;
    ASSERT_EQ(o->mesh->frame_count, 2);
    // The z of the last vertex in the second frame is the last of the 18 floats, numbered from 0
    // to 17.
    EXPECT_EQ(o->mesh->frames[1][2 * MESH_FRAME_FLOATS + 2], 17.0f);
    EXPECT_EQ(o->anim_value, 77);
    EXPECT_EQ(o->anim_count, 2);
    model_free_objects(&model);
}

TEST(ModelChunked, AnimationKeysMergeByKeyId) {
    TestBytes b = mesh_stream();
    // Rotation keys (id, x, y, z, w) for keys 1 and 2.
    b.text("ANIM").u32(3).u32(2).u32(0).u32(1);
    b.u32(1).floats({0, 0, 0, 2});
    b.u32(2).floats({0, 3, 0, 4});
    // Position keys (id, x, y, z) for keys 2 and 5.
    b.text("ANIM").u32(3).u32(2).u32(0).u32(2);
    b.u32(2).floats({1, 2, 3});
    b.u32(5).floats({4, 5, 6});
    // A full key (id, position, rotation) for key 1.
    b.text("ANIM").u32(3).u32(1).u32(0).u32(0);
    // Key 1 already has a rotation from the first chunk; this record overwrites it and adds the
    // position.
    b.u32(1).floats({7, 8, 9}).floats({2, 0, 0, 0});
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));
    ModelObject *o = model.objects.first;
    EXPECT_EQ(o->anim_value, 33);  // the third INFO value
    // This is the record count of the last ANIM chunk, not the number of merged keys.
    EXPECT_EQ(o->anim_count, 1);
    // Five records carry only three different ids, and records with the same id fill in one key.
    // The assertion also guards the `next` pointers followed below.
    ASSERT_EQ(o->keys.count, 3);
    ModelKey *k1 = o->keys.first, *k2 = k1->next, *k5 = k2->next;
    EXPECT_EQ(k1->id, 1);
    EXPECT_EQ(k2->id, 2);
    EXPECT_EQ(k5->id, 5);
    EXPECT_FLOAT_EQ(k1->position[2], 9.0f);
    EXPECT_FLOAT_EQ(k1->rotation[0], 0.0f);  // (x 2) normalised: w 0, x 1
    EXPECT_FLOAT_EQ(k1->rotation[1], 1.0f);
    EXPECT_FLOAT_EQ(k2->rotation[0], 0.8f);
    EXPECT_FLOAT_EQ(k2->rotation[2], 0.6f);
    // Key 2 combines the rotation of the first chunk with the position of the second.
    EXPECT_FLOAT_EQ(k2->position[1], 2.0f);
    EXPECT_EQ(k5->rotation[0], 1.0f);  // a key without rotation gets the identity
    EXPECT_EQ(k5->position[0], 4.0f);
    model_free_objects(&model);
}

TEST(ModelChunked, MaterialsTexturesCamerasAndLights) {
    TestBytes b;
    b.text("HDR_").zeros(24);
    for (int k = 0; k < 2; k++) {
        b.text("MAT_");
        // A material is 13 four-byte values, 52 bytes. The second one is offset by 100, so its
        // last value is 100 + 12 = 112.
        for (int i = 0; i < 13; i++) b.i32(k * 100 + i);
    }
    // TEX_ stores only an id and a name, so the other texture fields must come out as defaults: 8
    // and 8, and an identity matrix. TE2_ stores all of them.
    b.text("TEX_").i32(4).cstring("stone.png");
    b.text("TE2_").i32(5).cstring("moss.png").i32(1).i32(2).floats({0.5f, 0.25f, 2, 3});
    for (int i = 0; i < 16; i++) b.f32(float(i));
    TestNode cam;
    cam.name = "camera";
    // The zero runs around the camera and light nodes are fields that the reader has to step over
    // by exactly the right number of bytes, or the next tag would be missed.
    b.text("CAM_").u32(0x11).zeros(8).u32(1);
    chunk_node(b, cam);
    b.zeros(12);
    TestNode lamp;
    lamp.name = "lamp";
    b.text("LIGH").u32(0x40).u32(2);
    chunk_node(b, lamp);
    b.zeros(4 + 20);
    b.text("XXXX");  // an unknown tag consumes its four bytes only
    b.text("MESH").u32(8).u32(9);  // bit 8: the node record only
    TestNode empty;
    empty.name = "empty";
    chunk_node(b, empty);
    b.text("INFO").i32(1).i32(2).i32(3);
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));
    ASSERT_EQ(model.materials.count, 2);
    EXPECT_EQ(model.materials.first->value.values[0], 0);
    EXPECT_EQ(model.materials.last->value.values[12], 112);
    ASSERT_EQ(model.textures.count, 2);
    const ModelTexture &t = model.textures.first->value;
    EXPECT_EQ(t.id, 4);
    EXPECT_STREQ(t.file_name, "stone.png");
    EXPECT_EQ(t.tex_a, 8);
    EXPECT_EQ(t.tex_b, 8);
    EXPECT_EQ(t.tex_floats[2], 1.0f);
    // In a 4 by 4 matrix stored as 16 values the diagonal is at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.tex_matrix.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    const ModelTexture &t2 = model.textures.last->value;
    EXPECT_STREQ(t2.file_name, "moss.png");
    EXPECT_EQ(t2.tex_b, 2);
    EXPECT_EQ(t2.tex_floats[1], 0.25f);
    EXPECT_EQ(t2.tex_matrix.m[15], 15.0f);
    ASSERT_EQ(model.objects.count, 3);
    EXPECT_STREQ(model.objects.first->name, "camera");
    EXPECT_EQ(model.objects.first->flags, 0x11);
    EXPECT_STREQ(model.objects.first->next->name, "lamp");
    ModelObject *e = model.objects.last;
    EXPECT_STREQ(e->name, "empty");
    EXPECT_EQ(e->mesh, nullptr);
    EXPECT_EQ(e->flags, 8);
    EXPECT_EQ(model.info[2], 3);  // the stream went on after the bit-8 MESH
    model_free_objects(&model);
}

TEST(ModelChunked, StreamEndsAtEndfOrAtTheEndOfTheBlocks) {
    TestBytes b;
    b.text("MAT_").zeros(52);
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));  // no ENDF
    EXPECT_EQ(model.materials.count, 1);
    model_free_objects(&model);
    b.text("ENDF").text("MAT_").zeros(52);  // nothing after ENDF is read
    // The split at byte 10 falls inside the values of the first material, so it loads only if the
    // two blocks are joined before parsing.
    ASSERT_TRUE(load_stream(&model, b.bytes, 10));
    EXPECT_EQ(model.materials.count, 1);
    model_free_objects(&model);
}

TEST(ModelChunked, SkinRecordsAreReadPast) {
    TestBytes b;
    TestNode node;
    // The final argument sets the flag that makes skin data follow the mesh.
    chunk_mesh(b, 1, node, chunk_triangle(), {{0, 1, 2, 0, 0}}, 4);
    b.i32(0);                                    // n >= 0: one record per vertex
    // Three vertices need three records, with counts 1, 0 and 2. Each count is followed by two
    // arrays of 12 bytes per entry, hence 24, 0 and 48 bytes.
    b.i32(1).zeros(24).i32(0).i32(2).zeros(48);  // c, c x 12, c x 12 bytes
    b.i32(3).zeros(24);                          // m and m x 8 bytes
    // Finding this material proves that the skin data was stepped over exactly.
    b.text("MAT_").zeros(52);
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));
    EXPECT_EQ(model.materials.count, 1);
    EXPECT_EQ(model.objects.first->mesh->vertex_count, 3);
    model_free_objects(&model);
}

TEST(ModelChunked, SecondMeshReplacesTheFirstAndLongNamesAreCut) {
    TestBytes b = mesh_stream();
    TestNode node;
    // The name is cut when stored, but all 3000 characters must still be consumed, otherwise the
    // node fields and the four vertices after it would be read from the wrong place.
    node.name = std::string(3000, 'n');
    chunk_mesh(b, 3, node, {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 1, 0, 0}},
               {{0, 1, 2, 0, 0}, {1, 3, 2, 0, 0}});
    Model model;
    ASSERT_TRUE(load_stream(&model, b.bytes));
    ASSERT_EQ(model.objects.count, 1);
    EXPECT_EQ(model.objects.first->mesh->vertex_count, 4);
    EXPECT_EQ(strlen(model.objects.first->name), size_t(MODEL_TEXT_MAX));
    model_free_objects(&model);
}

TEST(ModelChunked, WrongMagicOrMissingFileChangesNothing) {
    Model model;
    std::string file = chunked_model(mesh_stream().bytes);
    // This turns the final digit of the magic "QOV3Dv1.1" into a 2.
    file[8] = '2';
    EXPECT_FALSE(model_load_memory(&model, bytes_of(file), file.size()));
    EXPECT_FALSE(model_read_chunked((test_temp_dir() + "/none").c_str(), &model));
    EXPECT_EQ(model.objects.count, 0);
    std::string path = test_temp_dir() + "/good.qov";
    test_write_file(path, chunked_model(mesh_stream().bytes));
    // The same model object that went through both failures must still load a good file.
    EXPECT_TRUE(model_read_chunked(path.c_str(), &model));
    EXPECT_EQ(model.objects.count, 1);
    model_free_objects(&model);
}

// Streams that must be rejected, each with the model left as it was.
TEST(ModelChunked, HostileStreamsAreRejected) {
    // The stream is taken by value, so every case extends its own copy of the starting bytes.
    auto with = [](TestBytes b, auto &&extend) {
        extend(b);
        return b.bytes;
    };
    const float box[6] = {0, 0, 0, 1, 1, 1};
    // Each stream breaks one rule and keeps the rest valid, so a rejection points to that rule.
    // The case with 513 frames, for instance, supplies all 513 * 36 bytes, which leaves the frame
    // limit as the only reason to refuse it.
    struct Case {
        const char *what;
        std::string stream;
    } cases[] = {
        {"frames before any MESH", with(TestBytes{}, [&](TestBytes &b) { chunk_ani2(b, 3, "", box, {{0, 0, 0}}, 3); })},
        {"frame vertex count differs", with(mesh_stream(), [&](TestBytes &b) { chunk_ani2(b, 3, "", box, {{0, 0}}, 2); })},
        {"frames for another object", with(mesh_stream(), [&](TestBytes &b) { chunk_ani3(b, 4, "", {{0, 0, 0, 0, 0, 0, 0, 0, 0}}, 3); })},
        {"more frames than a mesh holds",
         with(mesh_stream(), [&](TestBytes &b) { b.text("ANIM").u32(3).u32(513).u32(0).u32(0x40).i32(0).u32(3).zeros(513 * 36); })},
        {"frame data cut short", with(mesh_stream(), [&](TestBytes &b) { chunk_ani3(b, 3, "", {{0, 0, 0, 0, 0, 0, 0, 0}}, 3); })},
        {"name block beyond the stream",
         with(mesh_stream(), [&](TestBytes &b) { b.text("ANI3").u32(3).u32(0).u32(0).u32(0x40).u32(1000).u32(3); })},
        {"keys beyond the stream", with(mesh_stream(), [&](TestBytes &b) { b.text("ANIM").u32(3).u32(1000000).u32(0).u32(1).zeros(20); })},
        {"face corner out of range",
         with(TestBytes{}, [&](TestBytes &b) { chunk_mesh(b, 1, TestNode{}, chunk_triangle(), {{0, 1, 3, 0, 0}}); })},
        {"negative face corner",
         with(TestBytes{}, [&](TestBytes &b) { chunk_mesh(b, 1, TestNode{}, chunk_triangle(), {{0, -1, 2, 0, 0}}); })},
        {"vertex count beyond the stream",
         with(TestBytes{}, [&](TestBytes &b) {
             b.text("MESH").u32(0).u32(1);
             chunk_node(b, TestNode{});
             // The count has to be compared with the bytes left before it is used: multiplied by a
             // vertex size it no longer fits in 32 bits.
             b.i32(0x7FFFFFFF).i32(1);
         })},
        {"negative face count",
         with(TestBytes{}, [&](TestBytes &b) {
             b.text("MESH").u32(0).u32(1);
             chunk_node(b, TestNode{});
             // With zero vertices the vertex count is valid, so only the negative face count can
             // cause the rejection.
             b.i32(0).i32(-1);
         })},
        {"negative skin count",
         with(TestBytes{}, [&](TestBytes &b) {
             chunk_mesh(b, 1, TestNode{}, chunk_triangle(), {{0, 1, 2, 0, 0}}, 4);
             b.i32(0).i32(-2);
         })},
        {"name without terminator", with(TestBytes{}, [&](TestBytes &b) { b.text("TEX_").i32(1).text("abc"); })},
        {"material cut short", with(TestBytes{}, [&](TestBytes &b) { b.text("MAT_").zeros(51); })},
        {"node cut short", with(TestBytes{}, [&](TestBytes &b) { b.text("CAM_").u32(0).zeros(8).u32(1).cstring("c").zeros(10); })},
        {"partial tag at the end", with(TestBytes{}, [&](TestBytes &b) { b.text("MAT_").zeros(52).text("EN"); })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        EXPECT_FALSE(load_stream(&model, c.stream));
        EXPECT_EQ(model.objects.count, 0);
        // Some cases fail late: the one with a partial tag has a complete MAT_ before the broken
        // end. A zero count shows that chunks already parsed do not reach the model.
        EXPECT_EQ(model.materials.count, 0);
        EXPECT_EQ(model.textures.count, 0);
    }
}

TEST(ModelChunked, DamagedBlocksAreRejected) {
    std::string good = chunked_model(mesh_stream().bytes);
    // Overwrites four bytes in little-endian order in a copy. The tests use it at offset 37, the
    // first block's packed length, and at 41, its raw size; the packed data starts at 45.
    auto set_u32 = [](std::string s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) s[at + i] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string damaged = good;
    // The low three bits of 0xFF announce a final block of type 3, which DEFLATE reserves, so
    // decoding must fail at once.
    damaged[45] = char(0xFF);  // the first bytes of the DEFLATE data
    damaged[46] = char(0xFF);
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"packed length beyond the file", set_u32(good, 37, 0x7FFFFFF0)},
        {"raw size larger than the data gives", set_u32(good, 41, 0x7FFFFFF0)},
        {"raw size without data", set_u32(good.substr(0, 37) + std::string(16, '\0'), 41, 100)},
        {"damaged DEFLATE data", damaged},
        {"second block missing", good.substr(0, good.size() - 8)},
        {"header only", good.substr(0, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        EXPECT_FALSE(model_load_memory(&model, bytes_of(c.file), c.file.size()));
        EXPECT_EQ(model.objects.count, 0);
    }
}

// Every cut of a sound file either fails cleanly or loads what it holds.
TEST(ModelChunked, EveryTruncationOfTheStreamIsSafe) {
    TestBytes b = mesh_stream();
    const float box[6] = {0, 0, 0, 1, 1, 1};
    chunk_ani2(b, 3, "names", box, {{1, 2, 3}}, 3);
    b.text("ANIM").u32(3).u32(1).u32(0).u32(0).u32(1).floats({1, 2, 3, 0, 0, 0, 1});
    b.text("TEX_").i32(1).cstring("t.png");
    // The shortened stream is packed anew each time, so the blocks stay sound and only the chunk
    // reader meets the cut. A cut at a chunk boundary, such as after the 16 bytes of INFO, may
    // load, so success is allowed here.
    for (size_t cut = 0; cut < b.bytes.size(); cut++) {
        Model model;
        bool ok = load_stream(&model, b.bytes.substr(0, cut));
        if (!ok) {
            EXPECT_EQ(model.objects.count, 0) << cut;
        }
        // Called after failures as well, when the model holds no objects.
        model_free_objects(&model);
    }
    std::string file = chunked_model(b.bytes);
    // Here the finished file itself is cut. Unlike a shortened stream, no proper prefix is valid,
    // because the second block must be complete too.
    for (size_t cut = 0; cut < file.size(); cut++) {
        Model model;
        EXPECT_FALSE(model_load_memory(&model, bytes_of(file), cut)) << cut;
        EXPECT_EQ(model.objects.count, 0);
    }
}

}  // namespace
