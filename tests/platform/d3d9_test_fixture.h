// A device on a small hidden window for the Direct3D layer's tests, with
// helpers to draw screen-space and clip-space geometry and read pixels back.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9_hooks.h"
#include "platform/win32.h"

struct RhwVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
struct XyzColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};
const DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const DWORD kXyzColourFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// A hidden window of its own class for a device to draw on.
inline HWND d3d9_test_window(const char *name, int w, int h) {
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = name;
    RegisterClass(&wc);
    return CreateWindowEx(0, name, name, WS_OVERLAPPEDWINDOW, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

inline D3DPRESENT_PARAMETERS d3d9_test_params(HWND hwnd, UINT w, UINT h, D3DFORMAT depth) {
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    pp.AutoDepthStencilFormat = depth;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return pp;
}

// One device for the whole test program (a GL context and its compiled
// programs are slow to make on llvmpipe); every test starts from a Reset
// device, which also puts all state back to defaults.
class D3D9Test : public ::testing::Test {
  protected:
    static inline HWND s_hwnd = nullptr;
    static inline uint32_t s_sdl_id = 0; // no later window takes it
    static inline IDirect3D9 *s_d3d = nullptr;
    static inline IDirect3DDevice9 *s_dev = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    UINT width = 16, height = 16;

    struct Release : ::testing::Environment {
        void TearDown() override {
            if (s_dev) {
                EXPECT_EQ(s_dev->Release(), 0u);
            }
            if (s_d3d) {
                EXPECT_EQ(s_d3d->Release(), 0u);
            }
            s_dev = nullptr;
            s_d3d = nullptr;
            win32_reset_windows();
        }
    };

    static void SetUpTestSuite() {
        // Another test may have freed every window (win32_reset_windows): the
        // device on the freed one is released and made again on a new one.
        if (s_dev && win32_window_from_sdl_id(s_sdl_id) == s_hwnd)
            return;
        if (s_dev) {
            EXPECT_EQ(s_dev->Release(), 0u);
            s_dev = nullptr;
        }
        static ::testing::Environment *const release = ::testing::AddGlobalTestEnvironment(new Release);
        (void)release;
        s_hwnd = d3d9_test_window("d3d9 test", 16, 16);
        s_sdl_id = s_hwnd ? SDL_GetWindowID(win32_sdl_window(s_hwnd)) : 0;
        if (!s_d3d)
            s_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!s_d3d)
            return;
        D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
        s_d3d->CreateDevice(0, D3DDEVTYPE_HAL, s_hwnd, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &pp,
                            &s_dev);
    }

    void SetUp() override {
        ASSERT_NE(s_dev, nullptr);
        d3d = s_d3d;
        dev = s_dev;
        D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
        ASSERT_EQ(dev->Reset(&pp), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    void TearDown() override { d3d9_reset_hooks(); }

    // The current render target, top row first, as ARGB words.
    std::vector<uint32_t> read_target() {
        std::vector<uint32_t> out;
        IDirect3DSurface9 *s = nullptr;
        if (dev->GetRenderTarget(0, &s) != D3D_OK)
            return out;
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        D3DLOCKED_RECT lr;
        if (s->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < desc.Height; y++) {
                const uint8_t *row = (const uint8_t *)lr.pBits + y * lr.Pitch;
                for (UINT x = 0; x < desc.Width; x++) {
                    uint32_t v;
                    memcpy(&v, row + x * 4, 4);
                    out.push_back(v);
                }
            }
            s->UnlockRect();
        }
        s->Release();
        return out;
    }

    uint32_t pixel(UINT x, UINT y) {
        std::vector<uint32_t> all = read_target();
        return all.empty() ? 0xDEADBEEF : all[y * width + x] & 0x00FFFFFF;
    }

    void clear(D3DCOLOR colour = 0) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.0f, 0);
    }

    // A screen rectangle of pre-transformed vertices drawn as a fan.
    void rect(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f) {
        RhwVertex v[4] = {{x0, y0, z, 1, colour, 0, 0},
                          {x1, y0, z, 1, colour, 1, 0},
                          {x1, y1, z, 1, colour, 1, 1},
                          {x0, y1, z, 1, colour, 0, 1}};
        dev->SetFVF(kRhwFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
    }

    // A full-target rectangle with the unit square mapped by texel centres.
    void textured_rect(D3DCOLOR colour = 0xFFFFFFFF) { rect(-0.5f, -0.5f, width - 0.5f, height - 0.5f, colour); }

    // A clip-space triangle under identity transforms.
    void triangle(const XyzColourVertex (&v)[3]) {
        dev->SetFVF(kXyzColourFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(XyzColourVertex)), D3D_OK);
    }

    IDirect3DTexture9 *make_texture(UINT w, UINT h, D3DFORMAT format, const std::vector<uint32_t> &argb,
                                    UINT levels = 1) {
        IDirect3DTexture9 *t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        if (!t)
            return nullptr;
        D3DLOCKED_RECT lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; y++)
            memcpy((uint8_t *)lr.pBits + y * lr.Pitch, &argb[y * w], w * 4);
        t->UnlockRect(0);
        return t;
    }
};

inline int channel(uint32_t c, int shift) { return (int)((c >> shift) & 0xFF); }
// True when every channel of two colours differs by at most `tolerance`.
inline bool near_colour(uint32_t a, uint32_t b, int tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance)
            return false;
    return true;
}
#define EXPECT_COLOUR(actual, expected)                                                                  \
    EXPECT_PRED2([](uint32_t a, uint32_t b) { return near_colour(a, b); }, (actual) & 0xFFFFFF,          \
                 (expected) & 0xFFFFFF)                                                                  \
        << std::hex << "actual 0x" << ((actual) & 0xFFFFFF) << " expected 0x" << ((expected) & 0xFFFFFF)
