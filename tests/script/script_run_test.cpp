// The interpreter: control flow, loop stacks, switch and break, calls of
// script functions and natives with their argument binding, the THIS record,
// host variables, and the bounds a damaged or hostile script meets.
#include <string>

#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

// Runs small units through the interpreter and compares the globals they leave with worked
// results. The table tests load one unit per case into the same program record, freeing the
// previous unit first. Other tests run one unit several times, to show what survives a run and
// what is set back. The tests on limits also read the markers that tell why a run was cut short:
// instruction limit, call depth or quit request.
class ScriptInterpreter : public ScriptRun {};

// One table row: globals and body go to load_loop, then the int global called variable must equal
// expected. The name only labels a failure.
struct FlowCase {
    const char *name;
    const char *globals;
    const char *body;
    const char *variable;
    int32_t expected;
};

// Several results are built so that the order of steps shows, not just their number. Counting down
// with n * 10 + i gives 5, 54, 543, 5432, 54321. The loop past zero adds 5 + i, for the digits 7,
// 6, 5, 4, 3. A break in a plain while is passed over: n becomes 1, then 11, and the condition
// ends the loop. Inside a for, the same break leaves the for, so n + 1 is never reached and n ends
// at 100.
TEST_F(ScriptInterpreter, ControlFlow)
{
    // Single precision explains the large numbers. 4097 * 4097 is 16785409 and rounds to 16785408.
    // 16777219 reads as 16777220, so its remainder by 10 is 0, and stepping it by one gives
    // 16777221, which rounds back to 16777220. Stores into an int truncate: i += 0.5 twice leaves
    // 0 while f reaches 1, so i + f * 10 is 10. For a = -7, s is -1 and a % 4 is -3, so t = -7 - 6
    // + 3 = -10.
    const FlowCase cases[] = {
        {"for leaves i at 3 after 3 bodies", "int i;\nint n;\n", "for (i=0; i<3; i++) {\nn = n + 1;\n}\n", "n", 3},
        {"for variable after the loop", "int i;\n", "for (i=0; i<3; i++) {\n}\n", "i", 3},
        {"for counts down", "int i;\nint n;\n", "for (i=5; i>0; i--) {\nn = n * 10 + i;\n}\n", "n", 54321},
        {"float loop variable starts at int 0", "float x;\nint n;\n", "for (x=0.5; x<3; x++) {\nn = n + 1;\n}\n", "n", 3},
        {"empty for inside while", "int i;\nint k=3;\nint n;\n",
         "while (k > 0) {\nfor (i=0; i<0; i++) {\nn = n + 100;\n}\nk = k - 1;\nn = n + 1;\n}\n", "n", 3},
        {"while false at entry", "int n=1;\n", "while (n > 5) {\nn = 0;\n}\nn = n + 1;\n", "n", 2},
        {"switch falls through", "int x=1;\nint a;\n",
         "switch (x) {\ncase 1:\na = a + 1;\ncase 2:\na = a + 10;\nbreak;\ncase 3:\na = a + 100;\n}\n", "a", 11},
        {"switch without match", "int x=3;\nint a;\n",
         "switch (x) {\ncase 1:\na = 1;\ncase 2:\na = 2;\nbreak;\n}\na = a + 5;\n", "a", 5},
        {"break leaves the for, then the switch", "int x=2;\nint i;\nint a;\n",
         "switch (x) {\ncase 2:\nfor (i=0; i<10; i++) {\nif (i == 3) {\nbreak;\n}\na = a + 1;\n}\nbreak;\n"
         "case 4:\na = 100;\n}\n",
         "a", 3},
        {"break in a plain while does nothing", "int n;\n",
         "while (n < 3) {\nn = n + 1;\nbreak;\nn = n + 10;\n}\n", "n", 11},
        {"break in a while inside a for leaves the for", "int i;\nint k;\nint n;\n",
         "for (i=0; i<5; i++) {\nk = 0;\nwhile (k < 5) {\nk = k + 1;\nif (k == 2) {\nbreak;\n}\n}\nn = n + 1;\n}\n"
         "n = n + 100;\n",
         "n", 100},
        {"else branch", "int a=1;\nint b;\n", "if (a > 1) {\nb = 1;\n} else {\nb = 2;\n}\n", "b", 2},
        {"nested ifs", "int a=1;\nint b;\n", "if (a > 0) {\nif (a > 5) {\nb = 1;\n} else {\nb = 3;\n}\n}\n", "b", 3},
        {"compound assignments", "int i;\nfloat f;\n", "i += 0.5;\ni += 0.5;\nf += 0.5;\nf += 0.5;\ni = i + f * 10;\n",
         "i", 10},
        {"increments", "int i=5;\n", "i++;\ni++;\ni--;\ni -= 2;\n", "i", 4},
        // Int loop variables and int comparisons still go through single
        // precision above 2^24: 16777217 reads as 16777216.
        {"int loop bound rounds in floats", "int i;\nint n;\n", "for (i=16777215; i<16777217; i++) {\nn = n + 1;\n}\n",
         "n", 1},
        {"int loop variable left where its float step lands", "int i;\n",
         "for (i=16777215; i<16777217; i++) {\n}\n", "i", 16777216},
        {"int loop up to a literal with <=", "int i;\nint n;\n", "for (i=0; i<=4; i++) {\nn = n + 1;\n}\n", "n", 5},
        {"int loop down to a literal with >=", "int i;\nint n;\n", "for (i=3; i>=0; i--) {\nn = n + 1;\n}\n", "n", 4},
        {"int loop until a literal with !=", "int i;\nint n;\n", "for (i=0; i!=4; i++) {\nn = n + 1;\n}\n", "n", 4},
        {"int loop while equal to a literal", "int i;\nint n;\n", "for (i=0; i==0; i++) {\nn = n + 1;\n}\n", "n", 1},
        {"int loop never entered", "int i;\nint n;\n", "for (i=0; i>5; i++) {\nn = n + 1;\n}\n", "n", 0},
        {"int loop up to 2^24", "int i;\nint n;\n", "for (i=16777214; i<16777216; i++) {\nn = n + 1;\n}\nn = n * 100 + i - 16777200;\n",
         "n", 216},
        {"int loop stepping down from 2^24", "int i;\nint n;\n", "for (i=16777216; i>16777213; i--) {\nn = n + 1;\n}\n",
         "n", 3},
        {"int loop variable past 2^24 steps in floats", "int i;\nint big=16777219;\n",
         "for (i=0; i<5; i++) {\ni = big;\n}\n", "i", 16777220},
        {"int loop counts down past zero", "int i;\nint n;\n", "for (i=2; i>-3; i--) {\nn = n * 10 + 5 + i;\n}\n",
         "n", 76543},
        {"int equality through floats", "int big=16777217;\nint n;\n", "if (big == 16777216) {\nn = 1;\n}\n", "n", 1},
        {"int inequality through floats", "int big=16777217;\nint n;\n", "if (big != 16777216) {\nn = 1;\n}\n", "n", 0},
        // Int arithmetic assigned to a variable is float arithmetic: results
        // and operands past 2^24 round to single precision.
        {"int sum rounds past 2^24", "int a=16777216;\nint s;\n", "s = a + 1;\n", "s", 16777216},
        {"int sum exact up to 2^24", "int a=16777215;\nint s;\n", "s = 1 + a;\n", "s", 16777216},
        {"int product rounds past 2^24", "int a=4097;\nint s;\n", "s = a * a;\n", "s", 16785408},
        {"big int operand rounds first", "int big=16777217;\nint s;\n", "s = big - 1;\n", "s", 16777215},
        {"remainder of a big int operand", "int big=16777219;\nint s;\n", "s = big % 10;\n", "s", 0},
        {"negative remainder and nested int terms", "int a=-7;\nint s;\nint t;\n",
         "s = a % 3;\nt = a - 2 * 3 + s * (a % 4);\n", "t", -10},
        {"float variable from an int product past 2^24", "int a=4097;\nfloat f;\nint s;\n", "f = a * a;\ns = f - 16785400;\n",
         "s", 8},
        {"assignment to an int truncates toward zero", "int i;\nfloat f=-2.5;\n", "i = f * 3;\n", "i", -7},
        {"assignment to an int of a huge value", "int i;\nfloat f=3e9;\n", "i = f + 1;\n", "i", INT32_MIN},
    };
    for (const FlowCase &c : cases) {
        // Each case compiles into the same record, so the unit before it is freed first. On the
        // first pass this frees a record that SetUp has only initialised.
        script_free_program(program);
        load_loop(c.globals, c.body);
        // load reports failure through ASSERT, which does not leave this function; without the
        // check run_loop would go on with a unit that did not load.
        if (::testing::Test::HasFatalFailure())
            return;
        run_loop();
        EXPECT_EQ(gi(c.variable), c.expected) << c.name;
    }
}

// A call standing alone as a condition, or negated with "!", tests its value
// against zero as in C, wherever a condition is accepted.
TEST_F(ScriptInterpreter, CallsAsConditionsAreTrueWhenNotZero)
{
    // A script function beside the native echo, so that both kinds of call are tried as
    // conditions.
    const char *const pick = "int pick(int v)\n{\nreturn v;\n}\n";
    // The fractions matter: 0.5 and -0.25 would be 0 as ints, yet both must count as true, so the
    // test is made on the float result. The loops show that the call is made anew each round: k
    // runs 3, 2, 1, 0 for three bodies, and pick(4-i) returns 4, 3, 2, 1, 0 for four. In "compared
    // call unchanged", echo(2) > 2 is false although echo(2) alone would be true.
    const FlowCase cases[] = {
        {"native non-zero", "", "if (echo(2)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 1},
        {"native zero", "", "if (echo(0)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"negative value", "", "if (echo(0-1)) {\nn = 1;\n}\n", "n", 1},
        {"negated zero", "", "if (!echo(0)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 1},
        {"negated non-zero", "", "if (!echo(3)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"parenthesised", "", "if ((echo(1))) {\nn = 1;\n}\n", "n", 1},
        {"negated parenthesised", "", "if (!(echo(0))) {\nn = 1;\n}\n", "n", 1},
        {"float below one is not zero", "", "if (fecho(0.5)) {\nn = 1;\n}\n", "n", 1},
        {"float zero", "", "if (fecho(0)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"negative float above minus one", "", "if (fecho(0-0.25)) {\nn = 1;\n}\n", "n", 1},
        {"no arguments", "", "if (frac()) {\nn = 1;\n}\n", "n", 1},
        {"text argument holding comparison letters", "", "if (say(\"abcdef\")) {\nn = 1;\n}\n", "n", 1},
        {"nested call", "", "if (echo(echo(0))) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"braceless with else", "", "if (echo(0)) n = 1;\nelse n = 2;\n", "n", 2},
        {"script function non-zero", "", "if (pick(7)) {\nn = 1;\n}\n", "n", 1},
        {"script function zero negated", "", "if (!pick(0)) {\nn = 1;\n}\n", "n", 1},
        {"and with a false call", "", "if (echo(1) && echo(0)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"or with a true call", "", "if (echo(0) || echo(2)) {\nn = 1;\n}\n", "n", 1},
        {"negated call and a comparison", "", "if (!echo(0) && n == 0) {\nn = 1;\n}\n", "n", 1},
        {"comparison or negated call", "", "if (n > 0 || !echo(5)) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"compared call unchanged", "", "if (echo(2) > 2) {\nn = 1;\n} else {\nn = 2;\n}\n", "n", 2},
        {"while counts a call down", "int k=3;\n", "while (echo(k)) {\nk = k - 1;\nn = n + 1;\n}\n", "n", 3},
        {"while on a negated call", "", "while (!echo(n)) {\nn = n + 1;\n}\n", "n", 1},
        {"for condition", "int i;\n", "for (i=0; pick(4-i); i++) {\nn = n + 1;\n}\n", "n", 4},
    };
    for (const FlowCase &c : cases) {
        script_free_program(program);
        // n is declared here for all cases and starts at 0 in each, as the unit is compiled
        // afresh.
        load_loop(std::string("int n;\n") + c.globals, c.body, pick);
        if (::testing::Test::HasFatalFailure())
            return;
        run_loop();
        EXPECT_EQ(gi(c.variable), c.expected) << c.name;
    }
}

TEST_F(ScriptInterpreter, ScriptFunctionComesBeforeANativeOfTheSameName)
{
    // Natives are appended after the unit's functions: the first of the name wins.
    load_loop("int i;\n", "i = echo(1);\n", "int echo(int n)\n{\nreturn n + 100;\n}\n");
    run_loop();
    EXPECT_EQ(gi("i"), 101);
    // The native echo would have stored 1 here; 0 shows it was not called at all.
    EXPECT_EQ(last_int, 0);
}

// In an expression a script function's result counts as an int, even when declared float: f
// returns 2.7, and g is 2 + 0.5 = 2.5. A native declared float keeps its fraction, so h is 2.7,
// while the int variable i and the int parameter of echo each receive 2.
TEST_F(ScriptInterpreter, ResultsOfScriptFunctionsAndNatives)
{
    load_loop("float g;\nint i;\nfloat h;\n",
              "g = f() + 0.5;\ni = frac();\nh = frac();\necho(frac());\n",
              "float f()\n{\nreturn 2.7;\n}\nint nothing()\n{\ni = 1;\n}\n");
    EXPECT_EQ(run_loop(), 0);  // no return statement
    EXPECT_FLOAT_EQ(gf("g"), 2.5f);
    EXPECT_EQ(gi("i"), 2);
    EXPECT_FLOAT_EQ(gf("h"), 2.7f);
    EXPECT_EQ(last_int, 2);
    ScriptFunction *frac = function("frac");
    // The same native through both entry points: the int one truncates 2.7 to 2, the float one
    // returns it whole.
    EXPECT_EQ(script_run_function(frac, nullptr), 2);
    EXPECT_FLOAT_EQ(script_call_function_float(frac, nullptr), 2.7f);
    EXPECT_EQ(script_run_function(function("nothing"), nullptr), 0);
}

TEST_F(ScriptInterpreter, LocalsAreReinitialisedExceptStructs)
{
    load_loop("int seen;\nfloat vx;\nint first;\n",
              "int n=5;\nint arr[2]={4,6};\nvector v;\n"
              "seen = n * 100 + arr[0] * 10 + arr[1];\nvx = v.x;\nn = 9;\narr[0] = 1;\nv.x = v.x + 1;\n");
    // The second run is the one that counts. Its n and arr are back at 5 and {4,6}, so seen is 500
    // + 40 + 6 = 546; values left by the first run would give 916. The vector keeps its data, so
    // vx reads the 1 that the first run stored in v.x.
    run_loop();
    run_loop();
    EXPECT_EQ(gi("seen"), 546);
    EXPECT_FLOAT_EQ(gf("vx"), 1.0f);
}

// The int parameter cuts 1.5 to 1, and the vector is passed by reference, so p.x = 7 changes the
// caller's v. The call g() gives no arguments: k is 0, which leaves n at 1, and s is an empty
// text. vecx comes last and therefore sees 7 in the first component.
TEST_F(ScriptInterpreter, ArgumentsByValueTextAndReference)
{
    load_loop("vector v={1.0,2.0,3.0};\nint n;\nfloat py;\n",
              "f(1.5, \"abc\", v);\ng();\nvecx(v);\n",
              "void f(int k, char* s, vector p)\n{\nn = k;\nsay(s);\npy = p.y;\np.x = 7;\n}\n"
              "void g(int k, char* s)\n{\nn = n + k * 10;\nsay(s);\n}\n");
    run_loop();
    EXPECT_EQ(gi("n"), 1);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "abc");
    EXPECT_EQ(said[1], "");  // a call without arguments resets all of them
    EXPECT_FLOAT_EQ(gf("py"), 2.0f);
    EXPECT_FLOAT_EQ(member("v", 0), 7.0f);
    EXPECT_FLOAT_EQ(seen_vector[0], 7.0f);
    EXPECT_FLOAT_EQ(seen_vector[2], 3.0f);
}

TEST_F(ScriptInterpreter, CallsInsideReturnTextsBindFromText)
{
    load_loop("vector v={1.0,2.0,3.0};\nchar* s=\"word\";\n",
              "return twice(3, s, v) + 1;\n",
              "int twice(int k, char* t, vector p)\n{\nsay(t);\nreturn k * 2 + p.z;\n}\n");
    // twice gives 3 * 2 + 3 = 9, the last 3 being p.z, and the return adds 1.
    EXPECT_EQ(run_loop(), 10);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "word");
}

TEST_F(ScriptInterpreter, TextArgumentsAreBoundedAndParametersPassTheirText)
{
    std::string long_text(200, 'q');
    load_loop("char* s=\"" + long_text + "\";\n", "say(s);\nrelay(\"hello\");\n",
              "void relay(char* t)\n{\nsay(t);\n}\n");
    run_loop();
    ASSERT_EQ(said.size(), 2u);
    // A text argument is cut to 127 characters, so the last 73 of the 200 do not reach the native.
    EXPECT_EQ(said[0], std::string(127, 'q'));
    EXPECT_EQ(said[1], "hello");
}

// All activations of rec use one set of argument records. Two texts are expected here, where
// separate frames for n = 2, 1 and 0 would record three; what must hold in any case is that say is
// never handed a null.
TEST_F(ScriptInterpreter, RecursionSharesRecordsButNativesNeverSeeNull)
{
    load_loop("", "rec(\"x\", 2);\n", "void rec(char* t, int n)\n{\nif (n > 0) {\nrec(t, n - 1);\n}\nsay(t);\n}\n");
    run_loop();
    EXPECT_FALSE(saw_null_text);
    EXPECT_EQ(said.size(), 2u);
}

// The two bounds act differently. Reaching the call depth only skips the call, so LOOP goes on to
// its while, which the instruction limit then ends. The recursion alone leaves depth at
// SCRIPT_MAX_CALL_DEPTH - 1, so a larger value proves that the while ran.
TEST_F(ScriptInterpreter, RunawayRecursionAndEndlessLoopsStop)
{
    load_loop("int depth;\n", "down();\nwhile (depth > 0) {\ndepth = depth + 1;\n}\n",
              "void down()\n{\ndepth = depth + 1;\ndown();\n}\n");
    script_set_instruction_limit(100000);
    run_loop();
    EXPECT_EQ(gi("depth") > SCRIPT_MAX_CALL_DEPTH, true);
    EXPECT_TRUE(script_instruction_limit_reached());
    EXPECT_TRUE(script_call_depth_reached());
    EXPECT_FALSE(script_stopped_by_quit_request());
    // Setting a limit also clears both markers, so they have to be read before this line.
    script_set_instruction_limit(0);
    EXPECT_FALSE(script_instruction_limit_reached());
    EXPECT_FALSE(script_call_depth_reached());
}

// LOOP and 255 nested calls fill the call depth; one more call is skipped
// and marked.
TEST_F(ScriptInterpreter, TheCallDepthLimitIsMarkedOnlyWhenACallIsSkipped)
{
    load_loop("int depth;\nint calls;\n", "down();\n",
              "void down()\n{\ndepth = depth + 1;\nif (depth < calls) {\ndown();\n}\n}\n");
    // One value well inside the limit, one that just fits and one that is a call too many. With
    // 255, down stops by its own condition and nothing is marked; with 256, depth also ends at
    // 255, but a call was skipped and the marker is set.
    for (int32_t calls : {3, SCRIPT_MAX_CALL_DEPTH - 1, SCRIPT_MAX_CALL_DEPTH}) {
        // Globals keep their values between runs of the same unit, so both are set for each round.
        // The limit call below clears the marker of the round before.
        global("depth")->int_value = 0;
        global("calls")->int_value = calls;
        script_set_instruction_limit(0);
        run_loop();
        EXPECT_EQ(gi("depth"), calls < SCRIPT_MAX_CALL_DEPTH ? calls : SCRIPT_MAX_CALL_DEPTH - 1) << calls;
        EXPECT_EQ(script_call_depth_reached(), calls >= SCRIPT_MAX_CALL_DEPTH) << calls;
    }
}

// The limit is counted over every instruction, across the slices the run
// loops take it in: WHILE once, then OPERATION and ENDWHILE per round.
TEST_F(ScriptInterpreter, ALimitCountsEveryInstruction)
{
    load_loop("int n;\n", "while (n >= 0) {\nn = n + 1;\n}\n");
    // The limits are odd so that the last round is complete: 7 is one WHILE and three rounds of
    // two instructions, which leaves n at (7 - 1) / 2 = 3. The larger values show that no
    // instruction is lost or counted twice over a long run.
    for (int64_t limit : {int64_t(7), int64_t(200001), int64_t(1000001)}) {
        global("n")->int_value = 0;
        script_set_instruction_limit(limit);
        run_loop();
        EXPECT_EQ(gi("n"), (limit - 1) / 2) << limit;
        EXPECT_TRUE(script_instruction_limit_reached()) << limit;
    }
}

// A script that never returns, run without a limit, ends when the program is
// asked to quit; once the request is gone, runs go on as before.
TEST_F(ScriptInterpreter, TheQuitRequestStopsEvenAnUnboundedRun)
{
    load_loop("int n;\n", "while (n >= 0) {\nn = n + 1;\nif (n == 1000) {\nask_quit();\n}\n}\n");
    run_loop();
    // Only a lower bound, as the run may take further rounds between the request and the point
    // where it is noticed.
    EXPECT_GE(gi("n"), 1000);
    EXPECT_TRUE(script_stopped_by_quit_request());
    EXPECT_FALSE(script_instruction_limit_reached());
    // Set back so that the 0 expected after the next run shows that no round of the loop was
    // executed.
    global("n")->int_value = 0;
    run_loop();  // still asked: the next run stops at once
    EXPECT_EQ(gi("n"), 0);
    quit_request_clear();
    // The 31 instructions allow ten rounds, far short of the 1000 at which the script would ask to
    // quit again.
    script_set_instruction_limit(1 + 3 * 10);  // WHILE, then OPERATION, CONDITION and ENDWHILE
    run_loop();
    EXPECT_EQ(gi("n"), 10);
    EXPECT_TRUE(script_instruction_limit_reached());
    EXPECT_FALSE(script_stopped_by_quit_request());
}

TEST_F(ScriptInterpreter, ThisRecordAndHostVariables)
{
    load_loop("", "THIS.x = THIS.x + 1.5;\nTHIS.life = THIS.life - 10;\nHost.f = THIS.x * 2;\nHost.i = Host.i + 1;\n");
    ThisRecord record{1.0f, 100};
    host_int = 41;
    run_loop(&record);
    EXPECT_FLOAT_EQ(record.x, 2.5f);
    EXPECT_EQ(record.life, 90);
    EXPECT_FLOAT_EQ(host_float, 5.0f);
    EXPECT_EQ(host_int, 42);
    run_loop(nullptr);  // no THIS record: its members read 0 and stores are dropped
    EXPECT_FLOAT_EQ(host_float, 0.0f);
}

// Builds the for loops outermost, the while loops inside them and one n = n + 1 at the core, then
// closes them all. Each while raises its own counter first, so it is entered once in the whole
// run. For (1, 1) the nesting is for i0 from 0 to 1, then while w0 < 1, then the count. fors +
// whiles must stay within 31 open blocks.
std::string nested_loops(int fors, int whiles)
{
    std::string body;
    for (int i = 0; i < fors; i++)
        body += "for (i" + std::to_string(i) + "=0; i" + std::to_string(i) + "<2; i" + std::to_string(i) + "++) {\n";
    for (int i = 0; i < whiles; i++)
        body += "while (w" + std::to_string(i) + " < 1) {\nw" + std::to_string(i) + " = w" + std::to_string(i) +
                " + 1;\n";
    body += "n = n + 1;\n";
    for (int i = 0; i < fors + whiles; i++)
        body += "}\n";
    return body;
}

// Declares i0 to i17 and w0 to w17, enough for the 18 nested while loops of the deepest case.
std::string loop_globals()
{
    std::string globals = "int n;\n";
    for (int i = 0; i < 18; i++)
        globals += "int i" + std::to_string(i) + ";\nint w" + std::to_string(i) + ";\n";
    return globals;
}

// A body holds at most 31 open blocks, so the deepest nestings of each loop kind
// are tried apart.
TEST_F(ScriptInterpreter, SixteenForOrSeventeenWhileLoopsNest)
{
    // Sixteen for and fifteen while loops make exactly 31 blocks; the second unit reaches the same
    // total with 14 and 17.
    load_loop(loop_globals(), nested_loops(SCRIPT_FOR_DEPTH, 15));
    run_loop();
    // Every for loop runs twice; each while loop runs once per entry, as its
    // counter is never set back.
    EXPECT_EQ(gi("n"), 1);
    EXPECT_EQ(gi("i0"), 2);
    // The innermost for ends like the outermost, at the value where its < 2 test fails.
    EXPECT_EQ(gi("i15"), 2);
    script_free_program(program);
    load_loop(loop_globals(), nested_loops(14, SCRIPT_WHILE_DEPTH));
    run_loop();
    EXPECT_EQ(gi("n"), 1);
    EXPECT_EQ(gi("w16"), 1);
}

TEST_F(ScriptInterpreter, DeeperLoopNestingIsACompileError)
{
    // Uses compile, not load, because load would turn the expected failure into a test failure. 17
    // for loops and 18 while loops are each one more than their kind allows, yet below 31 blocks,
    // so the loop depth is what refuses them.
    EXPECT_FALSE(compile("PROG\n{\n" + loop_globals() + "void LOOP()\n{\n" + nested_loops(17, 0) + "}\n}\n"));
    // A failed compile can leave a partly filled program, so it is freed before the next unit.
    script_free_program(program);
    EXPECT_FALSE(compile("PROG\n{\n" + loop_globals() + "void LOOP()\n{\n" + nested_loops(0, 18) + "}\n}\n"));
}

}  // namespace
}  // namespace script_test
