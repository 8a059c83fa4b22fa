// The code generator's output text: whole effect texts, technique choice,
// passes, statements, operands, intrinsics and pixel-program heads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_operand.h"
#include "effects/fx_script.h"
#include "effects/fx_tables.h"
#include "tests/effects/fx_golden_texts.h"
#include "tests/effects/fx_support.h"

namespace {

using Lines = std::vector<std::string>;

// The instruction lines of a one-pass vertex program made of the statements.
Lines vertex_code(const std::string &defines, const std::string &statements, bool model2 = false) {
    // The vertex format declares the inputs that the statements may name. "All" asks for no
    // capability and gives a vs.1.1 program, Model2x a vs.2.x one, so the technique's name alone
    // selects the instruction set.
    std::string script = "[VERTEXFORMAT] XYZ NORMAL BLEND TEX0 [DEFINES] " + defines +
                         " [TECHNIQUE] " + (model2 ? "Model2x" : "All") +
                         " [PASS0] [POSITION] " + statements + " [END]";
    // The highest capabilities are used for both, since Model2x would be passed over with less.
    FxCompiled compiled(script.c_str(), FX_TEST_CAPS_PS20);
    return fx_vertex_instructions(compiled.text);
}

// The lines of the first pixel program after its version line, without the
// header's empty lines, definitions and declarations.
Lines pixel_code(const std::string &defines, const std::string &statements, bool model2) {
    // Both texture outputs are mapped so that the statements can read Tex0 and Tex1. Neither
    // mapping shows in the result, as only lines of the pixel program are collected.
    std::string script = "[VERTEXFORMAT] XYZ TEX0 [DEFINES] " + defines + " [TECHNIQUE] " +
                         (model2 ? "Model2x" : "Shaders") +
                         " [PASS0] [POSITION] oPos=iPos; [MAPPING0] oTexture0=iTexture0; [MAPPING1] "
                         "oTexture1=iTexture0; [SHADER] " + statements + " [END]";
    FxCompiled compiled(script.c_str(), FX_TEST_CAPS_PS20);
    Lines out;
    bool in_program = false;
    for (std::string line : fx_text_lines(compiled.text)) {
        // Strips the indentation. On a line of blanks the search finds nothing and returns npos,
        // so the whole line is erased and the empty check below skips it.
        line.erase(0, line.find_first_not_of(' '));
        // The version line opens the collection without being part of it; vertex programs earlier
        // in the text have other version lines and are passed over.
        if (line == "ps.1.4" || line == "ps.2.x") {
            in_program = true;
            continue;
        }
        if (!in_program || line.empty() || line.compare(0, 3, "def") == 0 ||
            line.compare(0, 3, "dcl") == 0)
            continue;
        // The end of the first pixel program; stopping here keeps later passes out of the result.
        if (line == "};") break;
        out.push_back(line);
    }
    return out;
}

// The complete text is compared, so a changed blank, indentation or order of declarations fails as
// much as a wrong instruction. Basic capabilities choose the vertex-only path.
TEST(FxCompile, GoldenVertexShaderEffect) {
    FxCompiled compiled(FX_GOLDEN_VS11_SCRIPT, FX_TEST_CAPS_BASIC);
    EXPECT_EQ(compiled.text, FX_GOLDEN_VS11_TEXT);
}

// The same whole-text comparison for a script with a pixel program, under capabilities that reach
// ps.1.4 but not ps.2.x.
TEST(FxCompile, GoldenPixelShaderEffect) {
    FxCompiled compiled(FX_GOLDEN_PS14_SCRIPT, FX_TEST_CAPS_PS14);
    EXPECT_EQ(compiled.text, FX_GOLDEN_PS14_TEXT);
}

TEST(FxCompile, FirstTechniqueTheCapabilitiesCover) {
    // Each technique that can be chosen multiplies by a matrix of its own. A matrix takes four
    // registers, so M2, M14, MD and MA start at c0, c4, c8 and c12, and the one instruction tells
    // which technique was compiled.
    const char *script =
        "[VERTEXFORMAT] XYZ [DEFINES] MATRIX M2; MATRIX M14; MATRIX MD; MATRIX MA;"
        "[TECHNIQUE] Model2x [PASS0] [POSITION] oPos=iPos*4M2;"
        "[TECHNIQUE] Shaders [PASS0] [POSITION] oPos=iPos*4M14;"
        "[TECHNIQUE] Dot3 Multitexture [PASS0] [POSITION] oPos=iPos*4MD;"
        "[TECHNIQUE] All cards [PASS0] [POSITION] oPos=iPos*4MA;"
        "[TECHNIQUE] Never reached [PASS0] [POSITION] oPos=iPos; [END]";
    // Techniques are tried in script order and the first whose needs are met wins. Dot3
    // Multitexture needs both bits, so DOT3 alone falls through to "All cards", which needs none
    // and thereby shuts out the technique after it.
    struct Case {
        int32_t caps;
        const char *line;
        int32_t technique;
    } cases[] = {
        {FX_TEST_CAPS_PS20, "m4x4 oPos,v0,c0", 0},
        {FX_TEST_CAPS_PS14, "m4x4 oPos,v0,c4", 1},  // everything but pixel shader 2.0
        {FX_TEST_CAPS_DOT3, "m4x4 oPos,v0,c8", 2},
        {FX_CAPS_DOT3, "m4x4 oPos,v0,c12", 3},      // DOT3 without multitexture
        {FX_TEST_CAPS_BASIC, "m4x4 oPos,v0,c12", 3},
    };
    for (const Case &test : cases) {
        FxCompiled compiled(script, test.caps);
        EXPECT_EQ(compiled.ctx->technique, test.technique) << test.caps;
        Lines code = fx_vertex_instructions(compiled.text);
        // Stops before code[0] is read if no instruction came out.
        ASSERT_EQ(code.size(), 1u) << compiled.text;
        EXPECT_EQ(code[0], test.line);
        EXPECT_EQ(compiled.ctx->model2, test.technique == 0);
        // The vertex program's version follows the technique, not the card: the PS20 profile gets
        // vs.2.x because it chose Model2x.
        EXPECT_NE(compiled.text.find(test.technique == 0 ? "vs.2.x" : "vs.1.1"), std::string::npos);
    }
}

TEST(FxCompile, NoTechniqueLeavesTheDeclarations) {
    // The only technique needs pixel shader 2.0, which this profile lacks. The compile still
    // yields a text, made of the declaration and an empty line, and -1 marks that nothing was
    // chosen.
    FxCompiled compiled("[DEFINES] VECTOR V; [TECHNIQUE] Model2x [PASS0] [POSITION] oPos=V; [END]",
                        FX_TEST_CAPS_PS14);
    EXPECT_EQ(compiled.text, "VECTOR V;\n\n");
    EXPECT_EQ(compiled.ctx->technique, -1);
}

TEST(FxCompile, PassesInheritVertexSectionsButNotStatesOrShaders) {
    // The script goes from PASS0 straight to PASS2. The gap is filled with a pass P1 that has no
    // sections of its own, which makes it show exactly what is inherited.
    FxCompiled compiled(
        "[VERTEXFORMAT] XYZ TEX0 [DEFINES] TEXTURE T; [TECHNIQUE] Shaders "
        "[PASS0] [POSITION] oPos=iPos; [SHADER] Out=sample(0,Tex0); [RENDER_STATE] Blend True "
        "[PASS2] [MAPPING0] oTexture0=iTexture0; [RENDER_STATE] Cull Cw [END]",
        FX_TEST_CAPS_PS14);
    Lines lines = fx_text_lines(compiled.text);
    std::string text = compiled.text;
    size_t p1 = text.find("PASS P1"), p2 = text.find("PASS P2");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    // The text is cut at the pass headings, since a search over the whole text could not tell
    // which pass a line belongs to.
    std::string pass0 = text.substr(0, p1), pass1 = text.substr(p1, p2 - p1), pass2 = text.substr(p2);
    EXPECT_NE(pass0.find("AlphaBlendEnable = True;"), std::string::npos);
    EXPECT_NE(pass0.find("PixelShader ="), std::string::npos);
    // The blend state was given in pass 0 and must not be repeated here, unlike the position code
    // checked next.
    EXPECT_EQ(pass1.find("AlphaBlendEnable"), std::string::npos);
    EXPECT_NE(pass1.find("mov oPos,v0"), std::string::npos) << "pass 1 takes pass 0's [POSITION]";
    EXPECT_EQ(pass1.find("PixelShader ="), std::string::npos);
    EXPECT_NE(pass2.find("mov oPos,v0"), std::string::npos);
    // The mapping given in pass 2 is added to the inherited position code and does not replace it.
    EXPECT_NE(pass2.find("mov oT0,v7"), std::string::npos);
    EXPECT_NE(pass2.find("CullMode = Cw;"), std::string::npos);
    EXPECT_EQ(pass2.find("PixelShader ="), std::string::npos);
}

TEST(FxCompile, ModelTwoPixelProgramEndsWithTheColourMove) {
    // One script for both pixel models; %s takes the technique's name.
    const char *script =
        "[VERTEXFORMAT] XYZ DIFFUSE TEX0 [DEFINES] PSCONST k=1,1,1,1; TEXTURE A; TEXTURE B; "
        "[TECHNIQUE] %s [PASS0] [DIFFUSE] oDiffuse=iDiffuse; [MAPPING0] oTexture0=iTexture0; "
        "[MAPPING1] oTexture1=iTexture0; [SHADER] Out=sample(0,Tex0); [PASS1] [SHADER] "
        "Out=Diffuse; [END]";
    char text[1024];
    snprintf(text, sizeof text, script, "Model2x");
    FxCompiled model2(text, FX_TEST_CAPS_PS20);
    // The script's own constant takes c0, so the built-in vectors follow from c1. The inputs and
    // samplers are declared before the first instruction, and the final move copies r0, where Out
    // is kept, to the colour output.
    const std::string expected_head =
        "      ps.2.x\n      \n      def  c0, 1.00000000,1.00000000,1.00000000,1.00000000\n"
        "      def  c1, -1.5500992e-006f, -2.1701389e-005f,  0.0026041667f, 0.00026041668f\n"
        "      def  c2, -0.020833334f, -0.12500000f, 1.0f, 0.50000000f\n"
        "      def  c3, 0.5f,0.5f,0.5f,0.0f\n      \n      dcl v0\n      dcl t0\n      dcl t1\n"
        "      \n      dcl_2d s0\n      dcl_2d s1\n      \n      texld r0,t0,s0\n"
        "      mov oC0,r0\n    };\n";
    EXPECT_NE(model2.text.find(expected_head), std::string::npos) << model2.text;
    // The second pixel program adds no second Depth alias.
    EXPECT_EQ(model2.ctx->limit_failed, 0) << model2.ctx->limit_error;
    EXPECT_EQ(model2.ctx->output_alias_count, 16);

    // Under ps.1.4 the same script gets no built-in vectors, no declarations and no closing move,
    // because r0 itself is the result there.
    snprintf(text, sizeof text, script, "Shaders");
    FxCompiled model1(text, FX_TEST_CAPS_PS14);
    EXPECT_EQ(model1.text.find("oC0"), std::string::npos);
    EXPECT_NE(model1.text.find("      ps.1.4\n      \n      def  c0, 1.00000000,1.00000000,1.00000000,"
                               "1.00000000\n      \n      texld r0,t0\n    };\n"),
              std::string::npos)
        << model1.text;
}

TEST(FxCompile, PixelConstantsAreDefinedUpToTheModelsRegisterFile) {
    std::string defines;
    // p0 to p9 would fill c0 to c9, two more than ps.1.4 has.
    for (int i = 0; i < 10; i++) defines += "PSCONST p" + std::to_string(i) + "=1;";
    std::string script = "[VERTEXFORMAT] XYZ [DEFINES] " + defines +
                         " [TECHNIQUE] %s [PASS0] [POSITION] oPos=iPos; [SHADER] Out=p9; [END]";
    // The replacement is made on a copy, so that the script keeps its %s for the second compile.
    // Under ps.2.x the ten constants end at c9 and the built-in vectors take c10 to c12.
    FxCompiled model2(std::string(script).replace(script.find("%s"), 2, "Model2x").c_str(), FX_TEST_CAPS_PS20);
    EXPECT_NE(model2.text.find("def  c12, 0.5f,0.5f,0.5f,0.0f"), std::string::npos) << "zerocinq";
    FxCompiled model1(std::string(script).replace(script.find("%s"), 2, "Shaders").c_str(), FX_TEST_CAPS_PS14);
    // The definitions stop at the last register of the model: p7 is still written as c7, and
    // nothing is written for p8.
    EXPECT_NE(model1.text.find("def  c7,"), std::string::npos);
    EXPECT_EQ(model1.text.find("def  c8,"), std::string::npos) << "ps.1.4 has c0 to c7";
}

TEST(FxCompile, JoiningIndentsByBraces) {
    FxTestContext c;
    // The lines are added without indentation, which is worked out only when they are joined.
    for (const char *line : {"A", "{", "B", "", "}"})
        fx_line_appendf(c.ctx, &c.ctx->lines, "%s", line);
    char *text = fx_effect_text(c.ctx);
    // An opening brace indents the lines after it, and a closing one moves back before it is
    // written itself. An empty line inside the braces still gets its two blanks.
    EXPECT_STREQ(text, "A\n{\n  B\n  \n}\n");
    // The joined text is allocated for the caller, who releases it with free.
    free(text);
    // Joining reads the list and leaves its five lines in place.
    EXPECT_EQ(c.ctx->lines.count, 5);
}

// ---- Statements and expressions ----

struct CodeCase {
    // The [DEFINES] text. Its order fixes the registers: a VECTOR takes one, a MATRIX four, an
    // array of matrices four per element, and the built-in vectors follow.
    const char *defines;
    const char *statements;
    // The complete instruction list in order, so an extra or missing line fails too.
    Lines code;
};

// Runs a row through vertex_code, as vs.1.1 unless told otherwise, and names the statements when
// it fails.
void check_code(const CodeCase &test, bool model2 = false) {
    EXPECT_EQ(vertex_code(test.defines, test.statements, model2), test.code) << test.statements;
}

// The first term is compiled into the destination, which then collects the others: x=A+B*C moves A
// to r0 and adds the product from r1. That would destroy the value of a destination that is also
// read, so u=u+A*B collects in r2 and moves the sum to r0 last.
TEST(FxCompile, StatementsAndOperators) {
    // Inputs have fixed registers here: iPos v0, iWeights v1, iWIndices v2, iNorm v3. Constants
    // shift with the defines: the second built-in vector is c1 without any and c5 after one
    // matrix. m3x3 writes only xyz, hence the extra move into w. Dividing by an operand without a
    // component uses its w. P[2] is c8, as each matrix takes four registers, and an index read
    // from a vertex needs a0 loaded first.
    const CodeCase cases[] = {
        // Destinations take r0, r1 ... in order of first appearance.
        {"VECTOR V;", "a=V; b=a; a=b;", {"mov r0,c0", "mov r1,r0", "mov r0,r1"}},
        // A statement ending in "=" moves "null", which the assembler rejects.
        {"", "x=;", {"mov r0,null"}},
        {"VECTOR A; VECTOR B;", "x=A+B;", {"add r0,c0,c1"}},
        {"VECTOR A; VECTOR B; VECTOR C;", "x=A+B*C;", {"mov r0,c0", "mul r1,c1,c2", "add r0,r0,r1"}},
        // The destination is read: the sum goes through an accumulator.
        {"VECTOR A; VECTOR B;", "u=A; u=u+A*B;",
         {"mov r0,c0", "mov r2,r0", "mul r1,c0,c1", "add r2,r2,r1", "mov r0,r2"}},
        // A masked destination: the temporaries carry its mask.
        {"VECTOR A; VECTOR B; VECTOR C;", "x.xy=A+B*C;",
         {"mov r0.xy,c0", "mul r1.xy,c1,c2", "add r0.xy,r0,r1"}},
        {"VECTOR A; VECTOR B; VECTOR C;", "x.yz=A*B+C;", {"mul r1.yz,c0,c1", "add r0.yz,r1,c2"}},
        {"VECTOR A; VECTOR B;", "x=A/B;", {"rcp r1,c1.w", "mul r0,c0,r1"}},
        {"VECTOR A; VECTOR B;", "x=A/B.y;", {"rcp r1,c1.y", "mul r0,c0,r1"}},
        {"VECTOR A; VECTOR B;", "x=A|B;", {"dp3 r0,c0,c1"}},
        {"VECTOR A; VECTOR B;", "x=A^B;", {"mul r1,c0.yzxw,c1.zxyw", "mad r0,-c0.zxyw,c1.yzxw,r1"}},
        {"VECTOR A;", "T=A; T=iNorm^T;",
         {"mov r0,c0", "mul r2,v3.yzxw,r0.zxyw", "mad r1,-v3.zxyw,r0.yzxw,r2", "mov r0,r1"}},
        {"MATRIX M;", "x=iPos*4M;", {"m4x4 r0,v0,c0"}},
        {"MATRIX M;", "x=iPos; x=x*4M;", {"mov r0,v0", "m4x4 r1,r0,c0", "mov r0,r1"}},
        {"MATRIX M;", "N=iNorm*3M;", {"m3x3 r0.xyz,v3,c0", "mov r0.w,c5.x"}},
        {"MATRIX M;", "N.xy=iNorm*3M;", {"m3x3 r1.xyz,v3,c0", "mov r1.w,c5.x", "mov r0.xy,r1"}},
        // The skinning term: the weight times the product, compiled first.
        {"MATRIX P[3];", "x=iWeights.x*iPos*4P[iWIndices.x];",
         {"mov a0.x,v2.x", "m4x4 r1,v0,c[0+a0.x]", "mul r0,v1.x,r1"}},
        {"MATRIX P[3];", "x=iPos*4P[2];", {"m4x4 r0,v0,c8"}},
        // Parenthesised operands need no temporary.
        {"VECTOR A;", "x=(A);", {"mov r0,c0"}},
        {"VECTOR A; VECTOR B;", "x=(A)+(B);", {"add r0,c0,c1"}},
        // Named scalars read the built-in constant vectors.
        // No unary minus: "-a" subtracts a from an empty name, a temporary.
        {"", "x=-SCALAR_ONE;", {"sub r0,r1,c1.z"}},
        {"", "x=SCALAR_PI+SCALAR_1DIV5;", {"add r0,c1.w,c4.y"}},
        // Written temporaries are read in full, two digits included.
        {"", "r3=r10.xyz; r4=r12;", {"mov r3,r10.xyz", "mov r4,r12"}},
        {"", "ifelse.x=iPos.x;", {"mov r11.x,v0.x"}},
    };
    for (const CodeCase &test : cases) check_code(test);
}

TEST(FxCompile, MacroExpansion) {
    // tgt takes from "up" its part along v: dp3 gives their product in r4 and mad computes c0 - r4
    // * r2. N and then iNorm are passed, to show the parameter being copied from a temporary and
    // from an input. An empty technique name is accepted with basic capabilities.
    const char *script =
        "[VERTEXFORMAT] XYZ NORMAL [DEFINES] CONST up=0,-1,0; "
        "[MACROS]\nTangente(v)\n{\n t = tgt(up , v);\n t;\n}\n"
        "[TECHNIQUE] [PASS0] [POSITION] N=iNorm; T=Tangente(N); T=Tangente(iNorm); [END]";
    FxCompiled compiled(script, FX_TEST_CAPS_BASIC);
    // N r0, T r1; the parameter and the local lie above every temporary of
    // the calling statement, the body's temporaries above them.
    Lines expected = {"mov r0,v3",        "mov r2,r0", "dp3 r4,c0,r2", "mad r3,-r4,r2,c0",
                      "mov r1,r3",        "mov r2,v3", "dp3 r4,c0,r2", "mad r3,-r4,r2,c0",
                      "mov r1,r3"};
    EXPECT_EQ(fx_vertex_instructions(compiled.text), expected) << compiled.text;
}

TEST(FxCompile, MacroWithTwoParameters) {
    const char *script =
        "[VERTEXFORMAT] XYZ [DEFINES] VECTOR A; VECTOR B; "
        "[MACROS]\nMix(p,q)\n{\n m = p*q+p;\n m;\n}\n"
        "[TECHNIQUE] [PASS0] [POSITION] x=Mix(A,B); [END]";
    // The destination x is r0, the parameters p and q are r1 and r2, the local m is r3 and the
    // product r4. The arguments are copied first, so the body works on registers of its own.
    FxCompiled compiled(script, FX_TEST_CAPS_BASIC);
    Lines expected = {"mov r1,c0", "mov r2,c1", "mul r4,r1,r2", "add r3,r4,r1", "mov r0,r3"};
    EXPECT_EQ(fx_vertex_instructions(compiled.text), expected) << compiled.text;
    // The expansion must also stay within the compiler's limits, not merely give the right lines.
    EXPECT_EQ(compiled.ctx->limit_failed, 0);
}

TEST(FxCompile, PhaseStatement) {
    // The phase line goes in above the two sample reads although the script writes it after them,
    // so both reads, whose coordinates come from registers, fall in the second phase.
    EXPECT_EQ(pixel_code("TEXTURE T;", "r1=sample(1,r2); r2=sample(2,r1); phase;", false),
              (Lines{"phase", "texld r1,r2", "texld r2,r1"}));
    // After an ordinary move the phase line stays where the script puts it.
    EXPECT_EQ(pixel_code("TEXTURE T;", "Out=Tex0; phase;", false), (Lines{"mov r0,t0", "phase"}));
    // ps.2.x has no phase instruction, so the statement leaves no line; the colour move is the
    // usual ending of that model.
    EXPECT_EQ(pixel_code("TEXTURE T;", "Out=Tex0; phase;", true), (Lines{"mov r0,t0", "mov oC0,r0"}));
}

TEST(FxCompile, PixelIntrinsics) {
    // Out is r0, so another name starts at r1. ps.1.4 has _bx2 as an operand modifier; ps.2.x must
    // spell it out, subtracting the 0.5 in c2 and doubling, so that 0.75 becomes 0.5. Likewise
    // ps.2.x names the sampler in texld and reads coordinates with a plain mov. For sin the angle
    // is first brought into one period by mad, frc and mad, as sincos needs, and the result passes
    // through r2 because x is also the argument.
    struct Case {
        const char *statements;
        bool model2;
        Lines code;
    } cases[] = {
        {"Out=sample(0,Tex0);", false, {"texld r0,t0"}},
        {"Out=sample(0,Tex0);", true, {"texld r0,t0,s0", "mov oC0,r0"}},
        {"x=sample(1,Tex1); Out=x;", false, {"texld r1,t1", "mov r0,r1"}},
        {"tmp=coord(Tex1); Out=tmp;", false, {"texcrd r1.rgb,t1", "mov r0,r1"}},
        {"r1.zw=coord(Tex1);", false, {"texcrd r1.zw,t1"}},
        {"r1=coord(Tex1);", true, {"mov r1,t1", "mov oC0,r0"}},
        {"tmp=dotbx2(Tex0,Specular);", false, {"dp3 r1,t0_bx2,v1_bx2"}},
        {"tmp=dotbx2(Tex0,Specular);", true,
         {"sub r2,t0,c2", "sub r3,v1,c2", "add r2,r2,r2", "add r3,r3,r3", "dp3 r1,r2,r3",
          "mov oC0,r0"}},
        {"x=lerp_sat(Tex0,Tex1,Diffuse);", false, {"lrp_sat r1,t0,t1,v0"}},
        {"x=lerp(Tex0,Tex1,Diffuse);", false, {"lrp r1,t0,t1,v0"}},
        {"x=Tex0; x=sin(x);", true,
         {"mov r1,t0", "mad r3.x,r1.x,c3.x,c3.y", "frc r3.x,r3.x", "mad r3.x,r3.x,c3.z,c3.w",
          "sincos r2.y,r3.x,c0,c1", "mov r1,r2.y", "mov oC0,r0"}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(pixel_code("TEXTURE T;", test.statements, test.model2), test.code)
            << test.statements << (test.model2 ? " ps.2.x" : " ps.1.4");
}

// Lines of each intrinsic with operand arguments, into a plain and into a
// masked destination.
TEST(FxCompile, IntrinsicLineCounts) {
    // Only the number of lines is compared, as a cheap guard over the long expansions;
    // IntrinsicForms checks the exact text of the shorter ones.
    struct Case {
        const char *call;
        // Lines when the whole register is written.
        size_t plain;
        // Lines when only x is written. floor works component by component, two lines each, so it
        // falls from 8 to 2. normal_interpolation grows from 4 to 5, since its matrix product goes
        // to a temporary and needs a move to reach the masked destination.
        size_t masked;
    } cases[] = {
        {"sin(A)", 22, 21},  {"cos(A)", 22, 21},  {"tan(A)", 13, 12},    {"atan(A)", 21, 20},
        {"asin(A)", 21, 20}, {"acos(A)", 22, 21}, {"normalise(A)", 3, 3}, {"norme(A)", 3, 3},
        {"inv(A)", 2, 2},    {"floor(A)", 8, 2},  {"tgt(A,B)", 2, 2},     {"tangent(A,B)", 2, 2},
        {"equation(A,B)", 2, 2}, {"plane(A,B)", 3, 3}, {"lit(A)", 1, 1},  {"log2(A)", 1, 1},
        {"exp2(A)", 1, 1},   {"abs(A)", 1, 1},    {"max(A,B)", 1, 1},     {"min(A,B)", 1, 1},
        {"sge(A,B)", 1, 1},  {"slt(A,B)", 1, 1},  {"rcp(A)", 1, 1},       {"reciprocal(A)", 1, 1},
        {"frac(A)", 1, 1},   {"rsq(A)", 2, 2},    {"dot(A,B)", 1, 1},     {"mul(A,B)", 1, 1},
        {"interpolation(A,B,A.x,B.y,M)", 3, 3},   {"normal_interpolation(A,B,A.x,B.y,M)", 4, 5},
    };
    for (const Case &test : cases) {
        // The matrix is there for the two interpolation calls; the other rows leave it unused.
        std::string defines = "VECTOR A; VECTOR B; MATRIX M;";
        EXPECT_EQ(vertex_code(defines, std::string("x=") + test.call + ";").size(), test.plain)
            << test.call;
        EXPECT_EQ(vertex_code(defines, std::string("x.x=") + test.call + ";").size(), test.masked)
            << test.call << " masked";
    }
}

TEST(FxCompile, IntrinsicForms) {
    // An argument that is an expression is first compiled into a temporary, which moves the later
    // ones up: normalise(A+B) works in r2 instead of r1. floor subtracts the fraction that expp
    // leaves in y, so 2.75 loses 0.75 and gives 2. equation stores A with -A.B in w, and plane
    // sets the point's w to 1 before dp4, which gives A.P - A.B, zero for a point on the plane.
    const CodeCase cases[] = {
        {"", "N=normalise(iNorm);", {"dp3 r1,v3,v3", "rsq r1,r1.w", "mul r0,v3,r1"}},
        {"VECTOR A; VECTOR B;", "x=normalise(A+B);",
         {"add r1,c0,c1", "dp3 r2,r1,r1", "rsq r2,r2.w", "mul r0,r1,r2"}},
        {"VECTOR U;", "tmp.x=inv(U);", {"dp3 r1,c0,c0", "rsq r0.x,r1.w"}},
        {"", "s=iPos; s.z=abs(s.z);", {"mov r0,v0", "max r0.z,r0.z,-r0.z"}},
        {"VECTOR A; VECTOR B; VECTOR C;", "x=max(A+B,C);", {"add r1,c0,c1", "max r1,r1,c2", "mov r0,r1"}},
        {"VECTOR A; VECTOR B; VECTOR C;", "x=max(A,B+C);", {"add r1,c1,c2", "max r1,c0,r1", "mov r0,r1"}},
        {"VECTOR A; VECTOR B; VECTOR C;", "x=sge(A+B,C);", {"add r0,c0,c1", "sge r0,r0,c2"}},
        {"VECTOR A; VECTOR B;", "s=A; s=slt(s.xxxx,B);", {"mov r0,c0", "slt r0,r0.xxxx,c1"}},
        {"VECTOR A; VECTOR B;", "x=rsq(A+B);", {"add r0,c0,c1", "rsq r1,r0.w", "mov r0,r1"}},
        {"VECTOR A;", "y=floor(A);",
         {"expp r1.y,c0.x", "add r0.x,-r1.y,c0.x", "expp r1.y,c0.y", "add r0.y,-r1.y,c0.y",
          "expp r1.y,c0.z", "add r0.z,-r1.y,c0.z", "expp r1.y,c0.w", "add r0.w,-r1.y,c0.w"}},
        {"VECTOR A;", "x=log2(A); y=exp2(A.y);", {"log r0,c0.w", "exp r1,c0.y"}},
        {"VECTOR I; MATRIX W;", "N=normal_interpolation(iNorm,iNorm2,I.x,I.y,W);",
         {"mul r1.xyz,v3,c0.x", "mad r1.xyz,v4,c0.y,r1", "m3x3 r0.xyz,r1,c1", "mov r0.w,c6.x"}},
        {"VECTOR I; MATRIX W;", "P=interpolation(iPos,iPos2,I.x,I.y,W);",
         {"mul r1,v0,c0.x", "mad r1,v1,c0.y,r1", "m4x4 r0,r1,c1"}},
        {"VECTOR A; VECTOR B;", "w=equation(A,B); s=plane(B,w);",
         {"dp3 r0,c0,-c1", "mov r0.xyz,c0", "mov r2,c1", "mov r2.w,c3.z", "dp4 r1,r2,r0"}},
        // A name that begins with an intrinsic name is that intrinsic.
        // (a call without its arguments, reported as a failure of the compile)
        {"VECTOR minimum;", "x=minimum;", {"min r0,r1,r1"}},
    };
    for (const CodeCase &test : cases) check_code(test);
}

TEST(FxCompile, OperandFormatter) {
    // W takes c0 to c3, the palette 22 x 4 registers from c4 to c91 and V c92. The built-in
    // vectors follow at c93 and c94, which the expected operands rely on.
    FxCompiled compiled("[DEFINES] MATRIX W; MATRIX PALETTE[22]; VECTOR V; [TECHNIQUE] [END]", 0);
    EffectCompiler *ctx = compiled.ctx;
    // Formatting an indexed operand appends the line that loads a0, so the context needs a list to
    // write to, although no program is being compiled here.
    ctx->current_lines = &ctx->lines;
    int before = ctx->lines.count;
    struct Case {
        // The rows share one context and their order matters: SCALAR_ONE.x takes r0 as a new name,
        // so fresh becomes r1, and fresh.y finds that same r1 again. PALETTE[3] is 4 + 3 x 4 = 16.
        const char *operand;
        const char *text;
        int lines;  // address lines appended
    } cases[] = {
        {"-SCALAR_ONE", "-c94.z", 0},         // trigo_cst is the second built-in vector
        {"SCALAR_ONE.x", "r0.x", 0},          // not a named scalar: a new temporary
        {"r10.xyz", "r10.xyz", 0},
        {"r15", "r15", 0},
        {"-oPos", "-oPos", 0},
        {"PALETTE[iWIndices.x]", "c[4+a0.x]", 1},
        {"PALETTE[iWIndices.x].xyz", "c[4+a0.x].xyz", 1},
        {"PALETTE[3]", "c16", 0},
        {"ifelse.x", "r11.x", 0},
        {"fresh", "r1", 0},
        {"fresh.y", "r1.y", 0},
        {"1-V", "1-c92", 0},
        {"1-r2", "1-r2", 0},
        {"-r2.x", "-r2.x", 0},
    };
    for (const Case &test : cases) {
        fx_scratch_restart(ctx);
        // Forgets which index a0 holds. Without this the second palette row would find its index
        // already loaded and append no line.
        ctx->a0_index = nullptr;
        int lines = ctx->lines.count;
        EXPECT_STREQ(fx_format_operand(ctx, test.operand), test.text) << test.operand;
        EXPECT_EQ(ctx->lines.count - lines, test.lines) << test.operand;
    }
    EXPECT_STREQ(ctx->lines.last->value.text, "mov a0.x,v2.x");
    // One load for each of the two rows with a vertex index, and none from the others.
    EXPECT_EQ(ctx->lines.count - before, 2);
}

// The mistaken match costs a register and a move but not the result: r2 starts as Attenuation,
// gains B*B from r1 and is copied to r0 at the end.
TEST(FxCompile, DestinationIsReadBySubstring) {
    // "u" occurs in "Attenuation": the sum goes through an accumulator.
    check_code({"VECTOR Attenuation; VECTOR B;", "u=Attenuation+B*B;",
                {"mov r2,c0", "mul r1,c1,c1", "add r2,r2,r1", "mov r0,r2"}});
}

TEST(FxCompile, NoDoubledDeclarationsUnderModelTwo) {
    // In vs.2.x the inputs are numbered in the order of the vertex format, so the normal is v1 and
    // the colour v2, whereas vs.1.1 keeps the normal at v3. The multiplication must use the same
    // numbers as the declarations.
    FxCompiled compiled("[VERTEXFORMAT] XYZ NORMAL DIFFUSE TEX0 [TECHNIQUE] Model2x [PASS0] "
                        "[POSITION] oPos=iPos; [DIFFUSE] oDiffuse=iDiffuse*iNorm; [END]",
                        FX_TEST_CAPS_PS20);
    EXPECT_NE(compiled.text.find("dcl_normal v1\n"), std::string::npos);
    EXPECT_NE(compiled.text.find("dcl_color0 v2\n"), std::string::npos);
    EXPECT_NE(compiled.text.find("mul oD0,v2,v1"), std::string::npos);
}

TEST(FxCompile, SelfCallingMacroIsAFailureNotACrash) {
    // The body of Loop calls Loop again with no end condition, so only the compiler's own limit
    // can stop the expansion.
    FxCompiled compiled("[VERTEXFORMAT] XYZ [MACROS]\nLoop(v)\n{\n w = Loop(v);\n w;\n}\n"
                        "[TECHNIQUE] [PASS0] [POSITION] x=Loop(iPos); oPos=x; [END]",
                        FX_TEST_CAPS_BASIC);
    EXPECT_TRUE(compiled.ctx->limit_failed);
    // A depth of zero shows that the nested expansions were all left again after the failure and
    // did not just stop halfway.
    EXPECT_EQ(compiled.ctx->macro_depth, 0);
}

// Macros that call another twice double the expansions at every depth: 2^16
// of them from one self-call took 12 seconds and 1.8 GB. What the expansions
// of a compile make is bounded, the first capacity failure named.
TEST(FxCompile, MacroExpansionsAreBoundedInSize) {
    // Each call of Square adds three lines to the count, which the two totals below are built on.
    const std::string square = "[VERTEXFORMAT] XYZ [MACROS]\nSquare(v)\n{\n w = v*v;\n w;\n}\n";
    std::string calls;
    // 2000 calls at three lines each make 6000, well above the 4096 allowed.
    for (int i = 0; i < 2000; i++) calls += "x=Square(iPos); ";
    struct Case {
        const char *name;
        std::string script;
        // The exact text of the first limit reached; later failures of the same compile must not
        // overwrite it.
        const char *message;
    } cases[] = {
        // The temporaries of the nested calls run out first.
        {"a self-call twice over",
         "[VERTEXFORMAT] XYZ [MACROS]\nTwice(v)\n{\n w = Twice(v) + Twice(v);\n w;\n}\n"
         "[TECHNIQUE] [PASS0] [POSITION] x=Twice(iPos); oPos=x; [END]",
         "Error: the program needs more than 12 temporary registers"},
        {"2000 calls", square + "[TECHNIQUE] [PASS0] [POSITION] " + calls + "oPos=x; [END]",
         "Error: Square: macro expansions make more than 4096 lines"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FxCompiled compiled(c.script.c_str(), FX_TEST_CAPS_BASIC);
        EXPECT_STREQ(compiled.ctx->limit_error, c.message);
        EXPECT_EQ(compiled.ctx->macro_depth, 0);
        // The count may run slightly past the maximum before the compile stops, so a margin of 64
        // lines is allowed.
        EXPECT_LT(compiled.ctx->macro_lines, FX_MACRO_MAX_LINES + 64);
        // The text must stay below 1 MiB, so a failed compile does not leave a huge output either.
        EXPECT_LT(compiled.text.size(), (size_t)1 << 20);
    }
    // Within the bound every call is expanded: 1300 calls of a parameter's
    // move, a product and the expansion itself.
    calls.resize(calls.size() * 1300 / 2000);
    // The 2000 statements are equally long, so cutting the string to 1300/2000 of its size ends
    // exactly between two of them.
    FxCompiled whole((square + "[TECHNIQUE] [PASS0] [POSITION] " + calls + "oPos=x; [END]").c_str(),
                     FX_TEST_CAPS_BASIC);
    EXPECT_EQ(whole.ctx->limit_failed, 0) << whole.ctx->limit_error;
    // 3 x 1300 = 3900 lines, below 4096. The exact count shows that no call was dropped on the
    // way.
    EXPECT_EQ(whole.ctx->macro_lines, 3 * 1300);
}

}  // namespace
