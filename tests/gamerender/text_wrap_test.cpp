// The message word wrap on a font whose every character is 10 pixels wide.
#include "gamerender/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/bitmap_font.h"
#include "render/renderer_state.h"

namespace {

// Every character maps to its own glyph and the space advances 10 as well, so a text's width is
// simply 10 times its length: "aaaa bbbb" measures 90.
void set_even_font()
{
    bitmap_font = BitmapFont{};
    for (int c = 0; c < 256; ++c) {
        bitmap_font.glyph_of[c] = c;
        bitmap_font.glyphs[c].width = 12;
        bitmap_font.bearings[c] = 4.0f;   // (12 - 4) / 2 + 6 = 10 pixels
    }
    bitmap_font.metric_divisor = 2.0f;
    bitmap_font.extra_spacing = 6;
    bitmap_font.space_advance = 10;
}

struct WrapCase {
    const char *name;
    std::string text;
    // The width counts pixels of a 1280-wide screen. At 640 the text measures half as much, so 90
    // becomes 45 and still fits.
    int32_t width;
    int32_t screen_width;
    std::vector<std::string> lines;
};

std::string repeat(size_t n, char c) { return std::string(n, c); }

TEST(TextWrap, CaseTable)
{
    set_even_font();
    // A cut falls before a space, which then opens the next line. At width 45, "ab cd" would
    // measure 50, so "ab" is closed and " cd" begins. In the longest case 1023 of the 1025
    // characters are kept, as 511 + 511 + 1.
    const std::vector<WrapCase> cases = {
        {"short text", "hello world", 1000, 1280, {"hello world"}},
        {"exact fit stays on one line", "aaaa bbbb", 90, 1280, {"aaaa bbbb"}},
        {"one pixel less cuts before the last word", "aaaa bbbb", 89, 1280, {"aaaa", " bbbb"}},
        {"first word too wide", "aaaa bbbb", 39, 1280, {"aaaa", " bbbb"}},
        {"screen half as wide halves the measure", "aaaa bbbb", 45, 640, {"aaaa bbbb"}},
        {"no spaces: one line however wide", repeat(100, 'x'), 10, 1280, {repeat(100, 'x')}},
        {"closing space makes a line of its own", "abc ", 1000, 1280, {"abc", " "}},
        {"a line ends before the word that would pass the width", "ab cd ef gh", 45, 1280,
         {"ab", " cd", " ef", " gh"}},
        {"the last word alone may pass the width", "ab cdef", 45, 1280, {"ab", " cdef"}},
        {"only eight lines", "a b c d e f g h i j k", 5, 1280, {"a", " b", " c", " d", " e", " f", " g", " h"}},
        {"a word longer than a line buffer is cut", repeat(600, 'w'), 10, 1280,
         {repeat(511, 'w'), repeat(89, 'w')}},
        {"only the first 1023 characters", repeat(1022, 'x') + "ABC", 10, 1280,
         {repeat(511, 'x'), repeat(511, 'x'), "A"}},
        {"empty text", "", 100, 1280, {}},
    };
    for (const WrapCase &c : cases) {
        SCOPED_TRACE(c.name);
        renderer_state.screen_width = c.screen_width;
        const int32_t n = game_wrap_text_lines(c.text.c_str(), c.width);
        ASSERT_EQ(n, (int32_t)c.lines.size());
        // The loop runs over every line slot, not just the first n, so text left over from an
        // earlier case would be caught.
        for (int32_t i = 0; i < WRAPPED_LINE_COUNT; ++i) {
            const std::string expected = i < n ? c.lines[i] : std::string();
            EXPECT_EQ(std::string(wrapped_lines[i]), expected) << "line " << i;
            // The buffer's last byte must stay the terminator even where a long word is cut at 511
            // characters.
            EXPECT_EQ(wrapped_lines[i][WRAPPED_LINE_SIZE - 1], '\0') << "line " << i;
        }
    }
}

TEST(TextWrap, NullTextClearsTheLines)
{
    set_even_font();
    renderer_state.screen_width = 1280;
    // Two lines are filled first, since otherwise the empty lines checked below would prove
    // nothing about the null call.
    ASSERT_EQ(game_wrap_text_lines("one two", 10), 2);
    EXPECT_EQ(game_wrap_text_lines(nullptr, 10), 0);
    EXPECT_STREQ(wrapped_lines[0], "");
    EXPECT_STREQ(wrapped_lines[1], "");
}

} // namespace
