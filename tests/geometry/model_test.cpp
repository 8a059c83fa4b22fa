// Model records and the single-object formats "3Dv1.0" and "B!": loading,
// the frame-count rule, the fixed-point decoding, the object list, releasing,
// and the rejection of damaged files with the model left unchanged.
#include "geometry/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/test_files.h"
#include "tools/writers/model_writer.h"

namespace {

// The pointer is into the string's own storage, so it is good only as long as the string lives and
// is not changed.
const uint8_t *bytes_of(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// A file built in the argument itself lives until the call returns, which is long enough for the
// load. The size is passed on its own because a model file may contain zero bytes.
bool load_bytes(Model *model, const std::string &file) { return model_load_memory(model, bytes_of(file), file.size()); }

// Each vertex is x, y, z, u, v. The three corners have different texture coordinates, so a mix-up
// of vertices or of u and v would show.
std::string triangle_plain() {
    return plain_model({{0, 0, 0, 0.25f, 0.5f}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {{0, 1, 2}});
}

// A square of two triangles in the z = 0 plane, as "B!" vertices.
std::vector<CompactVertex> compact_square() {
    // Positions count in 1/256 units and y changes sign on loading, so {256, -256, 0} becomes (1,
    // 1, 0). The corners therefore load as (0, 0), (1, 0), (1, 1) and (0, 1), with texture bytes 0
    // and 255 becoming 0.0 and 1.0.
    return {{0, 0, 0, 0, 0}, {256, 0, 0, 255, 0}, {256, -256, 0, 255, 255}, {0, -256, 0, 0, 255}};
}

// Goes through a file on disk, unlike most tests here, which hand the bytes to model_load_memory
// directly.
TEST(ModelPlain, TriangleLoadsAsOneObject) {
    std::string dir = test_temp_dir();
    std::string path = dir + "/tri.3d";
    test_write_file(path, triangle_plain());
    Model model;
    ASSERT_TRUE(model_load(&model, path.c_str()));
    ASSERT_EQ(model.objects.count, 1);
    ModelObject *o = model.objects.first;
    EXPECT_EQ(o->id, 0);
    EXPECT_STREQ(o->name, "OBJECT");
    EXPECT_EQ(o->flags, 1);
    // -1 marks an object without a parent; 0 would not do, as it is a valid id and the one this
    // object has.
    EXPECT_EQ(o->parent, -1);
    EXPECT_EQ(o->placement.rotation[0], 1.0f);
    EXPECT_EQ(o->placement.scale[2], 1.0f);
    EXPECT_EQ(o->rest.rotation[0], 1.0f);
    ASSERT_NE(o->mesh, nullptr);
    Mesh *m = o->mesh;
    EXPECT_STREQ(m->name, "OBJECT");
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->face_count, 1);
    EXPECT_EQ(m->frame_count, 0);
    EXPECT_EQ(m->vertices[0].uv[0], 0.25f);
    EXPECT_EQ(m->vertices[0].uv[1], 0.5f);
    for (int i = 0; i < 3; i++) {
        // The vertices given to the writer have no colour, so the loader has to fill in all the
        // components itself.
        for (float c : m->vertices[i].colour) EXPECT_EQ(c, 1.0f);
        // (p2 - p0) x (p1 - p0) = (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
        EXPECT_FLOAT_EQ(m->vertices[i].normal.z, -1.0f);
    }
    EXPECT_FLOAT_EQ(m->faces[0].normal.z, -1.0f);
    // A face holds pointers into the mesh's own vertex array besides its corner numbers. Moving or
    // reallocating that array without linking the faces again would leave them dangling.
    EXPECT_EQ(m->faces[0].vp[2], &m->vertices[2]);
    model_free_objects(&model);
    EXPECT_EQ(model.objects.count, 0);
    EXPECT_EQ(model.objects.first, nullptr);
}

// The frames are counted from the bytes left after the faces. One frame of this square takes 4
// vertices x 16 bytes = 64 bytes, and an incomplete frame at the end is dropped: 64 + 63 = 127
// bytes give one frame. The name follows the count, "OBJECT" without frames and "MORPH" with at
// least one.
TEST(ModelCompact, FrameCountFollowsTheFileSize) {
    auto square = compact_square();
    std::vector<std::vector<uint16_t>> faces = {{0, 1, 2}, {0, 2, 3}};
    auto lifted = square;
    for (auto &v : lifted) v.z = 512;  // frame 2 sits at z = 2
    struct Case {
        std::vector<std::vector<CompactVertex>> frames;
        size_t tail;
        int expected_frames;
        const char *name;
    } cases[] = {
        {{}, 0, 0, "OBJECT"},
        {{square, lifted}, 0, 2, "MORPH"},
        {{square}, 4 * 16 - 1, 1, "MORPH"},  // 2 x 4 x 16 - 1 bytes after the faces
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected_frames);
        Model model;
        // A failed ASSERT leaves the whole test, so the lines below can rely on there being a
        // first object with a mesh.
        ASSERT_TRUE(load_bytes(&model, compact_model(square, faces, c.frames, c.tail)));
        Mesh *m = model.objects.first->mesh;
        EXPECT_EQ(m->frame_count, c.expected_frames);
        EXPECT_STREQ(m->name, c.name);
        EXPECT_STREQ(model.objects.first->name, c.name);
        if (c.expected_frames == 2) {
            // A frame is a flat array with MESH_FRAME_FLOATS floats for each vertex, the position
            // first and the normal from offset 3. Vertex 2 of the square is {256, -256}, raised to
            // z = 512, so it should read (1, 1, 2).
            EXPECT_FLOAT_EQ(m->frames[1][2 * MESH_FRAME_FLOATS + 0], 1.0f);
            EXPECT_FLOAT_EQ(m->frames[1][2 * MESH_FRAME_FLOATS + 1], 1.0f);  // y negated
            EXPECT_FLOAT_EQ(m->frames[1][2 * MESH_FRAME_FLOATS + 2], 2.0f);
            // The frames' normals are computed with the mesh's.
            EXPECT_FLOAT_EQ(std::fabs(m->frames[0][5]), 1.0f);
            // Both frames are flat in z, so the normal is all z, with length 1. Its sign depends
            // on the winding and is left open here.
            EXPECT_FLOAT_EQ(std::fabs(m->frames[1][5]), 1.0f);
        }
        model_free_objects(&model);
    }
}

TEST(ModelCompact, FixedPointPositionsAndByteTextureCoordinates) {
    // One vertex covers each conversion: x 256 / 256 = 1, y the same but negated, z -512 / 256 =
    // -2, u 255 / 255 = 1 and v 51 / 255 = 0.2. The other two vertices only complete the face.
    std::vector<CompactVertex> vertices = {{256, 256, -512, 255, 51}, {0, 0, 0, 0, 0}, {0, 512, 0, 0, 0}};
    Model model;
    ASSERT_TRUE(load_bytes(&model, compact_model(vertices, {{0, 1, 2}})));
    const MeshVertex &v = model.objects.first->mesh->vertices[0];
    EXPECT_FLOAT_EQ(v.pos.x, 1.0f);
    EXPECT_FLOAT_EQ(v.pos.y, -1.0f);
    EXPECT_FLOAT_EQ(v.pos.z, -2.0f);
    EXPECT_FLOAT_EQ(v.uv[0], 1.0f);
    EXPECT_FLOAT_EQ(v.uv[1], 0.2f);
    model_free_objects(&model);
}

TEST(ModelLoad, MissingFileAndUnknownMagicLeaveTheModelAlone) {
    Model model;
    // The model starts out loaded, so that a failed load which cleared or replaced its object
    // would be noticed.
    ASSERT_TRUE(load_bytes(&model, triangle_plain()));
    Mesh *mesh = model.objects.first->mesh;
    std::string dir = test_temp_dir();
    EXPECT_FALSE(model_load(&model, (dir + "/missing.3d").c_str()));
    // On some systems a folder can be opened for reading and fails only at the first read, so this
    // may take another path than the missing file does.
    EXPECT_FALSE(model_load(&model, dir.c_str()));  // a folder
    test_write_file(dir + "/other.3d", std::string("XYZ something else entirely"));
    EXPECT_FALSE(model_load(&model, (dir + "/other.3d").c_str()));
    EXPECT_FALSE(load_bytes(&model, ""));
    EXPECT_EQ(model.objects.count, 1);
    // Comparing the pointer shows that the very same mesh is still there, not an equal one built
    // again.
    EXPECT_EQ(model.objects.first->mesh, mesh);
    model_free_objects(&model);
}

// The sink receives the vector through its user pointer. Area and text are joined into one string,
// so a single comparison checks both.
void collect_log(const char *area, const char *text, void *user) {
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

// A file that is there but holds no model is reported on the log channel, by
// its path, under the geometry area; a missing file is only a false result.
TEST(ModelLoad, RejectedFileIsReportedOnTheLogChannel) {
    std::string dir = test_temp_dir();
    test_write_file(dir + "/other.3d", std::string("XYZ something else entirely"));
    std::vector<std::string> lines;
    // The sink is global and keeps the address of a local vector, so it has to be removed before
    // the test ends. Only EXPECTs, which do not return, stand between here and the reset; an
    // ASSERT among them could leave the sink pointing at a dead vector.
    log_set_sink(collect_log, &lines);
    Model model;
    EXPECT_FALSE(model_load(&model, (dir + "/missing.3d").c_str()));
    EXPECT_FALSE(model_load(&model, (dir + "/other.3d").c_str()));
    log_set_sink(nullptr, nullptr);
    // Exactly one line for two failed loads is what shows that the missing file logged nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "geometry: model_load: \"" + dir + "/other.3d\" is not a valid model file");
}

TEST(ModelLoad, DamagedSingleObjectFilesAreRejected) {
    auto square = compact_square();
    std::string plain = triangle_plain();
    // Written without frames, so the faces are the last bytes of the file and cutting 3 bytes off
    // damages the last face.
    std::string compact = compact_model(square, {{0, 1, 2}, {0, 2, 3}});
    // With a single vertex a frame is just 16 bytes, so this tail makes 513 frames, more than a
    // mesh takes, in a file of only a few kilobytes.
    std::string too_many_frames = compact_model({{0, 0, 0, 0, 0}}, {}, {}, 513 * 16);
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"plain: truncated vertices", plain.substr(0, 18 + 20 * 2)},
        {"plain: truncated faces", plain.substr(0, plain.size() - 1)},
        {"plain: header only", plain.substr(0, 12)},
        {"plain: negative vertex count", plain_model({}, {}, -1, 0)},
        {"plain: negative face count", plain_model({{0, 0, 0, 0, 0}}, {}, 1, -5)},
        {"plain: huge vertex count", plain_model({}, {}, 0x7FFFFFFF, 0)},
        {"plain: corner beyond the vertices", plain_model({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}, {{0, 1, 3}})},
        {"plain: negative corner", plain_model({{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}, {{0, -1, 2}})},
        {"B!: no vertices", compact_model({}, {})},
        {"B!: corner beyond the vertices", compact_model(square, {{0, 1, 4}})},
        {"B!: truncated faces", compact.substr(0, compact.size() - 3)},
        {"B!: header only", compact.substr(0, 6)},
        {"B!: more frames than a mesh holds", too_many_frames},
    };
    // Each case gets a fresh model, so a count other than 0 means that the rejected file left an
    // object behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        EXPECT_FALSE(load_bytes(&model, c.file));
        EXPECT_EQ(model.objects.count, 0);
        EXPECT_EQ(model.objects.first, nullptr);
    }
}

TEST(ModelLoad, ReloadingReplacesTheObjectsMeshAndName) {
    Model model;
    ASSERT_TRUE(load_bytes(&model, triangle_plain()));
    auto square = compact_square();
    // The second file is of the other format and has one frame, so vertex count and name both have
    // to change. The count of 1 shows that the existing object is filled again and no second one
    // is appended.
    ASSERT_TRUE(load_bytes(&model, compact_model(square, {{0, 1, 2}, {0, 2, 3}}, {square})));
    ASSERT_EQ(model.objects.count, 1);
    EXPECT_STREQ(model.objects.first->name, "MORPH");
    EXPECT_EQ(model.objects.first->mesh->vertex_count, 4);
    // A damaged file now leaves the loaded object exactly as it is.
    Mesh *mesh = model.objects.first->mesh;
    // Corner 9 does not exist among four vertices. The old mesh must not be released until the new
    // file has passed this check.
    EXPECT_FALSE(load_bytes(&model, compact_model(square, {{0, 1, 9}})));
    EXPECT_EQ(model.objects.first->mesh, mesh);
    model_free_objects(&model);
}

// A global, because the release hook is a plain function pointer with no room for user data. The
// test sets it back to 0 before counting.
int released_render_objects = 0;

// Must not look at its argument: the test passes the addresses of single chars in place of render
// objects.
void count_release(RenderObject *) { released_render_objects++; }

// The assertions cover the lists, the counts and the hook. That the buffers, meshes and keys are
// really freed shows only in a build that checks for leaks.
TEST(ModelRecords, FreeObjectsReleasesEverythingAnObjectOwns) {
    Model model;
    ModelObject *a = model_object_append(&model.objects, 5);
    ModelObject *b = model_object_append(&model.objects, 7);
    model_object_set_name(a, "first");
    // From here on the object owns the buffer, so the test does not free it.
    a->buffer = malloc(32);
    a->buffer_size = 32;
    a->mesh = mesh_new();
    mesh_alloc(a->mesh, 3, 1);
    ModelKey *key = model_key_append(&b->keys, 1);
    key->rotation = static_cast<float *>(calloc(4, sizeof(float)));
    key->position = static_cast<float *>(calloc(3, sizeof(float)));
    // A second key that gets no arrays from the test, so releasing has to cope with keys that
    // carry no data.
    model_key_append(&b->keys, 2);
    EXPECT_EQ(b->keys.count, 2);
    list_append(&model.materials, ModelMaterial{});
    ModelTexture texture{};
    // The cast is harmless because model_texture_append copies the name; releasing the literal
    // itself would be an error.
    texture.file_name = const_cast<char *>("wood.png");
    model_texture_append(&model.textures, texture);
    EXPECT_NE(model.textures.first->value.file_name, texture.file_name);  // a copy

    // Render objects belong to the renderer, which releases them through its hook.
    static char fake_a, fake_b;
    b->robj_a = reinterpret_cast<RenderObject *>(&fake_a);
    b->robj_b = reinterpret_cast<RenderObject *>(&fake_b);
    // The hook is global too. It is taken away again after the release, so that later tests do not
    // call count_release.
    model_render_object_release = count_release;
    released_render_objects = 0;
    model_free_objects(&model);
    model_render_object_release = nullptr;
    // Two calls, one for each pointer of b; object a has no render objects and adds none.
    EXPECT_EQ(released_render_objects, 2);
    EXPECT_EQ(model.objects.count, 0);
    EXPECT_EQ(model.objects.first, nullptr);
    EXPECT_EQ(model.objects.last, nullptr);
    EXPECT_EQ(model.materials.count, 0);
    EXPECT_EQ(model.textures.count, 0);
    // Once the list's nodes are gone, a remembered position must not survive them, so it goes back
    // to -1.
    EXPECT_EQ(model.textures.cached_index, -1);
}

TEST(ModelRecords, ObjectConstructionAndLookupById) {
    ModelObjectList list;
    ModelObject *a = model_object_append(&list, 3);
    EXPECT_EQ(a->parent, -1);
    EXPECT_EQ(a->mesh, nullptr);
    EXPECT_EQ(a->keys.first, nullptr);
    EXPECT_EQ(a->done, 0);
    // The diagonal of a 4 x 4 matrix sits at 0, 5, 10 and 15, the multiples of 5, so this expects
    // the identity.
    for (const Matrix4 &m : a->matrices)
        for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    // An id already in the list gives back its object; only an unknown one, such as 4 below, adds
    // an object at the end.
    EXPECT_EQ(model_object_find_or_append(&list, 3), a);
    ModelObject *b = model_object_find_or_append(&list, 4);
    EXPECT_NE(b, a);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.first, a);
    EXPECT_EQ(list.last, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(a->next, b);
    Model model;
    // model_free_objects works on a whole Model, so the list is handed to one in order to be
    // released.
    model.objects = list;
    model_free_objects(&model);
}

}  // namespace
