/*
 * Checks the keyword-table reader by feeding it short texts and comparing what lands in one global
 * set of destinations. The table maps block and item keys to addresses inside that global, so a
 * read is observed through its members and not through a return value. Most texts go through a
 * helper that first rebuilds the global, then opens, reads and closes a stream. The remaining
 * tests cover program units handed to an installed callback, the two line-parsing helpers, and
 * reads from a file, including the note about a line no keyword took.
 */
#include "base/defs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "support/test_files.h"

namespace {

// A small keyword table exercising every kind: a block with values, an item
// with values and lists, and a second block whose keyword contains the first's.
struct Destinations {
    // Starts at -7, a number no text here stores, so a test can tell "never stored" from a stored
    // value.
    int32_t count = -7;
    char *name = nullptr;
    float colour[4] = {0, 0, 0, 0};
    float pos[3] = {0, 0, 0};
    // The nines mark untouched elements, which keeps them distinct from stored values and from the
    // -1 that ends a list.
    int32_t list[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    int32_t item_life[4] = {0, 0, 0, 0};
    char *item_file[4] = {nullptr, nullptr, nullptr, nullptr};
    // Three floats per item, laid out flat: the z of item 2 is element 2 * 3 + 2 = 8.
    float item_pos[4 * 3] = {};
    // Each item owns 32 consecutive ints, so the list of item 2 starts at element 64.
    int32_t item_list[4 * 32] = {};
    int32_t objects_flag = 0;
    int32_t prog_after = 0;

    ~Destinations()
    {
        // Texts stored by the reader are released with free, so a test that puts its own pointer
        // here must use malloc. A null pointer is fine for free, so keys that were not read need
        // no check.
        std::free(name);
        for (char *f : item_file)
            std::free(f);
    }
};

Destinations d;

// Each row fills the one pointer column that suits its kind. The last number bounds the
// destination: 8 ints for the block's LIST, 4 item slots for the keys between HERO and its end
// row. POS appears twice and is told apart by whether the reader is inside the item.
KeywordDescriptor table[] = {
    {KW_BLOCK, "OBJ", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "COUNT", nullptr, &d.count, nullptr, nullptr, 0},
    {KW_TEXT, "NAME", &d.name, nullptr, nullptr, nullptr, 0},
    {KW_FLOAT4, "COLOUR", nullptr, nullptr, d.colour, nullptr, 0},
    {KW_FLOAT3, "POS", nullptr, nullptr, nullptr, d.pos, 0},
    {KW_INT_LIST, "LIST", nullptr, d.list, nullptr, nullptr, 8},
    {KW_ITEM, "HERO", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "VIE", nullptr, d.item_life, nullptr, nullptr, 4},
    {KW_TEXT, "FICHIER", d.item_file, nullptr, nullptr, nullptr, 4},
    {KW_FLOAT3, "POS", nullptr, nullptr, nullptr, d.item_pos, 4},
    {KW_INT_LIST, "SEQ", nullptr, d.item_list, nullptr, nullptr, 4},
    {KW_END_ITEM, "HERO", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_BLOCK, "OBJ", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_BLOCK, "OBJECTS", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "FLAG", nullptr, &d.objects_flag, nullptr, nullptr, 0},
    {KW_END_BLOCK, "OBJECTS", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_PROGRAM, "PROG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_BLOCK, "AFTER", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "V", nullptr, &d.prog_after, nullptr, nullptr, 0},
    {KW_END_BLOCK, "AFTER", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Runs one read from fresh defaults, so no test sees values left by an earlier text.
void read_text(const std::string &text)
{
    // The table holds addresses of members of d, so the object is destroyed and built again in the
    // same place. The destructor call also frees the texts of the previous read, which would leak
    // if the new object were simply built over them.
    d.~Destinations();
    new (&d) Destinations();
    TextStream s;
    tstream_open_text(&s, text.data(), static_cast<int32_t>(text.size()));
    defs_read_stream(table, &s);
    tstream_close(&s);
}

TEST(DefsReader, BlockValuesOfEveryKind)
{
    read_text("OBJ\r\n{\r\nCOUNT = 42\r\nNAME=\"Brave hero\"\r\nCOLOUR=(0.5,1,0.25,1)\r\n"
              "POS=(1.5,-2,3)\r\nLIST=3,7,12\r\n}\r\n");
    EXPECT_EQ(d.count, 42);
    ASSERT_NE(d.name, nullptr);
    EXPECT_STREQ(d.name, "Brave hero");
    EXPECT_FLOAT_EQ(d.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(d.colour[2], 0.25f);
    EXPECT_FLOAT_EQ(d.pos[1], -2.0f);
    EXPECT_EQ(d.list[0], 3);
    EXPECT_EQ(d.list[1], 7);
    EXPECT_EQ(d.list[2], 12);
    // A list is closed with -1 after its last value, here in the fourth element.
    EXPECT_EQ(d.list[3], -1);
}

struct ListCase {
    const char *line;
    int32_t expected[5];
};

class IntegerLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(IntegerLists, StoreRule)
{
    // The case's line is the block's only content, so anything in the list comes from that line or
    // from the initial nines.
    read_text(std::string("OBJ\r\n{\r\n") + GetParam().line + "\r\n}\r\n");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.list[i], GetParam().expected[i]) << GetParam().line << " element " << i;
}

// In "LIST=3," the empty piece after the comma still takes up a place: 3 goes to element 0,
// element 1 keeps its 9, and -1 goes to element 2.
INSTANTIATE_TEST_SUITE_P(DefsReader, IntegerLists,
                         ::testing::Values(ListCase{"LIST=3,7,12", {3, 7, 12, -1, 9}},
                                           ListCase{"LIST=3", {9, 9, 9, 9, 9}},       // no comma: nothing
                                           ListCase{"LIST=3,", {3, 9, -1, 9, 9}},     // trailing comma
                                           ListCase{"LIST=", {9, 9, 9, 9, 9}},
                                           // longer than the 8-int destination: cut, still terminated
                                           ListCase{"LIST=1,2,3,4,5,6,7,8,9,10,11", {1, 2, 3, 4, 5}}));

TEST(DefsReader, OverlongListNeverWritesPastItsDestination)
{
    // Eleven values meet eight ints: the first seven are kept and the last slot is given to the
    // -1.
    read_text("OBJ\r\n{\r\nLIST=1,2,3,4,5,6,7,8,9,10,11\r\n}\r\n");
    EXPECT_EQ(d.list[6], 7);
    EXPECT_EQ(d.list[7], -1);
    EXPECT_EQ(d.item_life[0], 0);   // the next member is untouched
}

TEST(DefsReader, ItemsStoreByNumberAndOpenOnTheNextLine)
{
    // The brace beside HERO:2 is not counted as an opening one. If it were, the single closing
    // brace after SEQ would not end the item and COUNT would not be read at block level.
    read_text("OBJ {\r\n"
              "HERO:2 {\r\n"          // an item's brace on its own line is not looked for here
              "{\r\n"
              "VIE=120\r\n"
              "FICHIER=\"data/knight.txt\"\r\n"
              "POS=(1,2,3)\r\n"
              "SEQ=4,5\r\n"
              "}\r\n"
              "COUNT=5\r\n"
              "}\r\n");
    EXPECT_EQ(d.item_life[2], 120);
    ASSERT_NE(d.item_file[2], nullptr);
    EXPECT_STREQ(d.item_file[2], "data/knight.txt");
    EXPECT_FLOAT_EQ(d.item_pos[2 * 3 + 2], 3.0f);
    EXPECT_EQ(d.item_list[2 * 32 + 0], 4);
    EXPECT_EQ(d.item_list[2 * 32 + 1], 5);
    EXPECT_EQ(d.item_list[2 * 32 + 2], -1);
    EXPECT_EQ(d.count, 5);   // the block goes on after the item
}

TEST(DefsReader, ItemNumbersBeyondTheDestinationAreDropped)
{
    // Slots run from 0 to 3, so 4 is the first number past the end and -1 lies before the start.
    // COUNT comes after both items to show that their bodies are consumed and the block continues.
    read_text("OBJ\r\n{\r\nHERO:4\r\n{\r\nVIE=1\r\nSEQ=1,2\r\n}\r\nHERO:-1\r\n{\r\nVIE=2\r\n}\r\nCOUNT=3\r\n}\r\n");
    for (int32_t v : d.item_life)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(d.count, 3);
}

TEST(DefsReader, KeyWithItemNumberInsideABlockStoresAtBlockLevel)
{
    // The 3 is ignored because COUNT is a plain block key with a single int; used as an index it
    // would store outside that int.
    read_text("OBJ\r\n{\r\nCOUNT:3=17\r\n}\r\n");
    EXPECT_EQ(d.count, 17);
}

TEST(DefsReader, LongestTopLevelKeywordWinsAndSubstringsOpenBlocks)
{
    read_text("OBJECTS\r\n{\r\nFLAG=1\r\nCOUNT=9\r\n}\r\nMYOBJ\r\n{\r\nCOUNT=4\r\n}\r\n");
    // FLAG exists only under OBJECTS, so this value shows that the longer keyword was chosen
    // although OBJ matches as well.
    EXPECT_EQ(d.objects_flag, 1);
    EXPECT_EQ(d.count, 4);   // COUNT is not a key of OBJECTS; MYOBJ opens OBJ
}

TEST(DefsReader, CommentWordDropsItsLineAndTheNextWhenLastOnItsLine)
{
    // Here the comment word is the last on its line, so the skip takes the following line too. The
    // brace and COUNT are then met outside a block and store nothing.
    read_text("#note\r\nOBJ\r\n{\r\nCOUNT=1\r\n}\r\n");
    EXPECT_EQ(d.count, -7);   // the OBJ line went with the comment
    // More words follow the comment word, so only the rest of that line is dropped and OBJ opens
    // as usual.
    read_text("#note and more words\r\nOBJ\r\n{\r\nCOUNT=1\r\n}\r\n");
    EXPECT_EQ(d.count, 1);
}

TEST(DefsReader, HashInsideQuotesCutsTheText)
{
    // The outcome is that of a line cut at the hash, leaving an unclosed quote whose text runs to
    // the end: "Sir " with its space.
    read_text("OBJ\r\n{\r\nNAME=\"Sir #1\"\r\nCOUNT=2 # trailing comment\r\n}\r\n");
    ASSERT_NE(d.name, nullptr);
    EXPECT_STREQ(d.name, "Sir ");
    EXPECT_EQ(d.count, 2);
}

// A key given twice keeps the last text and frees the one it replaces (the
// sanitizer build's leak check fails otherwise); a text the destination held
// before the read is left to its owner.
TEST(DefsReader, RepeatedTextKeyReplacesItsOwnCopyOnly)
{
    read_text("OBJ\n{\nNAME=\"first\"\nNAME=\"second\"\nHERO:1\n{\nFICHIER=\"a\"\nFICHIER=\"b\"\n}\n}\n");
    ASSERT_NE(d.name, nullptr);
    EXPECT_STREQ(d.name, "second");
    ASSERT_NE(d.item_file[1], nullptr);
    EXPECT_STREQ(d.item_file[1], "b");

    char *before = static_cast<char *>(std::malloc(8));
    std::strcpy(before, "default");
    // Rebuilt by hand, since read_text would reset the name pointer that this part sets before the
    // read.
    d.~Destinations();
    new (&d) Destinations();
    d.name = before;
    TextStream s;
    const std::string text = "OBJ\n{\nNAME=\"new\"\n}\n";
    tstream_open_text(&s, text.data(), static_cast<int32_t>(text.size()));
    defs_read_stream(table, &s);
    tstream_close(&s);
    EXPECT_STREQ(d.name, "new");
    EXPECT_STREQ(before, "default");  // a use after free under the sanitizers if the reader freed it
    // By now d.name points to the reader's own copy, which the destructor frees, so this buffer
    // has to be freed separately.
    std::free(before);
}

TEST(DefsReader, BraceAnywhereEndsTheBlockAfterItsLine)
{
    // The brace sits in a comment and still closes the block, but only once its line is handled:
    // COUNT is stored, while POS falls outside.
    read_text("OBJ\r\n{\r\nCOUNT=3 # }\r\nPOS=(1,1,1)\r\n}\r\n");
    EXPECT_EQ(d.count, 3);
    EXPECT_FLOAT_EQ(d.pos[0], 0.0f);
}

TEST(DefsReader, MalformedNumbersLeaveTheDestination)
{
    // POS stores element by element and stops at the x, so the valid 3 behind it is not stored
    // either. COUNT without an equals sign changes nothing.
    read_text("OBJ\r\n{\r\nCOUNT=abc\r\nPOS=(1,x,3)\r\nCOUNT\r\n}\r\n");
    EXPECT_EQ(d.count, -7);
    EXPECT_FLOAT_EQ(d.pos[0], 1.0f);
    EXPECT_FLOAT_EQ(d.pos[1], 0.0f);
    EXPECT_FLOAT_EQ(d.pos[2], 0.0f);
}

TEST(DefsReader, FileEndingInsideABlockOrWithALastWord)
{
    // The last line has neither a line end nor a closing brace and is still stored.
    read_text("OBJ\r\n{\r\nCOUNT=8");
    EXPECT_EQ(d.count, 8);
    read_text("OBJ");   // a word that ends the text is not looked at
    EXPECT_EQ(d.count, -7);
}

// A program reader that takes the unit's lines up to its closing brace and
// keeps them, as a compiler would consume them.
std::string program_lines;
// The callback receives only the stream, so its results go into globals that a test must clear
// before reading.
int program_reads = 0;

bool recording_reader(TextStream *stream)
{
    ++program_reads;
    int depth = 0;
    char line[512];
    do {
        // Cleared first so that a read that stores nothing is not scanned as a repeat of the
        // previous line.
        line[0] = '\0';
        tstream_read_line(stream, line, sizeof line);
        // Line ends are dropped and a bar is added per line, which makes the line boundaries
        // visible in one string.
        for (const char *p = line; *p; ++p)
            if (*p != '\r' && *p != '\n')
                program_lines += *p;
        program_lines += '|';
        // For the unit in the test below, depth after each line is 1, 1, 1, 2, 1, 0, and the loop
        // ends on the last. The search for a closing brace in the loop condition keeps it going
        // while depth is still 0 before the opening brace.
        for (const char *p = line; *p; ++p)
            depth += (*p == '{') - (*p == '}');
    } while (depth > 0 || !std::strchr(line, '}'));
    return true;
}

// The user pointer is the string given to log_set_sink; each message is added to it as "area:
// text" and a newline.
void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::string *>(user)->append(std::string(area) + ": " + text + "\n");
}

TEST(DefsReader, ProgramUnitIsHandedToTheInstalledReader)
{
    program_lines.clear();
    program_reads = 0;
    defs_set_program_reader(recording_reader);
    read_text("PROG\r\n{\r\nint n = 0;\r\nvoid LOOP()\r\n{\r\n}\r\n}\r\nAFTER\r\n{\r\nV=6\r\n}\r\n");
    // The installed reader stays in force between reads, and the next test requires that none is
    // set.
    defs_set_program_reader(nullptr);
    EXPECT_EQ(program_reads, 1);
    // The reader starts just after the word PROG.
    EXPECT_EQ(program_lines, "{|int n = 0;|void LOOP()|{|}|}|");
    // AFTER is read only if the stream resumes right behind the line with the unit's closing
    // brace.
    EXPECT_EQ(d.prog_after, 6);
}

TEST(DefsReader, WithoutAProgramReaderTheUnitIsSkippedWhole)
{
    ASSERT_EQ(defs_program_reader(), nullptr);
    std::string messages;
    log_set_sink(collect_log, &messages);
    // Words inside the unit that name blocks are not read as blocks.
    read_text("PROG\r\n{\r\nvoid LOOP()\r\n{\r\nOBJ\r\n{\r\nCOUNT=5\r\n}\r\n}\r\n}\r\nAFTER\r\n{\r\nV=6\r\n}\r\n");
    // The sink holds the address of a local string, so it is removed before that string goes out
    // of scope.
    log_set_sink(nullptr, nullptr);
    EXPECT_EQ(d.count, -7);
    EXPECT_EQ(d.prog_after, 6);
    EXPECT_EQ(messages, "defs: a PROG unit is skipped: no program reader is installed\n");
}

TEST(DefsReader, KeyEquals)
{
    // Blanks and tabs in the line are ignored, even inside the key, and the key ends at an equals
    // sign or a colon. The comparison is whole and case-sensitive: SCREENX2 and screenx both fail.
    struct {
        const char *line, *key;
        bool equal;
    } cases[] = {
        {"SCREENX = 800", "SCREENX", true}, {"SCREENX=800", "SCREENX", true}, {"SCREENX:1=800", "SCREENX", true},
        {"SCREENX2=1", "SCREENX", false},   {"\tSCREEN X=1\r", "SCREENX", true}, {"screenx=1", "SCREENX", false},
        {"", "SCREENX", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defs_key_equals(c.line, c.key), c.equal) << c.line;
}

TEST(DefsReader, QuotedValue)
{
    EXPECT_STREQ(defs_quoted_value("SERVER=\"host\" trailing"), "host");
    EXPECT_STREQ(defs_quoted_value("A=\"unclosed"), "unclosed");
    EXPECT_EQ(defs_quoted_value("A=none"), nullptr);
    // A text of 700 characters is cut to 511.
    const std::string long_text = "A=\"" + std::string(700, 'q') + "\"";
    EXPECT_EQ(std::strlen(defs_quoted_value(long_text.c_str())), 511u);
}

// The reader notes the first line no keyword took, for a caller that says
// so; what it stores does not change.
TEST(DefsReader, NotesTheFirstLineNotUnderstood)
{
    // Lines are counted from 1, and 0 with an empty text means every line was understood. The
    // noted text has its outer blanks removed, as BOGUS=2 shows.
    struct Case {
        const char *text;
        int32_t line;
        const char *noted;
    } cases[] = {
        {"OBJ\r\n{\r\nCOUNT=1\r\n}\r\n", 0, ""},
        {"# a comment\n\nOBJ\n\n{\n  COUNT = 1  # why\n\n}\n", 0, ""},
        {"OBJ\n{\nCOUNT=1\n  BOGUS=2  \nNAME=3\n}\n", 4, "BOGUS=2"},
        {"obj\n{\nCOUNT=1\n}\n", 1, "obj"},
        {"OBJ { COUNT=1 }\n", 1, "OBJ { COUNT=1 }"},
        {"OBJ\r\n{\r\nHERO:1\r\n{\r\nVIE=5\r\nXX=1\r\n}\r\n}\r\n", 6, "XX=1"},
        {"COUNT=1\nOBJ\n{\n}\n", 1, "COUNT=1"},
    };
    const std::string path = test_temp_dir() + "/noted.txt";
    for (const Case &c : cases) {
        test_write_file(path, std::string(c.text));
        DefsUnreadLine unread;
        // Set to -1 so that a clean text has to write the 0 itself.
        unread.line = -1;
        // These reads skip the rebuild of d, so its values carry over from case to case; only the
        // note is compared.
        defs_read_file_noting(table, path.c_str(), &unread);
        EXPECT_EQ(unread.line, c.line) << c.text;
        EXPECT_STREQ(unread.text, c.noted) << c.text;
    }
    // Without a note asked for, a later read notes nothing.
    DefsUnreadLine untouched;
    // The file still holds the last case, whose first line would be noted if anything were
    // recorded.
    defs_read_file(table, path.c_str());
    EXPECT_EQ(untouched.line, 0);
}

TEST(DefsReader, MissingFileKeepsDefaults)
{
    // A value other than the initial -7, so that a reset to defaults would be noticed too.
    d.count = 11;
    defs_read_file(table, "/nonexistent/defs.txt");
    EXPECT_EQ(d.count, 11);
}

} // namespace
