// Fuzz target: an arbitrary PROG block body is compiled, linked against a small
// host table and its OPEN, LOOP and CLOSE functions run with a bounded number
// of instructions. Any crash, overrun or leak is a finding.
#include <cstdint>
#include <cstring>
#include <string>

#include "script/script.h"

namespace {

// Wraps the input bytes as the body of one PROG block, compiles it and, when it also links against
// the tables below, runs open once, loop twice and close once on a shared THIS record. One program
// record serves the whole process: it is initialised before each compile and freed after it,
// whether or not the unit compiled. The host variables and fuzz_sink are not set back between
// inputs, so a script can meet values left by an earlier one.
float fuzz_float = 1.0f;
int32_t fuzz_int = 3;
int32_t fuzz_sink = 0;

int32_t native_int(ScriptVariable *args)
{
    return args[0].int_value + args[1].int_value;
}

float native_float(ScriptVariable *args)
{
    return args[0].float_value * 0.5f;
}

int32_t native_text(ScriptVariable *args)
{
    // Natives may rely on a readable text, even an empty one.
    return static_cast<int32_t>(std::strlen(args[0].data));
}

int32_t native_vector(ScriptVariable *args)
{
    const float *v = args[0].float_data;
    // The pointer is tested before v[0] is read, so a null vector counts as 0. Folding the
    // comparison into a global that is also returned keeps the read from being dropped as unused.
    fuzz_sink += v ? static_cast<int32_t>(v[0] >= 0.0f) : 0;
    return fuzz_sink;
}

// Two lists in one table: variables up to the first -1 row, functions from there to the second.
// The result type in a function's declaration text decides which of the last two columns holds its
// native.
const ScriptSymbol HOST[] = {
    {2, "Host.f", nullptr, &fuzz_float, nullptr, nullptr},
    {1, "Host.i", &fuzz_int, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {5, "int add(int a,int b)", nullptr, nullptr, native_int, nullptr},
    {5, "float half(float x)", nullptr, nullptr, nullptr, native_float},
    {5, "int len(char* t)", nullptr, nullptr, native_text, nullptr},
    {5, "int vec(vector v)", nullptr, nullptr, native_vector, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The rows carry no offsets, so their order has to follow the fields of ThisRecord: x, life, y.
const ScriptThisMember MEMBERS[] = {{2, "THIS.x"}, {1, "THIS.life"}, {2, "THIS.y"}, {-1, nullptr}};

struct ThisRecord {
    float x;
    int32_t life;
    float y;
};

const int64_t STEPS_PER_RUN = 20000;

// A unit need not define all three functions, so null is skipped. The limit is set again before
// each run, which gives each one the full STEPS_PER_RUN.
void run_bounded(ScriptFunction *function, ThisRecord *record)
{
    if (!function)
        return;
    script_set_instruction_limit(STEPS_PER_RUN);
    script_reset_arguments(function);
    script_run_function(function, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    std::string unit = "PROG\r\n{\r\n";
    for (size_t i = 0; i < size; i++) {
        // Line feeds become CRLF and zero bytes are dropped, so the unit holds no embedded
        // terminator: the bytes a, 0, LF, b arrive as a, CR, LF, b.
        if (data[i] == '\n')
            unit += "\r\n";
        else if (data[i] != 0)
            unit += static_cast<char>(data[i]);
    }
    unit += "\r\n}\r\n";

    // The static pointer keeps the record reachable, so a leak checker does not count it at exit.
    static ScriptProgram *program = nullptr;
    if (!program)
        program = new ScriptProgram();
    script_program_init(program);
    script_error_mode = 0;
    script_compile_summary_reset();  // each input's messages go through the summary
    TextStream stream;
    tstream_open_text(&stream, unit.data(), static_cast<int32_t>(unit.size()));
    // script_compile_unit is given only the stream; the program it fills is named by this global,
    // which must be set first.
    script_compile_target = program;
    bool compiled = script_compile_unit(&stream);
    tstream_close(&stream);
    if (compiled && script_link_program(program, HOST, MEMBERS)) {
        // Fresh for each input but shared by the four runs below, so loop sees what open stored.
        ThisRecord record{1.5f, 100, -2.0f};
        run_bounded(program->open, &record);
        run_bounded(program->loop, &record);
        run_bounded(program->loop, &record);
        run_bounded(program->close, &record);
    }
    script_set_instruction_limit(0);
    script_free_program(program);
    script_program_free_struct_names(program);
    script_messages_clear();
    script_compile_target = nullptr;
    return 0;
}
