// What the device keeps from one draw to the next: shader constants, the
// one-colour samplers' values and sampler-object parameters go to GL again
// only when they changed since that program or sampler last had them, and a
// change made after such a skipped upload still reaches the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9_test_fixture.h"

namespace {

class D3D9StateCacheTest : public D3D9Test {
  protected:
    IDirect3DVertexShader9 *constant_colour_shader(const char *glsl) {
        std::vector<DWORD> tokens = d3d9_shader_tokens_from_glsl(false, D3DVS_VERSION(1, 1), glsl);
        IDirect3DVertexShader9 *vs = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(tokens.data(), &vs), D3D_OK);
        return vs;
    }

    // A full-target quad in clip space; the pixel at its centre.
    uint32_t drawn() {
        XyzColourVertex a[3] = {{-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}};
        XyzColourVertex b[3] = {{1, 1, 0.5f, 0}, {1, -1, 0.5f, 0}, {-1, -1, 0.5f, 0}};
        clear();
        triangle(a);
        triangle(b);
        return pixel(8, 8);
    }

    uint64_t uniform_uploads() { return d3d9_device_stats(dev).uniform_uploads; }
    uint64_t sampler_sets() { return d3d9_device_stats(dev).sampler_parameter_sets; }
};

TEST_F(D3D9StateCacheTest, ShaderConstantsGoAgainOnlyWhenChangedAndEveryProgramGetsThem) {
    // Two programs reading the same register: each keeps its own copy in GL.
    IDirect3DVertexShader9 *first = constant_colour_shader(
        "void main() { gl_Position = vec4(d3d_in_position0.xyz, 1.0); d3d_oD0 = vs_c[2]; }");
    IDirect3DVertexShader9 *second = constant_colour_shader(
        "void main() { gl_Position = vec4(d3d_in_position0.xyz, 1.0); d3d_oD0 = vs_c[2].gbra; }");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};

    dev->SetVertexShader(first);
    dev->SetVertexShaderConstantF(2, red, 1);
    EXPECT_COLOUR(drawn(), 0xFF0000);
    // The same value set again, as an effect's CommitChanges and End do:
    // nothing goes to GL, and the picture stays.
    const uint64_t before = uniform_uploads();
    dev->SetVertexShaderConstantF(2, red, 1);
    dev->SetVertexShaderConstantF(2, red, 1);
    EXPECT_COLOUR(drawn(), 0xFF0000);
    EXPECT_EQ(uniform_uploads(), before);

    // The other program has not had the value yet: it gets it although the
    // register did not change.
    dev->SetVertexShader(second);
    dev->SetVertexShaderConstantF(2, red, 1);
    EXPECT_COLOUR(drawn(), 0x0000FF); // red read as .gbra lands in blue
    // A change reaches the program drawn now and, later, the other one.
    dev->SetVertexShaderConstantF(2, green, 1);
    EXPECT_COLOUR(drawn(), 0xFF0000);
    dev->SetVertexShader(first);
    dev->SetVertexShaderConstantF(2, green, 1);
    EXPECT_COLOUR(drawn(), 0x00FF00);
    // Back and forth between two values before a draw: the last one counts.
    dev->SetVertexShaderConstantF(2, red, 1);
    dev->SetVertexShaderConstantF(2, green, 1);
    EXPECT_COLOUR(drawn(), 0x00FF00);
    dev->SetVertexShaderConstantF(2, red, 1);
    EXPECT_COLOUR(drawn(), 0xFF0000);

    dev->SetVertexShader(nullptr);
    first->Release();
    second->Release();
}

TEST_F(D3D9StateCacheTest, PixelShaderConstantsSetAgainUnchangedStayInGl) {
    std::vector<DWORD> tokens =
        d3d9_shader_tokens_from_glsl(true, D3DPS_VERSION(2, 0), "void main() { d3d_oC0 = ps_c[5]; }");
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
    dev->SetPixelShader(ps);
    const float blue[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
    dev->SetPixelShaderConstantF(5, blue, 1);
    EXPECT_COLOUR(drawn(), 0x0000FF);
    const uint64_t before = uniform_uploads();
    dev->SetPixelShaderConstantF(5, blue, 1);
    EXPECT_COLOUR(drawn(), 0x0000FF);
    EXPECT_EQ(uniform_uploads(), before);
    dev->SetPixelShaderConstantF(5, white, 1);
    EXPECT_COLOUR(drawn(), 0xFFFFFF);
    dev->SetPixelShader(nullptr);
    ps->Release();
}

TEST_F(D3D9StateCacheTest, SamplerStatesSetBackBeforeADrawCostNoGlCall) {
    // Left half of the texture black, right half white; the quad reads it
    // from u = -1 to 2, so the address mode decides what the edges show.
    std::vector<uint32_t> texels = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
    IDirect3DTexture9 *t = make_texture(2, 2, D3DFMT_A8R8G8B8, texels);
    ASSERT_NE(t, nullptr);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    auto left_edge = [&] {
        RhwVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, -1, 0},
                          {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                          {15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 2, 1},
                          {-0.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, -1, 1}};
        clear();
        dev->SetFVF(kRhwFvf);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(RhwVertex)), D3D_OK);
        return pixel(3, 8); // u about -0.34: wrapped, 0.66
    };
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_COLOUR(left_edge(), 0x000000); // the left column, clamped
    // Wrap and back to clamp before the next draw: the sampler object is as
    // it was, nothing is sent.
    const uint64_t before = sampler_sets();
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_COLOUR(left_edge(), 0x000000);
    EXPECT_EQ(sampler_sets(), before);
    // A real change after that still reaches GL: wrapping reads the right half.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_COLOUR(left_edge(), 0xFFFFFF);
    EXPECT_EQ(sampler_sets(), before + 1);
    // And so does a border colour after the mode that reads it.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF2080F0u);
    EXPECT_COLOUR(left_edge(), 0x2080F0);
    dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFF08020u);
    EXPECT_COLOUR(left_edge(), 0xF08020);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(D3D9StateCacheTest, OneColourSamplersGoAgainOnlyWhenTheirColourChanges) {
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    IDirect3DTexture9 *red = make_texture(2, 2, D3DFMT_A8R8G8B8, std::vector<uint32_t>(4, 0xFFFF0000u));
    IDirect3DTexture9 *blue = make_texture(2, 2, D3DFMT_A8R8G8B8, std::vector<uint32_t>(4, 0xFF0000FFu));
    auto with = [&](IDirect3DTexture9 *t) {
        dev->SetTexture(0, t);
        clear();
        textured_rect();
        return pixel(8, 8);
    };
    EXPECT_COLOUR(with(red), 0xFF0000);
    const uint64_t before = uniform_uploads();
    EXPECT_COLOUR(with(red), 0xFF0000);
    EXPECT_EQ(uniform_uploads(), before);
    EXPECT_COLOUR(with(blue), 0x0000FF);
    EXPECT_COLOUR(with(red), 0xFF0000);
    dev->SetTexture(0, nullptr);
    red->Release();
    blue->Release();
}

} // namespace
