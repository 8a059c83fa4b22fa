// PROG units of keyword files reach the script compiler through the program
// reader that the script language installs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/defs.h"
#include "script/script.h"
#include "tests/script/script_unit_fixture.h"

namespace {

using script_test::ScriptUnitTest;

int32_t after_value = 0;

KeywordDescriptor level_table[] = {
    {KW_PROGRAM, "PROG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_BLOCK, "AFTER", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "V", nullptr, &after_value, nullptr, nullptr, 0},
    {KW_END_BLOCK, "AFTER", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

class ScriptKeywordFile : public ScriptUnitTest {
protected:
    void SetUp() override
    {
        ScriptUnitTest::SetUp();
        script_install_program_reader();
        after_value = 0;
    }
    void TearDown() override
    {
        defs_set_program_reader(nullptr);
        ScriptUnitTest::TearDown();
    }
    void read(const std::string &source)
    {
        const std::string text = script_test::to_crlf(source);
        TextStream s;
        tstream_open_text(&s, text.data(), static_cast<int32_t>(text.size()));
        script_compile_target = program;
        defs_read_stream(level_table, &s);
        tstream_close(&s);
    }
    bool has_global(const char *name) const
    {
        for (int i = 0; i < program->global_count; i++)
            if (program->globals[i].name && std::strcmp(program->globals[i].name, name) == 0)
                return true;
        return false;
    }
};

TEST_F(ScriptKeywordFile, ProgramUnitIsHandedToTheScriptCompiler)
{
    EXPECT_EQ(defs_program_reader(), &script_compile_unit);
    read("PROG\n{\nint n=5;\nvoid LOOP()\n{\n}\n}\nAFTER\n{\nV=6\n}\n");
    EXPECT_TRUE(has_global("n"));
    EXPECT_EQ(after_value, 6);
}

TEST_F(ScriptKeywordFile, ReadingGoesOnWhereAFailedUnitLeftTheStream)
{
    // The compiler stops inside the unit at the bad function; the keyword
    // reader goes on from there and still finds the block after it.
    read("PROG\n{\nint n = 0;\nvoid LOOP()\n{\nn = = ;\n}\n}\nAFTER\n{\nV=7\n}\n");
    EXPECT_EQ(after_value, 7);
}

} // namespace
