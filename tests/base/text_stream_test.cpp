/*
 * Exercises the text stream: reading lines, words, single characters and delimited parts from
 * memory or from a file. All reads share one position and one line count, so the order of calls in
 * a test matters, and mixing word and line reads shows what each leaves behind. Several cases fix
 * what happens at the end of the text, where a return value or an untouched buffer can mislead a
 * caller.
 */
#include "base/text_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

struct Stream {
    // Tests pass temporary strings that are gone once the constructor returns, so they rely on
    // tstream_open_text keeping its own copy.
    explicit Stream(const std::string &text) { tstream_open_text(&s, text.data(), static_cast<int32_t>(text.size())); }
    ~Stream() { tstream_close(&s); }
    std::string line(int n = 512)
    {
        // The filler makes a missing terminator visible, while the zero first byte turns an
        // untouched buffer into an empty result.
        std::string buf(static_cast<size_t>(n), '\x7f');
        buf[0] = '\0';
        tstream_read_line(&s, &buf[0], n);
        return buf.c_str();
    }
    std::string word()
    {
        char buf[512] = "";
        tstream_read_word(&s, buf);
        return buf;
    }
    TextStream s;
};

TEST(TextStream, LinesEndAtCrLfCrAndLoneLf)
{
    for (const char *text : {"AB\r\nCD\r\n", "AB\rCD\r", "AB\nCD\n"}) {
        Stream st(text);
        EXPECT_EQ(st.line(), "AB") << text;
        EXPECT_EQ(st.line(), "CD") << text;
        EXPECT_TRUE(tstream_at_end(&st.s)) << text;
        EXPECT_EQ(st.s.line_count, 2) << text;
    }
}

TEST(TextStream, BlankLinesAreKeptWithEitherLineEnd)
{
    for (const char *text : {"A\r\n\r\nB\r\n", "A\n\nB\n"}) {
        Stream st(text);
        EXPECT_EQ(st.line(), "A");
        EXPECT_EQ(st.line(), "");
        EXPECT_EQ(st.line(), "B");
    }
}

// A read at the end still raises line_count, here from 1 to 2, but writes nothing. A loop must
// test tstream_at_end, or it would handle the old buffer again.
TEST(TextStream, ReadingAtTheEndCountsALineAndLeavesTheBuffer)
{
    Stream st("X\r\n");
    EXPECT_EQ(st.line(), "X");
    char buf[8] = "keep";
    tstream_read_line(&st.s, buf, sizeof buf);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(st.s.line_count, 2);
    tstream_read_word(&st.s, buf);
    EXPECT_STREQ(buf, "keep");
}

TEST(TextStream, WordConsumesTheCrAfterItWithoutCountingIt)
{
    Stream st("WORD\r\nnext line\r\n");
    EXPECT_EQ(st.word(), "WORD");
    EXPECT_EQ(st.s.line_count, 0);
    // The LF after the consumed CR belongs to the next line, as in CR LF files.
    EXPECT_EQ(st.line(), "\nnext line");
    EXPECT_EQ(st.s.line_count, 1);
}

TEST(TextStream, WordsSkipSeparatorsAndCountCrs)
{
    Stream st("  AB\r\n\r\n\tCD EF");
    EXPECT_EQ(st.word(), "AB");
    EXPECT_EQ(st.word(), "CD");
    EXPECT_EQ(st.s.line_count, 1);   // the first CR went with AB, the second was skipped
    EXPECT_EQ(st.word(), "EF");
}

// A buffer of 512 takes 511 characters and the terminator; the other 89 are dropped with the line
// end.
TEST(TextStream, LongLineIsCutAndSkippedWhole)
{
    Stream st(std::string(600, 'x') + "\r\nnext\r\n");
    EXPECT_EQ(st.line(512), std::string(511, 'x'));
    EXPECT_EQ(st.line(), "next");
}

TEST(TextStream, LongWordIsCutToTheBuffer)
{
    Stream st(std::string(40, 'w') + " after");
    char buf[16];
    tstream_read_word(&st.s, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(15, 'w'));
    EXPECT_EQ(st.word(), "after");
}

// The skip stops on the character without consuming it, so the next read returns it. When it is
// absent the skip ends at the text size, 5.
TEST(TextStream, CharactersAndSkipTo)
{
    Stream st("a\rb=c");
    EXPECT_EQ(tstream_skip_to_char(&st.s, '='), 3);
    EXPECT_EQ(st.s.line_count, 1);
    EXPECT_EQ(tstream_next_char(&st.s), '=');
    EXPECT_EQ(tstream_next_char(&st.s), 'c');
    EXPECT_EQ(tstream_next_char(&st.s), 0);
    EXPECT_EQ(tstream_skip_to_char(&st.s, '='), 5);
}

// True means the first delimiter or the end of the text, false the second delimiter or nothing
// left to read. The delimiter itself is consumed.
TEST(TextStream, ReadUntilReportsWhichDelimiterStopped)
{
    Stream st("key=value;rest");
    char buf[64];
    EXPECT_TRUE(tstream_read_until(&st.s, '=', ';', buf));
    EXPECT_STREQ(buf, "key");
    EXPECT_FALSE(tstream_read_until(&st.s, '=', ';', buf));
    EXPECT_STREQ(buf, "value");
    EXPECT_TRUE(tstream_read_until(&st.s, '=', ';', buf));   // stopped at the end
    EXPECT_STREQ(buf, "rest");
    EXPECT_FALSE(tstream_read_until(&st.s, '=', ';', buf));  // already at the end
}

TEST(TextStream, ReadDelimited)
{
    {
        Stream st("x;y=1;");
        char buf[64] = "keep";
        // The closing mark comes before any opening one, so the read fails and the position goes
        // back to 0.
        EXPECT_FALSE(tstream_read_delimited(&st.s, '=', ';', buf));
        EXPECT_EQ(st.s.position, 0);
        EXPECT_STREQ(buf, "keep");
    }
    {
        Stream st("name=\"quoted\";");
        char buf[64];
        EXPECT_TRUE(tstream_read_delimited(&st.s, '"', '"', buf));
        EXPECT_STREQ(buf, "quoted");
    }
    {
        Stream st("no delimiter here");   // runs off the end without writing past it
        char buf[64] = "keep";
        // True does not prove that a delimiter was found: the whole text is consumed and the
        // result is empty.
        EXPECT_TRUE(tstream_read_delimited(&st.s, '(', ')', buf));
        EXPECT_STREQ(buf, "");
        EXPECT_TRUE(tstream_at_end(&st.s));
    }
}

TEST(TextStream, OpenReadsFilesAndRefusesMissingOnes)
{
    const std::string dir = test_temp_dir();
    test_write_file(dir + "/plain.txt", std::string("one\r\ntwo\r\n"));
    TextStream s;
    ASSERT_TRUE(tstream_open(&s, (dir + "/plain.txt").c_str()));
    EXPECT_EQ(s.size, 10);
    EXPECT_EQ(s.text[s.size], '\n');   // a LF always follows the text
    tstream_close(&s);
    EXPECT_FALSE(tstream_open(&s, (dir + "/missing.txt").c_str()));
    // A failed open still leaves a stream that can be asked for its end. An empty file, by
    // contrast, opens successfully.
    EXPECT_TRUE(tstream_at_end(&s));
    test_write_file(dir + "/empty.txt", std::string());
    ASSERT_TRUE(tstream_open(&s, (dir + "/empty.txt").c_str()));
    EXPECT_TRUE(tstream_at_end(&s));
    tstream_close(&s);
}

} // namespace
