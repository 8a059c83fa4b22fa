// Expression evaluation: the tree evaluators (assignments, int arguments,
// conditions) against the text evaluator (return values), with their
// different division, precision and comparison rules.
#include <cmath>
#include <climits>

#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

// The values sit where int and float arithmetic part. A float holds every int up to 2^24 =
// 16777216: m is one below, big is one above and rounds down to it. k*k is 16785409, which a float
// can only hold as 16785408. h and hn add up to 1 as ints but to 0 as floats. f and i receive
// results.
const char GLOBALS[] = "int a=7;\nint z=0;\nint big=16777217;\nint low=-2147483648;\nfloat x=2.9;\n"
                       "float f;\nint i;\nint m=16777215;\nint k=4097;\nint h=1073741825;\nint hn=-1073741824;\n";

// One row follows an expression along four paths. "x*2" with x = 2.9 shows them apart: 4 where x
// is truncated first, 5.8 as a float, 5 when that float is truncated at the end.
struct Case {
    const char *expression;
    int32_t text;        // return value (int text evaluation)
    double tree_float;   // float assignment (float tree evaluation)
    int32_t tree_int;    // int assignment (float tree evaluation truncated)
    int32_t int_eval;    // int argument (int tree evaluation)
};

class ScriptEval : public ScriptRun {};

TEST_F(ScriptEval, TreeAndTextFormsOfOneExpression)
{
    const double inf = INFINITY;
    // Division by zero has a different result in each form. "24/4*3" gives 2, so the product is
    // formed first: 24/12. "10-2-3+1" gives 6 and runs from left to right.
    const Case cases[] = {
        {"7/z", 99999999, inf, INT_MIN, 999999},
        {"a%z", 0, 0.0, 0, 0},
        {"0-7/2", -3, -3.5, -3, -3},
        {"-7/2", -3, -3.5, -3, -3},
        {"-7%3", -1, -1.0, -1, -1},
        {"big", 16777217, 16777216.0, 16777216, 16777216},
        {"sin(3)", 0, std::sin(3.0), 0, 0},
        {"10-2-3+1", 6, 6.0, 6, 6},
        {"24/4*3", 2, 2.0, 2, 2},
        {"a-(2-5)", 10, 10.0, 10, 10},
        {"low/(0-1)", INT_MIN, 2147483648.0, INT_MIN, INT_MIN},
        {"low%(0-1)", 0, 0.0, 0, 0},
        {"x", 2, 2.9, 2, 2},
        {"x*2", 4, 5.8, 5, 4},    // the int evaluator truncates x before multiplying
        {"abs(0-a)", 7, 7.0, 7, 7},
        {"sqrt(16)+1.5", 5, 5.5, 5, 5},
        // Sums and products of ints are rounded to floats beyond 2^24.
        {"m+2", 16777217, 16777216.0, 16777216, 16777217},
        {"m-(0-2)", 16777217, 16777216.0, 16777216, 16777217},
        {"k*k", 16785409, 16785408.0, 16785408, 16785409},
        {"(m+1)%5", 1, 1.0, 1, 1},
        {"(m+2)%5", 2, 1.0, 1, 2},
        {"h+hn", 1, 0.0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string e = c.expression;
        // The rows share one program, so the records of the row before must go first.
        script_free_program(program);
        load_loop(GLOBALS, "f = " + e + ";\ni = " + e + ";\necho(" + e + ");\nreturn " + e + ";\n");
        // A fatal failure inside load_loop only returns from load_loop; without this check the
        // test would run a program that did not load.
        if (::testing::Test::HasFatalFailure())
            return;
        int32_t result = run_loop();
        EXPECT_EQ(result, c.text) << e;
        // The difference of two infinities is not a number, so a tolerance cannot compare them.
        if (std::isinf(c.tree_float))
            EXPECT_TRUE(std::isinf(gf("f"))) << e;
        else
            EXPECT_NEAR(gf("f"), c.tree_float, 1e-4) << e;
        EXPECT_EQ(gi("i"), c.tree_int) << e;
        EXPECT_EQ(last_int, c.int_eval) << e;
    }
}

// Remainders by literals are taken without a division where the operands are
// exact in floats; dividends of both signs and the ends of that range give
// the int remainder, and dividends past it the float form's. (A literal
// cannot be negative: "x % -7" is a difference.)
TEST_F(ScriptEval, RemaindersByLiteralsMatchTheIntRemainder)
{
    // The list ends at 2^24, the last divisor before floats start to skip ints; the dividends
    // reach the same bound on both sides.
    const int32_t divisors[] = {2, 3, 7, 10, 1000, 65536, 65537, 16777215, 16777216};
    const int32_t dividends[] = {0, 1, -1, 6, -6, 7, -7, 8, 99, -99, 65535, 65536, -65537, 1000000, -999999,
                                 16777214, 16777215, 16777216, -16777215, -16777216};
    for (int32_t d : divisors) {
        script_free_program(program);
        std::string ds = std::to_string(d);
        load_loop("int x;\nint r;\nint big=16777219;\nint q;\n", "r = x % " + ds + ";\nq = big % " + ds + ";\n");
        if (::testing::Test::HasFatalFailure())
            return;
        for (int32_t x : dividends) {
            // The dividend is set from outside, so one compiled remainder serves all dividends of
            // a divisor.
            global("x")->int_value = x;
            run_loop();
            // The sign follows the dividend, as in C++: -7 % 3 is -1.
            EXPECT_EQ(gi("r"), x % d) << x << " % " << d;
        }
        // 16777219 reads as 16777220 in floats.
        EXPECT_EQ(gi("q"), 16777220 % d) << d;
    }
}

TEST_F(ScriptEval, FloatToIntOfNonFiniteValuesIsTheLowestInt)
{
    EXPECT_EQ(script_float_to_int(NAN), INT_MIN);
    EXPECT_EQ(script_float_to_int(INFINITY), INT_MIN);
    EXPECT_EQ(script_float_to_int(-INFINITY), INT_MIN);
    // 3e9 is finite but beyond the int range and gets the same result as NaN. A plain C++ cast is
    // undefined for such values, so the range must be tested before converting.
    EXPECT_EQ(script_float_to_int(3e9f), INT_MIN);
    // This value does fit an int, so INT_MIN as a result does not by itself tell that a conversion
    // was out of range.
    EXPECT_EQ(script_float_to_int(-2147483648.0f), INT_MIN);
    EXPECT_EQ(script_float_to_int(-2.9f), -2);
    // The largest float below 2^31, which must still convert exactly.
    EXPECT_EQ(script_float_to_int(2147483520.0f), 2147483520);
}

// The two results are kept apart because the forms differ in which comparisons use floats: for
// "x<=2" the tree tests 2.9 <= 2, the text 2 <= 2.
struct ConditionCase {
    const char *condition;
    bool tree;
    bool text;
};

TEST_F(ScriptEval, TreeConditionsCompareFloatsAndTextConditionsInts)
{
    const ConditionCase cases[] = {
        {"x==2", true, true},        // 2.9 truncated to 2 on both sides
        {"x>=3", false, false},
        {"x>2", true, true},          // text ">" compares floats
        {"x<=2", false, true},        // tree "<=" compares floats, text ints
        {"x!=2", false, false},
        {"big==16777216", true, false},
        {"a>0&&x<3", true, true},
        {"a<0||x<2", false, false},
        {"(a==7)&&(z==0)", true, true},
    };
    for (const ConditionCase &c : cases) {
        script_free_program(program);
        load_loop(GLOBALS, std::string("if (") + c.condition + ") {\ni = 1;\n}\n");
        if (::testing::Test::HasFatalFailure())
            return;
        run_loop();
        // i is set only inside the if, so 1 means the branch was taken.
        EXPECT_EQ(gi("i") == 1, c.tree) << c.condition;
        script_reset_scratch_pool();
        const char *encoded = script_encode_condition(program->loop, c.condition);
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(script_eval_condition_string(program->loop, encoded), c.text) << c.condition;
    }
}

TEST_F(ScriptEval, LogicalOperatorsShortCircuitInBothForms)
{
    // Both left sides settle their condition alone, 0 > 0 for && and 1 > 0 for ||, so count must
    // not run. One hit shows that only the second branch was entered.
    load_loop("int a=0;\nint hits;\n",
              "if (a > 0 && count(1) > 0) {\nhits = hits + 1;\n}\n"
              "a = 1;\n"
              "if (a > 0 || count(1) > 0) {\nhits = hits + 1;\n}\n");
    run_loop();
    EXPECT_EQ(count_calls, 0);
    EXPECT_EQ(gi("hits"), 1);

    script_reset_scratch_pool();
    // The copy keeps the encoded text independent of the returned pointer for the evaluations that
    // follow.
    std::string encoded = script_encode_condition(program->loop, "a>0||count(1)>0");
    EXPECT_TRUE(script_eval_condition_string(program->loop, encoded.c_str()));
    EXPECT_EQ(count_calls, 0);
    // Now the left side fails and the right one has to be evaluated, which brings exactly one
    // call.
    global("a")->int_value = 0;
    EXPECT_TRUE(script_eval_condition_string(program->loop, encoded.c_str()));
    EXPECT_EQ(count_calls, 1);
}

TEST_F(ScriptEval, TextArgumentListsAndStores)
{
    load_loop("int a=7;\nfloat arr[4];\nint n[3];\nvector v;\n", "");
    ScriptFunction *loop = program->loop;
    script_reset_scratch_pool();
    std::string args = script_encode_argument_list("a*2,1.5,(a-1)/2", loop);
    int32_t ints[16];
    // The result is the number of arguments: a*2 is 14, 1.5 is truncated to 1, and (a-1)/2 is 3.
    // An empty list gives 0.
    EXPECT_EQ(script_eval_int_args(args.c_str(), loop, ints), 3);
    EXPECT_EQ(ints[0], 14);
    EXPECT_EQ(ints[1], 1);
    float floats[16];
    EXPECT_FLOAT_EQ(script_eval_float_args(args.c_str(), loop, floats), 3.0f);
    EXPECT_FLOAT_EQ(floats[1], 1.5f);
    EXPECT_EQ(script_eval_int_args("", loop, ints), 0);

    std::string element = script_encode_expression(loop, "arr[2]");
    script_store_float(loop, element.c_str(), 4.5f);
    EXPECT_FLOAT_EQ(global("arr")->float_data[2], 4.5f);
    std::string ints_element = script_encode_expression(loop, "n[1]");
    // The target decides the conversion: the same float store truncates -2.7 to -2 in an int array
    // and 9.9 to 9 in the host's int.
    script_store_float(loop, ints_element.c_str(), -2.7f);
    EXPECT_EQ(global("n")->int_data[1], -2);
    std::string member = script_encode_expression(loop, "v.y");
    // The reverse case: an int stored into a float member, the second element of the vector,
    // arrives as 3.0.
    script_store_int(loop, member.c_str(), 3);
    EXPECT_FLOAT_EQ(global("v")->float_data[1], 3.0f);
    std::string host = script_encode_expression(loop, "Host.i");
    script_store_float(loop, host.c_str(), 9.9f);
    EXPECT_EQ(host_int, 9);
    EXPECT_FLOAT_EQ(script_eval_float_string(loop, member.c_str()), 3.0f);
}

}  // namespace
}  // namespace script_test
