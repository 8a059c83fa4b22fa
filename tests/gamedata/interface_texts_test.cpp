// data/credits.txt and data/bots_eviction.txt: the interface texts, the
// credit lines and their end marker, and the eviction test.
#include "gamedata/interface_texts.h"
#include "world/bot_eviction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "support/test_files.h"
#include "world/world_network.h"

namespace {

void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

// The 24 texts "t1" .. "t24", the skipped line, then body.
std::string credits_file(const std::string &body, const std::string &eol = "\r\n")
{
    std::string text;
    for (int i = 1; i <= INTERFACE_TEXT_COUNT; ++i)
        text += "t" + std::to_string(i) + eol;
    return text + "skipped" + eol + body;
}

// Copies just the first credit_line_count entries, so leftovers from an earlier, longer file don't
// enter the comparison.
std::vector<std::string> credits()
{
    std::vector<std::string> lines;
    for (int i = 0; i < credit_line_count; ++i)
        lines.push_back(credit_lines[i]);
    return lines;
}

class InterfaceTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        // read() writes into this subfolder, so it has to exist first.
        ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0755), 0);
        log_set_sink(collect_log, &log);
    }
    void TearDown() override { log_set_sink(nullptr, nullptr); }
    void read(const std::string &text)
    {
        test_write_file(dir + "/data/credits.txt", text);
        // The reader takes no path and looks for data/credits.txt under the working folder, so the
        // switch must come before the call. The old folder returns when read() ends.
        TestWorkingDir in(dir);
        game_read_interface_texts();
    }
    std::string dir;
    std::vector<std::string> log;
};

TEST_F(InterfaceTexts, TextsLoseTabsAndLineEndsButKeepSpacesAndBytes)
{
    // The first line ends in CR LF and the second in LF alone, so both endings are covered in one
    // file. The two spaces after "Jouer" must survive while the tabs around them go.
    std::string text = "\tJouer  \t\r\nOptions\n";
    // Texts count from 1, and the first two are already in the string, hence the start at 3. Text
    // 22 carries a single Latin-1 byte that must come through unconverted.
    for (int i = 3; i <= INTERFACE_TEXT_COUNT; ++i)
        text += i == 22 ? "Vous avez trouv\xE9\r\n" : "x" + std::to_string(i) + "\r\n";
    read(text + "skipped\r\nA\tB\r\n[END]");
    EXPECT_STREQ(interface_texts[1], "Jouer  ");
    EXPECT_STREQ(interface_texts[2], "Options");
    EXPECT_STREQ(interface_texts[22], "Vous avez trouv\xE9");
    EXPECT_STREQ(interface_texts[24], "x24");
    EXPECT_EQ(credits(), std::vector<std::string>{"AB"});
    EXPECT_TRUE(log.empty());
}

TEST_F(InterfaceTexts, EndMarkerForms)
{
    struct Case {
        const char *label;
        std::string body;
        std::vector<std::string> expected;
    };
    // The marker counts only when it is the whole line: with blanks before it, it is an ordinary
    // credit. Lines after the marker are ignored, and a final line end adds no empty credit, while
    // empty lines before the marker are kept.
    const Case cases[] = {
        {"exact, last line", "one\r\ntwo\r\n[END]", {"one", "two"}},
        {"with a line end", "one\r\n[END]\r\nafter\r\n", {"one"}},
        {"preceded by blanks", "one\r\n  [END]\r\n[END]", {"one", "  [END]"}},
        {"missing", "one\r\ntwo", {"one", "two"}},
        {"missing after a line end", "one\r\n", {"one"}},
        {"empty credit lines kept", "\r\none\r\n\r\n[END]", {"", "one", ""}},
        {"no credits at all", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        read(credits_file(c.body));
        EXPECT_EQ(credits(), c.expected);
        EXPECT_STREQ(interface_texts[23], "t23");
    }
    read(credits_file("a\nb\n[END]", "\n"));
    EXPECT_EQ(credits(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(InterfaceTexts, ShortOrMissingFileGivesEmptyTexts)
{
    read("only\r\ntwo\r\n");
    EXPECT_STREQ(interface_texts[1], "only");
    EXPECT_STREQ(interface_texts[2], "two");
    // The arrays are globals that may hold texts from an earlier test, so the entries the file
    // lacks must be emptied, not left alone.
    for (int i = 3; i <= INTERFACE_TEXT_COUNT; ++i)
        ASSERT_STREQ(interface_texts[i], "") << i;
    EXPECT_EQ(credit_line_count, 0);
    EXPECT_EQ(log.size(), 1u);

    ASSERT_EQ(std::remove((dir + "/data/credits.txt").c_str()), 0);
    // Clearing here makes the later count cover the missing file alone. Texts 1 and 2 still hold
    // "only" and "two" at this point, so the failed read has to empty them as well.
    log.clear();
    {
        TestWorkingDir in(dir);
        game_read_interface_texts();
    }
    for (int i = 0; i <= INTERFACE_TEXT_COUNT; ++i)
        ASSERT_STREQ(interface_texts[i], "") << i;
    EXPECT_EQ(credit_line_count, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("data/credits.txt"), std::string::npos);
}

TEST_F(InterfaceTexts, LongLinesAndManyCreditsStayInBounds)
{
    const std::string long_line(3000, 'w');
    std::string body = long_line + "\r\n";
    // With the long line the body has CREDIT_LINE_CAPACITY + 11 credits. The count must stop at
    // the capacity, and the overlong line is clipped to CREDIT_LINE_LENGTH characters. Both limits
    // are exceeded, yet one log line is expected.
    for (int i = 0; i < CREDIT_LINE_CAPACITY + 10; ++i)
        body += "c\r\n";
    read(credits_file(body + "[END]"));
    ASSERT_EQ(credit_line_count, CREDIT_LINE_CAPACITY);
    EXPECT_EQ(std::string(credit_lines[0]), long_line.substr(0, CREDIT_LINE_LENGTH));
    EXPECT_STREQ(credit_lines[CREDIT_LINE_CAPACITY - 1], "c");
    EXPECT_EQ(log.size(), 1u);
}

// A damaged file is read as far as it goes; its first line that no screen can
// show, and an end without "[END]", are named once each.
TEST_F(InterfaceTexts, DamagedOrCutFilesAreNamed)
{
    struct Case {
        const char *label;
        std::string text;
        std::vector<std::string> said;
    };
    std::string cut = credits_file("one\r\ntwo\r\n[END]");
    cut.resize(cut.size() / 2);
    std::string control_text = credits_file("one\r\n[END]");
    control_text.replace(control_text.find("t7"), 2, "t\x01" "7");
    const Case cases[] = {
        {"honest, with Latin-1 and UTF-8 letters", credits_file("Cr\xE9" "dits\r\nna\xc3\xafve\r\n[END]"), {}},
        {"a control byte in a credit", credits_file("one\r\ntw\x1bo\r\nth\x02ree\r\n[END]"),
         {"credits.txt, line 27: \"tw\\x1Bo\" holds bytes that are not text"}},
        {"a control byte in an interface text", control_text,
         {"credits.txt, line 7: \"t\\x01" "7\" holds bytes that are not text"}},
        {"no end line", credits_file("one\r\ntwo\r\n"), {"credits.txt ends without its last line [END]"}},
        {"cut in the texts", cut, {"interface texts of 24; the rest are empty"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        read(c.text);
        // The sizes must match before log[k] is indexed. In the control byte case with two bad
        // credits, only the first may be named.
        ASSERT_EQ(log.size(), c.said.size());
        for (size_t k = 0; k < c.said.size(); ++k)
            EXPECT_NE(log[k].find(c.said[k]), std::string::npos) << log[k];
    }
}

class BotEviction : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = test_temp_dir() + "/bots_eviction.txt";
        log_set_sink(collect_log, &log);
        // Eviction applies only while this global is non-zero, so the list tests need it set.
        // TearDown puts it back to 0 for the tests that follow.
        game_network_mode = 1;
    }
    void TearDown() override
    {
        log_set_sink(nullptr, nullptr);
        game_network_mode = 0;
    }
    void read(const std::string &text)
    {
        test_write_file(path, text);
        game_read_bot_eviction_list(path.c_str());
    }
    std::string path;
    std::vector<std::string> log;
};

TEST_F(BotEviction, ExactCaseSensitiveAndOnlyInANetworkGame)
{
    read("2\r\ndata/orc.txt\r\n  data/troll.txt\r\n");
    ASSERT_EQ(bot_eviction_count, 2);
    struct Case {
        const char *path;
        int evicted;
    };
    // Blanks before a name in the file are skipped, so the indented troll entry matches. The
    // looked-up path itself isn't trimmed or shortened: a trailing space, another case or a
    // missing extension all fail to match.
    const Case cases[] = {
        {"data/orc.txt", 1}, {"data/troll.txt", 1}, {"data/Orc.txt", 0},
        {"orc", 0}, {"data/orc.txt ", 0}, {"data/orc", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(game_is_bot_evicted(c.path), c.evicted) << c.path;
    // Any non-zero mode tested counts as a network game, negative included. The list stays loaded
    // while the mode changes; only the answer differs.
    game_network_mode = -1;
    EXPECT_EQ(game_is_bot_evicted("data/orc.txt"), 1);
    game_network_mode = 0;
    EXPECT_EQ(game_is_bot_evicted("data/orc.txt"), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(BotEviction, CountsAndNamesAreHeldToTheList)
{
    // Names are numbered from 0, so bot31 is the 32nd. It is found and bot32 isn't, which ties
    // BOT_EVICTION_CAPACITY to 32.
    std::string forty = "40\n";
    for (int i = 0; i < 40; ++i)
        forty += "data/bot" + std::to_string(i) + ".txt\n";
    read(forty);
    EXPECT_EQ(bot_eviction_count, BOT_EVICTION_CAPACITY);
    EXPECT_EQ(game_is_bot_evicted("data/bot31.txt"), 1);
    EXPECT_EQ(game_is_bot_evicted("data/bot32.txt"), 0);

    const std::string long_name(300, 'n');
    // The long name keeps BOT_EVICTION_NAME_SIZE - 1 characters, leaving room for the terminator.
    // Its remainder must be consumed too, or it would turn up as the second name in place of
    // data/next.txt.
    read("2 " + long_name + " data/next.txt");
    ASSERT_EQ(bot_eviction_count, 2);
    EXPECT_EQ(std::string(bot_eviction_names[0]), long_name.substr(0, BOT_EVICTION_NAME_SIZE - 1));
    EXPECT_STREQ(bot_eviction_names[1], "data/next.txt");

    read("-3 data/orc.txt");
    EXPECT_EQ(bot_eviction_count, 0);
    // The count in the file is an upper limit: 5 are announced, two names follow, and the result
    // is 2.
    read("5 data/a.txt data/b.txt");
    EXPECT_EQ(bot_eviction_count, 2);
    read("many data/a.txt");
    EXPECT_EQ(bot_eviction_count, 0);
    game_read_bot_eviction_list((path + ".missing").c_str());
    EXPECT_EQ(bot_eviction_count, 0);
    // Each file once: the count held, the cut name, the count below 0, the
    // names missing, no count, no file.
    EXPECT_EQ(log.size(), 6u);
}

// A damaged list is read as it always was, and its first word that cannot
// mean what it stands for is named once, with its line.
TEST_F(BotEviction, TheFirstWordNotUnderstoodIsNamedOnce)
{
    struct Case {
        const char *label;
        std::string text;
        int32_t count;
        std::string said;  // empty: nothing said
    };
    const Case cases[] = {
        {"honest", "2\r\ndata/orc.txt\r\ndata/troll.txt\r\n", 2, ""},
        {"honest, one line", "1 data/orc.txt", 1, ""},
        {"damaged name", "2\r\ndata/orc.txt\r\ndata\xb0troll.txt\r\n", 2,
         "line 3: \"data\\xB0troll.txt\" is no character file"},
        {"bare name", "1\ntroll\n", 1, "line 2: \"troll\" is no character file"},
        {"count with more", "2x\r\ndata/orc.txt\r\ndata/troll.txt\r\n", 2, "line 1: \"2x\" is not a count"},
        {"count below 0", "-1\r\ndata/orc.txt\r\n", 0, "line 1: \"-1\" is a count below 0"},
        {"more names than counted", "1\r\ndata/orc.txt\r\ndata/troll.txt\r\nx\r\n", 1,
         "line 3: \"data/troll.txt\" lies past the names"},
        {"lone CR line ends", "1\rdata/orc.txt\r\rdata/troll.txt", 1, "line 4: \"data/troll.txt\" lies past"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        read(c.text);
        EXPECT_EQ(bot_eviction_count, c.count);
        if (c.said.empty()) {
            EXPECT_TRUE(log.empty()) << log.front();
            // Honest lists leave the log empty, so the case must end here before log[0] is read.
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("bots_eviction.txt, " + c.said), std::string::npos) << log[0];
    }
}

} // namespace
