#include "base/file_reader.h"
#include "base/log.h"
#include "base/text_format.h"

#include "support/test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

TEST(TextFormat, FormatsShortAndLongTexts) {
    EXPECT_EQ(text_format("%d-%s %.2f", 7, "x", 0.5), "7-x 0.50");
    std::string longer(1000, 'a');
    EXPECT_EQ(text_format("<%s>", longer.c_str()), "<" + longer + ">");
    std::string built = "a";
    text_format_append(&built, "%c%d", 'b', 12);
    EXPECT_EQ(built, "ab12");
}

TEST(TextFormat, IntoCutsAndTerminates) {
    char out[6];
    EXPECT_EQ(text_format_into(out, sizeof out, "%s", "abcdefgh"), 5u);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(text_format_into(out, sizeof out, "%d", 42), 2u);
    EXPECT_STREQ(out, "42");
}

struct Captured {
    std::vector<std::string> lines;
};

void capture(const char *area, const char *text, void *user) {
    static_cast<Captured *>(user)->lines.push_back(std::string(area) + "|" + text);
}

TEST(TextFormat, PrintableEscapesControlsAndBrokenCharacters) {
    const struct {
        const char *text, *shown;
    } rows[] = {
        {"SCREENX=800", "SCREENX=800"},
        {"a\tb\x7f", "a\\x09b\\x7F"},
        {"\x1b[2J", "\\x1B[2J"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
        {"\xc2\x9b\xc2\xa0", "\\xC2\\x9B\xc2\xa0"},            // a C1 control, then a no-break space
        {"\xc0\xaf\xed\xa0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},  // overlong, surrogate
        {"\xe2\x82", "\\xE2\\x82"},                                // cut short
        {"", ""},
    };
    for (const auto &row : rows) EXPECT_EQ(text_printable(row.text), row.shown) << row.shown;
}

TEST(Log, SinkReceivesAreaAndText) {
    Captured captured;
    log_set_sink(capture, &captured);
    log_message("png", "bad chunk %d in %s", 3, "a.png");
    log_message(nullptr, "no area");
    log_set_sink(nullptr, nullptr);
    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_EQ(captured.lines[0], "png|bad chunk 3 in a.png");
    EXPECT_EQ(captured.lines[1], "brimholt|no area");
}

// A name quoted from a damaged file reaches the terminal as text: its control
// bytes and broken characters escaped, its printable UTF-8 kept.
TEST(Log, QuotedBytesAreShownPrintable) {
    Captured captured;
    log_set_sink(capture, &captured);
    log_message("game", "cannot load the model %s", "data\xb0" "3d/\x1b[2Jpotion\r\n\xc3\xa9.3d");
    log_set_sink(nullptr, nullptr);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0], "game|cannot load the model data\\xB03d/\\x1B[2Jpotion\\x0D\\x0A\xc3\xa9.3d");
}

TEST(FileReader, RoundTripAndMissingFile) {
    std::string dir = test_temp_dir();
    std::string path = dir + "/f.bin";
    const unsigned char bytes[] = {0, 1, 2, 255, 0};
    ASSERT_TRUE(file_write_all(path.c_str(), bytes, sizeof bytes));
    EXPECT_TRUE(file_exists(path.c_str()));
    std::vector<uint8_t> read = {9, 9};
    ASSERT_TRUE(file_read_all(path.c_str(), &read));
    EXPECT_EQ(read, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_FALSE(file_read_all((dir + "/missing").c_str(), &read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(file_exists((dir + "/missing").c_str()));
    EXPECT_FALSE(file_write_all((dir + "/no/such/dir/f").c_str(), bytes, 1));
}

// A data file may name any path: one that leads to a device or a folder fails
// at once instead of reading without end.
TEST(FileReader, RefusesDevicesAndFolders) {
    std::vector<uint8_t> read = {9};
    for (const char *path : {"/dev/zero", "/dev/urandom", "/"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(file_read_all(path, &read));
        EXPECT_TRUE(read.empty());
        EXPECT_FALSE(file_exists(path));
    }
}

// Why a file cannot be read: missing, or there and unreadable (a folder where
// the file should be, a file where a folder should be, a device), with the
// system's reason.
TEST(FileReader, TellsAMissingFileFromAnUnreadableOne) {
    const std::string dir = test_temp_dir();
    ASSERT_TRUE(file_write_all((dir + "/file").c_str(), "x", 1));
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    struct Case {
        std::string path;
        const char *reason;  // null: readable
        bool missing;
    } cases[] = {
        {dir + "/file", nullptr, false},
        {dir + "/missing", "No such file or directory", true},
        {dir + "/missing/file", "No such file or directory", true},
        {dir + "/folder", "not a regular file", false},
        {dir + "/file/inside", "Not a directory", false},
        {"/dev/zero", "not a regular file", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        bool missing = !c.missing;
        const char *reason = file_unreadable_reason(c.path.c_str(), &missing);
        if (c.reason)
            EXPECT_STREQ(reason, c.reason);
        else
            EXPECT_EQ(reason, nullptr) << reason;
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(file_exists(c.path.c_str()), c.reason == nullptr);
    }
}

}  // namespace
