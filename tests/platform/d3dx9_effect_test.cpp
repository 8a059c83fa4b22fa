// Effects: the text dialect (the effect compiler's and the built-in one), error
// texts, technique validation per caps profile, parameters bound to shader
// registers, pass drawing, and state saved at Begin and restored at End.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/crt_rand.h"
#include "d3d9_test_fixture.h"
#include "platform/d3dx9_effect.h"
#include "platform/d3dx9_shader.h"

namespace {

// The compiler's dialect: upper-case declarations, T0 with passes, the D3DX8
// decl/asm form, literal and parameter constants, every value form.
const char *const k_compiled =
    "TEXTURE Tex;\n"
    "MATRIX VIEWPROJ;\n"
    "VECTOR LIGHT;\n"
    "DWORD COUNT;\n"
    "\n"
    "TECHNIQUE T0\n"
    "{\n"
    "  \n"
    "  PASS P0\n"
    "  {\n"
    "    Texture[0] = <Tex>;\n"
    "    AlphaOp[0] = SelectArg1;\n"
    "    AlphaArg1[0] = Diffuse;\n"
    "    ColorOp[0] = Modulate;\n"
    "    ColorArg1[0] = Texture;\n"
    "    ColorArg2[0] = Current;\n"
    "    ColorOp[1] = Disable;\n"
    "    TexCoordIndex[0] = 0;\n"
    "    MipFilter[0] = None;\n"
    "    MagFilter[0] = Linear;\n"
    "    MinFilter[0] = 0x02;\n"
    "    AddressU[0] = Clamp;\n"
    "    AddressV[0] = Wrap;\n"
    "    AlphaBlendEnable = False;\n"
    "    SrcBlend = One;\n"
    "    DestBlend = invDestColor;\n"
    "    ZEnable = True;\n"
    "    ZWriteEnable = True;\n"
    "    ShadeMode = Gouraud;\n"
    "    ZFunc = LessEqual;\n"
    "    CullMode = None;\n"
    "    StencilRef = 0x1;\n"
    "    StencilMask = 0xffffffff;\n"
    "    StencilWriteMask = 0xffffffff;\n"
    "    StencilPass = Incr;\n"
    "    StencilEnable = False;\n"
    "    AlphaTestEnable = True;\n"
    "    AlphaRef = 0x80;\n"
    "    AlphaFunc = GreaterEqual;\n"
    "    DitherEnable = False;\n"
    "    TwoSidedStencilMode = True;\n"
    "    Ccw_StencilFunc = NotEqual;\n"
    "    Ccw_StencilPass = Decr;\n"
    "    ClipPlaneEnable = 0;\n"
    "    ColorOp[2] = 0x04;\n"
    "    StencilFail = Keep;\n"
    "    StencilZFail = Replace;\n"
    "    StencilEnable = True;\n"
    "    ShadeMode = Flat;\n"
    "    \n"
    "    VertexShaderConstant4[0] = <VIEWPROJ>;\n"
    "    VertexShaderConstant1[4] = <LIGHT>;\n"
    "    VertexShaderConstant1[5] = { 3.14159274f,0.15915494f,-6.28318548f,4.71238899f };\n"
    "    VertexShaderConstant1[6] = <COUNT>;\n"
    "    VertexShaderConstant[7] = <LIGHT>;\n"
    "    \n"
    "    VertexShader =\n"
    "    decl\n"
    "    {\n"
    "    }\n"
    "    asm\n"
    "    {\n"
    "      vs.1.1\n"
    "      dcl_position v0\n"
    "      dcl_color0 v5\n"
    "      m4x4 oPos,v0,c0\n"
    "      mov oD0,v5\n"
    "    };\n"
    "    \n"
    "    PixelShader =\n"
    "    asm\n"
    "    {\n"
    "      ps.1.4\n"
    "      def  c0, 0.50000000,0.50000000,0.50000000,0.00000000\n"
    "      mul r0,v0,c0\n"
    "    };\n"
    "    \n"
    "  }\n"
    "}\n"
    "\n";

// The built-in dialect: lower-case types, initial values, NULL shaders and two
// fixed-function passes.
const char *const k_builtin =
    "texture tex0;\n"
    "float4x4 world;\n"
    "float4 colour = { 1.0, 0.5, 0.25, 1.0 };\n"
    "bool transparent = false;\n"
    "int coord0 = 0;\n"
    "technique T0 {\n"
    "    pass P0 {\n"
    "        VertexShader = NULL; PixelShader = NULL;\n"
    "        Texture[0] = <tex0>;\n"
    "        TexCoordIndex[0] = <coord0>;\n"
    "        AlphaBlendEnable = <transparent>;\n"
    "        colorop[0] = selectarg1; colorarg1[0] = texture;\n"
    "    }\n"
    "    pass P1 {\n"
    "        Texture[0] = NULL;\n"
    "        AlphaBlendEnable = true; srcblend = one; destblend = one;\n"
    "        ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse;\n"
    "    }\n"
    "}\n";

// Creates an effect that must be refused and returns the text of its error buffer. Without a
// buffer the result is an empty string, in which none of the callers' expected messages can be
// found, so a missing error text fails the test as well.
std::string effect_errors(IDirect3DDevice9 *dev, const std::string &text) {
    ID3DXEffect9 *effect = nullptr;
    ID3DXBuffer *errors = nullptr;
    HRESULT hr = d3dx9_create_effect(dev, text.c_str(), (UINT)text.size(), nullptr, nullptr, 0, nullptr, &effect,
                                     &errors);
    EXPECT_TRUE(FAILED(hr)) << text;
    EXPECT_EQ(effect, nullptr);
    // Reached with an effect only when the expectation above has already failed; letting go of it
    // here keeps that one failure from leaving an object on the shared device.
    if (effect)
        effect->Release();
    std::string message;
    if (errors) {
        message.assign((const char *)errors->GetBufferPointer());
        // The buffer's size counts the terminating zero: a message of 20 characters comes in a
        // buffer of 21 bytes.
        EXPECT_EQ(errors->GetBufferSize(), message.size() + 1);
        errors->Release();
    }
    return message;
}

// Runs effects on the device shared by all D3D9Test fixtures, which SetUp resets before each test.
// Every test has to release its effects and textures itself, because the device outlives the test
// and its final Release is expected to return 0.
class D3dx9Effect : public D3D9Test {
  protected:
    // Creates an effect from a zero-terminated text and prints the error buffer when that fails. A
    // failure is recorded but does not stop the test, and null may come back, so callers check the
    // result with ASSERT_NE before they use it.
    ID3DXEffect9 *create(const char *text) {
        ID3DXEffect9 *effect = nullptr;
        ID3DXBuffer *errors = nullptr;
        HRESULT hr = d3dx9_create_effect(dev, text, (UINT)strlen(text), nullptr, nullptr, 0, nullptr, &effect, &errors);
        EXPECT_EQ(hr, D3D_OK) << (errors ? (const char *)errors->GetBufferPointer() : "");
        if (errors)
            errors->Release();
        return effect;
    }
};

// Creates one effect per dialect and reads the device back inside the pass, so what is checked is
// the state that arrived there and not only that the text was parsed. The texts spell names in
// mixed case (invDestColor, selectarg1), so keywords have to match without regard to case.
TEST_F(D3dx9Effect, AcceptsTheCompilerAndBuiltInDialects) {
    ID3DXEffect9 *compiled = create(k_compiled);
    ASSERT_NE(compiled, nullptr);
    D3DXHANDLE t0 = compiled->GetTechniqueByName("T0");
    EXPECT_NE(t0, nullptr);
    EXPECT_EQ(compiled->GetTechniqueByName("T1"), nullptr);
    EXPECT_EQ(compiled->SetTechnique(t0), D3D_OK);
    EXPECT_EQ(compiled->SetTechnique(nullptr), D3DERR_INVALIDCALL);
    // Starts at a number neither effect has as its pass count, so the checks below hold only if
    // Begin writes it.
    UINT passes = 7;
    EXPECT_EQ(compiled->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(compiled->BeginPass(0), D3D_OK);
    DWORD v = 0;
    dev->GetRenderState(D3DRS_DESTBLEND, &v);
    EXPECT_EQ(v, (DWORD)D3DBLEND_INVDESTCOLOR);
    dev->GetRenderState(D3DRS_STENCILWRITEMASK, &v);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // The text gives this filter as 0x02, which is the value of D3DTEXF_LINEAR.
    dev->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_LINEAR);
    dev->GetTextureStageState(2, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE); // a raw number for any state
    dev->GetRenderState(D3DRS_CCW_STENCILPASS, &v);
    EXPECT_EQ(v, (DWORD)D3DSTENCILOP_DECR);
    // A state written twice keeps the later value.
    dev->GetRenderState(D3DRS_STENCILENABLE, &v);
    EXPECT_EQ(v, 1u);
    dev->GetRenderState(D3DRS_SHADEMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DSHADE_FLAT);
    float c5[4];
    // Register 5 is filled from the literal list in the pass; its third value also shows that the
    // sign and all the digits come through.
    dev->GetVertexShaderConstantF(5, c5, 1);
    EXPECT_FLOAT_EQ(c5[2], -6.28318548f);
    EXPECT_EQ(compiled->EndPass(), D3D_OK);
    EXPECT_EQ(compiled->End(), D3D_OK);
    compiled->Release();

    ID3DXEffect9 *builtin = create(k_builtin);
    ASSERT_NE(builtin, nullptr);
    // Begin and End without a pass between them are a valid pair; only the pass count is of
    // interest here.
    EXPECT_EQ(builtin->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(builtin->End(), D3D_OK);
    builtin->Release();

    // The D3DX entry gives the same effect as an ID3DXEffect.
    ID3DXEffect *plain = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev, k_compiled, (UINT)strlen(k_compiled), nullptr, nullptr, 0, nullptr, &plain,
                               nullptr),
              D3D_OK);
    ASSERT_NE(plain, nullptr);
    // A technique handle is a string pointer holding the technique's name, which is why it can be
    // compared as text and why a plain name can be passed where a handle is wanted.
    D3DXHANDLE first = nullptr;
    EXPECT_EQ(plain->FindNextValidTechnique(nullptr, &first), D3D_OK);
    EXPECT_STREQ(first, "T0");
    plain->Release();

    // A text without techniques is a valid effect with nothing to draw.
    ID3DXEffect9 *empty = create("TEXTURE Tex;\nMATRIX WORLD;\n\n");
    ASSERT_NE(empty, nullptr);
    // A value other than null, so the check below proves that the call stored null. Finding no
    // technique is reported as D3D_OK with a null handle and not as an error.
    D3DXHANDLE next = (D3DXHANDLE)1;
    EXPECT_EQ(empty->FindNextValidTechnique(nullptr, &next), D3D_OK);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(empty->GetTechniqueByName("T0"), nullptr);
    // There is no technique that could be current, so Begin has nothing to start and refuses.
    EXPECT_EQ(empty->Begin(&passes, 0), D3DERR_INVALIDCALL);
    empty->Release();
}

TEST_F(D3dx9Effect, RejectsMalformedTextsWithTheLine) {
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"TEXTURE Tex;\nTEXTURE Tex;\n", "memory(2): error: parameter 'Tex' declared twice"},
        {"FLOAT3 x;\n", "memory(1): error: unknown type or keyword 'FLOAT3'"},
        {"TECHNIQUE T0\n{\n  PASS P0\n  {\n    ZEnable = ;\n  }\n}\n", "memory(5): error: value expected for state 'ZEnable'"},
        {"TECHNIQUE T0 { PASS P0 { Zbias = 0; } }", "unknown state 'Zbias'"},
        {"TECHNIQUE T0 { PASS P0 { ZFunc = Sometimes; } }", "invalid value 'Sometimes' for state 'ZFunc'"},
        {"TECHNIQUE T0 { PASS P0 { StencilPass = One; } }", "invalid value 'One' for state 'StencilPass'"},
        {"TECHNIQUE T0 { PASS P0 { Texture[0] = <Missing>; } }", "unknown parameter 'Missing'"},
        {"MATRIX M;\nTECHNIQUE T0 { PASS P0 { Texture[0] = <M>; } }", "wrong type"},
        {"TECHNIQUE T0 { PASS P0 { ColorOp[8] = Disable; } }", "index 8 out of range"},
        {"TECHNIQUE T0 { PASS P0 { VertexShaderConstant1[5] = { 1.0f, 2.0f }; } }", "4 values expected"},
        {"TECHNIQUE T0 { PASS P0 { VertexShaderConstant4[5] = { 1.0f, 2.0f, 3.0f, 4.0f }; } }",
         "16 values expected"},
        {"TECHNIQUE T0 { PASS P0 { ZEnable = True } }", "';' expected, '}' found"},
        {"TECHNIQUE T0 { PASS P0 { ZEnable = True;", "'}' expected, end of text found"},
        {"TECHNIQUE T0 { PASS P0 { PixelShader = asm { vs.1.1 }; } }", "PixelShader needs a ps program"},
        // Assembler errors come back with the line in the effect text.
        {"TECHNIQUE T0\n{\n  PASS P0\n  {\n    VertexShader =\n    asm\n    {\n      vs.1.1\n      mov r0, r1.x.w\n"
         "    };\n  }\n}\n",
         "memory(9): error: invalid swizzle in 'r1.x.w'"},
        {"TECHNIQUE T0 { PASS P0 { PixelShader = asm { ps.1.4\nmov r0, null\n }; } }",
         "memory(2): error: invalid source register 'null'"},
    };
    for (const Case &c : cases) {
        // effect_errors itself checks that creation failed and gave no effect; only the wording is
        // left to compare here.
        std::string message = effect_errors(dev, c.text);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << "\ngot: " << message;
    }
}

// Effect texts are outside input: every truncation and byte corruption of a
// valid text either creates an effect or fails with an error text.
TEST_F(D3dx9Effect, DamagedTextsFailCleanly) {
    std::string text = k_compiled;
    CrtRandom random;
    auto next = [&random]() { return (uint32_t)crt_rand_next(&random); };
    // Cuts at 0, 7, 14 and so on. Since 7 is not a multiple of 3, the second condition holds for
    // every third cut (21, 42, 63), where one byte is overwritten too; the empty text at cut 0 is
    // left out because a remainder by its size would divide by zero.
    for (size_t cut = 0; cut < text.size(); cut += 7) {
        std::string damaged = text.substr(0, cut);
        if (cut % 3 == 0 && !damaged.empty())
            damaged[next() % damaged.size()] = (char)(next() & 0xFF);
        ID3DXEffect9 *effect = nullptr;
        ID3DXBuffer *errors = nullptr;
        // The length is passed from size() and not from strlen, because the random byte may be a
        // zero in the middle of the text.
        HRESULT hr = d3dx9_create_effect(dev, damaged.data(), (UINT)damaged.size(), nullptr, nullptr, 0, nullptr,
                                         &effect, &errors);
        if (SUCCEEDED(hr)) {
            ASSERT_NE(effect, nullptr);
            effect->Release();
        } else {
            EXPECT_EQ(effect, nullptr);
            // Has to stop the test, since the next line reads through the pointer.
            ASSERT_NE(errors, nullptr) << damaged;
            EXPECT_NE(std::string((const char *)errors->GetBufferPointer()).find("error:"), std::string::npos);
        }
        if (errors)
            errors->Release();
    }
}

// The matrix bound with VertexShaderConstant4 loads its columns: m4x4 oPos,
// v0, c0 then draws p x M for the engine's row vectors.
TEST_F(D3dx9Effect, MatrixRegistersHoldColumnsSoM4x4GivesPTimesM) {
    ID3DXEffect9 *effect = create("MATRIX M;\n"
                                  "TECHNIQUE T0 { PASS P0 {\n"
                                  "  VertexShaderConstant4[0] = <M>;\n"
                                  "  ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse;\n"
                                  "  VertexShader = asm { vs.1.1\ndcl_position v0\ndcl_color v5\n"
                                  "    m4x4 oPos, v0, c0\nmov oD0, v5\n };\n"
                                  "} }\n");
    ASSERT_NE(effect, nullptr);
    // Scale x by 0.5 and move right by 0.5: translation in the last row.
    D3DXMATRIX m;
    // With row vectors x' = 0.5 * x + 0.5, so the quad's edges at -1 and 1 move to 0 and 1: it
    // covers only the right half of the target, pixels 8 to 15. Using the matrix the wrong way
    // round would put the 0.5 into w instead of x.
    const float rows[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}};
    memcpy(m.m, rows, sizeof rows);
    EXPECT_EQ(effect->SetMatrix("M", &m), D3D_OK);
    EXPECT_EQ(effect->SetMatrix("Unknown", &m), D3DERR_INVALIDCALL);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    float c[4][4];
    // Reads registers c0 to c3 in one call; c[n] is then column n of the matrix, with the
    // translation as the fourth value of c[0].
    dev->GetVertexShaderConstantF(0, c[0], 4);
    EXPECT_FLOAT_EQ(c[0][0], 0.5f); // column 0: (0.5, 0, 0, 0.5)
    EXPECT_FLOAT_EQ(c[0][3], 0.5f);
    EXPECT_FLOAT_EQ(c[3][3], 1.0f);
    clear();
    XyzColourVertex a[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}};
    XyzColourVertex b[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}};
    triangle(a);
    triangle(b);
    EXPECT_COLOUR(pixel(3, 8), 0x000000);
    EXPECT_COLOUR(pixel(12, 8), 0xFFFFFF);
    // A parameter change inside the pass reaches the registers on CommitChanges.
    m.m[3][0] = -0.5f;
    effect->SetMatrix("M", &m);
    EXPECT_EQ(effect->CommitChanges(), D3D_OK);
    clear();
    triangle(a);
    triangle(b);
    EXPECT_COLOUR(pixel(3, 8), 0xFFFFFF);
    EXPECT_COLOUR(pixel(12, 8), 0x000000);
    effect->EndPass();
    effect->End();
    effect->Release();
}

// Gives the device values that differ from those k_compiled sets, runs its pass, and compares
// after End. The difference matters: a state that already had the pass's value would look restored
// even if nothing had been saved.
TEST_F(D3dx9Effect, BeginEndLeavesEveryDeviceStateAsItWas) {
    ID3DXEffect9 *effect = create(k_compiled);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9 *mine = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF112233});
    IDirect3DTexture9 *theirs = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF445566});
    effect->SetTexture("Tex", theirs);
    dev->SetTexture(0, mine);
    // The pass writes None here, and below it writes Incr for the stencil pass, Disable for the
    // colour operation of stage 1 and Clamp for the address mode.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    // Seven registers with 28 different numbers, so a register restored to the wrong place is
    // noticed too. The pass writes the matrix to c0 to c3, LIGHT to c4, the literal to c5 and
    // COUNT to c6.
    const float before[7][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16},
                                {17, 18, 19, 20}, {21, 22, 23, 24}, {25, 26, 27, 28}};
    dev->SetVertexShaderConstantF(0, before[0], 7);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    IDirect3DBaseTexture9 *bound = nullptr;
    // GetTexture adds a reference to what it returns, so each successful read is paired with a
    // Release; the same goes for the shader read below.
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, theirs);
    if (bound)
        bound->Release();
    IDirect3DPixelShader9 *ps = nullptr;
    dev->GetPixelShader(&ps);
    EXPECT_NE(ps, nullptr);
    if (ps)
        ps->Release();
    effect->EndPass();
    effect->End();

    DWORD v = 0;
    dev->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DCULL_CW);
    dev->GetRenderState(D3DRS_STENCILPASS, &v);
    EXPECT_EQ(v, (DWORD)D3DSTENCILOP_KEEP);
    dev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
    dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, (DWORD)D3DTADDRESS_WRAP);
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, mine);
    if (bound)
        bound->Release();
    float after[7][4];
    dev->GetVertexShaderConstantF(0, after[0], 7);
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    // A pointer other than null, so that the check proves the call wrote null. ps needs no such
    // value: it still holds the address read during the pass.
    IDirect3DVertexShader9 *vs = (IDirect3DVertexShader9 *)1;
    dev->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
    dev->GetPixelShader(&ps);
    EXPECT_EQ(ps, nullptr);

    // D3DXFX_DONOTSAVESTATE leaves the pass's states behind.
    ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    effect->BeginPass(0);
    effect->EndPass();
    effect->End();
    dev->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DCULL_NONE);
    // Nothing was restored this time, so the pass's shaders and texture are still bound to the
    // device; they are unbound before the objects are released.
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    effect->Release();
    mine->Release();
    theirs->Release();
}

// Pass 0 shows the texture alone with blending off and writes 0x800000. Pass 1 shows the diffuse
// colour alone and adds it one to one: 0x800000 + 0x000040 = 0x800040. Both rectangles lie at
// depth 0.5, and the second still passes the depth test because the default comparison is less or
// equal.
TEST_F(D3dx9Effect, FixedFunctionTwoPassEffectDraws) {
    ID3DXEffect9 *effect = create(k_builtin);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9 *red = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF800000});
    effect->SetTexture("tex0", red);
    EXPECT_EQ(effect->SetBool("transparent", FALSE), D3D_OK);
    EXPECT_EQ(effect->SetInt("coord0", 0), D3D_OK);
    EXPECT_EQ(effect->SetBool("nothing", TRUE), D3DERR_INVALIDCALL);
    clear();
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 2u);
    for (UINT p = 0; p < passes; p++) {
        ASSERT_EQ(effect->BeginPass(p), D3D_OK);
        rect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF000040); // pass 1 adds the diffuse blue
        effect->EndPass();
    }
    effect->End();
    EXPECT_COLOUR(pixel(8, 8), 0x800040);
    // Pass 1 turned blending on. Starting from 1 makes sure that the 0 was read from the device
    // and is the value End put back.
    DWORD blend = 1;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
    effect->Release();
    red->Release();
}

// Follows the D3DX order for a reset: OnLostDevice, then Reset, then OnResetDevice. The matrix is
// set before all this and not again afterwards, so the triangle appears only if the parameter
// value and both shaders outlast the reset.
TEST_F(D3dx9Effect, EffectsSurviveADeviceReset) {
    ID3DXEffect9 *effect = create("MATRIX VIEWPROJ;\n"
                                  "TECHNIQUE T0 { PASS P0 {\n"
                                  "  VertexShaderConstant4[0] = <VIEWPROJ>;\n"
                                  "  VertexShader = decl { } asm { vs.1.1\ndcl_position v0\ndcl_color0 v5\n"
                                  "    m4x4 oPos,v0,c0\nmov oD0,v5\n };\n"
                                  "  PixelShader = asm { ps.1.4\ndef c0, 0.5, 0.5, 0.5, 1.0\nmul r0,v0,c0\n };\n"
                                  "} }\n");
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX identity;
    memset(&identity, 0, sizeof identity);
    for (int i = 0; i < 4; i++)
        identity.m[i][i] = 1.0f;
    effect->SetMatrix("VIEWPROJ", &identity);
    EXPECT_EQ(effect->OnLostDevice(), D3D_OK);
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
    // This Reset also undoes the culling and lighting states made by SetUp. The triangle below
    // runs clockwise on the screen, so the default culling of counter-clockwise faces keeps it.
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(effect->OnResetDevice(), D3D_OK);
    clear();
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    // One triangle reaching to 3 on both axes covers the whole target, which spans -1 to 1.
    XyzColourVertex a[3] = {{-1, -1, 0.5f, 0xFFFF8040}, {-1, 3, 0.5f, 0xFFFF8040}, {3, -1, 0.5f, 0xFFFF8040}};
    triangle(a);
    effect->EndPass();
    effect->End();
    // The pixel shader halves the vertex colour.
    EXPECT_COLOUR(pixel(8, 8), 0x804020);
    effect->Release();
}

// The same DWORD goes to two places in two forms: the render state takes its bits unchanged, while
// the shader register takes it as a signed number turned into a float in x, with y left at 0.
TEST_F(D3dx9Effect, ScalarParametersReachStatesAndRegisters) {
    ID3DXEffect9 *effect = create("DWORD FACTOR;\nVECTOR V;\n"
                                  "TECHNIQUE T0 { PASS P0 {\n"
                                  "  TextureFactor = <FACTOR>;\n"
                                  "  VertexShaderConstant1[7] = <FACTOR>;\n"
                                  "  VertexShaderConstant[8] = <V>;\n"
                                  "} }\n");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->SetInt("FACTOR", (INT)0xFF123457u), D3D_OK);
    D3DXVECTOR4 v = {1, 2, 3, 4};
    EXPECT_EQ(effect->SetVector("V", &v), D3D_OK);
    EXPECT_EQ(effect->SetVector("FACTOR", &v), D3DERR_INVALIDCALL); // wrong type: unchanged
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    DWORD factor = 0;
    dev->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0xFF123457u);
    float c[2][4];
    dev->GetVertexShaderConstantF(7, c[0], 2);
    // As a signed integer 0xFF123457 is -15584169. Its size is below 2^24, so a float holds it
    // exactly and the comparison loses nothing.
    EXPECT_FLOAT_EQ(c[0][0], (float)(INT)0xFF123457u);
    EXPECT_FLOAT_EQ(c[0][1], 0.0f);
    EXPECT_FLOAT_EQ(c[1][3], 4.0f);
    effect->EndPass();
    effect->End();
    effect->Release();
}

// Names are looked up through a hint kept per handle: the same buffer holding
// another name, or one name in several buffers, still finds each parameter.
TEST_F(D3dx9Effect, ParametersAreFoundByNameWhateverBufferHoldsIt) {
    ID3DXEffect9 *effect = create("VECTOR PALETTE0;\nVECTOR PALETTE1;\nVECTOR PALETTE10;\n"
                                  "TECHNIQUE T0 { PASS P0 {\n"
                                  "  VertexShaderConstant[0] = <PALETTE0>;\n"
                                  "  VertexShaderConstant[1] = <PALETTE1>;\n"
                                  "  VertexShaderConstant[2] = <PALETTE10>;\n"
                                  "} }\n");
    ASSERT_NE(effect, nullptr);
    char name[16];
    for (int round = 0; round < 2; round++)
        for (int k : {0, 1, 10}) {
            snprintf(name, sizeof name, "PALETTE%d", k);
            // x carries the parameter's number and y the round, so the registers read at the end
            // show which parameter was written and that the second round replaced the first.
            const D3DXVECTOR4 v = {(float)k, (float)round, 0, 1};
            EXPECT_EQ(effect->SetVector(name, &v), D3D_OK) << name;
        }
    std::string other = "PALETTE1";
    const D3DXVECTOR4 last = {7, 7, 7, 7};
    EXPECT_EQ(effect->SetVector(other.c_str(), &last), D3D_OK);
    // The same buffer held PALETTE10 a moment ago; a name that is not declared has to fail and
    // must not fall back on the earlier find.
    snprintf(name, sizeof name, "PALETTE2");
    EXPECT_EQ(effect->SetVector(name, &last), D3DERR_INVALIDCALL);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    float c[3][4];
    dev->GetVertexShaderConstantF(0, c[0], 3);
    EXPECT_FLOAT_EQ(c[0][0], 0.0f);
    // The 1 in y comes from the second round. PALETTE1 shows 7 instead, from the later call
    // through the other buffer.
    EXPECT_FLOAT_EQ(c[0][1], 1.0f);
    EXPECT_FLOAT_EQ(c[1][0], 7.0f);
    EXPECT_FLOAT_EQ(c[2][0], 10.0f);
    EXPECT_FLOAT_EQ(c[2][1], 1.0f);
    effect->EndPass();
    effect->End();
    effect->Release();
}

// A number a state takes as an integer is truncated and cut to 32 bits; one
// beyond the 64-bit integers (from the text or from SetFloat) gives 0 instead
// of an undefined conversion.
TEST_F(D3dx9Effect, NumbersBeyondTheIntegersGiveZeroAsStates) {
    const std::string huge(63, '8');
    // The added 11 is the ten characters of "MATRIX WO=" and the closing semicolon. The parser is
    // called directly here, with no error string wanted, and has to accept the oversized number.
    EXPECT_TRUE(d3dx9_parse_effect_text(("MATRIX WO=" + huge + ";").c_str(), (UINT)(huge.size() + 11), nullptr));
    struct Case {
        const char *declaration;
        float set;  // 0: keep the initial value
        DWORD state;
    };
    // The table below keeps only a pointer into this string, so the string has to live as long as
    // the table.
    const std::string text_huge = "DWORD F = " + huge + ";\n";
    // Worked values: -3.7 is cut to -3, which is 0xFFFFFFFD in 32 bits; 4294967301 is 2^32 + 5, so
    // 5 remains. -9.2e18 still fits in 64 bits, but a float of that size is a multiple of 2^39, so
    // its low 32 bits are 0.
    const Case cases[] = {
        {text_huge.c_str(), 0.0f, 0u},
        {"float F = -1e300;\n", 0.0f, 0u},
        {"DWORD F = -3.7;\n", 0.0f, 0xFFFFFFFDu},
        {"DWORD F = 4294967301.0;\n", 0.0f, 5u},
        {"float F;\n", 3e38f, 0u},
        {"float F;\n", -9.2e18f, 0u},
        {"float F;\n", 1234.9f, 1234u},
    };
    for (const Case &c : cases) {
        const std::string text = std::string(c.declaration) + "TECHNIQUE T0 { PASS P0 { TextureFactor = <F>; } }\n";
        ID3DXEffect9 *effect = create(text.c_str());
        ASSERT_NE(effect, nullptr) << text;
        if (c.set != 0.0f) {
            EXPECT_EQ(effect->SetFloat("F", c.set), D3D_OK);
        }
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        // Neither this 1 nor the device's default texture factor of 0xFFFFFFFF is expected in the
        // table, so each result has to come from the pass.
        DWORD factor = 1;
        dev->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        EXPECT_EQ(factor, c.state) << text << " set " << c.set;
        effect->EndPass();
        effect->End();
        effect->Release();
    }
}

TEST_F(D3dx9Effect, SameShadersAcrossEffectsAreCompiledOnce) {
    // Sizes are compared with this starting count, so shaders held by anything else do not disturb
    // the test.
    size_t before = d3dx9_effect_shader_cache_size();
    ID3DXEffect9 *a = create(k_compiled);
    ID3DXEffect9 *b = create(k_compiled);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d3dx9_effect_shader_cache_size(), before + 2); // one vertex, one pixel shader
    UINT passes;
    // Taken after both effects exist, so the difference counts only what is compiled while
    // drawing. It is an upper limit: two effects with two shaders each may cause two compilations,
    // not four.
    D3D9DeviceStats start = d3d9_device_stats(dev);
    for (ID3DXEffect9 *e : {a, b}) {
        e->Begin(&passes, 0);
        e->BeginPass(0);
        rect(0, 0, 4, 4, 0xFFFFFFFF);
        e->EndPass();
        e->End();
    }
    D3D9DeviceStats end = d3d9_device_stats(dev);
    EXPECT_LE(end.shaders_compiled - start.shaders_compiled, 2u);
    a->Release();
    // The second effect still uses both shaders, so they stay in the cache; only the release of
    // the last user takes them out.
    EXPECT_EQ(d3dx9_effect_shader_cache_size(), before + 2);
    b->Release();
    EXPECT_EQ(d3dx9_effect_shader_cache_size(), before);
}

// ---- Technique validation per caps profile ------------------------------------------------

const char *const k_two_techniques = "TEXTURE Tex;\n"
                                     "TECHNIQUE T0 { PASS P0 {\n"
                                     "  Texture[0] = <Tex>;\n"
                                     "  PixelShader = asm { ps.1.4\ntexld r0, t0\n };\n"
                                     "} }\n"
                                     "TECHNIQUE T1 { PASS P0 {\n"
                                     "  Texture[0] = <Tex>;\n"
                                     "  ColorOp[0] = DotProduct3; ColorArg1[0] = Texture; ColorArg2[0] = Diffuse;\n"
                                     "} }\n"
                                     "TECHNIQUE T2 { PASS P0 {\n"
                                     "  Texture[0] = <Tex>;\n"
                                     "  ColorOp[0] = Modulate;\n"
                                     "  ColorOp[1] = Modulate;\n"
                                     "} }\n"
                                     "TECHNIQUE T3 { PASS P0 { ColorOp[0] = SelectArg1; } }\n";

// Makes a new device for each profile and asks which techniques it can run. T0 needs pixel shader
// 1.4, T1 the DotProduct3 operation, T2 two texture stages and T3 a single stage, so each step
// down in the table loses one more technique from the front.
TEST(D3dx9EffectValidation, TechniquesFollowTheCapsProfile) {
    struct Case {
        D3D9CapsProfile profile;
        const char *first; // FindNextValidTechnique(NULL)
        bool valid[4];
    };
    const Case cases[] = {
        {D3D9CapsProfile::Full, "T0", {true, true, true, true}},
        {D3D9CapsProfile::Ps14, "T0", {true, true, true, true}},
        {D3D9CapsProfile::Dot3, "T1", {false, true, true, true}},
        {D3D9CapsProfile::Multitexture, "T2", {false, false, true, true}},
        {D3D9CapsProfile::SingleTexture, "T3", {false, false, false, true}},
    };
    HWND hwnd = d3d9_test_window("d3dx9 profiles", 16, 16);
    for (const Case &c : cases) {
        // Chosen before the Direct3D object and the device are made, so that both are created
        // under this profile.
        d3d9_set_caps_profile(c.profile);
        IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = d3d9_test_params(hwnd, 16, 16, D3DFMT_D24S8);
        IDirect3DDevice9 *dev = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
        ID3DXEffect9 *effect = nullptr;
        ASSERT_EQ(d3dx9_create_effect(dev, k_two_techniques, (UINT)strlen(k_two_techniques), nullptr, nullptr, 0,
                                      nullptr, &effect, nullptr),
                  D3D_OK);
        D3DXHANDLE next = nullptr;
        EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &next), D3D_OK);
        ASSERT_NE(next, nullptr);
        EXPECT_STREQ(next, c.first);
        for (int t = 0; t < 4; t++) {
            // A technique is named here by a string built on the stack, not by a handle the effect
            // returned; the lookup therefore goes by the text.
            char name[4] = {'T', (char)('0' + t), 0};
            EXPECT_EQ(effect->ValidateTechnique(name) == D3D_OK, c.valid[t]) << name;
        }
        // The search starts after the given technique; none after the last.
        EXPECT_EQ(effect->FindNextValidTechnique("T2", &next), D3D_OK);
        EXPECT_STREQ(next, "T3");
        EXPECT_EQ(effect->FindNextValidTechnique("T3", &next), D3D_OK);
        EXPECT_EQ(next, nullptr);
        // An unknown starting name is an error, unlike a search that merely finds nothing more,
        // which succeeds with null.
        EXPECT_EQ(effect->FindNextValidTechnique("T9", &next), D3DERR_INVALIDCALL);
        effect->Release();
        // A count of 0 shows that the released effect kept no reference to the device. The window
        // is then free for the next profile's device.
        EXPECT_EQ(dev->Release(), 0u);
        d3d->Release();
    }
    // A plain TEST has no fixture TearDown, and the hooks and the profile are set for the whole
    // program and not per device, so both are put back here for the tests that follow.
    d3d9_reset_hooks();
    d3d9_set_caps_profile(D3D9CapsProfile::Full);
    DestroyWindow(hwnd);
}

} // namespace
