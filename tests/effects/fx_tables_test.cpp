// Compiler tables: define registers, value texts, built-in constants, pixel
// constants, textures, capacities, scratch texts and keyword lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_script.h"
#include "effects/fx_tables.h"
#include "tests/effects/fx_support.h"

namespace {

// Tests here compile a short script on a fresh context, or call a table function directly, and
// compare what is left in the context with literal results. Compiler adds two lookups by name to
// the context holder. Both go through fx_find_define, which leaves the register and size of a hit
// in found_index and found_size, so a test reads those fields before the next lookup. The script's
// defines take registers in order, the built-in vectors follow, and a table that runs full sets
// limit_failed but keeps its rows. The keyword, hex digit and render state tests need no context.
struct Compiler : FxTestContext {
    // Register of the last define called name, or -1.
    int32_t reg(const char *name) {
        // The returned pointer decides, not found_index: a miss leaves the index of an earlier hit
        // in place.
        return fx_find_define(ctx, name) ? ctx->found_index : -1;
    }
    std::string value(const char *name) {
        if (!fx_find_define(ctx, name)) return "<none>";
        const char *text = ctx->vs_const_values[ctx->found_index];
        return text ? text : "<none>";
    }
};

// Gives the define calls a writable heap copy, since a string literal does not convert to char *.
// The tests do not free a copy once it is handed over.
char *dup(const char *text) { return strdup(text); }

// A matrix takes four registers and a vector one. VIEWPROJ fills 0 to 3, the three palette
// matrices start at 4, 8 and 12, Light gets 16 and the five built-in vectors 17 to 21, which
// leaves 22 as the next free register.
TEST(FxTables, RegisterNumberingFollowsDeclarationOrderAndTypeSize) {
    Compiler c;
    fx_compile_script(c.ctx, "[DEFINES] MATRIX VIEWPROJ; MATRIX PALETTE[3]; VECTOR Light; [END]", 0);
    EXPECT_EQ(c.reg("VIEWPROJ"), 0);
    EXPECT_EQ(c.reg("PALETTE0"), 4);
    EXPECT_EQ(c.reg("PALETTE1"), 8);
    EXPECT_EQ(c.reg("PALETTE2"), 12);
    EXPECT_EQ(c.reg("Light"), 16);
    const char *builtins[] = {"trigo_mod", "trigo_cst", "trigo_cst2", "trigo_cst3", "trigo_cst4"};
    for (int i = 0; i < 5; i++) EXPECT_EQ(c.reg(builtins[i]), 17 + i) << builtins[i];
    EXPECT_EQ(c.ctx->found_size, 1);
    // Called for its side effect alone: the lookup sets found_size to the four registers of a
    // matrix, where the loop's last lookup had left 1.
    c.reg("PALETTE1");
    EXPECT_EQ(c.ctx->found_size, 4);
    EXPECT_EQ(c.ctx->vs_const_next, 22);
}

// The palette ends at 4 + 22 * 4 = 92, which is where k goes. The built-ins then run from 93 to
// 97, so the last two lie outside registers 0 to 95.
TEST(FxTables, LargePaletteMovesTheBuiltinsPastRegister96) {
    Compiler c;
    fx_compile_script(c.ctx, "[DEFINES] MATRIX VIEWPROJ; MATRIX PALETTE[22]; CONST k=1; [END]", 0);
    EXPECT_EQ(c.reg("PALETTE0"), 4);
    EXPECT_EQ(c.reg("PALETTE21"), 88);
    EXPECT_EQ(c.reg("k"), 92);
    EXPECT_EQ(c.reg("trigo_mod"), 93);
    EXPECT_EQ(c.reg("trigo_cst2"), 95);
    EXPECT_EQ(c.reg("trigo_cst3"), 96);
    EXPECT_EQ(c.reg("trigo_cst4"), 97);
}

TEST(FxTables, ScriptWithoutDefinesStartsTheBuiltinsAtZero) {
    Compiler c;
    fx_compile_script(c.ctx, "[TECHNIQUE] [END]", 0);
    EXPECT_EQ(c.reg("trigo_mod"), 0);
}

// The texts are compared character by character: eight decimals, an f suffix and no spaces.
// Another number of digits fails here even if the value stays the same.
TEST(FxTables, BuiltinValueTextsAreExact) {
    Compiler c;
    fx_append_builtin_constants(c.ctx);
    EXPECT_EQ(c.value("trigo_mod"), "3.14159274f,0.15915494f,6.28318548f,4.71238899f");
    EXPECT_EQ(c.value("trigo_cst"), "0.00000000f,1.57079637f,1.00000000f,3.14159274f");
    EXPECT_EQ(c.value("trigo_cst2"), "0.16666667f,0.00833333f,0.00019841f,0.50000000f");
    EXPECT_EQ(c.value("trigo_cst3"), "0.33333334f,0.13333334f,0.05396825f,0.10000000f");
    EXPECT_EQ(c.value("trigo_cst4"), "-0.33333334f,0.20000000f,-0.14285715f,0.25000000f");
}

// The script's vector takes register 0 and the built-in of the same name register 1. Values are
// attached by name and the last define wins, so the text reaches register 1 and the script's
// vector stays without one.
TEST(FxTables, BuiltinValueLandsOnTheBuiltinWhenTheScriptDeclaredTheSameName) {
    Compiler c;
    fx_compile_script(c.ctx, "[DEFINES] VECTOR trigo_mod; [END]", 0);
    EXPECT_EQ(c.reg("trigo_mod"), 1);
    EXPECT_EQ(c.ctx->vs_const_values[0], nullptr);
    EXPECT_NE(c.ctx->vs_const_values[1], nullptr);
}

// Components left out are filled with zeros up to four, even when the constant has no value at
// all, and spaces around the equals sign and the commas are ignored. The numbers pass through
// single precision, which is why 1.57 comes back as 1.57000005.
TEST(FxTables, ConstantValueTexts) {
    struct Case {
        const char *script;
        const char *name;
        const char *text;
    } cases[] = {
        {"[DEFINES] CONST half=0.5; [END]", "half",
         "0.50000000f,0.00000000f,0.00000000f,0.00000000f"},
        {"[DEFINES] CONST one=1.0,1.0,1.0,1.0; [END]", "one",
         "1.00000000f,1.00000000f,1.00000000f,1.00000000f"},
        {"[DEFINES] CONST pm=0.5,-0.5; [END]", "pm",
         "0.50000000f,-0.50000000f,0.00000000f,0.00000000f"},
        {"[DEFINES] CONST PI2=1.57; [END]", "PI2", "1.57000005f,0.00000000f,0.00000000f,0.00000000f"},
        {"[DEFINES] CONST zero; [END]", "zero", "0.00000000f,0.00000000f,0.00000000f,0.00000000f"},
        {"[DEFINES] CONST v = 0.5, 0.0 ,1.0; [END]", "v",
         "0.50000000f,0.00000000f,1.00000000f,0.00000000f"},
    };
    for (const Case &test : cases) {
        Compiler c;
        fx_compile_script(c.ctx, test.script, 0);
        EXPECT_EQ(c.value(test.name), test.text) << test.script;
    }
}

// Pixel constants have a table and an index of their own, and their texts carry no f suffix. "two"
// is row 1 there although it owns no vertex register.
TEST(FxTables, PixelConstantsUseTheirOwnFormat) {
    Compiler c;
    fx_compile_script(c.ctx, "[DEFINES] PSCONST Amb=0.25,0.5; PSCONST two=2; [END]", 0);
    ASSERT_EQ(c.ctx->ps_const_count, 2);
    EXPECT_STREQ(c.ctx->ps_const_names[0], "Amb");
    EXPECT_STREQ(c.ctx->ps_const_values[0], "0.25000000,0.50000000,0.00000000,0.00000000");
    EXPECT_STREQ(c.ctx->ps_const_values[1], "2.00000000,0.00000000,0.00000000,0.00000000");
    EXPECT_NE(fx_find_pixel_constant(c.ctx, "two"), nullptr);
    // The pixel lookup reports through the same found_index as fx_find_define, so the index is
    // checked before the next lookup runs.
    EXPECT_EQ(c.ctx->found_index, 1);
    EXPECT_EQ(fx_find_define(c.ctx, "two"), nullptr) << "pixel constants are not vertex defines";
}

// Six script constants fill rows 0 to 5, so the three added ones land in rows 6 to 8. Their texts
// are matched exactly, uneven spacing and exponents included, and do not follow the format of the
// script's constants.
TEST(FxTables, Model2PixelConstantsFollowTheScriptsOwn) {
    Compiler c;
    std::string script = "[DEFINES]";
    for (int i = 0; i < 6; i++) script += " PSCONST p" + std::to_string(i) + "=1;";
    script += " [TECHNIQUE] MODEL2X [END]";
    fx_compile_script(c.ctx, script.c_str(), FX_CAPS_PS20);
    ASSERT_EQ(c.ctx->ps_const_count, 9);
    EXPECT_STREQ(c.ctx->ps_const_names[6], "sc1");
    EXPECT_STREQ(c.ctx->ps_const_values[6],
                 "-1.5500992e-006f, -2.1701389e-005f,  0.0026041667f, 0.00026041668f");
    EXPECT_STREQ(c.ctx->ps_const_names[7], "sc2");
    EXPECT_STREQ(c.ctx->ps_const_values[7], "-0.020833334f, -0.12500000f, 1.0f, 0.50000000f");
    EXPECT_STREQ(c.ctx->ps_const_names[8], "zerocinq");
    EXPECT_STREQ(c.ctx->ps_const_values[8], "0.5f,0.5f,0.5f,0.0f");
}

TEST(FxTables, LookupsFindTheLastDefineOfAName) {
    Compiler c;
    fx_define_append(c.ctx, dup("a"), FX_DEFINE_MATRIX);
    fx_define_append(c.ctx, dup("a"), FX_DEFINE_VECTOR);
    EXPECT_EQ(c.reg("a"), 4);
    EXPECT_EQ(c.ctx->vs_const_next, 5);
    // 77 is a marker that no define of this test can own, as they end at register 4. Getting it
    // back shows that setting a missing name leaves found_index alone, so the return value does
    // not reveal the miss.
    c.ctx->found_index = 77;
    EXPECT_EQ(fx_define_set_value(c.ctx, "missing", dup("x")), 77);
    EXPECT_EQ(fx_find_define(c.ctx, "A"), nullptr) << "names are case-sensitive";
}

TEST(FxTables, DefinesBeyond256RegistersAreRefusedAndReported) {
    Compiler c;
    fx_compile_script(c.ctx, "[DEFINES] MATRIX M[63]; VECTOR V[3]; MATRIX last; [END]", 0);
    // 63 matrices fill registers 0 to 251, the vectors 252 to 254; the matrix
    // and the built-in vectors no longer fit.
    EXPECT_EQ(c.reg("V2"), 254);
    EXPECT_EQ(c.reg("last"), -1);
    // Refusing the four-register matrix does not close the table: register 255 is still free, and
    // the next define that needs a single register takes it.
    EXPECT_EQ(c.reg("trigo_mod"), 255);
    EXPECT_EQ(c.reg("trigo_cst"), -1);
    EXPECT_EQ(c.ctx->vs_const_next, 256);
    EXPECT_TRUE(c.ctx->limit_failed);
    // trigo_cst was refused after the matrix, yet the report still names "last".
    EXPECT_NE(std::string(c.ctx->limit_error).find("last"), std::string::npos);
}

// Elements are added until the registers run out, so V0 to V255 exist and the rest of the count is
// dropped.
TEST(FxTables, HugeArrayCountStopsAtTheTableEnd) {
    Compiler c;
    fx_compile_script(c.ctx, "[DEFINES] VECTOR V[100000]; [END]", 0);
    EXPECT_EQ(c.reg("V255"), 255);
    EXPECT_EQ(c.ctx->vs_const_next, 256);
    EXPECT_TRUE(c.ctx->limit_failed);
}

// The first 16 textures and the first 256 pixel constants stay in script order; the later ones are
// dropped without replacing a row.
TEST(FxTables, TexturesAndPixelConstantsBeyondTheirTablesAreRefused) {
    Compiler c;
    std::string script = "[DEFINES]";
    for (int i = 0; i < 18; i++) script += " TEXTURE T" + std::to_string(i) + ";";
    for (int i = 0; i < 300; i++) script += " PSCONST P" + std::to_string(i) + "=1;";
    script += " [END]";
    fx_compile_script(c.ctx, script.c_str(), 0);
    EXPECT_EQ(c.ctx->texture_count, 16);
    EXPECT_STREQ(c.ctx->texture_names[15], "T15");
    EXPECT_EQ(c.ctx->ps_const_count, 256);
    EXPECT_STREQ(c.ctx->ps_const_names[255], "P255");
    EXPECT_TRUE(c.ctx->limit_failed);
}

// Lines are grouped by kind, not by place in the script: textures, matrices, vectors, then DWORDs,
// with script order inside a kind. Bump therefore moves up next to Base. The CONST and the
// built-in vectors get no line.
TEST(FxTables, DeclarationLinesPrecedeTheTechnique) {
    Compiler c;
    fx_compile_script(c.ctx,
                      "[DEFINES] TEXTURE Base; MATRIX VIEWPROJ; CONST half=0.5; VECTOR Light; "
                      "DWORD Count; TEXTURE Bump; [END]",
                      0);
    std::vector<std::string> expected = {"TEXTURE Base;",     "TEXTURE Bump;", "MATRIX VIEWPROJ;",
                                         "VECTOR Light;",     "DWORD Count;", ""};
    // Without a technique the text ends after the declarations and its final empty line.
    EXPECT_EQ(fx_context_lines(c.ctx), expected);
}

// The full line would have 608 characters, so the cut is exercised as long as FX_LINE_SIZE is no
// more than 608. The shortened line is still added to the list.
TEST(FxTables, OverlongLinesAreCutAndReported) {
    Compiler c;
    std::string name(600, 'n');
    fx_line_appendf(c.ctx, &c.ctx->lines, "VECTOR %s;", name.c_str());
    ASSERT_EQ(c.ctx->lines.count, 1);
    EXPECT_EQ(strlen(c.ctx->lines.first->value.text), static_cast<size_t>(FX_LINE_SIZE - 1));
    EXPECT_TRUE(c.ctx->limit_failed);
}

TEST(FxTables, TemporariesAndOperandCache) {
    Compiler c;
    c.ctx->temp_next = 3;
    EXPECT_EQ(fx_next_temp_register(c.ctx), 3);
    EXPECT_EQ(fx_next_temp_register(c.ctx), 4);
    FxOperandItem item{};
    list_append(&c.ctx->operand_cache, item);
    c.ctx->temp_base = 5;
    // Clearing the cache also sets temp_base back to 0, not just the item list.
    fx_operand_cache_clear(c.ctx);
    EXPECT_EQ(c.ctx->operand_cache.count, 0);
    EXPECT_EQ(c.ctx->temp_base, 0);
}

// The callers keep raw pointers, so getting more slots must neither move nor overwrite earlier
// ones. The slots are read back after the long copy to show that it left them alone too.
TEST(FxTables, ScratchTextsStayValidUntilTheRestart) {
    Compiler c;
    std::vector<char *> slots;
    for (int i = 0; i < 3000; i++) {
        char *slot = fx_scratch_slot(c.ctx);
        snprintf(slot, FX_SCRATCH_SLOT_SIZE, "slot%d", i);
        slots.push_back(slot);
    }
    std::string long_text(5000, 'x');
    const char *copy = fx_scratch_copy(c.ctx, long_text.c_str(), long_text.size());
    for (int i = 0; i < 3000; i++) EXPECT_EQ(std::string(slots[i]), "slot" + std::to_string(i));
    EXPECT_EQ(std::string(copy), long_text);
    EXPECT_EQ(std::string(fx_scratch_printf(c.ctx, "%s-%d", long_text.c_str(), 7)),
              long_text + "-7");
    fx_scratch_restart(c.ctx);
    EXPECT_EQ(c.ctx->scratch_index, 0);
    // The storage is reused from the first slot on, so a pointer taken before the restart may see
    // its text replaced.
    EXPECT_EQ(fx_scratch_slot(c.ctx), slots[0]) << "the restart hands the slots out again";
}

TEST(FxTables, RenderStateKeywordLookups) {
    EXPECT_STREQ(fx_rs_value_name("INVDSTCOLOR"), "invDestColor");
    EXPECT_STREQ(fx_rs_value_name("REPEAT"), "Wrap");
    EXPECT_STREQ(fx_rs_value_name("STENCIL"), "");
    EXPECT_EQ(fx_rs_value_name("repeat"), nullptr);
    EXPECT_STREQ(fx_rs_state_name("ZBIAS"), "Zbias");
    EXPECT_STREQ(fx_rs_state_name("TEXTURECOORDINATE[2]"), "TexCoordIndex[2]");
    EXPECT_EQ(fx_rs_state_name("STENCIL"), nullptr);
    // STENCIL has a slot although fx_rs_state_name returns null for it, so a null name does not
    // mean an unknown state. The slot lookup answers -1 for that.
    EXPECT_EQ(fx_rs_state_slot("STENCIL"), 62);
    EXPECT_EQ(fx_rs_state_slot("RENDERTARGET"), 61);
    EXPECT_EQ(fx_rs_state_slot("CULL"), 60);
    EXPECT_EQ(fx_rs_state_slot("ALPHAOP[0]"), 0);
    EXPECT_EQ(fx_rs_state_slot("NOPE"), -1);
}

// A row with a null keyword ends both tables. A name row's value must equal its position, so the
// 63 rows cover slots 0 to 62, and a row inserted in the middle would shift the slots after it.
TEST(FxTables, KeywordTablesHaveTheirFullSize) {
    int values = 0, names = 0;
    for (const FxRsRow *row = fx_rs_value_table; row->keyword; row++) values++;
    for (const FxRsRow *row = fx_rs_name_table; row->keyword; row++) {
        EXPECT_EQ(row->value, names) << "NAME rows stand in slot order";
        names++;
    }
    EXPECT_EQ(values, 68);
    EXPECT_EQ(names, 63);
}

// Letters count in upper case: 'a' gives 0 just as 'G' does, so the result does not tell a bad
// digit from a real zero.
TEST(FxTables, HexDigitValues) {
    EXPECT_EQ(fx_hex_digit_value('0'), 0);
    EXPECT_EQ(fx_hex_digit_value('9'), 9);
    EXPECT_EQ(fx_hex_digit_value('A'), 10);
    EXPECT_EQ(fx_hex_digit_value('F'), 15);
    EXPECT_EQ(fx_hex_digit_value('a'), 0);
    EXPECT_EQ(fx_hex_digit_value('G'), 0);
}

TEST(FxTables, RenderStateBlockReset) {
    PassRenderStates block;
    // The block is filled with junk first, so a field that the reset forgets shows up instead of
    // passing as null by luck.
    memset(&block, 0x5a, sizeof block);
    fx_rs_block_reset(&block);
    for (int32_t state : block.states) EXPECT_EQ(state, FX_RS_UNDEFINED);
    for (const char *texture : block.textures) EXPECT_EQ(texture, nullptr);
}

}  // namespace
