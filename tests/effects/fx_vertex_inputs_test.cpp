// Register alias tables and the head of a pass's vertex program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_script.h"
#include "effects/fx_tables.h"
#include "effects/fx_vertex_inputs.h"
#include "tests/effects/fx_support.h"

namespace {

using Lines = std::vector<std::string>;

// The tests turn a script into the head of its vertex program and check the constant bindings, the
// declarations and the alias rows left in the context. prologue runs the compile steps by hand up
// to that head and returns the context's lines. The context outlives the call, so input and output
// can then look up which register a script name stands for. Shader model 1 gives an input a fixed
// register, while model 2 numbers the inputs by what the vertex format holds, and many of the
// expected values follow from that difference.
struct Compiler : FxTestContext {
    // Reads the script, records its first technique for a device that has
    // everything, and returns the vertex-program head of one pass.
    Lines prologue(const char *script) {
        FxFrontEnd fe;
        fx_read_script(ctx, script, &fe);
        // The built-ins are added after the script has been read, so they take the registers
        // behind the script's own defines.
        fx_append_builtin_constants(ctx);
        // As a caps word, -1 has all bits set, so no capability test can rule a technique out.
        int32_t t = fx_choose_technique(&fe, -1);
        if (t >= 0) fx_record_technique(ctx, &fe, t);
        // The vertex format lives in the front end, so the head has to be written before
        // fx_front_end_free.
        fx_vertex_prologue(ctx, fe.vertex_format);
        fx_front_end_free(&fe);
        return fx_context_lines(ctx);
    }
    std::string input(const char *name) {
        const AliasEntry *row = fx_find_input_alias(ctx, name);
        return row ? row->reg : "<none>";
    }
    // Uses the general symbol lookup, so it also answers for names such as Specular and Tex3,
    // which map to v1 and t3.
    std::string output(const char *name) {
        const AliasEntry *row = fx_find_symbol(ctx, name);
        return row ? row->reg : "<none>";
    }
};

// The seven lines between the constant bindings and the version line. Other tests use its size to
// work out where the version line stands.
const Lines block_head = {"", "VertexShader =", "decl", "{", "}", "asm", "{"};

Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// VIEWPROJ covers registers 0 to 3 and is bound as a block of four, Light follows at 4 and the
// built-ins at 5 to 9. The normal is v3 and the texture v7 although nothing uses the inputs in
// between.
TEST(FxVertexInputs, Model1HeaderExample) {
    Compiler c;
    Lines lines = c.prologue(
        "[VERTEXFORMAT] XYZ NORMAL TEX0 [DEFINES] MATRIX VIEWPROJ; VECTOR Light; [TECHNIQUE] [END]");
    Lines expected = concat({
        {"", "VertexShaderConstant4[0] = <VIEWPROJ>;", "VertexShaderConstant1[4] = <Light>;",
         "VertexShaderConstant1[5] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };",
         "VertexShaderConstant1[6] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };",
         "VertexShaderConstant1[7] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };",
         "VertexShaderConstant1[8] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };",
         "VertexShaderConstant1[9] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };"},
        block_head,
        {"vs.1.1", "dcl_position v0", "dcl_normal v3", "dcl_texcoord0 v7"},
    });
    EXPECT_EQ(lines, expected);
}

// An input keeps its register whichever others are present. MORPH puts the second position in v1
// and the second normal in v4, and its texture declaration has no number.
TEST(FxVertexInputs, Model1Declarations) {
    struct Case {
        const char *format;
        Lines dcl;
    } cases[] = {
        {"", {}},
        {"XYZ BLEND NORMAL DIFFUSE SPECULAR TEX0 TEX1 TEX2",
         {"dcl_position v0", "dcl_blendweight v1", "dcl_blendindices v2", "dcl_normal v3",
          "dcl_color0 v5", "dcl_color1 v6", "dcl_texcoord0 v7", "dcl_texcoord1 v8", "dcl_texcoord2 v9"}},
        {"MORPH XYZ NORMAL TEX0",
         {"dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v3", "dcl_normal1 v4", "dcl_texcoord v7"}},
    };
    for (const Case &test : cases) {
        Compiler c;
        std::string script = std::string("[VERTEXFORMAT] ") + test.format + " [TECHNIQUE] [END]";
        Lines lines = c.prologue(script.c_str());
        // The empty line and the five built-in constants stand before the block head.
        ASSERT_GE(lines.size(), 7u + block_head.size());
        EXPECT_EQ(lines[6 + block_head.size()], "vs.1.1");
        Lines dcl(lines.begin() + 7 + block_head.size(), lines.end());
        EXPECT_EQ(dcl, test.dcl) << test.format;
    }
}

// The format names just XYZ, yet the other inputs resolve too. iPos2 and iWeights share v1, the
// register that a morph uses for its second position and a blend for its weights.
TEST(FxVertexInputs, Model1AliasesMapEveryInputWhateverTheFormat) {
    Compiler c;
    c.prologue("[VERTEXFORMAT] XYZ [TECHNIQUE] [END]");
    EXPECT_EQ(c.input("iSpecular"), "v6");
    EXPECT_EQ(c.input("iPos2"), "v1");
    EXPECT_EQ(c.input("iWeights"), "v1");
    EXPECT_EQ(c.input("iTexture2"), "v9");
    EXPECT_EQ(c.input("Address"), "a0.x");
    EXPECT_EQ(c.output("oPos"), "oPos");
    EXPECT_EQ(c.output("oDiffuse"), "oD0");
    EXPECT_EQ(c.output("oTexture4"), "oT4");
    EXPECT_EQ(c.output("Specular"), "v1");
    EXPECT_EQ(c.output("Tex3"), "t3");
    EXPECT_EQ(c.output("oT0"), "<none>");
    EXPECT_EQ(c.output("ipos"), "<none>") << "aliases are case-sensitive";
}

// Registers are handed out without the fixed gaps of model 1. Blend weights and indices come
// before the normal even when the format lists them after it, which moves the normal from v1 to
// v3. Texture aliases count on from the register of set 0: with that at v2, iTexture2 is v4 even
// if the format has TEX0 alone, and a lone TEX1 is declared as v3.
TEST(FxVertexInputs, Model2DeclarationsAndAliases) {
    struct Case {
        const char *format;
        Lines dcl;
        std::vector<std::pair<const char *, const char *>> aliases;
    } cases[] = {
        {"XYZ NORMAL TEX0",
         {"dcl_position v0", "dcl_normal v1", "dcl_texcoord0 v2"},
         {{"iPos", "v0"}, {"iNorm", "v1"}, {"iDiffuse", "v1"}, {"iTexture0", "v2"}, {"iTexture2", "v4"}}},
        {"XYZ NORMAL BLEND TEX0",
         {"dcl_position v0", "dcl_blendweight v1", "dcl_blendindices v2", "dcl_normal v3", "dcl_texcoord0 v4"},
         {{"iWeights", "v1"}, {"iWIndices", "v2"}, {"iNorm", "v3"}, {"iTexture0", "v4"}, {"iTexture2", "v6"}}},
        {"XYZ DIFFUSE SPECULAR TEX1",
         {"dcl_position v0", "dcl_color0 v1", "dcl_texcoord1 v3"},
         {{"iDiffuse", "v1"}, {"iSpecular", "<none>"}, {"Address", "<none>"}}},
        {"MORPH NORMAL TEX0",
         {"dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v2", "dcl_normal1 v3", "dcl_texcoord v4"},
         {{"iPos2", "v1"}, {"iNorm2", "v3"}, {"iTexture0", "v4"}, {"iDiffuse", "<none>"}}},
        // Normal and colour together get a register each.
        {"XYZ NORMAL DIFFUSE TEX0",
         {"dcl_position v0", "dcl_normal v1", "dcl_color0 v2", "dcl_texcoord0 v3"},
         {{"iNorm", "v1"}, {"iDiffuse", "v2"}, {"iTexture0", "v3"}}},
        {"",
         {},
         {{"iPos", "v0"}}},
    };
    for (const Case &test : cases) {
        Compiler c;
        std::string script = std::string("[VERTEXFORMAT] ") + test.format + " [TECHNIQUE] MODEL2X [END]";
        Lines lines = c.prologue(script.c_str());
        auto version = std::find(lines.begin(), lines.end(), "vs.2.x");
        // Stops the test here, because the next line steps one past the version line and must not
        // do so from the end.
        ASSERT_NE(version, lines.end()) << test.format;
        EXPECT_EQ(Lines(version + 1, lines.end()), test.dcl) << test.format;
        for (const auto &alias : test.aliases)
            EXPECT_EQ(c.input(alias.first), alias.second) << test.format << " " << alias.first;
    }
}

// The second call gets the same format as the script, so an equal row count shows that the inputs
// are replaced. If they were appended, the table would grow with each pass.
TEST(FxVertexInputs, Model2PrologueRebuildsTheInputsEveryPass) {
    Compiler c;
    c.prologue("[VERTEXFORMAT] XYZ NORMAL [TECHNIQUE] MODEL2X [END]");
    int32_t rows = c.ctx->input_alias_count;
    fx_vertex_prologue(c.ctx, FX_FORMAT_XYZ | FX_FORMAT_NORMAL);
    EXPECT_EQ(c.ctx->input_alias_count, rows);
}

// 96 registers of defines push the built-in vectors past what vs.1.1 binds.
TEST(FxVertexInputs, ConstantRegisterLimits) {
    // M fills registers 0 to 95, with M23 starting at 92, and the built-ins get 96 to 100. Model 1
    // leaves those out of its bindings, while model 2 binds them through to the last.
    const char *script_model1 = "[DEFINES] MATRIX M[24]; [TECHNIQUE] [END]";
    const char *script_model2 = "[DEFINES] MATRIX M[24]; [TECHNIQUE] MODEL2X [END]";
    Compiler c1, c2;
    Lines model1 = c1.prologue(script_model1);
    Lines model2 = c2.prologue(script_model2);
    // Compares the start of a line only, so a check can name a register without spelling out its
    // values.
    auto bound = [](const Lines &lines, const std::string &prefix) {
        for (const std::string &line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    };
    EXPECT_TRUE(bound(model1, "VertexShaderConstant4[92] = <M23>;"));
    EXPECT_FALSE(bound(model1, "VertexShaderConstant1[96]"));
    EXPECT_TRUE(bound(model2, "VertexShaderConstant1[96] = { 3.14159274f"));
    EXPECT_TRUE(bound(model2, "VertexShaderConstant1[100] = { -0.33333334f"));
}

// Last starts at 94 and reaches 97, across the limit of 96. The starting register decides, so the
// matrix is bound as a whole and not cut or dropped.
TEST(FxVertexInputs, MatrixStartingBelowTheLimitIsBoundWhole) {
    Compiler c;
    Lines lines = c.prologue("[DEFINES] VECTOR V[94]; MATRIX Last; [TECHNIQUE] [END]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "VertexShaderConstant4[94] = <Last>;"), lines.end());
}

TEST(FxVertexInputs, OutputAliasTableStaysWithinItsRows) {
    Compiler c;
    // Set by hand, as no script is read here that could select the model.
    c.ctx->model2 = 1;
    fx_register_aliases(c.ctx);
    EXPECT_EQ(c.ctx->output_alias_count, 15);
    EXPECT_TRUE(fx_output_alias_append(c.ctx, "Depth", "oDepth"));
    // The table is already full at this point, yet the repeat does not set limit_failed. A name
    // that is present must therefore be recognised before the room is checked. False alone does
    // not mean failure: it also stands for a row that already exists.
    EXPECT_FALSE(fx_output_alias_append(c.ctx, "Depth", "oDepth")) << "a second pixel program adds no row";
    EXPECT_EQ(c.ctx->output_alias_count, 16);
    EXPECT_FALSE(c.ctx->limit_failed);
    EXPECT_FALSE(fx_output_alias_append(c.ctx, "Extra", "oX"));
    EXPECT_EQ(c.ctx->output_alias_count, 16);
    EXPECT_TRUE(c.ctx->limit_failed);
    EXPECT_EQ(c.output("Depth"), "oDepth");
}

// Input rows may repeat a name, unlike the output rows above. The later row hides the earlier one.
TEST(FxVertexInputs, LookupsReturnTheLastMatchingRow) {
    Compiler c;
    fx_input_alias_append(c.ctx, "x", "v1");
    fx_input_alias_append(c.ctx, "x", "v2");
    EXPECT_EQ(c.input("x"), "v2");
}

}  // namespace
