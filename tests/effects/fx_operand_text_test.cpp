// Operand and expression text routines.
#include <gtest/gtest.h>

#include <string>

#include "effects/fx_context.h"
#include "effects/fx_operand_text.h"
#include "effects/fx_tables.h"
#include "effects/fx_vertex_inputs.h"
#include "tests/effects/fx_support.h"

namespace {

using Compiler = FxTestContext;

// The text is cut at the first plus or minus outside parentheses and square brackets: 0 means no
// cut, 1 a minus, 2 a plus. "a-b+c" is cut at the minus into "a" and "b+c", so later terms stay
// joined in the right part. A leading sign leaves the left part empty.
TEST(FxOperandText, SplitTerms) {
    struct Case {
        const char *text;
        int32_t result;
        const char *left;
        const char *right;
    } cases[] = {
        {"a*(b+c)", 0, "", ""},
        {"a*(b+c)-d", 1, "a*(b+c)", "d"},
        {"M[A+1]+v", 2, "M[A+1]", "v"},
        {"a-b+c", 1, "a", "b+c"},
        {"-a", 1, "", "a"},
        {"a+b", 2, "a", "b"},
        {"abc", 0, "", ""},
        {"", 0, "", ""},
    };
    Compiler c;
    for (const Case &test : cases) {
        const char *left = nullptr;
        const char *right = nullptr;
        EXPECT_EQ(fx_split_terms(c.ctx, test.text, &left, &right), test.result) << test.text;
        // Both pointers must be set even when nothing was cut, which is why they start as null.
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        if (test.result) {
            EXPECT_STREQ(left, test.left) << test.text;
            EXPECT_STREQ(right, test.right) << test.text;
        }
    }
}

TEST(FxOperandText, SplitTermsHandlesLongExpressions) {
    Compiler c;
    std::string left(200, 'a'), right(300, 'b');
    std::string text = "(" + left + ")+" + right;
    const char *l, *r;
    EXPECT_EQ(fx_split_terms(c.ctx, text.c_str(), &l, &r), 2);
    EXPECT_EQ(std::string(l), "(" + left + ")");
    EXPECT_EQ(std::string(r), right);
}

TEST(FxOperandText, SplitArguments) {
    Compiler c;
    const char *out[4];
    ASSERT_EQ(fx_split_arguments(c.ctx, "a,,b", out, 4), 3);
    EXPECT_STREQ(out[0], "a");
    EXPECT_STREQ(out[1], "");
    EXPECT_STREQ(out[2], "b");
    // An empty text between two commas counts as an argument, but nothing is counted after a
    // trailing comma, so "x,y," gives 2.
    ASSERT_EQ(fx_split_arguments(c.ctx, "x,y,", out, 4), 2);
    EXPECT_STREQ(out[1], "y");
    EXPECT_EQ(fx_split_arguments(c.ctx, "", out, 4), 0);
    EXPECT_FALSE(c.ctx->limit_failed);
    // Six arguments meet room for four: the first four are kept, the count stops at 4 and
    // limit_failed is raised. The check just before shows that the earlier calls left the flag
    // clear.
    EXPECT_EQ(fx_split_arguments(c.ctx, "1,2,3,4,5,6", out, 4), 4);
    EXPECT_STREQ(out[3], "4");
    EXPECT_TRUE(c.ctx->limit_failed);
}

// One leading "-" or "1-" is allowed, as are a swizzle and a plain index. An operator after that
// prefix makes the operand not simple, even inside brackets: "c[A+1]" is refused while
// "PALETTE[3]" passes.
TEST(FxOperandText, SimpleOperands) {
    struct Case {
        const char *text;
        bool simple;
    } cases[] = {
        {"-PALETTE[3].xyz", true}, {"1-Tex0", true},    {"r0.x", true},         {"u|N", false},
        {"normalise(u)", false},   {"a*b", false},      {"a/b", false},         {"a^b", false},
        {"--a", false},            {"1-a-b", false},    {"c[A+1]", false},      {"", true},
    };
    for (const Case &test : cases) EXPECT_EQ(fx_is_simple_operand(test.text), test.simple) << test.text;
}

TEST(FxOperandText, KeywordIsAPrefixTest) {
    EXPECT_FALSE(fx_line_has_keyword("normalise(u)", "norme"));
    EXPECT_TRUE(fx_line_has_keyword("normalise(u)", "normalise"));
    EXPECT_TRUE(fx_line_has_keyword("rcpx", "rcp"));
    EXPECT_FALSE(fx_line_has_keyword("rc", "rcp"));
    EXPECT_FALSE(fx_line_has_keyword("Rcp(a)", "rcp"));
}

TEST(FxOperandText, ModifiedOperands) {
    Compiler c;
    EXPECT_STREQ(fx_modified_operand(c.ctx, 0, "r0.x"), "r0.x");
    EXPECT_STREQ(fx_modified_operand(c.ctx, 1, "r0.x"), "-r0.x");
    EXPECT_STREQ(fx_modified_operand(c.ctx, 2, "r0.x"), "1-r0.x");
}

// A "-" or "1-" prefix and a swizzle do not hide an output name, so "-oTexture1.xy" still counts
// as one.
TEST(FxOperandText, OutputOperands) {
    Compiler c;
    fx_register_aliases(c.ctx);
    EXPECT_TRUE(fx_is_output_operand(c.ctx, "oPos"));
    EXPECT_TRUE(fx_is_output_operand(c.ctx, "oDiffuse.xyz"));
    EXPECT_TRUE(fx_is_output_operand(c.ctx, "-oTexture1.xy"));
    EXPECT_TRUE(fx_is_output_operand(c.ctx, "1-Tex0"));
    EXPECT_FALSE(fx_is_output_operand(c.ctx, "tmp"));
    EXPECT_FALSE(fx_is_output_operand(c.ctx, "oT0"));
    EXPECT_FALSE(fx_is_output_operand(c.ctx, "oPos[0].x")) << "with a bracket the whole text is the name";
}

TEST(FxOperandText, EmitPixelLineAppendsToTheGivenList) {
    Compiler c;
    char line[FX_LINE_SIZE] = "mov r0,t0";
    fx_emit_pixel_line(line, c.ctx, &c.ctx->lines);
    ASSERT_EQ(c.ctx->lines.count, 1);
    EXPECT_STREQ(c.ctx->lines.first->value.text, "mov r0,t0");
}

}  // namespace
