// MD2 models read into morph meshes, frames found by name, keyframes copied,
// blended and chosen, and the level-end test over the live characters.
#include "characters/character_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "tests/support/test_files.h"
#include "tools/writers/md2_writer.h"

namespace {

// Collects the log output, because a refused file is judged by two things: the null mesh and the
// single message that says why.
class Md2Read : public ::testing::Test {
protected:
    std::vector<std::string> messages;
    void SetUp() override
    {
        // The sink is a plain function and cannot capture the fixture, so the vector travels
        // through the user pointer. TearDown has to remove the sink before that vector is
        // destroyed.
        log_set_sink([](const char *, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(text);
        }, &messages);
    }
    void TearDown() override { log_set_sink(nullptr, nullptr); }

    // left_out is a list of triangle indexes ended by -1, or null to keep every triangle. The
    // caller owns the mesh and destroys it; the name given here is the one the messages must
    // contain.
    static Mesh *read(const std::vector<uint8_t> &bytes, float scale = 1.0f, const int32_t *left_out = nullptr)
    {
        return char_read_binary_model(bytes.data(), bytes.size(), scale, left_out, "test.md2");
    }
    // A frame is one flat array with MESH_FRAME_FLOATS values per vertex, the position in the
    // first three and the normal in the next three.
    static const float *entry(const Mesh *m, int frame, int vertex)
    {
        return m->frames[frame] + MESH_FRAME_FLOATS * vertex;
    }
};

TEST_F(Md2Read, ACornerWithASecondTextureCoordinateGetsAVertexOfItsOwn)
{
    // Each triangle takes six numbers, three vertices and then three texture coordinates, so index
    // 9 = 6 + 3 is the first texture coordinate of the second triangle.
    Md2WriterModel model = md2_writer::quad(3);
    model.st.insert(model.st.end(), {32, 32});    // texture coordinate 4
    model.triangles[9] = 4;                        // second triangle, corner 0 (vertex 0)
    Mesh *m = read(md2_writer::write(model));
    ASSERT_NE(m, nullptr);
    // Four vertices come from the file and one is added, because vertex 0 is now used with two
    // different texture coordinates.
    EXPECT_EQ(m->vertex_count, 5);
    EXPECT_EQ(m->face_count, 2);
    EXPECT_EQ(m->frame_count, 3);
    EXPECT_EQ(m->faces[0].v[0], 0);
    EXPECT_EQ(m->faces[1].v[0], 4);
    // The copy takes the positions of its file vertex in every frame.
    for (int f = 0; f < 3; f++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(entry(m, f, 4)[k], entry(m, f, 0)[k]) << f;
    // The added coordinate (32, 32) is divided by the skin size of 64, which gives 0.5.
    EXPECT_FLOAT_EQ(m->vertices[4].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(m->vertices[4].uv[1], 0.5f);
    EXPECT_FLOAT_EQ(m->vertices[0].uv[0], 0.0f);
    EXPECT_FLOAT_EQ(m->faces[1].uv[0], 0.5f);
    // A face refers to its vertices by index and by pointer, and both must move to the copy.
    EXPECT_EQ(m->faces[1].vp[0], &m->vertices[4]);
    mesh_destroy(m);
}

TEST_F(Md2Read, CopiesOfOneVertexAreNotShared)
{
    // Vertex 0 is used with texture coordinate 0 and then twice with 5. The first use keeps record
    // 0; the two others get records 4 and 5 although their pairs are equal, so the count goes from
    // 4 to 6.
    std::vector<Md2Triangle> triangles = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {5, 2, 3}}, {{0, 3, 1}, {5, 3, 1}}};
    // Goes in as the number of file vertices and comes back as the number of records.
    int32_t count = 4;
    std::vector<Md2VertexRecord> table;
    ASSERT_TRUE(md2_build_vertices(3, &count, triangles.data(), &table));
    EXPECT_EQ(count, 6);
    // The triangles are rewritten to the new records, so they no longer hold file vertex numbers
    // afterwards; the table leads back to those.
    EXPECT_EQ(triangles[1].vertex[0], 4);
    EXPECT_EQ(triangles[2].vertex[0], 5);
    EXPECT_EQ(table[5].file_vertex, 0);
    EXPECT_EQ(table[5].st, 5);
    EXPECT_EQ(table[5].assigned_st, 5);
}

TEST_F(Md2Read, PositionsBecomeTheEngineAxesAtTheScale)
{
    Md2WriterModel model = md2_writer::quad(1);
    Md2WriterFrame &f = model.frames[0];
    // A stored byte becomes byte x scale + translate: 4 x 0.5 + 1 = 3, 5 x 2 + 2 = 12 and 6 x 1 +
    // 3 = 9.
    f.scale[0] = 0.5f, f.scale[1] = 2.0f, f.scale[2] = 1.0f;
    f.translate[0] = 1.0f, f.translate[1] = 2.0f, f.translate[2] = 3.0f;
    f.xyz[0] = 4, f.xyz[1] = 5, f.xyz[2] = 6;
    Mesh *m = read(md2_writer::write(model), 0.1f);
    ASSERT_NE(m, nullptr);
    // X = 3, Y = 12, Z = 9 in the file; (X, -Z, Y) x 0.1 here.
    EXPECT_FLOAT_EQ(entry(m, 0, 0)[0], 0.3f);
    EXPECT_FLOAT_EQ(entry(m, 0, 0)[1], -0.9f);
    EXPECT_FLOAT_EQ(entry(m, 0, 0)[2], 1.2f);
    // The mesh's own vertices start out with the positions of frame 0, so a model can be used
    // before any keyframe is chosen.
    EXPECT_FLOAT_EQ(m->vertices[0].pos.y, -0.9f);
    for (int v = 0; v < 4; v++) {
        const float *n = entry(m, 0, v) + 3;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f) << v;
    }
    mesh_destroy(m);
}

TEST_F(Md2Read, LeftOutTrianglesMakeNoFaces)
{
    // With triangle 0 gone the second triangle, 0, 2, 3, becomes face 0. Its last corner 3 shows
    // that the right one was dropped, since triangle 0 ends in 2.
    const int32_t left_out[] = {0, -1};
    Mesh *m = read(md2_writer::write(md2_writer::quad(1)), 1.0f, left_out);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->face_count, 1);
    EXPECT_EQ(m->faces[0].v[2], 3);
    mesh_destroy(m);
}

TEST_F(Md2Read, FramesAreFoundByTheirNamesWithoutBlanks)
{
    Md2WriterModel model = md2_writer::quad(4);
    // Spaces, tabs and carriage returns are dropped from the names in the file but not from the
    // name searched for, so "stand01" is found and "stand 01" is not.
    model.frames[1].name = "stand 01";
    model.frames[2].name = "run\t1\r";
    model.frames[3].name = "abcdefghijklmnopqrst";  // cut at 16 bytes
    Mesh *m = read(md2_writer::write(model));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(char_name_matches(m, "frame0"), 0);
    EXPECT_EQ(char_name_matches(m, "stand01"), 1);
    EXPECT_EQ(char_name_matches(m, "stand 01"), -1);
    EXPECT_EQ(char_name_matches(m, "run1"), 2);
    EXPECT_EQ(char_name_matches(m, "abcdefghijklmnop"), 3);
    EXPECT_EQ(char_name_matches(m, "walk01"), -1);
    mesh_destroy(m);
}

TEST_F(Md2Read, DamagedFilesAreRefusedWithTheReason)
{
    using Damage = std::function<void(std::vector<uint8_t> &)>;
    // Each helper returns a function that overwrites four bytes at a fixed offset. The values are
    // captured by copy because the function runs later, once for its own case.
    auto field = [](size_t at, int32_t v) {
        return Damage([at, v](std::vector<uint8_t> &b) { md2_writer::put32(b, at, v); });
    };
    auto float_at = [](size_t at, float v) {
        return Damage([at, v](std::vector<uint8_t> &b) { std::memcpy(&b[at], &v, 4); });
    };
    struct Case {
        // Serves both as the trace text and as the part that the logged reason must contain.
        const char *what;
        Damage damage;
    };
    const Case cases[] = {
        {"shorter than its header", [](std::vector<uint8_t> &b) { b.resize(60); }},
        {"skin size", field(md2_writer::SKIN_WIDTH, 0)},
        {"skin size", field(md2_writer::SKIN_HEIGHT, -64)},
        {"vertex count", field(md2_writer::VERTEX_COUNT, 10001)},
        {"vertex count", field(md2_writer::VERTEX_COUNT, -1)},
        {"negative count", field(md2_writer::ST_COUNT, -1)},
        {"negative count", field(md2_writer::TRIANGLE_COUNT, -3)},
        {"frame count", field(md2_writer::FRAME_COUNT, 0)},
        {"frame count", field(md2_writer::FRAME_COUNT, 513)},
        {"negative offset", field(md2_writer::FRAME_OFFSET, -8)},
        {"texture coordinates past", field(md2_writer::ST_COUNT, 1000)},
        {"triangles past", field(md2_writer::TRIANGLE_OFFSET, 0x7FFFFFF0)},
        {"frames past", field(md2_writer::FRAME_COUNT, 3)},
        {"frames past", [](std::vector<uint8_t> &b) { b.resize(b.size() - 5); }},  // the GL list and a byte
        {"missing vertex", [](std::vector<uint8_t> &b) { b[84] = 4; }},          // triangle 0, vertex 0
        {"missing texture coordinate", [](std::vector<uint8_t> &b) { b[90] = 9; }},  // triangle 0, st 0
        {"no triangles", field(md2_writer::TRIANGLE_COUNT, 0)},
        // Frame 0 starts at 108 (scale x, y, z, translate x, y, z), frame 1 at 164.
        {"frame 0 has positions that are not finite", float_at(108 + 12, NAN)},
        {"frame 1 has positions that are not finite", float_at(164 + 4, INFINITY)},
        {"frame 1 has positions that are not finite", float_at(164, 3e38f)},  // 10 x 3e38 overflows
    };
    // The offsets used above follow from this file: a header of 68 bytes, 4 texture coordinates of
    // 4 bytes up to 84, 2 triangles of 12 bytes up to 108, and frames of 40 + 4 x 4 = 56 bytes,
    // which puts frame 1 at 164. The two assertions stop the test if the writer's layout changes.
    const std::vector<uint8_t> good = md2_writer::write(md2_writer::quad(2));
    ASSERT_EQ(good[84 + 12], 0);  // the triangles start at 68 + 16: triangle 1 is 0, 2, 3
    ASSERT_EQ(good[md2_writer::FRAME_OFFSET], 108);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Every case damages a new copy of the good file, so only one fault is present at a time.
        std::vector<uint8_t> bytes = good;
        k.damage(bytes);
        messages.clear();
        EXPECT_EQ(read(bytes), nullptr);
        // Reading must stop at the first fault with one message. The assertion also protects the
        // access to messages[0].
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("test.md2"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(k.what), std::string::npos) << messages[0];
    }
}

TEST_F(Md2Read, MoreThanTenThousandVertexRecordsAreRefused)
{
    Md2WriterModel model = md2_writer::quad(1);
    model.vertex_count = 10000;
    // A frame holds three bytes per vertex, so it has to grow along with the vertex count.
    model.frames[0].xyz.resize(3 * 10000);
    Mesh *largest = read(md2_writer::write(model));
    EXPECT_NE(largest, nullptr) << "10,000 file vertices are allowed";
    mesh_destroy(largest);
    model.st.insert(model.st.end(), {32, 32});
    // The file still declares 10,000 vertices, but the split corner needs record 10,001. The limit
    // therefore has to hold after the copies are made and not only for the count in the header.
    model.triangles[9] = 4;  // one more record
    messages.clear();
    EXPECT_EQ(read(md2_writer::write(model)), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("10,000"), std::string::npos);
}

TEST_F(Md2Read, AVertexOfAProperTriangleGetsANormalInEveryFrame)
{
    // A quad seen from both sides: the back triangles repeat the front ones
    // with the opposite winding, so the smoothed normals cancel; in frame 1
    // triangle 0 is squashed onto its diagonal, which leaves vertex 1 with
    // degenerate triangles only.
    Md2WriterModel model = md2_writer::quad(2);
    // Each added triangle is again three vertices followed by three texture coordinates, equal
    // here, so no vertex is split and the count stays at 4.
    model.triangles.insert(model.triangles.end(), {0, 2, 1, 0, 2, 1, 0, 3, 2, 0, 3, 2});
    model.frames[1].xyz[3] = 5, model.frames[1].xyz[4] = 5;  // vertex 1 onto the line from 0 to 2
    Mesh *m = read(md2_writer::write(model));
    ASSERT_NE(m, nullptr);
    for (int f = 0; f < 2; f++)
        for (int v = 0; v < 4; v++) {
            const float *n = entry(m, f, v) + 3;
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Only vertex 1 in frame 1 may have a zero normal. Elsewhere the sum of opposite faces
            // cancels too, but a proper triangle remains to supply a unit normal, for instance 0,
            // 2, 3 for vertices 0 and 2.
            EXPECT_NEAR(length, f == 1 && v == 1 ? 0.0f : 1.0f, 1e-5f) << "frame " << f << " vertex " << v;
        }
    mesh_destroy(m);
}

TEST_F(Md2Read, TheIdentifierVersionAndFrameSizeAreNotRead)
{
    const std::vector<uint8_t> good = md2_writer::write(md2_writer::quad(2));
    std::vector<uint8_t> odd = good;
    std::memcpy(odd.data(), "JUNK", 4);
    md2_writer::put32(odd, 4, -3);    // version
    md2_writer::put32(odd, 16, 7);    // frame size
    Mesh *a = read(good), *b = read(odd);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Whole frames are compared byte by byte, positions and normals of all 4 vertices, so even a
    // rounding difference would show.
    for (int f = 0; f < 2; f++)
        EXPECT_EQ(std::memcmp(a->frames[f], b->frames[f], sizeof(float) * MESH_FRAME_FLOATS * 4), 0) << f;
    EXPECT_TRUE(messages.empty());
    mesh_destroy(a);
    mesh_destroy(b);
}

TEST_F(Md2Read, FrameNamesFillAtMost4096Bytes)
{
    // 240 names of 16 bytes and one of 15 take 4096 bytes with their NULs.
    Md2WriterModel model = md2_writer::quad(241);
    // 240 x (16 + 1) = 4080 bytes, and the last name adds 15 + 1 to reach exactly 4096. The
    // letters repeat after 26 names, which does no harm because only the last name is searched
    // for.
    for (int k = 0; k < 240; k++)
        model.frames[static_cast<size_t>(k)].name = std::string(16, char('a' + k % 26));
    model.frames[240].name = "the_last_frame_";
    Mesh *m = read(md2_writer::write(model));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->frame_count, 241);
    EXPECT_EQ(char_name_matches(m, "the_last_frame_"), 240);
    mesh_destroy(m);

    // The name now has 16 characters and the total is 4097, the smallest size that must be
    // refused.
    model.frames[240].name = "the_last_frame_X";  // one byte more
    EXPECT_EQ(read(md2_writer::write(model)), nullptr);
    // A count of one also shows that the first file, which just fits, was read without a message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("test.md2"), std::string::npos);
    EXPECT_NE(messages[0].find("frame names longer than 4096 bytes"), std::string::npos) << messages[0];
}

TEST_F(Md2Read, AMissingFileIsNamed)
{
    // The temporary directory has no such file; the message must carry its name so that a missing
    // model can be traced.
    EXPECT_EQ(char_load_binary_model_plain((test_temp_dir() + "/none.md2").c_str(), 1.0f), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("none.md2"), std::string::npos);
}

TEST_F(Md2Read, FramesCopyAndBlendIntoTheVertices)
{
    Mesh *m = read(md2_writer::write(md2_writer::quad(3)), 1.0f);
    ASSERT_NE(m, nullptr);
    // Frame k lies at y = -k; its normals point the same way in every frame.
    char_copy_keyframe_vertices(m, 2);
    EXPECT_FLOAT_EQ(m->vertices[1].pos.y, -2.0f);
    // Halfway between y = 0 and y = -2 gives -1. The weight belongs to the second frame, as the
    // next blend shows: 0.75 x -1 + 0.25 x -2 = -1.25.
    char_blend_keyframes(m, 0.5f, 0, 2);
    for (int v = 0; v < 4; v++) {
        EXPECT_FLOAT_EQ(m->vertices[v].pos.y, -1.0f) << v;
        const Vec3 &n = m->vertices[v].normal;
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(m->vertices[1].pos.x, 10.0f);
    char_blend_keyframes(m, 0.25f, 1, 2);
    EXPECT_FLOAT_EQ(m->vertices[0].pos.y, -1.25f);
    // Frames that do not exist leave the vertices alone.
    char_blend_keyframes(m, 0.5f, -1, 2);
    // The model has frames 0 to 2, so 3 is the first one past the end. Both frames are checked
    // before anything is written, or the -1.25 would be lost.
    char_blend_keyframes(m, 0.5f, 0, 3);
    char_copy_keyframe_vertices(m, 7);
    EXPECT_FLOAT_EQ(m->vertices[0].pos.y, -1.25f);
    mesh_destroy(m);
}

// ---- Keyframe selection ----

class Keyframes : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so every test has its own instance,
    // which TearDown frees.
    CharacterInstance *c = char_instance_new();
    char stand[6] = "stand", run[4] = "run", attack[7] = "attack", death[6] = "death";
    void SetUp() override
    {
        // -1 means that an animation has no frames in the model. Only the four set below can be
        // chosen; the jump case relies on the rest staying at -1.
        for (int32_t &first : c->anim_first_frames)
            first = -1;
        c->anim_names[ANIM_STAND] = stand;
        c->anim_names[ANIM_RUN] = run;
        c->anim_names[ANIM_SNDATTACK] = attack;
        c->anim_names[ANIM_DEATH] = death;
        // The first frames and counts give separate ranges: STAND 0 to 3, RUN 10 to 15, SNDATTACK
        // 20 to 22 and DEATH 30 to 34. A result therefore tells which animation it came from.
        c->anim_first_frames[FIRST_STAND] = 0;
        c->frame_counts[COUNT_STAND] = 4;
        c->anim_first_frames[FIRST_RUN] = 10;
        c->frame_counts[COUNT_RUN] = 6;
        c->anim_first_frames[FIRST_SNDATTACK] = 20;
        c->frame_counts[COUNT_SNDATTACK] = 3;
        c->anim_first_frames[FIRST_DEATH] = 30;
        c->frame_counts[COUNT_DEATH] = 5;
        c->anim_speeds[COUNT_SNDATTACK] = 3;
    }
    void TearDown() override { char_free_instance(c); }
};

TEST_F(Keyframes, StateStyleAndCounterChooseTheTwoFrames)
{
    struct Case {
        int32_t state, style, frame;
        int32_t a, b, direction, frame_after;
    };
    // The current frame is the first frame plus the counter modulo the count, and the other slot
    // gets the one after it. Walking with counter 7 gives 10 + 1 = 11 as current and 12 as next; 7
    // is odd, so 11 goes to B and 12 to A. Swapping slots this way means that a step replaces only
    // the frame already left behind.
    const Case cases[] = {
        {CHAR_IDLE, 0, 0, 0, 1, 255, 0},       // the first step: current in slot A
        {CHAR_REST, 0, 1, 2, 1, 1, 1},         // odd: current in slot B
        {CHAR_IDLE, 0, 2, 2, 3, 0, 2},         // even: current in slot A
        {CHAR_IDLE, 0, 3, 0, 3, 1, 3},         // wraps to the first frame
        {CHAR_WALK, 0, 7, 12, 11, 1, 7},       // 7 mod 6
        {CHAR_HIT, 1, 2, 22, 20, 0, 2},        // SNDATTACK, wrapping
        {CHAR_DEATH, 0, 7, 34, 34, 0, 4},      // held on its last frame
        {CHAR_DEATH, 0, 3, 34, 33, 1, 3},
        {CHAR_HIT, 0, 1, -7, -8, 77, 1},       // ATTACK has no name: kept
        {CHAR_HIT, 3, 1, -7, -8, 77, 1},       // no such style: kept
        {9, 0, 1, -7, -8, 77, 1},              // no such state: kept
        {CHAR_JUMP, 0, 1, -7, -8, 77, 1},      // no first frame: kept
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.state) + "/" + std::to_string(k.style) + "/" + std::to_string(k.frame));
        c->self.State = k.state;
        c->self.style = k.style;
        c->anim_frame = k.frame;
        c->anim_phase = 0.25f;
        // Values that no animation can give, so a case that expects them proves that nothing was
        // written.
        c->frame_a = -7, c->frame_b = -8, c->blend_direction = 77;
        // The counter is returned as well as stored. It changes only for DEATH, where 7 is cut to
        // 4, the last of its five frames; there is no next frame, so both slots get 34.
        EXPECT_EQ(char_select_keyframes(c), k.frame_after);
        EXPECT_EQ(c->frame_a, k.a);
        EXPECT_EQ(c->frame_b, k.b);
        EXPECT_EQ(c->blend_direction, k.direction);
        EXPECT_EQ(c->anim_frame, k.frame_after);
        // Once the counter has run past the last death frame the phase is set to 1, so the pose
        // stays at the end of the blend. Otherwise the phase is left alone.
        EXPECT_EQ(c->anim_phase, k.state == CHAR_DEATH && k.frame > 4 ? 1.0f : 0.25f);
    }
}

TEST_F(Keyframes, ACountOfZeroOrAFrameOutsideTheModelKeepsTheFrames)
{
    Mesh model;
    model.frame_count = 12;  // STAND fits, RUN (10 .. 15) does not
    c->model = &model;
    c->self.State = CHAR_WALK;
    // RUN would give frame 10 + 2 = 12, but a model of 12 frames ends at 11, so the old pair has
    // to stay.
    c->anim_frame = 2;
    c->frame_a = 5, c->frame_b = 6;
    char_select_keyframes(c);
    EXPECT_EQ(c->frame_a, 5);
    c->self.State = CHAR_IDLE;
    // A count of 0 must be caught before the counter is reduced by it, since a modulo by zero is
    // undefined.
    c->frame_counts[COUNT_STAND] = 0;
    char_select_keyframes(c);
    EXPECT_EQ(c->frame_a, 5);
    EXPECT_EQ(c->frame_b, 6);
    // With a valid count the same call does choose: counter 2 is even, so slot A gets frame 2.
    // This shows that the zero count alone had stopped it.
    c->frame_counts[COUNT_STAND] = 4;
    char_select_keyframes(c);
    EXPECT_EQ(c->frame_a, 2);
    // The model is a local of this test, and TearDown frees the instance after the local is gone,
    // so the pointer must not be left behind.
    c->model = nullptr;
}

TEST_F(Keyframes, AttackSpeedFollowsTheStyleInHitOnly)
{
    c->self.State = CHAR_HIT;
    // Style 1 selects SNDATTACK, whose speed the fixture set to 3. A style without an attack, or a
    // state other than CHAR_HIT, gives the plain speed of 1.
    c->self.style = 1;
    EXPECT_EQ(char_attack_speed(c), 3);
    c->self.style = 5;
    EXPECT_EQ(char_attack_speed(c), 1);
    c->self.State = CHAR_WALK;
    c->self.style = 1;
    EXPECT_EQ(char_attack_speed(c), 1);
}

// The live characters a case registers, freed and unregistered after each case
// and whatever happens in the test: a later test that frees every registered
// character must find no freed one.
class LevelEnd : public ::testing::Test {
protected:
    // Keeps its own record of what was created, so that the cleanup frees exactly those
    // characters.
    std::vector<CharacterInstance *> made;

    CharacterInstance *add_live()
    {
        CharacterInstance *c = char_instance_new();
        // The table is filled without gaps from slot 0, so the count is both the next free slot
        // and the number of live characters.
        character_instances[character_count++] = c;
        made.push_back(c);
        return c;
    }
    void remove_live()
    {
        for (CharacterInstance *c : made)
            char_free_instance(c);
        made.clear();
        // All slots are emptied, not only the used ones, and the count goes back to 0 with them,
        // so that nothing can reach a freed character.
        for (CharacterInstance *&c : character_instances)
            c = nullptr;
        character_count = 0;
    }
    void TearDown() override { remove_live(); }
};

TEST_F(LevelEnd, OnlyLivingHostileNonFriendsKeepTheLevelGoing)
{
    struct Who {
        int32_t kind, friend_flag;
        float life;
    };
    struct Case {
        std::vector<Who> live;
        int32_t dead;
    };
    // In the third case nobody counts: the bot has no life left, and the other two are skipped for
    // their kind although they have life. The level therefore ends, as it does with no characters
    // at all.
    const Case cases[] = {
        {{{CHAR_KIND_PLAYER, 0, 10.0f}, {CHAR_KIND_NON_PLAYER, 1, 5.0f}}, 1},  // the hero and a friend
        {{{CHAR_KIND_PLAYER, 0, 10.0f}, {CHAR_KIND_NON_PLAYER, 0, 5.0f}}, 0},  // a living bot
        {{{CHAR_KIND_NON_PLAYER, 0, 0.0f}, {CHAR_KIND_NO_MODEL, 0, 5.0f}, {CHAR_KIND_IGNORED, 0, 5.0f}}, 1},
        {{{42, 0, 1.0f}}, 0},  // other kinds count as hostile
        {{}, 1},
    };
    for (const Case &k : cases) {
        for (const Who &w : k.live) {
            CharacterInstance *c = add_live();
            c->kind = w.kind;
            c->friend_flag = w.friend_flag;
            c->self.Vie = w.life;
        }
        // 7 is neither of the two results, so the check passes only if the call writes the flag,
        // also when that result is 0.
        level_enemies_dead = 7;
        char_check_level_end();
        EXPECT_EQ(level_enemies_dead, k.dead);
        // The characters of one case must not be counted in the next; TearDown would remove them
        // only after the last.
        remove_live();
    }
}

}  // namespace
