// Vector and matrix values, object actions, stores into text bytes, the
// memory built-ins, and the bounds every index and block size is held to.
#include <cstring>

#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {

// Checks what scripts leave in memory when they work on vectors, matrices, blocks, structs and
// arrays. Most tests load a LOOP body, run it once and read the result through the fixture, either
// by component or as raw words at computed positions. Others write past the end of a block on
// purpose and check that neighbouring data is unchanged and that refused reads give 0. One test
// builds a struct type directly, without a script.
class ScriptValues : public ScriptRun {
protected:
    void expect_vector(const char *name, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(member(name, 0), x) << name;
        EXPECT_FLOAT_EQ(member(name, 1), y) << name;
        EXPECT_FLOAT_EQ(member(name, 2), z) << name;
    }
    void expect_matrix(const char *name, const float *expected)
    {
        // The tolerance leaves room for sines and cosines that come out near 0 or 1 but not
        // exactly there.
        for (int k = 0; k < 16; k++)
            EXPECT_NEAR(member(name, k), expected[k], 1e-6) << name << " word " << k;
    }
};

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Worked values: u | u is 4 + 9 + 16 = 29, a + b - u is (1,1,0) - (2,3,4), and u * a.x * 2 doubles
// u because a.x is 1. a + u is (3,3,4), stored in vs[1].
TEST_F(ScriptValues, VectorExpressions)
{
    load_loop("vector a={1.0,0.0,0.0};\nvector b={0.0,1.0,0.0};\nvector u={2.0,3.0,4.0};\n"
              "vector cross;\nvector sum;\nvector scaled;\nvector neg;\nfloat dot;\nfloat self;\nint idot;\n"
              "vector vs[3];\n",
              "cross = a ^ b;\ndot = a | b;\nself = u | u;\nidot = u | a;\nsum = a + b - u;\n"
              "scaled = u * a.x * 2;\nneg = 0 - u;\nvs[1] = a + u;\n");
    run_loop();
    expect_vector("cross", 0, 0, 1);
    EXPECT_FLOAT_EQ(gf("dot"), 0.0f);
    EXPECT_FLOAT_EQ(gf("self"), 29.0f);
    EXPECT_EQ(gi("idot"), 2);
    expect_vector("sum", -1, -2, -4);
    expect_vector("scaled", 4, 6, 8);
    expect_vector("neg", -2, -3, -4);
    // Elements lie three floats apart, so vs[1] covers words 3 to 5.
    const float *vs = global("vs")->float_data;
    EXPECT_FLOAT_EQ(vs[0], 0.0f);  // the indexed element is written, not element 0
    EXPECT_FLOAT_EQ(vs[3], 3.0f);
    EXPECT_FLOAT_EQ(vs[5], 4.0f);
}

// The side of the matrix matters. A translation sits in words 12 to 14, the last row, so m * p
// leaves the zero vector at zero while p * m moves it to (1,2,3). The order of the product shows
// too: s * m keeps 1, 2, 3 in the last row, where m * s would scale them to 2, 6, 12.
TEST_F(ScriptValues, MatrixActionsAndProducts)
{
    load_loop("matrix m;\nmatrix r;\nmatrix s;\nmatrix dx;\nmatrix dy;\nmatrix prod;\n"
              "vector p;\nvector mp;\nvector pm;\nvector q={1.0,1.0,1.0};\nvector sq;\n",
              "m.Translation(1, 2, 3);\np.Zero();\nmp = m * p;\npm = p * m;\n"
              "r.Rotation(0, 0, 0);\ns.Scaling(2, 3, 4);\nsq = q * s;\n"
              "dx.DirectionX(0, 1, 0);\ndy.DirectionY(0, 1, 0);\nprod = s * m;\n");
    run_loop();
    expect_vector("mp", 0, 0, 0);
    expect_vector("pm", 1, 2, 3);
    expect_matrix("r", IDENTITY);
    const float scaling[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    expect_matrix("s", scaling);
    expect_vector("sq", 2, 3, 4);
    float direction_x[16];
    // Copied so that dy can be compared with it: for the direction (0,1,0) both actions must build
    // the same matrix.
    std::memcpy(direction_x, global("dx")->float_data, sizeof direction_x);
    expect_matrix("dy", direction_x);
    const float product[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    expect_matrix("prod", product);
}

TEST_F(ScriptValues, RotationFollowsItsAngles)
{
    load_loop("matrix r;\nvector x={1.0,0.0,0.0};\nvector t;\n", "r.Rotation(0, 0, 1.5707963);\nt = r * x;\n");
    run_loop();
    // Row 0 is (cos c cos b, -sin c cos b, sin b, 0): a quarter turn about z.
    EXPECT_NEAR(member("r", 0), 0.0f, 1e-6);
    EXPECT_NEAR(member("r", 1), -1.0f, 1e-6);
    EXPECT_NEAR(member("r", 4), 1.0f, 1e-6);
    // r * x picks the first column of r, so the x axis turns to (0,1,0).
    EXPECT_NEAR(member("t", 1), 1.0f, 1e-6);
}

TEST_F(ScriptValues, VectorOperationsAndScalarProducts)
{
    load_loop("vector v={5.0,5.0,5.0};\nvector u={1.0,2.0,3.0};\nvector w;\nvector z={9.0,9.0,9.0};\n",
              "v.Init(1, 2, 3);\nw = v * u.y;\nz.Zero();\n");
    run_loop();
    expect_vector("v", 1, 2, 3);
    expect_vector("w", 2, 4, 6);
    expect_vector("z", 0, 0, 0);
}

// Int stores cut toward zero on both sides: 2.9 gives 2 and -2.9 gives -2. A byte keeps the low
// eight bits, so 300 becomes 300 - 256 = 44, and 65 + 1 is the letter B.
TEST_F(ScriptValues, IntAndByteStoresTruncate)
{
    load_loop("int i;\nint j;\nchar* c;\nint back;\n",
              "i = 2.9;\nj = 0 - 2.9;\nc = malloc(4);\nc[0] = 300;\nc[1] = 65;\nc[1] += 1;\nback = c[0];\n");
    run_loop();
    EXPECT_EQ(gi("i"), 2);
    EXPECT_EQ(gi("j"), -2);
    EXPECT_EQ(gi("back"), 44);
    EXPECT_EQ(global("c")->data[1], 'B');
}

// Only four bytes are copied into the block of eight, so q[3] is A and q[4] still has the 0 that
// malloc leaves there. free sets the script's pointer to null, and the memset after it must then
// do nothing.
TEST_F(ScriptValues, MemoryBuiltins)
{
    load_loop("char* p;\nchar* q;\nchar* e;\nint first;\nint last;\n",
              "p = malloc(16);\nmemset(p, 65, 16);\nq = malloc(8);\nmemcpy(q, p, 4);\nfirst = q[3];\nlast = q[4];\n"
              "free(p);\nmemset(p, 0, 16);\nalloc(e, 32);\nmemset(e, 1, 32);\n");
    run_loop();
    EXPECT_EQ(global("p")->data, nullptr);
    EXPECT_EQ(gi("first"), 'A');
    EXPECT_EQ(gi("last"), 0);
    ASSERT_NE(global("e")->data, nullptr);
    EXPECT_EQ(global("e")->data_size, 32);
    EXPECT_EQ(global("e")->data[31], 1);
}

// Under AddressSanitizer every case below would be an overrun or a leak if
// a size or an index escaped its block.
TEST_F(ScriptValues, SizesAndIndicesStayInsideTheirBlocks)
{
    // guard is declared right after arr to catch a store to arr[4]. The fill of 1000 is cut to p's
    // 16 bytes and the copy of 100 to q's 4, so q[3] is B. Reads outside a block give 0 and stores
    // there are dropped. r4 is taken before q = malloc(0-1) replaces the block with null.
    load_loop("char* p;\nchar* q;\nint arr[4];\nint guard=5;\nfloat fa[2];\nvector vs[2];\nint r1;\nint r2;\nint r3;\n"
              "int r4;\n",
              "p = malloc(16);\np = malloc(16);\nq = malloc(4);\nmemset(p, 66, 1000);\nmemcpy(q, p, 100);\n"
              "memset(p, 0, 0 - 5);\n"
              "arr[4] = 9;\narr[0-1] = 9;\nr1 = arr[4];\nr2 = p[16] + p[0-1];\np[16] = 1;\nfa[2] = 1.5;\n"
              "vs[2].x = 3;\nr3 = vs[2].y + vs[0-1].x;\nr4 = q[3];\nq = malloc(0-1);\nalloc(p, 999999999);\n");
    run_loop();
    EXPECT_EQ(gi("guard"), 5);
    EXPECT_EQ(gi("r1"), 0);
    EXPECT_EQ(gi("r2"), 0);
    EXPECT_EQ(gi("r3"), 0);
    EXPECT_EQ(gi("r4"), 'B');
    EXPECT_EQ(global("q")->data, nullptr);  // a refused size leaves no block
    EXPECT_EQ(global("p")->data_size, 16);  // an alloc the engine refuses keeps the old block
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(global("arr")->int_data[k], 0);
}

// A struct element is four words: x, n, y[0], y[1]. 7.9 stored in the int member n becomes 7, and
// fy is 4 + 1.5. The stores to ps[2].y[2] and ps[3].n fall outside the array and must leave
// nothing behind.
TEST_F(ScriptValues, StructMembersAndArraysOfStructs)
{
    load_loop("struct pos\n{\nfloat x;\nint n;\nfloat y[2];\n}\nstruct pos ps[3];\nint out;\nfloat fy;\n",
              "ps[1].x = 1.5;\nps[1].n = 7.9;\nps[2].y[1] = 4;\nps[2].y[2] = 99;\nps[3].n = 5;\n"
              "out = ps[1].n;\nfy = ps[2].y[1] + ps[1].x;\n");
    run_loop();
    EXPECT_EQ(gi("out"), 7);
    EXPECT_FLOAT_EQ(gf("fy"), 5.5f);
    const int32_t *words = global("ps")->int_data;
    // Element 2 holds x, n, y[0], y[1]: y[2] would have been element 3's x, which does not exist.
    EXPECT_EQ(words[4 * 2 + 3], 1082130432);  // 4.0f
    float after;
    std::memcpy(&after, &words[4 * 2 + 3], sizeof after);
    EXPECT_FLOAT_EQ(after, 4.0f);
}

// Arguments may be calls and expressions: abs(0-2) is 2, (0.5+1)*2 is 3 and sqrt(16) is 4.
TEST_F(ScriptValues, ObjectActionsOnArrayElementsAndNestedArguments)
{
    load_loop("matrix ms[2];\nvector vs[2];\nfloat a=0.5;\n",
              "ms[1].Translation(1, 2, 3);\nvs[1].Init(abs(0-2), (a+1)*2, sqrt(16));\n");
    run_loop();
    const float *ms = global("ms")->float_data;
    EXPECT_FLOAT_EQ(ms[0], 0.0f);  // element 0 untouched
    // A matrix takes 16 floats, so ms[1] starts at word 16 and the second component of its
    // translation is at 16 + 13.
    EXPECT_FLOAT_EQ(ms[16], 1.0f);
    EXPECT_FLOAT_EQ(ms[16 + 13], 2.0f);
    const float *vs = global("vs")->float_data;
    EXPECT_FLOAT_EQ(vs[3], 2.0f);
    EXPECT_FLOAT_EQ(vs[4], 3.0f);
    EXPECT_FLOAT_EQ(vs[5], 4.0f);
}

// Offsets count words and size counts bytes. a takes word 0, the five elements of list take words
// 1 to 5 and b takes word 6: seven words, 28 bytes.
TEST_F(ScriptValues, StructTypesGrowByMember)
{
    ScriptStructType type{};
    script_struct_add_member(&type, "a", 1, 0);
    script_struct_add_member(&type, "list", 6, 5);
    script_struct_add_member(&type, "b", 2, 0);
    EXPECT_EQ(type.member_count, 3);
    EXPECT_EQ(type.member_offsets[1], 1);
    EXPECT_EQ(type.member_offsets[2], 6);
    EXPECT_EQ(type.size, 28);
    script_struct_free_member_names(&type);
    // Freeing the names also sets the pointers to null, so none is left dangling in the type.
    EXPECT_EQ(type.member_names[0], nullptr);
}

TEST_F(ScriptValues, HashLoadSetsTheInitialWord)
{
    load_loop("", "hash h;\nh.Load(42);\n");
    run_loop();
    // Load writes the initial value of the local itself, so the result is read from the function's
    // record and not through a global.
    EXPECT_EQ(program->loop->locals[0].initial_int, 42);
}

}  // namespace
}  // namespace script_test
