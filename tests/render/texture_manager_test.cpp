// Texture slots on a real device: resampling, formats, dithering, mip chains,
// rectangle updates, binding and release by slot and group.
#include "render/texture_manager.h"

#include <cmath>
#include <string>

#include "renderer_fixture.h"

namespace {

// RGBA byte images are stored in numbered slots through s->textures, and the resulting Direct3D
// textures are locked and compared word by word. Which texel format a slot gets depends on the
// flags of the call, the renderer's options and the formats the test device has been told to
// refuse, so tests set those before they store an image. Bind tests instead ask the device what is
// bound and how it is sampled. The managers are made in before_device and destroyed ahead of the
// base fixture's teardown.
class TextureTest : public RendererTest {
  protected:
    void before_device() override { tex_managers_create(s); }
    void TearDown() override {
        tex_managers_destroy(s);
        RendererTest::TearDown();
    }

    TextureSlot *slot(int32_t n) { return tex_slot_at(s->textures, n); }

    // Level `level` of a slot's texture as raw words (4 or 2 bytes per texel).
    std::vector<uint32_t> texels(TextureSlot *t, UINT level = 0) {
        // An empty result stands for a null slot, a slot without a texture, or a level that can't
        // be described or locked, so size checks in the tests also catch those cases.
        std::vector<uint32_t> out;
        D3DSURFACE_DESC desc;
        if (!t || !t->texture || FAILED(t->texture->GetLevelDesc(level, &desc)))
            return out;
        D3DLOCKED_RECT lr;
        if (FAILED(t->texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY)))
            return out;
        // Negative format codes are treated as the four-byte formats and the rest as two-byte
        // ones.
        int bpp = t->format < 0 ? 4 : 2;
        for (UINT y = 0; y < desc.Height; y++)
            for (UINT x = 0; x < desc.Width; x++) {
                // Two-byte formats fill only the low half of the word, so the high half must start
                // at zero.
                uint32_t v = 0;
                // Rows are Pitch bytes apart, which can be more than width x bpp, so the row
                // offset can't be worked out from the width.
                memcpy(&v, (const uint8_t *)lr.pBits + y * lr.Pitch + x * bpp, bpp);
                out.push_back(v);
            }
        t->texture->UnlockRect(level);
        return out;
    }

    // Bytes go in as red, green, blue, alpha, while a 32-bit texel reads back as 0xAARRGGBB, so
    // expected words show the channels in another order.
    static std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        std::vector<uint8_t> p((size_t)w * h * 4);
        for (size_t i = 0; i < p.size(); i += 4) {
            p[i] = r;
            p[i + 1] = g;
            p[i + 2] = b;
            p[i + 3] = a;
        }
        return p;
    }
};

TEST_F(TextureTest, ResampleUsesFixedPointColumnStepAndRowRatio) {
    // Each source pixel names its own column (red, green) and row (blue).
    const int sw = 300, sh = 200;
    std::vector<uint8_t> src((size_t)sw * sh * 4);
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++) {
            // Columns go up to 299 and don't fit a byte, hence the split into a low byte in red
            // and a high byte in green. Rows stop at 199 and fit in blue.
            uint8_t *p = &src[((size_t)y * sw + x) * 4];
            p[0] = (uint8_t)(x & 0xFF);
            p[1] = (uint8_t)(x >> 8);
            p[2] = (uint8_t)y;
            p[3] = 255;
        }
    tex_set_from_pixels(s->textures, 3, 256, 256, src.data(), sw, sh, 0);
    TextureSlot *t = slot(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, TEX_FORMAT_X8R8G8B8);
    EXPECT_EQ(t->size, 256);
    std::vector<uint32_t> v = texels(t);
    ASSERT_EQ(v.size(), 256u * 256u);
    // Puts the column together again: red is at bit 16 of the texel word, green at bit 8.
    auto source_column = [](uint32_t w) { return (int)(((w >> 16) & 0xFF) | ((w >> 8) & 0xFF) << 8); };
    auto source_row = [](uint32_t w) { return (int)(w & 0xFF); };
    // The column step is 300/256 with the fraction dropped: 300 x 255 / 256 = 298.8 gives 298.
    // Rounding would give 299, so this texel tells the two apart.
    EXPECT_EQ(source_column(v[255]), 298);
    EXPECT_EQ(source_column(v[1]), 1);
    EXPECT_EQ(source_column(v[128]), (300 * 128) >> 8);
    // Row 100 reads source row 20000 / 256 = 78, and row 255 reads 199, the last one.
    for (int r : {0, 1, 100, 255})
        EXPECT_EQ(source_row(v[(size_t)r * 256]), (200 * r) / 256) << "row " << r;
}

TEST_F(TextureTest, NullPixelsMakeATextureOfZeros) {
    // In place of a coloured texture: the slot gets a new texture of the
    // asked size and format, every texel zero, its mips too.
    const std::vector<uint8_t> red = solid(8, 8, 255, 0, 0);
    // Red goes in first, so zeros found later can't be texels that were zero all along.
    tex_set_from_pixels(s->textures, 5, 8, 8, red.data(), 8, 8, TEX_MIPS);
    ASSERT_NE(slot(5), nullptr);
    // The top byte of an X8R8G8B8 texel carries no colour, so it is masked off here.
    ASSERT_EQ(texels(slot(5))[0] & 0xFFFFFF, 0xFF0000u);
    tex_set_from_pixels(s->textures, 5, 8, 8, nullptr, 8, 8, TEX_MIPS);
    TextureSlot *t = slot(5);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->format, TEX_FORMAT_X8R8G8B8);
    EXPECT_EQ(t->size, 8);
    for (UINT level = 0; level < 4; level++) {
        const std::vector<uint32_t> v = texels(t, level);
        // An 8 x 8 chain has 64, 16, 4 and 1 texels: each level has a quarter of the one before.
        EXPECT_EQ(v.size(), (size_t)(64 >> (2 * level))) << level;
        for (uint32_t w : v) EXPECT_EQ(w, 0u) << level;
    }
}

TEST_F(TextureTest, MipLevelCountFollowsLowestSetBitOfSmallerSide) {
    struct Case {
        int w, h, levels;
    } cases[] = {{256, 64, 7}, {256, 256, 9}, {96, 128, 6}, {1, 8, 1}, {3, 5, 1}, {12, 8, 4}};
    // The count is one more than the position of the lowest set bit, because halving stops at an
    // odd side. 96 goes 48, 24, 12, 6, 3, which is five halvings and six levels; for 3 x 5 the
    // smaller side is odd at once, so there is one level.
    for (const Case &c : cases)
        EXPECT_EQ(tex_mip_levels(c.w, c.h), c.levels) << c.w << " x " << c.h;
    std::vector<uint8_t> px = solid(256, 64, 10, 20, 30);
    tex_set_from_pixels(s->textures, 0, 256, 64, px.data(), 256, 64, TEX_MIPS);
    ASSERT_NE(slot(0)->texture, nullptr);
    EXPECT_EQ(slot(0)->texture->GetLevelCount(), 7u);
    EXPECT_EQ(slot(0)->mipmapped, 1);
    // A flat image stays flat down the chain: the last level is 4 x 1.
    std::vector<uint32_t> last = texels(slot(0), 6);
    ASSERT_EQ(last.size(), 4u);
    // The kernel's weights add up to its divisor, so a flat colour must come through six halvings
    // with no drift: 10, 20, 30 is 0x0A141E.
    EXPECT_EQ(last[3] & 0xFFFFFF, 0x0A141Eu);
}

TEST_F(TextureTest, DownsampleFiveTapKernel) {
    // 2 x 2 with 200 at the top left: the missing up and left taps are the centre.
    std::vector<uint8_t> a(2 * 2 * 4, 0);
    a[0] = 200;
    // The arguments are height, pixels, width. The centre weighs 4 and each neighbour 1, over 8:
    // (4 x 200 + 200 up + 200 left + 0 + 0) / 8 = 150.
    EXPECT_EQ(tex_downsample_half(2, a.data(), 2)[0], 150);
    // 4 x 2: output (0, 1) reads centre (0, 2), left (0, 1), down (1, 2), right (0, 3).
    std::vector<uint8_t> b(4 * 2 * 4, 0);
    b[(0 * 4 + 1) * 4] = 80;
    b[(0 * 4 + 2) * 4] = 40;
    b[(1 * 4 + 2) * 4 + 1] = 16;  // green of the pixel below
    // A source 4 wide and 2 high gives 2 x 1 texels of four bytes, so out[4] is the red of the
    // second texel and out[5] its green.
    std::vector<uint8_t> out = tex_downsample_half(2, b.data(), 4);
    ASSERT_EQ(out.size(), 2u * 4u);
    // The second 40 is the missing row above, replaced by the centre. The sum is 280 / 8 = 35.
    EXPECT_EQ(out[4], (4 * 40 + 40 + 80) / 8);
    EXPECT_EQ(out[5], 16 / 8);
}

TEST_F(TextureTest, SixteenBitFormatsAndFallbacks) {
    // The option must be off before the images are stored, since the format is chosen at that
    // point.
    r3d_set_option(s, R3D_OPT_TEXTURES_32BIT, 0);
    std::vector<uint8_t> px = solid(4, 4, 255, 128, 64, 200);
    tex_set_from_pixels(s->textures, 1, 4, 4, px.data(), 4, 4, 0);
    EXPECT_EQ(slot(1)->format, TEX_FORMAT_R5G6B5);
    // Channels are cut, not rounded: 255 >> 3 = 31, 128 >> 2 = 32 and 64 >> 3 = 8 pack to 0xFC08.
    // The alpha of 200 is dropped.
    EXPECT_EQ(texels(slot(1))[0], 0xFC08u);
    tex_set_from_pixels(s->textures, 2, 4, 4, px.data(), 4, 4, TEX_ALPHA);
    EXPECT_EQ(slot(2)->format, TEX_FORMAT_A4R4G4B4);
    // Four bits each: alpha 200 >> 4 = 12, then 15, 8 and 4.
    EXPECT_EQ(texels(slot(2))[0], 0xCF84u);

    d3d9_set_format_unsupported(D3DFMT_R5G6B5, true);
    tex_set_from_pixels(s->textures, 1, 4, 4, px.data(), 4, 4, 0);
    EXPECT_EQ(slot(1)->format, TEX_FORMAT_X1R5G5B5);
    // Green now has five bits, so 128 becomes 16 instead of 32.
    EXPECT_EQ(texels(slot(1))[0], (uint32_t)(31 << 10 | 16 << 5 | 8));
    // With alpha wanted only A4R4G4B4 is tried.
    d3d9_set_format_unsupported(D3DFMT_A4R4G4B4, true);
    tex_set_from_pixels(s->textures, 2, 4, 4, px.data(), 4, 4, TEX_ALPHA);
    // X1R5G5B5 is still available at this point but has no room for graded alpha, so the slot ends
    // up failed and without a texture.
    EXPECT_EQ(slot(2)->format, TEX_FORMAT_FAILED16);
    EXPECT_EQ(slot(2)->texture, nullptr);
    r3d_bind_texture(s, 2);
    // A pointer that is not null goes in, so reading null back proves that the device wrote it.
    IDirect3DBaseTexture9 *bound = reinterpret_cast<IDirect3DBaseTexture9 *>(1);
    s->device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(TextureTest, ThirtyTwoBitFallsBackToAlphaFormatThenFails) {
    std::vector<uint8_t> px = solid(2, 2, 1, 2, 3, 4);
    d3d9_set_format_unsupported(D3DFMT_X8R8G8B8, true);
    tex_set_from_pixels(s->textures, 5, 2, 2, px.data(), 2, 2, 0);
    EXPECT_EQ(slot(5)->format, TEX_FORMAT_A8R8G8B8);
    // In the fallback format the source's alpha is stored as well: 4 lands in the top byte.
    EXPECT_EQ(texels(slot(5))[0], 0x04010203u);
    d3d9_set_format_unsupported(D3DFMT_A8R8G8B8, true);
    tex_set_from_pixels(s->textures, 5, 2, 2, px.data(), 2, 2, 0);
    EXPECT_EQ(slot(5)->format, TEX_FORMAT_FAILED32);
    // Updates of a failed slot do nothing.
    uint8_t rgb[3] = {1, 2, 3};
    tex_update_rect_rgb(0, 0, slot(5), 1, 1, rgb);
    // No rectangle may be queued either, as there is no texture to apply it to.
    EXPECT_EQ(slot(5)->rects.count, 0);
}

TEST_F(TextureTest, OrderedDitherBySourcePosition) {
    r3d_set_option(s, R3D_OPT_TEXTURES_32BIT, 0);
    // Red 2 (remainder 2 below five bits), green 255 (capped), blue 4 (remainder 4).
    std::vector<uint8_t> px = solid(2, 2, 2, 255, 4);
    tex_set_from_pixels(s->textures, 1, 2, 2, px.data(), 2, 2, TEX_DITHER);
    std::vector<uint32_t> v = texels(slot(1));
    ASSERT_EQ(v.size(), 4u);
    // These take a 5-6-5 word apart: red in the top five bits, green in the middle six, blue in
    // the low five.
    auto red = [](uint32_t w) { return (int)(w >> 11); };
    auto green = [](uint32_t w) { return (int)((w >> 5) & 0x3F); };
    auto blue = [](uint32_t w) { return (int)(w & 0x1F); };
    // k = 0 (row 0, col 0) and k = 3 (row 1, col 1) raise remainder 2; k = 1, 2 do not.
    EXPECT_EQ(red(v[0]), 1);
    EXPECT_EQ(red(v[1]), 0);
    EXPECT_EQ(red(v[2]), 0);
    EXPECT_EQ(red(v[3]), 1);
    for (uint32_t w : v) {
        // 255 is 63 with remainder 3. Raised to 64 it would need a seventh bit and spill into red,
        // hence the cap.
        EXPECT_EQ(green(w), 63);
        EXPECT_EQ(blue(w), 1);  // remainder 4 always rounds up
    }
}

TEST_F(TextureTest, RectUpdateClipsAndRecordsDirtyRegion) {
    std::vector<uint8_t> px = solid(16, 16, 0, 0, 0);
    tex_set_from_pixels(s->textures, 7, 16, 16, px.data(), 16, 16, 0);
    // A 4 x 4 block hanging over the right and top edges.
    std::vector<uint8_t> rgb(4 * 4 * 3);
    for (int i = 0; i < 16; i++) {
        rgb[i * 3] = (uint8_t)(i * 10);
        rgb[i * 3 + 1] = 1;
        rgb[i * 3 + 2] = 2;
    }
    // The row comes first, then the column: the block covers rows -1 to 2 and columns 14 to 17.
    // Clipping leaves rows 0 to 2 and columns 14 and 15, and the recorded right and bottom edges
    // are exclusive.
    tex_update_rect_rgb(-1, 14, slot(7), 4, 4, rgb.data());
    ASSERT_EQ(slot(7)->rects.count, 1);
    // This refers into the slot's list of pending rectangles, so it has to be read before
    // tex_apply_updates empties that list.
    const TextureRect &r = slot(7)->rects.first->value;
    EXPECT_EQ(r.left, 14);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 16);
    EXPECT_EQ(r.bottom, 3);
    std::vector<uint32_t> v = texels(slot(7));
    // Texel (14, 0) is source (0, 1) = index 4; texel (15, 2) is source (1, 3) = index 13.
    EXPECT_EQ(v[14], (uint32_t)(40 << 16 | 1 << 8 | 2));
    // Index 13 has red 13 x 10 = 130. Comparing the whole word also shows that the update writes
    // zero to the top byte.
    EXPECT_EQ(v[2 * 16 + 15], (uint32_t)(130 << 16 | 1 << 8 | 2));
    EXPECT_EQ(v[13] & 0xFFFFFF, 0u);
    // The same block from 4 bytes a texel writes the same texels, whatever the fourth byte.
    tex_set_from_pixels(s->textures, 8, 16, 16, px.data(), 16, 16, 0);
    // The filler 99 would turn up in the top byte of the texels if the fourth byte were copied.
    std::vector<uint8_t> rgbx(4 * 4 * 4, 99);
    for (int i = 0; i < 16; i++)
        std::copy(rgb.begin() + i * 3, rgb.begin() + i * 3 + 3, rgbx.begin() + i * 4);
    tex_update_rect_rgbx(-1, 14, slot(8), 4, 4, rgbx.data());
    EXPECT_EQ(texels(slot(8)), v);
    EXPECT_EQ(slot(8)->rects.count, 1);
    // A block wholly outside the texture queues nothing, so the count stays at 1.
    tex_update_rect_rgb(100, 100, slot(7), 4, 4, rgb.data());
    EXPECT_EQ(slot(7)->rects.count, 1);
    tex_update_rect_rgb(4, 4, slot(7), 2, 2, rgb.data());
    tex_apply_updates(s->textures);
    EXPECT_EQ(slot(7)->rects.count, 0);
}

TEST_F(TextureTest, BindingSetsAddressingAndMipFilter) {
    std::vector<uint8_t> px = solid(8, 8, 9, 9, 9);
    // Slot 10 has clamping and mips, slot 11 neither, so moving from one to the other shows
    // whether a bind rewrites the sampler or leaves old values behind.
    tex_set_from_pixels(s->textures, 10, 8, 8, px.data(), 8, 8, TEX_CLAMP | TEX_MIPS);
    tex_set_from_pixels(s->textures, 11, 8, 8, px.data(), 8, 8, 0);
    DWORD u, v, mip;
    auto read = [&](DWORD stage) {
        s->device->GetSamplerState(stage, D3DSAMP_ADDRESSU, &u);
        s->device->GetSamplerState(stage, D3DSAMP_ADDRESSV, &v);
        s->device->GetSamplerState(stage, D3DSAMP_MIPFILTER, &mip);
    };
    r3d_bind_texture(s, 10);
    read(0);
    EXPECT_EQ(u, (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(v, (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(mip, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(s->bound_slot0, 10);
    IDirect3DBaseTexture9 *bound = nullptr;
    s->device->GetTexture(0, &bound);
    EXPECT_EQ(bound, slot(10)->texture);
    // GetTexture adds a reference to what it returns, and the test has to give it back.
    if (bound)
        bound->Release();

    // Slot 10 still has its mip chain, but with this option at 0 the filter is off. The filter
    // thus depends on both the slot and the option at the time of the bind.
    r3d_set_option(s, R3D_OPT_MIP_LINEAR, 0);
    r3d_bind_texture_stage1(s, 10);
    read(1);
    EXPECT_EQ(mip, (DWORD)D3DTEXF_NONE);
    EXPECT_EQ(s->bound_slot1, 10);

    r3d_bind_texture(s, 11);
    read(0);
    // Wrapping is set again explicitly; the clamp of slot 10 must not stay on the stage.
    EXPECT_EQ(u, (DWORD)D3DTADDRESS_WRAP);
    EXPECT_EQ(mip, (DWORD)D3DTEXF_NONE);

    // Empty, out-of-range and "nothing" slots bind no texture.
    for (int32_t n : {12, 2048, 100000, R3D_NO_SLOT}) {
        r3d_bind_texture(s, n);
        bound = reinterpret_cast<IDirect3DBaseTexture9 *>(1);
        s->device->GetTexture(0, &bound);
        EXPECT_EQ(bound, nullptr) << n;
        // The requested number is recorded even when it leads to no texture.
        EXPECT_EQ(s->bound_slot0, n);
    }
}

TEST_F(TextureTest, NegativeSlotBindsRenderTarget) {
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(s->device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                       nullptr),
              D3D_OK);
    // The renderer state only borrows this pointer. Slot -1 leads to entry 0 of the target array.
    s->target_textures[0] = target;
    r3d_bind_texture(s, -1);
    IDirect3DBaseTexture9 *bound = nullptr;
    s->device->GetTexture(0, &bound);
    EXPECT_EQ(bound, target);
    DWORD value;
    s->device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, (DWORD)D3DTADDRESS_CLAMP);
    s->device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_NONE);
    s->device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_LINEAR);
    if (bound)
        bound->Release();
    // The texture is unbound and the borrowed pointer cleared before the test drops its own
    // reference, so neither is left pointing at a released target.
    s->device->SetTexture(0, nullptr);
    s->target_textures[0] = nullptr;
    target->Release();
}

TEST_F(TextureTest, GroupReleaseTakesOnlyTheCurrentGroup) {
    std::vector<uint8_t> px = solid(4, 4, 1, 1, 1);
    tex_set_from_pixels(s->textures, 1, 4, 4, px.data(), 4, 4, 0);
    // A slot takes the group that is current when its image is stored. Slots 1 and 2 are stored
    // with none.
    s->textures->group = "FONT";
    tex_set_from_pixels(s->textures, 246, 4, 4, px.data(), 4, 4, 0);
    tex_set_from_pixels(s->textures, 247, 4, 4, px.data(), 4, 4, 0);
    s->textures->group = nullptr;
    tex_set_from_pixels(s->textures, 2, 4, 4, px.data(), 4, 4, 0);
    EXPECT_EQ(s->textures->slots.count, 4);

    std::string other = "FONT";  // equal text, other storage
    // The group must be matched by its characters, since this pointer differs from the one the
    // slots were stored under.
    s->textures->group = other.c_str();
    tex_release_group(s->textures);
    EXPECT_EQ(slot(246), nullptr);
    EXPECT_EQ(slot(247), nullptr);
    EXPECT_NE(slot(1), nullptr);
    EXPECT_NE(slot(2), nullptr);
    EXPECT_EQ(s->textures->slots.count, 2);

    // A null group is a group too: it takes the slots stored without a name, here 1 and 2.
    s->textures->group = nullptr;
    tex_release_group(s->textures);
    EXPECT_EQ(s->textures->slots.count, 0);
    EXPECT_EQ(slot(1), nullptr);
}

TEST_F(TextureTest, SlotReplacementReleaseAndRangeChecks) {
    std::vector<uint8_t> px = solid(4, 4, 1, 1, 1);
    tex_set_from_pixels(s->textures, 9, 4, 4, px.data(), 4, 4, 0);
    // The second image replaces the first in the same slot, so the count stays at 1. `size` is the
    // longer side, 8 of 8 x 2.
    tex_set_from_pixels(s->textures, 9, 8, 2, px.data(), 4, 4, 0);
    EXPECT_EQ(s->textures->slots.count, 1);
    EXPECT_EQ(slot(9)->width, 8);
    EXPECT_EQ(slot(9)->size, 8);
    // 2048 is the first number past the last slot. Such calls are ignored and create nothing.
    for (int32_t n : {-1, 2048, 1 << 30})
        tex_set_from_pixels(s->textures, n, 4, 4, px.data(), 4, 4, 0);
    EXPECT_EQ(s->textures->slots.count, 1);
    tex_release_slot(s->textures, 9);
    // Releasing an empty slot or a negative number does nothing, so callers need not check first.
    tex_release_slot(s->textures, 9);
    tex_release_slot(s->textures, -5);
    EXPECT_EQ(s->textures->slots.count, 0);
    EXPECT_EQ(slot(9), nullptr);
}

TEST_F(TextureTest, CreateTextureAppliesOptions) {
    std::vector<uint8_t> px = solid(64, 64, 1, 1, 1);
    r3d_create_texture(64, s, 4, px.data(), 64, 0);
    EXPECT_EQ(slot(4)->mipmapped, 0);  // "X" and "Y" start at 0
    EXPECT_EQ(slot(4)->clamp, 0);
    r3d_options_clear(s);  // absent options count as on; no "D" limit
    r3d_create_texture(64, s, 4, px.data(), 64, 0);
    EXPECT_EQ(slot(4)->mipmapped, 1);
    EXPECT_EQ(slot(4)->clamp, 1);
    r3d_set_option(s, R3D_OPT_MAX_TEXTURE, 16);
    // The limit works on each side separately: 64 is cut to 16 while 8 stays, so the proportions
    // may change.
    r3d_create_texture_sized(0, s, 4, 64, 8, px.data(), 64, 64);
    EXPECT_EQ(slot(4)->width, 16);
    EXPECT_EQ(slot(4)->height, 8);
}

TEST_F(TextureTest, NormalMapFromHeights) {
    // A ramp rising 16 per texel to the right (wrapping back at the edge), flat downwards.
    const uint8_t heights[4 * 2] = {0, 16, 32, 48, 0, 16, 32, 48};
    // The arguments are width, slot, heights, height. Each slope is the right or lower neighbour
    // minus the texel itself.
    r3d_build_normal_texture(4, 20, heights, 2);
    ASSERT_NE(slot(20), nullptr);
    std::vector<uint32_t> v = texels(slot(20));
    ASSERT_EQ(v.size(), 8u);
    // dx = 16 / 255 x 16 ~ 1.0039: normal (0.7085, 0, 0.7057).
    EXPECT_EQ(v[0], 0xFFD980D9u);
    // The last column wraps to height 0: dx = -48 / 255 x 16 ~ -3.01.
    EXPECT_EQ((v[3] >> 16) & 0xFF, (uint32_t)(int)(-3.0118f / std::sqrt(3.0118f * 3.0118f + 1) * 127 + 128));
    // Both rows are equal, so the downward slope is zero and green stays at 128.
    EXPECT_EQ(v[3] & 0xFF00, 0x8000u);
}

} // namespace
