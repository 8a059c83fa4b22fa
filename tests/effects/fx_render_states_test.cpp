// [RENDER_STATE] sections: parsing pairs, the emitted effect states, presets
// and the failures that drop later sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_render_states.h"
#include "effects/fx_script.h"
#include "effects/fx_tables.h"
#include "tests/effects/fx_support.h"

namespace {

struct Compiler : FxTestContext {
    // Compiles the script and returns the render-state lines of technique 0, pass `pass`.
    std::vector<std::string> emitted(const std::string &script, int32_t pass = 0) {
        fx_compile_script(ctx, script.c_str(), 0);
        // Compiling may leave lines of its own in the list, so it is emptied first; what is
        // returned then comes from the render-state emitter alone.
        list_clear(&ctx->lines);
        fx_emit_render_states(ctx, pass, 0);
        return fx_context_lines(ctx);
    }
};

using Lines = std::vector<std::string>;

TEST(FxRenderStates, EachPairWritesItsEffectState) {
    struct Case {
        const char *pair;
        const char *line;
    } cases[] = {
        {"ZBuffer True", "ZEnable = True;"},
        {"Cull Ccw", "CullMode = Ccw;"},
        {"ShadeMode Smooth", "ShadeMode = Gouraud;"},
        {"TextureCoordinate[0] TexCoo0", "TexCoordIndex[0] = 0;"},
        {"AddressU[0] Repeat", "AddressU[0] = Wrap;"},
        {"DstBlend InvDstColor", "DestBlend = invDestColor;"},
        {"SrcBlend DstColor", "SrcBlend = DestColor;"},
        {"ZBias Offset_3", "Zbias = 3;"},
        {"ColorOp[1] BumpEnvMapping", "ColorOp[1] = BumpEnvMap;"},
        {"AlphaArg2[3] Current", "AlphaArg2[3] = Current;"},
        {"Mip[2] Linear", "MipFilter[2] = Linear;"},
        {"ZFunc GEqual", "ZFunc = GreaterEqual;"},
        {"AlphaRef 0x80", "AlphaRef = 0x80;"},
        {"AlphaRef 0x8", "AlphaRef = 0x08;"},
        {"AlphaRef 0xff", "AlphaRef = 0xFF;"},
        {"Dither False", "DitherEnable = False;"},
        // A value keyword without effect text writes an empty value.
        {"Blend Stencil", "AlphaBlendEnable = ;"},
    };
    for (const Case &test : cases) {
        Compiler c;
        std::string script = std::string("[TECHNIQUE] [PASS0] [RENDER_STATE] ") + test.pair + " [END]";
        // The emitter closes its output with an empty line, hence the extra "" here and in the
        // other expected lists. Each case gets a fresh context, so no state or error carries over
        // from the case before.
        EXPECT_EQ(c.emitted(script), (Lines{test.line, ""})) << test.pair;
        EXPECT_EQ(c.ctx->rs_error[0], 0) << test.pair;
    }
}

// Codes 0 to 255 are raw bytes, while the value words tested here have codes above that range,
// such as 508 for TRUE, so one integer can hold either kind. 0X100 would be 256 and is refused
// with -1, as are a prefix without digits and a digit that is not hexadecimal. Going back to text,
// a raw code is padded to two capital digits: 10 becomes "0x0A".
TEST(FxRenderStates, HexValuesAreReadInFull) {
    EXPECT_EQ(fx_rs_value_code("0X80"), 128);
    EXPECT_EQ(fx_rs_value_code("0X8"), 8);
    EXPECT_EQ(fx_rs_value_code("0X08"), 8);
    EXPECT_EQ(fx_rs_value_code("0XFF"), 255);
    EXPECT_EQ(fx_rs_value_code("0X100"), -1) << "a raw value is one byte";
    EXPECT_EQ(fx_rs_value_code("0X"), -1);
    EXPECT_EQ(fx_rs_value_code("0XG1"), -1);
    EXPECT_EQ(fx_rs_value_code("TRUE"), 508);
    EXPECT_EQ(fx_rs_value_code("INVDSTCOLOR"), 526);
    EXPECT_EQ(fx_rs_value_code("true"), -1) << "value words arrive in capitals";
    char buffer[8];
    EXPECT_STREQ(fx_rs_code_text(128, buffer), "0x80");
    EXPECT_STREQ(fx_rs_code_text(10, buffer), "0x0A");
    EXPECT_STREQ(fx_rs_code_text(569, buffer), "Wrap");
}

// The order in the script does not matter: ZBuffer comes first there and last in the output. The
// texture has to be declared under [DEFINES], since a binding to an undeclared name is an error.
TEST(FxRenderStates, StatesAreWrittenInSlotOrderAfterTheTextures) {
    Compiler c;
    Lines lines = c.emitted(
        "[DEFINES] TEXTURE Tex; [TECHNIQUE] [RENDER_STATE] ZBuffer True AlphaOp[0] Disable "
        "Texture[0] Tex ZBuffer False [END]");
    EXPECT_EQ(lines, (Lines{"Texture[0] = <Tex>;", "AlphaOp[0] = Disable;", "ZEnable = False;", ""}));
}

// The script names RenderTarget first, yet the Stencil lines come out first. Stencil Increment
// gives the first four lines and RenderTarget Stencil the next eight, from AlphaBlendEnable to
// ShadeMode.
TEST(FxRenderStates, StencilThenRenderTargetPresets) {
    Compiler c;
    Lines lines = c.emitted("[TECHNIQUE] [RENDER_STATE] RenderTarget Stencil Stencil Increment [END]");
    EXPECT_EQ(lines, (Lines{"StencilRef = 0x1;", "StencilMask = 0xffffffff;",
                            "StencilWriteMask = 0xffffffff;", "StencilPass = Incr;",
                            "AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;",
                            "StencilFunc = Always;", "StencilZFail = Keep;", "StencilFail = Keep;",
                            "StencilEnable = True;", "ShadeMode = Flat;", ""}));
}

// One pair can expand to several effect states, or to none: "Stencil True" and "RenderTarget
// Increment" leave just the closing empty line. Only the lines are compared here, not rs_error.
TEST(FxRenderStates, EveryPreset) {
    struct Case {
        const char *pair;
        Lines lines;
    } cases[] = {
        {"Stencil Decrement", {"StencilRef = 0x1;", "StencilMask = 0xffffffff;",
                               "StencilWriteMask = 0xffffffff;", "StencilPass = Decr;"}},
        {"Stencil Set_One", {"StencilRef = 0x1;", "StencilMask = 0xffffffff;",
                             "StencilWriteMask = 0xffffffff;", "StencilPass = Replace;"}},
        {"Stencil Equal_Zero", {"StencilRef = 0x0;", "StencilFunc = Equal;", "StencilPass = Replace;"}},
        {"Stencil Equal_One", {"StencilRef = 0x1;", "StencilFunc = Equal;", "StencilPass = Replace;"}},
        {"Stencil Always", {"StencilRef = 0x1;", "StencilFunc = Always;", "StencilPass = Replace;"}},
        {"Stencil Not_One", {"StencilRef = 0x1;", "StencilFunc = NotEqual;", "StencilPass = Replace;"}},
        {"Stencil Not_Zero", {"StencilRef = 0x0;", "StencilFunc = NotEqual;", "StencilPass = Replace;"}},
        {"Stencil LEqual_One",
         {"StencilRef = 0x1;", "StencilFunc = LessEqual;", "StencilPass = Replace;"}},
        {"Stencil GEqual_One",
         {"StencilRef = 0x1;", "StencilFunc = GreaterEqual;", "StencilPass = Replace;"}},
        {"Stencil True", {}},
        {"RenderTarget Render", {"StencilEnable = False;", "ShadeMode = Gouraud;"}},
        {"RenderTarget Both",
         {"StencilEnable = True;", "StencilZFail = Keep;", "StencilFail = Keep;", "ShadeMode = Gouraud;"}},
        {"RenderTarget Stencil_NoZTest",
         {"AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;", "StencilFunc = Always;",
          "StencilZFail = Replace;", "StencilFail = Keep;", "StencilEnable = True;", "ShadeMode = Flat;"}},
        {"RenderTarget ZBuffer",
         {"AlphaBlendEnable = True;", "SrcBlend = Zero;", "DestBlend = One;", "ZWriteEnable = True;"}},
        {"RenderTarget Increment", {}},
    };
    for (const Case &test : cases) {
        Compiler c;
        Lines expected = test.lines;
        expected.push_back("");
        EXPECT_EQ(c.emitted(std::string("[TECHNIQUE] [RENDER_STATE] ") + test.pair + " [END]"), expected)
            << test.pair;
    }
}

// State names and value words are reported in capitals, but a texture name keeps its spelling, so
// the same kind of message shows 'MAYBE' and 'Tex'. A bad index is reported with the state name,
// not with the texture that follows it.
TEST(FxRenderStates, ErrorTexts) {
    struct Case {
        const char *section;
        const char *error;
    } cases[] = {
        {"Blend Maybe", "Error: RS:'MAYBE'"},
        {"Texture[0] Tex", "Error: RS:'Tex'"},
        {"Texture[16] Tex", "Error: RS:'TEXTURE[16]'"},
        {"AlphaRef 0x1FF", "Error: RS:'0X1FF'"},
    };
    for (const Case &test : cases) {
        Compiler c;
        std::string script = std::string("[TECHNIQUE] [RENDER_STATE] ") + test.section + " [END]";
        EXPECT_EQ(fx_compile_script(c.ctx, script.c_str(), 0), 0) << test.section;
        EXPECT_STREQ(c.ctx->rs_error, test.error);
    }
}

TEST(FxRenderStates, FirstFailureDropsThisAndEveryLaterSection) {
    Compiler c;
    const char *script =
        "[TECHNIQUE] [PASS0] [RENDER_STATE] ZBuffer True "
        "[PASS1] [RENDER_STATE] Cull None Blend Maybe "
        "[PASS2] [RENDER_STATE] Dither True [END]";
    EXPECT_EQ(fx_compile_script(c.ctx, script, 0), 0);
    EXPECT_STREQ(c.ctx->rs_error, "Error: RS:'MAYBE'");
    // Slot 51 belongs to ZBuffer and 508 is the code for True: pass 0 was stored before the
    // failure and stays. In pass 1 even the valid "Cull None" ahead of the bad pair is lost, and
    // pass 2 is dropped although its own section has no error.
    EXPECT_EQ(c.ctx->pass_states[0].states[51], 508);
    for (int pass = 1; pass <= 2; pass++)
        for (int32_t state : c.ctx->pass_states[pass].states) EXPECT_EQ(state, FX_RS_UNDEFINED);
}

// The value after an unknown state must be consumed too. If only "Fog" were skipped, "True" would
// be taken as the next state name and "ZBuffer" as its value, and the pairs after it would no
// longer line up.
TEST(FxRenderStates, UnknownStateSkipsItsValueWithoutShiftingThePairs) {
    Compiler c;
    EXPECT_EQ(c.emitted("[TECHNIQUE] [RENDER_STATE] Fog True ZBuffer False Cull Cw [END]"),
              (Lines{"ZEnable = False;", "CullMode = Cw;", ""}));
    EXPECT_EQ(c.ctx->rs_error[0], 0);
}

// The parser goes on after an error; the front end then drops the whole block.
TEST(FxRenderStates, ParserGoesOnAfterAnError) {
    Compiler c;
    char *tex = strdup("Tex");
    fx_texture_append(c.ctx, tex);
    const char *section = " Texture[16] Tex Cull Cw Texture[2] Tex ZBuffer Maybe Dither True [END]";
    int32_t position = 0;
    // The parser is called directly here, so the block has to be reset by hand; the check for
    // FX_RS_UNDEFINED below depends on it.
    fx_rs_block_reset(&c.ctx->rs_block);
    // The result is 0 although good pairs after the errors are still stored, so a caller must look
    // at the result before using the block.
    EXPECT_EQ(fx_parse_render_state(section, &position, c.ctx), 0);
    // Parsing stops on the bracket of the next header without consuming it, which leaves the
    // header for whoever reads on from position.
    EXPECT_STREQ(section + position, "[END]");
    EXPECT_EQ(c.ctx->rs_block.states[60], 515) << "the name after a bad binding is skipped";
    EXPECT_EQ(c.ctx->rs_block.textures[2], tex);
    EXPECT_EQ(c.ctx->rs_block.states[51], FX_RS_UNDEFINED);
    EXPECT_EQ(c.ctx->rs_block.states[59], 508);
    // Two pairs fail, the binding to Texture[16] and then ZBuffer. The later message replaces the
    // earlier one.
    EXPECT_STREQ(c.ctx->rs_parse_error, "Error: RS:'MAYBE'");
}

// A section ahead of any pass header belongs to pass 0, so ZBuffer lands there. Cull, in slot 60,
// is set for pass 1 alone.
TEST(FxRenderStates, SectionEndsAtTheNextHeader) {
    Compiler c;
    const char *script = "[TECHNIQUE] [RENDER_STATE] ZBuffer True [PASS1] [RENDER_STATE] Cull Cw [END]";
    EXPECT_EQ(fx_compile_script(c.ctx, script, 0), 1);
    EXPECT_EQ(c.ctx->pass_states[0].states[51], 508);
    EXPECT_EQ(c.ctx->pass_states[0].states[60], FX_RS_UNDEFINED);
    EXPECT_EQ(c.ctx->pass_states[1].states[60], 515);
}

// The header is quoted in the error as the bad value but is not used up. Reading goes on from it,
// so the [POSITION] body is still filed under index 1.
TEST(FxRenderStates, HeaderInPlaceOfAValueIsAnErrorButStillAHeader) {
    Compiler c;
    const char *script = "[TECHNIQUE] [RENDER_STATE] ZBuffer [PASS1] [POSITION] oPos=iPos; [END]";
    FxFrontEnd fe;
    fx_read_script(c.ctx, script, &fe);
    EXPECT_EQ(fe.rs_success, 0);
    EXPECT_STREQ(c.ctx->rs_error, "Error: RS:'[PASS1]'");
    EXPECT_NE(fe.bodies[FX_SECTION_POSITION][0][1], nullptr) << "[PASS1] was still read";
    // The front end filled by fx_read_script is released here by the test itself.
    fx_front_end_free(&fe);
}

// A state name without a value before the end of the text is not an error: compiling returns 1,
// the complete ZBuffer pair is kept and Cull stays undefined.
TEST(FxRenderStates, ScriptEndingInsideAPairStoresNothing) {
    Compiler c;
    EXPECT_EQ(fx_compile_script(c.ctx, "[TECHNIQUE] [RENDER_STATE] ZBuffer True Cull", 0), 1);
    EXPECT_EQ(c.ctx->pass_states[0].states[51], 508);
    EXPECT_EQ(c.ctx->pass_states[0].states[60], FX_RS_UNDEFINED);
}

// Carriage returns, line feeds and tabs all separate words, so a name and its value may even stand
// on different lines.
TEST(FxRenderStates, CrLfTextsParseLikeLfTexts) {
    Compiler c;
    EXPECT_EQ(c.emitted("[TECHNIQUE]\r\n[RENDER_STATE]\r\n ZBuffer \r\n True \r\n\tCull\tCw\r\n[END]\r\n"),
              (Lines{"ZEnable = True;", "CullMode = Cw;", ""}));
    EXPECT_EQ(c.ctx->rs_error[0], 0);
}

// A state has one slot, so the later value overwrites the earlier one and a single line is
// written.
TEST(FxRenderStates, SecondPairForAStateReplacesTheFirst) {
    Compiler c;
    EXPECT_EQ(c.emitted("[TECHNIQUE] [RENDER_STATE] ZBuffer True ZBuffer False [END]"),
              (Lines{"ZEnable = False;", ""}));
}

// Pass 1 has no section of its own, so asking for its states gives only the closing empty line,
// not the ZBuffer value of pass 0.
TEST(FxRenderStates, StatesAreNotInheritedByLaterPasses) {
    Compiler c;
    EXPECT_EQ(c.emitted("[TECHNIQUE] [PASS0] [RENDER_STATE] ZBuffer True [PASS1] [END]", 1),
              (Lines{""}));
}

// The message is cut to FX_RS_ERROR_SIZE - 1 characters, which leaves room for the terminating
// zero. The cut also raises limit_failed, apart from the 0 that compiling returns for the unknown
// value.
TEST(FxRenderStates, OverlongErrorWordIsCutAndReported) {
    Compiler c;
    std::string word(5000, 'Q');
    std::string script = "[TECHNIQUE] [RENDER_STATE] Blend " + word + " [END]";
    EXPECT_EQ(fx_compile_script(c.ctx, script.c_str(), 0), 0);
    EXPECT_EQ(strlen(c.ctx->rs_error), static_cast<size_t>(FX_RS_ERROR_SIZE - 1));
    EXPECT_TRUE(c.ctx->limit_failed);
}

}  // namespace
