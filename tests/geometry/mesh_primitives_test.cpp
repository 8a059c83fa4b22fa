// Mesh primitives.
#include <gtest/gtest.h>

#include <cmath>

#include <functional>

#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"

namespace {

TEST(MeshPrimitives, BoxCornersFacesAndCoordinates) {
    Mesh *mesh = mesh_new();
    mesh->position = {4, 5, 6};
    // The box is centred on the origin, so sizes 2, 4, 6 give corners at plus or minus 1, 2 and 3.
    meshgen_box(mesh, 2, 4, 6);
    EXPECT_STREQ(mesh->name, "OBJ");
    ASSERT_EQ(mesh->vertex_count, 8);
    ASSERT_EQ(mesh->face_count, 12);
    EXPECT_EQ(mesh->position.x, 4.0f);  // placement untouched

    const float expected_pos[8][3] = {{-1, 2, 3},  {1, 2, 3},  {1, -2, 3},  {-1, -2, 3},
                                      {-1, 2, -3}, {1, 2, -3}, {1, -2, -3}, {-1, -2, -3}};
    // Corners 4 to 7 repeat the coordinates of corners 0 to 3. Three sides share each corner, so
    // one pair per vertex cannot fit every side; the faces carry their own coordinates, checked
    // below.
    const float expected_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 8; i++) {
        const MeshVertex &v = mesh->vertices[i];
        EXPECT_EQ(v.pos.x, expected_pos[i][0]);
        EXPECT_EQ(v.pos.y, expected_pos[i][1]);
        EXPECT_EQ(v.pos.z, expected_pos[i][2]);
        EXPECT_EQ(v.uv[0], expected_uv[i % 4][0]);
        EXPECT_EQ(v.uv[1], expected_uv[i % 4][1]);
        EXPECT_EQ(v.mark, 0);
        float len = v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z;
        EXPECT_NEAR(len, 1.0f, 1e-5f);
    }
    // Faces 2s and 2s + 1 are the two halves of side s, and both start at the same corner.
    const int expected_faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4},
                                       {1, 0, 4}, {1, 4, 5}, {2, 1, 5}, {2, 5, 6}, {4, 7, 6}, {4, 6, 5}};
    // Three (u, v) pairs in corner order. The even face covers (0,0), (1,0), (1,1) and the odd one
    // (0,0), (1,1), (0,1), which together fill the unit square.
    const float even_uv[6] = {0, 0, 1, 0, 1, 1};
    const float odd_uv[6] = {0, 0, 1, 1, 0, 1};
    for (int f = 0; f < 12; f++) {
        const MeshFace &face = mesh->faces[f];
        // Holds the sum of the corners, not their mean, as only the sign of the dot product
        // matters. Face 0 sums to (1, 2, 9), and with the normal (0, 0, 1) that gives 9.
        Vec3 centre = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(face.v[k], expected_faces[f][k]);
            EXPECT_EQ(face.vp[k], &mesh->vertices[face.v[k]]);
            centre.x += face.vp[k]->pos.x;
            centre.y += face.vp[k]->pos.y;
            centre.z += face.vp[k]->pos.z;
        }
        for (int i = 0; i < 6; i++) EXPECT_EQ(face.uv[i], (f % 2 == 0) ? even_uv[i] : odd_uv[i]);
        // Every face looks out of the box.
        EXPECT_GT(face.normal.x * centre.x + face.normal.y * centre.y + face.normal.z * centre.z, 0.0f);
        EXPECT_EQ(face.group + face.texture + face.lightmap_block + face.mode + face.part, 0);
    }
    mesh_destroy(mesh);
}

TEST(MeshPrimitives, UnitBoxHasCornersAtHalfUnits) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, 1, 1, 1);
    for (int i = 0; i < 8; i++) {
        // One half is exact in binary, so equality needs no tolerance here.
        EXPECT_EQ(fabsf(mesh->vertices[i].pos.x), 0.5f);
        EXPECT_EQ(fabsf(mesh->vertices[i].pos.y), 0.5f);
        EXPECT_EQ(fabsf(mesh->vertices[i].pos.z), 0.5f);
    }
    mesh_destroy(mesh);
}

// ---- The other generators ----

struct GeneratorCase {
    const char *name;
    // Wraps generators with different parameter lists in one signature, so a single loop can run
    // them all.
    std::function<void(Mesh *)> make;
    int vertices, faces;
    // A closed solid around the origin: +1 every face looks outwards, -1 every
    // face looks inwards (the prism's tabled corner order), 0 not checked.
    int facing;
    bool linked;  // faces linked and normals computed
};

Vec3 sub3(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross3(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The counts follow from the layouts. A cube has 6 sides of 4 vertices, while the box shares its 8
// corners. A sphere has 2 poles and n - 1 rings of n vertices: n = 4 gives 2 + 3 * 4 = 14. A
// cylinder has 2 cap centres and 4 rings of n + 1: 2 + 4 * 9 = 38. The tube has 2 such rings and
// the flared tube 4, hence 2 * 7 = 14 and 4 * 6 = 24.
TEST(MeshPrimitives, CountsWindingAndFinish) {
    const GeneratorCase cases[] = {
        {"cube", [](Mesh *m) { meshgen_cube(m, 2, 3, 4); }, 24, 12, 1, true},
        {"box", [](Mesh *m) { meshgen_box(m, 2, 3, 4); }, 8, 12, 1, true},
        {"plane", [](Mesh *m) { meshgen_plane(m, 5); }, 4, 2, 0, true},
        {"sphere n=4", [](Mesh *m) { meshgen_sphere(m, 2, 4); }, 14, 24, 1, true},
        {"sphere n=2", [](Mesh *m) { meshgen_sphere(m, 1, 2); }, 4, 4, 0, true},
        {"sphere n=12", [](Mesh *m) { meshgen_sphere(m, 1, 12); }, 134, 264, 1, true},
        {"cylinder n=8", [](Mesh *m) { meshgen_cylinder(m, 2, 1, 8); }, 38, 32, 1, true},
        {"hex prism", [](Mesh *m) { meshgen_hex_prism(m, 2, 1); }, 36, 20, -1, true},
        {"tube n=6", [](Mesh *m) { meshgen_tube(m, 2, 1, 0.5f, 6); }, 14, 12, 0, false},
        {"flared tube n=5", [](Mesh *m) { meshgen_flared_tube(m, 2, 1, 0.5f, 5); }, 24, 30, 0, false},
    };
    for (const GeneratorCase &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh *mesh = mesh_new();
        c.make(mesh);
        EXPECT_STREQ(mesh->name, "OBJ");
        ASSERT_EQ(mesh->vertex_count, c.vertices);
        ASSERT_EQ(mesh->face_count, c.faces);
        for (int32_t f = 0; f < mesh->face_count; f++) {
            const MeshFace &face = mesh->faces[f];
            for (int k = 0; k < 3; k++) {
                // The range checks are assertions that end the test, because these indices address
                // the vertex array further down.
                ASSERT_GE(face.v[k], 0);
                ASSERT_LT(face.v[k], mesh->vertex_count);
                // Generators that do not link their faces must leave the corner pointers null, so
                // only the indices are usable on such a mesh.
                EXPECT_EQ(face.vp[k], c.linked ? &mesh->vertices[face.v[k]] : nullptr);
            }
            EXPECT_EQ(face.group, 0);
            if (!c.linked) {
                // A sum of squares is zero only when all three components are zero.
                EXPECT_EQ(face.normal.x * face.normal.x + face.normal.y * face.normal.y +
                              face.normal.z * face.normal.z, 0.0f);
                continue;
            }
            Vec3 p0 = mesh->vertices[face.v[0]].pos, p1 = mesh->vertices[face.v[1]].pos,
                 p2 = mesh->vertices[face.v[2]].pos;
            // The normal convention is (p2 - p0) x (p1 - p0). For (0,0,0), (1,0,0), (0,1,0) it
            // gives (0, 0, -1). The strict comparison below also fails for a face without area,
            // whose product is zero.
            Vec3 rule = cross3(sub3(p2, p0), sub3(p1, p0));
            EXPECT_GT(dot3(rule, face.normal), 0.0f) << "face " << f;
            if (c.facing != 0) {
                Vec3 centre = {(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3, (p0.z + p1.z + p2.z) / 3};
                // The solid surrounds the origin, so the face centre doubles as an outward
                // direction. Multiplying by facing turns the sign round for solids whose faces
                // look inwards.
                EXPECT_GT(dot3(face.normal, centre) * static_cast<float>(c.facing), 0.0f) << "face " << f;
            }
        }
        mesh_destroy(mesh);
    }
}

TEST(MeshPrimitives, CubeSidesAndPlaneCoordinates) {
    Mesh *cube = mesh_new();
    meshgen_cube(cube, 2, 2, 2);
    // Side 0 is the y-negative side, its faces (0, 1, 2) and (0, 2, 3).
    EXPECT_EQ(cube->vertices[0].pos.x, 1.0f);
    EXPECT_EQ(cube->vertices[0].pos.y, -1.0f);
    EXPECT_EQ(cube->faces[1].v[2], 3);
    // Sides do not share vertices: side s starts at vertex 4s and owns faces 2s and 2s + 1. Face
    // 11 is in side 5, hence vertex 20.
    EXPECT_EQ(cube->faces[11].v[0], 20);
    EXPECT_NEAR(cube->faces[0].normal.y, -1.0f, 1e-6f);
    EXPECT_EQ(cube->vertices[2].uv[0], 1.0f);
    EXPECT_EQ(cube->faces[1].uv[2], 1.0f);  // second face of a quad: (0,0), (1,1), (0,1)
    mesh_destroy(cube);

    // Two sizes show that the texture coordinates stay between -10 and 10 while the positions grow
    // with the argument.
    for (float half : {2.0f, 100.0f}) {
        Mesh *plane = mesh_new();
        meshgen_plane(plane, half);
        EXPECT_EQ(plane->vertices[0].uv[0], -10.0f);
        EXPECT_EQ(plane->vertices[2].uv[1], 10.0f);
        EXPECT_EQ(plane->vertices[1].pos.x, half);
        EXPECT_EQ(plane->faces[0].v[0], 3);
        EXPECT_EQ(plane->faces[1].v[2], 0);
        EXPECT_NEAR(plane->faces[0].normal.y, -1.0f, 1e-6f);  // up is -Y
        mesh_destroy(plane);
    }
}

TEST(MeshPrimitives, SpherePolesRingsAndColours) {
    Mesh *mesh = mesh_new();
    meshgen_sphere(mesh, 2, 4);
    EXPECT_EQ(mesh->vertices[0].pos.z, -2.0f);
    // The poles do not follow the ring formula tested below, which would give them 0 and 1. Their
    // colours are 0 and 1 all the same, so they are not the cube of these coordinates.
    EXPECT_EQ(mesh->vertices[0].uv[0], -1.5f);
    EXPECT_EQ(mesh->vertices[1].uv[0], 2.5f);
    EXPECT_EQ(mesh->vertices[0].colour[0], 0.0f);
    EXPECT_EQ(mesh->vertices[1].colour[0], 1.0f);
    // Rings start at vertex 2 and hold 4 vertices each, so 2 + 2 * 4 = 10 opens the third and
    // last. Its angle is 3/4 of pi, which turns the sign of the cosine: about 0.146 on the first
    // ring and 0.854 on the last.
    float t_first = mesh->vertices[2].uv[0], t_last = mesh->vertices[2 + 2 * 4].uv[0];
    EXPECT_NEAR(t_first, 0.5f - cosf(3.14159265f / 4) / 2, 1e-6f);
    EXPECT_NEAR(t_last, 0.5f + cosf(3.14159265f / 4) / 2, 1e-6f);
    EXPECT_NEAR(mesh->vertices[2].colour[1], t_first * t_first * t_first, 1e-6f);
    EXPECT_EQ(mesh->vertices[3].uv[1], 0.25f);
    // Pole fans: face 2L + j = (0, 2 + j, 2 + j') with L = (n - 2) n = 8.
    EXPECT_EQ(mesh->faces[16].v[0], 0);
    EXPECT_EQ(mesh->faces[16].v[1], 2);
    EXPECT_EQ(mesh->faces[16].v[2], 3);
    EXPECT_EQ(mesh->faces[20].v[0], 1);
    // The fan at the second pole names its ring vertices in reverse, 11 before 10, so that these
    // faces look outwards as well.
    EXPECT_EQ(mesh->faces[20].v[1], 11);
    EXPECT_EQ(mesh->faces[20].v[2], 10);
    for (int32_t f = 0; f < mesh->face_count; f++) EXPECT_EQ(mesh->faces[f].face_colour[3], 1.0f);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        Vec3 p = mesh->vertices[i].pos;
        EXPECT_NEAR(sqrtf(dot3(p, p)), 2.0f, 1e-5f);
    }
    mesh_destroy(mesh);
}

TEST(MeshPrimitives, SeamCoordinatesOfCylinderAndTubes) {
    Mesh *cylinder = mesh_new();
    meshgen_cylinder(cylinder, 2, 1, 8);
    // A ring has n + 1 = 9 vertices: the last closes the circle with its own texture coordinate.
    // The two cap centres come first, so ring r starts at 2 + 9r.
    const int ring = 9;
    EXPECT_EQ(cylinder->vertices[2 + ring + 8].uv[0], 1.0f);  // side top, k = n
    EXPECT_EQ(cylinder->vertices[2 + 2 * ring + 8].uv[1], 1.0f);
    EXPECT_EQ(cylinder->vertices[0].pos.z, 1.0f);
    EXPECT_EQ(cylinder->vertices[1].pos.z, -1.0f);
    mesh_destroy(cylinder);

    Mesh *tube = mesh_new();
    meshgen_tube(tube, 2, 1, 0.5f, 6);
    // Vertex 6 is the seam copy of vertex 0. Unlike on the cylinder, its u returns to 0 instead of
    // reaching 1.
    EXPECT_EQ(tube->vertices[6].uv[0], 0.0f);
    EXPECT_EQ(tube->vertices[6].pos.x, tube->vertices[0].pos.x);
    EXPECT_EQ(tube->vertices[13].uv[0], 0.0f);
    // The second ring starts at vertex 7 and uses the other radius, 0.5.
    EXPECT_EQ(tube->vertices[13].pos.x, 0.5f);
    EXPECT_EQ(tube->faces[0].v[2], 8);  // quad k = 0: 0, 1, n + 2, n + 1
    mesh_destroy(tube);
}

TEST(MeshPrimitives, FlaredTubeFlare) {
    for (int sides : {3, 5}) {
        SCOPED_TRACE(sides);
        Mesh *mesh = mesh_new();
        meshgen_flared_tube(mesh, 2, 1, 1, sides);
        // Each ring has a seam copy too, so the last ring starts at 3e: vertex 12 for three sides
        // and 18 for five.
        const int e = sides + 1;
        for (int i = 0; i < sides; i++) {
            Vec3 p = mesh->vertices[3 * e + i].pos;
            float w = sqrtf(p.x * p.x + p.y * p.y);
            // With three sides the rim width is only held between bounds, whereas with five each
            // rim vertex lies at 1.5 times the radius.
            if (sides == 3) {
                EXPECT_GE(w, 0.999f);
                EXPECT_LE(w, 1.4667f + 1e-4f);
            } else {
                EXPECT_NEAR(w, 1.5f, 1e-5f);
            }
            EXPECT_EQ(mesh->vertices[3 * e + i].uv[1], 1.0f);
        }
        EXPECT_NEAR(mesh->vertices[e].pos.z, 1.0f - 1.2f, 1e-6f);  // ring 1 at L/2 - 0.6L
        // The v coordinate is the fraction of the length passed so far, 0.6 at this ring.
        EXPECT_EQ(mesh->vertices[e].uv[1], 0.6f);
        EXPECT_EQ(mesh->vertices[3 * e + sides].pos.x, mesh->vertices[3 * e].pos.x);  // seam copy
        mesh_destroy(mesh);
    }
}

TEST(MeshPrimitives, TooFewSegmentsLeaveTheMeshEmpty) {
    // Each count is below what its generator accepts; the sphere needs at least 2, as the n = 2
    // case above shows.
    const std::function<void(Mesh *)> makers[] = {
        [](Mesh *m) { meshgen_sphere(m, 1, 1); },
        [](Mesh *m) { meshgen_cylinder(m, 1, 1, 0); },
        [](Mesh *m) { meshgen_tube(m, 1, 1, 1, 0); },
        [](Mesh *m) { meshgen_flared_tube(m, 1, 1, 1, -2); },
    };
    for (const auto &make : makers) {
        Mesh *mesh = mesh_new();
        make(mesh);
        EXPECT_EQ(mesh->vertex_count, 0);
        EXPECT_EQ(mesh->face_count, 0);
        // A null array shows that nothing was allocated, and mesh_destroy still has to accept such
        // a mesh.
        EXPECT_EQ(mesh->vertices, nullptr);
        mesh_destroy(mesh);
    }
}

}  // namespace
