// Drawing particle systems: the baked quad mesh (order, batches, vertex data),
// the mesh path with its billboard effect, and the screen-quad path with its
// texture binding, near-distance cut, shapes and box.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "base/matrix.h"
#include "gamerender/particle_draw.h"
#include "tests/gamerender/render_recorder.h"
#include "world/particles.h"

namespace {

Particle make(int32_t kind, int32_t key, float x, float y, float z, float size = 1.0f) {
    Particle p{};
    p.kind = kind;
    p.texture_key = key;
    p.position[0] = x, p.position[1] = y, p.position[2] = z;
    p.size = p.start_size = size;
    p.colour[0] = 1.0f, p.colour[1] = 0.5f, p.colour[2] = 0.25f;
    p.u_orientation = p.v_orientation = 1;
    p.life = 100.0f;
    return p;
}

class ParticleDrawTest : public GameRenderTest {
  protected:
    ParticleSystem system;
    std::deque<RecordingEffect> effects;

    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(particle_system_init(&system, 16, s));
        s->near_z = 0.1f;
        // The eye at the origin looking along +z: camera depth is world z.
        camera({0, 0, 0}, {0, 0, 1});
        for (int32_t slot : {10, 11, 12})
            texture(slot, 0xFF000000u | (uint32_t)slot);
    }
    void TearDown() override {
        particle_system_release(&system);
        GameRenderTest::TearDown();
    }
    void add(const Particle &p) { system.items[system.count++] = p; }
    std::vector<DrawBatch> batches() {
        std::vector<DrawBatch> out;
        for (ListNode<DrawBatch> *n = system.mesh->batches.first; n; n = n->next)
            out.push_back(n->value);
        return out;
    }
};

// Sorted by texture (descending) with grass last; a batch per texture and
// group run, so grass of one texture with another kind splits.
TEST_F(ParticleDrawTest, MeshSortsByTextureWithGrassLastAndSplitsBatches) {
    add(make(PARTICLE_EFFECT, 5, 0, 0, 1));
    add(make(PARTICLE_GRASS, 5, 1, 0, 1, 2.0f));
    add(make(PARTICLE_EFFECT, 6, 2, 0, 1));
    add(make(PARTICLE_CLOUD, 990, 3, 0, 1, 3.0f));
    add(make(PARTICLE_EFFECT, 5, 4, 0, 1));
    particle_build_quad_mesh(&system);
    ASSERT_NE(system.mesh, nullptr);
    EXPECT_EQ(system.mesh->flags, 71u);
    EXPECT_EQ(system.mesh->stride, 32);
    EXPECT_EQ(system.has_kind4, 1);
    const int32_t order[5][2] = {{PARTICLE_CLOUD, 990}, {PARTICLE_EFFECT, 6}, {PARTICLE_EFFECT, 5},
                                 {PARTICLE_EFFECT, 5}, {PARTICLE_GRASS, 5}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(system.items[i].kind, order[i][0]) << i;
        EXPECT_EQ(system.items[i].texture_key, order[i][1]) << i;
    }
    struct Expected {
        int32_t first, end, texture;
    } expected[] = {{0, 1, 990}, {1, 2, 6}, {2, 4, 5}, {4, 5, 5}};
    std::vector<DrawBatch> b = batches();
    ASSERT_EQ(b.size(), 4u);
    for (size_t i = 0; i < b.size(); i++) {
        EXPECT_EQ(b[i].first_index, 6 * expected[i].first) << i;
        EXPECT_EQ(b[i].end_index, 6 * expected[i].end) << i;
        EXPECT_EQ(b[i].first_vertex, 4 * expected[i].first) << i;
        EXPECT_EQ(b[i].end_vertex, 4 * expected[i].end) << i;
        EXPECT_EQ(b[i].texture, expected[i].texture) << i;
    }
}

// Vertex data: all four corners at the point, the corner signs in the first
// pair and the extent in the second; upright quads turn the other way.
TEST_F(ParticleDrawTest, MeshVerticesAndWinding) {
    add(make(PARTICLE_CLOUD, 990, 1, 2, 3, 3.0f));
    add(make(PARTICLE_GRASS, 5, 0, 0, 0, 2.0f));
    add(make(PARTICLE_EFFECT, 7, 0, 0, 0, 1.5f));
    particle_build_quad_mesh(&system);  // order: cloud, effect, grass
    ASSERT_NE(system.mesh, nullptr);
    RenderObject *o = system.mesh;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    struct Case {
        int particle;
        float across, up_first, up_last;  // second pair: x, y of vertices 0-1 and of 2-3
        uint32_t alpha;
    } cases[] = {
        {0, 2.0f, -6.0f, 0.0f, 255},          // cloud of size 3: 2 x 3 / 3, -2 x 3
        {1, 1.5f, 1.5f, 1.5f, 76},            // effect of size 1.5: (size, size), alpha 0.3
        {2, 1.0f, -4.0f, 0.0f, 255},          // grass of size 2: 2 / 2, -2 x 2
    };
    for (const Case &c : cases) {
        for (int k = 0; k < 4; k++) {
            const int32_t v = 4 * c.particle + k;
            std::vector<float> pos = floats(o, v, 0, 3);
            EXPECT_EQ(pos[0], system.items[c.particle].position[0]);
            EXPECT_EQ(pos[1], system.items[c.particle].position[1]);
            std::vector<float> uv = floats(o, v, 16, 4);
            EXPECT_EQ(uv[0], corners[k][0]) << v;
            EXPECT_EQ(uv[1], corners[k][1]) << v;
            EXPECT_FLOAT_EQ(uv[2], c.across) << v;
            EXPECT_FLOAT_EQ(uv[3], k < 2 ? c.up_first : c.up_last) << v;
            uint32_t colour;
            std::vector<float> word = floats(o, v, 12, 1);
            memcpy(&colour, word.data(), 4);
            EXPECT_EQ(colour >> 24, c.alpha) << v;
        }
    }
    std::vector<uint32_t> idx = indices(o);
    ASSERT_EQ(idx.size(), 18u);
    const std::vector<uint32_t> expected = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 8, 10, 9, 8, 11, 10};
    EXPECT_EQ(idx, expected);
}

TEST_F(ParticleDrawTest, EmptySystemBuildsNothingAndDrawsNothing) {
    particle_build_quad_mesh(&system);
    EXPECT_EQ(system.mesh, nullptr);
    record();
    particle_draw(&system, 64.0f);
    EXPECT_TRUE(rec.states.empty());
    EXPECT_TRUE(rec.quads.empty());
}

// The mesh path hands the eye's side and up axes, the world, view-projection
// and a 0.625 scale to effect A, draws every batch with it, and puts the pass
// value and the override back.
TEST_F(ParticleDrawTest, MeshPathDrawsThroughTheBillboardEffect) {
    for (bool grass : {false, true}) {
        SCOPED_TRACE(grass ? "with grass" : "without grass");
        particle_system_release(&system);
        ASSERT_TRUE(particle_system_init(&system, 4, s));
        add(make(PARTICLE_EFFECT, 10, 0, 0, 5));
        add(make(grass ? PARTICLE_GRASS : PARTICLE_EFFECT, 11, 1, 0, 5));
        particle_build_quad_mesh(&system);
        // The render object releases its effect at tear-down, so the effect
        // lives as long as the fixture.
        RecordingEffect &effect = effects.emplace_back();
        system.effect_a = effect_object(&effect);
        // A camera looking along +x from (-5, 0, 0).
        camera({-5, 0, 0}, {0, 0, 0});
        s->texture_slot_base = 7;
        begin();
        record();
        particle_draw(&system, 64.0f);
        stop();
        end();
        Vec3 side, up;
        vec3_direction_basis({-1, 0, 0}, 1, &side);
        vec3_direction_basis({-1, 0, 0}, 0, &up);
        ASSERT_EQ(effect.vectors.count("tangent"), 1u);
        EXPECT_NEAR(effect.vectors["tangent"][0], side.x, 1e-5);
        EXPECT_NEAR(effect.vectors["tangent"][1], side.y, 1e-5);
        EXPECT_NEAR(effect.vectors["tangent"][2], side.z, 1e-5);
        EXPECT_NEAR(effect.vectors["binormal"][1], up.y, 1e-5);
        EXPECT_NEAR(effect.vectors["binormal"][2], up.z, 1e-5);
        // The axes lie across the view direction.
        EXPECT_NEAR(effect.vectors["tangent"][0], 0.0f, 1e-5);
        EXPECT_NEAR(effect.vectors["binormal"][0], 0.0f, 1e-5);
        EXPECT_EQ(effect.vectors["scale"], (std::vector<float>{0.625f, 0.625f, 0.625f, 0.0f}));
        EXPECT_EQ(effect.matrices.count("WORLD"), 1u);
        EXPECT_EQ(effect.matrices.count("VIEWPROJ"), 1u);
        EXPECT_EQ(rec.draws.size(), 2u);  // one per texture batch
        EXPECT_EQ(s->force_object_effects, nullptr);
        EXPECT_EQ(s->texture_slot_base, 7);
        // Grass is cut out at 128 and writes depth; the rest at 8 without.
        std::vector<DWORD> refs = rec.values_of(D3DRS_ALPHAREF);
        ASSERT_FALSE(refs.empty());
        EXPECT_EQ(refs.front(), grass ? 128u : 8u);
        EXPECT_EQ(rec.last(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);
        s->texture_slot_base = 0;
        camera({0, 0, 0}, {0, 0, 1});
    }
}

// Which texture each quad is drawn with, and the blend, by the first
// particle's kind.
TEST_F(ParticleDrawTest, QuadPathBindsTexturesByTheFirstKind) {
    struct Case {
        const char *name;
        std::vector<Particle> particles;
        std::vector<int32_t> slots;
        DWORD dest_blend;
    } cases[] = {
        {"burst first",
         {make(PARTICLE_BURST, 10, 0, 0, 5), make(PARTICLE_EFFECT, 11, 0, 0, 5), make(PARTICLE_EFFECT, 12, 0, 0, 5)},
         {10, 11, 12}, D3DBLEND_INVSRCALPHA},
        {"grass first", {make(PARTICLE_GRASS, 12, 0, 0, 5), make(PARTICLE_EFFECT, 11, 0, 0, 5)}, {12, 11},
         D3DBLEND_INVSRCALPHA},
        {"effect first",
         {make(PARTICLE_EFFECT, 11, 0, 0, 5), make(PARTICLE_BURST, 10, 0, 0, 5), make(PARTICLE_EFFECT, 12, 0, 0, 5)},
         {11, 11, 11}, D3DBLEND_ONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        system.count = 0;
        for (const Particle &p : c.particles)
            add(p);
        begin();
        record();
        particle_draw(&system, 64.0f);
        stop();
        end();
        std::vector<int32_t> slots;
        for (const RecordedQuad &q : rec.quads)
            slots.push_back(q.slot);
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(rec.last(D3DRS_DESTBLEND), c.dest_blend);
        EXPECT_EQ(rec.last(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);
    }
}

// Quads at or behind the near distance are skipped; the shapes of squares and
// grass; the depth is taken 0.25 nearer the eye.
TEST_F(ParticleDrawTest, QuadPathShapesAndNearCut) {
    Particle square = make(PARTICLE_BURST, 10, 0, 0, 10, 2.0f);
    square.u_orientation = 0;
    add(square);
    add(make(PARTICLE_BURST, 10, 0, 0, 0.1f));   // exactly at the near distance
    add(make(PARTICLE_BURST, 10, 0, 0, -3.0f));  // behind the eye
    add(make(PARTICLE_GRASS, 11, 0, 0, 10, 2.0f));
    add(make(PARTICLE_BURST, 10, 0, 0, 0.2f));   // just in front
    begin();
    record();
    particle_draw(&system, 64.0f);
    stop();
    end();
    ASSERT_EQ(rec.quads.size(), 3u);
    const float h = 2.0f * (64.0f * s->focal / 1024.0f) / 10.0f;
    const RecordedQuad &q = rec.quads[0];
    EXPECT_NEAR(q.x, 32.0f - h, 1e-3);
    EXPECT_NEAR(q.y, 32.0f - h, 1e-3);
    EXPECT_NEAR(q.w, 2.0f * h, 1e-3);
    EXPECT_NEAR(q.h, 2.0f * h, 1e-3);
    EXPECT_EQ(q.u0, 1.0f);  // u mirrored
    EXPECT_EQ(q.u1, 0.0f);
    EXPECT_EQ(q.v0, 0.0f);
    EXPECT_EQ(q.v1, 1.0f);
    EXPECT_EQ(q.colour, 0x4CFF7F3Fu);  // (1, 0.5, 0.25) with alpha 0.3
    EXPECT_EQ(q.rhw, 1.0f);
    // Depth of camera depth 9.75 through the projection.
    const float n = s->near_z, f = s->far_z, d = 9.75f;
    EXPECT_NEAR(q.z, f / (f - n) - n * f / ((f - n) * d), 1e-5);
    const RecordedQuad &grass = rec.quads[1];
    EXPECT_NEAR(grass.x, 32.0f - h / 2.0f, 1e-3);
    EXPECT_NEAR(grass.y, 32.0f - 2.0f * h, 1e-3);
    EXPECT_NEAR(grass.w, h, 1e-3);
    EXPECT_NEAR(grass.h, 2.0f * h, 1e-3);
    EXPECT_EQ(grass.colour >> 24, 255u);
    EXPECT_EQ(rec.quads[2].slot, 10);
}

TEST_F(ParticleDrawTest, QuadPathRecordsTheBoxOnlyWhenAsked) {
    add(make(PARTICLE_EFFECT, 10, -1, 2, 5));
    add(make(PARTICLE_EFFECT, 10, 3, -4, 6));
    add(make(PARTICLE_EFFECT, 10, 0, 0, -6));  // not drawn, still in the box
    particle_draw(&system, 64.0f);
    EXPECT_EQ(system.box[0], 10000.0f);
    EXPECT_EQ(system.box[3], -10000.0f);
    system.box_flag = 1;
    particle_draw(&system, 64.0f);
    const float expected[6] = {-1, -4, -6, 3, 2, 6};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(system.box[k], expected[k]) << k;
}

// The white system without a mesh: colours halved, each particle with its own
// texture and its own blend, squares only, the box always recorded.
TEST_F(ParticleDrawTest, WhiteSystemQuadPath) {
    particle_white_system = &system;
    add(make(PARTICLE_MOTE, 11, 0, 0, 5, 1.0f));
    add(make(PARTICLE_BURST, 10, 1, 0, 5, 1.0f));
    add(make(PARTICLE_GRASS, 12, 2, 0, 5, 1.0f));
    begin();
    record();
    particle_draw_white(64.0f);
    stop();
    end();
    particle_white_system = nullptr;
    ASSERT_EQ(rec.quads.size(), 3u);
    const int32_t slots[3] = {11, 10, 12};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rec.quads[i].slot, slots[i]);
        EXPECT_EQ(rec.quads[i].colour, 0x4C7F3F1Fu) << i;  // (0.5, 0.25, 0.125), alpha 0.3
        EXPECT_NEAR(rec.quads[i].w, rec.quads[i].h, 1e-4) << i;
    }
    // Blend per particle: additive, alpha, additive.
    std::vector<DWORD> dest = rec.values_of(D3DRS_DESTBLEND);
    ASSERT_GE(dest.size(), 3u);
    EXPECT_EQ(dest[dest.size() - 3], (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(dest[dest.size() - 2], (DWORD)D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(dest[dest.size() - 1], (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(system.box[3], 2.0f);
}

// A pixel check: an additive spark over black lights the centre of the screen
// in its texture's colour.
TEST_F(ParticleDrawTest, QuadPathLightsPixels) {
    texture(20, 0xFF00FF00u);  // green, opaque
    add(make(PARTICLE_EFFECT, 20, 0, 0, 5, 1.0f));
    system.items[0].colour[0] = system.items[0].colour[1] = system.items[0].colour[2] = 1.0f;
    begin();
    s->device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_TEXTURE);
    particle_draw(&system, 64.0f);
    end();
    const uint32_t centre = pixel(32, 32);
    EXPECT_EQ(centre & 0xFF0000u, 0u);
    EXPECT_GT((centre >> 8) & 0xFF, 40u);
    EXPECT_EQ(pixel(2, 2), 0u);
}

}  // namespace
