// Section bodies, if/else lowering and macro registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "effects/fx_context.h"
#include "effects/fx_sections.h"
#include "tests/effects/fx_support.h"

namespace {

using Compiler = FxTestContext;

// The lowered text is allocated with malloc and belongs to the caller, so it is copied and freed
// here. It must not be null, since the copy reads it at once. Without a context the text is still
// lowered.
std::string lower(const char *text, EffectCompiler *ctx = nullptr) {
    char *lowered = fx_lower_conditional(text, ctx);
    std::string out = lowered;
    free(lowered);
    return out;
}

// Reads a code section from just after its header.
std::string read_code(const char *script, int32_t *position, EffectCompiler *ctx = nullptr) {
    // The position goes in as the start of the body and comes out where reading stopped, which is
    // how a caller goes on to the next header.
    char *body = fx_read_code_section(script, position, ctx);
    std::string out = body;
    free(body);
    return out;
}

// The pointers lead into the list nodes, so they hold only while the context lives and its macro
// list is left alone.
std::vector<const FxMacro *> macros_of(const EffectCompiler *ctx) {
    std::vector<const FxMacro *> out;
    for (ListNode<FxMacro> *node = ctx->macros.first; node; node = node->next) out.push_back(&node->value);
    return out;
}

// Reading comes first because it already lowers if/else and turns semicolons into newlines;
// registering then splits that text into macros. The body is freed right away, so the macros must
// keep copies of their own, which the tests read afterwards.
void register_section(EffectCompiler *ctx, const char *section) {
    int32_t position = 0;
    char *body = fx_read_macro_section(section, &position, ctx);
    fx_register_macros(ctx, body);
    free(body);
}

// The position is left just after the last semicolon that was used. The white space and the header
// after it stay unread, so the caller still sees [PASS1].
TEST(FxSections, CodeSectionStripsWhiteSpaceAndStopsAtTheNextHeader) {
    const char *script = " oPos = iPos *4 VIEWPROJ ;\r\n\toDiffuse=iDiffuse;\n [PASS1] x=y;";
    int32_t position = 0;
    EXPECT_EQ(read_code(script, &position), "oPos=iPos*4VIEWPROJ\noDiffuse=iDiffuse\n");
    EXPECT_EQ(std::string(script + position), "\n [PASS1] x=y;");
}

// A header is recognised only where a statement could begin. Inside "c=d" without its semicolon,
// [PASS1] and [POSITION] are ordinary text up to the next semicolon, so both headers are lost and
// reading runs to the end of the script.
TEST(FxSections, StatementWithoutSemicolonSwallowsTheHeader) {
    const char *script = " a=b;\n c=d\n [PASS1] [POSITION] e=f;";
    int32_t position = 0;
    EXPECT_EQ(read_code(script, &position), "a=b\nc=d[PASS1][POSITION]e=f\n");
    EXPECT_EQ(script[position], 0);
}

TEST(FxSections, LoweringExamples) {
    struct Case {
        const char *body;
        const char *lowered;
    } cases[] = {
        {"if(s.w>VAR.z){p=u;}else{p=u*4PROJNEARPLANE;}oPos=p*4VIEWPROJ;",
         "ifelse.x=sge(s.w,VAR.z)\nifelse.y=slt(s.w,VAR.z)\n"
         "p=(u)*ifelse.x+(u*4PROJNEARPLANE)*ifelse.y\noPos=p*4VIEWPROJ\n"},
        {"if(s.x<SCALAR_ZERO){s.x=s.y;}",
         "ifelse.x=sge(SCALAR_ZERO,s.x)\nifelse.y=slt(SCALAR_ZERO,s.x)\n"
         "s.x=(s.y)*ifelse.x+(s.x)*ifelse.y\n"},
        // A destination assigned only in the else block keeps its value when the condition holds.
        {"if(a>b){x=y;}else{d=e;}",
         "ifelse.x=sge(a,b)\nifelse.y=slt(a,b)\nx=(y)*ifelse.x+(x)*ifelse.y\n"
         "d=(d)*ifelse.x+(e)*ifelse.y\n"},
        // The later of two assignments in one block is used.
        {"if(a>b){x=1st;x=2nd;}", "ifelse.x=sge(a,b)\nifelse.y=slt(a,b)\nx=(2nd)*ifelse.x+(x)*ifelse.y\n"},
        // Statements that are not assignments are dropped from the blocks.
        {"if(a>b){noop;x=y;}", "ifelse.x=sge(a,b)\nifelse.y=slt(a,b)\nx=(y)*ifelse.x+(x)*ifelse.y\n"},
        {"u=v;w=x;", "u=v\nw=x\n"},
        {"", ""},
    };
    for (const Case &test : cases) EXPECT_EQ(lower(test.body), test.lowered) << test.body;
}

// The text before the first "=" is taken as the destination, here "if(c>d){x". As there is no else
// value for it, the same text is repeated as the value to keep, which is why it appears twice in
// the result.
TEST(FxSections, IfInsideAThenBlockIsNotNested) {
    // The then block ends at the first "}", so the inner if is an ordinary
    // assignment there and the text after it stands on its own.
    EXPECT_EQ(lower("if(a>b){if(c>d){x=y;}z=w;}"),
              "ifelse.x=sge(a,b)\nifelse.y=slt(a,b)\nif(c>d){x=(y)*ifelse.x+(if(c>d){x)*ifelse.y\n"
              "z=w\n}\n");
}

// The whole if is dropped, block included, while the statements after it are kept. The message
// quotes the condition, so the author of a script can find it.
TEST(FxSections, ConditionWithoutComparisonIsRejected) {
    Compiler c;
    EXPECT_EQ(lower("if(flag){x=y;}z=w;", c.ctx), "z=w\n");
    EXPECT_TRUE(c.ctx->limit_failed);
    EXPECT_NE(std::string(c.ctx->limit_error).find("flag"), std::string::npos);
}

// The section ends at [TECHNIQUE]. The closing "temp;" is not an assignment but stays in the body
// as its last statement. The empty source line after the first statement adds no further newline.
TEST(FxSections, MacroSectionRegistersTangente) {
    Compiler c;
    register_section(c.ctx,
                     "\nTangente(v)\n{\n  s.x = (up | v);\n\n  temp = s.x * v;\n  temp;\n}\n[TECHNIQUE]");
    auto macros = macros_of(c.ctx);
    ASSERT_EQ(macros.size(), 1u);
    EXPECT_STREQ(macros[0]->name, "Tangente");
    EXPECT_STREQ(macros[0]->params, "v");
    EXPECT_STREQ(macros[0]->body, "\ns.x=(up|v)\n\ntemp=s.x*v\n\ntemp\n\n");
}

// Parameters are stored as one string with commas between them and the spaces removed, so "p, q"
// becomes "p,q". The closing brace of one macro ends its body, and the next name is read from
// there.
TEST(FxSections, SeveralMacrosInOneSection) {
    Compiler c;
    register_section(c.ctx, "\nFirst(a)\n{\nr=a*a;\nr;\n}\nSecond(p, q)\n{\nt=p+q;\nt;\n}\n");
    auto macros = macros_of(c.ctx);
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_STREQ(macros[0]->name, "First");
    EXPECT_STREQ(macros[0]->params, "a");
    EXPECT_STREQ(macros[1]->name, "Second");
    EXPECT_STREQ(macros[1]->params, "p,q");
    EXPECT_STREQ(macros[1]->body, "\nt=p+q\n\nt\n\n");
}

// A line break stands between the "}" and the else, and the two blocks must still be joined into
// one assignment that holds both values.
TEST(FxSections, ElseInsideAMacroIsLowered) {
    Compiler c;
    register_section(c.ctx,
                     "\nClampUp(v)\n{\nif(v.x<SCALAR_ZERO)\n{\nv.x=v.y;\n}\nelse\n{\nv.x=v.z;\n}\nv;\n}\n");
    auto macros = macros_of(c.ctx);
    ASSERT_EQ(macros.size(), 1u);
    std::string body = macros[0]->body;
    EXPECT_NE(body.find("v.x=(v.y)*ifelse.x+(v.z)*ifelse.y"), std::string::npos) << body;
    // The search includes the newline because the flag names ifelse.x and ifelse.y contain "else"
    // themselves.
    EXPECT_EQ(body.find("else\n"), std::string::npos) << body;
}

// The closing brace of a macro is found by depth, so the inner "}" does not end it. Braces without
// an if are kept as they are.
TEST(FxSections, NestedBracesInAMacroBodyStayInTheBody) {
    Compiler c;
    register_section(c.ctx, "\nM(a)\n{\n{\nb=a;\n}\nb;\n}\n");
    auto macros = macros_of(c.ctx);
    ASSERT_EQ(macros.size(), 1u);
    EXPECT_STREQ(macros[0]->body, "\n{\nb=a\n\n}\nb\n\n");
}

// A comma inside round or square brackets does not split. Each operand is a separate allocation
// that the caller frees, and only the slots below the returned count are filled, so the count is
// asserted before any slot is used.
TEST(FxSections, MacroOperandsSplitAtTopLevelCommasAndWhiteSpace) {
    char *out[16];
    ASSERT_EQ(fx_split_macro_operands("a,b c", out, 16), 3);
    EXPECT_STREQ(out[0], "a");
    EXPECT_STREQ(out[1], "b");
    EXPECT_STREQ(out[2], "c");
    for (int i = 0; i < 3; i++) free(out[i]);
    ASSERT_EQ(fx_split_macro_operands("max(x,y),M[A,1]", out, 16), 2);
    EXPECT_STREQ(out[0], "max(x,y)");
    EXPECT_STREQ(out[1], "M[A,1]");
    for (int i = 0; i < 2; i++) free(out[i]);
    EXPECT_EQ(fx_split_macro_operands("", out, 16), 0);
    // Three operands do not fit in two slots; the call reports -1 and not a shortened count.
    EXPECT_EQ(fx_split_macro_operands("a,b,c", out, 2), -1);
}

// A macro that breaks a limit is left out as a whole. The one with 17 parameters does not stop the
// reader, which goes on past its body and still registers Ok.
TEST(FxSections, MacroLimitsAreCheckedAndReported) {
    {
        Compiler c;
        std::string params;
        for (int i = 0; i < 17; i++) params += (i ? "," : "") + std::string("p") + std::to_string(i);
        std::string section = "\nMany(" + params + ")\n{\nx;\n}\nOk(a)\n{\na;\n}\n";
        register_section(c.ctx, section.c_str());
        auto macros = macros_of(c.ctx);
        ASSERT_EQ(macros.size(), 1u);
        EXPECT_STREQ(macros[0]->name, "Ok");
        EXPECT_TRUE(c.ctx->limit_failed);
    }
    {
        Compiler c;
        std::string body;
        // Each line has 14 characters, so the body comes to 4200 and exceeds what a macro may
        // hold.
        for (int i = 0; i < 300; i++) body += "abcdef=ghijk;\n";
        std::string section = "\nLong(a)\n{\n" + body + "a;\n}\n";
        register_section(c.ctx, section.c_str());
        EXPECT_EQ(c.ctx->macros.count, 0);
        EXPECT_TRUE(c.ctx->limit_failed);
    }
}

// Only the assignment with the 600-character destination is lost; x in the same block is lowered
// as usual.
TEST(FxSections, OverlongDestinationIsDroppedAndReported) {
    Compiler c;
    std::string body = "if(a>b){" + std::string(600, 'd') + "=y;x=z;}";
    EXPECT_EQ(lower(body.c_str(), c.ctx),
              "ifelse.x=sge(a,b)\nifelse.y=slt(a,b)\nx=(z)*ifelse.x+(x)*ifelse.y\n");
    EXPECT_TRUE(c.ctx->limit_failed);
}

// The third argument selects the side, 1 for then and 0 for else. Both assignments to b share one
// entry, and "b = 1" matches "b=3" because the spaces are removed. Text without "=" adds no entry,
// and a side that was not assigned stays null.
TEST(FxSections, BranchListKeepsFirstAssignmentOrder) {
    List<FxBranchEntry> branches;
    list_init(&branches);
    fx_record_branch_assignment("b = 1", &branches, 1, nullptr);
    fx_record_branch_assignment("a=2", &branches, 0, nullptr);
    fx_record_branch_assignment("b=3", &branches, 0, nullptr);
    fx_record_branch_assignment("nothing", &branches, 1, nullptr);
    ASSERT_EQ(branches.count, 2);
    EXPECT_STREQ(branches.first->value.key, "b");
    EXPECT_STREQ(branches.first->value.then_expr, "1");
    EXPECT_STREQ(branches.first->value.else_expr, "3");
    EXPECT_STREQ(branches.last->value.key, "a");
    EXPECT_EQ(branches.last->value.then_expr, nullptr);
    // Looking up a known key must return the existing entry itself, so that a later assignment
    // fills in its other side.
    EXPECT_EQ(list_fx_branch_find_or_add(&branches, "a"), &branches.last->value);
    list_fx_branch_clear(&branches);
    EXPECT_EQ(branches.count, 0);
}

}  // namespace
