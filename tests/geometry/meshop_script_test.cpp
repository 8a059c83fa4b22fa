/*
 * Runs short script texts through the mesh script interpreter and compares what they leave behind:
 * registers, face counts, positions, vertex colours or enclosed volume. A fixture test starts with
 * a new builder, and `run` returns the registers while the geometry of the script's OBJ object is
 * added to that builder. Runs add to the builder instead of replacing its contents, so tests that
 * loop over object scripts zero its counts first. The last test needs no fixture and checks the
 * word reader and the opcode and operand tables directly.
 */
#include "geometry/meshop_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_primitives.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

struct ScriptTest : ::testing::Test {
    MeshBuilder builder;
    ToleranceGuard guard;
    void SetUp() override { meshop_builder_init(20000, &builder, 20000); }
    void TearDown() override { meshop_builder_free(&builder); }

    // Registers start at zero for every run, so a register the script never writes reads back as
    // 0. With no input mesh, scripts have to make their own objects.
    MeshopRegisters run(const char *text, const Mesh *input = nullptr) {
        MeshopRegisters registers = {};
        meshop_run_script_text(input, &builder, text, &registers);
        return registers;
    }
    // Signed volume under the builder's faces.
    double builder_volume() const {
        double sum = 0.0;
        for (int32_t f = 0; f < builder.face_count; f++) {
            Vec3 p[3];
            for (int k = 0; k < 3; k++) p[k] = builder.vertices[builder.faces[f].v[k]].pos;
            // One sixth of the triple product is the signed volume of the tetrahedron from the
            // origin to the face. The sum is the enclosed volume only for closed surfaces, and its
            // sign follows the winding.
            sum += geo::dot(p[0], geo::cross(p[1], p[2])) / 6.0;
        }
        return sum;
    }
};

// The caller owns the mesh and must destroy it. The plane has two faces and lies flat in y.
Mesh *quad(float half_side, Vec3 position) {
    Mesh *m = mesh_new();
    meshgen_plane(m, half_side);
    m->position = position;
    return m;
}

TEST_F(ScriptTest, BuiltInScriptSubdividesThreeTimesAndKeepsThePlacement) {
    Mesh *input = quad(1.0f, {10, 20, 30});
    meshop_run_script(input, &builder);
    // Each subdivision splits a face into four: 2 * 4 * 4 * 4 = 128.
    EXPECT_EQ(builder.face_count, 128);
    for (int32_t i = 0; i < builder.vertex_count; i++) {
        EXPECT_NEAR(builder.vertices[i].pos.y, 20.0f, 1e-4f);
        EXPECT_LE(std::fabs(builder.vertices[i].pos.x - 10.0f), 1.0f + 1e-4f);
    }
    // The input is unchanged and the builder's counts are not reset.
    EXPECT_EQ(input->face_count, 2);
    meshop_run_script(input, &builder);
    EXPECT_EQ(builder.face_count, 256);
    mesh_destroy(input);
}

TEST_F(ScriptTest, RegisterStatements) {
    struct Case {
        const char *text;
        float a0, a1;
    };
    // Non-numeric words fall back per argument position, not per register: in `A0 ADD 1 5 A1 ADD 2
    // OBJ1` the second position still holds 5, so A1 is 2 + 5 = 7.
    const Case cases[] = {
        {"A0 MOV 2.5 A1 MUL A0 A0 END", 2.5f, 6.25f},
        {"A0 MOV 3.0 A0 NEG END", -3.0f, 0.0f},
        {"A0 ADD 1 2 A1 SUB 10 A0 END", 3.0f, 7.0f},
        {"A0 DIV 1 4 A1 MOV A0 END", 0.25f, 0.25f},
        // A word that is no number keeps the position's last value.
        {"A0 MOV 2 A1 MOV bogus END", 2.0f, 2.0f},
        {"A0 ADD 1 5 A1 ADD 2 OBJ1 END", 6.0f, 7.0f},
        // An opcode outside the table ends the statement; its arguments start the next.
        {"A0 CUBE A1 MOV 4 END", 0.0f, 4.0f},
        // END inside the arguments is an ordinary word.
        {"A0 MOV 1 A1 ADD END 2 END", 1.0f, 3.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        MeshopRegisters r = run(c.text);
        EXPECT_FLOAT_EQ(r.a[0], c.a0);
        EXPECT_FLOAT_EQ(r.a[1], c.a1);
    }
    // The builder is never cleared in this test, so this covers all the scripts above together.
    EXPECT_EQ(builder.face_count, 0);
}

TEST_F(ScriptTest, RadiusOfAnObjectAndOfAnEmptyOne) {
    Mesh *input = quad(3.0f, {0, 0, 0});
    // The order matters: OBJ2 is empty and measured first, when no radius exists yet, so it gives
    // 0. OBJ3 is empty too but comes after OBJ1 and repeats its result.
    MeshopRegisters r = run("A0 RADIUS OBJ2 A1 RADIUS OBJ1 A2 RADIUS OBJ3 END", input);
    EXPECT_FLOAT_EQ(r.a[0], 0.0f);
    // The farthest corner of the plane is at (3, 3), so the radius is 3 * sqrt(2), about 4.243.
    EXPECT_NEAR(r.a[1], 3.0f * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(r.a[2], r.a[1], 1e-6f);  // empty: the last radius of the run
    mesh_destroy(input);
}

TEST_F(ScriptTest, ObjectStatements) {
    struct Case {
        const char *text;
        int32_t faces;
    };
    // OBJ1 is the input quad with 2 faces, and only what ends up in OBJ is counted. For example, a
    // cube of 12 faces in OBJ2 plus the quad gives 14, and a plane tessellated once gives 2 * 4 =
    // 8.
    const Case cases[] = {
        {"END", 0},
        {"OBJ DUPLICATE OBJ1", 2},  // no END: the text's end ends the run
        {"OBJ2 TESSELATE\nOBJ DUPLICATE OBJ2\nEND\n", 0},
        {"OBJ CUBE 1 2 3 END", 12},
        {"OBJ2 SPHERE 1 4 OBJ DUPLICATE OBJ2 END", 24},
        {"OBJ PLANE 5 OBJ TESSELATE END", 8},
        {"OBJ CYLINDER 2 1 6 OBJ INVERSE END", 24},
        {"OBJ2 CUBE 1 1 1 OBJ ADD OBJ1 OBJ2 END", 14},
        {"OBJ ADD OBJ3 OBJ4 END", 0},
        {"OBJ1 TEXTURE 4 OBJ1 TESSELATE_SELECTED 0 OBJ DUPLICATE OBJ1 END", 8},
        {"OBJ DUPLICATE_SELECTED OBJ1 0 OBJ CENTER OBJ RESET OBJ NORMALIZE END", 2},
        // The empty word starts a statement whose opcode word is OBJ; the next one
        // is TESSELATE END, which does nothing either.
        {"OBJ DUPLICATE OBJ1  OBJ TESSELATE END", 2},
        // Hostile arguments leave the object alone.
        {"OBJ SPHERE 1 100000 OBJ CYLINDER 1 1 -5 OBJ SPHERE 1 x END", 0},
        {"OBJ DUPLICATE OBJ1 OBJ TEXTURE 99999999 OBJ TEXTURE 1.5 OBJ DIFFUSE W 0 1 RGB0 RGB1 END", 2},
    };
    Mesh *input = quad(1.0f, {0, 0, 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        builder.vertex_count = builder.face_count = 0;
        run(c.text, input);
        EXPECT_EQ(builder.face_count, c.faces);
    }
    mesh_destroy(input);
}

TEST_F(ScriptTest, PlacementOfTheCurrentObject) {
    // A quarter turn about y maps the cube onto itself, so x stays within 1 of 10. Turning about
    // the world origin after the move would carry it away from x = 10.
    run("OBJ CUBE 2 2 2 OBJ POS 10 0 0 OBJ ROT 0 90 0 END");
    ASSERT_EQ(builder.face_count, 12);
    for (int32_t i = 0; i < builder.vertex_count; i++) {
        EXPECT_NEAR(builder.vertices[i].pos.x, 10.0f, 1.0f + 1e-4f);
        EXPECT_NEAR(std::fabs(builder.vertices[i].pos.y), 1.0f, 1e-4f);
    }
}

TEST_F(ScriptTest, SubdivisionStopsAtTheFaceLimit) {
    // The result is larger than the fixture's builder is set up for, so it is swapped for a large
    // one, which TearDown then frees.
    meshop_builder_free(&builder);
    meshop_builder_init_large(&builder);
    std::string text;
    for (int i = 0; i < 10; i++) text += "OBJ1 TESSELATE ";
    text += "OBJ DUPLICATE OBJ1 END";
    Mesh *input = quad(1.0f, {0, 0, 0});
    run(text.c_str(), input);
    // Eight rounds give 2 * 4^8 = 131072 faces; a ninth would need 524288.
    EXPECT_EQ(builder.face_count, 2 * 65536);  // the ninth and tenth would pass 300,000
    mesh_destroy(input);
}

TEST_F(ScriptTest, BooleenKeepsTheOutsideOrInsideSurfaces) {
    // Cubes of side 2 shifted by 1, 0.5 and 0.25 overlap by 2 - 1, 2 - 0.5 and 2 - 0.25 along the
    // axes: a volume of 2.625, which makes the union 13.375.
    const double box = 8.0, overlap = 1.0 * 1.5 * 1.75;
    const char *setup = "OBJ1 CUBE 2 2 2 OBJ2 CUBE 2 2 2 OBJ2 POS 1 0.5 0.25 ";
    struct Case {
        const char *statement;
        double volume;
    };
    const Case cases[] = {
        {"SUB BOOLEEN OBJ1 OBJ2 OBJ ADD OBJ1 OBJ2 END", 2 * box - overlap},  // the union's surface
        {"ADD BOOLEEN OBJ1 OBJ2 OBJ ADD OBJ1 OBJ2 END", overlap},            // the intersection's
        {"SUB BOOLEEN OBJ2 OBJ2 OBJ ADD OBJ1 OBJ2 END", 2 * box},            // with itself: nothing
    };
    run("OBJ CUBE 2 2 2 END");
    // A plain cube shows which sign the winding gives, so the cases below do not depend on the
    // winding convention.
    const double orientation = builder_volume() > 0 ? 1.0 : -1.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        builder.vertex_count = builder.face_count = 0;
        run((std::string(setup) + c.statement).c_str());
        EXPECT_NEAR(orientation * builder_volume(), c.volume, 1e-3);
    }
    // A swallowed object leaves its slot empty.
    builder.vertex_count = builder.face_count = 0;
    // The small cube lies wholly inside the large one, so SUB drops all of its faces.
    run("OBJ1 CUBE 1 1 1 OBJ2 CUBE 4 4 4 SUB BOOLEEN OBJ1 OBJ2 OBJ DUPLICATE OBJ1 END");
    EXPECT_EQ(builder.face_count, 0);
}

TEST_F(ScriptTest, DiffuseGradientAlongAnAxis) {
    Mesh *input = fixture_mesh({{0, 5, 0}, {1, -1, 0}, {0, 12, 1}}, {{0, 1, 2}});
    MeshopRegisters r =
        run("RGB0 1 0 0 RGB1 0 0.5 1 A3 MOV 10 OBJ DUPLICATE OBJ1 OBJ DIFFUSE Y 0 A3 RGB0 RGB1 END", input);
    EXPECT_FLOAT_EQ(r.rgb[1][1], 0.5f);
    ASSERT_EQ(builder.vertex_count, 3);
    // The gradient runs from y = 0 to A3 = 10. The vertex at y = 5 gets the even mix of both
    // colours, while y = -1 and y = 12 are clamped to RGB0 and RGB1.
    const float expected[3][4] = {{0.5f, 0.25f, 0.5f, 1}, {1, 0, 0, 1}, {0, 0.5f, 1, 1}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) EXPECT_NEAR(builder.vertices[i].colour[k], expected[i][k], 1e-6f) << i;
    mesh_destroy(input);
}

TEST(ScriptWords, ReaderAndTables) {
    MeshopWordReader reader;
    std::string long_word(2000, 'Q');
    std::string text = "OBJ1  TESSELATE\n" + long_word + " END";
    meshop_script_reader_init(&reader, text.c_str());
    EXPECT_STREQ(meshop_script_next_word(&reader), "OBJ1");
    // Every single space ends a word, so two in a row give an empty word between them.
    EXPECT_STREQ(meshop_script_next_word(&reader), "");
    EXPECT_STREQ(meshop_script_next_word(&reader), "TESSELATE");
    // A long word is cut to 1023 characters and its remainder is dropped, which is why the next
    // word is END and not more of the Qs.
    EXPECT_EQ(strlen(meshop_script_next_word(&reader)), 1023u);
    EXPECT_STREQ(meshop_script_next_word(&reader), "END");
    EXPECT_TRUE(meshop_script_at_end(&reader));
    EXPECT_STREQ(meshop_script_next_word(&reader), "");

    EXPECT_EQ(meshop_script_opcode("MOV"), 25);
    EXPECT_EQ(meshop_script_opcode("END"), -1);
    EXPECT_EQ(meshop_script_opcode("SUB"), 24);
    EXPECT_EQ(meshop_script_opcode("OBJ"), 0);
    // Opcodes and operands are separate tables: SUB is in both with different values, while OBJ is
    // an opcode but no operand. Numbered objects count from zero, so OBJ4 is 3.
    EXPECT_EQ(meshop_script_operand("SUB"), 5013);
    EXPECT_EQ(meshop_script_operand("OBJ4"), 3);
    EXPECT_EQ(meshop_script_operand("RGB2"), 3003);
    EXPECT_EQ(meshop_script_operand("Z"), 1113);
    EXPECT_EQ(meshop_script_operand("OBJ"), -1);
}

}  // namespace
