// The effect drawers after the scene: glow sprites and trails, rain layers,
// fireball models, markers, the glow disc and the release of the billboard
// effects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/matrix.h"
#include "gamerender/billboards.h"
#include "gamerender/view_state.h"
#include "scene/texture_slots.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/level_state.h"

namespace {

constexpr float PI = 3.14159265358979f;

class BillboardTest : public GameRenderTest {
  protected:
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        s->near_z = 0.1f;
        camera({0, 0, 0}, {0, 0, 1});
        for (int32_t slot : {TEX_SLOT_GLOW, TEX_SLOT_GHOST, TEX_SLOT_RAIN, TEX_SLOT_BUBBLE})
            texture(slot, 0xFFFFFFFFu);
    }
    void TearDown() override {
        fireball_count = 0;
        for (RenderObject *&o : object_type_objects)
            o = nullptr;
        object_type_last = 0;
        marker_object = nullptr;
        view_interior = 0;
        weather_scroll = 0.0f;
        level.clear();
        GameRenderTest::TearDown();
    }
    template <typename F>
    void recorded(F draw) {
        begin();
        record();
        draw();
        r3d_quad_flush(s);
        stop();
        end();
    }
    // A world object at a position with a kind word and a visible mark.
    void world_object(float x, float y, float z, int32_t kind, int32_t mark) {
        const int32_t i = level.world_object({x, y, z}, {1, 1, 1}, 0, kind);
        scene.second_set[i]->mark = mark;
    }
    // An object that draws through the fixed-function path (its own vertex
    // buffer tells its draws apart).
    RenderObject *drawable() { return batched(cube(), ROBJ_COLOUR | ROBJ_UV0); }

    LevelBuilder level;
};

// Half size h = k x (scale / 1024) x focal / depth; white or (r, 0.85, b).
TEST_F(BillboardTest, GlowHalfSizeAndColour) {
    struct Case {
        const char *name;
        float depth, scale, k;
        uint32_t colour;
        bool effect;
    } cases[] = {
        {"billboard near", 2.0f, 64.0f, 3.0f, 0xFFFFFFFFu, false},
        {"billboard far", 20.0f, 512.0f, 3.0f, 0xFFFFFFFFu, false},
        {"effect", 4.0f, 1024.0f, 1.0f, 0xFFFFD84Cu, true},  // (1.0, 0.85, 0.3)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorded([&] {
            if (c.effect)
                draw_billboards_effect(0, 0, c.depth, 1.0f, 0.3f, c.scale);
            else
                draw_billboards(0, 0, c.depth, c.scale);
        });
        ASSERT_EQ(rec.quads.size(), 1u);
        const float h = c.k * (c.scale / 1024.0f) * s->focal / c.depth;
        const RecordedQuad &q = rec.quads[0];
        EXPECT_NEAR(q.w, 2.0f * h, 1e-3);
        EXPECT_NEAR(q.x, 32.0f - h, 1e-3);
        EXPECT_EQ(q.colour, c.colour);
        EXPECT_EQ(q.slot, TEX_SLOT_GLOW);
        EXPECT_EQ(rec.last(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE);  // blending off afterwards
        EXPECT_EQ(rec.last(D3DRS_ZWRITEENABLE), (DWORD)FALSE);
    }
}

TEST_F(BillboardTest, GlowAtOrBehindTheNearDistanceIsNotDrawn) {
    for (float z : {0.1f, 0.0f, -2.0f}) {
        recorded([&] { draw_billboards(0, 0, z, 64.0f); });
        EXPECT_TRUE(rec.quads.empty()) << z;
    }
    recorded([&] { draw_billboards(0, 0, 0.11f, 64.0f); });
    EXPECT_EQ(rec.quads.size(), 1u);
}

// A trail whose points coincide is one glow of 60 stacked quads, largest first.
TEST_F(BillboardTest, CoincidentTrailIsOneGlowOfSixtyQuads) {
    CharacterInstance wisp{};
    for (Vec3 &p : wisp.position_history)
        p = {1.0f, 0.0f, 5.0f};
    recorded([&] { draw_trail_segments(&wisp, 64.0f); });
    ASSERT_EQ(rec.quads.size(), 60u);
    const float centre = rec.quads[0].x + rec.quads[0].w / 2.0f;
    for (size_t i = 0; i < rec.quads.size(); i++) {
        const RecordedQuad &q = rec.quads[i];
        EXPECT_NEAR(q.x + q.w / 2.0f, centre, 1e-3) << i;
        EXPECT_EQ(q.slot, TEX_SLOT_GHOST) << i;
        EXPECT_EQ(q.colour, 0xFF193319u) << i;  // (0.1, 0.2, 0.1, 1)
        const int ring = (int)i / 4;
        const float h = 3.0f * (2.0f - ring / 15.0f) / 2.0f * (64.0f / 1024.0f) * s->focal / 5.0f;
        EXPECT_NEAR(q.w, 2.0f * h, 1e-3) << i;
    }
}

// Each ring's glows lie on the segments between the trail points, at j / 4.
TEST_F(BillboardTest, TrailGlowsLieOnTheSegments) {
    CharacterInstance wisp{};
    for (int j = 0; j < 5; j++)
        wisp.position_history[j] = {(float)j, 0.0f, 10.0f};
    recorded([&] { draw_trail_segments(&wisp, 64.0f); });
    ASSERT_EQ(rec.quads.size(), 60u);
    const float pixels_per_unit = s->focal / 10.0f;  // at depth 10
    for (int j = 0; j < 4; j++) {
        const float x = (float)j + (float)j / 4.0f;
        const RecordedQuad &q = rec.quads[j];
        EXPECT_NEAR(q.x + q.w / 2.0f, 32.0f + x * pixels_per_unit, 1e-2) << j;
    }
}

// Texture coordinates of the rain quad as a table of the scroll and the
// heading from the eye to the view target.
TEST_F(BillboardTest, RainCoordinatesFollowScrollAndHeading) {
    struct Case {
        float scroll;
        float target[3];  // relative to the eye at the origin
        float heading;
    } cases[] = {
        {0.0f, {1, 0, 0}, 0.0f},
        {0.1f, {0, 0, 1}, PI / 2.0f},
        {0.25f, {-1, -1, 0}, PI},
        {0.5f, {0, 3, -1}, -PI / 2.0f},
    };
    const float depth = 30.0f, width = 64.0f, height = 64.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        weather_scroll = c.scroll;
        camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
        for (int k = 0; k < 3; k++)
            view_target[k] = c.target[k];
        recorded([&] { draw_rain_layer(depth, width, height); });
        ASSERT_EQ(rec.quads.size(), 1u);
        const RecordedQuad &q = rec.quads[0];
        const float a = (PI - c.heading) / (2.0f * PI), v = height * depth / (s->focal * 10.0f);
        EXPECT_NEAR(q.u0, a - 1.0f - 5.0f * c.scroll, 1e-4);
        EXPECT_NEAR(q.u1, a + 1.0f - 5.0f * c.scroll, 1e-4);
        EXPECT_NEAR(q.v0, 10.0f * c.scroll - v, 1e-4);
        EXPECT_NEAR(q.v1, 10.0f * c.scroll + v, 1e-4);
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.w, width);
        EXPECT_EQ(q.h, 2.0f * height);
        EXPECT_EQ(q.colour, 0x267F7F7Fu);  // grey 0.5 at alpha 0.15
        EXPECT_EQ(q.slot, TEX_SLOT_RAIN);
        const float n = s->near_z, f = s->far_z;
        EXPECT_NEAR(q.z, f / (f - n) - n * f / ((f - n) * depth), 1e-5);
    }
}

TEST_F(BillboardTest, NoRainInsideARoom) {
    view_interior = 1;
    recorded([&] { draw_rain_layer(30.0f, 64.0f, 64.0f); });
    EXPECT_TRUE(rec.quads.empty());
    EXPECT_TRUE(rec.states.empty());
}

// A fireball with kind 0 or a velocity of 1e-5 or less is skipped; others are
// drawn as the model of type LAST + kind, scaled 2.5 at their position.
TEST_F(BillboardTest, FireballsDrawTheirKindsModelScaled) {
    object_type_last = 3;
    RenderObject *one = drawable(), *two = drawable();
    object_type_objects[4] = one;
    object_type_objects[5] = two;
    const struct {
        float position[3], direction[3];
        int32_t kind;
    } list[] = {
        {{1, 2, 3}, {0, 0, 1}, 1},
        {{4, 5, 6}, {0, 0.00001f, 0}, 2},  // stopped
        {{7, 8, 9}, {0, 0, 0}, 1},         // stopped
        {{1, 1, 1}, {1, 0, 0}, 0},         // an ordinary fireball: not a model
        {{-1, -2, -3}, {0, 0.0001f, 0}, 2},
    };
    fireball_count = 0;
    for (const auto &f : list) {
        Fireball &out = fireballs[fireball_count++];
        out = Fireball{};
        for (int k = 0; k < 3; k++)
            out.position[k] = f.position[k], out.direction[k] = f.direction[k];
        out.kind = f.kind;
    }
    recorded([] { draw_fireballs(); });
    ASSERT_EQ(rec.draws.size(), 2u);
    EXPECT_EQ(rec.draws[0].vertices, one->vertex_buffer);
    EXPECT_EQ(rec.draws[1].vertices, two->vertex_buffer);
    EXPECT_EQ(rec.draws[0].world._11, 2.5f);
    EXPECT_EQ(rec.draws[0].world._22, 2.5f);
    EXPECT_EQ(rec.draws[0].world._12, 0.0f);
    EXPECT_EQ(rec.draws[0].world._41, 1.0f);
    EXPECT_EQ(rec.draws[0].world._43, 3.0f);
    EXPECT_EQ(rec.draws[1].world._42, -2.0f);
    // The world matrix is the identity again afterwards.
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(s->world.m[k], k % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(BillboardTest, MarkersOnlyOnVisibleBubbleObjects) {
    marker_object = drawable();
    world_object(1, 2, 3, WO_BUBBLE | WO_KIND_CHAIN, 1);
    world_object(4, 5, 6, WO_BUBBLE, 0);          // hidden
    world_object(7, 8, 9, WO_PICKABLE | 1, 1);    // no bubble bit
    world_object(-1, -2, -3, WO_BUBBLE, -1);      // provisionally hidden
    world_object(10, 11, 12, WO_BUBBLE, 1);
    recorded([] { draw_object_markers(); });
    ASSERT_EQ(rec.draws.size(), 2u);
    EXPECT_EQ(rec.draws[0].world._41, 1.0f);
    EXPECT_EQ(rec.draws[0].world._42, 2.0f);
    EXPECT_EQ(rec.draws[1].world._43, 12.0f);
    EXPECT_EQ(rec.draws[0].vertices, marker_object->vertex_buffer);
}

// 33 vertices: a white centre and a transparent rim on the unit circle; 32
// triangles (0, j mod 32 + 1, j), all turning the same way.
TEST_F(BillboardTest, GlowDiscVerticesIndicesAndWinding) {
    draw_build_glow_disc();
    RenderObject *o = glow_disc_object;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vertex_count, 33);
    EXPECT_EQ(o->index_count, 96);
    EXPECT_EQ(o->stride, 16);
    std::vector<float> centre = floats(o, 0, 0, 4);
    uint32_t colour;
    memcpy(&colour, &centre[3], 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    for (int k = 0; k < 32; k++) {
        std::vector<float> v = floats(o, k + 1, 0, 4);
        EXPECT_NEAR(v[0], std::cos(k * PI / 16.0f), 1e-6);
        EXPECT_NEAR(v[1], std::sin(k * PI / 16.0f), 1e-6);
        EXPECT_EQ(v[2], 0.0f);
        memcpy(&colour, &v[3], 4);
        EXPECT_EQ(colour, 0u);
    }
    std::vector<uint32_t> idx = indices(o);
    ASSERT_EQ(idx.size(), 96u);
    for (int j = 1; j <= 32; j++) {
        EXPECT_EQ(idx[3 * (j - 1)], 0u);
        EXPECT_EQ(idx[3 * (j - 1) + 1], (uint32_t)(j % 32) + 1);
        EXPECT_EQ(idx[3 * (j - 1) + 2], (uint32_t)j);
        // Every triangle has the same (clockwise in x, y) turn.
        std::vector<float> b = floats(o, (int32_t)idx[3 * (j - 1) + 1], 0, 2);
        std::vector<float> c = floats(o, (int32_t)idx[3 * (j - 1) + 2], 0, 2);
        EXPECT_LT(b[0] * c[1] - b[1] * c[0], 0.0f) << j;
    }
    // A second build fills the same object again; the level end releases it.
    draw_build_glow_disc();
    EXPECT_EQ(glow_disc_object, o);
    draw_release_glow_disc();
    EXPECT_EQ(glow_disc_object, nullptr);
    draw_release_glow_disc();  // nothing left: nothing happens
}

TEST_F(BillboardTest, ReleasingTheParticleEffectsEmptiesBothPointers) {
    particle_billboard_effect = robj_init(new RenderObject());
    particle_billboard_effect_half = nullptr;
    draw_release_particle_effects();
    EXPECT_EQ(particle_billboard_effect, nullptr);
    EXPECT_EQ(particle_billboard_effect_half, nullptr);
    draw_release_particle_effects();  // nothing left: nothing happens
}

}  // namespace
