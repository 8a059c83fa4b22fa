// The program record a script test compiles into, with the messages routed to
// the message list, and the step that compiles one PROG unit into it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "script/script.h"

namespace script_test {

inline std::string to_crlf(const std::string &source)
{
    std::string text;
    for (char c : source) {
        if (c == '\n')
            text += "\r\n";
        else
            text += c;
    }
    return text;
}

class ScriptUnitTest : public ::testing::Test {
protected:
    ScriptProgram *program = new ScriptProgram();

    void SetUp() override
    {
        script_program_init(program);
        script_error_mode = 2;
        script_messages_clear();
    }
    void TearDown() override
    {
        script_free_program(program);
        script_program_free_struct_names(program);
        delete program;
        script_messages_clear();
        script_error_mode = 0;
        script_compile_target = nullptr;
    }

    // Compiles source (LF line ends) as one unit into program. With keep, the
    // stream is handed over open, where the compiler left it.
    bool compile(const std::string &source, TextStream *keep = nullptr)
    {
        std::string text = to_crlf(source);
        TextStream stream;
        tstream_open_text(&stream, text.data(), static_cast<int32_t>(text.size()));
        script_compile_target = program;
        bool ok = script_compile_unit(&stream);
        if (keep)
            *keep = stream;
        else
            tstream_close(&stream);
        return ok;
    }
};

}  // namespace script_test
