// Target marker passes: the target search, the arrow's and the glowing
// copy's world matrices, the pass-code copy around their draws, and the
// underwater pass without its render target.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/matrix.h"
#include "game/frame_loop.h"
#include "gamerender/draw_globals.h"
#include "gamerender/target_marker.h"
#include "scene/scene_record.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/trace_effect.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/static_arrays.h"

namespace {

// Also notes the renderer's pass-code copy at each draw.
class PassCodeEffect : public TraceEffect {
  public:
    using TraceEffect::TraceEffect;
    // The value is noted before the base class's Begin runs, so it is the one in force when the
    // draw starts, whatever is put back afterwards.
    HRESULT Begin(UINT *passes, DWORD flags) override {
        slot_bases.push_back(renderer_state.texture_slot_base);
        return TraceEffect::Begin(passes, flags);
    }
    // Holds one entry for each Begin, in call order. Comparing the whole vector with {0} therefore
    // also proves that the effect was begun exactly once.
    std::vector<int32_t> slot_bases;
};

class TargetMarkerTest : public GameRenderTest {
  protected:
    std::vector<PartDraw> log;
    std::vector<PassCodeEffect *> effects;
    LevelBuilder level;
    int32_t shown = -1, hidden = -1;

    RenderObject *traced(const char *name) {
        effects.push_back(new PassCodeEffect(name, &log, &rec));
        return effect_object(effects.back());
    }
    // The bit is ORed in so that the other kind bits set by the builder survive. The index
    // returned serves scene.second_set, scene.second_robj_lit and wo_bodies alike.
    int32_t target(Vec3 at, int32_t zone) {
        const int32_t j = level.world_object(at, {0.5f, 0.5f, 0.5f}, zone);
        scene.second_set[j]->kind |= TARGET_KIND_BIT;
        return j;
    }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        shown = level.box_zone({-50, -50, -50}, {50, 50, 50}, 0);
        hidden = level.box_zone({60, -50, -50}, {100, 50, 50}, 0);
        // The marks are set by hand, as no test here runs a visibility walk; the search takes a
        // target only if its zone's mark is set.
        scene.first_set[shown]->mark = 1;
        scene.first_set[hidden]->mark = 0;
        camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
        game_clock = 0.0f;
        draw_pass_code = 0;
    }
    void TearDown() override {
        stop();
        // The traced objects are unhooked before the level is cleared. The effects behind them
        // belong to this fixture, so they are deleted last, after the base teardown.
        for (int32_t i = 0; i < scene.second_count; i++)
            scene.second_robj_lit[i] = nullptr;
        level.clear();
        marker_arrow_object = nullptr;
        draw_pass_code = 0;
        s->texture_slot_base = 0;
        game_clock = 0.0f;
        GameRenderTest::TearDown();
        for (PassCodeEffect *e : effects)
            delete e;
    }
};

TEST_F(TargetMarkerTest, SearchTakesTheNearestVisibleTargetFirstOfEquals) {
    EXPECT_EQ(draw_find_target(), -1);
    // This object and the next two are decoys at distances 1, 2 and 2, all nearer than the real
    // targets at 5, so wrongly accepting one of them would change the result.
    const int32_t plain = level.world_object({1, 0, 0}, {0.5f, 0.5f, 0.5f}, shown);  // not a target
    // The position lies inside the shown box, but the zone index passed here is the hidden one,
    // and that index decides.
    const int32_t in_hidden = target({2, 0, 0}, hidden);
    const int32_t no_zone = target({2, 0, 0}, -1);
    const int32_t a = target({0, 0, 5}, shown);
    const int32_t b = target({5, 0, 0}, shown);  // as far as a: a keeps it
    EXPECT_EQ(draw_find_target(), a);
    // Moving only the body is enough to change the answer: a is now 7 away and b still 5, so the
    // search reads wo_bodies afresh on each call.
    wo_bodies[a].position = {0, 0, 7};
    EXPECT_EQ(draw_find_target(), b);
    // One target sits exactly on the limit and the other just past it, on different axes, so the
    // limit itself is shown to be excluded.
    wo_bodies[b].position = {10000, 0, 0};
    wo_bodies[a].position = {0, 10000.5f, 0};
    EXPECT_EQ(draw_find_target(), -1) << "10000 or more is never marked";
    wo_bodies[b].position = {9999, 0, 0};
    EXPECT_EQ(draw_find_target(), b);
    (void)plain, (void)in_hidden, (void)no_zone;
}

TEST_F(TargetMarkerTest, ArrowAndGlowMatricesAndThePassCodeCopy) {
    const int32_t j = target({3, -2, 4}, shown);
    mat4_identity(&wo_bodies[j].world_matrix);
    mat4_rotate_euler_deg(&wo_bodies[j].world_matrix, 0, 30, 0);
    mat4_translate(&wo_bodies[j].world_matrix, 3, -2, 4);
    marker_arrow_object = traced("arrow");
    scene.second_robj_lit[j] = traced("glow");
    // Both values start at 512, so a 0 noted during a draw shows that the copy was changed, and
    // 512 afterwards that it was restored.
    draw_pass_code = 512;
    s->texture_slot_base = 512;
    record();
    draw_target_marker();
    draw_target_glow();
    ASSERT_EQ(log.size(), 2u);
    // Clock 0: the arrow at 0.4 of its size, 1.5 above the object.
    const std::vector<float> arrow = log[0].m("WORLD");
    ASSERT_EQ(arrow.size(), 16u);
    EXPECT_NEAR(arrow[0], 0.4f, 1e-6f);
    EXPECT_NEAR(arrow[5], 0.4f, 1e-6f);
    EXPECT_NEAR(arrow[10], 0.4f, 1e-6f);
    EXPECT_NEAR(arrow[12], 3.0f, 1e-6f);
    // Up is -Y, so 1.5 above the object's y of -2 is -2 - 1.5 = -3.5.
    EXPECT_NEAR(arrow[13], -3.5f, 1e-6f);
    EXPECT_NEAR(arrow[14], 4.0f, 1e-6f);
    const std::vector<float> glow = log[1].m("WORLD");
    // At clock 0 the sine is 0 and the copy has its full size, so its matrix equals the body's
    // own, rotation and translation included.
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(glow[k], wo_bodies[j].world_matrix.m[k], 1e-5f) << k;
    EXPECT_EQ(effects[0]->slot_bases, (std::vector<int32_t>{0}));
    EXPECT_EQ(effects[1]->slot_bases, (std::vector<int32_t>{0}));
    EXPECT_EQ(s->texture_slot_base, 512) << "the copy is handed back";
    EXPECT_EQ(rec.last(D3DRS_ZENABLE), (DWORD)D3DZB_FALSE);

    // sin = -1: the glowing copy has scale 0.
    log.clear();
    // The sine's angle is 0.05 times the clock, so a clock of about 94.25 gives 3 pi / 2, where
    // the sine is -1.
    game_clock = (3.0f * 3.14159265f / 2.0f) / 0.05f;
    draw_target_glow();
    ASSERT_EQ(log.size(), 1u);
    const std::vector<float> vanished = log[0].m("WORLD");
    ASSERT_EQ(vanished.size(), 16u);
    // Only the three axis rows are checked, because entries 12 to 14 hold the translation, which a
    // zero scale need not clear.
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(vanished[k], 0.0f, 1e-4f) << k;
}

TEST_F(TargetMarkerTest, NothingWithoutTargetArrowOrUnderwaterTarget) {
    marker_arrow_object = traced("arrow");
    // Recording starts with the arrow in place but no target, so the empty state list shows that
    // both passes leave before touching the device.
    record();
    draw_target_marker();
    draw_target_glow();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(rec.states.empty()) << "no target: no state changes";

    const int32_t j = target({1, 0, 0}, shown);
    marker_arrow_object = nullptr;
    draw_target_marker();
    draw_target_glow();  // no render object for the target
    EXPECT_TRUE(log.empty());
    (void)j;

    const uint8_t targets = s->targets_on;
    // The zone is marked and has a traced object that would log any draw, so the pass has
    // something to work on while targets are off.
    s->targets_on = 0;
    scene.first_set[shown]->class_id = 1;
    scene.first_robj[shown] = traced("zone");
    // The marker and glow calls above may have recorded states, which must not count against the
    // underwater pass.
    rec.clear();
    draw_underwater_target();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(rec.states.empty());
    // TearDown resets only the second set's lit objects, so this pointer has to be cleared here
    // before its effect is deleted.
    scene.first_robj[shown] = nullptr;
    s->targets_on = targets;
}

}  // namespace
