// Pixel tests of the Direct3D layer on tiny targets: vertex formats, render
// states, stage operations, stencil, culling, shading, lighting, tweening,
// render targets, texture formats and mip selection.
#include "tests/platform/d3d9_test_fixture.h"

// Draws small shapes through a Direct3D 9 device and compares pixels read back from the target
// with colours worked out by hand. Most tests set render, stage or sampler states on the shared
// `dev`, clear, draw with a fixture helper or a direct draw call, then read the result with
// `pixel`. States stay in force from one draw to the next within a test, so the order of state
// calls and draws matters. Parameterised suites hold a case per row, which the test body fetches
// with `GetParam`; other tests loop over a local table of rows.
TEST_F(D3D9Test, ClearAndScreenRectangle) {
    clear(0xFF102030);
    EXPECT_COLOUR(pixel(0, 0), 0x102030);
    rect(4, 4, 8, 8, 0xFFFF0000);
    EXPECT_COLOUR(pixel(4, 4), 0xFF0000);
    EXPECT_COLOUR(pixel(7, 7), 0xFF0000);
    EXPECT_COLOUR(pixel(8, 8), 0x102030);
    EXPECT_COLOUR(pixel(3, 4), 0x102030);
}

namespace {

// Packs vertex fields back to back without padding, so a test can build vertices whose layout is
// known only at run time from a format code.
struct Bytes {
    std::vector<uint8_t> data;
    // The type of the argument decides how many bytes are appended, so callers cast or suffix
    // their literals: a plain 0.5 would write eight bytes and shift all fields after it. T must be
    // trivially copyable because its bytes are copied raw.
    template <class T> void put(T value) {
        // The old size is kept as an offset, not a pointer, because the resize may move the
        // storage.
        size_t at = data.size();
        data.resize(at + sizeof value);
        memcpy(&data[at], &value, sizeof value);
    }
};

// Some render and stage states take a float as its bit pattern inside a DWORD. 0.5f must arrive as
// 0x3F000000; a numeric cast would pass 0.
DWORD float_bits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

} // namespace

// ---- Vertex formats ------------------------------------------------------------------

struct FvfCase {
    // The test reads the vertex fields to write from these bits. It writes position, blend data,
    // normal, diffuse and texture sets, so a format with another field, such as a specular colour,
    // would fail the size check.
    DWORD fvf;
    // Bytes per vertex, written out by hand in the table so that it checks the fields the test
    // packs.
    UINT stride;
    // Number of two-float texture coordinate sets; 0 makes the test draw without a texture.
    UINT sets;
};

class D3D9FvfTest : public D3D9Test, public ::testing::WithParamInterface<FvfCase> {};

// Every texture set of every format is read from its own offset: stage 0 reads
// set k through TEXCOORDINDEX, and only set k points at the green texel.
TEST_P(D3D9FvfTest, EachTextureSetAndColourComesFromItsOffset) {
    const FvfCase &c = GetParam();
    // The red texel has its centre at u = 0.25 and the green one at u = 0.75. These are the two
    // coordinates used below, so a coordinate read from the wrong set shows as red instead of
    // green.
    IDirect3DTexture9 *tex = make_texture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00});
    // Formats without coordinates draw untextured, as the renderer does.
    dev->SetTexture(0, c.sets ? tex : nullptr);
    dev->SetFVF(c.fvf);
    // The position kinds are values in a shared bit field, not separate flags: D3DFVF_XYZRHW is
    // 0x004 and D3DFVF_XYZB1 is 0x006. Testing a single bit would confuse them, so the masked
    // value is compared whole.
    bool rhw = (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    DWORD position = c.fvf & D3DFVF_POSITION_MASK;
    // One pass per texture set, and still one pass for a format that has none.
    for (UINT k = 0; k < std::max(c.sets, 1u); k++) {
        clear();
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, k);
        Bytes b;
        // The corners run clockwise from the top left in clip space, where y points up, and form a
        // triangle fan.
        const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (auto &corner : corners) {
            if (rhw) {
                // Pre-transformed vertices are in pixels, with y pointing down and pixel centres
                // at integers. On a target 16 wide, -1 becomes -0.5 and 1 becomes 15.5, which
                // covers pixels 0 to 15 exactly.
                b.put((corner[0] + 1) * 0.5f * width - 0.5f);
                b.put((1 - corner[1]) * 0.5f * height - 0.5f);
                b.put(0.5f);
                b.put(1.0f);
            } else {
                b.put(corner[0]);
                b.put(corner[1]);
                b.put(0.5f);
            }
            // Four weights and four packed index bytes make 20 bytes, which is the blend part of
            // D3DFVF_XYZB5. A format with fewer blend values would get too many bytes here and
            // fail the size check. The weights add up to 1.
            if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
                for (int w = 0; w < 4; w++)
                    b.put(0.25f);
                b.put((uint32_t)0x03020100);
            }
            if (c.fvf & D3DFVF_NORMAL) {
                b.put(0.0f);
                b.put(0.0f);
                b.put(-1.0f);
            }
            if (c.fvf & D3DFVF_DIFFUSE)
                b.put((uint32_t)0xFF8080FF);
            // Only u differs between the sets: set k gets 0.75 and lands on green, the others get
            // 0.25 and land on red.
            for (UINT s = 0; s < c.sets; s++) {
                b.put(s == k ? 0.75f : 0.25f);
                b.put(0.5f);
            }
        }
        // Checked before drawing because the draw reads four vertices at the given stride. A wrong
        // stride in the table would otherwise shift the fields or read beyond the buffer.
        ASSERT_EQ(b.data.size(), 4u * c.stride);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, b.data.data(), c.stride), D3D_OK);
        // Without a texture the draw is white, or the vertex colour if there is one. With a
        // texture, green multiplied by the diffuse 0x8080FF keeps only its green channel, at 0x80.
        uint32_t expected = c.sets == 0 ? 0xFFFFFF : 0x00FF00;
        if (c.fvf & D3DFVF_DIFFUSE)
            expected = c.sets == 0 ? 0x8080FF : 0x008000;
        EXPECT_COLOUR(pixel(8, 8), expected) << "fvf 0x" << std::hex << c.fvf << " set " << k;
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// Each stride is the sum of the fields: 0x142 is position 12, diffuse 4 and one set 8, so 24. The
// largest, 0x145E, is position 12, blend data 20, normal 12, diffuse 4 and four sets 32, so 80.
INSTANTIATE_TEST_SUITE_P(Formats, D3D9FvfTest,
                         ::testing::Values(FvfCase{0x142, 24, 1}, FvfCase{0x042, 16, 0}, FvfCase{0x242, 32, 2},
                                           FvfCase{0x112, 32, 1}, FvfCase{0x342, 40, 3}, FvfCase{0x452, 60, 4},
                                           FvfCase{0x114E, 44, 1}, FvfCase{0x104E, 36, 0},
                                           FvfCase{0x124E, 52, 2}, FvfCase{0x111E, 52, 1},
                                           FvfCase{0x134E, 60, 3}, FvfCase{0x145E, 80, 4},
                                           FvfCase{0x144, 28, 1}, FvfCase{0x444, 52, 4}));

TEST_F(D3D9Test, PretransformedTexelCentresMapOneToOne) {
    // A 16x16 texture drawn over the 16x16 target from -0.5 samples each texel
    // at its centre: Direct3D's pixel centres are at integer coordinates.
    std::vector<uint32_t> texels(16 * 16);
    // Red encodes the column and green the row, so a wrong texel can be told from the colour
    // alone. Texel 87 is column 7 of row 5 and becomes 0xFF705000.
    for (UINT i = 0; i < texels.size(); i++)
        texels[i] = 0xFF000000 | (i % 16) * 16 << 16 | (i / 16) * 16 << 8;
    IDirect3DTexture9 *tex = make_texture(16, 16, D3DFMT_X8R8G8B8, texels);
    dev->SetTexture(0, tex);
    // Linear filtering makes the test sensitive to small shifts. An offset of half a texel would
    // mix two neighbours and change a channel by 8, while point filtering could hide it.
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    clear();
    textured_rect();
    for (UINT y : {0u, 5u, 15u})
        for (UINT x : {0u, 7u, 15u})
            EXPECT_COLOUR(pixel(x, y), (x * 16) << 16 | (y * 16) << 8) << x << "," << y;
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(D3D9Test, BackBufferReadBackIsTopRowFirst) {
    clear(0xFF000000);
    // Only the top row is red, so reading the rows bottom first would find black in the first one.
    rect(0, 0, 16, 1, 0xFFFF0000);
    IDirect3DSurface9 *bb = nullptr;
    // GetBackBuffer hands out a reference that the test has to release itself.
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The pointers are valid only until UnlockRect, so the bytes are checked before that call.
    const uint8_t *top = (const uint8_t *)lr.pBits;
    const uint8_t *second = top + lr.Pitch;
    // Sixteen pixels of four bytes each, with no padding at the end of a row.
    EXPECT_EQ(lr.Pitch, 64);
    // X8R8G8B8 bytes: blue, green, red, x.
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(second[2], 0);
    bb->UnlockRect();
    bb->Release();
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Test, ClearHonoursViewportAndRectangles) {
    clear(0xFF000000);
    // The viewport covers pixels 4 to 11 in both directions. A Clear without rectangles fills just
    // that area, so (3, 3) keeps its black.
    D3DVIEWPORT9 vp = {4, 4, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_COLOUR(pixel(3, 3), 0x000000);
    EXPECT_COLOUR(pixel(4, 4), 0x00FF00);
    // The rectangle excludes its right and bottom edges and is cut by the viewport, which leaves
    // pixels 4 and 5. So (5, 5) turns blue, (6, 6) stays green, and (2, 2) stays black although it
    // lies inside the rectangle.
    D3DRECT r = {0, 0, 6, 6};
    dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    EXPECT_COLOUR(pixel(5, 5), 0x0000FF);
    EXPECT_COLOUR(pixel(6, 6), 0x00FF00);
    EXPECT_COLOUR(pixel(2, 2), 0x000000);
}

// ---- Depth, blending, alpha test, colour mask ------------------------------------------

struct DepthCase {
    DWORD func;
    // Whether a surface at 0.25, 0.5 and 0.75 shows when the stored depth is 0.5.
    bool nearer_drawn, equal_drawn, farther_drawn;
};
class D3D9DepthTest : public D3D9Test, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(D3D9DepthTest, FunctionComparesIncomingWithStored) {
    const DepthCase &c = GetParam();
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    const struct {
        float z;
        bool drawn;
    } rows[] = {{0.25f, c.nearer_drawn}, {0.5f, c.equal_drawn}, {0.75f, c.farther_drawn}};
    for (auto &row : rows) {
        // The buffer is reset to 0.5 and black for every row, so each draw is compared with the
        // same stored depth and a rejected one reads black. The equal case needs 0.5 to reach the
        // same stored value through Clear and through a vertex.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
        dev->SetRenderState(D3DRS_ZFUNC, c.func);
        rect(0, 0, 16, 16, 0xFFFFFFFF, row.z);
        EXPECT_COLOUR(pixel(8, 8), row.drawn ? 0xFFFFFF : 0) << "func " << c.func << " z " << row.z;
    }
}

// The incoming depth is the left operand: D3DCMP_LESSEQUAL accepts 0.25 and 0.5 against the stored
// 0.5 and rejects 0.75. Reversed operands would swap the first and the last flag.
INSTANTIATE_TEST_SUITE_P(Functions, D3D9DepthTest,
                         ::testing::Values(DepthCase{D3DCMP_NEVER, false, false, false},
                                           DepthCase{D3DCMP_LESS, true, false, false},
                                           DepthCase{D3DCMP_EQUAL, false, true, false},
                                           DepthCase{D3DCMP_LESSEQUAL, true, true, false},
                                           DepthCase{D3DCMP_GREATER, false, false, true},
                                           DepthCase{D3DCMP_NOTEQUAL, true, false, true},
                                           DepthCase{D3DCMP_GREATEREQUAL, false, true, true},
                                           DepthCase{D3DCMP_ALWAYS, true, true, true}));

TEST_F(D3D9Test, DepthWritesAndDepthEnable) {
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // With LESS, a later surface that is farther away shows only if the earlier one stored no
    // depth, which is how the next two pairs of draws tell the write states apart.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    clear();
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    rect(0, 0, 16, 16, 0xFFFF0000, 0.3f);
    rect(0, 0, 16, 16, 0xFF00FF00, 0.6f); // not hidden: the first wrote no depth
    EXPECT_COLOUR(pixel(1, 1), 0x00FF00);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The same two depths with writes on: 0.3 is stored, so the blue surface at 0.6 fails and red
    // stays.
    rect(0, 0, 16, 16, 0xFFFF0000, 0.3f);
    rect(0, 0, 16, 16, 0xFF0000FF, 0.6f);
    EXPECT_COLOUR(pixel(1, 1), 0xFF0000);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // 0.9 lies behind the stored 0.3 and is drawn all the same, because a disabled depth test
    // compares nothing.
    rect(0, 0, 16, 16, 0xFF0000FF, 0.9f);
    EXPECT_COLOUR(pixel(1, 1), 0x0000FF);
}

struct BlendCase {
    // Blend factors for the drawn colour and for the colour already in the target.
    DWORD src, dst;
    // `source` is drawn as the vertex colour including its alpha; `dest` is the colour the target
    // is cleared to.
    D3DCOLOR source, dest;
    uint32_t expected;
};
class D3D9BlendTest : public D3D9Test, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(D3D9BlendTest, FactorsCombineSourceAndDestination) {
    const BlendCase &c = GetParam();
    clear(c.dest);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, c.src);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
    // The stage passes the vertex colour through unchanged. The alpha argument has to be set as
    // well: its default is the texture, and the SRCALPHA factors would then not see the alpha of
    // the vertex.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    rect(0, 0, 16, 16, c.source);
    EXPECT_COLOUR(pixel(8, 8), c.expected) << c.src << "/" << c.dst;
}

// Each channel is source * src + target * dst, limited to 255. In the first row alpha 0x80 is
// 128/255, so red gives 0x80 and the blue target keeps 127/255, which is 0x7F. DESTCOLOR with
// SRCCOLOR doubles the product: 2 * 0x80 * 0x40 / 255 is 0x40 in red, while green goes over the
// limit and becomes 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Modes, D3D9BlendTest,
    ::testing::Values(BlendCase{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80FF0000, 0xFF0000FF, 0x80007F},
                      BlendCase{D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x80FF0000, 0xFF0000FF, 0x8000FF},
                      BlendCase{D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF808080, 0xFF40FF00, 0x208000},
                      BlendCase{D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 0x40FF0000, 0xFF0000FF, 0xBF0040},
                      BlendCase{D3DBLEND_ZERO, D3DBLEND_ONE, 0xFFFF0000, 0xFF0000FF, 0x0000FF},
                      BlendCase{D3DBLEND_ONE, D3DBLEND_ZERO, 0x00FF0000, 0xFF0000FF, 0xFF0000},
                      BlendCase{D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0xFF808080, 0xFF40FF00, 0x40FF00},
                      BlendCase{D3DBLEND_ONE, D3DBLEND_ONE, 0xFF404040, 0xFF102030, 0x506070}));

struct AlphaCase {
    DWORD func;
    // On the same 0 to 255 scale as the alpha below, not a fraction.
    DWORD ref;
    DWORD alpha;
    bool drawn;
};
class D3D9AlphaTest : public D3D9Test, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(D3D9AlphaTest, ReferenceComparedWithEightBitAlpha) {
    const AlphaCase &c = GetParam();
    clear();
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    dev->SetRenderState(D3DRS_ALPHAREF, c.ref);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // The shift binds tighter than the bitwise or, so alpha 129 gives 0x81FFFFFF. The colour is
    // white in all cases, and a rejected fragment leaves the cleared black.
    rect(0, 0, 16, 16, c.alpha << 24 | 0xFFFFFF);
    EXPECT_COLOUR(pixel(8, 8), c.drawn ? 0xFFFFFF : 0) << c.func << " " << c.ref << " " << c.alpha;
}

// Neighbouring values such as 128 with 129, or 9 with 10, show an error of a single step when the
// reference or the alpha is converted to another scale.
INSTANTIATE_TEST_SUITE_P(Functions, D3D9AlphaTest,
                         ::testing::Values(AlphaCase{D3DCMP_GREATER, 128, 128, false},
                                           AlphaCase{D3DCMP_GREATER, 128, 129, true},
                                           AlphaCase{D3DCMP_GREATEREQUAL, 128, 128, true},
                                           AlphaCase{D3DCMP_LESS, 10, 9, true},
                                           AlphaCase{D3DCMP_LESS, 10, 10, false},
                                           AlphaCase{D3DCMP_EQUAL, 77, 77, true},
                                           AlphaCase{D3DCMP_NOTEQUAL, 77, 77, false},
                                           AlphaCase{D3DCMP_NEVER, 0, 255, false},
                                           AlphaCase{D3DCMP_ALWAYS, 255, 0, true}));

TEST_F(D3D9Test, ColourWriteMaskAndDitherAreHonoured) {
    clear(0xFF000000);
    // Green is masked out and keeps the cleared 0, so white arrives as 0xFF00FF. Channels at zero
    // or full scale leave dithering nothing to round, so the result stays exact.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    dev->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    rect(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_COLOUR(pixel(3, 3), 0xFF00FF);
}

// ---- Texture stages ------------------------------------------------------------------------

struct StageCase {
    // Serves as the failure message and, after clean-up, as the suffix of the test's name, so two
    // rows must not share it.
    const char *name;
    // Colour operation of stage 0 and its two arguments, in the order they are set.
    DWORD op, arg1, arg2;
    D3DCOLOR texel, diffuse;
    uint32_t expected;
};
class D3D9StageTest : public D3D9Test, public ::testing::WithParamInterface<StageCase> {};

TEST_P(D3D9StageTest, ColourOperation) {
    const StageCase &c = GetParam();
    // With a single texel, the coordinates have no influence on the result.
    IDirect3DTexture9 *tex = make_texture(1, 1, D3DFMT_A8R8G8B8, {c.texel});
    dev->SetTexture(0, tex);
    // Read only by the row that uses D3DTA_TFACTOR; for the others it must have no effect.
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF204060);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    clear();
    textured_rect(c.diffuse);
    EXPECT_COLOUR(pixel(8, 8), c.expected) << c.name;
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// Results are limited to 0..255 per channel. Modulate: 0x80 * 0x80 / 255 = 0x40. Add signed
// subtracts a half: 0xFF + 0x40 - 127.5 gives 0xBF. Subtract: 0x40 - 0xFF goes below zero and
// gives 0. For the orthogonal dot product, 0x80 stands for about zero, so the two vectors share no
// axis and the sum is black. A disabled stage 0 lets the diffuse colour through.
INSTANTIATE_TEST_SUITE_P(
    Operations, D3D9StageTest,
    ::testing::Values(
        StageCase{"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF80FF40, 0xFF8080FF, 0x408040},
        StageCase{"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF80FF40, 0xFF8080FF, 0x80FF80},
        StageCase{"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF80FF40, 0xFF4020FF, 0xC0FFFF},
        StageCase{"addsigned", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF80FF40, 0xFF804080, 0x80BF40},
        StageCase{"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF80FF40, 0xFF4020FF, 0x40DF00},
        StageCase{"selectarg1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF123456, 0xFFFFFFFF, 0x123456},
        StageCase{"selectarg2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF123456, 0xFF654321, 0x654321},
        StageCase{"tfactor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0xFF123456, 0xFF654321, 0x204060},
        StageCase{"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0xFF00FF40,
                  0xFFFFFFFF, 0xFF00BF},
        StageCase{"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
                  0x40FF0000, 0xFFFFFFFF, 0x404040},
        // (1, 0.5, 0.5) and (1, 0.5, 0.5): 4 * (0.5 * 0.5) = 1 in every channel.
        StageCase{"dot3", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFF8080, 0xFFFF8080, 0xFFFFFF},
        StageCase{"dot3 orthogonal", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFF8080, 0xFF80FF80,
                  0x000000},
        StageCase{"disable", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF123456, 0xFF654321, 0x654321}),
    [](const ::testing::TestParamInfo<StageCase> &info) {
        // googletest allows only letters, digits and underscores in these names, so "alpha
        // replicate" becomes "alpha_replicate". The names must still differ after this
        // replacement.
        std::string n = info.param.name;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        for (char &ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

TEST_F(D3D9Test, AlphaOperationsAndSecondStage) {
    // The texture has alpha 0x80 while stage 0 takes alpha from the diffuse colour. If the
    // texture's alpha were used, the first check would read half-bright yellow instead of
    // 0xFFFF00.
    IDirect3DTexture9 *t0 = make_texture(1, 1, D3DFMT_A8R8G8B8, {0x80FF0000});
    IDirect3DTexture9 *t1 = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF00FF00});
    dev->SetTexture(0, t0);
    dev->SetTexture(1, t1);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Stage 0: texture colour, alpha from diffuse; stage 1 adds its texture.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // D3DTA_CURRENT is the result of stage 0, so red plus this stage's green gives yellow.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // A disabled alpha operation passes on the alpha of stage 0, which is the diffuse alpha. The
    // blend below depends on it.
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    clear(0xFF000000);
    textured_rect(0xFFFFFFFF);
    EXPECT_COLOUR(pixel(8, 8), 0xFFFF00);
    clear(0xFF000000);
    // Yellow at alpha 0x40 over black: 255 * 0x40 / 255 leaves 0x40 in red and green.
    textured_rect(0x40FFFFFF);
    EXPECT_COLOUR(pixel(8, 8), 0x404000);
    // Stage 1 off again: only stage 0 counts.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    clear(0xFF000000);
    textured_rect(0xFFFFFFFF);
    EXPECT_COLOUR(pixel(8, 8), 0xFF0000);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    t0->Release();
    t1->Release();
}

TEST_F(D3D9Test, ANewTextureReadsBlackUntilItsFirstWrite) {
    // The texture manager leaves a blank texture (an empty lightmap atlas) as
    // the device made it: it must sample as zeros, and a later write must
    // give its colours in their own channels.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        dev->SetTexture(0, t);
        // The target is cleared to white so that a black pixel can only come from the texture, not
        // from a draw that failed to appear.
        clear(0xFFFFFFFF);
        textured_rect();
        EXPECT_COLOUR(pixel(8, 8), 0x000000) << format;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                // Rows are stepped by the pitch the lock returns, which need not equal the width
                // times the texel size.
                uint8_t *p = (uint8_t *)lr.pBits + y * lr.Pitch;
                if (format == D3DFMT_R5G6B5) {
                    const uint16_t v = 31 << 11 | 31;  // full red and blue: exact in 5 bits
                    memcpy(p + x * 2, &v, 2);
                } else {
                    // Three different channel values, so an exchange of red and blue would read as
                    // 0x804020.
                    const uint32_t v = 0xFF204080u;
                    memcpy(p + x * 4, &v, 4);
                }
            }
        t->UnlockRect(0);
        // The texture stayed bound during the write. This draw therefore also checks that new
        // contents are picked up without another SetTexture call.
        textured_rect();
        EXPECT_COLOUR(pixel(8, 8), format == D3DFMT_R5G6B5 ? 0xFF00FF : 0x204080) << format;
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

// A 4 x 4 texture of one colour, or of that colour with the last texel
// changed: sampled away from that texel, both must give the same bytes.
class D3D9OneColourTest : public D3D9Test {
  protected:
    // With `spoilt`, the colour bits of texel (3, 3) are inverted and its alpha kept: 0x7F3A81C5
    // becomes 0x7FC57E3A there. One texel is enough to end the uniform contents. The caller has to
    // release the texture.
    IDirect3DTexture9 *one_colour_texture(D3DFORMAT format, uint32_t argb, bool spoilt) {
        std::vector<uint32_t> texels(16, argb);
        if (spoilt)
            texels[15] = argb ^ 0x00FFFFFFu;
        return make_texture(4, 4, format, texels);
    }

    // The full-target rectangle drawn with the texture; a pixel far from the
    // last texel.
    uint32_t drawn_with(IDirect3DTexture9 *texture) {
        // The texture stays bound on return, so a later draw without SetTexture uses it again.
        dev->SetTexture(0, texture);
        clear(0xFF000000);
        // The diffuse colour differs in all three channels, so modulated results show when
        // channels are swapped.
        textured_rect(0xFFC08040);
        // Pixel 2 falls at 2.5 * 4 / 16 = 0.625 texels, between the centres of texels 0 and 1.
        // Pixels 0 and 1 lie before the first centre, where linear filtering with wrapping would
        // reach round to the last column and mix in the changed texel.
        return pixel(2, 2);
    }
};

TEST_F(D3D9OneColourTest, GivesTheBytesOfSampling) {
    // Such a texture is read as a uniform colour: channel order, the 8-bit
    // conversion and the X formats' alpha must match a sampled texture's.
    struct Case {
        D3DFORMAT format;
        DWORD colour_arg; // with the diffuse 0xC08040 when modulated
        DWORD op;
    } cases[] = {
        {D3DFMT_A8R8G8B8, D3DTA_TEXTURE, D3DTOP_MODULATE},
        {D3DFMT_A8R8G8B8, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG1},
        {D3DFMT_X8R8G8B8, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG1},
        {D3DFMT_X8R8G8B8, D3DTA_TEXTURE, D3DTOP_MODULATE2X},
    };
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    for (const Case &c : cases) {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.colour_arg);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Both alpha bytes are far from 255. For X8R8G8B8 that byte must be ignored and alpha read
        // as 1, which the alpha-replicate row makes visible as a colour.
        for (uint32_t argb : {0x7F3A81C5u, 0x01FE8000u}) {
            IDirect3DTexture9 *one = one_colour_texture(c.format, argb, false);
            IDirect3DTexture9 *spoilt = one_colour_texture(c.format, argb, true);
            // The spoilt texture supplies the expected value, so no number has to be worked out.
            // The results are compared with EXPECT_EQ because even a difference of one rounding
            // step counts.
            const uint32_t sampled = drawn_with(spoilt);
            EXPECT_EQ(drawn_with(one), sampled) << c.format << " " << c.op << " " << std::hex << argb;
            one->Release();
            spoilt->Release();
        }
    }
    dev->SetTexture(0, nullptr);
}

TEST_F(D3D9OneColourTest, FollowsNewContentsBordersAndShaders) {
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Both are uniform at first; the steps below change their contents, and each check depends on
    // the writes before it.
    IDirect3DTexture9 *red = one_colour_texture(D3DFMT_A8R8G8B8, 0xFFFF0000u, false);
    IDirect3DTexture9 *blue = one_colour_texture(D3DFMT_A8R8G8B8, 0xFF0000FFu, false);
    // Another one-colour texture in the same stage: its own colour.
    EXPECT_COLOUR(drawn_with(red), 0xFF0000);
    EXPECT_COLOUR(drawn_with(blue), 0x0000FF);
    // A write that ends the single colour shows while the texture stays bound.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(red->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t green = 0xFF00FF00u;
    memcpy(lr.pBits, &green, 4); // texel (0, 0)
    red->UnlockRect(0);
    // Blue was bound last, so red has to be bound again before its changed texel can be seen.
    dev->SetTexture(0, red);
    textured_rect();
    EXPECT_COLOUR(pixel(0, 0), 0x00FF00);
    EXPECT_COLOUR(pixel(12, 12), 0xFF0000);
    // Coordinates beyond the texture read the border colour, not the texels.
    dev->SetTexture(0, blue);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF40FF40u); // red equal to blue: only the border matters here
    // u runs from 0 to 2, so the right half lies beyond the texture. Pixel 2 has u = 0.31 and
    // reads a texel; pixel 14 has u = 1.81 and reads the border.
    RhwVertex wide[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                         {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                         {15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 2, 1},
                         {-0.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    clear();
    dev->SetFVF(kRhwFvf);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, wide, sizeof(RhwVertex)), D3D_OK);
    EXPECT_COLOUR(pixel(2, 8), 0x0000FF);
    EXPECT_COLOUR(pixel(14, 8), 0x40FF40);
    // Wrapping is restored so that the shader draws below read texels instead of the border.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    // A shader's look-up of such a texture: its colour, then the new one.
    std::vector<DWORD> tokens = d3d9_shader_tokens_from_glsl(
        true, D3DPS_VERSION(2, 0), "void main() { d3d_oC0 = texture(d3d_s0, (d3d_oT0).xy) * d3d_oD0; }");
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
    dev->SetPixelShader(ps);
    // The shader multiplies the texel by the diffuse 0xC08040: pure blue keeps 0x40 in blue. After
    // the rewrite to green, the same product gives 0x80 in green.
    EXPECT_COLOUR(drawn_with(blue), 0x000040);
    ASSERT_EQ(blue->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // All sixteen texels are replaced, so the texture is uniform again in another colour. A value
    // remembered from the old contents would still give blue.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            memcpy((uint8_t *)lr.pBits + y * lr.Pitch + x * 4, &green, 4);
    blue->UnlockRect(0);
    EXPECT_COLOUR(drawn_with(blue), 0x008000);
    dev->SetPixelShader(nullptr);
    ps->Release();
    dev->SetTexture(0, nullptr);
    red->Release();
    blue->Release();
}

TEST_F(D3D9Test, BorderColourKeepsItsChannelsWhateverTheTextureStorage) {
    // 32-bit textures keep their bytes blue-first and exchange red and blue
    // when sampled; the border colour must come out as set all the same, also
    // when the stage switches between such a texture and one stored in order.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    // Red, green and blue all differ; with red and blue exchanged this would read 0x0020FF.
    dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFF2000u);
    IDirect3DTexture9 *argb = make_texture(4, 4, D3DFMT_A8R8G8B8, std::vector<uint32_t>(16, 0xFF00FF00u));
    IDirect3DTexture9 *xrgb = make_texture(4, 4, D3DFMT_X8R8G8B8, std::vector<uint32_t>(16, 0xFF00FF00u));
    IDirect3DTexture9 *r5g6b5 = nullptr; // stored in order; its texels stay as created
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &r5g6b5, nullptr), D3D_OK);
    // The right half has u above 1 and shows the border, the left half shows the texels.
    RhwVertex wide[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                         {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                         {15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 2, 1},
                         {-0.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    // The order makes the stage change from a 32-bit texture to the 16-bit one and back, so a
    // border setting left over from the previous texture would show in either direction.
    for (IDirect3DTexture9 *t : {argb, r5g6b5, xrgb, r5g6b5, argb}) {
        dev->SetTexture(0, t);
        clear();
        dev->SetFVF(kRhwFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, wide, sizeof(RhwVertex)), D3D_OK);
        // The 16-bit texture was never written here, so only its border is compared.
        if (t != r5g6b5) {
            EXPECT_COLOUR(pixel(2, 8), 0x00FF00);
        }
        EXPECT_COLOUR(pixel(14, 8), 0xFF2000);
    }
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetTexture(0, nullptr);
    argb->Release();
    xrgb->Release();
    r5g6b5->Release();
}

TEST_F(D3D9Test, BlendThatKeepsTheTargetStillTestsAndWritesDepth) {
    // Source Zero and destination One leave the colour; the program that
    // stands in must leave depth, the alpha test and discards as they were.
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // The factors are fixed and the operation is a parameter, because the factors alone do not
    // decide whether the target is kept.
    auto keep_blend = [&](DWORD op) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_BLENDOP, op);
    };
    // The blend operation decides: subtracting the target gives black.
    const struct {
        DWORD op;
        uint32_t expected;
    } ops[] = {{D3DBLENDOP_ADD, 0x808080}, {D3DBLENDOP_REVSUBTRACT, 0x808080}, {D3DBLENDOP_SUBTRACT, 0x000000}};
    // With source factor 0 and target factor 1, adding gives 0 + 0x80 and reverse subtraction 0x80
    // - 0, both unchanged. Plain subtraction gives 0 - 0x80, which is limited to 0. The red of the
    // source must not show in any row.
    for (const auto &o : ops) {
        clear(0xFF808080);
        keep_blend(o.op);
        rect(0, 0, 16, 16, 0xFFFF0000, 0.3f);
        EXPECT_COLOUR(pixel(8, 8), o.expected) << o.op;
    }
    // Depth is written where the colour was kept; the real program is back
    // once the blend changes.
    clear(0xFF000000);
    keep_blend(D3DBLENDOP_ADD);
    // This draw covers only the left half and changes no colour; its depth of 0.3 is the only
    // trace it can leave.
    rect(0, 0, 8, 16, 0xFFFF0000, 0.3f);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Green at 0.5 fails LESS against 0.3 on the left and passes on the right, so the black half
    // proves that depth was written.
    rect(0, 0, 16, 16, 0xFF00FF00, 0.5f);
    EXPECT_COLOUR(pixel(4, 8), 0x000000);
    EXPECT_COLOUR(pixel(12, 8), 0x00FF00);
    // A fragment the alpha test rejects writes no depth.
    clear(0xFF000000);
    keep_blend(D3DBLENDOP_ADD);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // Alpha 0x40 is not greater than the reference 0x80, so the fragment is dropped. The green
    // surface behind it, at 0.5, then shows only if no depth of 0.3 was stored.
    rect(0, 0, 16, 16, 0x40FF0000, 0.3f);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rect(0, 0, 16, 16, 0xFF00FF00, 0.5f);
    EXPECT_COLOUR(pixel(8, 8), 0x00FF00);
    // Nor does a fragment the shader discards.
    std::vector<DWORD> tokens = d3d9_shader_tokens_from_glsl(
        true, D3DPS_VERSION(2, 0), "void main() { if (d3d_oD0.r > 0.5) discard; d3d_oC0 = d3d_oD0; }");
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
    clear(0xFF000000);
    keep_blend(D3DBLENDOP_ADD);
    dev->SetPixelShader(ps);
    // Red is 1.0, above the shader's limit of 0.5, so all fragments of this rectangle are
    // discarded.
    rect(0, 0, 16, 16, 0xFFFF0000, 0.3f);
    // The shader is removed before the check draw, so that green goes through the fixed stages
    // again.
    dev->SetPixelShader(nullptr);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    rect(0, 0, 16, 16, 0xFF00FF00, 0.5f);
    EXPECT_COLOUR(pixel(8, 8), 0x00FF00);
    ps->Release();
}

TEST_F(D3D9Test, UnboundTextureReadsWhite) {
    // Lines of the debug draw modulate an empty stage 0 with their colour.
    dev->SetTexture(0, nullptr);
    // White times the diffuse colour leaves yellow. If the empty stage read as black, the product
    // would be black and the lines would vanish.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    clear();
    rect(0, 0, 16, 16, 0xFFFFFF00);
    EXPECT_COLOUR(pixel(8, 8), 0xFFFF00);
}

TEST_F(D3D9Test, BumpEnvironmentMapShiftsNextStageCoordinates) {
    IDirect3DTexture9 *bump = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFFFF8080}); // du = 1, dv ~ 0
    IDirect3DTexture9 *env = make_texture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00});
    dev->SetTexture(0, bump);
    dev->SetTexture(1, env);
    // This stage contributes no colour. It turns its texel into an offset for the coordinates of
    // stage 1, with 0xFF standing for 1 and 0x80 for about 0.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The vertices carry one coordinate set, so stage 1 is pointed at set 0.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // Coordinates (0.25, *) read red; with M00 = 0.5 the offset moves them to green.
    RhwVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f},
                      {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f},
                      {15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f},
                      {-0.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f}};
    dev->SetFVF(kRhwFvf);
    clear();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    // The bump matrix has not been set yet and its default is zero, so nothing moves and u stays
    // at 0.25.
    EXPECT_COLOUR(pixel(8, 8), 0xFF0000);
    // The new u is 0.25 + 0.5 * 1 = 0.75, the centre of the green texel.
    dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, float_bits(0.5f));
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
    EXPECT_COLOUR(pixel(8, 8), 0x00FF00);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    bump->Release();
    env->Release();
}

// ---- Stencil ----------------------------------------------------------------------------------

struct StencilCase {
    DWORD op;
    DWORD initial;
    DWORD ref;
    // The stored value has eight bits, so it lies between 0 and 255.
    DWORD expected;
};
class D3D9StencilTest : public D3D9Test, public ::testing::WithParamInterface<StencilCase> {};

// Draws with `op` on pass, then checks the stored value with an EQUAL test.
TEST_P(D3D9StencilTest, OperationStoresExpectedValue) {
    const StencilCase &c = GetParam();
    // The stencil starts at the row's initial value over the whole target; the right half is never
    // touched by the operation and serves as a control.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1.0f, c.initial);
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILPASS, c.op);
    dev->SetRenderState(D3DRS_STENCILREF, c.ref);
    // Colour writes are off so that the first rectangle changes the stencil alone; otherwise its
    // white would spoil the black expected where the check fails.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    rect(0, 0, 8, 16, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The operation must go back to KEEP before the check, or the check draw would change the
    // values it is testing.
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev->SetRenderState(D3DRS_STENCILREF, c.expected);
    rect(0, 0, 16, 16, 0xFF00FF00);
    EXPECT_COLOUR(pixel(4, 8), 0x00FF00) << "op " << c.op;
    // The untouched half keeps its initial value.
    EXPECT_COLOUR(pixel(12, 8), c.initial == c.expected ? 0x00FF00 : 0) << "op " << c.op;
}

// References are cut to eight bits: 1000 becomes 1000 - 3 * 256 = 232. INCR wraps from 255 to 0
// and DECR from 0 to 255, while the SAT forms stop at the ends. INVERT turns 0x0F into 0xF0.
INSTANTIATE_TEST_SUITE_P(Operations, D3D9StencilTest,
                         ::testing::Values(StencilCase{D3DSTENCILOP_KEEP, 7, 1, 7},
                                           StencilCase{D3DSTENCILOP_ZERO, 7, 1, 0},
                                           StencilCase{D3DSTENCILOP_REPLACE, 7, 42, 42},
                                           StencilCase{D3DSTENCILOP_REPLACE, 0, 1000, 232},
                                           StencilCase{D3DSTENCILOP_INCR, 255, 1, 0},
                                           StencilCase{D3DSTENCILOP_INCRSAT, 255, 1, 255},
                                           StencilCase{D3DSTENCILOP_INCR, 4, 1, 5},
                                           StencilCase{D3DSTENCILOP_DECR, 0, 1, 255},
                                           StencilCase{D3DSTENCILOP_DECRSAT, 0, 1, 0},
                                           StencilCase{D3DSTENCILOP_INVERT, 0x0F, 1, 0xF0}));

TEST_F(D3D9Test, TwoSidedStencilUsesCounterClockwiseStatesForBackFaces) {
    // Starting from 3, the front faces on the left go up to 4 and the back faces on the right down
    // to 2. The values differ from the start and from each other, so a missed operation cannot
    // pass.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1.0f, 3);
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    dev->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    rect(0, 0, 8, 16, 0xFFFFFFFF); // clockwise on screen: front
    // The corners go down first and then right, which is counter-clockwise on the screen. Culling
    // must let such faces through: D3DCULL_CCW would drop them before the stencil.
    RhwVertex ccw[4] = {{8, 0, 0.5f, 1, 0, 0, 0}, {8, 16, 0.5f, 1, 0, 0, 0}, {16, 16, 0.5f, 1, 0, 0, 0},
                        {16, 0, 0.5f, 1, 0, 0, 0}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, ccw, sizeof(RhwVertex));
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Two-sided mode is switched off and the operation set to KEEP so that both check draws use
    // one set of states and leave the stencil alone.
    dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    // Red marks where 4 is stored and, further down, blue where 2 is stored. If back faces used
    // the front states, both halves would hold 4 and be red.
    dev->SetRenderState(D3DRS_STENCILREF, 4);
    rect(0, 0, 16, 16, 0xFFFF0000);
    dev->SetRenderState(D3DRS_STENCILREF, 2);
    rect(0, 0, 16, 16, 0xFF0000FF);
    EXPECT_COLOUR(pixel(4, 8), 0xFF0000);
    EXPECT_COLOUR(pixel(12, 8), 0x0000FF);
}

// ---- Culling, shading, depth bias ---------------------------------------------------------------

struct CullCase {
    // The mode names the winding that is removed: D3DCULL_CCW keeps clockwise triangles.
    DWORD mode;
    bool clockwise;
    bool drawn;
};
class D3D9CullTest : public D3D9Test, public ::testing::WithParamInterface<CullCase> {};

TEST_P(D3D9CullTest, WindingOnScreenDecides) {
    const CullCase &c = GetParam();
    dev->SetRenderState(D3DRS_CULLMODE, c.mode);
    clear();
    // Clip space under identity transforms, y up: (-1,1) (1,1) (1,-1) runs
    // clockwise on the screen.
    XyzColourVertex cw[3] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}};
    // Exchanging the last two vertices reverses the winding and keeps the same area, so the same
    // pixel can be checked.
    XyzColourVertex ccw[3] = {cw[0], cw[2], cw[1]};
    triangle(c.clockwise ? cw : ccw);
    EXPECT_COLOUR(pixel(12, 3), c.drawn ? 0xFFFFFF : 0) << c.mode << " " << c.clockwise;
    clear();
    // The same triangle in pixels, where y points down. The winding is judged as it appears on the
    // screen, so the result must match the clip-space draw.
    RhwVertex rcw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {16, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    if (!c.clockwise)
        std::swap(rcw[1], rcw[2]);
    dev->SetFVF(kRhwFvf);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, rcw, sizeof(RhwVertex));
    EXPECT_COLOUR(pixel(12, 3), c.drawn ? 0xFFFFFF : 0) << "pretransformed " << c.mode << " " << c.clockwise;
}

INSTANTIATE_TEST_SUITE_P(Modes, D3D9CullTest,
                         ::testing::Values(CullCase{D3DCULL_NONE, true, true}, CullCase{D3DCULL_NONE, false, true},
                                           CullCase{D3DCULL_CCW, true, true}, CullCase{D3DCULL_CCW, false, false},
                                           CullCase{D3DCULL_CW, true, false}, CullCase{D3DCULL_CW, false, true}));

TEST_F(D3D9Test, FlatShadingTakesFirstVertexColour) {
    // Only the first vertex is red. The other two are blue, so the last vertex's colour or an
    // average would show at once.
    XyzColourVertex v[3] = {{-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFF0000FF}, {-1, -1, 0.5f, 0xFF0000FF}};
    clear();
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    triangle(v);
    EXPECT_COLOUR(pixel(6, 6), 0xFF0000);
    // This pixel is close to a blue corner, where interpolation would give mostly blue.
    EXPECT_COLOUR(pixel(1, 13), 0xFF0000);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    triangle(v);
    uint32_t mixed = pixel(6, 6);
    // At (6, 6) all three vertices have a noticeable share, so with smooth shading both blue (bits
    // 0 to 7) and red (bits 16 to 23) must be present.
    EXPECT_GT(channel(mixed, 0), 0x20);
    EXPECT_GT(channel(mixed, 16), 0x20);
}

TEST_F(D3D9Test, DepthBiasPullsSurfacesForward) {
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // A sloped triangle: depth changes across x.
    XyzColourVertex red[3] = {{-1, 1, 0.2f, 0xFFFF0000}, {1, 1, 0.8f, 0xFFFF0000}, {-1, -1, 0.2f, 0xFFFF0000}};
    // Exactly the geometry of the red triangle. Without bias the depths are equal, LESS fails and
    // red stays.
    XyzColourVertex green[3] = {{-1, 1, 0.2f, 0xFF00FF00}, {1, 1, 0.8f, 0xFF00FF00}, {-1, -1, 0.2f, 0xFF00FF00}};
    const struct {
        // Negative values move a surface towards the viewer. The depth rises by 0.6 over 16
        // pixels, or 0.0375 per pixel, so a slope bias of -2 moves it by about -0.075.
        float depth_bias, slope_bias;
        uint32_t expected;
    } rows[] = {{0.0f, 0.0f, 0xFF0000}, {-0.01f, 0.0f, 0x00FF00}, {0.0f, -2.0f, 0x00FF00}, {0.01f, 0.0f, 0xFF0000}};
    for (auto &row : rows) {
        clear();
        // The previous row leaves its bias set, so both are zeroed before red is drawn. Only green
        // may be shifted. A DWORD of 0 is also the bit pattern of 0.0f.
        dev->SetRenderState(D3DRS_DEPTHBIAS, 0);
        dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
        triangle(red);
        dev->SetRenderState(D3DRS_DEPTHBIAS, float_bits(row.depth_bias));
        dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, float_bits(row.slope_bias));
        triangle(green);
        EXPECT_COLOUR(pixel(5, 5), row.expected) << row.depth_bias << " " << row.slope_bias;
    }
}

// ---- Lighting -------------------------------------------------------------------------------------

namespace {

// The field order must match D3DFVF_XYZ | D3DFVF_NORMAL: position first, then normal, 24 bytes in
// all.
struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
};

// The direction is the way the light travels, so (0, 0, 1) strikes a surface whose normal is -z
// head on. Zeroing the structure leaves the light's ambient colour black.
D3DLIGHT9 directional(float r, float g, float b, float dx, float dy, float dz) {
    D3DLIGHT9 l;
    memset(&l, 0, sizeof l);
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {r, g, b, 1};
    l.Specular = {1, 1, 1, 1};
    l.Direction = {dx, dy, dz};
    return l;
}

// The light falls off as 1 / (1 + linear * distance) and ends at `range`. The constant term of 1
// keeps the divisor from being zero when `linear` is 0.
D3DLIGHT9 point(float r, float g, float b, float x, float y, float z, float linear, float range) {
    D3DLIGHT9 l;
    memset(&l, 0, sizeof l);
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {r, g, b, 1};
    l.Specular = {1, 1, 1, 1};
    l.Position = {x, y, z};
    l.Range = range;
    l.Attenuation0 = 1.0f;
    l.Attenuation1 = linear;
    return l;
}

} // namespace

class D3D9LightingTest : public D3D9Test {
  protected:
    void SetUp() override {
        // The base set-up has to come first because `dev` is used directly after it.
        D3D9Test::SetUp();
        dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        D3DMATERIAL9 m;
        memset(&m, 0, sizeof m);
        // White diffuse and ambient let the light's colour through unchanged. The specular and
        // emissive colours stay black from the memset, so they add nothing unless a test sets its
        // own material.
        m.Diffuse = m.Ambient = {1, 1, 1, 1};
        m.Power = 20;
        dev->SetMaterial(&m);
    }
    // A full-screen quad at depth 0.5 facing the viewer (normal -z).
    void lit_quad() {
        NormalVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1},
                             {-1, -1, 0.5f, 0, 0, -1}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        clear();
        // A failing ASSERT_EQ leaves only this helper; the calling test goes on and reads the
        // target.
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(NormalVertex)), D3D_OK);
    }
};

TEST_F(D3D9LightingTest, AmbientOnly) {
    // No light is enabled, so the result is the global ambient colour times the white material.
    dev->SetRenderState(D3DRS_AMBIENT, 0x00406080);
    lit_quad();
    EXPECT_COLOUR(pixel(8, 8), 0x406080);
}

TEST_F(D3D9LightingTest, DirectionalLightFacingAndAway) {
    // The light meets the normal head on, so N.L is 1 and the colour arrives unscaled: 0.5 gives
    // 0x7F, 0.25 gives 0x40 and 1 gives 0xFF.
    D3DLIGHT9 l = directional(0.5f, 0.25f, 1.0f, 0, 0, 1);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    lit_quad();
    EXPECT_COLOUR(pixel(8, 8), 0x7F40FF);
    l.Direction = {0, 0, -1}; // shining at the back
    // Changing the local structure does not reach the device; the light has to be set again. N.L
    // is now -1 and counts as 0.
    dev->SetLight(0, &l);
    lit_quad();
    EXPECT_COLOUR(pixel(8, 8), 0x000000);
    dev->LightEnable(0, FALSE);
    lit_quad();
    EXPECT_COLOUR(pixel(8, 8), 0x000000);
}

TEST_F(D3D9LightingTest, PointLightAttenuationAndRange) {
    // Lighting is per vertex: every corner (+-1, +-1, 0.5) is sqrt(6) from the
    // light, at N.L = 2 / sqrt(6), attenuated by 1 / (1 + 0.5 sqrt(6)): 0.367.
    D3DLIGHT9 l = point(1, 1, 1, 0, 0, -1.5f, 0.5f, 2.5f);
    // Number 5 with nothing enabled below it: light numbers need not start at 0 or be consecutive.
    dev->SetLight(5, &l);
    dev->LightEnable(5, TRUE);
    lit_quad();
    // 0.367 * 255 is about 94, or 0x5E. All four corners have the same value, so interpolation
    // gives it over the whole quad.
    EXPECT_COLOUR(pixel(8, 8), 0x5E5E5E);
    EXPECT_COLOUR(pixel(0, 15), 0x5E5E5E);
    // The corners are 2.449 away: the range of 2.5 above just reaches them, 2.4 does not, and a
    // range of 0 reaches nothing.
    for (float range : {2.4f, 0.0f}) {
        l.Range = range;
        dev->SetLight(5, &l);
        lit_quad();
        EXPECT_COLOUR(pixel(8, 8), 0x000000) << range;
    }
}

TEST_F(D3D9LightingTest, SpecularOnlyWhenEnabled) {
    D3DMATERIAL9 m;
    memset(&m, 0, sizeof m);
    // The diffuse and ambient colours stay black, so anything visible comes from the highlight.
    m.Specular = {1, 1, 1, 1};
    m.Power = 60;
    dev->SetMaterial(&m);
    D3DLIGHT9 l = directional(1, 1, 1, 0, 0, 1);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    // An infinitely far viewer: the half vector is the normal at every vertex.
    dev->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    lit_quad();
    EXPECT_COLOUR(pixel(8, 8), 0x000000);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    lit_quad();
    EXPECT_COLOUR(pixel(8, 8), 0xFFFFFF);
    // A local viewer sees the corners at an angle: the highlight (power 60) fades.
    dev->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
    lit_quad();
    // With the viewer at the origin, N.H at each corner is about 0.816, and 0.816 to the power 60
    // is almost 0. The centre is interpolated from the corners, so it is dark too.
    EXPECT_LT(channel(pixel(8, 8), 0), 0x10);
}

TEST_F(D3D9LightingTest, LowestEnabledLightsUpToTheActiveLimit) {
    // Ten enabled lights of 0.1 each: only the eight lowest-numbered count.
    for (DWORD i = 3; i < 13; i++) {
        // Light 12 also carries full green as a marker, and light 1023 below carries blue, so the
        // colour tells which lights were taken.
        D3DLIGHT9 l = directional(0.1f, i == 12 ? 1.0f : 0.0f, 0, 0, 0, 1);
        dev->SetLight(i, &l);
        dev->LightEnable(i, TRUE);
    }
    D3DLIGHT9 far_light = directional(0, 0, 1, 0, 0, 1);
    dev->SetLight(1023, &far_light);
    dev->LightEnable(1023, TRUE);
    lit_quad();
    // Lights 3 to 10 count: 8 * 0.1 * 255 = 204 = 0xCC in red. Neither green from light 12 nor
    // blue from light 1023 may appear.
    EXPECT_COLOUR(pixel(8, 8), 0xCC0000);
    dev->LightEnable(3, FALSE);
    dev->LightEnable(4, FALSE);
    lit_quad();
    // With 3 and 4 off, the eight lowest are 5 to 12. Red is unchanged, green comes in with light
    // 12, and light 1023 is still the ninth.
    EXPECT_COLOUR(pixel(8, 8), 0xCCFF00);
    // Light 1023 was accepted above, so 1024 is the first number to be refused.
    EXPECT_EQ(dev->LightEnable(1024, TRUE), D3DERR_INVALIDCALL);
}

TEST_F(D3D9LightingTest, VertexColourIsDiffuseMaterialWithColourVertex) {
    // The order is that of D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, and sizeof(V) is passed as
    // the stride.
    struct V {
        float x, y, z, nx, ny, nz;
        D3DCOLOR c;
    } v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF00FF00}, {1, 1, 0.5f, 0, 0, -1, 0xFF00FF00},
              {1, -1, 0.5f, 0, 0, -1, 0xFF00FF00}, {-1, -1, 0.5f, 0, 0, -1, 0xFF00FF00}};
    D3DLIGHT9 l = directional(1, 1, 1, 0, 0, 1);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    clear();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
    EXPECT_COLOUR(pixel(8, 8), 0x00FF00);
    // Without vertex colours, the white diffuse colour of the material applies, so the same
    // vertices turn from green to white.
    dev->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
    EXPECT_COLOUR(pixel(8, 8), 0xFFFFFF);
}

TEST_F(D3D9LightingTest, TransformsPlaceGeometryAndLights) {
    // A unit quad at z = 0 seen through a view 2 units back and a projection.
    D3DMATRIX world, view, proj;
    memset(&world, 0, sizeof world);
    world._11 = world._22 = world._33 = world._44 = 1;
    view = world;
    // Vertices are row vectors here, so the translation stands in the fourth row. Points at world
    // z = 0 end up 2 units in front of the viewer.
    view._43 = 2.0f;
    memset(&proj, 0, sizeof proj);
    // Perspective (LH) 90 degrees, aspect 1, near 1, far 10.
    proj._11 = 1;
    proj._22 = 1;
    // With _43 this maps depth 1 to 0 and depth 10 to 1: at z = 10, (10 * 10/9 - 10/9) / 10 = 1.
    proj._33 = 10.0f / 9.0f;
    proj._34 = 1;
    proj._43 = -10.0f / 9.0f;
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATRIX back;
    dev->GetTransform(D3DTS_VIEW, &back);
    EXPECT_EQ(memcmp(&back, &view, sizeof view), 0);
    // The position is in world space, one unit in front of the quad. With no linear term and a
    // range of 100, distance does not dim it. If the view moved the quad but not the light, the
    // angle and so the brightness would change.
    D3DLIGHT9 l = point(1, 1, 1, 0, 0, -1, 0, 100);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    NormalVertex v[4] = {{-0.5f, 0.5f, 0, 0, 0, -1}, {0.5f, 0.5f, 0, 0, 0, -1}, {0.5f, -0.5f, 0, 0, 0, -1},
                         {-0.5f, -0.5f, 0, 0, 0, -1}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    clear();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(NormalVertex));
    // The quad spans x/z = 0.25 of the half-screen each side (pixels 6..9);
    // its corners are sqrt(1.5) from the light at N.L = 1 / sqrt(1.5).
    EXPECT_COLOUR(pixel(8, 8), 0xD0D0D0);
    EXPECT_COLOUR(pixel(6, 9), 0xD0D0D0);
    EXPECT_COLOUR(pixel(1, 1), 0x000000);
    EXPECT_COLOUR(pixel(4, 8), 0x000000);
}

// ---- Tweening ------------------------------------------------------------------------------------

TEST_F(D3D9Test, TweeningBlendsTheTwoStreams) {
    // 32 bytes without padding; the normal at offset 12 and the coordinates at offset 24 must
    // agree with the declaration below.
    struct TweenVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    // Both streams have the same layout. The usage index separates them: 0 marks the first frame's
    // fields and 1 the second frame's, which tweening pairs up.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
        {1, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 1},
        {1, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // Frame 0: a strip on the left; frame 1: the same strip on the right.
    auto strip = [](float x0, float x1, std::vector<TweenVertex> *out) {
        *out = {{x0, 1, 0.5f, 0, 0, -1, 0, 0},
                {x1, 1, 0.5f, 0, 0, -1, 0, 0},
                {x1, -1, 0.5f, 0, 0, -1, 0, 0},
                {x0, 1, 0.5f, 0, 0, -1, 0, 0},
                {x1, -1, 0.5f, 0, 0, -1, 0, 0},
                {x0, -1, 0.5f, 0, 0, -1, 0, 0}};
    };
    std::vector<TweenVertex> f0, f1;
    strip(-1.0f, -0.5f, &f0);
    strip(0.5f, 1.0f, &f1);
    IDirect3DVertexBuffer9 *vb[2] = {};
    for (int i = 0; i < 2; i++) {
        // The vertex format is 0 because the declaration describes the layout, not an FVF code.
        ASSERT_EQ(dev->CreateVertexBuffer(6 * sizeof(TweenVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb[i],
                                          nullptr),
                  D3D_OK);
        void *p = nullptr;
        vb[i]->Lock(0, 0, &p, 0);
        memcpy(p, (i == 0 ? f0 : f1).data(), 6 * sizeof(TweenVertex));
        vb[i]->Unlock();
    }
    dev->SetVertexDeclaration(decl);
    dev->SetStreamSource(0, vb[0], 0, sizeof(TweenVertex));
    dev->SetStreamSource(1, vb[1], 0, sizeof(TweenVertex));
    dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_TWEENING);
    // The strip is a quarter of the target wide. At t = 0 it covers pixels 0 to 3, at 0.5 it runs
    // from -0.25 to 0.25, pixels 6 to 9, and at 1 it covers 12 to 15. Each sampled column lies
    // inside one of these.
    const struct {
        float t;
        UINT lit_column;
    } rows[] = {{0.0f, 2}, {0.5f, 8}, {1.0f, 14}};
    for (auto &row : rows) {
        dev->SetRenderState(D3DRS_TWEENFACTOR, float_bits(row.t));
        clear();
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        for (UINT x : {2u, 8u, 14u})
            EXPECT_COLOUR(pixel(x, 8), x == row.lit_column ? 0xFFFFFF : 0) << "t " << row.t << " x " << x;
    }
    // Without tweening the second stream is ignored.
    dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    clear();
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    EXPECT_COLOUR(pixel(2, 8), 0xFFFFFF);
    EXPECT_COLOUR(pixel(14, 8), 0);
    // Declaration and streams are detached from the device before the test gives up its own
    // references.
    dev->SetVertexDeclaration(nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetStreamSource(1, nullptr, 0, 0);
    vb[0]->Release();
    vb[1]->Release();
    decl->Release();
}

// ---- Render targets, formats, mip maps -------------------------------------------------------------

TEST_F(D3D9Test, RenderTargetDrawnThenSampledWithoutFlip) {
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *depth = nullptr, *saved = nullptr, *saved_depth = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    // The old target and depth surface are fetched with a reference each. They are put back after
    // the draw and then released.
    dev->GetRenderTarget(0, &saved);
    dev->GetDepthStencilSurface(&saved_depth);
    ASSERT_EQ(dev->SetRenderTarget(0, surface), D3D_OK);
    dev->SetDepthStencilSurface(depth);
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    // Setting a render target resets the viewport to the full size of the new one.
    EXPECT_EQ(vp.Width, 8u);
    clear(0xFF0000FF);
    // In the 8 x 8 target this is the top-left quarter. Stretched over 16 pixels it covers 0 to 7,
    // so red at (2, 2) and blue at (2, 13) rule out a vertical flip, and (13, 2) a horizontal one.
    rect(0, 0, 4, 4, 0xFFFF0000); // top-left quarter red
    // The texture has to stop being the render target before it can be sampled.
    dev->SetRenderTarget(0, saved);
    dev->SetDepthStencilSurface(saved_depth);
    saved->Release();
    saved_depth->Release();
    dev->SetTexture(0, target);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    clear();
    textured_rect();
    EXPECT_COLOUR(pixel(2, 2), 0xFF0000);
    EXPECT_COLOUR(pixel(13, 2), 0x0000FF);
    EXPECT_COLOUR(pixel(2, 13), 0x0000FF);
    dev->SetTexture(0, nullptr);
    surface->Release();
    depth->Release();
    // The count reaches 0 only if the binding, the surface and the device have all let go of the
    // texture, so this also finds a leaked reference.
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(D3D9Test, SixteenBitFormatsAreQuantisedAndKeepTheirAlphaRules) {
    const struct {
        D3DFORMAT format;
        // The raw 16 bits as they lie in memory, not an 8-bit-per-channel colour.
        uint16_t texel;
        uint32_t expected; // drawn with alpha blending over black
    } rows[] = {
        {D3DFMT_R5G6B5, 0xF800 | (32 << 5) | 0x001F, 0xFF82FF}, // 31, 32/63, 31
        {D3DFMT_X1R5G5B5, 0x0000 | (16 << 10) | (31 << 5), 0x84FF00}, // alpha bit 0 is ignored
        {D3DFMT_A4R4G4B4, 0x8F00, 0x880000},                       // alpha 8/15 blends red
    };
    // Over a black target, blending turns alpha into brightness. An X1R5G5B5 texel whose unused
    // bit were taken as alpha 0 would be black; alpha 8/15 scales red to 136, or 0x88.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    for (auto &row : rows) {
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, row.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Two texels of two bytes each.
        EXPECT_EQ(lr.Pitch, 4);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                memcpy((uint8_t *)lr.pBits + y * lr.Pitch + x * 2, &row.texel, 2);
        t->UnlockRect(0);
        dev->SetTexture(0, t);
        clear(0xFF000000);
        textured_rect();
        EXPECT_COLOUR(pixel(8, 8), row.expected) << "format " << row.format;
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST_F(D3D9Test, RectLockUpdatesOnlyItsRectangle) {
    IDirect3DTexture9 *t = make_texture(4, 4, D3DFMT_A8R8G8B8, std::vector<uint32_t>(16, 0xFF0000FF));
    RECT r = {2, 2, 4, 4};
    D3DLOCKED_RECT lr;
    // The returned pointer refers to the rectangle's corner, texel (2, 2), so the loop counts from
    // 0. D3DLOCK_NO_DIRTY_UPDATE keeps the lock from marking the area as changed, which is why
    // AddDirtyRect follows.
    ASSERT_EQ(t->LockRect(0, &lr, &r, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_NOSYSLOCK), D3D_OK);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            ((uint32_t *)((uint8_t *)lr.pBits + y * lr.Pitch))[x] = 0xFFFF0000;
    t->UnlockRect(0);
    EXPECT_EQ(t->AddDirtyRect(&r), D3D_OK);
    // Reaches one texel beyond the 4 x 4 level. The lock is refused, so there is no matching
    // unlock.
    RECT outside = {3, 3, 5, 5};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    clear();
    textured_rect();
    EXPECT_COLOUR(pixel(2, 2), 0x0000FF);
    EXPECT_COLOUR(pixel(13, 13), 0xFF0000);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(D3D9Test, MipLevelChosenByMinification) {
    IDirect3DTexture9 *t = nullptr;
    // A level count of 0 asks for the full chain, 4, 2 and 1 texels wide, so three levels.
    ASSERT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (UINT level = 0; level < 3; level++) {
        D3DLOCKED_RECT lr;
        D3DSURFACE_DESC desc;
        // The levels shrink, so the size for the loops is asked for again at each level.
        t->GetLevelDesc(level, &desc);
        ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; y++)
            for (UINT x = 0; x < desc.Width; x++)
                ((uint32_t *)((uint8_t *)lr.pBits + y * lr.Pitch))[x] = colours[level];
        t->UnlockRect(level);
    }
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const struct {
        DWORD mip_filter;
        // Texels per pixel are 4 * repeat / 16. Repeats of 4, 8 and 16 give 1, 2 and 4, which
        // select levels 0, 1 and 2. With D3DTEXF_NONE, level 0 is used whatever the reduction.
        float repeat;
        uint32_t expected;
    } rows[] = {{D3DTEXF_POINT, 4, 0xFF0000}, {D3DTEXF_POINT, 8, 0x00FF00}, {D3DTEXF_POINT, 16, 0x0000FF},
                {D3DTEXF_NONE, 16, 0xFF0000}};
    for (auto &row : rows) {
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, row.mip_filter);
        RhwVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                          {16, 0, 0.5f, 1, 0xFFFFFFFF, row.repeat, 0},
                          {16, 16, 0.5f, 1, 0xFFFFFFFF, row.repeat, row.repeat},
                          {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, row.repeat}};
        dev->SetFVF(kRhwFvf);
        clear();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
        EXPECT_COLOUR(pixel(7, 7), row.expected) << row.mip_filter << " " << row.repeat;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(D3D9Test, IndexedDrawWith32BitIndicesFromBuffers) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(5 * sizeof(XyzColourVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kXyzColourFvf,
                                      D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(4 * 6, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    // Vertex 0 lies far outside the view and no index uses it. Indices read with an offset or in
    // the wrong width would bring it in and spoil the picture.
    XyzColourVertex verts[5] = {{9, 9, 9, 0},
                                {-1, 1, 0.5f, 0xFF00FF00},
                                {1, 1, 0.5f, 0xFF00FF00},
                                {1, -1, 0.5f, 0xFF00FF00},
                                {-1, -1, 0.5f, 0xFF00FF00}};
    void *p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    memcpy(p, verts, sizeof verts);
    vb->Unlock();
    // Triangle 1, 2, 3 is the upper right half and 1, 3, 4 the lower left. Starting at index 3
    // skips the first one, so (13, 2) must stay black.
    uint32_t indices[6] = {1, 2, 3, 1, 3, 4};
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, indices, sizeof indices);
    ib->Unlock();
    dev->SetFVF(kXyzColourFvf);
    dev->SetStreamSource(0, vb, 0, sizeof(XyzColourVertex));
    dev->SetIndices(ib);
    clear();
    // Only the second triangle: the lower-left half.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 4, 3, 1), D3D_OK);
    EXPECT_COLOUR(pixel(2, 13), 0x00FF00);
    EXPECT_COLOUR(pixel(13, 2), 0);
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 4, 0, 2), D3D_OK);
    EXPECT_COLOUR(pixel(13, 2), 0x00FF00);
    // Index ranges past the buffer are refused.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    // Two triangles without indices need six vertices and the buffer holds five. The refused
    // indexed draw above would need index 9 of 6.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(D3D9Test, LinesFromAManagedBuffer) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    // Larger than the two vertices need, so the buffer's size and the drawn range differ.
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, kXyzColourFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // The line is just above the middle: y = 0.03 lands at about 7.8 pixels from the top, away
    // from the exact edge at 8.
    XyzColourVertex line[2] = {{-1, 0.03f, 0.5f, 0xFFFFFF00}, {1, 0.03f, 0.5f, 0xFFFFFF00}};
    void *p = nullptr;
    vb->Lock(0, 0, &p, 0);
    memcpy(p, line, sizeof line);
    vb->Unlock();
    dev->SetFVF(kXyzColourFvf);
    dev->SetStreamSource(0, vb, 0, sizeof(XyzColourVertex));
    dev->SetTexture(0, nullptr);
    clear();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_LINELIST, 0, 1), D3D_OK);
    bool found = false;
    // Several rows are searched because the row a thin line falls on depends on the rasteriser's
    // rounding.
    for (UINT y = 6; y < 10; y++)
        found |= near_colour(pixel(8, y), 0xFFFF00);
    EXPECT_TRUE(found);
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// ---- Stencil functions, samplers, states without a GL counterpart ---------------------------------

TEST_F(D3D9Test, StencilFunctionsCompareReferenceWithStored) {
    const struct {
        // The reference is the left operand. With 5 stored, reference 6 fails LESSEQUAL because 6
        // <= 5 is false, and passes GREATEREQUAL. Swapped operands would turn the rows with 4 and
        // 6 around.
        DWORD func;
        DWORD ref;
        bool drawn; // stored value is 5
    } rows[] = {{D3DCMP_EQUAL, 5, true},         {D3DCMP_EQUAL, 4, false},       {D3DCMP_NOTEQUAL, 4, true},
                {D3DCMP_NOTEQUAL, 5, false},     {D3DCMP_LESSEQUAL, 5, true},    {D3DCMP_LESSEQUAL, 6, false},
                {D3DCMP_GREATEREQUAL, 4, false}, {D3DCMP_GREATEREQUAL, 6, true}, {D3DCMP_ALWAYS, 0, true},
                {D3DCMP_NEVER, 5, false}};
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    for (auto &row : rows) {
        // Colour and stencil are both reset for every row, so a rejected draw reads black.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1.0f, 5);
        dev->SetRenderState(D3DRS_STENCILFUNC, row.func);
        dev->SetRenderState(D3DRS_STENCILREF, row.ref);
        rect(0, 0, 16, 16, 0xFFFFFFFF);
        EXPECT_COLOUR(pixel(8, 8), row.drawn ? 0xFFFFFF : 0) << row.func << " ref " << row.ref;
    }
}

TEST_F(D3D9Test, SamplerAddressAndFilterModes) {
    IDirect3DTexture9 *t = make_texture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00});
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // u from 0 to 2 across the target.
    RhwVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                      {16, 0, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                      {16, 16, 0.5f, 1, 0xFFFFFFFF, 2, 1},
                      {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    // The quad starts at 0 instead of -0.5, so pixel x samples exactly u = x / 8: 1.25 at pixel 10
    // and 0.5 at pixel 4.
    dev->SetFVF(kRhwFvf);
    const struct {
        DWORD address;
        // Used for magnification and minification alike. D3DTEXF_NONE is expected to give the same
        // results as point filtering here.
        DWORD filter;
        uint32_t at_10; // u = 1.25: red when wrapping, green when clamped
        uint32_t at_4;  // u = 0.5: the boundary between the texels
    } rows[] = {{D3DTADDRESS_WRAP, D3DTEXF_POINT, 0xFF0000, 0x00FF00},
                {D3DTADDRESS_CLAMP, D3DTEXF_POINT, 0x00FF00, 0x00FF00},
                {D3DTADDRESS_CLAMP, D3DTEXF_NONE, 0x00FF00, 0x00FF00},
                {D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0x00FF00, 0x7F7F00}};
    for (auto &row : rows) {
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, row.address);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, row.filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, row.filter);
        clear();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex));
        EXPECT_COLOUR(pixel(10, 8), row.at_10) << row.address << " " << row.filter;
        // At u = 0.5, linear filtering mixes red and green evenly. The exact rounding may differ,
        // so an explicit limit of 8 is passed; the lambda supplies it because EXPECT_PRED2 takes a
        // predicate of two arguments.
        EXPECT_PRED2([](uint32_t a, uint32_t b) { return near_colour(a, b, 8); }, pixel(4, 8), row.at_4)
            << row.address << " " << row.filter;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(D3D9Test, StatesWithoutGlCounterpartChangeNothingVisible) {
    clear();
    rect(2, 2, 14, 14, 0xFF336699);
    // The whole target is kept and compared, so a change at an edge or in the background is found
    // as well.
    std::vector<uint32_t> reference = read_target();
    const DWORD states[][2] = {{D3DRS_WRAP0, D3DWRAPCOORD_0 | D3DWRAPCOORD_1},
                               {D3DRS_WRAP1, D3DWRAPCOORD_0 | D3DWRAPCOORD_1},
                               {D3DRS_CLIPPING, FALSE},
                               {D3DRS_ANTIALIASEDLINEENABLE, TRUE},
                               {D3DRS_CLIPPLANEENABLE, 0},
                               {D3DRS_VERTEXBLEND, D3DVBF_TWEENING}};
    for (auto &state : states) {
        // The states are not reset between rows, so each later row runs with the earlier ones
        // still set. A mismatch may therefore come from the combination.
        dev->SetRenderState(state[0], state[1]);
        clear();
        rect(2, 2, 14, 14, 0xFF336699);
        EXPECT_EQ(read_target(), reference) << "state " << state[0];
    }
}

TEST_F(D3D9Test, ViewportPlacesClipSpaceAndClipsScreenSpace) {
    clear();
    // Covers pixels 8 to 15 across and 0 to 7 down.
    D3DVIEWPORT9 vp = {8, 0, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    // Clip space fills the viewport (the right half of the top half).
    XyzColourVertex v[3] = {{-1, 1, 0.5f, 0xFF00FF00}, {3, 1, 0.5f, 0xFF00FF00}, {-1, -3, 0.5f, 0xFF00FF00}};
    // The triangle reaches to 3 and -3, twice the size of the viewport in each direction, so that
    // a single triangle covers all of it. What sticks out must be clipped at the viewport's edges.
    triangle(v);
    EXPECT_COLOUR(pixel(8, 0), 0x00FF00);
    EXPECT_COLOUR(pixel(15, 7), 0x00FF00);
    EXPECT_COLOUR(pixel(7, 0), 0);
    EXPECT_COLOUR(pixel(8, 8), 0);
    // Pre-transformed vertices keep their target coordinates, cut by the viewport.
    clear();
    // The rectangle covers pixels 6 to 9 and is not moved by the viewport's origin. What remains
    // is 8 to 9 across and 6 to 7 down, so (7, 6) and (9, 8) stay black.
    rect(6, 6, 10, 10, 0xFFFF0000);
    EXPECT_COLOUR(pixel(9, 6), 0xFF0000);
    EXPECT_COLOUR(pixel(7, 6), 0);
    EXPECT_COLOUR(pixel(9, 8), 0);
}
