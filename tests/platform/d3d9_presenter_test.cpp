// The presenter thread against the lifetimes around it: devices released or
// reset while frames are still being copied, and windows destroyed under a
// device that still presents on them; and heavy frames through it while the
// device resets, the window changes size or goes, and surfaces and textures
// are read back, under the layer's check that no two threads are ever inside
// GL at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9_gl_lock.h"
#include "tests/platform/d3d9_test_fixture.h"

namespace {

// A device of its own on a window of its own, frames shown at once.
struct PresentingDevice {
    IDirect3D9 *d3d = nullptr;
    HWND hwnd = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    D3DPRESENT_PARAMETERS pp = {};

    explicit PresentingDevice(const std::string &name, UINT size = 32) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        hwnd = d3d9_test_window(name.c_str(), (int)size, (int)size);
        pp = d3d9_test_params(hwnd, size, size, D3DFMT_D24S8);
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (d3d && hwnd)
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev);
    }
    ~PresentingDevice() {
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
    }

    // A frame of one colour, handed to the presenter.
    HRESULT show(D3DCOLOR colour) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
        return dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// A colour of its own for each frame of a run (0xRRGGBB).
uint32_t frame_colour(int i) { return 0x203040u + (uint32_t)(i % 8) * 0x141008u; }
const int kAfterReset = 7;

} // namespace

// Released or reset right after Present, while the presenter may still be
// copying the last frame: renderbuffers and contexts go only once the copy is
// done. Every other cycle looks at the window first, which shows the last
// frame handed over.
TEST(D3D9Presenter, ReleaseAndResetWaitForTheFrameInFlight) {
    struct Case {
        const char *name;
        int frames;
        bool reset; // reset to another size right after the last Present
    };
    const Case cases[] = {{"one frame", 1, false}, {"a full flip chain", 4, false}, {"reset", 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int cycle = 0; cycle < 4; cycle++) {
            PresentingDevice d(std::string("presenter ") + c.name);
            ASSERT_NE(d.dev, nullptr);
            for (int i = 0; i < c.frames; i++)
                ASSERT_EQ(d.show(0xFF000000u | frame_colour(i)), D3D_OK);
            if (c.reset) {
                D3DPRESENT_PARAMETERS pp = d.pp;
                pp.BackBufferWidth = 24;
                ASSERT_EQ(d.dev->Reset(&pp), D3D_OK);
                ASSERT_EQ(d.show(0xFF000000u | frame_colour(kAfterReset)), D3D_OK);
            }
            if (cycle % 2 == 0) {
                std::vector<uint32_t> pixels;
                int w = 0, h = 0;
                ASSERT_TRUE(d3d9_read_window(d.dev, &pixels, &w, &h));
                ASSERT_FALSE(pixels.empty());
                EXPECT_EQ(pixels[pixels.size() / 2], frame_colour(c.reset ? kAfterReset : c.frames - 1));
            }
            EXPECT_EQ(d.dev->Release(), 0u);
            d.dev = nullptr;
        }
    }
    win32_reset_windows();
}

// The window goes first (the program's windows freed while the device lives),
// just after a frame was handed over: the presenter finishes that frame and
// never touches the window again, later frames are dropped, a Reset finds the
// device lost, and the device is released whole, its objects deleted on a
// context of its own.
TEST(D3D9Presenter, AWindowDestroyedUnderTheDeviceIsLetGo) {
    const int frames_before[] = {0, 1, 4};
    for (int frames : frames_before) {
        SCOPED_TRACE("frames before the window goes: " + std::to_string(frames));
        for (int cycle = 0; cycle < 4; cycle++) {
            PresentingDevice d("window goes first");
            ASSERT_NE(d.dev, nullptr);
            for (int i = 0; i < frames; i++)
                ASSERT_EQ(d.show(0xFF000000u | frame_colour(i)), D3D_OK);
            win32_reset_windows();
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(d.show(0xFF000000u | frame_colour(i)), D3D_OK);
            std::vector<uint32_t> pixels;
            int w = 0, h = 0;
            EXPECT_FALSE(d3d9_read_window(d.dev, &pixels, &w, &h));
            D3DPRESENT_PARAMETERS pp = d.pp;
            EXPECT_EQ(d.dev->Reset(&pp), D3DERR_DEVICELOST);
            // The device still draws and reads its own surfaces.
            IDirect3DSurface9 *bb = nullptr;
            ASSERT_EQ(d.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            bb->UnlockRect();
            bb->Release();
            EXPECT_EQ(d.dev->Release(), 0u);
            d.dev = nullptr;
        }
    }
}

// Present hands a frame over and returns: the frame counts as on the screen
// only once the presenter has put it into the window, here held from it until
// the copies are let go, as a slow rasteriser keeps it. With Present made to
// wait for the window, it is there when Present returns. Frames dropped with
// the window gone count too, so that nothing waits for them in vain.
TEST(D3D9Presenter, CountsAFrameOnTheScreenOnceItHasReachedTheWindow) {
    PresentingDevice d("frames on the screen");
    // Left before the device goes, even by a failed assertion: a release
    // waits for the frame held from the window.
    struct SwitchesOff {
        ~SwitchesOff() { d3d9_reset_hooks(); }
    } switches_off;
    ASSERT_NE(d.dev, nullptr);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_EQ(d.show(0xFF000000u | frame_colour(0)), D3D_OK);
    ASSERT_TRUE(d3d9_read_window(d.dev, &pixels, &w, &h)); // once every frame is there
    EXPECT_EQ(d3d9_frames_presented(d.dev), 1u);
    EXPECT_EQ(d3d9_frames_on_screen(d.dev), 1u);

    d3d9_hold_presenter_copies(true);
    ASSERT_EQ(d.show(0xFF000000u | frame_colour(1)), D3D_OK);
    EXPECT_EQ(d3d9_frames_presented(d.dev), 2u);
    EXPECT_EQ(d3d9_frames_on_screen(d.dev), 1u) << "the frame held from the window";
    d3d9_hold_presenter_copies(false);
    ASSERT_TRUE(d3d9_read_window(d.dev, &pixels, &w, &h));
    EXPECT_EQ(pixels[pixels.size() / 2], frame_colour(1));
    EXPECT_EQ(d3d9_frames_on_screen(d.dev), 2u);

    d3d9_set_present_waits_for_window(true);
    ASSERT_EQ(d.show(0xFF000000u | frame_colour(2)), D3D_OK);
    EXPECT_EQ(d3d9_frames_on_screen(d.dev), 3u) << "Present waited for the window";
    d3d9_set_present_waits_for_window(false);

    win32_reset_windows();
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(d.show(0xFF000000u | frame_colour(i)), D3D_OK);
    EXPECT_EQ(d3d9_frames_presented(d.dev), 5u);
    EXPECT_EQ(d3d9_frames_on_screen(d.dev), 5u) << "frames dropped with the window gone";
    EXPECT_EQ(d.dev->Release(), 0u);
    d.dev = nullptr;
}

// ---- Heavy frames ---------------------------------------------------------------

namespace {

const UINT kStressSize = 256;
// Back-buffer sizes the device is reset to, and window sizes it is given
// without a Reset; none larger than the window was made, whose surface keeps
// its first size on the offscreen driver.
const UINT kResetSizes[][2] = {{192, 144}, {224, 256}, {256, 256}};
const int kWindowSizes[][2] = {{200, 160}, {128, 192}, {256, 256}};
const int kLayers = 24; // full-window quads a frame

// White texels whose alpha varies, so that the texture is sampled (a texture of
// one colour is read from a constant) and modulates a quad's colour to itself.
IDirect3DTexture9 *white_texture(IDirect3DDevice9 *dev) {
    IDirect3DTexture9 *t = nullptr;
    EXPECT_EQ(dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    return t;
}

// Writes the texture's texels again (an upload) and reads them back.
void rewrite_white(IDirect3DTexture9 *t, int round) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 64; y++)
        for (UINT x = 0; x < 64; x++)
            ((uint32_t *)((uint8_t *)lr.pBits + y * lr.Pitch))[x] = (uint32_t)((x + y + round) & 0xFF) << 24 | 0xFFFFFF;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t texel = ((const uint32_t *)((const uint8_t *)lr.pBits + 5 * lr.Pitch))[7];
    t->UnlockRect(0);
    EXPECT_EQ(texel, (uint32_t)((12 + round) & 0xFF) << 24 | 0xFFFFFF);
}

IDirect3DTexture9 *render_target(IDirect3DDevice9 *dev) {
    IDirect3DTexture9 *t = nullptr;
    EXPECT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    return t;
}

void quad(IDirect3DDevice9 *dev, float x0, float y0, float x1, float y1, uint32_t colour) {
    const RhwVertex v[4] = {{x0, y0, 0.5f, 1, 0xFF000000u | colour, 0, 0},
                            {x1, y0, 0.5f, 1, 0xFF000000u | colour, 1, 0},
                            {x1, y1, 0.5f, 1, 0xFF000000u | colour, 1, 1},
                            {x0, y1, 0.5f, 1, 0xFF000000u | colour, 0, 1}};
    dev->SetFVF(kRhwFvf);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
}

// The surface's pixel at (x, y), as 0xRRGGBB.
uint32_t surface_pixel(IDirect3DSurface9 *s, UINT x, UINT y) {
    D3DLOCKED_RECT lr;
    if (s->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return 0xDEADBEEF;
    const uint32_t v = ((const uint32_t *)((const uint8_t *)lr.pBits + y * lr.Pitch))[x];
    s->UnlockRect();
    return v & 0xFFFFFF;
}

// Draws the render-target texture over in one colour and reads it back.
void draw_into_target(IDirect3DDevice9 *dev, IDirect3DTexture9 *target, uint32_t colour) {
    IDirect3DSurface9 *back = nullptr, *surface = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (int k = 0; k < 4; k++)
        quad(dev, 0, 0, 64, 64, colour);
    dev->SetRenderTarget(0, back);
    EXPECT_EQ(surface_pixel(surface, 32, 32), colour);
    surface->Release();
    back->Release();
}

// A frame of one colour that keeps the rasteriser busy: layers of textured
// full-window quads at one depth, and the render target sampled in a corner.
void draw_heavy_frame(IDirect3DDevice9 *dev, IDirect3DTexture9 *white, IDirect3DTexture9 *target, UINT w, UINT h,
                      uint32_t colour) {
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetTexture(0, white);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (int k = 0; k < kLayers; k++)
        quad(dev, 0, 0, (float)w, (float)h, colour);
    dev->SetTexture(0, target);
    quad(dev, 0, 0, 16, 16, 0xFFFFFF);
    dev->SetTexture(0, nullptr);
}

uint32_t stress_colour(int frame) { return 0x102030u + (uint32_t)(frame % 11) * 0x0F0D0Bu; }

} // namespace

// Heavy frames through the presenter while the device resets to other sizes,
// the window is given other sizes, render targets and the back buffer just
// shown are read back, textures are written and read, and, in the last round,
// the window is destroyed under the device. Every frame, surface and texture
// read back holds what was drawn. With the layer's checks on (the tests turn
// them on), the program ends at once if the presenter and the device were ever
// inside GL together. BRIMHOLT_STRESS_BREAK_GL_RULE=1 breaks the rule on
// purpose (the presenter takes no lock), to see the check end the program.
TEST(D3D9PresenterStress, HeavyFramesWithResetsResizesReadBacksAndAWindowGone) {
    if (std::getenv("BRIMHOLT_STRESS_BREAK_GL_RULE"))
        d3d9_set_presenter_outside_gl_lock(true);
    const int rounds = 3, frames = 90;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        PresentingDevice d("presenter stress", kStressSize);
        ASSERT_NE(d.dev, nullptr);
        ASSERT_TRUE(d3d9_gl_checks_on()) << "this test checks nothing without the layer's checks";
        IDirect3DTexture9 *white = white_texture(d.dev);
        IDirect3DTexture9 *target = render_target(d.dev);
        ASSERT_NE(white, nullptr);
        ASSERT_NE(target, nullptr);
        rewrite_white(white, 0);
        UINT w = kStressSize, h = kStressSize;
        bool window_gone = false;
        for (int f = 0; f < frames; f++) {
            const bool last_round = round == rounds - 1;
            if (last_round && f == frames / 2) {
                win32_reset_windows();
                window_gone = true;
            }
            if (f % 23 == 11) {
                const UINT *size = kResetSizes[(f / 23 + round) % 3];
                D3DPRESENT_PARAMETERS pp = d.pp;
                pp.BackBufferWidth = size[0];
                pp.BackBufferHeight = size[1];
                target->Release();
                const HRESULT reset = d.dev->Reset(&pp);
                if (window_gone) {
                    EXPECT_EQ(reset, D3DERR_DEVICELOST);
                } else {
                    ASSERT_EQ(reset, D3D_OK);
                    w = size[0];
                    h = size[1];
                }
                target = render_target(d.dev);
                ASSERT_NE(target, nullptr);
            }
            if (f % 17 == 5 && !window_gone) {
                const int *size = kWindowSizes[(f / 17 + round) % 3];
                SDL_SetWindowSize(win32_sdl_window(d.hwnd), size[0], size[1]);
            }
            if (f % 5 == 2)
                draw_into_target(d.dev, target, stress_colour(f + 5));
            if (f % 7 == 3)
                rewrite_white(white, f);
            const uint32_t colour = stress_colour(f);
            draw_heavy_frame(d.dev, white, target, w, h, colour);
            ASSERT_EQ(d.dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            if (f % 3 == 1) {
                // The frame just handed over, which the presenter may be copying.
                IDirect3DSurface9 *back = nullptr;
                ASSERT_EQ(d.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
                EXPECT_EQ(surface_pixel(back, w / 2, h / 2), colour) << "frame " << f;
                back->Release();
            }
            if (f % 13 == 4) {
                std::vector<uint32_t> pixels;
                int ww = 0, wh = 0;
                if (window_gone) {
                    EXPECT_FALSE(d3d9_read_window(d.dev, &pixels, &ww, &wh));
                } else {
                    ASSERT_TRUE(d3d9_read_window(d.dev, &pixels, &ww, &wh));
                    EXPECT_EQ(pixels[(size_t)(wh / 2) * ww + ww / 2], colour) << "frame " << f;
                }
            }
        }
        target->Release();
        white->Release();
        // Released while the presenter may still copy the last frame.
        EXPECT_EQ(d.dev->Release(), 0u);
        d.dev = nullptr;
    }
    d3d9_reset_hooks();
    win32_reset_windows();
}
