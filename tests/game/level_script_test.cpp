// The level script in play: every refused SCRIPT file is refused with its
// reason, in UTF-8; a script that never returns, or recurses without end, is
// stopped and told once per level.
#include "game/level_script.h"

#include <gtest/gtest.h>

#include <string>

#include "base/crt_rand.h"
#include "game/level_host.h"
#include "support/test_files.h"
#include "tests/physics/log_capture.h"
#include "world/static_arrays.h"

namespace {

// Whether text is valid UTF-8 with no control characters.
bool printable_utf8(const std::string &text)
{
    // Walks from lead byte to lead byte; i stands on the start of a character at each turn.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Number of bytes that follow the lead byte, or -1 above 0xF4. Bytes 0x80 to 0xC1 fall
        // through to 3 here and are refused by the range test on the next line.
        const int follow = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c <= 0xF4 ? 3 : -1;
        // The last condition refuses a sequence cut off by the end of the text. For the two bytes
        // C2 B0 at the end, follow is 1 and i + 1 is still inside, so they pass. Line ends count
        // as control characters, so a message must be a single line.
        if (c < 0x20 || c == 0x7F || follow < 0 || (c >= 0x80 && c < 0xC2) || i + static_cast<size_t>(follow) >= text.size())
            return false;
        // Each following byte must have the bit pattern 10xxxxxx.
        for (int k = 1; k <= follow; k++)
            if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
                return false;
        i += static_cast<size_t>(follow) + 1;
    }
    return true;
}

// Works on the one global level_program, so each test starts it afresh and frees it afterwards.
// The reader installed in SetUp is global too and is taken out again in TearDown.
class LevelScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        script_program_init(&level_program);
        script_install_program_reader();
        dir_ = test_temp_dir();
    }
    void TearDown() override
    {
        script_free_program(&level_program);
        script_program_free_struct_names(&level_program);
        defs_set_program_reader(nullptr);
        // The instruction limit is global and a script run may leave it set, so it goes back to 0
        // here.
        script_set_instruction_limit(0);
    }

    // Returns the full path because the messages under test begin with it.
    std::string write(const std::string &name, const std::string &bytes)
    {
        const std::string path = dir_ + "/" + name;
        test_write_file(path, bytes);
        return path;
    }

    std::string dir_;
};

// Compiles without a warning, and is also cut short for two refusal cases at the first "soundplay"
// and at "void CLOSE". Those words have to stay in place when the script is edited.
const char kGoodScript[] =
    "PROG\r\n{\r\nint knocks;\r\nvoid OPEN()\r\n{\r\nknocks = 0;\r\n}\r\n"
    "void LOOP()\r\n{\r\nknocks = knocks + 1;\r\nif (rand(2) == 0) {\r\nsoundplay(1);\r\n}\r\n}\r\n"
    "void CLOSE()\r\n{\r\nperiod = 1;\r\n}\r\n}\r\n";

// Uses its own generator state, so the bytes do not depend on how often rand() was called
// elsewhere.
std::string random_bytes(size_t count)
{
    CrtRandom random;
    std::string bytes;
    for (size_t i = 0; i < count; i++)
        bytes += static_cast<char>(crt_rand_next(&random) & 0xFF);
    return bytes;
}

struct RefusalCase {
    const char *what;
    std::string file;   // the SCRIPT file's bytes
    const char *reason; // in the one message, after the path
};

// All cases run on the same program without a free in between, so a refusal has to clean up after
// itself. In the expected texts the literal is split after \xB0 because a hex escape swallows the
// hex digits that follow, and the "3" would become part of it.
TEST_F(LevelScript, EveryRefusalGivesItsReasonInUtf8)
{
    const std::string good = kGoodScript;
    const std::string loop_open = "PROG\r\n{\r\nvoid LOOP()\r\n{\r\n";
    // Lines count from 0, and the line end after the word PROG is not counted.
    const RefusalCase cases[] = {
        {"random bytes", random_bytes(4000), "holds no PROG block"},
        {"no LOOP", "PROG\r\n{\r\nint x;\r\nvoid OPEN()\r\n{\r\nx = 1;\r\n}\r\n}\r\n", "has no LOOP function"},
        {"cut in a body", good.substr(0, good.find("soundplay")), "LOOP::Erreur d'accolade n\xC2\xB0"},
        {"cut between functions", good.substr(0, good.find("void CLOSE")), "[end of file inside the block...]"},
        {"syntax error", loop_open + "x=1;\r\nif x>0 y=1;\r\n}\r\n}\r\n",
         "does not compile or link: In line 4, \"if x>0 y=1;\" -> [syntax error...]; "
         "LOOP::Warning ligne n\xC2\xB0" "3 [if x>0 y=1;]"},
        {"unknown function", loop_open + "soundply(3);\r\n}\r\n}\r\n",
         "does not compile or link: In line 3, \"soundply(3);\" -> [unknown use of function...]"},
        {"source bytes that are not UTF-8", loop_open + "while x\xE9\x01 y=1;\r\n}\r\n}\r\n", "[while x?? y=1;]"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("script.txt", c.file);
        LogCapture log;
        EXPECT_FALSE(level_script_compile(path.c_str()));
        // Exactly one message per refusal: several faults in one file are joined into a single
        // line.
        ASSERT_EQ(log.messages.size(), 1u);
        const std::string &message = log.messages[0].second;
        // Position 0 means the message starts with the path; the reason may stand anywhere after
        // it.
        EXPECT_EQ(message.find("level script " + path + " "), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_TRUE(printable_utf8(message)) << message;
        EXPECT_EQ(level_program.loop, nullptr) << "a refused script leaves no program";
    }
}

TEST_F(LevelScript, AFileThatCannotBeReadIsNamed)
{
    struct Case {
        std::string path;
        // The second case passes the directory itself: it exists but has no contents to read,
        // which must give a different reason from a missing file.
        const char *reason;
    } cases[] = {{dir_ + "/absent.txt", "does not exist"}, {dir_, "cannot be read"}};
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_FALSE(level_script_compile(c.path.c_str()));
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].second, "level script " + c.path + " " + c.reason);
    }
}

TEST_F(LevelScript, AScriptThatLinksIsTakenWithItsWarnings)
{
    LogCapture quiet;
    EXPECT_TRUE(level_script_compile(write("good.txt", kGoodScript).c_str()));
    EXPECT_TRUE(quiet.messages.empty());
    ASSERT_NE(level_program.loop, nullptr);
    // Frees the first program before the second is compiled into the same global.
    script_free_program(&level_program);

    LogCapture warned;
    // Three values for an array of two are worth a warning but no refusal: the compile still
    // returns true, and the text is logged once.
    EXPECT_TRUE(level_script_compile(write("warned.txt", "PROG\r\n{\r\nint a[2];\r\nvoid LOOP()\r\n{\r\n"
                                                         "int b[2]={1,2,3};\r\n}\r\n}\r\n").c_str()));
    ASSERT_EQ(warned.messages.size(), 1u);
    EXPECT_NE(warned.messages[0].second.find("[number of data do not match definition...]"), std::string::npos)
        << warned.messages[0].second;
}

// A LOOP that never returns is stopped by the budget on every run, and told
// once; so is a recursion without end, which meets the call depth limit.
TEST_F(LevelScript, RunawayRunsAreStoppedAndToldOncePerLevel)
{
    struct Case {
        const char *what;
        const char *functions;
        const char *message;
    } cases[] = {
        {"endless loop", "void LOOP()\r\n{\r\nwhile (n >= 0) {\r\nn = n + 1;\r\n}\r\n}\r\n",
         "LOOP ran too long and was stopped for this frame"},
        {"endless recursion", "void down()\r\n{\r\nn = n + 1;\r\ndown();\r\n}\r\nvoid LOOP()\r\n{\r\ndown();\r\n}\r\n",
         "LOOP went more than 256 calls deep and the deeper calls were skipped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Frees the program of the previous case; the first time round it is merely initialised.
        script_free_program(&level_program);
        const std::string path = write("runaway.txt", std::string("PROG\r\n{\r\nint n;\r\n") + c.functions + "}\r\n");
        ASSERT_TRUE(level_script_compile(path.c_str()));
        // Created after the compile, so only messages from the two runs are counted.
        LogCapture log;
        level_script_run(level_program.loop);
        // The second run is stopped like the first but must stay silent, which keeps a broken
        // script from filling the log on each frame.
        level_script_run(level_program.loop);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].second, "level script " + path + ": " + c.message);
        // n is the first global of the script. A value above 0 shows that the body really ran
        // before it was stopped.
        EXPECT_GT(level_program.globals[0].int_value, 0);
    }
}

}  // namespace
