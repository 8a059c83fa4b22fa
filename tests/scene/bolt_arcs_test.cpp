// Lightning arcs: the level's table and strip, adding and the full table,
// the proximity test, the arc's shape and the draw pass that ages arcs.
#include "scene/bolt_arcs.h"

#include <cmath>
#include <cstring>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "geometry/mesh.h"
#include "platform/d3d9_hooks.h"
#include "tests/render/renderer_fixture.h"

namespace {

// The arc table, the random table's index and the frame time are globals, so each test starts from
// the values set here and TearDown empties the table again.
class BoltArcs : public RendererTest {
  protected:
    void SetUp() override {
        RendererTest::SetUp();
        // Must come before bolt_init, which draws its random table from this generator; the first
        // test compares that table with a fresh CrtRandom sequence.
        crt_srand(1);
        bolt_init();
        bolt_arcs.count = 0;
        bolt_random_index = 0;
        // With a frame time of 1, one draw pass takes a new arc's alpha from 1 to 0.99.
        frame_time = 1.0f;
        // A camera at the origin looking along +Z.
        s->focal = 8.0f;
        r3d_set_projection(s);
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        r3d_set_view_matrix(s, identity);
    }
    void TearDown() override {
        bolt_release();
        bolt_arcs.count = 0;
        RendererTest::TearDown();
    }
    // Arcs added through bolt_add_returning_offset get harmless 0, while plain bolt_add sets it to
    // 1, so only this route makes arcs the proximity test can find.
    static void add_harmful(Vec3 a, Vec3 b, int32_t owner) {
        const float start[3] = {a.x, a.y, a.z}, end[3] = {b.x, b.y, b.z};
        bolt_add_returning_offset(start, end, owner);
    }
    // A running total for the device; callers compare two readings.
    uint64_t draws() { return d3d9_device_stats(s->device).draw_calls; }
};

TEST_F(BoltArcs, InitFillsTheTableAndLaysOutTheStrip) {
    CrtRandom sequence;
    for (int32_t v : bolt_random_table) ASSERT_EQ(v, crt_rand_next(&sequence));
    const Mesh *m = &bolt_strip_mesh;
    // Two vertices for each of 32 rows make 64; the 31 segments between the rows have four faces
    // each, which makes 124.
    ASSERT_EQ(m->vertex_count, 64);
    ASSERT_EQ(m->face_count, 124);
    EXPECT_EQ(m->vertices[10].uv[0], 0.0f);
    EXPECT_EQ(m->vertices[11].uv[0], 1.0f);
    EXPECT_EQ(m->vertices[11].uv[1], 0.125f);
    // Segment 5 covers vertices 10..13 twice, once in each winding.
    const int32_t corners[4][3] = {{13, 12, 10}, {13, 10, 11}, {11, 10, 12}, {11, 12, 13}};
    const float uv[2][6] = {{0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 0, 1}};
    for (int f = 0; f < 4; f++) {
        // Four faces per segment, so segment 5 starts at face 5 * 4 = 20.
        const MeshFace &face = m->faces[20 + f];
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(face.v[k], corners[f][k]);
            // A face keeps its corners both as indices and as pointers, and the two must name the
            // same vertices.
            EXPECT_EQ(face.vp[k], &m->vertices[corners[f][k]]);
        }
        EXPECT_EQ(memcmp(face.uv, uv[f % 2], sizeof face.uv), 0);
    }
}

TEST_F(BoltArcs, FullTableDropsNewArcs) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    // Leaves exactly one slot free, so the next add succeeds with the last index and the one after
    // it fails with -1.
    for (int32_t i = 0; i < BOLT_MAX_ARCS - 1; i++) bolt_add(a, b, i);
    EXPECT_EQ(bolt_add_returning_offset(a, b, 7), BOLT_MAX_ARCS - 1);
    EXPECT_EQ(bolt_add_returning_offset(a, b, 8), -1);
    bolt_add(a, b, 9);
    EXPECT_EQ(bolt_arcs.count, BOLT_MAX_ARCS);
    // Owner 7 still in the last slot shows that neither refused arc, 8 or 9, overwrote it.
    EXPECT_EQ(bolt_arcs.arcs[BOLT_MAX_ARCS - 1].owner, 7);
    EXPECT_EQ(bolt_arcs.arcs[BOLT_MAX_ARCS - 1].harmless, 0.0f);
    EXPECT_EQ(bolt_arcs.arcs[0].harmless, 1.0f);
    EXPECT_EQ(bolt_arcs.arcs[0].alpha, 1.0f);
}

TEST_F(BoltArcs, NearPointSeesHarmfulArcEndsOfOthers) {
    const float a[3] = {0, 0, 0};
    const float harmless_end[3] = {10, 0, 0};
    bolt_add(a, harmless_end, 1);
    add_harmful({50, 0, 0}, {20, 0, 0}, 2);
    // Each point is chosen so that a single rule decides it. The first lies exactly on the
    // harmless arc's end, and the fourth exactly on the harmful end but with the owner's key.
    // 21.49 is 1.49 from the end at 20.
    struct Case {
        int32_t key;
        Vec3 p;
        bool near;
        const char *why;
    } cases[] = {
        {5, {10, 0, 0}, false, "harmless arcs are never found"},
        {5, {21.49f, 0, 0}, true, "within 1.5 of a harmful end"},
        {5, {20, 1.5f, 0}, false, "exactly 1.5 does not count"},
        {2, {20, 0, 0}, false, "the caller's own arc"},
        {5, {50, 0, 0}, false, "the start point is not tested"},
    };
    for (const Case &c : cases) EXPECT_EQ(bolt_near_point(c.key, c.p.x, c.p.y, c.p.z), c.near) << c.why;
}

TEST_F(BoltArcs, ShapeFollowsTheSeed) {
    const float start[3] = {0, 0, 10}, end[3] = {9, 0, 10};
    // Close enough to the table's end that the index wraps: 1000 + 130 = 1130, which becomes 106.
    bolt_random_index = 1000;
    bolt_build_strip(start, end, 0.5f);
    EXPECT_EQ(bolt_random_index, (1000 + 130) % 1024) << "65 displacement steps of two values";
    // The second build below overwrites the global points, so the first result is copied out.
    float first[BOLT_POINTS][3];
    memcpy(first, bolt_points, sizeof first);
    EXPECT_EQ(memcmp(bolt_points[BOLT_POINTS - 1], end, sizeof end), 0);
    EXPECT_NE(memcmp(bolt_points[0], start, sizeof start), 0) << "the first point is displaced too";
    for (int32_t i = 0; i < BOLT_POINTS; i++) {
        // Each offset stays within a ninth of the length it displaces.
        EXPECT_NEAR(bolt_points[i][0], 9.0f * (float)i / 33.0f, 2.5f);
        EXPECT_LT(std::fabs(bolt_points[i][1]), 2.0f);
    }
    // Half-width |end - start| / 30 on each side of the centre line.
    const MeshVertex *v = bolt_strip_mesh.vertices;
    // Vertices 2i and 2i + 1 are the two edges at point i. The arc is 9 long, so the full width is
    // 2 * 9 / 30 = 0.6, and their midpoint must fall on the point itself.
    for (int32_t i = 0; i < 32; i++) {
        float dx = v[2 * i + 1].pos.x - v[2 * i].pos.x, dy = v[2 * i + 1].pos.y - v[2 * i].pos.y,
              dz = v[2 * i + 1].pos.z - v[2 * i].pos.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.6f, 1e-4f);
        EXPECT_NEAR((v[2 * i].pos.x + v[2 * i + 1].pos.x) * 0.5f, bolt_points[i][0], 1e-4f);
    }
    EXPECT_EQ(bolt_strip_mesh.faces[7].face_colour[3], 0.5f);

    // The first build left the index at 106; the same shape needs the same starting index.
    bolt_random_index = 1000;
    bolt_build_strip(start, end, 0.5f);
    EXPECT_EQ(memcmp(first, bolt_points, sizeof first), 0) << "the same seed, the same arc";
}

TEST_F(BoltArcs, ZeroLengthArcIsDegenerateWithoutNaN) {
    const float p[3] = {1, 2, 3};
    bolt_build_strip(p, p, 1.0f);
    // A NaN compares unequal to everything, so these exact checks also catch a division by the
    // zero length.
    for (int32_t i = 0; i < 64; i++) {
        const Vec3 &q = bolt_strip_mesh.vertices[i].pos;
        EXPECT_EQ(q.x, 1.0f);
        EXPECT_EQ(q.y, 2.0f);
        EXPECT_EQ(q.z, 3.0f);
    }
    add_harmful({1, 2, 3}, {1, 2, 3}, 4);
    ASSERT_TRUE(r3d_begin_frame(s));
    bolt_draw_all(16.0f);
    r3d_end_frame(s);
    EXPECT_FLOAT_EQ(bolt_arcs.arcs[0].alpha, 0.99f) << "ages as usual";
}

TEST_F(BoltArcs, DrawPassAgesRetiresAndDrawsTheMovedArc) {
    // Its alpha of 0.005 is less than the 0.01 a new arc loses in this pass, so it retires from
    // slot 0 while the pass is still running.
    add_harmful({-1, 0, 5}, {1, 0, 5}, 1);  // fades out during this pass
    bolt_arcs.arcs[0].alpha = 0.005f;
    bolt_random_index = 20;
    add_harmful({-1, 1, 5}, {1, 1, 5}, 2);
    bolt_random_index = 40;
    add_harmful({-1, 2, 5}, {1, 2, 5}, 3);  // the last arc, moved into slot 0
    // An arc takes the value of bolt_random_index at the moment it is added as its seed.
    EXPECT_EQ(bolt_arcs.arcs[0].seed, 0);
    EXPECT_EQ(bolt_arcs.arcs[1].seed, 20);

    ASSERT_TRUE(r3d_begin_frame(s));
    // Read after the frame has begun, so that only the arcs' own draws are counted.
    uint64_t before = draws();
    bolt_draw_all(16.0f);
    uint64_t drawn = draws() - before;
    r3d_end_frame(s);
    EXPECT_EQ(drawn, 3u * (31u + 2u)) << "three arcs of 31 quads and two glows each";
    ASSERT_EQ(bolt_arcs.count, 2);
    EXPECT_EQ(bolt_arcs.arcs[0].owner, 3);
    // Seed 40 plus one for a single draw: the arc moved into the freed slot is neither skipped nor
    // drawn twice.
    EXPECT_EQ(bolt_arcs.arcs[0].seed, 41) << "the moved arc was drawn and aged";
    EXPECT_FLOAT_EQ(bolt_arcs.arcs[0].alpha, 0.99f);
    EXPECT_EQ(bolt_arcs.arcs[1].seed, 21);
    // Slot 1, with seed 20, is drawn after the moved arc, so the index ends at 150 and not at 40 +
    // 130.
    EXPECT_EQ(bolt_random_index, 20 + 130) << "drawing leaves the index 130 past the last drawn arc's seed";

    // An arc added now takes the running index as its seed.
    add_harmful({0, 0, 5}, {1, 0, 5}, 4);
    EXPECT_EQ(bolt_arcs.arcs[2].seed, 150);
}

}  // namespace
