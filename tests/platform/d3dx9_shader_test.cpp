// The shader assembler: what it accepts and rejects per shader model, and every
// instruction and modifier run both by the CPU interpreter and as GLSL on the
// device, compared pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "d3d9_test_fixture.h"
#include "platform/d3dx9_shader.h"
#include "platform/d3dx9_shader_asm.h"

namespace {

// Assembles text that must fail and hands back the messages, with line numbers counted from 1. If
// the text assembles after all, the failure is recorded but the test goes on, so the caller then
// searches whatever messages there are.
std::string errors_of(const std::string &text) {
    AsmProgram p;
    std::string errors;
    EXPECT_FALSE(asm_parse(text.data(), text.size(), 1, &p, &errors)) << text;
    return errors;
}

// A failed parse is recorded without ending the test, because a function that returns a value
// cannot use ASSERT. Callers therefore check the size of the code, or that it is not empty, before
// they index or run it.
AsmProgram parse_ok(const std::string &text) {
    AsmProgram p;
    std::string errors;
    EXPECT_TRUE(asm_parse(text.data(), text.size(), 1, &p, &errors)) << text << "\n" << errors;
    return p;
}

// The exact spelling matters: AssembleShaderFillsTheBuffers compares this text with the one
// rebuilt from the tokens, so the spacing, the number format and the empty last line must stay as
// they are. FourTextureBlendDrawsTheWeightedSum draws with the same program.
const char *const k_blend =
    "ps.1.4\n"
    "def c0,1.0,0.0,0.0,0.0\n"
    "texld r0,t0\n"
    "texld r1,t1\n"
    "texld r2,t2\n"
    "texld r3,t3\n"
    "mul r0.rgb,r0,v0\n"
    "mad r0.rgb,r1,v0,r0\n"
    "mad r0.rgb,r2,v0,r0\n"
    "mad r0.rgb,r3,v0,r0\n"
    "mov r0.a,c0.r\n"
    "\n";

TEST(D3dx9Assembler, ParsesOperandsModifiersAndDeclarations) {
    AsmProgram p = parse_ok("vs.1.1\n"
                            "dcl_position0 v0\n"
                            "dcl_normal1 v4\n"
                            "dcl_texcoord v7   // no index means 0\n"
                            "mov a0.x, c4.x\n"
                            "m4x4 oPos, v0, c[20+a0.x]\n"
                            "mov r2, v7\n"
                            "mad r1.xyz, -v4.zxyw, c3.yzxw, r2.xy\n"
                            "mov oD0.x, c[a0.x].w ; comment\n");
    // Declarations count as instructions but the version line does not: three dcl lines and five
    // others make 8. The check is an ASSERT because the lines below index up to code[7].
    ASSERT_EQ(p.code.size(), 8u);
    EXPECT_FALSE(p.pixel);
    EXPECT_EQ(p.version_token(), D3DVS_VERSION(1, 1));
    EXPECT_EQ(p.code[1].usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(p.code[1].usage_index, 1);
    EXPECT_EQ(p.code[2].usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(p.code[2].usage_index, 0);
    EXPECT_EQ(p.code[3].dst.file, AsmFile::Address);
    const AsmInstruction &m4 = p.code[4];
    EXPECT_TRUE(m4.src[1].relative);
    // The fixed part of c[20+a0.x] is kept in index and the address register as a flag, so the
    // final register is known only at run time.
    EXPECT_EQ(m4.src[1].index, 20);
    const AsmInstruction &mad = p.code[6];
    // The mask has one bit per component, x = 1, y = 2, z = 4 and w = 8, so .xyz is 1 + 2 + 4 = 7.
    EXPECT_EQ(mad.dst.mask, 7);
    EXPECT_EQ(mad.src[0].mod, AsmSrcMod::Neg);
    // Swizzle entries are component numbers from x = 0 to w = 3; .zxyw starts with 2, 0.
    EXPECT_EQ(mad.src[0].swizzle[0], 2);
    EXPECT_EQ(mad.src[0].swizzle[1], 0);
    // A partial swizzle repeats its last component: .xy = .xyyy
    EXPECT_EQ(mad.src[2].swizzle[2], 1);
    EXPECT_EQ(mad.src[2].swizzle[3], 1);
    // With no number inside the brackets the offset is 0, and the relative flag alone tells
    // c[a0.x] from a plain c0.
    EXPECT_EQ(p.code[7].src[0].index, 0);
    EXPECT_TRUE(p.code[7].src[0].relative);

    // This text also covers spelling variants: an f after a number, repeated spaces, and the
    // complement written both as "1 - r3" and as "1-r4.a".
    AsmProgram ps = parse_ok("ps.1.4\n"
                             "def  c1, -1.5500992e-006f, -2.1701389e-005f,  0.0026041667f, 0.00026041668f\n"
                             "texld r0, t0\n"
                             "texcrd r1.rgb, t1\n"
                             "phase\n"
                             "texld r2, r1\n"
                             "dp3_x2 r3, r0_bias, -r2_bias\n"
                             "mul_sat r4.rgb, 1 - r3, v0_bx2\n"
                             "mad_d2 r0, 1-r4.a, c1.b, -v1_x2\n");
    // The def and phase lines take a place in the code as well, so dp3_x2 is at index 5 and mad_d2
    // at index 7.
    ASSERT_EQ(ps.code.size(), 8u);
    parse_ok("ps.1.4\ntexkill t1\ntexld r0, t0\n");
    EXPECT_FLOAT_EQ(ps.code[0].def[0], -1.5500992e-006f);
    EXPECT_FLOAT_EQ(ps.code[0].def[3], 0.00026041668f);
    // The shift is a power of two: _x2 is stored as 1 and _d2, checked below, as -1.
    EXPECT_EQ(ps.code[5].shift, 1);
    EXPECT_EQ(ps.code[5].src[0].mod, AsmSrcMod::Bias);
    // A minus sign in front of a modifier does not become a separate flag. The pair is one value,
    // so -r2_bias gives BiasNeg where r0_bias gives Bias.
    EXPECT_EQ(ps.code[5].src[1].mod, AsmSrcMod::BiasNeg);
    EXPECT_TRUE(ps.code[6].saturate);
    EXPECT_EQ(ps.code[6].src[0].mod, AsmSrcMod::Comp);
    EXPECT_EQ(ps.code[6].src[1].mod, AsmSrcMod::Bx2);
    EXPECT_EQ(ps.code[7].shift, -1);
    EXPECT_EQ(ps.code[7].src[2].mod, AsmSrcMod::X2Neg);

    parse_ok(k_blend);
    parse_ok("vs.2.x\ndcl_position v0\nmova a0.x, c0.x\nm4x4 r0, v0, c[a0.x+8]\nlrp r1, r0, r0, v0\nmov oPos, r0\n");
    // Here sincos has just a destination and a source, while the sincos entry in k_op_cases also
    // passes c4 and c5. Both forms have to assemble.
    parse_ok("ps.2.x\ndcl t0\ndcl_2d s3\ntexld r0, t0, s3\nsincos r1.xy, r0.x\nmov oC0, r0.zxyw\n");
}

TEST(D3dx9Assembler, RejectsWhatTheShaderModelDoesNotAllow) {
    struct Case {
        const char *text;
        const char *message;
    };
    // Each text breaks one rule of its shader model and is paired with a piece of the expected
    // message. Where the rule concerns a later line, the lines before it set up valid state: a
    // text that reads r0 to test something else writes r0 first, since otherwise "read before it
    // is written" could be reported instead.
    const Case cases[] = {
        {"vs.3.0\n", "unknown or missing shader version"},
        {"vs.1.1\nfoo r0, c0\n", "unknown instruction 'foo'"},
        {"vs.1.1\ncmp r0, c0, c1, c2\n", "not supported in this shader version"},
        {"ps.1.4\nrcp r0, c0.a\n", "not supported in this shader version"},
        {"ps.2.0\nslt r0, c0, c1\n", "not supported in this shader version"},
        {"vs.1.1\nmov r0, null\n", "invalid source register"},
        {"vs.1.1\nmov r12, c0\n", "register r12 out of range"},
        {"ps.1.4\nmov r6, c0\n", "register r6 out of range"},
        {"ps.1.4\nmov r0, c8\n", "register c8 out of range"},
        {"vs.1.1\nadd r0, c0, c1\n", "more than one constant register"},
        {"vs.1.1\ndcl_position v0\ndcl_normal v1\nadd r0, v0, v1\n", "more than one input register"},
        {"vs.1.1\nmov r0, v0\n", "read without a dcl"},
        {"vs.1.1\nmov r0, r1\n", "read before it is written"},
        {"vs.1.1\nmov r0.x.w, c0\n", "invalid write mask"},
        {"vs.1.1\nmov r0, c0.x.w\n", "invalid swizzle"},
        {"vs.1.1\nmov r0, --c0\n", "invalid source register"},
        {"vs.1.1\nmov r0.yx, c0\n", "invalid write mask"},
        {"vs.1.1\nmov r0, c0_bx2\n", "not supported in vertex shaders"},
        {"vs.1.1\nmul_sat r0, c0, c0\n", "not allowed in vertex shaders"},
        {"vs.1.1\nmova a0.x, c0\n", "not supported in this shader version"},
        {"vs.2.x\nmov a0.x, c0.x\n", "a0.x is written with mova"},
        {"vs.2.x\nexp r0, c0\n", "needs a replicate swizzle"},
        {"ps.2.x\ndef c0, 1, 2, 3, 4\nrcp r0, c0.xy\nmov oC0, r0\n", "needs a replicate swizzle"},
        {"vs.1.1\nmov a0.x, c0.x\nmov r0, a0.x\n", "a0 cannot be read"},
        {"vs.1.1\nmov r0, c[4+a0.x]\n", "a0.x is read before it is written"},
        {"vs.1.1\ndcl_position v0\nm4x4 r0, r0, c0\n", "read before it is written"},
        {"vs.1.1\nmov r0, c0\nm4x4 r0, r0, c0\n", "cannot be its source"},
        {"vs.1.1\nmov r0, c0\nm3x3 r1, r0, c4\n", "needs the write mask .xyz"},
        {"vs.1.1\nmov r0, c0\nfrc r1, r0\n", "frc only writes .y or .xy"},
        {"vs.1.1\nmov r0, c0\nmov r0, t0\n", "not valid here"},
        {"vs.1.1\ndcl_position v0\ndcl_normal v0\n", "declared twice"},
        {"vs.2.x\ndcl_normal v1\ndcl_color0 v1\n", "declared twice"},
        {"vs.1.1\ndcl_bogus v0\n", "unknown declaration usage"},
        {"vs.1.1\nmov oPos, c0\nmov oC0, c0\n", "not valid here"},
        {"ps.1.4\ntexld r0, t0\nmov r1, r0\ntexld r2, t1\n", "must come before the arithmetic"},
        {"ps.1.4\nmov r0, v0\nphase\ntexld r1, r0\n", "only be read in the last phase"},
        {"ps.1.4\nphase\ntexld r1, r0\n", "read before it is written"},
        {"ps.1.4\ntexcrd r0.rgb, t0\ntexld r1, r0\n", "only be a texture coordinate in the second phase"},
        {"ps.1.4\nphase\nphase\n", "only one phase"},
        {"ps.1.4\nmov r0, c0.xyzw\nmov r1, r0.yzxw\n", "replicate source selectors"},
        {"ps.1.4\nmov r0, t0\n", "can only be read by texld and texcrd"},
        {"ps.1.4\ntexld r0, t0.xyz_bias\n", "invalid swizzle"},
        {"ps.1.4\nmov r0, c0\nmov r1, c[0+a0.x]\n", "relative addressing is not supported"},
        {"ps.1.4\nmov r0, c0\nmov r1, 1-r0_bias\n", "cannot follow a complement"},
        {"ps.2.0\ndef c0, 1, 2, 3, 4\nmov_x2 r0, c0\nmov oC0, r0\n", "not allowed here"},
        {"ps.2.0\ndef c0, 1, 2, 3, 4\nmov r0, c0_bias\nmov oC0, r0\n", "not supported in this shader version"},
        {"ps.2.0\ndef c0, 1, 2, 3, 4\nmov r0, c0.xzyw\nmov oC0, r0\n", "arbitrary swizzles need ps.2.x"},
        {"ps.2.0\ndcl t0\ntexld r0, t0, s0\nmov oC0, r0\n", "read without a dcl"},
        {"ps.2.0\ndcl t0\ndcl_2d s0\ntexld r0.xyz, t0, s0\nmov oC0, r0\n", "full temporary destination"},
        {"ps.2.0\ndef c0, 1, 2, 3, 4\nmov r0, c0\n", "oC0 is never written"},
        {"ps.2.0\ndef c0, 1, 2, x, 4\n", "invalid number 'x'"},
        {"ps.2.0\nmov r0\n", "takes 2 operands"},
        {"ps.2.0\nmov r0, \n", "empty operand"},
        {"ps.2.0\ndef c0, 1, 2, 3, 4\nmov oC0, c0\nmov oPos, c0\n", "not valid here"},
    };
    for (const Case &c : cases) {
        std::string errors = errors_of(c.text);
        // Only a part of the message is compared, so the wording around it may change without
        // touching the table.
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.text << "\ngot: " << errors;
        EXPECT_EQ(errors.compare(0, 7, "memory("), 0) << errors;
    }
    // The line number is the line of the fault, counted from first_line.
    AsmProgram p;
    std::string errors;
    // The fault is on the fourth line of the text, where r7 is read unwritten. Counting starts at
    // 10 and the empty second line counts too, so the reported line is 10 + 3 = 13.
    std::string text = "vs.1.1\n\nmov r0, c0\nmov r1, r7\n";
    EXPECT_FALSE(asm_parse(text.data(), text.size(), 10, &p, &errors));
    EXPECT_EQ(errors.compare(0, 18, "memory(13): error:"), 0) << errors;
}

TEST(D3dx9Assembler, AssembleShaderFillsTheBuffers) {
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    ASSERT_EQ(d3dx9_assemble_shader(k_blend, (UINT)strlen(k_blend), nullptr, nullptr, 0, &code, &errors), D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    const DWORD *tokens = (const DWORD *)code->GetBufferPointer();
    EXPECT_EQ(tokens[0], D3DPS_VERSION(1, 4));
    // GetBufferSize is in bytes and a token has 4, so this index is the last token, the end marker
    // that closes a token stream.
    EXPECT_EQ(tokens[code->GetBufferSize() / 4 - 1], 0x0000FFFFu);
    std::string text;
    EXPECT_TRUE(asm_text_from_tokens(tokens, &text));
    EXPECT_EQ(text, k_blend);
    code->Release();

    const char *bad = "ps.1.4\nmov r0, c0\nbogus r0\n";
    EXPECT_EQ(d3dx9_assemble_shader(bad, (UINT)strlen(bad), nullptr, nullptr, 0, &code, &errors), D3DERR_INVALIDCALL);
    // The variable still holds the buffer released above, so this check also shows that a failing
    // call overwrites the output pointer with null and does not leave the stale one behind.
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    std::string message((const char *)errors->GetBufferPointer());
    // The size includes the terminating zero, which is why the buffer can be read as a C string.
    EXPECT_EQ(errors->GetBufferSize(), message.size() + 1);
    EXPECT_NE(message.find("memory(3): error: unknown instruction 'bogus'"), std::string::npos) << message;
    errors->Release();
    // The length bounds the text.
    EXPECT_EQ(d3dx9_assemble_shader(k_blend, 6, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    // The 6 characters passed are just "ps.1.4", so a version line with no instructions still
    // produces a buffer that has to be released.
    code->Release();
}

// ---- CPU against GPU ----------------------------------------------------------------

enum Model { kVs11 = 1, kVs2 = 2, kPs14 = 4, kPs2 = 8 };

// One entry is run by both sides with the same inputs. The prologue from program_text copies c1,
// c2 and c3 to r1, r2 and r3, but the code may also name the constants directly: "m4x4 r0, r1, c1"
// uses c1 both as the vector and as the first matrix row.
struct OpCase {
    const char *code; // reads r1, r2, r3 (= c1, c2, c3), writes r0
    // A set of Model bits. 15 = 1 + 2 + 4 + 8 runs the entry on all four models; kVs2 | kPs2 = 10
    // runs it on the two 2.x models.
    int models;
    // Values left out of an entry are zero. They are loaded all the same, so r2 and r3 are written
    // even when the code does not use them.
    float c1[4], c2[4], c3[4];
};

// Inputs chosen so results stay inside the [-2, 2] range the output maps.
const OpCase k_op_cases[] = {
    {"mov r0, r1", 15, {0.25f, -0.5f, 0.75f, 1.0f}, {}, {}},
    {"mov r0, -r1.wzyx", kVs11 | kVs2, {0.25f, -0.5f, 0.75f, 1.0f}, {}, {}},
    {"mov r0, -r1.yzxw", kPs2, {0.25f, -0.5f, 0.75f, 1.0f}, {}, {}},
    {"mov r0.xz, r1.y", 15, {0.25f, -0.5f, 0.75f, 1.0f}, {}, {}},
    {"add r0, r1, r2", 15, {0.25f, -0.5f, 0.75f, 0.1f}, {0.5f, 0.25f, -1.0f, 0.3f}, {}},
    {"sub r0, r1, r2.x", 15, {0.25f, -0.5f, 0.75f, 0.1f}, {0.5f, 0.25f, -1.0f, 0.3f}, {}},
    {"mul r0, r1, r2", 15, {0.25f, -0.5f, 0.75f, 0.9f}, {1.5f, 0.25f, -1.0f, 0.3f}, {}},
    {"mad r0, r1, r2, r3", 15, {0.25f, -0.5f, 0.75f, 0.9f}, {1.5f, 0.25f, -1.0f, 0.3f}, {0.1f, 0.2f, 0.3f, -0.4f}},
    {"dp3 r0, r1, r2", 15, {0.25f, -0.5f, 0.75f, 9.0f}, {1.5f, 0.25f, -1.0f, 9.0f}, {}},
    {"dp4 r0, r1, r2", 15, {0.25f, -0.5f, 0.75f, 0.5f}, {1.5f, 0.25f, -1.0f, 0.5f}, {}},
    {"rcp r0, r1.x", kVs11 | kVs2 | kPs2, {1.6f, 0, 0, 0}, {}, {}},
    {"rcp r0, r1", kVs11, {0, 0, 0, -0.8f}, {}, {}}, // vs.1.1 takes .w
    {"rsq r0, r1.y", kVs11 | kVs2 | kPs2, {0, -2.5f, 0, 0}, {}, {}},
    {"min r0, r1, r2", kVs11 | kVs2 | kPs2, {0.25f, -0.5f, 0.75f, 0.1f}, {0.5f, -1.0f, 0.5f, 0.3f}, {}},
    {"max r0, r1, -r1", kVs11 | kVs2 | kPs2, {0.25f, -0.5f, 0.75f, -0.1f}, {}, {}},
    {"slt r0, r1, r2", kVs11 | kVs2, {0.25f, -0.5f, 0.75f, 0.3f}, {0.5f, -1.0f, 0.75f, 0.3f}, {}},
    {"sge r0, r1, r2", kVs11 | kVs2, {0.25f, -0.5f, 0.75f, 0.3f}, {0.5f, -1.0f, 0.75f, 0.3f}, {}},
    {"exp r0, r1.z", kVs11 | kVs2 | kPs2, {0, 0, -0.5f, 0}, {}, {}},
    {"log r0, r1.x", kVs11 | kVs2 | kPs2, {-2.5f, 0, 0, 0}, {}, {}},
    {"expp r0, r1.x", kVs11 | kVs2, {-0.7f, 0, 0, 0}, {}, {}},
    {"lit r0, r1", kVs11 | kVs2, {0.4f, 0.8f, 0, 3.0f}, {}, {}},
    {"frc r0.xy, r1", kVs11 | kVs2 | kPs2, {-1.25f, 3.75f, 0, 0}, {}, {}},
    {"frc r0, r1", kVs2 | kPs2, {-1.25f, 3.75f, 2.5f, 0.1f}, {}, {}},
    {"dst r0, r1, r2", kVs11 | kVs2, {0.5f, 0.5f, 0.25f, 0.3f}, {0.5f, 2.0f, 0.7f, -0.4f}, {}},
    {"lrp r0, r1, r2, r3", kVs2 | kPs14 | kPs2, {0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, -1.0f, 0.5f, 0.2f},
     {0.0f, 0.5f, -0.5f, 0.8f}},
    {"cmp r0, r1, r2, r3", kPs14 | kPs2, {0.25f, -0.5f, 0.0f, -0.01f}, {1.0f, -1.0f, 0.5f, 0.2f},
     {0.0f, 0.5f, -0.5f, 0.8f}},
    {"cnd r0, r1, r2, r3", kPs14, {0.25f, 0.75f, 0.5f, 0.51f}, {1.0f, -1.0f, 0.5f, 0.2f}, {0.0f, 0.5f, -0.5f, 0.8f}},
    {"abs r0, r1", kVs2 | kPs2, {0.25f, -0.5f, 0.75f, -1.0f}, {}, {}},
    {"nrm r0, r1", kVs2 | kPs2, {0.3f, -0.4f, 1.2f, 0.5f}, {}, {}},
    {"pow r0, r1.x, r2.y", kVs2 | kPs2, {-0.6f, 0, 0, 0}, {0, 1.5f, 0, 0}, {}},
    {"crs r0.xyz, r1, r2", kVs2 | kPs2, {0.5f, -0.5f, 0.25f, 0}, {1.0f, 0.5f, -0.5f, 0}, {}},
    {"m4x4 r0, r1, c1", kVs11 | kVs2 | kPs2, {0.5f, -0.5f, 0.25f, 0.1f}, {0.3f, 0.5f, -0.5f, 0.2f},
     {0.1f, 0.2f, 0.3f, 0.4f}},
    {"m3x3 r0.xyz, r1, c1", kVs11 | kVs2 | kPs2, {0.5f, -0.5f, 0.25f, 0.1f}, {0.3f, 0.5f, -0.5f, 0.2f},
     {0.1f, 0.2f, 0.3f, 0.4f}},
    {"m3x2 r0.xy, r1, c1", kVs11 | kVs2 | kPs2, {0.5f, -0.5f, 0.25f, 0.1f}, {0.3f, 0.5f, -0.5f, 0.2f},
     {0.1f, 0.2f, 0.3f, 0.4f}},
    {"m4x3 r0.xyz, r1, c1", kVs11 | kVs2, {0.5f, -0.5f, 0.25f, 0.1f}, {0.3f, 0.5f, -0.5f, 0.2f},
     {0.1f, 0.2f, 0.3f, 0.4f}},
    // a0.x rounds to nearest: 1.6 selects c[1+2] = c3.
    {"mov a0.x, r1.x\nmov r0, c[1+a0.x]", kVs11, {1.6f, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, -0.8f, 0.7f, -0.6f}},
    {"mova a0.x, r1.x\nmov r0, -c[a0.x+1].wzyx", kVs2, {1.6f, 0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f},
     {0.9f, -0.8f, 0.7f, -0.6f}},
    {"sincos r0.xy, r1.z, c4, c5", kVs2 | kPs2, {0, 0, 1.2f, 0}, {}, {}},
    // ps.1.4 modifiers
    {"add_x2 r0, r1_bias, -r2_bx2", kPs14, {0.25f, 0.5f, 0.75f, 0.9f}, {0.6f, 0.25f, 0.5f, 0.7f}, {}},
    {"mul_d2 r0, 1-r1, r2_x2", kPs14, {0.25f, 0.5f, 0.75f, 0.9f}, {0.6f, 0.25f, 0.5f, 0.7f}, {}},
    {"mad_sat r0, -r1_bias, r2.b, r3", kPs14, {0.25f, 0.5f, 0.75f, 0.9f}, {0.6f, 0.25f, 0.5f, 0.7f},
     {0.1f, 0.9f, 0.3f, 0.2f}},
    {"dp3_x2 r0, r1_bias, -r2_bias", kPs14, {0.9f, 0.1f, 0.75f, 0.9f}, {0.1f, 0.8f, 0.2f, 0.7f}, {}},
    {"mad r0, r1_bx2, r2, -r3_x2", kPs14, {0.25f, 0.5f, 0.75f, 0.9f}, {0.6f, 0.25f, 0.5f, 0.7f},
     {0.1f, 0.2f, -0.3f, 0.2f}},
    {"mul_x4 r0, r1, r2", kPs14, {1.5f, 0.5f, -0.75f, 0.9f}, {2.0f, 0.25f, 2.0f, 0.7f}, {}},
    // the ps.1.4 range limit: 4 * 4 = 16 is held at 8
    {"mul_x2 r0, r1, r2", kPs14, {4.0f, -4.0f, 0.5f, 1.0f}, {4.0f, 4.0f, 0.5f, 1.0f}, {}},
    {"mov_sat r0, r1", kPs14 | kPs2, {1.5f, -0.5f, 0.5f, 0.25f}, {}, {}},
    {"add r0, r1_abs, -r2_abs", kPs2, {0.25f, -0.5f, 0.75f, -0.1f}, {0.5f, -0.25f, -1.0f, 0.3f}, {}},
};

// The case between a prologue loading r1..r3 and an epilogue that maps r0 from
// [-2, 2] to the output colour: r0.xyz where the diffuse colour is green (the
// left half of the quad), r0.w where it is red (the right half).
std::string program_text(int model, const char *code) {
    std::string s;
    switch (model) {
    case kVs11: s = "vs.1.1\n"; break;
    case kVs2: s = "vs.2.x\n"; break;
    case kPs14: s = "ps.1.4\n"; break;
    default: s = "ps.2.x\n"; break;
    }
    bool vs = model == kVs11 || model == kVs2;
    // The inputs must be declared before they are read, or the assembler refuses the program. The
    // colour goes to v5, so the vertex epilogue reads v5 where the pixel epilogues read v0.
    if (vs)
        s += "dcl_position v0\ndcl_color v5\n";
    if (model == kPs2)
        s += "dcl v0\n";
    // Pixel programs carry the output scale and bias in the text, as c6 and c7, the last two
    // registers ps.1.4 has. Vertex programs take the same values from c90 and c91, which the test
    // uploads.
    if (!vs)
        s += "def c6, 0.25, 0.25, 0.25, 0.25\ndef c7, 0.5, 0.5, 0.5, 0.5\n";
    // These are the two constants the sincos entry names. They also take part in the m4x4 entry
    // with c1 on the 2.x models, since its fourth row is c4, so changing them changes that result
    // as well.
    if (model == kVs2 || model == kPs2)
        s += "def c4, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668\n"
             "def c5, -0.020833334, -0.12500000, 1.0, 0.50000000\n";
    // Loading temporaries first lets one text serve all models: vs.1.1, for one, refuses two
    // different constant registers in an instruction. Writing all of r0 matters too, because
    // entries such as "frc r0.xy, r1" set only some components and the epilogue reads the rest,
    // which would otherwise be a read before a write.
    s += "mov r1, c1\nmov r2, c2\nmov r3, c3\nmov r0, c0\n";
    s += code;
    s += "\n";
    // The epilogue computes r0 * green + r0.w * red, then scales by 0.25 and adds 0.5. On the
    // green half that is r0 itself, on the red half r0.w in every channel. The bias is moved to r9
    // first because the last mad already reads c90 and vs.1.1 allows one constant register per
    // instruction.
    if (vs)
        s += "mov oPos, v0\nmul r8, r0.w, v5.x\nmad r7, r0, v5.y, r8\nmov r9, c91\nmad oD0, r7, c90, r9\n";
    else if (model == kPs14)
        s += "mul r4, r0.a, v0.r\nmad r0, r0, v0.g, r4\nmad r0, r0, c6, c7\n";
    else
        s += "mul r4, r0.w, v0.x\nmad r0, r0, v0.y, r4\nmad r0, r0, c6, c7\nmov oC0, r0\n";
    return s;
}

// Clamps before scaling, as a colour output does. A result of -0.5 leaves the epilogue as -0.5 *
// 0.25 + 0.5 = 0.375, and 0.375 * 255 = 95.6 rounds to 96.
int to_byte(float x) { return (int)std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f); }

// Assembles a program, runs it on the device and reads back what it drew. The tests that bring
// their own geometry use the same setup but skip draw.
class D3dx9ShaderRender : public D3D9Test {
  protected:
    // The layout has to match D3DFVF_XYZ | D3DFVF_DIFFUSE, which draw sets: three floats, then the
    // packed colour.
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };

    void SetUp() override {
        // The base set-up comes first because the lines below use dev.
        D3D9Test::SetUp();
        asm_install_translator();
        // Stage 0 passes the diffuse colour through unchanged. When no pixel shader is bound, what
        // a vertex program writes to oD0 therefore reaches the target without a texture mixed in.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // Draws a quad covering the target with the given shader (vertex or pixel)
    // and returns the centre pixel.
    void draw(const std::string &text, const float (*constants)[4], int count, uint32_t *result, bool *ok) {
        *ok = false;
        ID3DXBuffer *code = nullptr, *errors = nullptr;
        HRESULT hr = d3dx9_assemble_shader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 0, &code, &errors);
        // Any message counts as a failure, even if the call itself succeeded. The buffer is
        // released before the return below, so no path leaks it.
        if (errors) {
            ADD_FAILURE() << text << (const char *)errors->GetBufferPointer();
            errors->Release();
        }
        if (FAILED(hr))
            return;
        const DWORD *tokens = (const DWORD *)code->GetBufferPointer();
        // The high half of the version token tells the kinds apart: ps.1.4 is 0xFFFF0104 and
        // vs.1.1 is 0xFFFE0101.
        bool is_pixel = (tokens[0] & 0xFFFF0000u) == 0xFFFF0000u;
        IDirect3DVertexShader9 *vs = nullptr;
        IDirect3DPixelShader9 *ps = nullptr;
        if (is_pixel)
            hr = dev->CreatePixelShader(tokens, &ps);
        else
            hr = dev->CreateVertexShader(tokens, &vs);
        // The tokens pointer leads into this buffer, so it must not be used from here on; is_pixel
        // was worked out earlier for that reason.
        code->Release();
        EXPECT_EQ(hr, D3D_OK) << text;
        if (FAILED(hr))
            return;
        if (is_pixel) {
            // Registers are uploaded from c0 on, so count must reach past the highest one the
            // program reads and the constants array must have at least that many rows.
            dev->SetPixelShaderConstantF(0, constants[0], count);
            dev->SetPixelShader(ps);
        } else {
            dev->SetVertexShaderConstantF(0, constants[0], count);
            dev->SetVertexShader(vs);
        }
        clear(0x00404040);
        const D3DCOLOR green = 0xFF00FF00, red = 0xFFFF0000;
        // The corners are clip-space positions, which the vertex programs copy straight to oPos.
        // The two quads meet at x = 0, the middle of the target, and each has one flat colour, so
        // a whole half runs with the same inputs.
        Vertex quads[2][4] = {{{-1, -1, 0.5f, green}, {0, -1, 0.5f, green}, {0, 1, 0.5f, green}, {-1, 1, 0.5f, green}},
                              {{0, -1, 0.5f, red}, {1, -1, 0.5f, red}, {1, 1, 0.5f, red}, {0, 1, 0.5f, red}}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        for (auto &quad : quads)
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
        std::vector<uint32_t> all = read_target();
        // The target is 16 by 16 pixels. Index 8 * 16 + 4 = 132 lies in the middle of the green
        // left half and 8 * 16 + 12 = 140 in the red right half, so result needs room for two
        // values. If the read-back has another size, both are 0.
        result[0] = all.size() == 256 ? all[8 * 16 + 4] : 0;
        result[1] = all.size() == 256 ? all[8 * 16 + 12] : 0;
        // Successive draws on the same device alternate between vertex and pixel programs. A
        // shader left bound here would still take part in the next draw, which sets only its own
        // kind.
        dev->SetVertexShader(nullptr);
        dev->SetPixelShader(nullptr);
        if (vs)
            vs->Release();
        if (ps)
            ps->Release();
        *ok = true;
    }
};

// For each entry and each model it allows, the CPU interpreter predicts the colour of both halves,
// then draw runs the same text on the device. Since r0.w is shown as a colour in the right half,
// the fourth component is checked without reading alpha.
TEST_F(D3dx9ShaderRender, EveryInstructionMatchesTheCpuReference) {
    const int models[] = {kVs11, kVs2, kPs14, kPs2};
    int checked = 0;
    for (const OpCase &c : k_op_cases) {
        for (int model : models) {
            if (!(c.models & model))
                continue;
            std::string text = program_text(model, c.code);
            SCOPED_TRACE(text);
            AsmProgram program = parse_ok(text);
            // parse_ok has already recorded the failure; skipping keeps an empty program from
            // being run and lets the remaining entries go on.
            if (program.code.empty())
                continue;
            uint32_t expected[2];
            for (int half = 0; half < 2; half++) {
                // Each half starts from a fresh machine, since a run leaves its results in the
                // registers.
                AsmMachine m;
                memcpy(m.c[1], c.c1, sizeof c.c1);
                memcpy(m.c[2], c.c2, sizeof c.c2);
                memcpy(m.c[3], c.c3, sizeof c.c3);
                // Scale and bias for the vertex epilogue. They are set for pixel programs too,
                // which do not read them.
                for (int k = 0; k < 4; k++) {
                    m.c[90][k] = 0.25f;
                    m.c[91][k] = 0.5f;
                }
                // The vertex buffer gives the position three floats and the device supplies w = 1,
                // so the reference has to do the same.
                m.v[0][3] = 1.0f;
                // The diffuse colour as the shader reads it: green, then red.
                float colour[4] = {(float)half, (float)(1 - half), 0.0f, 1.0f};
                // v5 is the register the vertex programs declare for the colour. The copy in d[0]
                // is the input for pixel programs; a vertex program overwrites it with oD0.
                memcpy(m.v[5], colour, sizeof colour);
                memcpy(m.d[0], colour, sizeof colour);
                asm_run(program, &m);
                // A pixel program leaves its result in oC, a vertex program in the diffuse output
                // d[0].
                const float *out = program.pixel ? m.oC : m.d[0];
                // Packed as red, green, blue without alpha, in the order of the pixels read from
                // the target.
                expected[half] = (uint32_t)(to_byte(out[0]) << 16 | to_byte(out[1]) << 8 | to_byte(out[2]));
            }
            bool ok = false;
            uint32_t actual[2] = {};
            // This machine is not run; it only provides a register array in the shape draw
            // uploads. Its values must stay the same as those given to m above, or the two sides
            // compute from different inputs.
            AsmMachine constants;
            memcpy(constants.c[1], c.c1, sizeof c.c1);
            memcpy(constants.c[2], c.c2, sizeof c.c2);
            memcpy(constants.c[3], c.c3, sizeof c.c3);
            for (int k = 0; k < 4; k++) {
                constants.c[90][k] = 0.25f;
                constants.c[91][k] = 0.5f;
            }
            // Pixel programs get c0 to c7, all that ps.1.4 has. Vertex programs need 92 registers
            // so that c90 and c91 are included.
            draw(text, constants.c, program.pixel ? 8 : 92, actual, &ok);
            // When draw gives up early it has already recorded why, and actual still holds zeros,
            // so comparing would just add a misleading second failure.
            if (ok) {
                EXPECT_COLOUR(actual[0], expected[0]);
                EXPECT_COLOUR(actual[1], expected[1]);
                checked++;
            }
        }
    }
    // Guards against a run in which everything was skipped and nothing was compared.
    EXPECT_GT(checked, 0);
}

// A pre-transformed quad over the whole target with four texture sets.
struct BlendVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    // The members follow the order D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX4 describes: 16
    // bytes of position, 4 of colour and 4 * 8 of coordinates, 52 in all.
    float uv[4][2];
};

// The assembled token stream of `text`; null (and a failure carrying the
// assembler's messages) when it does not assemble.
ID3DXBuffer *assemble(const char *text) {
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    HRESULT hr = d3dx9_assemble_shader(text, (UINT)strlen(text), nullptr, nullptr, 0, &code, &errors);
    EXPECT_EQ(hr, D3D_OK) << (errors ? (const char *)errors->GetBufferPointer() : "");
    if (errors)
        errors->Release();
    // On success the buffer belongs to the caller, who must release it.
    return SUCCEEDED(hr) ? code : nullptr;
}

// Returns null if the text does not assemble or the device refuses it, after recording the
// failure. Callers check for null before binding; the shader is theirs to release.
IDirect3DPixelShader9 *make_pixel_shader(IDirect3DDevice9 *dev, const char *text) {
    ID3DXBuffer *code = assemble(text);
    if (!code)
        return nullptr;
    IDirect3DPixelShader9 *ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader((const DWORD *)code->GetBufferPointer(), &ps), D3D_OK);
    code->Release();
    return ps;
}

// The vertex counterpart of make_pixel_shader, with the same rules for null and ownership.
IDirect3DVertexShader9 *make_vertex_shader(IDirect3DDevice9 *dev, const char *text) {
    ID3DXBuffer *code = assemble(text);
    if (!code)
        return nullptr;
    IDirect3DVertexShader9 *vs = nullptr;
    EXPECT_EQ(dev->CreateVertexShader((const DWORD *)code->GetBufferPointer(), &vs), D3D_OK);
    code->Release();
    return vs;
}

TEST_F(D3dx9ShaderRender, FourTextureBlendDrawsTheWeightedSum) {
    const uint32_t texels[4] = {0xFF400000, 0xFF004000, 0xFF000040, 0xFF202020};
    IDirect3DTexture9 *textures[4];
    for (int i = 0; i < 4; i++) {
        // All four texels are equal, so neither the coordinates nor the filter can affect the
        // sampled colour.
        textures[i] = make_texture(2, 2, D3DFMT_A8R8G8B8, std::vector<uint32_t>(4, texels[i]));
        dev->SetTexture(i, textures[i]);
    }
    IDirect3DPixelShader9 *ps = make_pixel_shader(dev, k_blend);
    ASSERT_NE(ps, nullptr);
    dev->SetPixelShader(ps);
    // Red, green and blue are 128, 255 and 192, a different weight for each channel, so mixed-up
    // channels would show.
    const D3DCOLOR weights = 0xFF80FFC0;
    BlendVertex v[4];
    // Pixel centres lie on whole numbers in Direct3D 9, so moving the corners by half a pixel
    // makes the quad cover exactly pixels 0 to 15.
    const float corner[4][2] = {{-0.5f, -0.5f}, {15.5f, -0.5f}, {15.5f, 15.5f}, {-0.5f, 15.5f}};
    for (int i = 0; i < 4; i++) {
        v[i] = {corner[i][0], corner[i][1], 0.5f, 1.0f, weights, {}};
        for (int k = 0; k < 4; k++)
            v[i].uv[k][0] = v[i].uv[k][1] = 0.5f;
    }
    clear();
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX4);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(BlendVertex)), D3D_OK);
    // Each channel: weight x (sum of the four texels).
    int sum[3] = {0x40 + 0x20, 0x40 + 0x20, 0x40 + 0x20};
    // With a sum of 0x60 = 96 the channels come to 96 * 128 / 255 = 48, 96 and 96 * 192 / 255 =
    // 72, so the expected colour is 0x306048.
    const float w[3] = {128 / 255.0f, 1.0f, 192 / 255.0f};
    uint32_t expected = 0;
    for (int c = 0; c < 3; c++)
        expected = expected << 8 | (uint32_t)std::lround(sum[c] * w[c]);
    EXPECT_COLOUR(pixel(3, 3), expected);
    EXPECT_COLOUR(pixel(12, 12), expected);
    dev->SetPixelShader(nullptr);
    ps->Release();
    for (IDirect3DTexture9 *t : textures)
        t->Release();
}

TEST_F(D3dx9ShaderRender, Ps14DependentReadUsesTheFirstPhaseResult) {
    // Texture 0 holds a coordinate (0.75, 0.25) in red and green; texture 1 has
    // four quadrants, and the second phase reads it there: the top-right one.
    IDirect3DTexture9 *coords = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFFC04000});
    // The texels go row by row: red and green on top, blue and white below. The coordinate (0.75,
    // 0.25) falls in the right column of the top row, which is green.
    IDirect3DTexture9 *quads = make_texture(2, 2, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    dev->SetTexture(0, coords);
    dev->SetTexture(1, quads);
    IDirect3DPixelShader9 *ps = make_pixel_shader(dev, "ps.1.4\n"
                                                       "texld r0, t0\n"
                                                       "phase\n"
                                                       "texld r1, r0\n"
                                                       "mov r0, r1\n");
    ASSERT_NE(ps, nullptr);
    dev->SetPixelShader(ps);
    clear();
    textured_rect();
    // The coordinate texture has a single texel, so the second read lands on the same spot for the
    // whole rectangle and the centre pixel stands for all of it.
    EXPECT_COLOUR(pixel(8, 8), 0x00FF00);
    dev->SetPixelShader(nullptr);
    ps->Release();
    coords->Release();
    quads->Release();
}

// Stage 0 holds white and stage 2 holds green, while the program declares s2. Reading the wrong
// stage would bring in red, which the expected colour does not have.
TEST_F(D3dx9ShaderRender, Ps20SamplesTheDeclaredSampler) {
    IDirect3DTexture9 *unused = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFFFFFFFF});
    IDirect3DTexture9 *green = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF00C000});
    dev->SetTexture(0, unused);
    dev->SetTexture(2, green);
    IDirect3DPixelShader9 *ps = make_pixel_shader(dev, "ps.2.0\n"
                                                       "dcl t0.xy\n"
                                                       "dcl_2d s2\n"
                                                       "def c1, 0.5, 0.5, 1.0, 1.0\n"
                                                       "texld r0, t0, s2\n"
                                                       "mul r0, r0, c1\n"
                                                       "add r0.b, r0.b, c1.r\n"
                                                       "mov oC0, r0\n");
    ASSERT_NE(ps, nullptr);
    dev->SetPixelShader(ps);
    clear();
    textured_rect();
    // Green is 0xC0 * 0.5 = 0x60. Blue starts at 0 and gains c1.r = 0.5, which is 0x80 after
    // rounding; the masked add leaves red and green alone.
    EXPECT_COLOUR(pixel(8, 8), 0x006080);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(2, nullptr);
    ps->Release();
    unused->Release();
    green->Release();
}

// The program declares the colour before the position and puts it in v5, although the vertices
// store the position first. The picture is right only if inputs are matched by usage and not by
// order or register number.
TEST_F(D3dx9ShaderRender, VertexShaderReadsStreamsByUsage) {
    // The matrix in c0..c3 holds the columns: m4x4 then computes p x M.
    const char *text = "vs.1.1\n"
                       "dcl_color v5\n"
                       "dcl_position v0\n"
                       "m4x4 oPos, v0, c0\n"
                       "mov oD0, v5.zyxw\n";
    IDirect3DVertexShader9 *vs = make_vertex_shader(dev, text);
    ASSERT_NE(vs, nullptr);
    // Row-vector M: scale x by 0.5 and move right by 0.5 (translation in row 3).
    const float m[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}};
    // Each row of m4x4 is a dot product of the position with one register, so a register must hold
    // a column of M. The first becomes (0.5, 0, 0, 0.5), which gives x' = 0.5x + 0.5: -1 goes to 0
    // and 1 stays at 1.
    float columns[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            columns[c][r] = m[r][c];
    dev->SetVertexShaderConstantF(0, columns[0], 4);
    dev->SetVertexShader(vs);
    clear();
    XyzColourVertex tri[3] = {{-1, -1, 0.5f, 0xFF0000FF}, {-1, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}};
    XyzColourVertex quad2[3] = {{-1, -1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {1, -1, 0.5f, 0xFF0000FF}};
    // The two triangles share the diagonal from (-1, -1) to (1, 1) and together form the full
    // square before the matrix is applied.
    triangle(tri);
    triangle(quad2);
    // x from -1..1 maps to 0..1 in clip space: only the right half is covered,
    // and the blue vertex colour arrives as red through the swizzle.
    EXPECT_COLOUR(pixel(2, 8), 0);
    EXPECT_COLOUR(pixel(12, 8), 0xFF0000);
    dev->SetVertexShader(nullptr);
    vs->Release();
}

// Skinning: unnormalised UBYTE4 blend indices, already register offsets,
// select a matrix through a0.x.
TEST_F(D3dx9ShaderRender, BlendIndicesSelectMatricesThroughA0) {
    const char *text = "vs.1.1\n"
                       "dcl_position v0\n"
                       "dcl_blendindices v2\n"
                       "mov a0.x, v2.x\n"
                       "m4x4 oPos, v0, c[20+a0.x]\n"
                       "mov oD0, c30\n";
    IDirect3DVertexShader9 *vs = make_vertex_shader(dev, text);
    ASSERT_NE(vs, nullptr);
    // The offsets must agree with the Vertex struct below: three floats take 12 bytes, then come
    // the four index bytes. UBYTE4 reaches the shader as plain numbers, so a stored 4 arrives as
    // 4.0 and not as 4 / 255.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // c20..c23: identity; c24..c27: the columns of "move right by 1".
    float constants[11][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                              {1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                              {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}};
    // The 11 rows fill c20 to c30. The last is the green that oD0 receives; the two zero rows
    // before it, c28 and c29, only fill the gap after the second matrix.
    dev->SetVertexShaderConstantF(20, constants[0], 11);
    struct Vertex {
        float x, y, z;
        uint8_t index[4];
    };
    // The left half of the target, every vertex bound to the second matrix.
    Vertex quad[4] = {{-1, -1, 0.5f, {4, 0, 0, 0}},
                      {0, -1, 0.5f, {4, 0, 0, 0}},
                      {0, 1, 0.5f, {4, 0, 0, 0}},
                      {-1, 1, 0.5f, {4, 0, 0, 0}}};
    // The declaration takes the place of an FVF code and must be set before the draw, as it tells
    // the device where the blend indices are.
    dev->SetVertexDeclaration(decl);
    dev->SetVertexShader(vs);
    clear();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK);
    // With index 4 the program reads c24 to c27, so x from -1..0 moves to 0..1 and the left half
    // keeps the clear colour. Ignoring a0.x would select the identity and put the green here.
    EXPECT_COLOUR(pixel(4, 8), 0x000000);
    EXPECT_COLOUR(pixel(12, 8), 0x00FF00);
    dev->SetVertexShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    vs->Release();
    decl->Release();
}

} // namespace
