// The unit and statement compilers: program records, top-level lines,
// function bodies into instruction kinds, and the diagnostics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/script.h"
#include "support/test_files.h"
#include "tests/script/script_unit_fixture.h"

namespace {

using script_test::ScriptUnitTest;

// Turns an instruction kind into a short name by its position in the table, so the order of the
// names must follow the numeric kinds. Kind 0 and any kind past the table give "?", which makes an
// unexpected kind fail the text comparison instead of reading out of bounds.
const char *kind_name(uint8_t kind)
{
    static const char *const names[] = {"?",   "OP",    "COND", "RET",  "ACT",  "FIN",  "FOR", "NEXT",
                                        "SW",  "BREAK", "CASE", "ENDSW", "ELSE", "WHILE", "ENDWHILE"};
    // 14 is the index of "ENDWHILE", the last of the 15 names; a new kind needs both a table entry
    // and a higher bound here.
    return kind <= 14 ? names[kind] : "?";
}

// Joins the kind names with single blanks and no trailing one, so a whole body compares as one
// string and a body without instructions gives "". The pointer is used unchecked and must not be
// null.
std::string kinds(const ScriptFunction *function)
{
    std::string out;
    for (int i = 0; i < function->instruction_count; i++) {
        if (i)
            out += ' ';
        out += kind_name(function->instructions[i].kind);
    }
    return out;
}

// A std::string cannot be built from a null pointer; the marker also keeps a text that was not set
// apart from an empty one, as the "n--" check in StatementTexts needs.
std::string text_or_null(const char *text)
{
    return text ? text : "<null>";
}

// Copies the global list from first to last, so the result keeps the report order and stays valid
// after script_messages_clear.
std::vector<std::string> messages()
{
    std::vector<std::string> out;
    for (ListNode<char *> *node = script_messages.first; node; node = node->next)
        out.push_back(node->value);
    return out;
}

// Uses the recorded length instead of a terminator, so an exact comparison covers all that was
// logged.
std::string compile_log()
{
    return std::string(script_compile_log, static_cast<size_t>(script_compile_log_length));
}

class ScriptCompile : public ScriptUnitTest {
protected:
    // Compiles a unit whose LOOP holds the given body.
    ScriptFunction *loop_body(const std::string &body, bool expect_ok = true)
    {
        // Four lines stand before the body, which matters for the tests that compare line numbers
        // in reports.
        bool ok = compile("PROG\n{\nvoid LOOP()\n{\n" + body + "\n}\n}\n");
        // EXPECT is used because a gtest ASSERT cannot return from a function that has a result.
        // The record is handed back even after a failed compile and may then be null.
        EXPECT_EQ(ok, expect_ok) << body;
        return program->loop;
    }

    // Gives the first global of that name, skipping unnamed records. Null means no such global,
    // which some tests expect for ignored lines and others assert against before use.
    const ScriptVariable *global(const char *name)
    {
        for (int i = 0; i < program->global_count; i++)
            if (program->globals[i].name && std::strcmp(program->globals[i].name, name) == 0)
                return &program->globals[i];
        return nullptr;
    }
};

// ---- Program records ----

TEST_F(ScriptCompile, FreshProgramHasVectorAndMatrix)
{
    // The two built-in types take indices 0 and 1, which is why the first struct a unit defines is
    // read at index 2 in later tests.
    EXPECT_EQ(program->struct_count, 2);
    const ScriptStructType &vector = program->struct_types[0];
    EXPECT_STREQ(vector.name, "vector");
    EXPECT_EQ(vector.size, 12);
    ASSERT_EQ(vector.member_count, 3);
    for (int m = 0; m < 3; m++) {
        // Offsets count 4-byte elements and not bytes: the three members sit at 0, 1 and 2 while
        // the size is 12 bytes.
        EXPECT_EQ(vector.member_offsets[m], m);
        EXPECT_EQ(vector.member_kinds[m], 2);
    }
    EXPECT_STREQ(vector.member_names[2], "z");
    const ScriptStructType &matrix = program->struct_types[1];
    EXPECT_STREQ(matrix.name, "matrix");
    // Sixteen floats of 4 bytes. The names run row by row, so "a21" follows the four names of the
    // first row at index 4 and "a44" is last at 15.
    EXPECT_EQ(matrix.size, 64);
    ASSERT_EQ(matrix.member_count, 16);
    EXPECT_STREQ(matrix.member_names[15], "a44");
    EXPECT_EQ(matrix.member_offsets[15], 15);
    EXPECT_STREQ(matrix.member_names[4], "a21");
}

TEST_F(ScriptCompile, OpenTextStreamTurnsLineEndsAndDollars)
{
    TextStream stream;
    script_open_text_stream(&stream, "a$b\nc\n");
    // Each "\n" grows to CR LF and "$" becomes a double quote, so the 6 input characters become 8.
    // The size is passed on so that the comparison covers the whole stream.
    EXPECT_EQ(std::string(stream.text, static_cast<size_t>(stream.size)), "a\"b\r\nc\r\n");
    tstream_close(&stream);
}

// Freeing must bring the program back to its fresh state, built-in types included, and not to an
// empty one. Records left behind would show in the second round as a fourth struct or a second
// global.
TEST_F(ScriptCompile, FreedProgramCompilesTheSameUnitAgain)
{
    const std::string unit = "PROG\n{\nstruct pos\n{\nfloat x;\n}\nint n=5;\nvoid LOOP()\n{\nn=n+1;\n}\n"
                             "int f(int a)\n{\nreturn a;\n}\n}\n";
    ASSERT_TRUE(compile(unit));
    ASSERT_EQ(program->struct_count, 3);
    script_free_program(program);
    EXPECT_EQ(program->struct_count, 2);
    EXPECT_EQ(program->global_count, 0);
    EXPECT_EQ(program->loop, nullptr);
    EXPECT_EQ(program->functions, nullptr);
    EXPECT_STREQ(program->struct_types[0].name, "vector");
    ASSERT_TRUE(compile(unit));
    EXPECT_EQ(program->struct_count, 3);
    EXPECT_EQ(program->global_count, 1);
    EXPECT_EQ(kinds(program->loop), "OP");
    ASSERT_NE(program->functions, nullptr);
    EXPECT_STREQ(program->functions->name, "f");
}

TEST_F(ScriptCompile, StructGlobalSharesOneBlock)
{
    ASSERT_TRUE(compile("PROG\n{\nvector v;\n}\n"));
    const ScriptVariable *v = global("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, SCRIPT_VAR_STRUCT);
    EXPECT_EQ(v->struct_type, 0);
    // A struct may mix int and float members, so both pointers name the same storage and an
    // element offset works through either. The casts allow comparing pointers of different types.
    EXPECT_EQ(static_cast<void *>(v->int_data), static_cast<void *>(v->float_data));
    // Released once by script_free_program in TearDown (ASan catches a double free).
}

// ---- Top-level lines ----

TEST_F(ScriptCompile, GlobalDeclarations)
{
    ASSERT_TRUE(compile("PROG\n{\n"
                        "int n=5;\n"
                        "float speed=2.5;\n"
                        "float a[3]={1.5,2,3};\n"
                        "int b[4]={7,8};\n"
                        "int p, q, r;\n"
                        "vector v={1.0,2.0};\n"
                        "matrix m;\n"
                        "char* s=\"some text\";\n"
                        "x = 1;\n"
                        "hash h;\n"
                        "}\n"));
    const ScriptVariable *n = global("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, SCRIPT_VAR_INT);
    EXPECT_EQ(n->initial_int, 5);
    EXPECT_FLOAT_EQ(global("speed")->initial_float, 2.5f);

    const ScriptVariable *a = global("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, SCRIPT_VAR_FLOAT_ARRAY);
    EXPECT_EQ(a->element_count, 3);
    EXPECT_FLOAT_EQ(a->float_data[0], 1.5f);
    EXPECT_FLOAT_EQ(a->float_data[1], 2.0f);
    EXPECT_FLOAT_EQ(a->float_data[2], 3.0f);

    const ScriptVariable *b = global("b");
    EXPECT_EQ(b->kind, SCRIPT_VAR_INT_ARRAY);
    EXPECT_EQ(b->int_data[0], 7);
    // Two values for four elements are accepted: a short initializer list is no error, while a
    // surplus is one (see LimitsAreCompileErrors).
    EXPECT_EQ(b->int_data[1], 8);

    // One declaration with commas makes a separate record for each name.
    for (const char *name : {"p", "q", "r"})
        EXPECT_EQ(global(name)->kind, SCRIPT_VAR_INT) << name;

    const ScriptVariable *v = global("v");
    EXPECT_EQ(v->struct_type, 0);
    EXPECT_FLOAT_EQ(v->float_data[0], 1.0f);
    EXPECT_FLOAT_EQ(v->float_data[1], 2.0f);
    // The initializer gives two of the three members; the last one reads as zero.
    EXPECT_FLOAT_EQ(v->float_data[2], 0.0f);
    EXPECT_EQ(global("m")->struct_type, 1);
    EXPECT_STREQ(global("s")->data, "some text");
    // "x = 1;" is ignored and hash is a local type only.
    EXPECT_EQ(global("x"), nullptr);
    EXPECT_EQ(global("h"), nullptr);
    // n, speed, a, b, p, q, r, v, m and s make ten; the two ignored lines must not leave a record
    // behind, not even an unnamed one.
    EXPECT_EQ(program->global_count, 10);
}

// The blank before "=" costs the variable its name but not its value, so a lookup of "n" would
// find nothing and the record is read by index.
TEST_F(ScriptCompile, BlanksAroundEqualsDeclareAnEmptyName)
{
    ASSERT_TRUE(compile("PROG\n{\nint n = 5;\n}\n"));
    ASSERT_EQ(program->global_count, 1);
    EXPECT_STREQ(program->globals[0].name, "");
    EXPECT_EQ(program->globals[0].initial_int, 5);
}

TEST_F(ScriptCompile, BlockEndsAtFirstTopLevelBrace)
{
    TextStream stream;
    // The brace on the PROG line already closes the block, so "int n;" lies outside it and
    // declares nothing.
    ASSERT_TRUE(compile("PROG { }\nint n;\n}\n", &stream));
    EXPECT_EQ(program->global_count, 0);
    tstream_close(&stream);

    // The unit stops after its closing line; the reader goes on from there.
    ASSERT_TRUE(compile("PROG\n{\nint n;\n}\nAFTER\n", &stream));
    char word[64] = "";
    // The next word read shows where the compiler left the stream: just past the closing brace's
    // line, with nothing after it consumed.
    tstream_read_word(&stream, word, sizeof word);
    EXPECT_STREQ(word, "AFTER");
    tstream_close(&stream);
}

TEST_F(ScriptCompile, StructDefinitionAndVariable)
{
    ASSERT_TRUE(compile("PROG\n{\nstruct point\n{\nfloat x;\nfloat y[2];\nint n;\n}\nstruct point p[4];\n"
                        "struct point q;\n}\n"));
    ASSERT_EQ(program->struct_count, 3);
    const ScriptStructType &point = program->struct_types[2];
    EXPECT_STREQ(point.name, "point");
    ASSERT_EQ(point.member_count, 3);
    EXPECT_STREQ(point.member_names[0], "x");
    EXPECT_STREQ(point.member_names[1], "y");
    EXPECT_EQ(point.member_kinds[0], 2);
    // An array member has its own kind: 2 is a float, 6 a float array and 1 an int.
    EXPECT_EQ(point.member_kinds[1], 6);
    EXPECT_EQ(point.member_kinds[2], 1);
    EXPECT_EQ(point.member_offsets[0], 0);
    EXPECT_EQ(point.member_offsets[1], 1);
    // x takes element 0 and y[2] takes 1 and 2, so n lands on 3; the four elements of 4 bytes give
    // the size of 16.
    EXPECT_EQ(point.member_offsets[2], 3);
    EXPECT_EQ(point.size, 16);

    const ScriptVariable *p = global("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, SCRIPT_VAR_STRUCT);
    EXPECT_EQ(p->struct_type, 2);
    EXPECT_EQ(p->element_count, 4);
    // -1 marks a variable declared without brackets, so an element count must be tested before it
    // is used as a size.
    EXPECT_EQ(global("q")->element_count, -1);
}

TEST_F(ScriptCompile, StructBraceOnTheNameLine)
{
    ASSERT_TRUE(compile("PROG\n{\nstruct point {\nfloat x;\nint n;\n}\nint after;\n}\n"));
    ASSERT_EQ(program->struct_count, 3);
    EXPECT_STREQ(program->struct_types[2].name, "point");
    EXPECT_EQ(program->struct_types[2].member_count, 2);
    // The global after the struct shows that the struct's closing brace was not mistaken for the
    // end of the block.
    EXPECT_NE(global("after"), nullptr);
}

TEST_F(ScriptCompile, StructPointOfTwelveBytesGivesFortyEightForFour)
{
    ASSERT_TRUE(compile("PROG\n{\nstruct point\n{\nfloat x;\nfloat y[2];\n}\nstruct point p[4];\n}\n"));
    // One float and an array of two make 12 bytes. Four of them hold 12 floats, and the index 47 /
    // 4 used below is 11, the last one.
    EXPECT_EQ(program->struct_types[2].size, 12);
    const ScriptVariable *p = global("p");
    ASSERT_NE(p, nullptr);
    // The whole block of 4 x 12 bytes is usable (ASan checks the last float).
    p->float_data[47 / 4] = 1.0f;
    EXPECT_EQ(p->element_count, 4);
}

TEST_F(ScriptCompile, FunctionHeads)
{
    ASSERT_TRUE(compile("PROG\n{\n"
                        "void LOOPER()\n{\n}\n"
                        "void OPEN()\n{\n}\n"
                        "int sum(int a, float b)\n{\nreturn a;\n}\n"
                        "void CLOSE() {\n}\n"
                        "float half(float x) {\nreturn x;\n}\n"
                        "}\n"));
    ASSERT_NE(program->loop, nullptr);
    // A head that merely begins with LOOP is taken as the loop function, and the record carries
    // the name "LOOP" and not "LOOPER".
    EXPECT_STREQ(program->loop->name, "LOOP");
    ASSERT_NE(program->open, nullptr);
    ASSERT_NE(program->close, nullptr);
    // LOOP, OPEN and CLOSE have fields of their own and stay out of this list, which links the
    // other functions in source order: sum, then half.
    ScriptFunction *sum = program->functions;
    ASSERT_NE(sum, nullptr);
    EXPECT_STREQ(sum->name, "sum");
    // The return kind is 1 for int; the void head of OPEN gives 0 below.
    EXPECT_EQ(sum->return_kind, 1);
    ASSERT_EQ(sum->parameter_count, 2);
    EXPECT_STREQ(sum->arguments[0].name, "a");
    EXPECT_EQ(sum->arguments[0].kind, SCRIPT_VAR_INT);
    EXPECT_STREQ(sum->arguments[1].name, "b");
    EXPECT_EQ(sum->arguments[1].kind, SCRIPT_VAR_FLOAT);
    EXPECT_EQ(kinds(sum), "RET");
    ASSERT_NE(sum->next, nullptr);
    EXPECT_STREQ(sum->next->name, "half");
    EXPECT_EQ(kinds(sum->next), "RET");
    EXPECT_EQ(program->open->return_kind, 0);
}

TEST_F(ScriptCompile, SecondLoopHeadReplacesTheFirst)
{
    ASSERT_TRUE(compile("PROG\n{\nvoid LOOP()\n{\nx=1;\n}\nvoid LOOP()\n{\ny=1;\ny=2;\n}\n}\n"));
    // The two statements of the second body are expected alone: "OP" would mean the first was
    // kept, "OP OP OP" that the bodies were joined.
    EXPECT_EQ(kinds(program->loop), "OP OP");
}

// ---- Statements ----

struct StatementCase {
    // Statement text placed inside LOOP by loop_body, without the braces of the function.
    const char *body;
    // The expected result of kinds(), names separated by one blank.
    const char *kinds;
};

// Joins the compile helpers with gtest's parameter access, so every row below runs as a test with
// its own fixture.
class ScriptStatements : public ScriptCompile, public ::testing::WithParamInterface<StatementCase> {};

TEST_P(ScriptStatements, CompileToKinds)
{
    ScriptFunction *loop = loop_body(GetParam().body);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(kinds(loop), GetParam().kinds) << GetParam().body;
}

// Every COND here has one FIN, also when no braces are written, and an else belongs to the nearest
// open if. In "if (a>0) if (b>0) x=1; else y=1;" the ELSE follows the inner OP, then two FINs
// close the inner and the outer if. Declarations and empty statements leave no instruction. A
// braceless if around a return leaves a single RET, with neither COND nor FIN.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ScriptStatements,
    ::testing::Values(
        StatementCase{"if (a>0) x=1; else x=2;", "COND OP ELSE OP FIN"},
        StatementCase{"if (a>0) { x=1; }", "COND OP FIN"},
        StatementCase{"if (a>0) {\nx=1;\n} else {\nx=2;\n}", "COND OP ELSE OP FIN"},
        StatementCase{"if (a>0)\n{\nx=1;\n}\nelse\n{\nx=2;\n}", "COND OP ELSE OP FIN"},
        StatementCase{"if (a>0) if (b>0) x=1; else y=1;", "COND COND OP ELSE OP FIN FIN"},
        StatementCase{"if (a>0) if (b>0) if (c>0) x=1; else y=1;", "COND COND COND OP ELSE OP FIN FIN FIN"},
        StatementCase{"if (a>0)\nx=1;\nz=2;", "COND OP FIN OP"},
        StatementCase{"for (i=0;i<3;i++) if (c>0) n++;", "FOR COND OP FIN NEXT"},
        StatementCase{"for (i=0;i<10;i++) {\nx=x+i;\n}", "FOR OP NEXT"},
        StatementCase{"while (n>0) n--;", "WHILE OP ENDWHILE"},
        StatementCase{"switch (k)\n{\ncase 1:\nx=1;\nbreak;\n}", "SW CASE OP BREAK ENDSW"},
        StatementCase{"return x;", "RET"},
        StatementCase{"foo(1,2);", "ACT"},
        StatementCase{"if (c>0) return x;", "RET"},
        StatementCase{"while (a>0) {\nif (b>0) {\nx=1;\n}\n}", "WHILE COND OP FIN ENDWHILE"},
        StatementCase{"if (a>0) {\nif (b>0) {\nx=1;\n}}", "COND COND OP FIN FIN"},
        StatementCase{"int n;\nfloat f=1.5;\nn=2;", "OP"},
        StatementCase{"{\n}\n;", ""},
        // A braceless head whose body is a head with braces compiles that head.
        StatementCase{"if (a>0) x=1; else if (b>0) {\ny=1;\n}\nz=1;", "COND OP ELSE COND OP FIN FIN OP"},
        StatementCase{"if (a>0) {\nx=1;\n} else if (b>0) {\ny=1;\n} else {\nz=1;\n}",
                      "COND OP ELSE COND OP ELSE OP FIN FIN"},
        StatementCase{"while (a>0) if (b>0) {\nb--;\n}\nz=1;", "WHILE COND OP FIN ENDWHILE OP"},
        StatementCase{"if (a>0) # why\n{\nx=1;\n}", "COND OP FIN"},
        StatementCase{"if (a>0)\nif (b>0) {\nx=1;\n}\nelse y=1;", "COND COND OP ELSE OP FIN FIN"}));

TEST_F(ScriptCompile, StatementTexts)
{
    ScriptFunction *loop = loop_body("for (i=0; i<10; i++) {\n}\n"
                                     "while (n>0) n--;\n"
                                     "count += 2;\n"
                                     "return (x);\n"
                                     "foo(1, 2);\n"
                                     "switch ( k )\n{\ncase 12 :\nbreak;\n}\n"
                                     "return;");
    ASSERT_NE(loop, nullptr);
    // The indices below depend on this sequence, so it is asserted first; otherwise a missing
    // instruction would shift the texts or lead to reads past the end.
    ASSERT_EQ(kinds(loop), "FOR NEXT WHILE OP ENDWHILE OP RET ACT SW CASE BREAK ENDSW RET");
    const ScriptInstruction *in = loop->instructions.data();
    // A for head is split over four texts: the step operator, the variable, the start value and
    // the condition.
    EXPECT_EQ(text_or_null(in[0].text_a), "++");
    EXPECT_EQ(text_or_null(in[0].text_b), "i");
    EXPECT_EQ(text_or_null(in[0].text_c), "0");
    EXPECT_EQ(text_or_null(in[0].text_d), "i<10");
    // The closing instructions repeat what their head needs: NEXT names the loop variable, and
    // ENDWHILE carries the condition again.
    EXPECT_EQ(text_or_null(in[1].text_b), "i");
    EXPECT_EQ(text_or_null(in[2].text_b), "n>0");
    EXPECT_EQ(text_or_null(in[3].text_a), "n");
    EXPECT_EQ(text_or_null(in[3].text_b), "--");
    // A step operator has no right side, and its text is empty rather than null.
    EXPECT_EQ(text_or_null(in[3].text_c), "");
    EXPECT_EQ(text_or_null(in[4].text_b), "n>0");
    EXPECT_EQ(text_or_null(in[5].text_a), "count");
    EXPECT_EQ(text_or_null(in[5].text_b), "+=");
    EXPECT_EQ(text_or_null(in[5].text_c), "2");
    // The parentheses of a return stay part of its expression, while those of a switch are dropped
    // together with the blanks inside them.
    EXPECT_EQ(text_or_null(in[6].text_c), "(x)");
    // A call is kept as the whole statement, with its semicolon and the blank between the
    // arguments.
    EXPECT_EQ(text_or_null(in[7].text_b), "foo(1, 2);");
    EXPECT_EQ(text_or_null(in[8].text_b), "k");
    // The blank between the label and its colon is not kept.
    EXPECT_EQ(text_or_null(in[9].text_b), "12");
    EXPECT_EQ(text_or_null(in[12].text_c), "0");  // return; returns 0
}

TEST_F(ScriptCompile, FinConditionDepthAndBraceless)
{
    ScriptFunction *loop = loop_body("if (a>0) {\nif (b>0) x=1;\n}");
    ASSERT_EQ(kinds(loop), "COND COND OP FIN FIN");
    // Index 3 is the FIN of the inner if, which has no braces, and index 4 that of the outer one.
    // Depth counts from 1 at the outermost if, and each FIN records whether its own if had braces.
    EXPECT_EQ(loop->instructions[3].depth, 2);
    EXPECT_EQ(loop->instructions[3].braceless, 1);
    EXPECT_EQ(loop->instructions[4].depth, 1);
    EXPECT_EQ(loop->instructions[4].braceless, 0);
}

TEST_F(ScriptCompile, LongStatementIsCutTo255)
{
    // The call is 306 characters long: 4 for "foo(", 300 digits and 2 for ");".
    std::string call = "foo(" + std::string(300, '1') + ");";
    ScriptFunction *loop = loop_body(call + "\nx=1;");
    // The part cut off must be skipped, not compiled as a further statement, and the line after it
    // must still be read as its own.
    ASSERT_EQ(kinds(loop), "ACT OP");
    EXPECT_EQ(std::strlen(loop->instructions[0].text_b), 255u);
    EXPECT_EQ(std::string(loop->instructions[0].text_b), call.substr(0, 255));
}

TEST_F(ScriptCompile, LocalDeclarations)
{
    ScriptFunction *loop = loop_body("int n=5;\nfloat f;\nint a[3]={1,2,3};\nhash h, k;\nvector v;\n"
                                     "float w[2]={1.5,2.5,3.5};");
    // n, f, a, h, k, v and w: "hash h, k;" counts twice, and the order of declaration is the index
    // order used below.
    ASSERT_EQ(loop->local_count, 7);
    EXPECT_EQ(loop->locals[0].initial_int, 5);
    EXPECT_EQ(loop->locals[2].kind, SCRIPT_VAR_INT_ARRAY);
    // The length is in bytes, 3 ints of 4 bytes each. The values can be read both from the copy
    // source and from the variable's own data.
    ASSERT_EQ(loop->locals[2].copy_length, 12);
    EXPECT_EQ(loop->locals[2].copy_source[2], 3);
    EXPECT_EQ(loop->locals[2].int_data[1], 2);
    EXPECT_EQ(loop->locals[3].kind, SCRIPT_VAR_HASH);
    // A hash starts at -1 and not at 0.
    EXPECT_EQ(loop->locals[3].initial_int, -1);
    EXPECT_EQ(loop->locals[4].initial_int, -1);
    EXPECT_EQ(loop->locals[5].struct_type, 0);
    // Too many values: reported, the surplus dropped.
    EXPECT_EQ(loop->locals[6].copy_length, 8);
    std::vector<std::string> m = messages();
    // A surplus of values in a local array is reported, yet loop_body expected the compile to
    // succeed; the same surplus in a global fails the unit.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("[number of data do not match definition...]"), std::string::npos);
}

// ---- Diagnostics ----

struct DiagnosticCase {
    const char *body;
    // Independent of the report: "switch k" and "int n=;" are reported while the unit still
    // compiles.
    bool compiles;
    const char *report;  // expected in the message list, or null
    const char *log;     // expected in the compile log, or null
};

// Same pairing of fixture and parameter as ScriptStatements, here for rows that give the expected
// diagnostics.
class ScriptDiagnostics : public ScriptCompile, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(ScriptDiagnostics, ReportAndLog)
{
    const DiagnosticCase &c = GetParam();
    bool ok = compile(std::string("PROG\n{\nvoid LOOP()\n{\n") + c.body + "\n}\n}\n");
    EXPECT_EQ(ok, c.compiles) << c.body;
    // All messages are joined, so a row passes wherever in the list its report stands and may
    // cause further reports.
    std::string all;
    for (const std::string &m : messages())
        all += m + "\n";
    if (c.report) {
        EXPECT_NE(all.find(c.report), std::string::npos) << all;
    } else {
        // A row without a report demands an empty list, whereas a row without a log text leaves
        // the log unchecked.
        EXPECT_EQ(all, "");
    }
    if (c.log) {
        EXPECT_NE(compile_log().find(c.log), std::string::npos) << compile_log();
    }
}

// "ligne n°%d" counts the statements read before the failing one; the CR and
// the LF ending a line such as "x=1;" each end an empty statement of their own.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ScriptDiagnostics,
    ::testing::Values(
        DiagnosticCase{"x=1;\nelse y=1;", false, "[no if matching else...]",
                       "LOOP::Warning ligne n°3 [else y=1;] no if matching else\r\n"},
        DiagnosticCase{"x=1;\nif x>0 y=1;", false, "[syntax error...]", "LOOP::Warning ligne n°3 [if x>0 y=1;]\r\n"},
        DiagnosticCase{"while x>0 y=1;", false, "[syntax error...]", "Warning ligne n°0 [while x>0 y=1;]"},
        DiagnosticCase{"for (i=0;i<3) x=1;", false, "[syntax error...]", nullptr},
        DiagnosticCase{"switch k\n{\n}", true, "[syntax error...]", "[switch k] bad argument"},
        DiagnosticCase{"switch (k)\n{\ncase 1\n}", true, "[syntax error...]", "[case 1] syntax error"},
        DiagnosticCase{"struct s", false, "[structure definition inside function...]", nullptr},
        DiagnosticCase{"int a[2]={1,2,3};", true, "[number of data do not match definition...]", nullptr},
        DiagnosticCase{"int n=;", true, "[error in definition...]", nullptr},
        DiagnosticCase{"int n\nx=1;", false, "[error in definition...]", "LOOP::Erreur ligne n°0\r\n"},
        DiagnosticCase{"x=1;\nvoid f()\n{", false, "[accolades missing ???]",
                       "LOOP::Warning ligne n°3 [void f()]\r\n"},
        DiagnosticCase{"x=1;", true, nullptr, nullptr}));

TEST_F(ScriptCompile, ReportFormatInMessageList)
{
    script_diagnostic_line = 0;
    // The tab before "else" and the one after it must each come out as a blank. Five lines end
    // before that statement, four of the wrapper and "x=1;", hence the number 5 below.
    loop_body("x=1;\n\telse\ty=1;", false);
    std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 1u);
    // Tabs become blanks; the line is the stream's line counter of the statement.
    EXPECT_EQ(m[0], "In line 5, \" else y=1;\" -> [no if matching else...]");
}

TEST_F(ScriptCompile, ReportToErrorLogFile)
{
    std::string path = test_temp_dir() + "/errors.log";
    // The path goes into a fixed buffer; snprintf keeps it within the size and terminated.
    std::snprintf(script_error_log_path, sizeof script_error_log_path, "%s", path.c_str());
    script_error_mode = 1;
    loop_body("x=1;\nelse y=1;", false);
    // The file form differs from the list form: the statement and the error stand on two lines,
    // without arrow or brackets.
    EXPECT_EQ(test_read_file(path), "In line 5, \"else y=1;\"\nno if matching else...\n");
    script_error_mode = 0;
    loop_body("x=1;\nelse y=1;", false);
    // With the mode back at 0 the same error must leave the file as it was; a second entry would
    // show that reports are still being appended.
    EXPECT_EQ(test_read_file(path), "In line 5, \"else y=1;\"\nno if matching else...\n");
}

TEST_F(ScriptCompile, StreamEndingInsideBodyFails)
{
    EXPECT_FALSE(compile("PROG\n{\nvoid LOOP()\n{\nx=1;\ny=2;\n"));
    // Only the start of the text is compared, so the number after it may change without breaking
    // the test.
    EXPECT_NE(compile_log().find("LOOP::Erreur d'accolade n°"), std::string::npos) << compile_log();
}

// The file ends between two functions: the block's closing line and
// whatever stood before it are missing. The summary tells it whatever the
// error report mode, and counts the unit as failed.
TEST_F(ScriptCompile, StreamEndingInsideTheBlockFails)
{
    script_error_mode = 0;
    script_compile_summary_reset();
    EXPECT_FALSE(compile("PROG\n{\nint n;\nvoid LOOP()\n{\nn=1;\n}\n"));
    // The loop function was complete before the stream ended, so its record exists although the
    // unit failed. A failed compile therefore does not mean an empty program.
    EXPECT_NE(program->loop, nullptr);
    EXPECT_EQ(script_compile_summary.units, 1);
    EXPECT_TRUE(script_compile_summary.failed);
    // Seven lines end before the stream does, and the quotes are empty because no statement was
    // being read.
    EXPECT_STREQ(script_compile_summary.text, "In line 7, \"\" -> [end of file inside the block...]");
    // A closing brace as the last character is enough; no line end is needed after it.
    EXPECT_TRUE(compile("PROG\n{\nint n;\n}"));
    // The summary adds up over units until it is reset, and units that succeed count too.
    EXPECT_EQ(script_compile_summary.units, 2);
}

// The summary is one bounded line: what does not fit is left out, never
// half a character or a separator with nothing after it.
TEST_F(ScriptCompile, TheSummaryStaysWithinItsSize)
{
    script_compile_summary_reset();
    // Each pass adds one failed unit, far more text in all than the summary can hold. The two-byte
    // letter gives a cut the chance to fall inside a character.
    for (int i = 0; i < 100; i++)
        loop_body("if \xC3\xA9" + std::to_string(i) + " x=1;", false);  // "if é0 x=1;" has no parentheses
    const std::string summary(script_compile_summary.text, static_cast<size_t>(script_compile_summary.length));
    // The recorded length must agree with the terminator, also after texts were left out.
    EXPECT_EQ(summary.size(), std::strlen(script_compile_summary.text));
    // One byte of the size is reserved for the terminator.
    EXPECT_LE(summary.size(), static_cast<size_t>(SCRIPT_SUMMARY_SIZE - 1));
    // The lower bound shows that the text really filled up; without it a summary that stopped
    // early would pass.
    EXPECT_GT(summary.size(), static_cast<size_t>(SCRIPT_SUMMARY_SIZE - 100));
    EXPECT_NE(summary.substr(summary.size() - 2), "; ");
    EXPECT_EQ(summary.find("In line"), 0u);
    // The literal is split because a hex escape takes in all hex digits after it: "\xA90" would be
    // read as one escape.
    EXPECT_NE(summary.find("\"if \xC3\xA9" "0 x=1;\""), std::string::npos) << summary;
}

TEST_F(ScriptCompile, UnbalancedParenthesisAtEndOfStreamFails)
{
    // The call's parenthesis is still open when the stream ends, so the statement never completes
    // and the missing brace is what gets logged.
    EXPECT_FALSE(compile("PROG\n{\nvoid LOOP()\n{\nfoo(1,\n"));
    EXPECT_NE(compile_log().find("Erreur d'accolade"), std::string::npos);
}

TEST_F(ScriptCompile, BadParametersFailTheHead)
{
    EXPECT_FALSE(compile("PROG\n{\nint f(long a)\n{\n}\n}\n"));
    // An unaccepted parameter type fails the head itself, so the entry names the function and has
    // no statement count.
    EXPECT_EQ(compile_log(), "f::Erreur definition de la fonction [f]\r\n");
}

TEST_F(ScriptCompile, CompileLogResetsPerUnit)
{
    EXPECT_FALSE(compile("PROG\n{\nint f(long a)\n{\n}\n}\n"));
    EXPECT_TRUE(compile("PROG\n{\n}\n"));
    // The failed unit before left text in the log; a unit without errors must start from an empty
    // one.
    EXPECT_EQ(script_compile_log_length, 0);
}

// ---- Limits ----

TEST_F(ScriptCompile, LimitsAreCompileErrors)
{
    struct Case {
        std::string unit;
        const char *message;
    };
    std::string globals, structs, members, locals, params, blocks, body;
    for (int i = 0; i < 65; i++)
        globals += "int g" + std::to_string(i) + ";\n";
    // The two built-in types take up room as well, so 15 definitions ask for 17 records.
    for (int i = 0; i < 15; i++)
        structs += "struct s" + std::to_string(i) + "\n{\nfloat x;\n}\n";
    for (int i = 0; i < 129; i++)
        members += "float m" + std::to_string(i) + ";\n";
    for (int i = 0; i < 65; i++)
        locals += "int l" + std::to_string(i) + ";\n";
    // The comma goes before every parameter but the first, so the list has no empty entry that
    // could fail for another reason.
    for (int i = 0; i < 13; i++)
        params += std::string(i ? "," : "") + "int p" + std::to_string(i);
    // These blocks are never closed. That alone would fail the unit, which is why the loop below
    // also looks for the message.
    for (int i = 0; i < 32; i++)
        blocks += "if (a>0) {\n";
    const Case cases[] = {
        {"PROG\n{\n" + globals + "}\n", "[too many global variables...]"},
        {"PROG\n{\n" + structs + "}\n", "[too many structure types...]"},
        {"PROG\n{\nstruct big\n{\n" + members + "}\n}\n", "[too many structure members...]"},
        {"PROG\n{\nvoid LOOP()\n{\n" + locals + "}\n}\n", "[too many local variables...]"},
        {"PROG\n{\nint f(" + params + ")\n{\n}\n}\n", "[too many parameters...]"},
        {"PROG\n{\nvoid LOOP()\n{\n" + blocks + "}\n}\n", "[too many nested blocks...]"},
        {"PROG\n{\nint a[2]={1,2,3};\n}\n", "[number of data do not match definition...]"},
        {"PROG\n{\nstruct nothing n;\n}\n", "[unknown structure type...]"},
    };
    for (const Case &c : cases) {
        // Messages and records outlast a compile. Without clearing both, a report of an earlier
        // case could satisfy the search, or its records could use up the room of the next.
        script_messages_clear();
        script_free_program(program);
        EXPECT_FALSE(compile(c.unit)) << c.message;
        std::string all;
        for (const std::string &m : messages())
            all += m + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << c.message << "\n" << all;
    }
}

TEST_F(ScriptCompile, InstructionLimitIsACompileError)
{
    std::string body;
    // One statement more than the table holds, each compiling to one instruction.
    for (int i = 0; i < SCRIPT_MAX_INSTRUCTIONS + 1; i++)
        body += "x=1;\n";
    EXPECT_FALSE(compile("PROG\n{\nvoid LOOP()\n{\n" + body + "}\n}\n"));
    // The count stops at the limit: the surplus statement is reported but not stored, and the
    // record with the earlier ones remains.
    EXPECT_EQ(program->loop->instruction_count, SCRIPT_MAX_INSTRUCTIONS);
    // Guards the index access below, which an empty list would make invalid.
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages()[0].find("[too many instructions...]"), std::string::npos);
}

}  // namespace
