// A small host and a fixture that compiles a PROG unit, links it against that
// host and runs its functions, shared by the interpreter tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/quit_request.h"
#include "script/script.h"
#include "tests/script/script_unit_fixture.h"

namespace script_test {

// Gives scripts a small host to act on and a fixture to run them in. Natives called by a script
// leave traces in the globals below, which a test reads after the run. The usual path is
// load_loop, which compiles and links a unit, then run_loop, then gi, gf or member to read the
// script's own globals. SetUp clears the traces except seen_vector, which means something only
// after vecx was called in the same test.
inline float host_float = 0.0f;
inline int32_t host_int = 0;
inline int count_calls = 0;
inline int32_t last_int = 0;
inline std::vector<std::string> said;
inline float seen_vector[3] = {0, 0, 0};
inline bool saw_null_text = false;

inline int32_t native_count(ScriptVariable *args)
{
    count_calls++;
    return args[0].int_value;
}

inline int32_t native_echo(ScriptVariable *args)
{
    // Keeps the value as it arrived after binding to the int parameter, so a test can see the
    // conversion: a float 2.7 passed to echo shows here as 2.
    last_int = args[0].int_value;
    return args[0].int_value;
}

inline float native_fecho(ScriptVariable *args)
{
    return args[0].float_value;
}

inline float native_frac(ScriptVariable *)
{
    // A fraction tells the two result paths apart: read as int it gives 2, read as float 2.7.
    return 2.7f;
}

inline int32_t native_say(ScriptVariable *args)
{
    // A null text is noted and answered with -1, as neither the string copy nor strlen below may
    // be given one.
    if (!args[0].data) {
        saw_null_text = true;
        return -1;
    }
    // Stored as a std::string copy, so it outlives the script's own text.
    said.push_back(args[0].data);
    return static_cast<int32_t>(std::strlen(args[0].data));
}

inline int32_t native_vecx(ScriptVariable *args)
{
    const float *v = args[0].float_data;
    if (!v)
        return -1;
    // Copies the three floats at the time of the call; later changes to the script's vector do not
    // show here.
    std::memcpy(seen_vector, v, sizeof seen_vector);
    return 1;
}

// The program is asked to end, as by a signal.
inline int32_t native_ask_quit(ScriptVariable *)
{
    // The request stays set after the run that made it, and stops later runs too until
    // quit_request_clear is called.
    quit_request_set();
    return 0;
}

inline const ScriptSymbol HOST[] = {
    {2, "Host.f", nullptr, &host_float, nullptr, nullptr},
    {1, "Host.i", &host_int, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {5, "int count(int n)", nullptr, nullptr, native_count, nullptr},
    {5, "int echo(int n)", nullptr, nullptr, native_echo, nullptr},
    {5, "float fecho(float x)", nullptr, nullptr, nullptr, native_fecho},
    {5, "float frac()", nullptr, nullptr, nullptr, native_frac},
    {5, "int say(char* t)", nullptr, nullptr, native_say, nullptr},
    {5, "int vecx(vector v)", nullptr, nullptr, native_vecx, nullptr},
    {5, "int ask_quit()", nullptr, nullptr, native_ask_quit, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Same order as the fields of ThisRecord, since the rows hold no offsets.
inline const ScriptThisMember MEMBERS[] = {{2, "THIS.x"}, {1, "THIS.life"}, {-1, nullptr}};

// The THIS record of the member table above.
struct ThisRecord {
    float x;
    int32_t life;
};

class ScriptRun : public ScriptUnitTest {
protected:
    // The base class initialises the program record first. A limit of 0 lets scripts run without
    // an instruction bound.
    void SetUp() override
    {
        ScriptUnitTest::SetUp();
        host_float = 0.0f;
        host_int = 0;
        count_calls = 0;
        last_int = 0;
        said.clear();
        saw_null_text = false;
        script_set_instruction_limit(0);
    }
    void TearDown() override
    {
        ScriptUnitTest::TearDown();
        // The quit request and the limit outlive the fixture object; a request left set would stop
        // the next test's scripts at once.
        quit_request_clear();
        script_set_instruction_limit(0);
    }

    // Compiles and links a whole unit; the test fails when either step does.
    void load(const std::string &unit)
    {
        // A failed ASSERT returns only from this helper. A test that loads in a loop has to check
        // HasFatalFailure before it runs anything.
        ASSERT_TRUE(compile(unit)) << unit;
        ASSERT_TRUE(script_link_program(program, HOST, MEMBERS)) << unit;
    }

    // A unit of the given globals and LOOP body (and further functions).
    void load_loop(const std::string &globals, const std::string &body, const std::string &functions = "")
    {
        // The pieces are joined as they are, so globals, body and functions must each end with a
        // line feed when not empty.
        load("PROG\n{\n" + globals + "void LOOP()\n{\n" + body + "}\n" + functions + "}\n");
    }

    int32_t run_loop(void *this_record = nullptr)
    {
        script_reset_arguments(program->loop);
        return script_run_function(program->loop, this_record);
    }

    ScriptVariable *global(const char *name)
    {
        for (int i = 0; i < program->global_count; i++)
            if (program->globals[i].name && std::strcmp(program->globals[i].name, name) == 0)
                return &program->globals[i];
        // A wrong name fails the test without ending it; the static record gives the caller a
        // valid address to read from.
        ADD_FAILURE() << "no global " << name;
        static ScriptVariable none;
        return &none;
    }

    ScriptFunction *function(const char *name)
    {
        // Linking appends natives to this list, so they are found by name as well. The first match
        // wins, which puts a script function ahead of a native of the same name.
        for (ScriptFunction *f = program->functions; f; f = f->next)
            if (f->name && std::strcmp(f->name, name) == 0)
                return f;
        ADD_FAILURE() << "no function " << name;
        return nullptr;
    }

    int32_t gi(const char *name) { return global(name)->int_value; }
    float gf(const char *name) { return global(name)->float_value; }
    // Counts in floats from the start of the data: word 1 of a vector is y, word 4 of a matrix
    // starts its second row.
    float member(const char *name, int word) { return global(name)->float_data[word]; }
};

}  // namespace script_test
