// Device creation (window and full screen, formats, caps, fallbacks), render
// targets, the lost-device recovery, frames, viewports and screenshots.
#include "tests/render/renderer_fixture.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "render/render_object.h"
#include "tests/render/mock_effect.h"
#include "tests/support/test_files.h"

// Follows the device from creation through loss and recovery, checking the renderer's own record
// against what the device reports. DeviceTest and DeviceLossTest start with a device made by the
// common fixture, while DeviceCreationTest starts without one, so that its tests can refuse
// formats, pick a caps profile or make creation fail first. Renderer state, options and caps are
// shared by all tests, so the order matters: set them, create the device, check, release it, then
// clear the hooks. Creating again on a live device is part of what is tested.
class DeviceTest : public RendererTest {};

TEST_F(DeviceTest, WindowedPresentParametersAndStartStates) {
    const D3DPRESENT_PARAMETERS &p = s->present;
    EXPECT_EQ(p.BackBufferWidth, 16u);
    EXPECT_EQ(p.BackBufferHeight, 16u);
    // A window takes the format of the desktop it is shown on.
    EXPECT_EQ(p.BackBufferFormat, s->display_format);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.SwapEffect, (D3DSWAPEFFECT)D3DSWAPEFFECT_FLIP);
    EXPECT_TRUE(p.Windowed);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, (D3DFORMAT)D3DFMT_D24S8);
    EXPECT_EQ(p.Flags, (DWORD)D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(p.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(s->stencil, 1);
    // The same 13 is expected after a recovery and after a full-screen re-creation, and it stays
    // when selecting a target has no effect.
    EXPECT_EQ(s->target, 13);
    EXPECT_EQ(first_device, s->device);
    EXPECT_EQ(renderer_state_ptr, s);
    EXPECT_NE(s->back_buffer, nullptr);
    EXPECT_NE(s->quad_vb, nullptr);
    EXPECT_NE(s->line_vb, nullptr);
    // Starts at 1 so that FALSE can only come from the device.
    DWORD v = 1;
    s->device->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, (DWORD)FALSE);
    for (DWORD sampler : {0u, 1u}) {
        s->device->GetSamplerState(sampler, D3DSAMP_MINFILTER, &v);
        EXPECT_EQ(v, (DWORD)D3DTEXF_LINEAR);
        s->device->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &v);
        EXPECT_EQ(v, (DWORD)D3DTEXF_NONE);
    }
    EXPECT_EQ(s->viewport.Width, 16u);
    // Half of 16 is 8: elements 0 and 5 scale clip space to half the viewport, and element 13
    // moves the origin to its centre.
    EXPECT_FLOAT_EQ(s->screen.m[0], 8.0f);
    EXPECT_FLOAT_EQ(s->screen.m[5], 8.0f);
    EXPECT_FLOAT_EQ(s->screen.m[13], 8.0f);
}

TEST_F(DeviceTest, BlankTexturesAreBlackAndWhite) {
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(s->blank_textures[i], nullptr);
        D3DSURFACE_DESC desc;
        s->blank_textures[i]->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 16u);
        EXPECT_EQ(desc.Format, (D3DFORMAT)D3DFMT_R5G6B5);
    }
    r3d_clear(s);
    s->device->SetTexture(0, s->blank_textures[1]);
    // Batching is off, so the quad is drawn while its texture is still bound and the texture can
    // be changed for the next one. White vertices modulate to the texture's own colour.
    r3d_quad_add(s, 0, 0, 8, 16, 0, 0, 1, 1, 1, 1, 1, 1);
    s->device->SetTexture(0, s->blank_textures[0]);
    r3d_quad_add(s, 8, 0, 8, 16, 0, 0, 1, 1, 1, 1, 1, 1);
    // Unbound so that no blank texture stays on the stage for later drawing.
    s->device->SetTexture(0, nullptr);
    EXPECT_RGB(pixel(4, 8), 0xFFFFFF);
    EXPECT_RGB(pixel(12, 8), 0x000000);
}

TEST_F(DeviceTest, CapsOfTheFullProfileReachGlobalsAndOptions) {
    EXPECT_EQ(caps_multitexture, 1);
    EXPECT_EQ(caps_dot3, 1);
    EXPECT_EQ(caps_ps14, 1);
    EXPECT_EQ(caps_ps20, 1);
    EXPECT_EQ(hw_vertex_processing, 1);
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_HARDWARE_MADE), 1);
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_LOD_BIAS), 1);
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_TWO_SIDED_STENCIL), 1);
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_PIXEL_SHADERS_20), 1);
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_MAX_TEXTURE), (int32_t)s->caps.MaxTextureWidth);
    // The window never asks for the bump-environment capability.
    EXPECT_EQ(caps_bumpenvmap, 0);
}

TEST_F(DeviceTest, ClearClearsAndResetsTheFirstTwoStages) {
    // Colour and stage 1 are changed first, so the checks show that the clear resets them and did
    // not just find them right.
    s->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    s->device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    r3d_clear(s);
    EXPECT_RGB(pixel(3, 3), 0x000000);
    DWORD v;
    s->device->GetTextureStageState(0, D3DTSS_COLORARG2, &v);
    EXPECT_EQ(v, (DWORD)D3DTA_DIFFUSE);
    s->device->GetTextureStageState(0, D3DTSS_ALPHAOP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
    s->device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
    s->device->GetTextureStageState(1, D3DTSS_COLORARG2, &v);
    EXPECT_EQ(v, (DWORD)D3DTA_CURRENT);
}

TEST_F(DeviceTest, ViewportsAndTheScreenMatrix) {
    // The last four arguments are edges and not a size: the width is 13 - 2 = 11 and the height 10
    // - 4 = 6.
    r3d_set_viewport(s, 2, 4, 13, 10);
    EXPECT_EQ(s->viewport.X, 2u);
    EXPECT_EQ(s->viewport.Y, 4u);
    EXPECT_EQ(s->viewport.Width, 11u);
    EXPECT_EQ(s->viewport.Height, 6u);
    // Halves in whole pixels: 11 >> 1 = 5.
    EXPECT_FLOAT_EQ(s->screen.m[0], 5.0f);
    EXPECT_FLOAT_EQ(s->screen.m[5], 3.0f);
    EXPECT_FLOAT_EQ(s->screen.m[10], 1.0f);
    // The centre is the corner plus the truncated half: 2 + 5 = 7 across and 4 + 3 = 7 down.
    EXPECT_FLOAT_EQ(s->screen.m[12], 7.0f);
    EXPECT_FLOAT_EQ(s->screen.m[13], 7.0f);
    EXPECT_FLOAT_EQ(s->screen.m[14], 0.0f);
    r3d_set_viewport_full(s);
    EXPECT_EQ(s->viewport.Width, 16u);
    EXPECT_FLOAT_EQ(s->screen.m[12], 8.0f);
}

TEST_F(DeviceTest, WindowedReCreationChangesTheBackBufferAndKeepsLights) {
    // Light 3 is defined and enabled, light 4 only defined, so both the definition and the on/off
    // state have to come through the change.
    r3d_light_define_point(s, 3, 1, 2, 3, 1, 0.5f, 0.25f, 0.1f, 50);
    r3d_light_enable(s, 3);
    r3d_light_define_directional(s, 4, 0, 0, 2, 1, 1, 1);
    IDirect3DDevice9 *device = s->device;
    s->screen_width = 32;
    s->screen_height = 8;
    ASSERT_TRUE(r3d_create_device_windowed(s));
    // The device object is reset and not replaced. A Direct3D 9 Reset drops the device's lights,
    // so the renderer must set them again from its own copy, and the checks below ask the device.
    EXPECT_EQ(s->device, device);
    EXPECT_EQ(s->width, 32);
    D3DSURFACE_DESC desc;
    s->back_buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 8u);
    EXPECT_EQ(s->viewport.Width, 32u);
    D3DLIGHT9 light;
    ASSERT_EQ(s->device->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.Type, (D3DLIGHTTYPE)D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(light.Range, 50.0f);
    BOOL on = FALSE;
    s->device->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    ASSERT_EQ(s->device->GetLight(4, &light), D3D_OK);
    EXPECT_EQ(light.Type, (D3DLIGHTTYPE)D3DLIGHT_DIRECTIONAL);
    s->device->GetLightEnable(4, &on);
    EXPECT_FALSE(on);
}

TEST_F(DeviceTest, ReCreationFailsWhileTheDeviceIsLost) {
    // The number is how long the device stays lost before it can be reset: 0 allows a reset at the
    // next attempt, 1 costs one more frame, and 5 outlasts this single creation call.
    d3d9_force_device_lost(s->device, 5);
    s->screen_width = 32;
    EXPECT_FALSE(r3d_create_device_windowed(s));
}

TEST_F(DeviceTest, ScreenshotNames) {
    const struct {
        int32_t n;
        // Numbers are padded to four digits but never cut, so 12345 keeps all five.
        const char *name;
    } rows[] = {{0, "p0000.png"},  {9, "p0009.png"},  {10, "p0010.png"},  {99, "p0099.png"},
                {100, "p0100.png"}, {999, "p0999.png"}, {1000, "p1000.png"}, {12345, "p12345.png"}};
    char name[64];
    for (const auto &row : rows) {
        r3d_screenshot_name(name, sizeof name, "p", row.n);
        EXPECT_STREQ(name, row.name);
    }
}

namespace {

// The PNG read back by libpng as RGB rows.
bool read_png_rgb(const std::string &path, int *w, int *h, std::vector<uint8_t> *rgb) {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before reading begins.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format comes before PNG_IMAGE_SIZE, which depends on it. RGB drops alpha and makes three
    // bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *w = (int)image.width;
    *h = (int)image.height;
    // A row stride of 0 means rows packed without padding, which the indexing (y x w + x) x 3 in
    // the caller relies on.
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

bool exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

} // namespace

TEST_F(DeviceTest, ScreenshotTakesTheFirstFreeNumberAndHoldsTheBackBuffer) {
    std::string dir = test_temp_dir();
    std::string prefix = dir + "/shot";
    // Takes the numbers 0 to 9, so the first free one is 10 and the name needs a second digit.
    for (int i = 0; i < 10; i++) {
        char name[256];
        r3d_screenshot_name(name, sizeof name, prefix.c_str(), i);
        test_write_file(name, std::string("x"));
    }
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    r3d_quad_add(s, 0, 0, 8, 4, 0, 0, 1, 1, 1, 0, 0, 1);      // red, top left
    // Green 0.5 becomes 127, or 0x7F, in the file.
    r3d_quad_add(s, 8, 12, 8, 4, 0, 0, 1, 1, 0, 0.5f, 1, 1);  // bottom right
    ASSERT_TRUE(r3d_screenshot(s, prefix.c_str()));
    std::string path = prefix + "0010.png";
    ASSERT_TRUE(exists(path));
    EXPECT_FALSE(exists(prefix + "0011.png"));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png_rgb(path, &w, &h, &rgb));
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 16);
    auto at = [&](int x, int y) {
        const uint8_t *p = &rgb[(y * w + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    // Two coloured and two black corners show a picture that is flipped either way, and red
    // against blue shows swapped channels.
    EXPECT_RGB(at(1, 1), 0xFF0000);
    EXPECT_RGB(at(12, 14), 0x007FFF);
    EXPECT_RGB(at(12, 1), 0x000000);
    EXPECT_RGB(at(1, 14), 0x000000);
}

namespace {

// The user pointer is the vector given to log_set_sink, which must live as long as the sink is
// set.
void collect_log(const char *area, const char *text, void *user) {
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

} // namespace

// A folder that cannot take the file (here a file stands where the folder
// should be, which stops even root) writes nothing and says so in one line
// that names the file.
TEST_F(DeviceTest, ScreenshotThatCannotBeWrittenSaysWhichFile) {
    const std::string blocked = test_temp_dir() + "/Captures";
    test_write_file(blocked, std::string("not a folder"));
    const std::string prefix = blocked + "/screenshot";
    std::vector<std::string> log;
    log_set_sink(collect_log, &log);
    r3d_clear(s);
    const bool written = r3d_screenshot(s, prefix.c_str());
    // The sink is removed before the first ASSERT, because an early return would leave it pointing
    // at a vector that no longer exists.
    log_set_sink(nullptr, nullptr);
    EXPECT_FALSE(written);
    // Exactly one line is expected, and log[0] is read next, so an empty log has to stop the test.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "render: the screenshot " + prefix + "0000.png cannot be written (Not a directory)");
}

// ---- Device loss ---------------------------------------------------------------------------

class DeviceLossTest : public RendererTest {
  protected:
    void before_device() override {
        // Set before the device exists, so creation itself makes the targets. Direct3D 9 refuses a
        // Reset while default-pool resources are alive, so recovery has to release these as well.
        r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1));  // two render targets (default pool)
    }
    void TearDown() override {
        if (object.effect) {
            // The effect is a local of the test and is gone by now, while the object is flagged as
            // owning it. Clearing the pointer keeps robj_release from touching it.
            object.effect = nullptr;
            // The object's buffers belong to the device, so they are released before the base
            // class takes it down.
            robj_release(&object);
        }
        RendererTest::TearDown();
    }

    // A render object of the device with an effect of its own, whose device
    // loss and recovery the test follows.
    RenderObject object;
    void make_object(MockEffect *effect) {
        robj_init(&object);
        robj_set_renderer(&object, s);
        // Position and colour set the vertex layout: three floats take 12 bytes and the colour
        // follows them.
        object.flags = ROBJ_POSITION | ROBJ_COLOUR | ROBJ_OWN_EFFECT;
        robj_create_buffers(&object, 3, 3, 0);
        ASSERT_TRUE(robj_lock_vertices(&object));
        // Only vertex 1 is coloured. The others keep the white they start with, so the test can
        // tell restored contents from a buffer filled with one value.
        robj_set_vertex_colour(&object, 1, 0.0f, 1.0f, 0.0f, 1.0f);
        robj_unlock_vertices(&object);
        // Attached last, once the buffers exist. The object then holds a borrowed pointer, which
        // TearDown clears.
        object.effect = effect;
    }
    uint32_t vertex_colour(int32_t i) {
        // Stays 0 if the lock fails, which matches neither of the colours the test expects.
        uint32_t colour = 0;
        if (robj_lock_vertices(&object)) {
            memcpy(&colour, object.locked_vertices + i * object.stride + 12, 4);
            robj_unlock_vertices(&object);
        }
        return colour;
    }

    // One frame: a red quad on black, a green one at depth, into target 1 too.
    void draw_frame() {
        r3d_clear(s);
        r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_RESET);
        r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        // Red covers pixels 2 to 7 and green 6 to 13, so (3, 3) is red alone and (10, 10) green
        // alone.
        r3d_quad_add(s, 2, 2, 6, 6, 0, 0, 1, 1, 1, 0, 0, 1);
        r3d_draw_quad_depth(s, 0.5f, 1.0f, 6, 6, 8, 8, 0, 0, 1, 1, 0, 1, 0, 1);
    }
};

TEST_F(DeviceLossTest, LostFrameIsSkippedRecoveredAndTheNextFrameDrawsTheSame) {
    // Without targets the recovery would have less to release, so the test stops if they were not
    // made.
    ASSERT_EQ(s->targets_on, 1);
    MockEffect effect({"T0"});
    // The slot borrows a local effect, so it is set back to null before the test returns.
    s->builtin_effects[5] = &effect;
    MockEffect object_effect({"T0"});
    make_object(&object_effect);
    ASSERT_EQ(hw_vertex_processing, 1);  // copy mode: default-pool buffers with system copies
    r3d_light_define_point(s, 2, 0, 0, 0, 1, 1, 1, 0, 10);
    r3d_light_enable(s, 2);

    ASSERT_TRUE(r3d_begin_frame(s));
    draw_frame();
    r3d_end_frame(s);
    // The picture before the loss is the reference for the one after it.
    std::vector<uint32_t> before = read_target();

    d3d9_force_device_lost(s->device, 1);
    // Non-zero counters show that r3d_begin_frame resets them even when it skips the frame.
    s->stat_vertices = 5;
    s->stat_triangles = 7;
    EXPECT_FALSE(r3d_begin_frame(s));  // lost
    EXPECT_EQ(s->stat_vertices, 0);
    EXPECT_EQ(s->stat_triangles, 0);
    EXPECT_FALSE(r3d_begin_frame(s));  // can be reset: recovered, still skipped
    EXPECT_EQ(s->device->TestCooperativeLevel(), D3D_OK);
    // One call each over two skipped frames: the frame that finds the device still lost must not
    // repeat the notice when the next one resets it.
    EXPECT_EQ(effect.lost_calls, 1);
    EXPECT_EQ(effect.reset_calls, 1);
    // The object's effect was told of the loss and the reset once each; its
    // default-pool buffers were released (the device refuses a Reset while one
    // is alive) and made again from the copies.
    EXPECT_EQ(object_effect.lost_calls, 1);
    EXPECT_EQ(object_effect.reset_calls, 1);
    ASSERT_NE(object.vertex_buffer, nullptr);
    // Vertex 1 is green and vertex 0 white, so the contents came back and not just buffers of the
    // right size.
    EXPECT_EQ(vertex_colour(1), 0xFF00FF00u);
    EXPECT_EQ(vertex_colour(0), 0xFFFFFFFFu);
    EXPECT_EQ(s->targets_on, 1);
    EXPECT_NE(s->target_surfaces[1], nullptr);
    EXPECT_NE(s->back_buffer, nullptr);
    // Asks the device, since a Reset switches its lights off and the renderer has to enable them
    // again.
    BOOL on = FALSE;
    s->device->GetLightEnable(2, &on);
    EXPECT_TRUE(on);

    ASSERT_TRUE(r3d_begin_frame(s));
    draw_frame();
    r3d_end_frame(s);
    // Compares the whole target, not only the two pixels below.
    EXPECT_EQ(read_target(), before);
    EXPECT_RGB(before[3 * 16 + 3], 0xFF0000);
    EXPECT_RGB(before[10 * 16 + 10], 0x00FF00);
    s->builtin_effects[5] = nullptr;
}

TEST_F(DeviceLossTest, RecoveryFromInsideARenderTargetPass) {
    ASSERT_TRUE(r3d_begin_frame(s));
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(0));
    // With 0 the device can be reset at once, so the first r3d_begin_frame recovers it, though it
    // still returns false and skips that frame.
    d3d9_force_device_lost(s->device, 0);
    EXPECT_FALSE(r3d_begin_frame(s));
    EXPECT_EQ(s->device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(s->target, 13);
    // Recovery also ends the pass that was under way, so no saved surface is left to be restored
    // later.
    EXPECT_EQ(s->saved_colour, nullptr);
    ASSERT_TRUE(r3d_begin_frame(s));
    r3d_end_frame(s);
}

// ---- Creation variants ---------------------------------------------------------------------

class DeviceCreationTest : public ::testing::Test {
  protected:
    RendererState *s = &renderer_state;
    void SetUp() override {
        // Each test starts from fresh globals with no device, then sets hooks and options before
        // it creates one.
        renderer_test_reset_globals();
        s->screen_width = s->screen_height = 16;
        s->window = renderer_test_window();
        s->stencil = 1;
    }
    void TearDown() override {
        r3d_release_device(s);
        r3d_globals_destroy(s);
        // Refused formats and forced failures live outside the renderer, so they would carry over
        // into the next test if they stayed.
        d3d9_reset_hooks();
        s->screen_width = s->screen_height = 16;
    }
};

TEST_F(DeviceCreationTest, NoD24S8MeansNoStencilAndADepthOnlyFormat) {
    // D32 is refused too, so that the choice falls on D24X8.
    d3d9_set_format_unsupported(D3DFMT_D24S8, true);
    d3d9_set_format_unsupported(D3DFMT_D32, true);
    ASSERT_TRUE(r3d_create_device_windowed(s));
    // SetUp asked for a stencil with 1; creation clears it when the depth format found has none.
    EXPECT_EQ(s->stencil, 0);
    EXPECT_EQ(s->present.AutoDepthStencilFormat, (D3DFORMAT)D3DFMT_D24X8);
    // With no stencil, the stencil clear and stencil kinds do nothing harmful.
    r3d_clear_stencil(s);
    r3d_clear(s);
}

TEST_F(DeviceCreationTest, CapsProfilesDecideVertexProcessingAndFlags) {
    // The second column is the option that asks for hardware vertex processing, and the remaining
    // ones are the expected flags. Rows one to three show that hardware processing needs both the
    // option and a device that supports it. Turning it off leaves the pixel shader flags alone.
    const struct {
        D3D9CapsProfile profile;
        int32_t option_r;
        uint8_t hw, multitexture, dot3, ps14, ps20;
        int32_t t, a, ps2;
    } rows[] = {
        {D3D9CapsProfile::Full, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {D3D9CapsProfile::Full, 0, 0, 1, 1, 1, 1, 0, 1, 1},
        {D3D9CapsProfile::SoftwareVertex, 1, 0, 1, 1, 1, 1, 0, 1, 1},
        {D3D9CapsProfile::Ps14, 1, 0, 1, 1, 1, 0, 0, 0, 0},
        {D3D9CapsProfile::Dot3, 1, 0, 1, 1, 0, 0, 0, 0, 0},
        {D3D9CapsProfile::SingleTexture, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &row : rows) {
        // Resetting the globals also drops the window, so it is set again. The profile and the
        // option must be in place before creation, which reads them.
        renderer_test_reset_globals();
        s->window = renderer_test_window();
        d3d9_set_caps_profile(row.profile);
        r3d_set_option(s, R3D_OPT_HARDWARE_VERTICES, row.option_r);
        ASSERT_TRUE(r3d_create_device_windowed(s));
        int profile = (int)row.profile;
        EXPECT_EQ(hw_vertex_processing, row.hw) << profile;
        EXPECT_EQ(caps_multitexture, row.multitexture) << profile;
        EXPECT_EQ(caps_dot3, row.dot3) << profile;
        EXPECT_EQ(caps_ps14, row.ps14) << profile;
        EXPECT_EQ(caps_ps20, row.ps20) << profile;
        EXPECT_EQ(r3d_option_value(s, R3D_OPT_HARDWARE_MADE), row.t) << profile;
        EXPECT_EQ(r3d_option_value(s, R3D_OPT_TWO_SIDED_STENCIL), row.a) << profile;
        EXPECT_EQ(r3d_option_value(s, R3D_OPT_PIXEL_SHADERS_20), row.ps2) << profile;
        // Releases this row's device before the hooks are cleared, so the next row creates a new
        // one under its own profile.
        r3d_release_device(s);
        d3d9_reset_hooks();
    }
}

TEST_F(DeviceCreationTest, HardwareFailureFallsBackToTheReferenceDevice) {
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    ASSERT_TRUE(r3d_create_device_windowed(s));
    D3DCAPS9 caps;
    s->device->GetDeviceCaps(&caps);
    // Success alone would not show which device was made, so the type is read back from its caps.
    EXPECT_EQ(caps.DeviceType, (D3DDEVTYPE)D3DDEVTYPE_REF);
}

TEST_F(DeviceCreationTest, NoDeviceAtAllFails) {
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    d3d9_fail_create_device(D3DDEVTYPE_REF, true);
    // Both the hardware and the reference device are refused, so the fallback has nothing left to
    // try.
    EXPECT_FALSE(r3d_create_device_windowed(s));
    EXPECT_EQ(s->device, nullptr);
    // Must return false without a device instead of using the null pointer.
    EXPECT_FALSE(r3d_begin_frame(s));
    EXPECT_FALSE(r3d_create_device_fullscreen(s));
    // A failed full-screen attempt also gives up the adapter and the Direct3D interface, so a
    // later creation has to obtain them again.
    EXPECT_EQ(s->adapter, -1);
    EXPECT_EQ(s->d3d, nullptr);
    // Once devices can be made again, creation works from scratch.
    d3d9_reset_hooks();
    EXPECT_TRUE(r3d_create_device_windowed(s));
}

TEST_F(DeviceCreationTest, RenderTargetSizesAreClampedToTheLargestTexture) {
    // The code counts from 0, so r3d_target_code(2) asks for three targets and r3d_target_code(1)
    // for two.
    r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(2));  // three targets
    ASSERT_TRUE(r3d_create_device_windowed(s));
    ASSERT_EQ(s->targets_on, 1);
    // In a window the sizes stay at 128 and 256, within the largest texture of the device.
    EXPECT_EQ(s->target_sizes[0], 128);
    EXPECT_EQ(s->target_sizes[2], 256);
    EXPECT_EQ(s->target_viewports[2].Width, 256u);
    EXPECT_EQ(s->target_format, (D3DFORMAT)D3DFMT_A8R8G8B8);
    EXPECT_EQ(s->target_depth_format, (D3DFORMAT)D3DFMT_D24S8);
    // A full-screen re-creation clamps to option "D".
    r3d_set_option(s, R3D_OPT_MAX_TEXTURE, 64);
    ASSERT_TRUE(r3d_create_device_fullscreen(s));
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(s->target_textures[i], nullptr);
        D3DSURFACE_DESC desc;
        s->target_textures[i]->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 64u) << i;
        EXPECT_EQ(s->target_viewports[i].Width, 64u) << i;
    }
    // Full screen settles on the format without alpha, where the window took A8R8G8B8.
    EXPECT_EQ(s->target_format, (D3DFORMAT)D3DFMT_X8R8G8B8);
    EXPECT_EQ(s->target, 13);
}

TEST_F(DeviceCreationTest, RenderTargetsOffWhenNoTargetFormatFits) {
    r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1));
    // These are the two target formats the other tests end up with. With both refused, creation
    // still succeeds and only the targets are switched off.
    d3d9_set_format_unsupported(D3DFMT_A8R8G8B8, true);
    d3d9_set_format_unsupported(D3DFMT_X8R8G8B8, true);
    ASSERT_TRUE(r3d_create_device_windowed(s));
    EXPECT_EQ(s->targets_on, 0);
    for (int i = 0; i < R3D_MAX_TARGETS; i++) {
        EXPECT_EQ(s->target_textures[i], nullptr);
        EXPECT_EQ(s->target_surfaces[i], nullptr);
    }
    EXPECT_EQ(r3d_texture_stages_default(s, 2), 0);
    // Selecting a target then changes nothing but option "J".
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(0));
    // The same value as before the call, so drawing still goes where it went.
    EXPECT_EQ(s->target, 13);
}

TEST_F(DeviceCreationTest, FullScreenTakesTheLargestModeNotWiderThanAsked) {
    const D3DDISPLAYMODE modes[] = {{1280, 1024, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8},
                                    {800, 600, 60, D3DFMT_X8R8G8B8},   {1024, 768, 60, D3DFMT_X8R8G8B8},
                                    {1152, 864, 60, D3DFMT_X8R8G8B8}};
    d3d9_set_display_modes(modes, 5);
    s->screen_width = 1280;
    s->screen_height = 1024;
    // The option maps to the present interval: 0 gives IMMEDIATE and 2 gives TWO.
    r3d_set_option(s, R3D_OPT_PRESENT_INTERVAL, 0);
    ASSERT_TRUE(r3d_create_device_fullscreen(s));
    EXPECT_EQ(s->width, 1152);
    EXPECT_EQ(s->height, 864);
    EXPECT_FALSE(s->present.Windowed);
    EXPECT_EQ(s->present.BackBufferFormat, (D3DFORMAT)D3DFMT_X8R8G8B8);
    EXPECT_EQ(s->present.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
    // Full screen reports the bump-environment flag and no two-sided stencil, the reverse of what
    // a window reports with the full profile.
    EXPECT_EQ(caps_bumpenvmap, 1);
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_TWO_SIDED_STENCIL), 0);
    // An exact mode is taken as it is; option "L" picks the interval.
    r3d_set_option(s, R3D_OPT_PRESENT_INTERVAL, 2);
    s->screen_width = 800;
    s->screen_height = 600;
    ASSERT_TRUE(r3d_create_device_fullscreen(s));
    EXPECT_EQ(s->width, 800);
    EXPECT_EQ(s->height, 600);
    EXPECT_EQ(s->present.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_TWO);
    // Back to a window at the configured size.
    s->screen_width = s->screen_height = 16;
    // Leaving full screen takes the size from screen_width and screen_height again, not from the
    // last display mode.
    ASSERT_TRUE(r3d_create_device_windowed(s));
    EXPECT_TRUE(s->present.Windowed);
    EXPECT_EQ(s->width, 16);
}

TEST_F(DeviceCreationTest, FullScreenSwitchesEveryLightOff) {
    ASSERT_TRUE(r3d_create_device_windowed(s));
    r3d_light_define_point(s, 1, 0, 0, 0, 1, 1, 1, 0, 10);
    r3d_light_enable(s, 1);
    ASSERT_TRUE(r3d_create_device_fullscreen(s));
    // Unlike a windowed re-creation, which keeps enabled lights on, this one clears the flag in
    // the renderer's own record as well as on the device.
    EXPECT_EQ(s->lights[1].enabled, 0);
    // Starts as TRUE so that the FALSE below has to come from the device.
    BOOL on = TRUE;
    s->device->GetLightEnable(1, &on);
    EXPECT_FALSE(on);
    D3DLIGHT9 light;
    EXPECT_EQ(s->device->GetLight(1, &light), D3D_OK);  // still defined
}
