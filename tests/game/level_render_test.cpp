// The frame render driver on the offscreen device: the order of its clears,
// target changes and scene draws with and without the glow and through the
// sphere stencil, the glow's blur copies and pass code, a glow skipped
// without its render target, and a glow frame that is nowhere darker.
#include "game/frame_loop.h"
#include "game/level_render.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamedata/game_settings.h"
#include "gamerender/draw_globals.h"
#include "gamerender/screens.h"
#include "render/batch2d.h"
#include "render/render_states.h"
#include "scene/scene_record.h"
#include "tests/gamerender/render_recorder.h"
#include "world/level_state.h"
#include "world/static_arrays.h"

namespace {

// The frame's clears, target changes and scene draws in order, as
// "name(arguments)" for the draws.
std::vector<std::string> frame_calls;
// What the installed sphere-stencil visibility test answers.
bool sphere_visible = false;

// One copy drawn by the glow's blur: its colour and the shift of its first
// texture rectangle.
struct BlurCopy {
    // Read from byte 16 of the first vertex of a draw, so it stands for the whole copy.
    uint32_t colour;
    // Read from byte 20, right behind the colour. It is the coordinate that moves from copy to
    // copy, which makes it the value to hold against level_glow_shift.
    float shift;
};

// Logs, into frame_calls, the clears and target changes in
// order with the scene draws, and keeps the blur copies.
class EventDevice : public RecordingDevice {
  public:
    // Filled in draw order by DrawPrimitiveUP and emptied by frame(), so it covers one frame only.
    std::vector<BlurCopy> blur;
    // Follows the latest SetRenderTarget call. DrawPrimitiveUP uses it to tell the blur's quads
    // from the other quads of the frame.
    bool in_blur_target = false;
    // Counts primitives, not vertices or calls: one DrawPrimitive of 24 lines adds 24.
    int lines = 0;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        lines += type == D3DPT_LINELIST ? (int)count : 0;
        return RecordingDevice::DrawPrimitive(type, start, count);
    }
    // The parts are appended in a fixed order, so a clear of all three buffers reads "clear colour
    // depth stencil" however the caller combined its flags. The expected lists compare these
    // strings exactly.
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override {
        std::string name = "clear";
        if (flags & D3DCLEAR_TARGET)
            name += " colour";
        if (flags & D3DCLEAR_ZBUFFER)
            name += " depth";
        if (flags & D3DCLEAR_STENCIL)
            name += " stencil";
        frame_calls.push_back(name);
        return RecordingDevice::Clear(count, rects, flags, colour, z, stencil);
    }
    // Names the target by looking the surface up among the renderer's own targets. A surface found
    // in no slot, null included, is logged as "target back". The null check matters because a
    // target that was not created has a null slot, which a null surface would otherwise match.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) override {
        std::string name = "target back";
        for (int32_t t = 0; t < R3D_MAX_TARGETS; t++)
            if (surface && surface == renderer_state.target_surfaces[t])
                name = "target " + std::to_string(t);
        frame_calls.push_back(name);
        in_blur_target = surface && surface == renderer_state.target_surfaces[0];
        return RecordingDevice::SetRenderTarget(index, surface);
    }
    // Reads colour and shift from the first vertex before passing the draw on. The read happens
    // for each draw, so the vertices must hold at least 24 bytes even outside the blur target.
    // memcpy avoids assumptions about the alignment of the caller's buffer.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *vertices, UINT stride) override {
        const uint8_t *v = static_cast<const uint8_t *>(vertices);
        BlurCopy copy;
        memcpy(&copy.colour, v + 16, 4);
        memcpy(&copy.shift, v + 20, 4);
        // Into target 0 the shader path draws one 52-byte quad per copy, the
        // fallback four 2D quads, the first of which starts at the shift.
        if (in_blur_target)
            blur.push_back(copy);
        return RecordingDevice::DrawPrimitiveUP(type, count, vertices, stride);
    }
};

EventDevice *events = nullptr;

// Draws a lit square in the middle of the current target (as the scene
// draws would) and logs the frame state the draws read.
void scene_hook(int32_t, float width, float height) {
    char text[128];
    // The text must begin with "state": calls() and states() divide the log by those five letters.
    snprintf(text, sizeof text, "state code %d base %d sphere %d/%d/%d", draw_pass_code,
             renderer_state.texture_slot_base, draw_sphere_stencil_on, draw_sphere_first_pass,
             scene.sphere_stencil_on);
    frame_calls.push_back(text);
    RendererState *r = &renderer_state;
    r3d_set_state(r, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    // On the 64 by 64 target the square starts at 16,16 and is 32 wide and high, leaving a dark
    // border into which a blur can spread.
    r3d_quad_add_opaque(r, width / 4, height / 4, width / 2, height / 2, 1.0f, 0.6f, 0.5f, 0.4f);
    // Flushed here so that the square is drawn while the target of this scene draw is still set,
    // not after the driver has moved on to another one.
    r3d_quad_flush(r);
}

// The attribute lets the compiler check the arguments against the format string, which is argument
// 1, with the values starting at argument 2.
void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends one formatted entry to frame_calls. Text beyond 127 characters is cut, so longer
// expected strings could not match.
void record(const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    frame_calls.push_back(text);
}

// Logs the call first and the state second, as the reduced draw does too. Each scene draw
// therefore leaves one entry in calls() and one in states(), and both lists keep the same order of
// draws.
void logged_scene_full(uint8_t main, uint8_t shadows, int32_t message_box, float width, float height) {
    record("draw_scene_full(%d,%d,%d,%g,%g)", main, shadows, message_box, width, height);
    scene_hook(main, width, height);
}

// Takes the size before the shadow flag, unlike the full draw, and the log keeps that order:
// "draw_scene(64,64,1)" is width, height, shadows.
void logged_scene_reduced(float width, float height, uint8_t shadows) {
    record("draw_scene(%g,%g,%d)", width, height, shadows);
    scene_hook(1, width, height);
}

// Replaces the real visibility test with a switch, so a test picks the driver's path through
// sphere_visible without having to place a sphere in view.
bool logged_sphere_stencil_visible(SceneRecord *) {
    record("scene_draw_sphere_stencil_visible");
    return sphere_visible;
}

// Logs only. It draws nothing and leaves no state entry, so states() holds scene draws alone.
void logged_sphere_stencil(SceneRecord *) { record("scene_draw_sphere_stencil"); }

// The entries are matched by position to the fields of LevelSceneDraws, so their order has to
// follow that struct.
const LevelSceneDraws LOGGED_SCENE_DRAWS = {logged_scene_full, logged_scene_reduced, logged_sphere_stencil_visible,
                                            logged_sphere_stencil};

class LevelRenderTest : public GameRenderTest {
  protected:
    EventDevice device;
    // Asks for render target 1 before the device is set up. The glow needs it, and
    // LevelRenderNoTargetsTest overrides this with nothing to get a renderer without it.
    void before_device() override { r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1)); }
    void SetUp() override {
        GameRenderTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the lines below would go on with a renderer that may not exist.
        if (HasFatalFailure())
            return;
        // The wrapper is prepared here but not yet installed; frame() swaps it in for the length
        // of one call.
        device.real = s->device;
        device.textures = s->textures;
        events = &device;
        frame_calls.clear();
        sphere_visible = false;
        level_scene_draw_hook = &LOGGED_SCENE_DRAWS;
        // These switches are globals that the driver reads. With the world pass on, the frame has
        // an extra depth-only clear; the effect pass adds the collision box marks. Tests change
        // them from this common start.
        draw_world_pass_on = 1;
        draw_effect_pass_on = 0;
        glow_enabled = 1;
        mat4_identity(&screen_view_matrix);
    }
    void TearDown() override {
        // The real device has to be back before the base class tears down, because the wrapper is
        // a member of this fixture and dies with it.
        s->device = device.real;
        events = nullptr;
        // The hook and the pass values are globals that outlive the fixture, so a later test would
        // otherwise draw through this log.
        level_scene_draw_hook = nullptr;
        frame_calls.clear();
        sphere_visible = false;
        draw_pass_code = 0;
        s->texture_slot_base = 0;
        GameRenderTest::TearDown();
    }
    // Renders one frame with empty logs. The wrapper is installed only around level_render_frame,
    // so what a test does before or after, such as reading the target back, leaves no entries.
    void frame(int32_t glow, uint8_t tutorial = 0) {
        device.blur.clear();
        device.lines = 0;
        frame_calls.clear();
        s->device = &device;
        level_render_frame(glow, tutorial);
        s->device = device.real;
    }
    // The logged calls without the scene-draw state lines.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const std::string &c : frame_calls)
            if (c.compare(0, 5, "state") != 0)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const std::string &c : frame_calls)
            if (c.compare(0, 5, "state") == 0)
                out.push_back(c);
        return out;
    }
    // Gives an empty string when the renderer has no stencil buffer. without_empty() then drops
    // it, so one expected list serves devices with and without a stencil.
    std::string stencil_clear() const { return s->stencil ? "clear stencil" : ""; }
    static std::vector<std::string> without_empty(std::vector<std::string> v) {
        std::vector<std::string> out;
        for (std::string &e : v)
            if (!e.empty())
                out.push_back(e);
        return out;
    }
};

TEST_F(LevelRenderTest, FrameWithoutGlowDrawsTheSceneOnceOnTheBackBuffer) {
    // The tutorial flag comes out as the third argument of the scene draw. glow_enabled is still 1
    // although no glow is asked for in this call, and the second argument is 1 as well.
    frame(0, 1);
    const std::vector<std::string> expected = without_empty({
        "clear colour depth" + std::string(s->stencil ? " stencil" : ""),
        "clear depth",
        stencil_clear(),
        "scene_draw_sphere_stencil_visible",
        "draw_scene_full(1,1,1,64,64)",
    });
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(states(), (std::vector<std::string>{"state code 0 base 0 sphere 0/0/0"}));
    EXPECT_FLOAT_EQ(s->far_z, 200.0f);

    // Reflections off: no depth-only clear; the variant follows the glow setting.
    draw_world_pass_on = 0;
    glow_enabled = 0;
    // With both switches off and no tutorial, the arguments change from 1,1,1 to 1,0,0.
    frame(0);
    const std::vector<std::string> plain = without_empty({
        "clear colour depth" + std::string(s->stencil ? " stencil" : ""),
        stencil_clear(),
        "scene_draw_sphere_stencil_visible",
        "draw_scene_full(1,0,0,64,64)",
    });
    EXPECT_EQ(calls(), plain);
}

TEST_F(LevelRenderTest, SphereInViewDrawsInsideTheStencilFirst) {
    sphere_visible = true;
    mat4_identity(&s->world_base);
    // Element 5 is the y scale of the 4 by 4 matrix. Setting it to -1 gives the driver something
    // to undo; starting from the identity, the last check would pass without any reset.
    s->world_base.m[5] = -1.0f;  // as a mirrored sphere would leave it
    frame(0, 1);
    const std::vector<std::string> c = calls();
    // Only the last four calls matter here, since the clears before them vary with the stencil.
    // Four calls must exist for the subtraction to be valid.
    const std::vector<std::string> tail(c.end() - 4, c.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"scene_draw_sphere_stencil_visible", "draw_scene_full(0,0,1,64,64)",
                                              "scene_draw_sphere_stencil", "draw_scene_full(1,1,1,64,64)"}));
    // The scene inside the sphere is drawn with all three sphere flags set, and they must be 0
    // again for the main draw that follows.
    EXPECT_EQ(states(), (std::vector<std::string>{"state code 0 base 0 sphere 1/1/1",
                                                  "state code 0 base 0 sphere 0/0/0"}));
    EXPECT_EQ(s->world_base.m[5], 1.0f) << "the base matrix is the identity again";
}

TEST_F(LevelRenderTest, GlowDrawsTheReducedSceneIntoTargetOneAndBlursIt) {
    // Without the surface the driver skips the glow, and the failures below would point at the
    // wrong cause.
    ASSERT_NE(s->target_surfaces[1], nullptr);
    frame(1);
    const std::vector<std::string> c = calls();
    // Everything after the main scene draw belongs to the glow, so the list is cut there and
    // compared as a whole.
    const auto at = std::find(c.begin(), c.end(), "draw_scene_full(1,1,0,64,64)");
    ASSERT_NE(at, c.end());
    const std::vector<std::string> glow(at + 1, c.end());
    const std::vector<std::string> expected = without_empty({
        "target 1",
        "clear colour depth" + std::string(s->stencil ? " stencil" : ""),
        "draw_scene(64,64,1)",
        "target 0",
        "clear colour depth" + std::string(s->stencil ? " stencil" : ""),
        "target back",
    });
    EXPECT_EQ(glow, expected);
    // Only the reduced scene, the last one drawn, sees the pass code and texture base of 512. The
    // checks below make sure that both return to 0.
    EXPECT_EQ(states().back(), "state code 512 base 512 sphere 0/0/0");
    EXPECT_EQ(draw_pass_code, 0) << "the HUD after the frame draws with its own textures";
    EXPECT_EQ(s->texture_slot_base, 0);
    EXPECT_EQ(s->target, R3D_TARGET_BACK_BUFFER);

    // Two copies: alphas 0.035 and 0.0175, shifts 0.02148 and 0.04297.
    const struct {
        float alpha, shift;
    } copies[] = {{0.035f, 0.021484375f}, {0.0175f, 0.04296875f}};
    // The numbers fit alpha = 0.0175 x (n - i) and shift = 0.04296875 x (i + 1) / n. For n = 2 the
    // first copy has 0.035 and half the full shift, the second 0.0175 and the full shift.
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(level_glow_alpha(i, 2), copies[i].alpha, 1e-6f) << i;
        EXPECT_NEAR(level_glow_shift(i, 2), copies[i].shift, 1e-7f) << i;
    }
    std::vector<BlurCopy> firsts;
    // Half the list is where the second copy begins, whichever path drew it: 2 entries give
    // indices 0 and 1, 8 entries give 0 and 4. An empty list skips the loop and fails the size
    // check.
    for (size_t k = 0; k < device.blur.size(); k += device.blur.size() / 2)
        firsts.push_back(device.blur[k]);
    ASSERT_EQ(firsts.size(), 2u);
    for (int i = 0; i < 2; i++) {
        // The mask drops the alpha byte. A copy's strength is carried by its red, green and blue,
        // which all hold the same value.
        EXPECT_EQ(firsts[(size_t)i].colour & 0xFFFFFFu,
                  r3d_pack_colour(copies[i].alpha, copies[i].alpha, copies[i].alpha, 1.0f) & 0xFFFFFFu)
            << i;
        EXPECT_NEAR(firsts[(size_t)i].shift, copies[i].shift, 1e-6f) << i;
    }
    // The last draw adds the blurred target over the whole screen.
    ASSERT_FALSE(device.quads.empty());
    // The quad must cover all 64 by 64 pixels, in plain white so that the blurred texture is not
    // tinted or dimmed.
    const RecordedQuad &q = device.quads.back();
    EXPECT_EQ(q.colour, 0xFFFFFFFFu);
    EXPECT_EQ(q.w, 64.0f);
    EXPECT_EQ(q.h, 64.0f);
    EXPECT_EQ(q.u1, 1.0f);
    EXPECT_EQ(device.last(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE) << "blending off after the glow";
}

TEST_F(LevelRenderTest, BlurTableForTenCopies) {
    // GLOW 5: ten copies, fading linearly from 0.175 and shifting up to 0.043.
    EXPECT_NEAR(level_glow_alpha(0, 10), 0.35f * 0.5f, 1e-6f);
    // The last of ten copies has a tenth of 0.175, which is 0.0175, the same as the last of two
    // copies.
    EXPECT_NEAR(level_glow_alpha(9, 10), 0.35f * 0.5f * 0.1f, 1e-6f);
    EXPECT_NEAR(level_glow_shift(0, 10), 0.004296875f, 1e-8f);
    // The last shift equals that for two copies: more copies fill the same reach in finer steps,
    // they do not widen it.
    EXPECT_NEAR(level_glow_shift(9, 10), 0.04296875f, 1e-7f);
}

TEST_F(LevelRenderTest, GlowFrameIsNowhereDarker) {
    frame(0);
    const std::vector<uint32_t> plain = read_target();
    frame(1);
    const std::vector<uint32_t> glowing = read_target();
    ASSERT_EQ(plain.size(), glowing.size());
    ASSERT_FALSE(plain.empty());
    int brighter = 0;
    // Compares the three low bytes of each pixel, the colour channels, and leaves out the top
    // byte. One step of loss is allowed for rounding, and a gain counts only above one step, so
    // rounding alone cannot satisfy the final check.
    for (size_t k = 0; k < plain.size(); k++)
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = (int)((plain[k] >> shift) & 0xFF), b = (int)((glowing[k] >> shift) & 0xFF);
            ASSERT_GE(b, a - 1) << "pixel " << k;
            brighter += b > a + 1;
        }
    EXPECT_GT(brighter, 0) << "the glow adds light somewhere";
}

TEST_F(LevelRenderTest, CollisionBoxMarksOfEveryObjectWithTheirSwitch) {
    // One box node on the stack serves both bodies. They only point at it, so the pointers have to
    // be cleared before the test returns.
    ObbNode root;
    root.half_extents = {1, 1, 1};
    root.axes[0] = {1, 0, 0}, root.axes[1] = {0, 1, 0}, root.axes[2] = {0, 0, 1};
    for (int32_t i = 0; i < 2; i++) {
        scene.second_set[i] = mesh_new();
        mat4_identity(&wo_bodies[i].world_matrix);
        mat4_identity(&wo_bodies[i].rotation_matrix);
        wo_bodies[i].shape_tree = &root;
    }
    scene.second_count = 2;
    frame(0);
    EXPECT_EQ(device.lines, 0) << "switch off";
    draw_effect_pass_on = 1;
    frame(0);
    // Eight corners with three ticks make 24 lines per object, so two objects give 48. The same
    // scene gave 0 with the switch off.
    EXPECT_EQ(device.lines, 2 * 24) << "three ticks at each of eight corners, per object";
    // Bodies and meshes sit in global tables, so they are put back by hand; otherwise the next
    // frame test would find pointers to the dead node.
    for (int32_t i = 0; i < 2; i++) {
        wo_bodies[i].shape_tree = nullptr;
        wo_bodies[i] = PhysicsBody();
        mesh_destroy(scene.second_set[i]);
        scene.second_set[i] = nullptr;
    }
    scene.second_count = 0;
}

class LevelRenderNoTargetsTest : public LevelRenderTest {
  protected:
    void before_device() override {}
};

TEST_F(LevelRenderNoTargetsTest, GlowWithoutItsTargetIsSkipped) {
    // Checks the precondition: without the request in before_device() the target really is absent.
    ASSERT_EQ(s->target_surfaces[1], nullptr);
    frame(1);
    const std::vector<std::string> c = calls();
    // Since the main scene draw is the last call, no target change or clear came after it. The
    // glow was dropped as a whole, not halfway through.
    EXPECT_EQ(c.back(), "draw_scene_full(1,1,0,64,64)");
    EXPECT_EQ(std::count(c.begin(), c.end(), "draw_scene(64,64,1)"), 0);
    EXPECT_TRUE(device.blur.empty());
}

}  // namespace
