// Present: frames reach the window the right way up and in order, while the
// back buffer moves along its chain of renderbuffers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d9_hooks.h"
#include "tests/platform/d3d9_test_fixture.h"

namespace {

struct Window {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

Window read_window(IDirect3DDevice9 *dev) {
    Window w;
    EXPECT_TRUE(d3d9_read_window(dev, &w.pixels, &w.width, &w.height));
    return w;
}

TEST_F(D3D9Test, PresentShowsTheFrameTopRowUp) {
    clear(0xFF000000);
    rect(0, 0, 16, 1, 0xFFFF0000);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Window w = read_window(dev);
    ASSERT_EQ(w.width, 16);
    ASSERT_EQ(w.height, 16);
    EXPECT_EQ(w.at(5, 0), 0xFF0000u);
    EXPECT_EQ(w.at(5, 1), 0x000000u);
    EXPECT_EQ(w.at(5, 15), 0x000000u);
}

// More frames than the chain has renderbuffers: each one shows its own
// picture, never one left in a renderbuffer from an earlier turn.
TEST_F(D3D9Test, EachPresentShowsItsOwnFrame) {
    const D3DCOLOR colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080};
    for (D3DCOLOR c : colours) {
        clear(0xFF000000);
        rect(0, 0, 16, 16, c);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Window w = read_window(dev);
        ASSERT_FALSE(w.pixels.empty());
        EXPECT_EQ(w.at(0, 0), c & 0xFFFFFF);
        EXPECT_EQ(w.at(15, 15), c & 0xFFFFFF);
    }
}

// The game's screenshot reads the back buffer after Present: until the next
// frame draws, it reads as the frame just shown.
TEST_F(D3D9Test, TheBackBufferReadsAsTheFrameShownUntilDrawnOn) {
    clear(0xFF0000FF);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    clear(0xFFFF0000);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(pixel(4, 4), 0xFF0000u);
    clear(0xFF00FF00);
    EXPECT_EQ(pixel(4, 4), 0x00FF00u);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(read_window(dev).at(4, 4), 0x00FF00u);
}

TEST_F(D3D9Test, DrawsAfterAPresentGoIntoTheNextFrame) {
    clear(0xFFFF0000);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    clear(0xFF00FF00);
    rect(0, 0, 8, 16, 0xFF0000FF);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Window w = read_window(dev);
    ASSERT_FALSE(w.pixels.empty());
    EXPECT_EQ(w.at(2, 8), 0x0000FFu);
    EXPECT_EQ(w.at(12, 8), 0x00FF00u);
}

// A copying swap effect keeps the back buffer through Present: what is not
// drawn over stays from the frame shown.
TEST_F(D3D9Test, ACopyingSwapEffectKeepsTheBackBuffer) {
    D3DPRESENT_PARAMETERS copy = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
    copy.SwapEffect = D3DSWAPEFFECT_COPY;
    ASSERT_EQ(dev->Reset(&copy), D3D_OK);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (int frame = 0; frame < 3; frame++) {
        clear(0xFFFF0000);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        rect(0, 0, 8, 16, 0xFF0000FF);
        EXPECT_EQ(pixel(2, 8), 0x0000FFu);
        EXPECT_EQ(pixel(12, 8), 0xFF0000u);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(read_window(dev).at(12, 8), 0xFF0000u);
    }
}

} // namespace
