// Linking, operand encoding, tree building and code generation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/script.h"
#include "tests/script/script_unit_fixture.h"

namespace {

using script_test::ScriptUnitTest;

// Builds a two-byte operand code: the prefix letter, then the index raised by 128, so V(4) is 'V'
// followed by byte 132. The offset keeps index bytes apart from the ASCII digits, operators and
// brackets around them. One byte holds indexes 0 to 127.
std::string code(char prefix, int index)
{
    return std::string(1, prefix) + static_cast<char>(128 + index);
}
std::string V(int i) { return code('V', i); }
std::string G(int i) { return code('G', i); }
std::string T(int i) { return code('T', i); }
std::string C(int i) { return code('C', i); }
std::string member(int i) { return code('~', i); }
// Function codes spread the index over two base-127 digits, each raised by 128. Index 130 gives
// 130/127 = 1 and 130%127 = 3, hence 'F', 129, 131.
std::string callee(int k)
{
    return std::string("F") + static_cast<char>(128 + k / 127) + static_cast<char>(128 + k % 127);
}

// Shows index bytes as <n> in failure messages.
std::string readable(const std::string &text)
{
    std::string out;
    // The unsigned type matters: where plain char is signed, index bytes would read as negative
    // and fail the test against 128.
    for (unsigned char c : text) {
        if (c >= 128)
            out += "<" + std::to_string(c - 128) + ">";
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Plain globals, so their addresses are fixed: HOST stores them and the binding test compares tree
// pointers with them.
float camera_x = 1.5f, camera_y = 2.5f;
int32_t score = 7, host_d = 3, level = 1;

// Returning the first argument makes a native call visible in a script's result: r =
// soundvolume(4, 1) leaves 4 in r.
int32_t native_echo(ScriptVariable *arguments)
{
    return arguments[0].int_value;
}

// Two sections, each closed by a -1 row: variables, then function prototypes. A variable's row is
// its T index, so score is T(2), and "d" deliberately shares its name with a LOOP local. Natives
// are numbered after a unit's own functions, so with twice and speak in front, soundplay is 2 and
// rand is 6. Reordering rows changes the codes the tests expect.
const ScriptSymbol HOST[] = {
    {2, "Camera.x", nullptr, &camera_x, nullptr, nullptr},
    {2, "Camera.y", nullptr, &camera_y, nullptr, nullptr},
    {1, "score", &score, nullptr, nullptr, nullptr},
    {1, "d", &host_d, nullptr, nullptr, nullptr},
    {1, "level", &level, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {5, "int soundplay(int snd)", nullptr, nullptr, native_echo, nullptr},
    {5, "int soundstop(int snd)", nullptr, nullptr, native_echo, nullptr},
    {5, "int soundloop(int snd)", nullptr, nullptr, native_echo, nullptr},
    {5, "int soundvolume(int snd,int volume)", nullptr, nullptr, native_echo, nullptr},
    {5, "int rand(int nb)", nullptr, nullptr, native_echo, nullptr},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A row's position is the index in its C code, so THIS.Mode in row 5 encodes as C(5). The -1 row
// ends the table.
const ScriptThisMember MEMBERS[] = {
    {2, "THIS.Coo.x"}, {2, "THIS.Coo.y"}, {2, "THIS.Coo.z"}, {1, "THIS.Life"},
    {2, "THIS.Speed"}, {1, "THIS.Mode"},  {-1, nullptr},
};

// Globals: g 0, h 1, v 2, arr 3, p 4, s 5, n 6.
// LOOP locals: a 0, b 1, c 2, d 3, x 4, y 5, z 6, i 7, w 8, u 9, k 10, ch 11.
// Functions: twice 0, speak 1, then the natives soundplay 2 ... rand 6.
const char UNIT[] = "PROG\n{\n"
                    "int g;\nfloat h;\nvector v;\nfloat arr[4];\n"
                    "struct pos\n{\nfloat x;\nfloat y[2];\n}\n"
                    "struct pos p[3];\nchar* s=\"abc\";\nint n=5;\n"
                    "void LOOP()\n{\n"
                    "int a;\nint b;\nint c;\nint d;\nfloat x;\nfloat y;\nfloat z;\nint i;\nvector w;\nvector u;\n"
                    "int k;\nchar* ch;\n"
                    "@BODY@\n"
                    "}\n"
                    "int twice(int m)\n{\nreturn m*2;\n}\n"
                    "void speak(char* t)\n{\n}\n"
                    "}\n";

// Fixture for the stages after parsing. build() has to run first, because the encode and tree
// helpers resolve names through the LOOP function of the fixture's program. The unit's declaration
// order fixes the indexes that the tests pass to V, G and callee.
class ScriptLink : public ScriptUnitTest {
protected:
    // Compiles the test unit with body in LOOP and links it against the host.
    bool build(const std::string &body)
    {
        std::string unit = UNIT;
        unit.replace(unit.find("@BODY@"), 6, body);
        // EXPECT is used because gtest's ASSERT macros need a function returning void. The link
        // therefore still runs after a failed compile. Its result goes back to the caller, since
        // several tests want it to be false.
        EXPECT_TRUE(compile(unit));
        return script_link_program(program, HOST, MEMBERS);
    }

    std::string encode(const char *text)
    {
        // Each call starts from a reset scratch pool. The returned std::string is a copy, so a
        // later reset cannot disturb a result a test still holds.
        script_reset_scratch_pool();
        const char *encoded = script_encode_expression(program->loop, text);
        // A std::string must not be built from a null pointer. The marker also lets a refused
        // expression be compared like any other result.
        return encoded ? encoded : "<null>";
    }

    std::string encode_condition(const char *text)
    {
        script_reset_scratch_pool();
        const char *encoded = script_encode_condition(program->loop, text);
        return encoded ? encoded : "<null>";
    }

    // Parses already encoded text over its whole length. The tree belongs to the caller, who
    // releases it with script_free_operand_tree.
    ScriptOperandNode *arith_tree(const std::string &encoded)
    {
        return script_parse_arith_tree(program->loop, encoded.c_str(), 0, static_cast<int>(encoded.size()));
    }

    ScriptOperandNode *condition_tree(const std::string &encoded)
    {
        return script_parse_condition_tree(program->loop, encoded.c_str(), 0, static_cast<int>(encoded.size()));
    }

    // Joins the queued messages, one per line, so that a test can search for a fragment or compare
    // with "" to show that nothing was reported.
    std::string all_messages()
    {
        std::string all;
        for (ListNode<char *> *node = script_messages.first; node; node = node->next)
            all += std::string(node->value) + "\n";
        return all;
    }

    // Indexes LOOP's instructions without a range check, so tests whose count is in doubt assert
    // instruction_count first.
    const ScriptInstruction &instruction(int i) { return program->loop->instructions[static_cast<size_t>(i)]; }
};

// ---- Linking ----

TEST_F(ScriptLink, NativesAreAppendedWithTheirParameters)
{
    ASSERT_TRUE(build(""));
    std::vector<std::string> names;
    // Script functions come first in source order, then the natives in table order. LOOP is not on
    // this list; it is reached through program->loop.
    for (ScriptFunction *f = program->functions; f; f = f->next)
        names.push_back(f->name);
    EXPECT_EQ(names, (std::vector<std::string>{"twice", "speak", "soundplay", "soundstop", "soundloop",
                                               "soundvolume", "rand"}));
    // Slot 5 is the two script functions plus soundvolume's position 3 among the natives.
    ScriptFunction *volume = program->function_table[5];
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->kind, 1);
    EXPECT_EQ(volume->native_int, &native_echo);
    ASSERT_EQ(volume->parameter_count, 2);
    EXPECT_STREQ(volume->arguments[0].name, "snd");
    EXPECT_STREQ(volume->arguments[1].name, "volume");
    EXPECT_EQ(volume->arguments[1].kind, SCRIPT_VAR_INT);
    EXPECT_STREQ(program->function_table[6]->arguments[0].name, "nb");
    EXPECT_EQ(program->function_table[6]->parameter_count, 1);
}

// Float counterpart of native_echo. Its pointer sits in the last field of a symbol row instead of
// the one before it, and linking then gives the function kind 2 instead of 1.
float native_half(ScriptVariable *arguments)
{
    return arguments[0].float_value / 2;
}

TEST_F(ScriptLink, NativeKindsAndUndeclarableParameters)
{
    // The leading -1 row closes an empty variable section, so the prototypes start right after it.
    const ScriptSymbol table[] = {
        {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {5, "float half(float f)", nullptr, nullptr, nullptr, native_half},
        {5, "int broken(long x, int y)", nullptr, nullptr, native_echo, nullptr},
        {5, "int none()", nullptr, nullptr, native_echo, nullptr},
        {5, "int text(char *name, vector v, matrix m)", nullptr, nullptr, native_echo, nullptr},
        {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    ASSERT_TRUE(compile("PROG\n{\nvoid LOOP()\n{\nhalf(2.5);\n}\n}\n"));
    ASSERT_TRUE(script_link_program(program, table, MEMBERS));
    // This unit declares no function besides LOOP, so the natives begin at slot 0 and follow the
    // table's order.
    ScriptFunction *half = program->function_table[0];
    EXPECT_EQ(half->kind, 2);
    EXPECT_EQ(half->native_float, &native_half);
    EXPECT_EQ(half->arguments[0].kind, SCRIPT_VAR_FLOAT);
    // One parameter of an unaccepted type discards the whole list: "long x, int y" leaves a count
    // of 0 and no name, even though y could be declared by itself.
    EXPECT_EQ(program->function_table[1]->parameter_count, 0);
    EXPECT_EQ(program->function_table[1]->arguments[0].name, nullptr);
    EXPECT_EQ(program->function_table[2]->parameter_count, 0);
    ScriptFunction *text = program->function_table[3];
    ASSERT_EQ(text->parameter_count, 3);
    EXPECT_EQ(text->arguments[0].kind, SCRIPT_VAR_TEXT);
    EXPECT_STREQ(text->arguments[0].name, "name");
    // Struct-typed parameters are told apart by struct_type: 0 for vector, 1 for matrix.
    EXPECT_EQ(text->arguments[1].struct_type, 0);
    EXPECT_EQ(text->arguments[2].struct_type, 1);
    // Empty argument text yields no list at all, not a list holding an empty argument.
    EXPECT_EQ(script_parse_call_arguments("", program->loop, half), nullptr);
    // The call node's next leads to the first argument, whose right holds the expression. For 2.5
    // that is a leaf of type 13, the same type LeafTypes expects for "1.5".
    ScriptOperandNode *argument = program->loop->instructions[0].tree_1->next;
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->right->type, 13);
}

TEST_F(ScriptLink, EveryFunctionSharesTheProgramTable)
{
    ASSERT_TRUE(build(""));
    int k = 0;
    for (ScriptFunction *f = program->functions; f; f = f->next, k++)
        EXPECT_EQ(program->function_table[k], f);
    // After the loop k equals the number of functions, so this checks that a null entry follows
    // the last one.
    EXPECT_EQ(program->function_table[k], nullptr);
    // One sample of each sort: LOOP, a script function and a native. All three need the same view
    // of the program to resolve names.
    for (ScriptFunction *f : {program->loop, program->function_table[0], program->function_table[6]}) {
        // Compares contents, not addresses, so the check also holds when a function has its own
        // copy of the table.
        EXPECT_EQ(std::memcmp(f->function_table, program->function_table, sizeof program->function_table), 0);
        EXPECT_EQ(f->host_symbols, HOST);
        EXPECT_EQ(f->this_members, MEMBERS);
        EXPECT_EQ(f->program_globals, program->globals);
        EXPECT_EQ(f->program_global_count, 7);
    }
}

TEST_F(ScriptLink, GlobalsTakeTheirInitialValues)
{
    // No function is run here, so the values have to be in place once compiling and linking are
    // done.
    ASSERT_TRUE(build(""));
    EXPECT_EQ(program->globals[6].int_value, 5);
    EXPECT_STREQ(program->globals[5].data, "abc");
}

TEST_F(ScriptLink, UnitWithoutLoopDoesNotLink)
{
    ASSERT_TRUE(compile("PROG\n{\nvoid OPEN()\n{\nx=1;\n}\n}\n"));
    EXPECT_FALSE(script_link_program(program, HOST, MEMBERS));
    // The compiler did store OPEN, but its destination is still the source text "x" with no tree,
    // which shows that the failed link left its code ungenerated.
    ASSERT_NE(program->open, nullptr);
    EXPECT_STREQ(program->open->instructions[0].text_a, "x");
    EXPECT_EQ(program->open->instructions[0].tree_3, nullptr);
}

TEST_F(ScriptLink, TooManyHostVariablesIsALinkError)
{
    // One variable more than the limit. The rows can all be alike because the count alone is under
    // test. The two -1 rows appended next close the variable section and an empty function
    // section.
    std::vector<ScriptSymbol> table(SCRIPT_MAX_HOST_VARIABLES + 1, ScriptSymbol{1, "v", &score, nullptr, nullptr, nullptr});
    table.push_back({-1, nullptr, nullptr, nullptr, nullptr, nullptr});
    table.push_back({-1, nullptr, nullptr, nullptr, nullptr, nullptr});
    ASSERT_TRUE(compile("PROG\n{\nvoid LOOP()\n{\n}\n}\n"));
    EXPECT_FALSE(script_link_program(program, table.data(), MEMBERS));
    EXPECT_NE(all_messages().find("[too many host variables...]"), std::string::npos);
}

// ---- Natives shared between programs ----

// A second program beside the fixture's, compiled from source and linked.
struct OtherProgram {
    // Owned by this object: created here, emptied and deleted in the destructor.
    ScriptProgram *program = new ScriptProgram();
    OtherProgram(const std::string &source, const ScriptSymbol *host)
    {
        script_program_init(program);
        // A named local keeps the converted text alive until the stream opened on its bytes is
        // closed.
        std::string text = script_test::to_crlf(source);
        TextStream stream;
        tstream_open_text(&stream, text.data(), static_cast<int32_t>(text.size()));
        // script_compile_unit receives just the stream; the program it fills is chosen through
        // this global, which has to be set before the call.
        script_compile_target = program;
        EXPECT_TRUE(script_compile_unit(&stream));
        tstream_close(&stream);
        EXPECT_TRUE(script_link_program(program, host, MEMBERS));
    }
    ~OtherProgram()
    {
        // script_free_program empties the program but not the object itself, which tests reuse for
        // another build. The struct names and the object are therefore released separately, in
        // this order.
        script_free_program(program);
        script_program_free_struct_names(program);
        delete program;
    }
    // Reads the result from global 0, so the source has to declare its result variable first, as
    // "int r;" does in the units below.
    int32_t run_loop()
    {
        script_run_function(program->loop, nullptr);
        return program->globals[0].int_value;
    }
};

std::vector<std::string> function_names(const ScriptProgram *program)
{
    std::vector<std::string> names;
    for (const ScriptFunction *f = program->functions; f; f = f->next)
        names.push_back(f->name);
    return names;
}

TEST_F(ScriptLink, ProgramsLinkedAgainstOneTableShareItsNatives)
{
    ASSERT_TRUE(build(""));
    OtherProgram other("PROG\n{\nint r;\nvoid LOOP()\n{\nr = soundvolume(4, 1);\n}\n}\n", HOST);
    // The same ScriptFunction object sits in both tables at different slots: 5 behind twice and
    // speak, 3 in a unit without functions of its own.
    EXPECT_EQ(program->function_table[5], other.program->function_table[3]);
    EXPECT_EQ(function_names(other.program),
              (std::vector<std::string>{"soundplay", "soundstop", "soundloop", "soundvolume", "rand"}));
    // Freeing a program leaves the natives to the others.
    script_free_program(program);
    // Calling through a shared native after the first program is gone shows that the function and
    // its parameters are still alive; native_echo hands back the 4.
    EXPECT_EQ(other.run_loop(), 4);
    EXPECT_EQ(other.program->function_table[3]->parameter_count, 2);
    EXPECT_STREQ(other.program->function_table[3]->arguments[1].name, "volume");
}

TEST_F(ScriptLink, ATableChangedInPlaceGetsNewNatives)
{
    ScriptSymbol table[] = {
        {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
        {5, "int first(int a)", nullptr, nullptr, native_echo, nullptr},
        {-1, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    OtherProgram old("PROG\n{\nint r;\nvoid LOOP()\n{\nr = first(6);\n}\n}\n", table);
    // The table keeps its address while a row changes, so recognising a table by its address alone
    // would hand the second program the outdated "first".
    table[1] = {5, "int second(int a,int b)", nullptr, nullptr, native_echo, nullptr};
    OtherProgram changed("PROG\n{\nint r;\nvoid LOOP()\n{\nr = second(8, 1);\n}\n}\n", table);
    EXPECT_EQ(function_names(changed.program), std::vector<std::string>{"second"});
    EXPECT_EQ(changed.run_loop(), 8);
    // The first program keeps the natives it was linked with.
    EXPECT_EQ(function_names(old.program), std::vector<std::string>{"first"});
    // The row for "first" no longer exists in the table, yet the call still works, so the old
    // program does not depend on the table's present contents.
    EXPECT_EQ(old.run_loop(), 6);
}

TEST_F(ScriptLink, LinkingAgainAppendsTheNativesAgain)
{
    ASSERT_TRUE(build("g = rand(5);"));
    // The same program is linked twice without being freed in between. The list grows from 2 + 5
    // to 2 + 5 + 5 names, and the next program must still get 5.
    ASSERT_TRUE(script_link_program(program, HOST, MEMBERS));
    std::vector<std::string> natives = {"soundplay", "soundstop", "soundloop", "soundvolume", "rand"};
    std::vector<std::string> expected = {"twice", "speak"};
    expected.insert(expected.end(), natives.begin(), natives.end());
    expected.insert(expected.end(), natives.begin(), natives.end());
    EXPECT_EQ(function_names(program), expected);
    // Another program still gets the table's natives alone.
    OtherProgram other("PROG\n{\nint r;\nvoid LOOP()\n{\nr = rand(3);\n}\n}\n", HOST);
    EXPECT_EQ(function_names(other.program), natives);
    EXPECT_EQ(other.run_loop(), 3);
}

TEST_F(ScriptLink, FunctionsAddedAfterTheLinkStayWithTheirProgram)
{
    ASSERT_TRUE(build(""));
    // The new function goes behind the natives that other programs may share. If it were chained
    // onto the shared objects themselves, "late" would show up in the second program too.
    script_add_function(program, "late", 1);
    OtherProgram other("PROG\n{\nint r;\nvoid LOOP()\n{\nr = rand(2);\n}\n}\n", HOST);
    EXPECT_EQ(function_names(other.program),
              (std::vector<std::string>{"soundplay", "soundstop", "soundloop", "soundvolume", "rand"}));
    EXPECT_EQ(function_names(program).back(), "late");
    EXPECT_EQ(other.run_loop(), 2);
}

// ---- Encoding ----

TEST_F(ScriptLink, OperandEncodings)
{
    ASSERT_TRUE(build(""));
    // Pairs of source text and expected code. Brackets around a lone variable disappear, while
    // those around a literal or a sum stay. An index becomes ":(...)" after the array's code and a
    // field becomes '~' with its position, so p[2].y[1] is G(4), ":(2)", member(1) because y is
    // the second field, then ":(1)".
    struct Case {
        const char *source;
        std::string encoded;
    } cases[] = {
        {"a", V(0)},
        {"d", T(3)},  // a host variable wins over a local
        {"Camera.x", T(0)},
        {"THIS.Mode", C(5)},
        {"g", G(0)},
        {"(a+b)", "(" + V(0) + "+" + V(1) + ")"},
        {"(a)", V(0)},
        {"(3)", "(3)"},
        {"a*b+c", V(0) + "*" + V(1) + "+" + V(2)},
        {"a-b-c", V(0) + "-" + V(1) + "-" + V(2)},
        {"-1", "-1"},
        {"2.5*x", "2.5*" + V(4)},
        {"a.Peek(3)", "H" + std::string(1, static_cast<char>(129)) + ":" + V(0) + "(3)"},
        {"b+a.Peek(3)+c", "H" + std::string(1, static_cast<char>(129)) + ":" + V(0) + "(3)"},
        {"sqrt(x)", "Y(" + V(4) + ")"},
        {"acos(x)", "z(" + V(4) + ")"},
        {"cos(x)", "Z(" + V(4) + ")"},
        {"asin(x)", "w(" + V(4) + ")"},
        {"abs(a-b)", "U(" + V(0) + "-" + V(1) + ")"},
        {"twice(a)", callee(0) + "(" + V(0) + ")"},
        {"twice(twice(a),b)", callee(0) + "(" + callee(0) + "(" + V(0) + ")," + V(1) + ")"},
        {"rand(10)", callee(6) + "(10)"},
        {"arr[i+1]", G(3) + ":(" + V(7) + "+1)"},
        {"arr[i]", G(3) + ":(" + V(7) + ")"},
        {"v.y", G(2) + member(1)},
        {"w.z", V(8) + member(2)},
        {"p[2].y[1]", G(4) + ":(2)" + member(1) + ":(1)"},
        {"\"a b\" ", "\"a b\""},
        {"score[a+1]", T(2) + ":(" + V(0) + "+1)"},
        {"score[2].x", T(2) + ":(2)"},
    };
    // Both sides pass through readable() so that a mismatch prints index bytes as numbers; the
    // source text names the failing case.
    for (const Case &c : cases)
        EXPECT_EQ(readable(encode(c.source)), readable(c.encoded)) << c.source;
    // One check for all the cases together: none of them may leave a warning.
    EXPECT_EQ(all_messages(), "");
}

TEST_F(ScriptLink, UnknownOperandWarnsAndStays)
{
    ASSERT_TRUE(build(""));
    // An unresolved name is a warning at this stage: the text comes back unchanged instead of
    // null, and the message names the operand.
    EXPECT_EQ(encode("nothere+1"), "nothere+1");
    EXPECT_NE(all_messages().find("\"nothere\" -> [unknown operand or variable not initialized...]"),
              std::string::npos)
        << all_messages();
}

TEST_F(ScriptLink, CalleeIndexUsesTwoBytes)
{
    ASSERT_TRUE(build(""));
    // The unit already holds functions 0 to 6, so starting at 7 makes each name match its slot.
    // f130 lies past 126, where the first digit becomes nonzero.
    for (int i = 7; i <= 130; i++)
        script_add_function(program, ("f" + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(readable(encode("f130()")), readable(std::string("F\x81\x83()")));
    EXPECT_EQ(script_read_callee_index("\x81\x83"), 130);
}

TEST_F(ScriptLink, ConditionEncodings)
{
    ASSERT_TRUE(build(""));
    // Each comparison shrinks to one letter: a is !=, b is ==, c is <=, d is >=, e is < and f is
    // >. The connectives && and || become single characters, and brackets around a condition are
    // kept.
    EXPECT_EQ(readable(encode_condition("x>1&&y<2||z==3")),
              readable(V(4) + "f1&" + V(5) + "e2|" + V(6) + "b3"));
    EXPECT_EQ(readable(encode_condition("x!=3")), readable(V(4) + "a3"));
    EXPECT_EQ(readable(encode_condition("x<=3")), readable(V(4) + "c3"));
    EXPECT_EQ(readable(encode_condition("x>=3")), readable(V(4) + "d3"));
    EXPECT_EQ(readable(encode_condition("(a<b)")), readable("(" + V(0) + "e" + V(1) + ")"));
    EXPECT_EQ(readable(encode_condition("(a<1||b>2)&&c==1")),
              readable("(" + V(0) + "e1|" + V(1) + "f2)&" + V(2) + "b1"));
    // A single '&' is refused in source text, although it is the encoded form of &&.
    EXPECT_EQ(encode_condition("a&b>1"), "<null>");
    // The statement compiler removes the blanks of a condition before it is encoded.
    script_free_program(program);
    // The first if takes three instructions, the condition, the assignment and its closing one, so
    // the while sits at index 3.
    ASSERT_TRUE(build("if (x != 3) a=1;\nwhile (x >= 1 && y < 2) a=2;"));
    EXPECT_EQ(readable(instruction(0).text_b), readable(V(4) + "a3"));
    EXPECT_EQ(readable(instruction(3).text_b), readable(V(4) + "d1&" + V(5) + "e2"));
    // A bare value has no comparison to encode, so the result is null.
    EXPECT_EQ(encode_condition("a"), "<null>");
}

TEST_F(ScriptLink, ObjectCallsAndMemoryBuiltins)
{
    ASSERT_TRUE(build(""));
    // The encoder is called directly here, without the helpers that reset the pool.
    script_reset_scratch_pool();
    // A leading letter, a method byte and ':' come before the object's code and the arguments.
    // Init on a vector gives 'N' with method 1 and Zero gives method 0, while Load on the int a
    // uses 'H'. Empty brackets are kept when there are no arguments.
    EXPECT_EQ(readable(script_encode_object_call(program->loop, "w.Init(1,2,3);")),
              readable("N" + std::string(1, static_cast<char>(129)) + ":" + V(8) + "(1,2,3)"));
    EXPECT_EQ(readable(script_encode_object_call(program->loop, "v.Zero();")),
              readable("N" + std::string(1, static_cast<char>(128)) + ":" + G(2) + "()"));
    EXPECT_EQ(readable(script_encode_object_call(program->loop, "a.Load(5);")),
              readable("H" + std::string(1, static_cast<char>(128)) + ":" + V(0) + "(5)"));
    // Null covers both an unknown method on a known variable and a plain call without an object.
    EXPECT_EQ(script_encode_object_call(program->loop, "a.Unknown(5);"), nullptr);
    EXPECT_EQ(script_encode_object_call(program->loop, "foo(5);"), nullptr);
    // The kind becomes the digit after 'X' in the encoded call, so memset is written "X0(". Blanks
    // around the name are ignored. malloc is not one of these kinds; it is handled as the right
    // side of an assignment.
    EXPECT_EQ(script_memory_builtin_kind("memset"), 0);
    EXPECT_EQ(script_memory_builtin_kind(" memcpy "), 1);
    EXPECT_EQ(script_memory_builtin_kind("free"), 2);
    EXPECT_EQ(script_memory_builtin_kind("alloc"), 3);
    EXPECT_EQ(script_memory_builtin_kind("malloc"), -1);
}

TEST_F(ScriptLink, VectorExpressions)
{
    ASSERT_TRUE(build(""));
    EXPECT_TRUE(script_is_vector_expression(program->loop, "w"));
    // One vector operand makes the whole expression a vector, even with the ints a and b around
    // it.
    EXPECT_TRUE(script_is_vector_expression(program->loop, "a*w+b"));
    EXPECT_TRUE(script_is_vector_expression(program->loop, "(v+u)"));
    // A component of a vector is a plain number, and a dot in a host variable's name does not make
    // it a vector either.
    EXPECT_FALSE(script_is_vector_expression(program->loop, "w.x"));
    EXPECT_FALSE(script_is_vector_expression(program->loop, "a+b"));
    EXPECT_FALSE(script_is_vector_expression(program->loop, "Camera.x"));
}

// ---- Trees ----

TEST_F(ScriptLink, SubtractChainShape)
{
    ASSERT_TRUE(build(""));
    // Encodes a-b+c-d. When more terms follow the first minus, the root keeps a on the left,
    // leaves right empty and hangs the rest on next. That rest starts with b and takes the
    // operator after it: an addition whose right child is c-d.
    ScriptOperandNode *tree = arith_tree(V(0) + "-" + V(1) + "+" + V(2) + "-" + V(3));
    ASSERT_EQ(tree->type, 2);
    EXPECT_EQ(tree->left->type, 6);
    EXPECT_EQ(tree->left->index, 0);
    EXPECT_EQ(tree->right, nullptr);
    ScriptOperandNode *n = tree->next;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, 1);
    EXPECT_EQ(n->left->index, 1);
    ASSERT_NE(n->right, nullptr);
    EXPECT_EQ(n->right->type, 2);
    EXPECT_EQ(n->right->left->index, 2);
    EXPECT_EQ(n->right->right->index, 3);
    script_free_operand_tree(tree);

    // With a-b-c the rest on next is itself a subtraction of b and c, in the simple two-operand
    // form.
    tree = arith_tree(V(0) + "-" + V(1) + "-" + V(2));
    ASSERT_EQ(tree->type, 2);
    ASSERT_NE(tree->next, nullptr);
    EXPECT_EQ(tree->next->type, 2);
    EXPECT_EQ(tree->next->left->index, 1);
    EXPECT_EQ(tree->next->right->index, 2);
    script_free_operand_tree(tree);

    // With nothing after b the ordinary form is used: b on the right and no next. Code that walks
    // these trees has to handle both forms.
    tree = arith_tree(V(0) + "-" + V(1));
    EXPECT_EQ(tree->type, 2);
    EXPECT_EQ(tree->next, nullptr);
    EXPECT_EQ(tree->right->index, 1);
    script_free_operand_tree(tree);
}

TEST_F(ScriptLink, MultiplicationIsRightRecursive)
{
    ASSERT_TRUE(build(""));
    // The first operator becomes the root and everything after it nests on the right: a/b*c has
    // the division on top, a on its left and the product b*c on its right.
    ScriptOperandNode *tree = arith_tree(V(0) + "/" + V(1) + "*" + V(2));
    ASSERT_EQ(tree->type, 4);
    EXPECT_EQ(tree->left->index, 0);
    ASSERT_EQ(tree->right->type, 3);
    EXPECT_EQ(tree->right->left->index, 1);
    EXPECT_EQ(tree->right->right->index, 2);
    script_free_operand_tree(tree);
}

TEST_F(ScriptLink, LeafTypes)
{
    ASSERT_TRUE(build(""));
    // A leaf's type combines where the value lives with whether it is an int or a float: locals 6
    // and 15, globals 7 and 16, host variables 8 and 17, THIS members 10 and 19, literals 12 and
    // 13. Array elements, fields and calls have types of their own, and the form of the index does
    // not matter: arr[i] and arr[i+1] are both 39.
    struct Case {
        std::string encoded;
        int type;
    } cases[] = {
        {V(0), 6},   {G(0), 7},  {V(4), 15}, {G(1), 16}, {T(2), 8},  {T(0), 17},
        {C(5), 10},  {C(0), 19}, {"12", 12}, {"1.5", 13}, {G(3) + ":(" + V(7) + ")", 39},
        {G(2) + member(1), 45},  {G(4) + ":(2)" + member(1) + ":(1)", 47},
        {V(11) + ":(" + V(7) + ")", 25},  {G(3) + ":(" + V(7) + "+1)", 39},
        {"Y(" + V(4) + ")", 14}, {callee(0) + "(" + V(0) + ")", 11},
    };
    for (const Case &c : cases) {
        ScriptOperandNode *tree = arith_tree(c.encoded);
        EXPECT_EQ(tree->type, c.type) << readable(c.encoded);
        script_free_operand_tree(tree);
    }
    ScriptOperandNode *literal = arith_tree("1.25");
    EXPECT_FLOAT_EQ(literal->float_value, 1.25f);
    script_free_operand_tree(literal);
}

TEST_F(ScriptLink, ConditionTreeShapes)
{
    ASSERT_TRUE(build(""));
    // In source form these are a>1, b<2 and c==3.
    std::string a = V(0) + "f1", b = V(1) + "e2", c = V(2) + "b3";
    std::string encoded = a + "&" + b + "|" + c;
    ScriptOperandNode *tree = condition_tree(encoded);
    ASSERT_NE(tree, nullptr);
    // The first connective is the root and the remainder its right child, so a&b|c is held as a>1
    // && (b<2 || c==3). Brackets in the script are what group it otherwise.
    EXPECT_EQ(tree->type, 30);
    EXPECT_EQ(tree->left->type, 35);
    ASSERT_EQ(tree->right->type, 31);
    EXPECT_EQ(tree->right->left->type, 36);
    EXPECT_EQ(tree->right->right->type, 32);
    script_free_operand_tree(tree);

    // The types do not follow the letters' order, so each of the six pairs is checked.
    const std::pair<char, int> letters[] = {{'a', 37}, {'b', 32}, {'c', 34}, {'d', 33}, {'e', 36}, {'f', 35}};
    for (const auto &letter : letters) {
        tree = condition_tree(V(0) + letter.first + "3");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->type, letter.second) << letter.first;
        script_free_operand_tree(tree);
    }
}

TEST_F(ScriptLink, BindingPointsAtStorage)
{
    ASSERT_TRUE(build("x = a + Camera.x + score + 2;"));
    const ScriptInstruction &in = instruction(0);
    ASSERT_NE(in.tree_3, nullptr);
    EXPECT_EQ(in.tree_3->type, 15);
    // Trees point straight at the storage they read or write. The locals must therefore keep their
    // address for as long as the generated code is in use.
    EXPECT_EQ(in.tree_3->float_ptr, &program->loop->locals[4].float_value);
    // Additions nest to the right as a + (Camera.x + (score + 2)), hence the growing chain of
    // right links below.
    ScriptOperandNode *sum = in.tree_1;
    ASSERT_EQ(sum->type, 1);
    EXPECT_EQ(sum->left->int_ptr, &program->loop->locals[0].int_value);
    EXPECT_EQ(sum->right->left->float_ptr, &camera_x);
    EXPECT_EQ(sum->right->right->left->int_ptr, &score);
    ScriptOperandNode *two = sum->right->right->right;
    EXPECT_EQ(two->type, 12);
    // An int literal keeps its value in the node's own index field and points int_ptr at it, so it
    // can be read like a variable. Copying such a node by value would leave the pointer aimed at
    // the original.
    EXPECT_EQ(two->int_ptr, &two->index);
    EXPECT_EQ(*two->int_ptr, 2);
}

// ---- Code generation ----

TEST_F(ScriptLink, IfElseTargets)
{
    ASSERT_TRUE(build("if (a>0) x=1; else x=2;"));
    // The five are condition, assignment, else, assignment and the closing instruction, which is
    // generated even without braces.
    ASSERT_EQ(program->loop->instruction_count, 5);
    EXPECT_EQ(instruction(0).kind, TYPE_CONDITION);
    // A false condition continues at 3, the first instruction behind the else. The else at 2 jumps
    // to 5, one past the last index, which is the end of the body.
    EXPECT_EQ(instruction(0).target, 3);
    EXPECT_EQ(instruction(0).else_target, 3);
    EXPECT_EQ(instruction(2).kind, TYPE_ELSE);
    EXPECT_EQ(instruction(2).target, 5);
    EXPECT_EQ(readable(instruction(0).text_b), readable(V(0) + "f0"));
    ASSERT_NE(instruction(0).tree_1, nullptr);
    EXPECT_EQ(instruction(0).tree_1->type, 35);
}

TEST_F(ScriptLink, NestedIfTargetsSkipInnerBlocks)
{
    ASSERT_TRUE(build("if (a>0) {\nif (b>0) {\nx=1;\n}\ny=2;\n}\nz=3;"));
    ASSERT_EQ(program->loop->instruction_count, 7);  // COND COND OP FIN OP FIN OP
    // The outer if closes at 5 and continues at 6; the inner one closes at 3 and continues at 4.
    // Stopping at the first closing instruction would give the outer if the wrong target. An if
    // without an else has else_target -1.
    EXPECT_EQ(instruction(0).target, 6);
    EXPECT_EQ(instruction(0).else_target, -1);
    EXPECT_EQ(instruction(1).target, 4);
}

TEST_F(ScriptLink, ElseIfChainTargets)
{
    ASSERT_TRUE(build("if (a>0) {\nx=1;\n} else if (b>0) {\ny=1;\n} else {\nz=1;\n}"));
    ASSERT_EQ(program->loop->instruction_count, 9);  // COND OP ELSE COND OP ELSE OP FIN FIN
    // An else-if is an if nested in the else, which is why two closing instructions end the chain.
    // The first condition goes to the second at 3 and the second to the last branch at 6. The else
    // at 2 jumps past everything to 9, while the one at 5 stops at 8, the outer closing
    // instruction.
    EXPECT_EQ(instruction(0).target, 3);
    EXPECT_EQ(instruction(2).target, 9);
    EXPECT_EQ(instruction(3).target, 6);
    EXPECT_EQ(instruction(5).target, 8);
}

TEST_F(ScriptLink, LoopsAndSwitch)
{
    ASSERT_TRUE(build("for (i=0; i<10; i++) {\nx=x+i;\n}\nfor (i=10; i>0; i--) k++;\nwhile (k>0) k--;\n"
                      "switch (k)\n{\ncase 'A':\nbreak;\n}"));
    // FOR OP NEXT FOR OP NEXT WHILE OP ENDWHILE SW CASE BREAK ENDSW
    ASSERT_EQ(program->loop->instruction_count, 13);
    // For i++ the step is 1 and for i-- it is -1. Each loop's target lies just past its closing
    // instruction: 3, 6 and 9 here. In a FOR, text_b is the variable, tree_2 the start value and
    // tree_3 the condition.
    EXPECT_EQ(instruction(0).step, 1);
    EXPECT_EQ(instruction(0).target, 3);
    EXPECT_EQ(readable(instruction(0).text_b), readable(V(7)));
    EXPECT_EQ(readable(instruction(0).text_d), readable(V(7) + "e10"));
    ASSERT_NE(instruction(0).tree_2, nullptr);
    EXPECT_EQ(instruction(0).tree_2->type, 12);
    ASSERT_NE(instruction(0).tree_3, nullptr);
    EXPECT_EQ(instruction(0).tree_3->type, 36);
    EXPECT_EQ(readable(instruction(2).text_b), readable(V(7)));
    EXPECT_EQ(instruction(3).step, -1);
    EXPECT_EQ(instruction(3).target, 6);
    EXPECT_EQ(instruction(6).target, 9);
    EXPECT_EQ(readable(instruction(8).text_b), "k>0");  // ENDWHILE keeps its source copy
    // The character literal has already become its code, so 'A' is the int 65 in both the text and
    // the tree.
    EXPECT_EQ(readable(instruction(10).text_b), "65");
    ASSERT_NE(instruction(10).tree_1, nullptr);
    EXPECT_EQ(instruction(10).tree_1->index, 65);
}

TEST_F(ScriptLink, TextAllocationAndVectorAssignments)
{
    ASSERT_TRUE(build("ch = malloc(a*4);\nw = w + u;\ns = malloc(8);"));
    // Allocating to a char* keeps the right side as text: the word malloc stays readable while its
    // argument is encoded, and neither side gets a tree. A vector assignment is likewise kept as
    // encoded text, marked by vector_op.
    EXPECT_EQ(readable(instruction(0).text_a), readable(V(11)));
    EXPECT_EQ(readable(instruction(0).text_c), readable("malloc(" + V(0) + "*4)"));
    EXPECT_EQ(instruction(0).tree_1, nullptr);
    EXPECT_EQ(instruction(0).tree_3, nullptr);
    EXPECT_EQ(instruction(1).vector_op, 1);
    EXPECT_EQ(readable(instruction(1).text_c), readable(V(8) + "+" + V(9)));
    EXPECT_EQ(instruction(1).tree_1, nullptr);
    EXPECT_EQ(readable(instruction(2).text_c), "malloc(8)");
}

// A call of a name that is no function fails the link; the rest is generated.
TEST_F(ScriptLink, CallStatements)
{
    // Only the last statement is unresolvable. The link reports failure, yet the five before it
    // are expected to be fully generated, at instructions 0 to 4.
    EXPECT_FALSE(build("rand(3);\nspeak(\"hello there\");\nspeak(s);\nmemset(ch, 0, 4);\nw.Id();\nnothere(1, 2);"));
    const ScriptInstruction &call = instruction(0);
    EXPECT_EQ(readable(call.text_b), readable(callee(6) + "(3)"));
    ASSERT_NE(call.tree_1, nullptr);
    EXPECT_EQ(call.tree_1->type, 11);
    EXPECT_EQ(call.tree_1->index, 6);
    // Arguments hang on the call node's next. This one is a wrapper node of type -1 with the
    // expression in right, and a null next ends the list.
    ScriptOperandNode *argument = call.tree_1->next;
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->type, -1);
    ASSERT_NE(argument->right, nullptr);
    EXPECT_EQ(argument->right->type, 12);
    EXPECT_EQ(*argument->right->int_ptr, 3);
    EXPECT_EQ(argument->next, nullptr);

    ScriptOperandNode *text = instruction(1).tree_1->next;
    ASSERT_NE(text, nullptr);
    // A quoted string is marked by a special index and stored without its quotes, with its inner
    // blank intact.
    EXPECT_EQ(text->index, SCRIPT_STRING_ARGUMENT);
    EXPECT_STREQ(text->text, "hello there");
    ScriptOperandNode *variable = instruction(2).tree_1->next;
    // A char* variable passed as an argument carries its slot, 5 for s, along with its encoded
    // name.
    EXPECT_EQ(variable->index, 5);
    EXPECT_EQ(readable(variable->text), readable(G(5)));

    EXPECT_EQ(readable(instruction(3).text_b), readable("X0(" + V(11) + ",0,4)"));
    EXPECT_EQ(readable(instruction(4).text_b), readable("M" + std::string(1, static_cast<char>(128)) + ":" +
                                                        V(8) + "()"));
    // The unresolved call keeps its source form, semicolon included, with just the blanks removed.
    EXPECT_EQ(std::string(instruction(5).text_b), "nothere(1,2);");
    EXPECT_NE(all_messages().find("[unknown use of function...]"), std::string::npos) << all_messages();
}

TEST_F(ScriptLink, ScriptFunctionBodiesAreGenerated)
{
    ASSERT_TRUE(build(""));
    ScriptFunction *twice = program->function_table[0];
    ASSERT_EQ(twice->instruction_count, 1);
    // Parameters have a prefix of their own, 'P', numbered from 0, so m*2 becomes P(0) followed by
    // "*2".
    EXPECT_EQ(readable(twice->instructions[0].text_c), readable(code('P', 0) + "*2"));
    EXPECT_EQ(program->function_table[1]->instruction_count, 0);
}

TEST_F(ScriptLink, CharacterLiterals)
{
    // Expansion happens in place, so the text sits in a writable buffer of full size. The doubled
    // backslash puts the two characters \0 into the script, and empty quotes also count as 0.
    char text[SCRIPT_TEXT_SIZE] = "c=='A'||c=='\\0'||c==''";
    script_expand_char_literals(text);
    EXPECT_STREQ(text, "c==65||c==0||c==0");
    // Bytes above 127 must count as unsigned: 0xE9 gives 233, where a signed char would give -23.
    char accent[SCRIPT_TEXT_SIZE] = "c=='\xE9'";
    script_expand_char_literals(accent);
    EXPECT_STREQ(accent, "c==233");
}

TEST_F(ScriptLink, EncodingLimitsFailTheLink)
{
    // Every number fits an int32 and the sum is well formed, so length is what makes it fail: 10 +
    // 14 * 11 = 164 characters.
    std::string sum = "1111111111";
    for (int i = 0; i < 14; i++)
        sum += "+1111111111";
    EXPECT_FALSE(build("x = " + sum + ";"));
    EXPECT_NE(all_messages().find("[expression too long...]"), std::string::npos);
}

TEST_F(ScriptLink, ConditionWithoutComparisonFailsTheLink)
{
    // A condition needs a comparison. Unlike an unknown operand, which just warns, this is an
    // error that stops the link and leaves the instruction without a tree.
    EXPECT_FALSE(build("if (a) x=1;"));
    EXPECT_NE(all_messages().find("\"a\" -> [syntax error...]"), std::string::npos) << all_messages();
    EXPECT_EQ(instruction(0).tree_1, nullptr);
}

}  // namespace

namespace {

// Damaged scripts are outside input: whatever the damage, compiling and
// linking must end (with or without errors) and touch nothing out of bounds.
TEST_F(ScriptLink, DamagedUnitsNeverCrash)
{
    // The body mixes branches, loops, a switch, calls, object methods, allocation and nested
    // fields so that random edits land in many different paths. It must itself be valid, because
    // the last check builds it undamaged.
    const std::string body = "if (a>0) { x=1; } else { x=2; }\nfor (i=0;i<4;i++) arr[i]=arr[i]+sqrt(x);\n"
                             "while (k>0) k--;\nswitch (k)\n{\ncase 'A':\nbreak;\n}\nspeak(\"hi (there)\");\n"
                             "w.Init(1,2,3);\nch = malloc(a*4);\np[1].y[0] = v.x + THIS.Coo.x;\n"
                             "k = twice(rand(3)) + a.Peek(2);\nif (a>1 && b<2 || c==3) return x;\n";
    std::string unit = UNIT;
    unit.replace(unit.find("@BODY@"), 6, body);
    const char alphabet[] = "(){}[];,=+-*/<>!&|\"'.#:~ax1 \n\t";
    // A fixed seed makes a build repeat the same damaged units on each run, so a failing round can
    // be reproduced.
    uint32_t seed = 1;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps by definition, which the generator relies on. Taking the upper
        // bits yields 0 to 32767.
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7fff;
    };
    script_error_mode = 0;
    for (int round = 0; round < 300; round++) {
        // Each round starts from the sound unit again, so damage does not add up from one round to
        // the next.
        std::string damaged = unit;
        int edits = 1 + static_cast<int>(next() % 6);
        for (int e = 0; e < edits; e++) {
            // The size cannot reach zero here: six edits remove at most 48 characters, far fewer
            // than the unit has.
            size_t at = next() % damaged.size();
            switch (next() % 4) {
            case 0:
                damaged.erase(at, 1 + next() % 8);
                break;
            case 1:
                // Subtracting 1 leaves the array's terminating zero out of the choice.
                damaged.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
                break;
            case 2:
                // Copies up to 39 characters from elsewhere in the unit, which can duplicate
                // braces, declarations or whole statements.
                damaged.insert(at, damaged.substr(next() % damaged.size(), next() % 40));
                break;
            default:
                // These bytes fall in the same range as the index bytes of encoded operands, so
                // damaged source can imitate encoded text.
                damaged[at] = static_cast<char>(128 + next() % 128);
                break;
            }
        }
        script_free_program(program);
        // Both results are ignored on purpose, since either outcome is acceptable. Linking is
        // attempted even when compiling failed, so half-built programs are covered too.
        compile(damaged);
        script_link_program(program, HOST, MEMBERS);
    }
    script_error_mode = 2;
    // Nothing the damaged units did outlives them: the record and the
    // compiler's shared state take the sound unit as before.
    script_free_program(program);
    EXPECT_TRUE(build(body));
}

}  // namespace
