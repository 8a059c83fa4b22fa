// The script front end: headers, techniques and passes, requirement and
// vertex-format sets, declarations, section bodies and technique choice.
#include <gtest/gtest.h>

#include <string>

#include "effects/fx_context.h"
#include "effects/fx_script.h"
#include "effects/fx_tables.h"
#include "tests/effects/fx_support.h"

namespace {

// The FxTestContext base is built first, so ctx is ready when the constructor reads the script. On
// the way out the destructor body frees the front end while the base, and with it ctx, still
// exists.
struct Reader : FxTestContext {
    FxFrontEnd fe{};
    explicit Reader(const char *script) { fx_read_script(ctx, script, &fe); }
    ~Reader() { fx_front_end_free(&fe); }
    std::string body(FxSectionKind kind, int t, int p) {
        const char *text = fe.bodies[kind][t][p];
        return text ? text : "<none>";
    }
    // The lookup leaves its result in ctx->found_index, which is read only after a hit. A miss
    // gives -1, so an index left over from an earlier lookup is not returned. The value is the
    // first register of the define, as the DEFINES test shows.
    int32_t reg(const char *name) { return fx_find_define(ctx, name) ? ctx->found_index : -1; }
};

// Words after [TECHNIQUE] are matched without regard to case, and their bits are combined with OR.
// Words with no bit of their own, such as "All" and "cards", add nothing, so the third technique
// asks for 0 and suits every set of capabilities.
TEST(FxScript, RequirementWordsInAnyCaseSetTheirBits) {
    Reader r("[Technique] Shaders [TECHNIQUE] Dot3 multitexture [TECHNIQUE] All cards "
             "[TECHNIQUE] Model2x SHADERS [END]");
    ASSERT_EQ(r.fe.technique_count, 4);
    EXPECT_EQ(r.fe.requirements[0], FX_REQUIRE_SHADERS);
    EXPECT_EQ(r.fe.requirements[1], FX_REQUIRE_DOT3 | FX_REQUIRE_MULTITEXTURE);
    EXPECT_EQ(r.fe.requirements[2], 0);
    EXPECT_EQ(r.fe.requirements[3], FX_REQUIRE_MODEL2X | FX_REQUIRE_SHADERS);
}

// The words of one header add up, and an unknown word such as FOO is passed over. A later header
// starts again from nothing instead of adding to the earlier one, which is why XYZ followed by a
// second header with NORMAL gives 0x8 and not 0xC.
TEST(FxScript, VertexFormatSets) {
    struct Case {
        const char *script;
        int32_t format;
    } cases[] = {
        {"[VERTEXFORMAT] xyz Normal TEX0 tex1 TEX2 DIFFUSE SPECULAR [END]", 0x4 | 0x8 | 0x40 | 0x80 | 0x100 | 0x10 | 0x20},
        {"[VERTEXFORMAT] XYZ BLEND FOO [END]", 0x4 | 0x8000},
        {"[VERTEXFORMAT] MORPH [END]", 0x20000},
        {"[VERTEXFORMAT] XYZ [VERTEXFORMAT] NORMAL [END]", 0x8},
        // A [VERTEXFORMAT] that runs to the end of the script gives an empty set.
        {"[VERTEXFORMAT] XYZ NORMAL", 0},
        {"[VERTEXFORMAT] XYZ [TECHNIQUE] [VERTEXFORMAT] NORMAL", 0},
    };
    for (const Case &test : cases) {
        Reader r(test.script);
        EXPECT_EQ(r.fe.vertex_format, test.format) << test.script;
    }
}

// A pass count is the highest pass number used plus one, not the number of headers: technique C
// has only [PASS2] and still counts 3, with passes 0 and 1 left empty.
TEST(FxScript, PassCounts) {
    Reader r("[TECHNIQUE] A [PASS0] [POSITION] a=b; [PASS1] [POSITION] c=d; "
             "[TECHNIQUE] B [PASS0] [POSITION] e=f; "
             "[TECHNIQUE] C [PASS2] [DIFFUSE] g=h; [END]");
    EXPECT_EQ(r.fe.pass_counts[0], 2);
    EXPECT_EQ(r.fe.pass_counts[1], 1) << "a technique with only [PASS0] has one pass";
    EXPECT_EQ(r.fe.pass_counts[2], 3);
}

// The first [TECHNIQUE] header takes index 0 as well, so the section before it and the one after
// it meet in the same slot. Opening the technique must not clear what was already stored there.
TEST(FxScript, SectionsBeforeTheFirstTechniqueBelongToTechniqueZero) {
    Reader r("[POSITION] oPos = iPos; [TECHNIQUE] [DIFFUSE] oDiffuse=iDiffuse; [END]");
    EXPECT_EQ(r.fe.technique_count, 1);
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 0, 0), "oPos=iPos\n");
    EXPECT_EQ(r.body(FX_SECTION_DIFFUSE, 0, 0), "oDiffuse=iDiffuse\n");
}

// Bodies are kept by kind, technique and pass. A new [TECHNIQUE] sets the pass back to 0:
// [SPECULAR] has no pass header of its own, and it lands in pass 0 of technique 1 although the
// pass before it was 1.
TEST(FxScript, SectionBodiesByTechniqueAndPass) {
    Reader r("[TECHNIQUE] [PASS0] [POSITION] a=b; [MAPPING4] m=n; [SHADER] Out=Tex0; "
             "[PASS1] [MAPPING0] c=d; [POSITION] x=1; [POSITION] x=2; "
             "[TECHNIQUE] [SPECULAR] s=t; [END]");
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 0, 0), "a=b\n");
    EXPECT_EQ(r.body(FX_SECTION_MAPPING4, 0, 0), "m=n\n");
    EXPECT_EQ(r.body(FX_SECTION_SHADER, 0, 0), "Out=Tex0\n");
    EXPECT_EQ(r.body(FX_SECTION_MAPPING0, 0, 1), "c=d\n");
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 0, 1), "x=2\n") << "a second section replaces the first";
    EXPECT_EQ(r.body(FX_SECTION_SPECULAR, 1, 0), "s=t\n");
    EXPECT_EQ(r.body(FX_SECTION_SPECULAR, 0, 0), "<none>");
}

// Registers are handed out in the order of the declarations, four for a MATRIX and one for a
// VECTOR or DWORD. VIEWPROJ takes 0 to 3, Dir 4 to 6 and PALETTE 48 * 4 = 192 registers from 7 to
// 198, so Count gets 199. Array elements are found by name plus index, as in Dir2.
TEST(FxScript, DefinesArraysAndForms) {
    Reader r("[DEFINES]\r\n MATRIX VIEWPROJ;\r\n VECTOR Dir[3];\r\n matrix PALETTE[48];\r\n"
             " DWORD Count; FLOAT ignored VECTOR After; TEXTURE Base; [END]");
    EXPECT_EQ(r.reg("VIEWPROJ"), 0);
    EXPECT_EQ(r.reg("Dir0"), 4);
    EXPECT_EQ(r.reg("Dir2"), 6);
    EXPECT_EQ(r.reg("PALETTE0"), 7);
    EXPECT_EQ(r.reg("PALETTE47"), 7 + 47 * 4);
    EXPECT_EQ(r.reg("Count"), 199);
    EXPECT_EQ(r.ctx->vs_define_types[199], FX_DEFINE_DWORD);
    // FLOAT is skipped alone, "ignored" is then read as a type word and skipped too.
    EXPECT_EQ(r.reg("After"), 200);
    // Textures go into a list of their own and use up no vertex shader register.
    EXPECT_EQ(r.ctx->texture_count, 1);
    EXPECT_STREQ(r.ctx->texture_names[0], "Base");
}

// A count that is not a number drops the declaration but not the rest of the section. V takes no
// register, so W still gets 0, and the failure shows up only in limit_failed.
TEST(FxScript, BadArrayCountIsReported) {
    Reader r("[DEFINES] VECTOR V[n]; VECTOR W; [END]");
    EXPECT_EQ(r.reg("V"), -1);
    EXPECT_EQ(r.reg("W"), 0);
    EXPECT_TRUE(r.ctx->limit_failed);
}

// "[TECHNIQUE][PASS1]" is read as one word and matches neither header. No technique is counted and
// the pass does not change, so the section that follows falls into technique 0, pass 0.
TEST(FxScript, HeadersWithoutWhiteSpaceBetweenThemAreNoHeader) {
    Reader r("[TECHNIQUE][PASS1] [POSITION] a=b; [END]");
    EXPECT_EQ(r.fe.technique_count, 0);
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 0, 0), "a=b\n");
}

// Whatever follows the fifth [TECHNIQUE] must not spill into the fourth slot: not its DOT3 word,
// its [POSITION] body, its [PASS3] or its render state. Only the sections that belong to no
// technique, such as [DEFINES], are still read.
TEST(FxScript, MoreThanFourTechniquesAreDroppedAndReported) {
    Reader r("[TECHNIQUE] A [POSITION] a=1; [TECHNIQUE] B [TECHNIQUE] C [TECHNIQUE] D "
             "[POSITION] d=1; [TECHNIQUE] DOT3 [POSITION] e=1; [PASS3] [RENDER_STATE] ZBuffer True "
             "[DEFINES] VECTOR Late; [END]");
    EXPECT_EQ(r.fe.technique_count, 4);
    EXPECT_EQ(r.fe.requirements[3], 0);
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 3, 0), "d=1\n");
    EXPECT_EQ(r.fe.pass_counts[3], 1);
    EXPECT_EQ(r.ctx->pass_states[15].states[51], FX_RS_UNDEFINED);
    EXPECT_EQ(r.reg("Late"), 0) << "declarations after the dropped technique still count";
    EXPECT_TRUE(r.ctx->limit_failed);
}

// Each [MACROS] section appends to the one list in the context, so the macros stay in script order
// and a second section does not replace the first.
TEST(FxScript, MacrosSectionsRegister) {
    Reader r("[MACROS]\nTangente(v)\n{\ns.x = (up | v);\ntemp;\n}\n[MACROS]\nOther(a)\n{\na;\n}\n[END]");
    ASSERT_EQ(r.ctx->macros.count, 2);
    EXPECT_STREQ(r.ctx->macros.first->value.name, "Tangente");
    EXPECT_STREQ(r.ctx->macros.last->value.name, "Other");
}

// The choice is the first technique in script order whose requirements are all met by the
// capabilities. With PS14 and DOT3 all three would do and index 0 wins, so a script has to list
// its most demanding technique first and its fallback last.
TEST(FxScript, TechniqueChoiceFollowsTheCapabilities) {
    Reader r("[TECHNIQUE] Shaders [TECHNIQUE] Dot3 [TECHNIQUE] All cards [END]");
    EXPECT_EQ(fx_choose_technique(&r.fe, FX_CAPS_PS14 | FX_CAPS_DOT3), 0);
    EXPECT_EQ(fx_choose_technique(&r.fe, FX_CAPS_DOT3 | FX_CAPS_MULTITEXTURE), 1);
    EXPECT_EQ(fx_choose_technique(&r.fe, FX_CAPS_MULTITEXTURE), 2);
    Reader m("[TECHNIQUE] MODEL2X [TECHNIQUE] SHADERS MULTITEXTURE [END]");
    // MODEL2X is not met by PS14, so the first technique is passed over. The second needs both of
    // its words: with PS14 alone, two lines below, MULTITEXTURE is missing and the answer is -1.
    EXPECT_EQ(fx_choose_technique(&m.fe, FX_CAPS_PS14 | FX_CAPS_MULTITEXTURE | FX_CAPS_DOT3), 1);
    EXPECT_EQ(fx_choose_technique(&m.fe, FX_CAPS_PS20), 0);
    EXPECT_EQ(fx_choose_technique(&m.fe, FX_CAPS_PS14), -1);
    Reader none("[POSITION] a=b; [END]");
    // The value -1 sets every capability bit, so the -1 that comes back can only mean that the
    // script has no technique to choose.
    EXPECT_EQ(fx_choose_technique(&none.fe, -1), -1);
}

// The script declares no pixel constants, so the three counted here do not come from it.
// Declarations of a script are counted on top of them, as the whole-script test shows.
TEST(FxScript, RecordingAModel2TechniqueSetsTheModelAndAliases) {
    Reader r("[TECHNIQUE] Model2x [END]");
    fx_record_technique(r.ctx, &r.fe, 0);
    EXPECT_EQ(r.ctx->technique, 0);
    EXPECT_EQ(r.ctx->model2, 1);
    EXPECT_EQ(r.ctx->ps_const_count, 3);
    EXPECT_EQ(r.ctx->output_alias_count, 15);
}

// Sections are carried from each pass to the next, so the passes have to be filled in rising
// order. Pass 2 has no header but counts because of [PASS3]. It first takes d=1 from pass 1, and
// pass 3 then gets d=1 through it and not the d=0 of pass 0.
TEST(FxScript, SectionInheritance) {
    Reader r("[TECHNIQUE] [PASS0] [POSITION] p=0; [DIFFUSE] d=0; [SHADER] Out=Tex0; "
             "[PASS1] [DIFFUSE] d=1; [PASS3] [MAPPING0] m=3; [END]");
    ASSERT_EQ(r.fe.pass_counts[0], 4);
    fx_inherit_sections(&r.fe, 0);
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 0, 1), "p=0\n");
    EXPECT_EQ(r.body(FX_SECTION_DIFFUSE, 0, 1), "d=1\n");
    EXPECT_EQ(r.body(FX_SECTION_POSITION, 0, 2), "p=0\n");
    EXPECT_EQ(r.body(FX_SECTION_DIFFUSE, 0, 3), "d=1\n");
    EXPECT_EQ(r.body(FX_SECTION_MAPPING0, 0, 3), "m=3\n");
    EXPECT_EQ(r.body(FX_SECTION_SHADER, 0, 1), "<none>") << "[SHADER] is not carried forward";
    // Pass 3 holds its inherited position and diffuse sections and its own [MAPPING0], which adds
    // 0x40. Pass 0 also has a [SHADER] body, yet its value is only 0x4 | 0x10: that section has no
    // bit in the result.
    EXPECT_EQ(fx_section_presence(&r.fe, 0, 3), 0x4 | 0x10 | 0x40);
    EXPECT_EQ(fx_section_presence(&r.fe, 0, 0), 0x4 | 0x10);
}

TEST(FxScript, ParseVec4) {
    struct Case {
        const char *text;
        float v[4];
    } cases[] = {
        {"1.0,1.0,1.0,1.0", {1, 1, 1, 1}},
        {"0.5,-0.5", {0.5f, -0.5f, 0, 0}},
        {"1.57", {1.57f, 0, 0, 0}},
        {"zero", {0, 0, 0, 0}},
        {"1,,3", {1, 0, 3, 0}},
        {"1,2,3,4,5", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
    };
    for (const Case &test : cases) {
        // The nines show that all four components are written each time. Missing, empty and
        // non-numeric fields become 0, an empty field keeps its place ("1,,3" puts 3 in the third
        // component), and values past the fourth are ignored.
        float v[4] = {9, 9, 9, 9};
        fx_parse_vec4(test.text, v);
        for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], test.v[i]) << test.text << " " << i;
    }
}

TEST(FxScript, CompileReturnsTheRenderStateSuccess) {
    FxTestContext c;
    EXPECT_EQ(fx_compile_script(c.ctx,
                                "[VERTEXFORMAT] XYZ [DEFINES] MATRIX VIEWPROJ; TEXTURE T; "
                                "[MACROS]\nM(a)\n{\na;\n}\n[TECHNIQUE] [PASS0] "
                                "[POSITION] if(a>b){oPos=iPos;} x=y; [RENDER_STATE] Texture[0] T [END]",
                                0),
              1);
    // This compares pointers, not text: the pass refers to the very string held in the texture
    // name table, so that string has one owner and must be freed only once.
    EXPECT_EQ(c.ctx->pass_states[0].textures[0], c.ctx->texture_names[0]);
}

// A script in the shape of the engine's own: CR LF lines, two techniques, a
// macro, pixel constants and render states. The model-2 technique is chosen.
const char *const whole_script =
    "[VERTEXFORMAT]\r\nXYZ NORMAL TEX0\r\n"
    "[DEFINES]\r\nMATRIX VIEWPROJ;\r\nVECTOR Light;\r\nCONST half=0.5,0.5,0.5,0.5;\r\n"
    "PSCONST Ambient=0.2,0.2,0.2,1.0;\r\nTEXTURE Base;\r\n"
    "[MACROS]\r\nLambert(n)\r\n{\r\n  d = (n | Light);\r\n  if(d.x<SCALAR_ZERO)\r\n  {\r\n"
    "    d.x = SCALAR_ZERO;\r\n  }\r\n  d;\r\n}\r\n"
    "[TECHNIQUE] Model2x MODEL2X\r\n[PASS0]\r\n[POSITION]\r\n  oPos = iPos *4 VIEWPROJ;\r\n"
    "[MAPPING0]\r\n  oTexture0 = iTexture0;\r\n[DIFFUSE]\r\n  oDiffuse = Lambert(iNorm);\r\n"
    "[SHADER]\r\n  Out = Tex0 * Diffuse + Ambient;\r\n"
    "[RENDER_STATE]\r\n  Texture[0] Base\r\n  ZBuffer True\r\n  Cull Ccw\r\n"
    "[TECHNIQUE] All cards\r\n[PASS0]\r\n[POSITION]\r\n  oPos = iPos *4 VIEWPROJ;\r\n"
    "[END]\r\n";

// The front end is checked first, in a block of its own, so that its context is gone before the
// full compile starts on a fresh one.
TEST(FxScript, WholeScript) {
    {
        Reader r(whole_script);
        const FxFrontEnd &fe = r.fe;
        EffectCompiler *ctx = r.ctx;
        EXPECT_EQ(fe.vertex_format, FX_FORMAT_XYZ | FX_FORMAT_NORMAL | FX_FORMAT_TEX0);
        EXPECT_EQ(fe.technique_count, 2);
        EXPECT_EQ(fe.requirements[0], FX_REQUIRE_MODEL2X);
        EXPECT_EQ(fe.pass_counts[0], 1);
        // White space inside a statement is removed, so "*4 VIEWPROJ" becomes "*4VIEWPROJ", and
        // the semicolon turns into the newline that ends the statement.
        EXPECT_STREQ(fe.bodies[FX_SECTION_POSITION][0][0], "oPos=iPos*4VIEWPROJ\n");
        EXPECT_STREQ(fe.bodies[FX_SECTION_DIFFUSE][0][0], "oDiffuse=Lambert(iNorm)\n");
        EXPECT_STREQ(fe.bodies[FX_SECTION_SHADER][0][0], "Out=Tex0*Diffuse+Ambient\n");
        EXPECT_STREQ(fe.bodies[FX_SECTION_POSITION][1][0], "oPos=iPos*4VIEWPROJ\n");
        EXPECT_EQ(fe.rs_success, 1);
        ASSERT_EQ(ctx->macros.count, 1);
        EXPECT_STREQ(ctx->macros.first->value.name, "Lambert");
        EXPECT_STREQ(ctx->macros.first->value.params, "n");
        // The if has no else block, so d.x itself stands in as the value for the other case. A "<"
        // is expressed by swapping the operands of sge and slt. The blank lines arise because the
        // semicolon and the line break after it each leave a newline.
        EXPECT_STREQ(ctx->macros.first->value.body,
                     "\nd=(n|Light)\n\nifelse.x=sge(SCALAR_ZERO,d.x)\nifelse.y=slt(SCALAR_ZERO,d.x)\n"
                     "d.x=(SCALAR_ZERO)*ifelse.x+(d.x)*ifelse.y\n\nd\n\n");
        EXPECT_EQ(ctx->pass_states[0].textures[0], ctx->texture_names[0]);
        EXPECT_EQ(ctx->pass_states[0].states[51], 508);
        EXPECT_EQ(ctx->pass_states[0].states[60], 516);
    }

    // The whole compile on a fresh context, then release: nothing may leak.
    FxTestContext c;
    // Both techniques would run with these capabilities; the model-2 one is taken because it comes
    // first.
    EXPECT_EQ(fx_compile_script(c.ctx, whole_script, FX_CAPS_PS20 | FX_CAPS_PS14), 1);
    EXPECT_EQ(c.ctx->technique, 0);
    EXPECT_EQ(c.ctx->model2, 1);
    // Three constants are there without any declaration and Ambient is the fourth. The CONST named
    // half is not counted here.
    EXPECT_EQ(c.ctx->ps_const_count, 4);
    EXPECT_FALSE(c.ctx->limit_failed) << c.ctx->limit_error;
}

}  // namespace
