/*
 * Checks the welding of close vertices and the merging of coplanar faces, alone and one after the
 * other. Both return a new mesh but also write into the source: a weld leaves its verdict in the
 * vertices' mark, a merge numbers its regions in the faces' group. The tests use this to look at
 * the decision as well as the result. Area and direction are compared with the source's normals,
 * and the weld results depend on the global tolerances, which have to be in the normal preset when
 * a test starts.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_merge.h"
#include "geometry/mesh_primitives.h"
#include "geometry/mesh_triangulate.h"
#include "geometry/mesh_weld.h"
#include "geometry_fixtures.h"

namespace {

// Two triangles of the unit square with their own corners (6 vertices); the
// shared diagonal's corners get u values a and b on the second triangle.
Mesh *split_square(float seam_u) {
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}},
                              {{0, 2, 1}, {3, 5, 4}});
    // Vertices 3 and 4 repeat the positions of 0 and 2, the ends of the diagonal. A different u on
    // them makes a texture seam there.
    mesh->vertices[3].uv[0] = seam_u;
    mesh->vertices[4].uv[0] = seam_u;
    return mesh;
}

TEST(MeshWeld, SeamSurvivesTextureWeldButNotDistanceWeld) {
    struct Case {
        float seam_u;
        int weld_vertices;
        int distance_vertices;
    };
    // With u at 0.5 mesh_weld_vertices keeps all six vertices because it compares uv too, while
    // mesh_weld_by_distance looks past the seam and leaves four.
    const Case cases[] = {{0.0f, 4, 4}, {0.5f, 6, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seam_u);
        Mesh *mesh = split_square(c.seam_u);
        Mesh *a = mesh_weld_vertices(mesh);
        Mesh *b = mesh_weld_by_distance(mesh, 1.0f);
        EXPECT_EQ(a->vertex_count, c.weld_vertices);
        EXPECT_EQ(a->face_count, 2);
        EXPECT_EQ(b->vertex_count, c.distance_vertices);
        EXPECT_EQ(b->face_count, 2);
        // The 0.5 was put on the vertices only. The output face must still have its own corner
        // values.
        for (int k = 0; k < 6; k++) EXPECT_EQ(b->faces[1].uv[k], 0.0f);
        mesh_destroy(a);
        mesh_destroy(b);
        mesh_destroy(mesh);
    }
}

TEST(MeshWeld, CollapsedFacesDropAndLowestIndexWins) {
    // Face 1 has two corners within the weld distance; vertex 4 lies near both
    // 0 and 3 (3 itself kept apart from 0), so merges into 0.
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0.000015f, 0, 0}, {0.000008f, 0, 0}},
                              {{0, 2, 1}, {0, 4, 1}, {3, 2, 1}});
    // Vertex 4 lies 0.000008 from 0 and 0.000007 from 3, both within the normal tolerance of 1e-5,
    // and goes to the lower index. Vertex 3 is 0.000015 from 0 and stays. Face 1 becomes (0, 0, 1)
    // and is dropped.
    Mesh *out = mesh_weld_vertices(mesh);
    EXPECT_EQ(out->vertex_count, 4);
    EXPECT_EQ(out->face_count, 2);
    // The source's mark tells the outcome: 1 for a vertex that was kept, 0 for one merged into
    // another.
    EXPECT_EQ(mesh->vertices[4].mark, 0);
    EXPECT_EQ(mesh->vertices[3].mark, 1);
    mesh_destroy(out);
    mesh_destroy(mesh);
}

TEST(MeshWeld, FinePresetKeepsCloseVerticesApart) {
    // The presets change globals, so the guard has to exist before the switch to fine and live
    // until the test ends.
    ToleranceGuard guard;
    // The gap of 0.000001 lies between the fine tolerance of 1e-7 and the normal one of 1e-5, so
    // the same pair welds under one preset and not under the other.
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0.000001f, 0, 0}}, {{0, 2, 1}, {3, 2, 1}});
    Mesh *normal = mesh_weld_vertices(mesh);
    mesh_set_fine_tolerances();
    Mesh *fine = mesh_weld_vertices(mesh);
    EXPECT_EQ(normal->vertex_count, 3);
    EXPECT_EQ(fine->vertex_count, 4);
    mesh_destroy(normal);
    mesh_destroy(fine);
    mesh_destroy(mesh);
}

// 32767 is the largest signed 16-bit number. An index narrowed to that size anywhere in the weld
// would turn negative here, which the range checks below would catch.
TEST(MeshWeld, MoreThan32767KeptVertices) {
    // A 200 x 200 grid given as separate triangles: 240,000 corners weld to
    // 40,401 shared vertices and every face survives with valid indices.
    const int n = 200;
    Mesh *grid = fixture_large_grid(n);
    Mesh *loose = mesh_new();
    mesh_alloc(loose, grid->face_count * 3, grid->face_count);
    for (int32_t f = 0; f < grid->face_count; f++)
        for (int k = 0; k < 3; k++) {
            loose->vertices[f * 3 + k].pos = grid->vertices[grid->faces[f].v[k]].pos;
            loose->faces[f].v[k] = f * 3 + k;
        }
    Mesh *out = mesh_weld_vertices(loose);
    EXPECT_EQ(out->vertex_count, (n + 1) * (n + 1));
    // An assert, because the loop reads grid faces by the output's count. It also relies on the
    // weld keeping the order of the faces.
    ASSERT_EQ(out->face_count, grid->face_count);
    for (int32_t f = 0; f < out->face_count; f++)
        for (int k = 0; k < 3; k++) {
            // Also asserts, since the index is used to read the vertex array just below.
            ASSERT_GE(out->faces[f].v[k], 0);
            ASSERT_LT(out->faces[f].v[k], out->vertex_count);
            Vec3 expected = grid->vertices[grid->faces[f].v[k]].pos;
            ASSERT_FLOAT_EQ(out->vertices[out->faces[f].v[k]].pos.x, expected.x);
            ASSERT_FLOAT_EQ(out->vertices[out->faces[f].v[k]].pos.z, expected.z);
        }
    mesh_destroy(out);
    mesh_destroy(loose);
    mesh_destroy(grid);
}

TEST(MeshWeld, DistanceWeldCarriesFramesAndTag) {
    Mesh *mesh = split_square(0.0f);
    for (int q = 0; q < 2; q++) {
        ASSERT_TRUE(mesh_alloc_frame(mesh, q));
        mesh->frame_count = q + 1;
        for (int i = 0; i < mesh->vertex_count; i++) {
            float *e = mesh->frames[q] + i * 6;
            // Frame 1 doubles x, so the corner at x = 1 reads 2 there and the two frames can be
            // told apart.
            e[0] = mesh->vertices[i].pos.x * (q + 1);
            e[1] = 0;
            e[2] = mesh->vertices[i].pos.z;
        }
    }
    mesh->tag_text = static_cast<char *>(malloc(4));
    // The tag text can hold several strings, each with its own terminator. A copy that stopped at
    // the first zero byte would lose "b" at offset 2.
    memcpy(mesh->tag_text, "a\0b\0", 4);
    Mesh *out = mesh_weld_by_distance(mesh, 1.0f);
    ASSERT_EQ(out->vertex_count, 4);
    EXPECT_EQ(out->frame_count, 2);
    EXPECT_FLOAT_EQ(out->frames[1][1 * 6], 2.0f);    // vertex 1 of frame 1
    // Floats 3 to 5 of an entry are the normal, so this is its y. The loop above did not set it,
    // and either direction is accepted.
    EXPECT_NEAR(fabsf(out->frames[1][1 * 6 + 4]), 1.0f, 1e-5f);  // its normal, from the frame
    EXPECT_FLOAT_EQ(out->vertices[1].pos.x, 1.0f);  // positions of frame 0
    ASSERT_NE(out->tag_text, nullptr);
    EXPECT_STREQ(out->tag_text + 2, "b");
    mesh_destroy(out);
    mesh_destroy(mesh);
}

// ---- Coplanar merge ----

int count_groups(const Mesh *mesh) {
    std::set<int> g;
    for (int32_t f = 0; f < mesh->face_count; f++) g.insert(mesh->faces[f].group);
    return static_cast<int>(g.size());
}

// Signed area along n: a face turned the other way is subtracted, so one number checks both
// coverage and direction.
float area_along(const Mesh *mesh, Vec3 n) {
    float sum = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        Vec3 p0 = mesh->vertices[face.v[0]].pos, p1 = mesh->vertices[face.v[1]].pos,
             p2 = mesh->vertices[face.v[2]].pos;
        sum += geo::dot(geo::cross(geo::sub(p2, p0), geo::sub(p1, p0)), n) * 0.5f;
    }
    return sum;
}

TEST(MeshMerge, SquareAndCube) {
    Mesh *square = fixture_grid(1);
    Vec3 n = square->faces[0].normal;
    Mesh *merged = mesh_merge_coplanar(square);
    EXPECT_EQ(merged->face_count, 2);
    EXPECT_EQ(merged->vertex_count, 4);
    EXPECT_NEAR(area_along(merged, n), 1.0f, 1e-5f);
    mesh_destroy(merged);
    mesh_destroy(square);

    Mesh *cube = mesh_new();
    meshgen_box(cube, 2, 2, 2);
    mesh_link_faces(cube);
    // Merging groups faces by their normals, so these must be computed before it runs.
    mesh_compute_normals(cube, -1);
    merged = mesh_merge_coplanar(cube);
    // Six sides with four corners each. Regions do not share vertices in the output, even where
    // they meet at a cube edge.
    EXPECT_EQ(merged->vertex_count, 24);
    EXPECT_EQ(merged->face_count, 12);
    // The region numbers are read from the source cube; the merged faces themselves have group 0.
    EXPECT_EQ(count_groups(cube), 6);
    for (int32_t f = 0; f < merged->face_count; f++) {
        EXPECT_EQ(merged->faces[f].group, 0);
        // Every new face faces the way its region did.
        bool matches = false;
        for (int32_t g = 0; g < cube->face_count; g++)
            if (geo::dot(cube->faces[g].normal, merged->faces[f].normal) > 0.999f) matches = true;
        EXPECT_TRUE(matches);
    }
    mesh_destroy(merged);
    mesh_destroy(cube);
}

TEST(MeshMerge, SliversBecomeFewFacesKeepingEdgePoints) {
    // A 4 x 4 grid: 32 faces of one plane, 12 outline points of which 8 lie
    // inside edges; they stay so neighbours still meet them.
    Mesh *grid = fixture_grid(4);
    Vec3 n = grid->faces[0].normal;
    Mesh *merged = mesh_merge_coplanar(grid);
    // Of the 25 grid points the 9 inner ones vanish. The outline keeps 16, four corners and three
    // points within each side, and cutting it takes 16 - 2 = 14 faces.
    EXPECT_EQ(merged->vertex_count, 16);
    EXPECT_EQ(merged->face_count, 14);
    EXPECT_NEAR(area_along(merged, n), 16.0f, 1e-4f);
    mesh_destroy(merged);
    mesh_destroy(grid);
}

TEST(MeshMerge, SquareWithHole) {
    // A 3 x 3 grid without its middle square: one region with two loops.
    Mesh *grid = fixture_grid(3);
    for (int32_t f = 0; f < grid->face_count; f++) {
        float cx = 0, cz = 0;
        for (int k = 0; k < 3; k++) {
            cx += grid->vertices[grid->faces[f].v[k]].pos.x / 3;
            cz += grid->vertices[grid->faces[f].v[k]].pos.z / 3;
        }
        // Both triangles of the middle square have their centroid between 1 and 2 on each axis.
        // The zero normal only marks them for removal.
        if (cx > 1 && cx < 2 && cz > 1 && cz < 2) grid->faces[f].normal = {0, 0, 0};
    }
    // Faces with a zero normal join any flood: drop them from the mesh instead.
    int32_t kept = 0;
    // Compacts in place. The write position is at most f, so no face is overwritten before it has
    // been read.
    for (int32_t f = 0; f < grid->face_count; f++)
        if (geo::length(grid->faces[f].normal) > 0.5f) grid->faces[kept++] = grid->faces[f];
    grid->face_count = kept;
    // Read after the compaction, so that face 0 is one that survived.
    Vec3 n = grid->faces[0].normal;
    mesh_triangulation_flipped = 0;
    Mesh *merged = mesh_merge_coplanar(grid);
    // Nine unit squares less the middle one.
    EXPECT_NEAR(area_along(merged, n), 8.0f, 1e-4f);
    // The outline keeps its collinear edge points, so a fan may leave
    // zero-area slivers along an edge; no face points the other way.
    for (int32_t f = 0; f < merged->face_count; f++) EXPECT_GT(geo::dot(merged->faces[f].normal, n), -1e-3f);
    EXPECT_EQ(mesh_triangulation_flipped, 0);
    mesh_destroy(merged);
    mesh_destroy(grid);
}

TEST(MeshMerge, UnreachedDegenerateFaceIsLeftOut) {
    Mesh *mesh =
        fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 0, 1}}, {{0, 2, 1}, {3, 5, 4}});
    // A face without a normal starts no region, and this one shares no vertex with face 0, so no
    // flood reaches it. It keeps group 0 and is left out together with its three vertices.
    mesh->faces[1].normal = {0, 0, 0};
    Mesh *merged = mesh_merge_coplanar(mesh);
    EXPECT_EQ(merged->face_count, 1);
    EXPECT_EQ(merged->vertex_count, 3);
    EXPECT_EQ(mesh->faces[0].group, 1);
    EXPECT_EQ(mesh->faces[1].group, 0);
    mesh_destroy(merged);
    mesh_destroy(mesh);
}

// The two triangles share no vertex index until the weld joins the ends of the diagonal. Only then
// can the merge see one square with four corners.
TEST(MeshMerge, WeldThenMerge) {
    Mesh *mesh = split_square(0.0f);
    Mesh *out = mesh_weld_and_merge_coplanar(mesh);
    EXPECT_EQ(out->vertex_count, 4);
    EXPECT_EQ(out->face_count, 2);
    mesh_destroy(out);
    mesh_destroy(mesh);
}

}  // namespace
