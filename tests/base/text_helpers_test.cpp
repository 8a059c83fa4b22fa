/*
 * Pins down the edge cases of the plain-text helpers: searching, bracket and quote groups, token
 * reading, in-place edits, number reading and statement splitting. Most tests run a table of rows
 * through one or more helpers, with SCOPED_TRACE naming the row that fails. Group and token
 * results come back in shared global buffers, so a result has to be compared before the next call
 * that writes the same buffer. The statement sides are heap strings instead, which the caller
 * frees.
 */
#include "base/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/defs.h"

namespace {

// One row serves four search functions, so find must be -1 exactly where contains is false.
struct SearchCase {
    const char *text;
    const char *needle;
    bool contains;
    int32_t find;
};

// An empty needle is found at 0 in a text that has characters, but an empty text contains nothing,
// not even an empty needle. Positions count bytes: in the last row the byte E8 stands at index 7.
TEST(TextSearch, ContainsAndFind) {
    const SearchCase cases[] = {
        {"abc", "", true, 0},
        {"", "a", false, -1},
        {"", "", false, -1},
        {"abc", "bc", true, 1},
        {"abc", "abcd", false, -1},
        {"abcabc", "ca", true, 2},
        {"ABC", "abc", false, -1},
        {"caf\xe9 cr\xe8me", "\xe8me", true, 7},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
        EXPECT_EQ(text_contains(c.text, c.needle), c.contains);
        EXPECT_EQ(text_contains_b(c.text, c.needle), c.contains);
        // The needle comes first here, the reverse of the other search calls.
        EXPECT_EQ(text_has_substring(c.needle, c.text), c.contains);
        EXPECT_EQ(text_find(c.text, c.needle), c.find);
    }
}

TEST(TextSearch, HasSubstringTakesNeedlesOfAnyLength) {
    std::string needle(300, 'x');
    std::string text = "a" + needle + "b";
    EXPECT_TRUE(text_has_substring(needle.c_str(), text.c_str()));
    EXPECT_FALSE(text_has_substring((needle + "y").c_str(), text.c_str()));
}

// A match inside quotes does not end the search: in the fourth row the quoted word is passed over
// and the later one counts. A token that is itself a quote is not found where it opens a quoted
// part.
TEST(TextSearch, FindOutsideQuotes) {
    struct Case {
        const char *text;
        const char *token;
        bool found;
    };
    const Case cases[] = {
        {"a = b", "=", true},
        {"\"a = b\"", "=", false},
        {"\"a\" = b", "=", true},
        {"x \"in\" in", "in", true},
        {"x \"in\"", "in", false},
        {"\"a\"\"b", "\"b", false},  // the quote toggles before the test: inside again
        {"\"a\"b", "\"b", true},  // starts at the closing quote: outside
        {"a\"", "\"", false},
        {"", "a", false},
        {"abc", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.token);
        EXPECT_EQ(text_find_outside_quotes(c.text, c.token), c.found);
    }
}

TEST(TextSearch, IndexOfCharAndStartsWith) {
    EXPECT_EQ(text_index_of_char('=', "a=b=c"), 1);
    EXPECT_EQ(text_index_of_char('x', "abc"), -1);
    EXPECT_EQ(text_index_of_char('a', ""), -1);
    // The terminator is not part of the searched text, so looking for it fails instead of giving
    // the length.
    EXPECT_EQ(text_index_of_char('\0', "abc"), -1);
    EXPECT_EQ(text_index_of_char('\xe9', "caf\xe9"), 3);

    EXPECT_TRUE(text_starts_with("abc", "ab"));
    EXPECT_TRUE(text_starts_with("abc", ""));
    EXPECT_TRUE(text_starts_with("", ""));
    EXPECT_FALSE(text_starts_with("ab", "abc"));
    EXPECT_FALSE(text_starts_with("abc", "b"));
}

TEST(TextShape, DigitsNestingAndParenBlocks) {
    EXPECT_TRUE(text_is_all_digits("0123456789"));
    // Empty text passes, so a caller that needs a number has to test for emptiness itself.
    EXPECT_TRUE(text_is_all_digits(""));
    EXPECT_FALSE(text_is_all_digits("12a"));
    EXPECT_FALSE(text_is_all_digits("-1"));
    EXPECT_FALSE(text_is_all_digits("\xb2"));  // superscript two is not a digit

    // The nesting check compares the number of opening and closing marks of each kind, so "(a]"
    // fails while "[(])" passes. A paren block starts with a parenthesis that does not close
    // before the last character: in "(a)(b)" it closes at index 2 of 6 characters, while in "(a"
    // it never closes and the text still counts.
    struct Case {
        const char *text;
        bool nesting;
        bool paren_block;
    };
    const Case cases[] = {
        {"", true, false},
        {"(", false, true},
        {"(a)", true, true},
        {"((a)b)", true, true},
        {"(a)(b)", true, false},
        {"(a", false, true},
        {")(", true, false},  // order is not looked at
        {"a[b](c)", true, false},
        {"[(])", true, false},
        {"a[b", false, false},
        {"(a]", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_check_nesting(c.text), c.nesting);
        EXPECT_EQ(text_is_paren_block(c.text), c.paren_block);
    }
}

// The first outermost group is returned without its marks. An unclosed group gives null, while an
// empty one gives an empty string, so callers must tell the two apart.
TEST(TextGroups, BracketAndParenContents) {
    struct Case {
        const char *text;
        const char *brackets;  // null: none
        const char *parens;
    };
    const Case cases[] = {
        {"a[b[c]d]e", "b[c]d", nullptr},
        {"a[b", nullptr, nullptr},
        {"f(x, g(y)) + h(z)", nullptr, "x, g(y)"},
        {"()", nullptr, ""},
        {"[]", "", nullptr},
        {"(a", nullptr, nullptr},
        {"x[i](j)", "i", "j"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const char *b = text_bracket_contents(c.text);
        if (c.brackets) {
            ASSERT_NE(b, nullptr);
            EXPECT_STREQ(b, c.brackets);
            EXPECT_EQ(b, text_group_buffer);
        } else {
            EXPECT_EQ(b, nullptr);
        }
        // This call reuses text_group_buffer, so b had to be checked first: for "x[i](j)" the
        // buffer changes from "i" to "j" here. The _b variant writes to defs_text_buffer, which
        // lets p and pb be compared side by side.
        const char *p = text_paren_contents(c.text);
        const char *pb = text_paren_contents_b(c.text);
        if (c.parens) {
            ASSERT_NE(p, nullptr);
            ASSERT_NE(pb, nullptr);
            EXPECT_STREQ(p, c.parens);
            EXPECT_STREQ(pb, c.parens);
            EXPECT_EQ(p, text_group_buffer);
            EXPECT_EQ(pb, defs_text_buffer);
        } else {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(pb, nullptr);
        }
    }
}

// Both cuts leave room for the terminator, hence the size minus one. The 2000 characters must stay
// longer than defs_text_buffer can hold, or the first expectation fails.
TEST(TextGroups, LongContentsAreCutToTheirBuffer) {
    std::string inner(2000, 'q');
    const char *p = text_paren_contents_b(("(" + inner + ")").c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(strlen(p), sizeof defs_text_buffer - 1);

    std::string huge(TEXT_GROUP_BUFFER_SIZE * 2, 'w');
    const char *b = text_bracket_contents(("[" + huge + "]").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(strlen(b), static_cast<size_t>(TEXT_GROUP_BUFFER_SIZE - 1));
}

TEST(TextGroups, Quoted) {
    EXPECT_STREQ(text_quoted("NAME=\"Hero\" X"), "Hero");
    // A missing closing quote is accepted and the text runs to its end, unlike an unclosed bracket
    // or parenthesis, which gives null.
    EXPECT_STREQ(text_quoted("NAME=\"Hero"), "Hero");
    EXPECT_STREQ(text_quoted("\"\""), "");
    EXPECT_EQ(text_quoted("NAME=Hero"), nullptr);
    EXPECT_EQ(text_quoted("\"x\""), defs_text_buffer);
    std::string long_text = "\"" + std::string(1000, 'z') + "\"";
    EXPECT_EQ(strlen(text_quoted(long_text.c_str())), sizeof defs_text_buffer - 1);
}

// Source and destination are the same buffer here, so the helpers must cope with overlapping
// copies. The quoted text "f(a(b)) tail" shrinks to "a(b)" and then to "b", each time read from
// and written to defs_text_buffer.
TEST(TextGroups, ResultsMayBeFedBackIntoTheirOwnBuffer) {
    char *quoted = text_quoted("KEY=\"f(a(b)) tail\"");
    EXPECT_STREQ(text_paren_contents_b(quoted), "a(b)");
    EXPECT_STREQ(text_paren_contents_b(defs_text_buffer), "b");
    EXPECT_STREQ(text_bracket_contents(text_bracket_contents("[[x[y]]]")), "x[y]");
}

// The arguments are length, start, destination, source: length 3 from index 2 of "abcdefg" gives
// "cde". A start beyond the end, such as 9 in "abc", gives an empty string.
TEST(TextGroups, CopySubstring) {
    char out[16];
    text_copy_substring(3, 2, out, "abcdefg");
    EXPECT_STREQ(out, "cde");
    text_copy_substring(0, 2, out, "abc");
    EXPECT_STREQ(out, "");
    text_copy_substring(10, 4, out, "abcdef");  // stops at the end of the source
    EXPECT_STREQ(out, "ef");
    text_copy_substring(2, 9, out, "abc");
    EXPECT_STREQ(out, "");
}

// The position is the one expected after the call, not where the token began.
struct TokenStep {
    const char *token;  // null: none
    int32_t position;
};

// Runs one reader over the text, carrying position from call to call as a parsing loop would. Each
// token is compared at once because the next call overwrites text_token_buffer. At the end the
// reader must return null and leave the position where it was.
void expect_steps(char *(*next)(const char *, int32_t *), const char *text,
                  std::initializer_list<TokenStep> steps) {
    int32_t position = 0;
    for (const TokenStep &s : steps) {
        SCOPED_TRACE(s.token ? s.token : "(none)");
        const char *t = next(text, &position);
        if (s.token) {
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t, s.token);
            EXPECT_EQ(t, text_token_buffer);
        } else {
            EXPECT_EQ(t, nullptr);
        }
        EXPECT_EQ(position, s.position);
    }
}

// The position moves past the delimiter, so "ab" ends at 3. Only the LF ends a line, which leaves
// the CR in "a\r". A delimiter at the very end adds no empty last piece, though empty pieces in
// the middle are returned.
TEST(TextTokens, NextLineStatementAndToken) {
    expect_steps(text_next_line, "ab\ncd", {{"ab", 3}, {"cd", 5}, {nullptr, 5}});
    expect_steps(text_next_line, "a\r\n\nb\n", {{"a\r", 3}, {"", 4}, {"b", 6}, {nullptr, 6}});
    expect_steps(text_next_statement, "x=1;y=2 ;", {{"x=1", 4}, {"y=2 ", 9}, {nullptr, 9}});
    expect_steps(text_next_statement, "", {{nullptr, 0}});

    int32_t position = 0;
    const char *pieces[] = {"a", "", "b"};
    for (const char *expected : pieces) EXPECT_STREQ(text_next_token_until(',', "a,,b", &position), expected);
    EXPECT_EQ(text_next_token_until(',', "a,,b", &position), nullptr);
    position = 0;
    EXPECT_STREQ(text_next_token_until(',', "a,", &position), "a");
    EXPECT_EQ(text_next_token_until(',', "a,", &position), nullptr);  // no empty last piece
}

// Leading blanks are skipped and one separator after the word is consumed: "[SECTION]" fills
// indexes 2 to 10 and its line end is 11, giving 12. Trailing blanks yield one empty word before
// null, so an empty word does not yet mean the end.
TEST(TextTokens, NextWord) {
    expect_steps(text_next_word, "  [SECTION]\n\tVECTOR a;  ",
                 {{"[SECTION]", 12}, {"VECTOR", 20}, {"a;", 23}, {"", 24}, {nullptr, 24}});
    expect_steps(text_next_word, "one", {{"one", 3}, {nullptr, 3}});
}

TEST(TextTokens, LongTokensAreCutButTheWholeTokenIsPassed) {
    std::string text = std::string(TEXT_TOKEN_BUFFER_SIZE + 100, 'k') + "\nnext";
    int32_t position = 0;
    const char *line = text_next_line(text.c_str(), &position);
    EXPECT_EQ(strlen(line), static_cast<size_t>(TEXT_TOKEN_BUFFER_SIZE - 1));
    // The position counts the whole token plus its line end, 100 + 1 beyond the buffer size.
    // Otherwise the next read would return the cut-off tail.
    EXPECT_EQ(position, TEXT_TOKEN_BUFFER_SIZE + 101);
    EXPECT_STREQ(text_next_line(text.c_str(), &position), "next");
}

// The plain version removes tabs, CRs and LFs but keeps spaces; the short one removes spaces too.
TEST(TextEdit, StripAndUpper) {
    struct Case {
        const char *text;
        const char *stripped;
        const char *stripped_short;
    };
    const Case cases[] = {
        {"a b", "a b", "ab"},
        {"ab\r\ncd", "abcd", "abcd"},
        {"\t x \t\n", " x ", "x"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string a = c.text, b = c.text;
        text_strip_blanks(&a[0]);
        text_strip_blanks_short(&b[0]);
        // The helpers shorten the text in place while the std::string keeps its old size, so the
        // comparison goes through c_str().
        EXPECT_STREQ(a.c_str(), c.stripped);
        EXPECT_STREQ(b.c_str(), c.stripped_short);
    }
    std::string long_text;
    for (int i = 0; i < 3000; i++) long_text += "ab\r\n";
    text_strip_blanks(&long_text[0]);
    EXPECT_EQ(strlen(long_text.c_str()), 6000u);

    // Only a to z change: the byte E9 and the brace, which follows z in ASCII, stay as they are.
    char upper[] = "vie=12, caf\xe9 z{";
    text_to_upper(upper);
    EXPECT_STREQ(upper, "VIE=12, CAF\xe9 Z{");
}

// Any label before the first number is skipped, even one joined to it as in "COLOR:0.2". A number
// may begin with a sign or a point.
TEST(TextNumbers, ReadThreeFloats) {
    struct Case {
        const char *text;
        float a, b, c;
    };
    const Case cases[] = {
        {"LIGHT 1 0.5 0.25", 1.0f, 0.5f, 0.25f},
        {"COLOR:0.2 0.4 0.6", 0.2f, 0.4f, 0.6f},
        {"v -1.5 2 -3", -1.5f, 2.0f, -3.0f},
        {"v .5 .25 1e1", 0.5f, 0.25f, 10.0f},
        {"7 8 9", 7.0f, 8.0f, 9.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -9, so an output that was never written shows up.
        float a = -9, b = -9, cc = -9;
        text_read_three_floats(c.text, &a, &b, &cc);
        EXPECT_FLOAT_EQ(a, c.a);
        EXPECT_FLOAT_EQ(b, c.b);
        EXPECT_FLOAT_EQ(cc, c.c);
    }
    float a = 4, b = 5, c = 6;
    text_read_three_floats("no digits here", &a, &b, &c);
    EXPECT_EQ(a, 4.0f);
    text_read_three_floats("x 1 2", &a, &b, &c);  // the third stays as it was
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
    EXPECT_EQ(c, 6.0f);
}

// The double equals wins wherever it stands, so "a<=b==c" gives 1 although another operator comes
// first. A plain assignment gives 0.
TEST(TextStatements, ComparisonKind) {
    struct Case {
        const char *text;
        int32_t kind;
    };
    const Case cases[] = {{"a==b", 1}, {"a<=b", 2}, {"a>=b", 3}, {"a<b", 4},
                          {"a>b", 5},  {"a=b", 0},  {"", 0},     {"a<=b==c", 1}};
    for (const Case &c : cases) EXPECT_EQ(text_comparison_kind(c.text), c.kind) << c.text;
}

// Leading blanks of the left side are dropped and blanks before the operator kept. The right side
// ends at the semicolon. A single plus or minus belongs to the operand, so "a-b=c;" splits at the
// equals sign, while "d-=1.5;" splits at the minus.
TEST(TextStatements, LeftAndRightHandSides) {
    struct Case {
        const char *statement;
        const char *lhs;
        const char *rhs;
    };
    const Case cases[] = {
        {"\tcount += 2;", "count ", " 2"},
        {"a<=b;", "a", "b"},
        {"x=y;z", "x", "y"},
        {"a==b", "a", "b"},
        {"i++;", "i", ""},
        {"i--;", "i", ""},
        {"d-=1.5;", "d", "1.5"},
        {"a-b=c;", "a-b", "c"},
        {"a+b>c", "a+b", "c"},
        {" \t v = f(x);", "v ", " f(x)"},
        {"no operator", "no operator", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        char *lhs = text_statement_lhs(c.statement);
        char *rhs = text_statement_rhs(c.statement);
        EXPECT_STREQ(lhs, c.lhs);
        EXPECT_STREQ(rhs, c.rhs);
        free(lhs);
        free(rhs);
    }
}

TEST(TextStatements, LongSidesAreCutTo255Characters) {
    std::string side(600, 'n');
    // The operator stands at index 600, so the right side must be located in the full statement,
    // not within the first 255 characters.
    std::string statement = side + "=" + side + ";";
    char *lhs = text_statement_lhs(statement.c_str());
    char *rhs = text_statement_rhs(statement.c_str());
    EXPECT_EQ(strlen(lhs), 255u);
    EXPECT_EQ(strlen(rhs), 255u);
    free(lhs);
    free(rhs);
}

}  // namespace
