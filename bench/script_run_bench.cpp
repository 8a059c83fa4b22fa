// The script interpreter against Lua 5.4 on the same algorithms, side by side:
// a tight integer loop, 1e5 calls of a three-argument function, 1e5
// matrix-vector products (each side with a product written in C), and one
// frame's budget (256 characters each running a LOOP of about 200 instructions
// on its own THIS record). Each pair is checked to agree once before timing.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cmath>
#include <cstring>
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
    // The global of that name, or null.
    const ScriptVariable *global(const char *name) const
    {
        for (int i = 0; i < program_.global_count; i++)
            if (program_.globals[i].name && std::strcmp(program_.globals[i].name, name) == 0)
                return &program_.globals[i];
        return nullptr;
    }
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

// The Lua side of the matrix-vector product, written in C like the script's
// built-in: m is a userdata of 16 floats (rows of four), p one of 3 floats,
// replaced by m x (p, 1) taken by rows.
int lua_mulmv(lua_State *L)
{
    const float *m = static_cast<const float *>(luaL_checkudata(L, 1, "matrix"));
    float *p = static_cast<float *>(luaL_checkudata(L, 2, "vector"));
    float x = p[0], y = p[1], z = p[2];
    p[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
    p[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
    p[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
    return 0;
}

// newmatrix(a, b, c): the rotation matrix the script's m.Rotation(a, b, c) makes.
int lua_newmatrix(lua_State *L)
{
    float a = (float)luaL_checknumber(L, 1), b = (float)luaL_checknumber(L, 2), c = (float)luaL_checknumber(L, 3);
    float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
    const float rows[16] = {cc * cb, -sc * cb, sb, 0, sc * ca + cc * sb * sa, cc * ca - sc * sb * sa, -cb * sa, 0,
                            sc * sa - cc * sb * ca, cc * sa + sc * sb * ca, cb * ca, 0, 0, 0, 0, 1};
    float *m = static_cast<float *>(lua_newuserdatauv(L, sizeof rows, 0));
    std::memcpy(m, rows, sizeof rows);
    luaL_setmetatable(L, "matrix");
    return 1;
}

int lua_newvector(lua_State *L)
{
    float *p = static_cast<float *>(lua_newuserdatauv(L, 3 * sizeof(float), 0));
    for (int i = 0; i < 3; i++)
        p[i] = (float)luaL_checknumber(L, i + 1);
    luaL_setmetatable(L, "vector");
    return 1;
}

// getvector(p): its three components.
// charx(i): character i's starting x as the script side has it (i x 0.1 in floats).
int lua_charx(lua_State *L)
{
    lua_pushnumber(L, static_cast<float>(luaL_checkinteger(L, 1)) * 0.1f);
    return 1;
}

int lua_getvector(lua_State *L)
{
    const float *p = static_cast<const float *>(luaL_checkudata(L, 1, "vector"));
    for (int i = 0; i < 3; i++)
        lua_pushnumber(L, p[i]);
    return 3;
}

// A Lua state holding the chunk; the benchmark calls its global "run".
class Lua {
public:
    explicit Lua(const std::string &chunk)
    {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        lua_register(L_, "add", lua_add);
        lua_register(L_, "mulmv", lua_mulmv);
        lua_register(L_, "newmatrix", lua_newmatrix);
        lua_register(L_, "newvector", lua_newvector);
        lua_register(L_, "getvector", lua_getvector);
        lua_register(L_, "charx", lua_charx);
        luaL_newmetatable(L_, "matrix");
        luaL_newmetatable(L_, "vector");
        lua_pop(L_, 2);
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
    // The number in global name (after calling its function when it is one).
    double number(const char *name)
    {
        lua_getglobal(L_, name);
        double v = lua_tonumber(L_, -1);
        lua_pop(L_, 1);
        return v;
    }

private:
    lua_State *L_;
    bool ok_ = false;
};

const std::string N = std::to_string(LOOP_COUNT);

// Both sides of one comparison are built once and checked to give the same
// result after one run before either is timed, so a broken side cannot look fast.
struct LoopPair {
    std::string unit;   // the script's PROG unit
    std::string chunk;  // the Lua chunk with its "run"
    // The value to compare after one run: a script global and the Lua global
    // holding the same value ("S" for sums, "X" for a vector's x component).
    const char *script_global;
    const char *lua_global;
};

double script_value(const Script &script, const char *name)
{
    const ScriptVariable *v = script.global(name);
    if (!v)
        return NAN;
    switch (v->kind) {
    case SCRIPT_VAR_INT: return v->int_value;
    case SCRIPT_VAR_FLOAT: return v->float_value;
    case SCRIPT_VAR_STRUCT: return v->float_data ? v->float_data[0] : NAN;
    default: return NAN;
    }
}

// Runs each side once from its start state and compares; the message on failure.
std::string check_pair(const LoopPair &pair)
{
    Script script(pair.unit);
    Lua lua(pair.chunk);
    if (!script.ok() || !lua.ok())
        return "a side did not compile";
    script.run();
    lua.run();
    double ours = script_value(script, pair.script_global), theirs = lua.number(pair.lua_global);
    if (!(std::fabs(ours - theirs) <= 1e-3 * (1 + std::fabs(theirs))))
        return "the two sides differ: " + std::to_string(ours) + " and " + std::to_string(theirs);
    return "";
}

void run_script_loops(benchmark::State &state, const LoopPair &pair)
{
    std::string error = check_pair(pair);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    Script script(pair.unit);
    for (auto _ : state)
        script.run();
    state.SetItemsProcessed(state.iterations() * LOOP_COUNT);
}

void run_lua_loops(benchmark::State &state, const LoopPair &pair)
{
    std::string error = check_pair(pair);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    Lua lua(pair.chunk);
    for (auto _ : state)
        lua.run();
    state.SetItemsProcessed(state.iterations() * LOOP_COUNT);
}

// ---- Tight integer loop ----

const LoopPair INT_LOOP = {
    "PROG\n{\nint s;\nvoid LOOP()\n{\nint i;\ns = 0;\nfor (i=0; i<" + N + "; i++) {\ns = s + i % 7;\n}\n}\n}\n",
    "function run()\nlocal s = 0\nfor i = 0, " + N + " - 1 do\ns = s + i % 7\nend\nS = s\nend\n", "s", "S"};

void BM_Script_IntLoop(benchmark::State &state) { run_script_loops(state, INT_LOOP); }
BENCHMARK(BM_Script_IntLoop);

void BM_Lua_IntLoop(benchmark::State &state) { run_lua_loops(state, INT_LOOP); }
BENCHMARK(BM_Lua_IntLoop);

// ---- Calls of a three-argument function ----

const LoopPair CALLS = {
    "PROG\n{\nint s;\nint f(int a, int b, int c)\n{\nreturn a + b * c;\n}\n"
    "void LOOP()\n{\nint i;\nfor (i=0; i<" + N + "; i++) {\ns = f(i, 2, 3);\n}\n}\n}\n",
    "local function f(a, b, c)\nreturn a + b * c\nend\n"
    "function run()\nlocal s = 0\nfor i = 0, " + N + " - 1 do\ns = f(i, 2, 3)\nend\nS = s\nend\n", "s", "S"};

void BM_Script_Calls(benchmark::State &state) { run_script_loops(state, CALLS); }
BENCHMARK(BM_Script_Calls);

void BM_Lua_Calls(benchmark::State &state) { run_lua_loops(state, CALLS); }
BENCHMARK(BM_Lua_Calls);

// ---- Matrix-vector products, both sides with a built-in written in C ----

const LoopPair MATRIX_VECTOR = {
    "PROG\n{\nmatrix m;\nvector p={1.0,2.0,3.0};\nvoid LOOP()\n{\nint i;\n"
    "m.Rotation(0.1, 0.2, 0.3);\n"
    "for (i=0; i<" + N + "; i++) {\np = m * p;\n}\n}\n}\n",
    "local m = newmatrix(0.1, 0.2, 0.3)\n"
    "local p = newvector(1, 2, 3)\n"
    "function run()\nfor i = 0, " + N + " - 1 do\nmulmv(m, p)\nend\nX = getvector(p)\nend\n", "p", "X"};

void BM_Script_MatrixVector(benchmark::State &state) { run_script_loops(state, MATRIX_VECTOR); }
BENCHMARK(BM_Script_MatrixVector);

void BM_Lua_MatrixVector(benchmark::State &state) { run_lua_loops(state, MATRIX_VECTOR); }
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
            " do characters[i] = {x = charx(i - 1), life = 1000000} end\n"
            "function run()\nfor i = 1, #characters do loop(characters[i]) end\nend\n"
            "function lifesum()\nlocal s = 0\nfor i = 1, #characters do s = s + characters[i].life end\nreturn s\nend\n";
    return body;
}

std::vector<Character> frame_characters()
{
    std::vector<Character> characters(CHARACTERS);
    for (int i = 0; i < CHARACTERS; i++)
        characters[static_cast<size_t>(i)] = {i * 0.1f, 1000000};
    return characters;
}

// The total life after one frame on each side must agree.
std::string check_frame()
{
    Script script(frame_script());
    Lua lua(frame_lua());
    if (!script.ok() || !lua.ok())
        return "a side did not compile";
    std::vector<Character> characters = frame_characters();
    int64_t ours = 0;
    for (Character &c : characters) {
        script.run(&c);
        ours += c.life;
    }
    lua.run();
    lua_State *L = lua.state();
    lua_getglobal(L, "lifesum");
    lua_call(L, 0, 1);
    int64_t theirs = lua_tointeger(L, -1);
    lua_pop(L, 1);
    if (ours != theirs || ours == int64_t{CHARACTERS} * 1000000)
        return "the frames differ: " + std::to_string(ours) + " and " + std::to_string(theirs);
    return "";
}

void BM_Script_Frame(benchmark::State &state)
{
    std::string error = check_frame();
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    Script script(frame_script());
    std::vector<Character> characters = frame_characters();
    for (auto _ : state)
        for (Character &c : characters)
            script.run(&c);
    state.SetItemsProcessed(state.iterations() * CHARACTERS);
}
BENCHMARK(BM_Script_Frame)->Unit(benchmark::kMicrosecond);

void BM_Lua_Frame(benchmark::State &state)
{
    std::string error = check_frame();
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    Lua lua(frame_lua());
    for (auto _ : state)
        lua.run();
    state.SetItemsProcessed(state.iterations() * CHARACTERS);
}
BENCHMARK(BM_Lua_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
