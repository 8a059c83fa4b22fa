// The presenter thread against the lifetimes around it: devices released or
// reset while frames are still being copied, and windows destroyed under a
// device that still presents on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/d3d9_test_fixture.h"

namespace {

// A device of its own on a window of its own, frames shown at once.
struct PresentingDevice {
    IDirect3D9 *d3d = nullptr;
    HWND hwnd = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    D3DPRESENT_PARAMETERS pp = {};

    explicit PresentingDevice(const std::string &name) {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        hwnd = d3d9_test_window(name.c_str(), 32, 32);
        pp = d3d9_test_params(hwnd, 32, 32, D3DFMT_D24S8);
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
