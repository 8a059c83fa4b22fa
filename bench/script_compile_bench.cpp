// Compiling and linking a character-sized script: a 500-line PROG unit linked
// against a host table of 145 natives. Reports the time per compile+link (and
// of the link step alone), the heap held by one linked program and the
// process's peak resident size; Lua 5.4 loading the same program written in
// Lua is the peer.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "script/script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// The generated calls take their native's index modulo this count, so a smaller table still
// resolves them all.
const int NATIVE_COUNT = 145;

// Nothing here runs a script, so the stub only gives the 145 function rows a real address to link
// against.
int32_t native_stub(ScriptVariable *arguments)
{
    return arguments[0].int_value;
}

// Static storage for the variable rows, whose addresses are written into the table and so must
// outlive every program linked against it.
float host_float[8];
int32_t host_int[8];

// The rows keep bare character pointers into names, so the strings have to live as long as the
// rows and must not move once the rows exist.
struct HostTable {
    std::vector<std::string> names;
    std::vector<ScriptSymbol> rows;
    std::vector<ScriptThisMember> members;
};

// Builds the table on the first call and returns the same one afterwards. The filled rows vector
// serves as the built flag.
const HostTable &host_table()
{
    static HostTable table;
    if (!table.rows.empty())
        return table;
    // All names go in before the first c_str() is taken. A later push_back could reallocate the
    // vector and move the strings, and short text stored inside a string object would move with
    // it, leaving rows with dangling pointers.
    for (int i = 0; i < 8; i++)
        table.names.push_back("Host.f" + std::to_string(i));
    for (int i = 0; i < 8; i++)
        table.names.push_back("Host.i" + std::to_string(i));
    for (int i = 0; i < NATIVE_COUNT; i++)
        table.names.push_back("int native" + std::to_string(i) + "(int a,float b)");
    // Names 0 to 7 are the floats, 8 to 15 the integers and 16 to 160 the natives, hence the
    // offsets in the loops below: native3 is names[19].
    for (int i = 0; i < 8; i++)
        table.rows.push_back({2, table.names[static_cast<size_t>(i)].c_str(), nullptr, &host_float[i], nullptr, nullptr});
    for (int i = 0; i < 8; i++)
        table.rows.push_back({1, table.names[static_cast<size_t>(8 + i)].c_str(), &host_int[i], nullptr, nullptr, nullptr});
    // A row of kind -1 ends the variables and a second one ends the functions, so the order of
    // these pushes matters: 16 variables, end row, 145 functions, end row.
    table.rows.push_back({-1, nullptr, nullptr, nullptr, nullptr, nullptr});
    for (int i = 0; i < NATIVE_COUNT; i++)
        table.rows.push_back({5, table.names[static_cast<size_t>(16 + i)].c_str(), nullptr, nullptr, native_stub, nullptr});
    table.rows.push_back({-1, nullptr, nullptr, nullptr, nullptr, nullptr});
    // The member list ends with its own -1 row too.
    table.members = {{2, "THIS.Coo.x"}, {2, "THIS.Coo.y"}, {2, "THIS.Coo.z"}, {1, "THIS.Life"}, {1, "THIS.Mode"},
                     {-1, nullptr}};
    return table;
}

// A unit of about 500 lines in the style of a character script.
std::string make_unit(int *lines, std::string *lua)
{
    // Script and Lua text are built side by side, statement for statement. A change to one needs
    // the same change in the other, or the two timings no longer describe the same program.
    std::string s = "PROG\n{\n";
    std::string &l = *lua;
    l.clear();
    for (int i = 0; i < 12; i++)
        s += "int state" + std::to_string(i) + "=" + std::to_string(i) + ";\n";
    for (int i = 0; i < 12; i++)
        l += "state" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    s += "float speed=2.5;\nvector target={1.0,2.0,3.0};\nfloat path[16];\n";
    l += "speed = 2.5\ntarget = {x = 1.0, y = 2.0, z = 3.0}\npath = {}\nfor i = 0, 15 do path[i] = 0 end\n";
    // Each helper adds 25 script lines and reads its own state variable, state0 to state9 of the
    // 12 declared above.
    for (int f = 0; f < 10; f++) {
        s += "int helper" + std::to_string(f) + "(int a, float b)\n{\n";
        s += "int k;\nfloat t=0.5;\n";
        s += "for (k=0; k<a; k++)\n{\n";
        s += "t = t + b*k - state" + std::to_string(f) + ";\n";
        s += "if (t > 10) {\nt = t / 2;\n} else {\nt = t + 1;\n}\n";
        s += "}\n";
        s += "while (t > 100) t = t - 50;\n";
        s += "switch (a)\n{\ncase 1:\nstate1 = 2;\nbreak;\ncase 2:\nstate2 = 3;\nbreak;\n}\n";
        s += "return t;\n}\n";
        l += "function helper" + std::to_string(f) + "(a, b)\n";
        l += "local k\nlocal t = 0.5\n";
        // Lua's upper bound is inclusive, so a - 1 matches the script's k<a.
        l += "for k = 0, a - 1 do\n";
        l += "t = t + b*k - state" + std::to_string(f) + "\n";
        l += "if t > 10 then\nt = t / 2\nelse\nt = t + 1\nend\n";
        l += "end\n";
        l += "while t > 100 do t = t - 50 end\n";
        // Lua has no switch statement, so the two cases become an if/elseif chain.
        l += "if a == 1 then\nstate1 = 2\nelseif a == 2 then\nstate2 = 3\nend\n";
        l += "return t\nend\n";
    }
    s += "void OPEN()\n{\nstate0 = 1;\nnative0(1, 2.0);\n}\n";
    s += "void CLOSE()\n{\nstate0 = 0;\n}\n";
    s += "void LOOP()\n{\nint i;\nint n;\nfloat d;\nvector v;\n";
    l += "function OPEN()\nstate0 = 1\nnative0(1, 2.0)\nend\n";
    l += "function CLOSE()\nstate0 = 0\nend\n";
    l += "function LOOP(THIS)\nlocal i = 0\nlocal n = 0\nlocal d = 0.0\nlocal v = {x = 0, y = 0, z = 0}\n";
    // Each block adds 8 lines. In total there are 17 lines of header and globals, 250 of helpers,
    // 15 for OPEN, CLOSE and the start of LOOP, 216 from these blocks and 2 closing braces, which
    // makes 500.
    for (int b = 0; b < 27; b++) {
        std::string nb = std::to_string(b);
        s += "if (THIS.Mode == " + nb + " && state3 < 5) {\n";
        s += "d = Host.f1 - THIS.Coo.x + speed * path[i];\n";
        // With b = 24 the index is 144, the last native, and the next call wraps from 145 to
        // native0.
        s += "n = native" + std::to_string(b * 6 % NATIVE_COUNT) + "(n, d);\n";
        s += "native" + std::to_string((b * 6 + 1) % NATIVE_COUNT) + "(helper" + std::to_string(b % 10) + "(2, d), 1.5);\n";
        s += "for (i=0; i<4; i++) path[i] = path[i] + sqrt(d*d + 1);\n";
        s += "if (n > 3) state4 = state4 + 1; else state4 = 0;\n";
        s += "THIS.Life = THIS.Life - 1;\n";
        s += "}\n";
        l += "if THIS.Mode == " + nb + " and state3 < 5 then\n";
        l += "d = Host.f1 - THIS.Coo.x + speed * path[i]\n";
        l += "n = native" + std::to_string(b * 6 % NATIVE_COUNT) + "(n, d)\n";
        l += "native" + std::to_string((b * 6 + 1) % NATIVE_COUNT) + "(helper" + std::to_string(b % 10) + "(2, d), 1.5)\n";
        l += "for i = 0, 3 do path[i] = path[i] + math.sqrt(d*d + 1) end\n";
        l += "if n > 3 then state4 = state4 + 1 else state4 = 0 end\n";
        l += "THIS.Life = THIS.Life - 1\n";
        l += "end\n";
    }
    s += "}\n}\n";
    l += "end\n";
    *lines = 0;
    for (char c : s)
        *lines += c == '\n';
    // The script text gets CRLF line ends, one extra byte per line, after the lines have been
    // counted. The Lua text keeps bare newlines.
    std::string crlf;
    for (char c : s) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Returns false if either step fails, and a failed compile skips the link. The program stays with
// the caller, who frees it in both cases.
bool compile_and_link(ScriptProgram *program, const std::string &unit, const HostTable &host)
{
    TextStream stream;
    tstream_open_text(&stream, unit.data(), static_cast<int32_t>(unit.size()));
    // The compiler takes only the stream as argument and finds its output through this global, so
    // it must be set before the call.
    script_compile_target = program;
    bool ok = script_compile_unit(&stream);
    tstream_close(&stream);
    return ok && script_link_program(program, host.rows.data(), host.members.data());
}

void BM_CompileAndLink(benchmark::State &state)
{
    int lines = 0;
    std::string lua;
    const std::string unit = make_unit(&lines, &lua);
    const HostTable &host = host_table();
    ScriptProgram *program = new ScriptProgram();
    script_program_init(program);
    script_error_mode = 0;

    // The unit, the host table and the program object are already allocated here, so the
    // difference taken below leaves them out.
    size_t before = mallinfo2().uordblks;
    if (!compile_and_link(program, unit, host)) {
        script_free_program(program);
        script_program_free_struct_names(program);
        delete program;
        state.SkipWithError("the benchmark unit does not compile");
        return;
    }
    // Read before the program is freed, while its allocations still count as in use.
    size_t held = mallinfo2().uordblks - before;
    script_free_program(program);

    for (auto _ : state) {
        bool ok = compile_and_link(program, unit, host);
        benchmark::DoNotOptimize(ok);
        // Every iteration compiles into the same program object, so its contents are freed each
        // time, with the clock stopped.
        state.PauseTiming();
        script_free_program(program);
        state.ResumeTiming();
    }
    script_program_free_struct_names(program);
    delete program;

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["lines"] = lines;
    state.counters["program_KiB"] = static_cast<double>(held) / 1024.0;
    // On Linux ru_maxrss is in KiB. It is the peak of the whole process, so benchmarks that ran
    // earlier in it count as well.
    state.counters["peak_rss_KiB"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_CompileAndLink)->Unit(benchmark::kMillisecond);

// The link step alone, on a freshly compiled unit each time.
void BM_LinkOnly(benchmark::State &state)
{
    int lines = 0;
    std::string lua;
    const std::string unit = make_unit(&lines, &lua);
    const HostTable &host = host_table();
    ScriptProgram *program = new ScriptProgram();
    script_program_init(program);
    script_error_mode = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        TextStream stream;
        tstream_open_text(&stream, unit.data(), static_cast<int32_t>(unit.size()));
        script_compile_target = program;
        // The call stands left of && so that it runs even after an earlier failure, while ok, once
        // false, stays false until the check after the loop.
        ok = script_compile_unit(&stream) && ok;
        tstream_close(&stream);
        state.ResumeTiming();
        ok = script_link_program(program, host.rows.data(), host.members.data()) && ok;
        state.PauseTiming();
        script_free_program(program);
        state.ResumeTiming();
    }
    script_program_free_struct_names(program);
    delete program;
    if (!ok)
        state.SkipWithError("the benchmark unit does not compile");
}
BENCHMARK(BM_LinkOnly)->Unit(benchmark::kMillisecond);

// Lua compiling the same program written in Lua (the link step has no Lua
// counterpart: Lua resolves names while it runs).
void BM_LuaLoadBuffer(benchmark::State &state)
{
    int lines = 0;
    std::string lua;
    const std::string unit = make_unit(&lines, &lua);
    lua_State *L = luaL_newstate();
    // Both sides must accept their program before either is timed.
    ScriptProgram *program = new ScriptProgram();
    script_program_init(program);
    script_error_mode = 0;
    bool ours = compile_and_link(program, unit, host_table());
    script_free_program(program);
    script_program_free_struct_names(program);
    delete program;
    // luaL_loadbuffer only compiles the chunk and pushes it as a function, without running it, so
    // the undefined natives and Host do not matter.
    bool theirs = luaL_loadbuffer(L, lua.data(), lua.size(), "unit") == LUA_OK;
    lua_settop(L, 0);
    if (!ours || !theirs) {
        lua_close(L);
        // If both sides fail, the message names the script unit.
        return state.SkipWithError(ours ? "the Lua program does not compile" : "the script unit does not compile");
    }
    for (auto _ : state) {
        int status = luaL_loadbuffer(L, lua.data(), lua.size(), "unit");
        benchmark::DoNotOptimize(status);
        // Drops the function pushed by the load. Otherwise the Lua stack would grow by one slot
        // per iteration.
        lua_settop(L, 0);
    }
    lua_close(L);
    // This counts the lines of the script unit, not those of the Lua text.
    state.counters["lines"] = lines;
}
BENCHMARK(BM_LuaLoadBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
