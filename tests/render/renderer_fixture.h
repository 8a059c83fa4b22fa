// A renderer with its own windowed device on a small hidden window, made the
// way the game makes it, with pixel read-back of the back buffer.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9_hooks.h"
#include "platform/win32.h"
#include "render/batch2d.h"
#include "render/device.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"

// The window outlives the tests that share it, unless a test releases every
// window (win32_reset_windows): the window is then made again, found by its
// video-system id, which is never reused.
inline HWND renderer_test_window() {
    static HWND hwnd = nullptr;
    static uint32_t id = 0;
    if (!hwnd || win32_window_from_sdl_id(id) != hwnd) {
        WNDCLASS wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "renderer test";
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, "renderer test", "renderer test", WS_OVERLAPPEDWINDOW, 0, 0, 32, 32, nullptr,
                              nullptr, nullptr, nullptr);
        id = hwnd ? SDL_GetWindowID(win32_sdl_window(hwnd)) : 0;
    }
    return hwnd;
}

// Fresh start-up values and capability flags, as at program start.
inline void renderer_test_reset_globals() {
    r3d_globals_init(&renderer_state);
    caps_multitexture = caps_dot3 = caps_ps14 = caps_ps20 = caps_bumpenvmap = hw_vertex_processing = 0;
}

// Every test starts from a renderer at its start-up values with a new 16 x 16
// windowed device (stencil wanted) and releases it afterwards.
class RendererTest : public ::testing::Test {
  protected:
    RendererState *s = &renderer_state;
    int32_t size = 16;

    void SetUp() override {
        renderer_test_reset_globals();
        s->screen_width = s->screen_height = size;
        s->window = renderer_test_window();
        s->stencil = 1;
        before_device();
        ASSERT_TRUE(r3d_create_device_windowed(s));
        s->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // Lets a test ask for render targets and the like before creation.
    virtual void before_device() {}

    void TearDown() override {
        r3d_release_device(s);
        r3d_globals_destroy(s);
        d3d9_reset_hooks();
    }

    // The current render target, top row first, as 0xRRGGBB words.
    std::vector<uint32_t> read_target() {
        std::vector<uint32_t> out;
        IDirect3DSurface9 *surface = nullptr;
        if (FAILED(s->device->GetRenderTarget(0, &surface)))
            return out;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < desc.Height; y++)
                for (UINT x = 0; x < desc.Width; x++) {
                    uint32_t v;
                    memcpy(&v, (const uint8_t *)lr.pBits + y * lr.Pitch + x * 4, 4);
                    out.push_back(v & 0xFFFFFF);
                }
            surface->UnlockRect();
        }
        surface->Release();
        return out;
    }

    uint32_t pixel(int x, int y) {
        std::vector<uint32_t> all = read_target();
        IDirect3DSurface9 *surface = nullptr;
        s->device->GetRenderTarget(0, &surface);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        surface->Release();
        return all.empty() ? 0xDEADBEEF : all[y * desc.Width + x];
    }
};

inline bool near_rgb(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}
#define EXPECT_RGB(actual, expected)                                                                       \
    EXPECT_PRED2([](uint32_t a, uint32_t b) { return near_rgb(a, b); }, (uint32_t)(actual), (uint32_t)(expected)) \
        << std::hex << "actual 0x" << (uint32_t)(actual) << " expected 0x" << (uint32_t)(expected)
