// The 2D batch: queueing and its flush rule, immediate quads, colours, the
// special quads and debug lines, checked by their pixels.
#include "tests/render/renderer_fixture.h"

#include "geometry/mesh.h"

// Draws 2D quads and lines through the renderer and compares both its queue and the pixels that
// reach the target. With batching off a quad goes to the device at once; with it on, the quad
// becomes two triangles in s->quad_batch, and s->quad_count counts triangles until a flush draws
// them. Batching is renderer state, so a test that turns it on turns it off before it ends. Tests
// that read pixels reset texture stage 0 first, so that the vertex colour alone decides the
// result.
class Batch2dTest : public RendererTest {};

TEST_F(Batch2dTest, ImmediateQuadDrawsAtOnceWithoutQueueing) {
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);  // no texture
    // The arguments are x, y, width and height, then the texture rectangle, then red, green, blue
    // and alpha. The quad covers pixels 4 to 7, because the far edge at 4 + 4 = 8 is exclusive.
    r3d_quad_add(s, 4, 4, 4, 4, 0, 0, 1, 1, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(s->quad_count, 0);
    EXPECT_RGB(pixel(4, 4), 0xFF0000);
    EXPECT_RGB(pixel(7, 7), 0xFF0000);
    EXPECT_RGB(pixel(8, 8), 0x000000);
    EXPECT_RGB(pixel(3, 4), 0x000000);
}

TEST(Batch2dColour, FloatChannelsAreTruncatedIntoArgb) {
    // Truncation shows in each fraction: 0.75 x 255 = 191.25 gives 0xBF, 127.5 gives 0x7F and
    // 63.75 gives 0x3F. Rounding would give 0x80 and 0x40 for the last two.
    EXPECT_EQ(r3d_pack_colour(1.0f, 0.5f, 0.25f, 0.75f), 0xBFFF7F3Fu);
    EXPECT_EQ(r3d_pack_colour(0.0f, 0.0f, 0.0f, 1.0f), 0xFF000000u);
    // Out-of-range channels keep their low 8 bits.
    EXPECT_EQ(r3d_pack_colour(2.0f, 0.0f, 0.0f, 0.0f) >> 16 & 0xFF, 510u & 0xFF);
}

TEST_F(Batch2dTest, QueuedQuadsWaitForTheFlushAndKeepTheirOrder) {
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    // The checks below index this buffer, so the test has to stop here if it was not made.
    ASSERT_NE(s->quad_batch, nullptr);
    r3d_quad_add(s, 0, 0, 8, 8, 0, 0, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f);
    // The numbers 1, 0, 0, 1 mean red in r3d_quad_add but come out blue here, so the two calls
    // take their colour arguments in different orders.
    r3d_quad_add_opaque(s, 4, 4, 8, 8, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(s->quad_count, 4);
    EXPECT_RGB(pixel(5, 5), 0x000000);
    // The queue drew nothing yet; the batch vertices carry the batched rhw.
    EXPECT_FLOAT_EQ(s->quad_batch[0].rhw, s->near_z + 0.1f);
    EXPECT_FLOAT_EQ(s->quad_batch[0].z, 0.01f);
    // Each quad takes six vertices, so index 6 is the first corner of the second quad and index 7
    // its top right. No texture coordinates were passed, yet u there is 1.
    EXPECT_EQ(s->quad_batch[6].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(s->quad_batch[7].u, 1.0f);
    r3d_quad_flush(s);
    EXPECT_EQ(s->quad_count, 0);
    // The quads cover pixels 0 to 7 and 4 to 11, so (1, 1) belongs to the first alone, (5, 5) to
    // both and (13, 13) to neither.
    EXPECT_RGB(pixel(1, 1), 0x00FF00);
    EXPECT_RGB(pixel(5, 5), 0x0000FF);   // the second quad drew over the first
    EXPECT_RGB(pixel(11, 11), 0x0000FF);
    EXPECT_RGB(pixel(13, 13), 0x000000);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}

// The two triangles of a queued rectangle: (TL, TR, BR) and (TL, BR, BL).
TEST_F(Batch2dTest, QueuedRectangleCornersAndTextureCoordinates) {
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    r3d_quad_add(s, 2, 3, 10, 20, 0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 1, 1);
    // The size is added to the position, 2 + 10 = 12 and 3 + 20 = 23, while the texture values are
    // corners already and are used as given.
    const float expected[6][4] = {{2, 3, 0.1f, 0.2f},    {12, 3, 0.3f, 0.2f}, {12, 23, 0.3f, 0.4f},
                                  {2, 3, 0.1f, 0.2f},    {12, 23, 0.3f, 0.4f}, {2, 23, 0.1f, 0.4f}};
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(s->quad_batch[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(s->quad_batch[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(s->quad_batch[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(s->quad_batch[i].v, expected[i][3]) << i;
    }
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}

TEST_F(Batch2dTest, BatchFlushesOnlyWhenMoreThan511TrianglesAreQueued) {
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    for (int i = 0; i < 255; i++)
        r3d_quad_add(s, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1);
    // 255 quads of two triangles each.
    ASSERT_EQ(s->quad_count, 510);
    uint64_t draws = d3d9_device_stats(s->device).draw_calls;
    // The limit is tested before the quad is added. This call sees 510, which is not above 511,
    // and queues up to 512; the next one sees 512, flushes, and starts again with its own 2.
    r3d_quad_add(s, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(s->quad_count, 512);
    EXPECT_EQ(d3d9_device_stats(s->device).draw_calls, draws);
    r3d_quad_add(s, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(s->quad_count, 2);
    EXPECT_EQ(d3d9_device_stats(s->device).draw_calls, draws + 1);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}

TEST_F(Batch2dTest, EmptyFlushMakesNoDeviceCall) {
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    uint64_t draws = d3d9_device_stats(s->device).draw_calls;
    r3d_quad_flush(s);
    r3d_end_frame(s);
    EXPECT_EQ(d3d9_device_stats(s->device).draw_calls, draws);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}

TEST_F(Batch2dTest, FreeingOrParkingTheBatchDropsQueuedTriangles) {
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    QuadVertex *first = s->quad_batch;
    r3d_quad_add(s, 0, 0, 16, 16, 0, 0, 1, 1, 1, 1, 1, 1);
    // Parking is a toggle: the first call moves the buffer aside and empties the queue, the second
    // brings the same buffer back.
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_PARK);
    EXPECT_EQ(s->quad_batch, nullptr);
    EXPECT_EQ(s->quad_batch_parked, first);
    EXPECT_EQ(s->quad_count, 0);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_PARK);
    EXPECT_EQ(s->quad_batch, first);
    EXPECT_EQ(s->quad_batch_parked, nullptr);
    r3d_quad_add(s, 0, 0, 16, 16, 0, 0, 1, 1, 1, 1, 1, 1);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
    EXPECT_EQ(s->quad_batch, nullptr);
    EXPECT_EQ(s->quad_count, 0);
    // With no batch buffer the flush must do nothing. The pixel stays black although two white
    // quads covering it were queued, because neither was ever drawn.
    r3d_quad_flush(s);
    EXPECT_RGB(pixel(8, 8), 0x000000);
}

TEST_F(Batch2dTest, DepthQuadUsesItsDepthAgainstTheDepthBuffer) {
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_draw_quad_depth(s, 0.5f, 1.0f, 0, 0, 16, 16, 0, 0, 1, 1, 0, 0, 1, 1);
    // Farther: hidden behind the first quad.
    r3d_draw_quad_depth(s, 0.8f, 1.0f, 0, 0, 16, 16, 0, 0, 1, 1, 1, 0, 0, 1);
    EXPECT_RGB(pixel(8, 8), 0x0000FF);
    // Smaller depths are nearer: 0.2 passes in front of 0.5 on the left half only, where 0.8
    // failed.
    r3d_draw_quad_depth(s, 0.2f, 1.0f, 0, 0, 8, 16, 0, 0, 1, 1, 0, 1, 0, 1);
    EXPECT_RGB(pixel(4, 8), 0x00FF00);
    EXPECT_RGB(pixel(12, 8), 0x0000FF);
}

TEST_F(Batch2dTest, BackdropIsOpaqueBlackBehindEverything) {
    // White makes the black backdrop visible, and depth 1.0 lets later drawing pass the depth
    // test.
    s->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_quad_add(s, 0, 0, 8, 16, 0, 0, 1, 1, 1, 0, 0, 1);
    // The red quad is already there, so only its depth can keep the backdrop from covering it.
    r3d_draw_backdrop_quad(s, 16, 16);
    EXPECT_RGB(pixel(4, 8), 0xFF0000);
    EXPECT_RGB(pixel(12, 8), 0x000000);
}

// World-space quad and debug line under identity transforms: clip space.
TEST_F(Batch2dTest, VertexQuadAndDebugLineDrawInWorldSpace) {
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    D3DMATRIX id = {};
    id._11 = id._22 = id._33 = id._44 = 1.0f;
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        s->device->SetTransform(t, &id);
    MeshVertex v[4] = {};
    const float corners[4][2] = {{-1, 1}, {0, 1}, {0, -1}, {-1, -1}};  // the left half
    for (int i = 0; i < 4; i++)
        v[i].pos = {corners[i][0], corners[i][1], 0.5f};
    // Half alpha over black gives 255 x 0.5 = 127.5, which ends as 0x7F.
    r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    r3d_draw_vertex_quad(s, &v[0], &v[1], &v[2], &v[3], 0.5f);
    r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_OFF);
    EXPECT_RGB(pixel(4, 8), 0x7F7F7F);  // white at half alpha over black
    EXPECT_RGB(pixel(12, 8), 0x000000);
    // A horizontal line through the right half, at a row centre.
    float y = 1.0f - (12.5f / 16.0f) * 2.0f;
    // Row 12 has its centre at 12.5, so y is 1 - 12.5 / 16 x 2 = -0.5625. The y axis points up
    // here and down in pixels.
    r3d_draw_debug_line(0.0f, y, 0.5f, 1.0f, y, 0.5f);
    EXPECT_RGB(pixel(12, 12), 0xFFFF00);
    EXPECT_RGB(pixel(12, 10), 0x000000);
}
