// The script interpreter against Lua 5.4 on the same algorithms, side by side:
// a tight integer loop, 1e5 calls of a three-argument function, 1e5
// matrix-vector products, and one frame's budget (256 characters each running
// a LOOP of about 200 instructions on its own THIS record).
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>
#include <vector>

#include "script/script.h"

namespace {

const int LOOP_COUNT = 100000;
const int CHARACTERS = 256;
const int FRAME_BLOCKS = 40;  // five instructions each

float host_f = 1.25f;
int32_t host_i = 0;

int32_t native_add(ScriptVariable *args)
{
    return args[0].int_value + args[1].int_value;
}

const ScriptSymbol HOST[] = {
    {2, "Host.f", nullptr, &host_f, nullptr, nullptr},
    {1, "Host.i", &host_i, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {5, "int add(int a,int b)", nullptr, nullptr, native_add, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ScriptThisMember MEMBERS[] = {{2, "THIS.x"}, {1, "THIS.life"}, {-1, nullptr}};

struct Character {
    float x;
    int32_t life;
};

// A compiled and linked program; the benchmark runs its LOOP.
class Script {
public:
    explicit Script(const std::string &unit)
    {
        script_program_init(&program_);
        TextStream stream;
        script_open_text_stream(&stream, unit.c_str());
        script_compile_target = &program_;
        ok_ = script_compile_unit(&stream) && script_link_program(&program_, HOST, MEMBERS);
        tstream_close(&stream);
        script_compile_target = nullptr;
    }
    ~Script()
    {
        script_free_program(&program_);
        script_program_free_struct_names(&program_);
    }
    bool ok() const { return ok_; }
    int32_t run(void *this_record = nullptr)
    {
        script_reset_arguments(program_.loop);
        return script_run_function(program_.loop, this_record);
    }

private:
    ScriptProgram program_;
    bool ok_ = false;
};

int lua_add(lua_State *L)
{
    lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
    return 1;
}

// A Lua state holding the chunk; the benchmark calls its global "run".
class Lua {
public:
    explicit Lua(const std::string &chunk)
    {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        lua_register(L_, "add", lua_add);
        lua_newtable(L_);
        lua_pushnumber(L_, host_f);
        lua_setfield(L_, -2, "f");
        lua_setglobal(L_, "Host");
        ok_ = luaL_dostring(L_, chunk.c_str()) == LUA_OK;
    }
    ~Lua() { lua_close(L_); }
    bool ok() const { return ok_; }
    lua_State *state() { return L_; }
    void run()
    {
        lua_getglobal(L_, "run");
        lua_call(L_, 0, 0);
    }

private:
    lua_State *L_;
    bool ok_ = false;
};

const std::string N = std::to_string(LOOP_COUNT);

// Times runs of a unit whose LOOP does LOOP_COUNT steps of one kind.
void run_script_loops(benchmark::State &state, const std::string &unit)
{
    Script script(unit);
    if (!script.ok())
        return state.SkipWithError("script did not compile");
    for (auto _ : state)
        script.run();
    state.SetItemsProcessed(state.iterations() * LOOP_COUNT);
}

// The same for a Lua chunk whose "run" does the same steps.
void run_lua_loops(benchmark::State &state, const std::string &chunk)
{
    Lua lua(chunk);
    if (!lua.ok())
        return state.SkipWithError("lua chunk failed");
    for (auto _ : state)
        lua.run();
    state.SetItemsProcessed(state.iterations() * LOOP_COUNT);
}

// ---- Tight integer loop ----

void BM_Script_IntLoop(benchmark::State &state)
{
    run_script_loops(state, "PROG\n{\nint s;\nvoid LOOP()\n{\nint i;\ns = 0;\nfor (i=0; i<" + N +
                            "; i++) {\ns = s + i % 7;\n}\n}\n}\n");
}
BENCHMARK(BM_Script_IntLoop);

void BM_Lua_IntLoop(benchmark::State &state)
{
    run_lua_loops(state, "function run()\nlocal s = 0\nfor i = 0, " + N + " - 1 do\ns = s + i % 7\nend\nS = s\nend\n");
}
BENCHMARK(BM_Lua_IntLoop);

// ---- Calls of a three-argument function ----

void BM_Script_Calls(benchmark::State &state)
{
    run_script_loops(state, "PROG\n{\nint s;\nint f(int a, int b, int c)\n{\nreturn a + b * c;\n}\n"
                            "void LOOP()\n{\nint i;\nfor (i=0; i<" + N + "; i++) {\ns = f(i, 2, 3);\n}\n}\n}\n");
}
BENCHMARK(BM_Script_Calls);

void BM_Lua_Calls(benchmark::State &state)
{
    run_lua_loops(state, "local function f(a, b, c)\nreturn a + b * c\nend\n"
                         "function run()\nlocal s = 0\nfor i = 0, " + N + " - 1 do\ns = f(i, 2, 3)\nend\nS = s\nend\n");
}
BENCHMARK(BM_Lua_Calls);

// ---- Matrix-vector products ----

void BM_Script_MatrixVector(benchmark::State &state)
{
    run_script_loops(state, "PROG\n{\nmatrix m;\nvector p={1.0,2.0,3.0};\nvoid LOOP()\n{\nint i;\n"
                            "m.Rotation(0.1, 0.2, 0.3);\n"
                            "for (i=0; i<" + N + "; i++) {\np = m * p;\n}\n}\n}\n");
}
BENCHMARK(BM_Script_MatrixVector);

void BM_Lua_MatrixVector(benchmark::State &state)
{
    run_lua_loops(state, "local m = {}\n"
                         "local ca, sa, cb, sb, cc, sc = math.cos(0.1), math.sin(0.1), math.cos(0.2), math.sin(0.2), "
                         "math.cos(0.3), math.sin(0.3)\n"
                         "m = {cc*cb, -sc*cb, sb, 0, sc*ca+cc*sb*sa, cc*ca-sc*sb*sa, -cb*sa, 0, "
                         "sc*sa-cc*sb*ca, cc*sa+sc*sb*ca, cb*ca, 0, 0, 0, 0, 1}\n"
                         "local p = {x = 1, y = 2, z = 3}\n"
                         "local function mul(m, p)\n"
                         "local x, y, z = p.x, p.y, p.z\n"
                         "p.x = m[1]*x + m[2]*y + m[3]*z + m[4]\n"
                         "p.y = m[5]*x + m[6]*y + m[7]*z + m[8]\n"
                         "p.z = m[9]*x + m[10]*y + m[11]*z + m[12]\n"
                         "end\n"
                         "function run()\nfor i = 0, " + N + " - 1 do\nmul(m, p)\nend\nend\n");
}
BENCHMARK(BM_Lua_MatrixVector);

// ---- One frame: 256 characters, a 200-instruction LOOP each ----

std::string frame_script()
{
    std::string body = "float d;\nint n;\n";
    for (int k = 0; k < FRAME_BLOCKS; k++) {
        std::string ks = std::to_string(k);
        body += "d = THIS.x - Host.f * 2 + " + ks + ";\n";
        body += "if (d > 10) {\nTHIS.life = THIS.life - 1;\n}\n";
        body += "n = add(n, " + ks + ");\n";
    }
    return "PROG\n{\nvoid LOOP()\n{\n" + body + "THIS.x = THIS.x + 0.01;\n}\n}\n";
}

std::string frame_lua()
{
    std::string body = "local function loop(c)\nlocal d, n = 0, 0\n";
    for (int k = 0; k < FRAME_BLOCKS; k++) {
        std::string ks = std::to_string(k);
        body += "d = c.x - Host.f * 2 + " + ks + "\n";
        body += "if d > 10 then c.life = c.life - 1 end\n";
        body += "n = add(n, " + ks + ")\n";
    }
    body += "c.x = c.x + 0.01\nend\n";
    body += "local characters = {}\nfor i = 1, " + std::to_string(CHARACTERS) +
            " do characters[i] = {x = i * 0.1, life = 1000000} end\n"
            "function run()\nfor i = 1, #characters do loop(characters[i]) end\nend\n";
    return body;
}

void BM_Script_Frame(benchmark::State &state)
{
    Script script(frame_script());
    if (!script.ok())
        return state.SkipWithError("script did not compile");
    std::vector<Character> characters(CHARACTERS);
    for (int i = 0; i < CHARACTERS; i++)
        characters[static_cast<size_t>(i)] = {i * 0.1f, 1000000};
    for (auto _ : state)
        for (Character &c : characters)
            script.run(&c);
    state.SetItemsProcessed(state.iterations() * CHARACTERS);
}
BENCHMARK(BM_Script_Frame)->Unit(benchmark::kMicrosecond);

void BM_Lua_Frame(benchmark::State &state)
{
    Lua lua(frame_lua());
    if (!lua.ok())
        return state.SkipWithError("lua chunk failed");
    for (auto _ : state)
        lua.run();
    state.SetItemsProcessed(state.iterations() * CHARACTERS);
}
BENCHMARK(BM_Lua_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
