/*
 * Fills fixed-capacity mesh builders from small fixture meshes and checks what comes out, by
 * counts, indices and normals. A source mesh enters through a plain or transformed append, a split
 * into parts or a welded merge, and can leave as a separate mesh. Neighbour links are built from
 * the faces already in the builder, and the coplanar flood then walks those links, so append, link
 * and flood run in that order. Setting both counts to zero reuses a builder without clearing its
 * storage. Source meshes stay owned by the test, which destroys them itself.
 */
#include "geometry/mesh_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_primitives.h"
#include "geometry_fixtures.h"

namespace {

// Ties init and free to a scope, so a failed ASSERT, which returns from the test early, still
// releases the builder's storage. The arguments are the vertex and face capacities.
struct Builder {
    MeshBuilder b;
    Builder(int32_t v, int32_t f) { meshop_builder_init(v, &b, f); }
    ~Builder() { meshop_builder_free(&b); }
};

TEST(MeshBuilder, AppendOffsetsAndClearsUnwrittenFields) {
    Builder builder(100, 100);
    Mesh *square = fixture_grid(1);
    for (int32_t f = 0; f < square->face_count; f++) {
        square->faces[f].texture2 = 7;
        square->faces[f].mode = 2;
        square->faces[f].lightmap_block = 5;
    }
    fixture_identity_transform(square);
    ASSERT_TRUE(meshop_builder_append_transformed(&builder.b, square));
    EXPECT_EQ(builder.b.faces[1].texture2, 7);
    // Reuse: the untransformed append leaves none of the earlier values behind.
    builder.b.vertex_count = 0;
    // Only the counts are reset. The old face records, with texture2 at 7, are still in the
    // storage, so the zeros expected below must be written by the append itself.
    builder.b.face_count = 0;
    ASSERT_TRUE(meshop_builder_append(&builder.b, square));
    ASSERT_TRUE(meshop_builder_append(&builder.b, square));
    EXPECT_EQ(builder.b.vertex_count, 8);
    EXPECT_EQ(builder.b.face_count, 4);
    // Face 3 is face 1 of the second copy. The first copy holds vertices 0 to 3, so the second
    // copy's indices are raised by 4.
    for (int k = 0; k < 3; k++) EXPECT_EQ(builder.b.faces[3].v[k], square->faces[1].v[k] + 4);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(builder.b.faces[f].texture2, 0);
        EXPECT_EQ(builder.b.faces[f].mode, 0);
        EXPECT_EQ(builder.b.faces[f].lightmap_block, 0);
    }
    Mesh *out = meshop_builder_to_mesh(&builder.b);
    EXPECT_EQ(out->vertex_count, 8);
    // Corner pointers have to refer to the new mesh's own vertex array, not to the builder, which
    // is freed separately.
    EXPECT_EQ(out->faces[3].vp[0], &out->vertices[out->faces[3].v[0]]);
    mesh_destroy(out);

    Builder empty(4, 4);
    out = meshop_builder_to_mesh(&empty.b);
    EXPECT_EQ(out->vertex_count, 0);
    EXPECT_EQ(out->face_count, 0);
    mesh_destroy(out);
    mesh_destroy(square);
}

TEST(MeshBuilder, FullBuilderFailsCleanly) {
    // Room for 5 vertices: the first square takes 4, and the second would need 8. Each refused
    // call must leave the counts at 4 and 2, so a caller can go on using what is already there.
    Builder builder(5, 100);
    Mesh *square = fixture_grid(1);
    ASSERT_TRUE(meshop_builder_append(&builder.b, square));
    EXPECT_FALSE(meshop_builder_append(&builder.b, square));
    EXPECT_FALSE(meshop_split_parts_into_builder(&builder.b, square));
    // This call reports failure as -1 and success as 0, unlike its bool neighbours, so it must not
    // be tested as a truth value.
    EXPECT_EQ(meshop_split_parts(&builder.b, square), -1);
    EXPECT_FALSE(meshop_builder_merge_welded(square, &builder.b, 0.01f));
    EXPECT_EQ(builder.b.vertex_count, 4);
    EXPECT_EQ(builder.b.face_count, 2);
    mesh_destroy(square);
}

TEST(MeshBuilder, SplitIntoSingleFacesShiftsUv) {
    struct Case {
        float min_u;
        float expected;
    };
    // The expected shift is the lowest u cut towards zero, plus one: 0.3 - (0 + 1) = -0.7, 2.0 -
    // (2 + 1) = -1.0 and -0.3 - (0 + 1) = -1.3. Rounding down instead would leave the last one at
    // -0.3.
    const Case cases[] = {{0.3f, -0.7f}, {2.0f, -1.0f}, {-0.3f, -1.3f}};
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 2, 1}, {1, 2, 3}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.min_u);
        for (int32_t i = 0; i < 4; i++) mesh->vertices[i].uv[0] = c.min_u + 0.25f * static_cast<float>(i);
        Builder builder(100, 100);
        ASSERT_TRUE(meshop_split_parts_into_builder(&builder.b, mesh));
        // Each triangle becomes a part with three corners of its own, so the two shared vertices
        // are duplicated and 4 become 6. Part numbers start at 1 and are written to the source
        // mesh.
        EXPECT_EQ(builder.b.vertex_count, 6);
        EXPECT_EQ(builder.b.face_count, 2);
        EXPECT_EQ(mesh->faces[0].part, 1);
        EXPECT_EQ(mesh->faces[1].part, 2);
        // Face 0's lowest corner is vertex 0, appended first.
        EXPECT_NEAR(builder.b.vertices[0].uv[0], c.expected, 1e-5f);
        EXPECT_EQ(builder.b.faces[1].v[0], 3);
    }
    mesh_destroy(mesh);
}

TEST(MeshBuilder, CubeSplitsIntoSixPlanes) {
    Mesh *cube = mesh_new();
    meshgen_box(cube, 2, 2, 2);
    mesh_link_faces(cube);
    mesh_compute_normals(cube, -1);
    Builder builder(100, 100);
    ASSERT_EQ(meshop_split_parts(&builder.b, cube), 0);
    EXPECT_EQ(builder.b.vertex_count, 24);
    EXPECT_EQ(builder.b.face_count, 12);
    // Parts are numbered 1 to 6, so slot 0 stays empty. The two ASSERTs in the loop keep the index
    // inside the vector.
    std::vector<std::set<int32_t>> by_part(7);
    for (int32_t f = 0; f < 12; f++) {
        int p = builder.b.faces[f].part;
        ASSERT_GE(p, 1);
        ASSERT_LE(p, 6);
        for (int k = 0; k < 3; k++) by_part[p].insert(builder.b.faces[f].v[k]);
    }
    // Two triangles have six corners and share the two on their diagonal, which leaves 4 vertices
    // per side. With 24 in total, no vertex is shared between sides.
    for (int p = 1; p <= 6; p++) EXPECT_EQ(by_part[p].size(), 4u);
    mesh_destroy(cube);
}

TEST(MeshBuilder, NeighbourLinks) {
    // Faces 0 and 1 share edge 1-2 in opposite directions; face 2 uses edge
    // 0-1 the same way as face 0.
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 0, -1}},
                              {{0, 1, 2}, {2, 1, 3}, {0, 1, 4}});
    Builder builder(100, 100);
    ASSERT_TRUE(meshop_builder_append(&builder.b, mesh));
    // A neighbour must run along the edge the other way: face 0 goes from 1 to 2, face 1 from 2 to
    // 1. Face 2 goes from 0 to 1 just like face 0, so that edge gives -1.
    EXPECT_EQ(meshop_find_edge_neighbour_12(&builder.b, 0), 1);
    EXPECT_EQ(meshop_find_edge_neighbour_01(&builder.b, 1), 0);
    EXPECT_EQ(meshop_find_edge_neighbour_01(&builder.b, 0), -1);
    meshop_link_neighbours(&builder.b);
    // The table is flat, three entries per face: face * 3 + edge, where edge 0 is 0-1, 1 is 1-2
    // and 2 is 2-0.
    EXPECT_EQ(builder.b.neighbours[0 * 3 + 1], 1);
    EXPECT_EQ(builder.b.neighbours[1 * 3 + 0], 0);
    EXPECT_EQ(builder.b.neighbours[0 * 3 + 0], -1);
    EXPECT_EQ(builder.b.neighbours[2 * 3 + 0], -1);
    EXPECT_EQ(builder.b.faces[0].nb[1], 1);
    mesh_destroy(mesh);
}

TEST(MeshBuilder, NeighboursAndFloodBeyond32767Faces) {
    Mesh *grid = fixture_large_grid(130);  // 33,800 faces, 17,161 vertices
    Builder builder(40000, 40000);
    ASSERT_TRUE(meshop_builder_append(&builder.b, grid));
    meshop_builder_link_faces(&builder.b);
    meshop_link_neighbours(&builder.b);
    const int32_t last = builder.b.face_count - 1;
    int32_t across = builder.b.neighbours[static_cast<size_t>(last) * 3 + 0];
    int32_t across2 = builder.b.neighbours[static_cast<size_t>(last) * 3 + 2];
    // A face number above 32767 does not fit a signed 16-bit link, so the flood depends on the
    // wide table. Taking the larger of the two links lets one of them be -1.
    EXPECT_GT(std::max(across, across2), 32767);
    // One flat region: the flood reaches every face through the wide links.
    for (int32_t f = 0; f < builder.b.face_count; f++) builder.b.faces[f].group = 0;
    meshop_flood_coplanar(&builder.b, 0, 0, 1);
    int32_t reached = 0;
    for (int32_t f = 0; f < builder.b.face_count; f++) reached += builder.b.faces[f].group == 1;
    EXPECT_EQ(reached, builder.b.face_count);
    mesh_destroy(grid);
}

TEST(MeshBuilder, FloodStopsAtTiltedFace) {
    // A 2 x 2 grid; face 1 is tilted, the faces beyond it are flat again.
    Builder builder(100, 100);
    Mesh *more = fixture_large_grid(2);
    ASSERT_TRUE(meshop_builder_append(&builder.b, more));
    meshop_link_neighbours(&builder.b);
    for (int32_t f = 0; f < builder.b.face_count; f++) builder.b.faces[f].group = 0;
    // Set by hand after linking, and of unit length (0.64 + 0.36 = 1). Positions and links are
    // unchanged, so only the normal can stop the flood here.
    builder.b.faces[1].normal = {0.0f, -0.8f, 0.6f};
    meshop_flood_coplanar(&builder.b, 0, 0, 3);
    EXPECT_EQ(builder.b.faces[0].group, 3);
    EXPECT_EQ(builder.b.faces[1].group, 0);
    mesh_destroy(more);
}

TEST(MeshBuilder, WeldedMergeSharesVerticesAndDropsBadFaces) {
    Builder builder(100, 100);
    Mesh *a = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 1}});
    ASSERT_TRUE(meshop_builder_merge_welded(a, &builder.b, 0.01f));
    EXPECT_EQ(builder.b.vertex_count, 3);
    EXPECT_EQ(builder.b.face_count, 1);
    // Shares two corners; its third corner is new. A second face collapses onto
    // builder vertices 0 and 1 (within the distance) and is dropped; a third
    // faces against its own normal once placed on the shared corners.
    Mesh *b = fixture_mesh({{1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0.001f, 0, 0}, {0.002f, 0, 0}, {0.5f, 0, 0.5f}},
                           {{0, 1, 2}, {3, 4, 0}});
    b->position = {0, 0, 0};
    Vec3 up = b->faces[0].normal;
    ASSERT_TRUE(meshop_builder_merge_welded(b, &builder.b, 0.01f));
    // The corners at 0.001 and 0.002 both lie within 0.01 of builder vertex 0, so the second face
    // would use that vertex twice and has no area. Only the first face is added.
    EXPECT_EQ(builder.b.face_count, 2);
    EXPECT_EQ(builder.b.faces[1].v[0], 1);
    EXPECT_EQ(builder.b.faces[1].v[1], 2);
    EXPECT_NEAR(geo::dot(builder.b.faces[1].normal, up), 1.0f, 1e-5f);
    for (int k = 0; k < 6; k++) EXPECT_EQ(builder.b.faces[1].uv[k], 0.0f);
    // Back-facing: a thin face whose third corner snaps onto a builder
    // vertex on the other side of its first edge turns over and is dropped.
    Builder other(100, 100);
    const Vec3 pool[] = {{1, 0, 0}, {0, 0, 1}, {0.49f, 0, 0.49f}};
    for (const Vec3 &p : pool) other.b.vertices[other.b.vertex_count++].pos = p;
    // The third corner is about 0.028 from the pool vertex, inside the 0.05 distance. Its x + z
    // drops from 1.02 to 0.98, across the edge line x + z = 1, which reverses the winding.
    Mesh *c = fixture_mesh({{1, 0, 0}, {0, 0, 1}, {0.51f, 0, 0.51f}}, {{0, 1, 2}});
    ASSERT_TRUE(meshop_builder_merge_welded(c, &other.b, 0.05f));
    EXPECT_EQ(other.b.vertex_count, 3);
    EXPECT_EQ(other.b.face_count, 0);
    mesh_destroy(a);
    mesh_destroy(b);
    mesh_destroy(c);
}

TEST(MeshBuilder, WeldedMergeFreesTheMorphFrames) {
    Builder builder(100, 100);
    Mesh *a = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 1}});
    ASSERT_TRUE(mesh_alloc_frame(a, 0));
    ASSERT_TRUE(mesh_alloc_frame(a, 1));
    ASSERT_TRUE(meshop_builder_merge_welded(a, &builder.b, 0.01f));
    // The merge releases the source's frames. The count and pointers must be cleared with them, or
    // mesh_destroy would meet freed memory.
    EXPECT_EQ(a->frame_count, 0);
    EXPECT_EQ(a->frames[0], nullptr);
    EXPECT_EQ(a->frames[1], nullptr);
    mesh_destroy(a);
}

TEST(MeshBuilder, WeldedMergeAfterReuseSeesTheNewVertices) {
    Builder builder(100, 100);
    Mesh *a = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 1}});
    Mesh *b = fixture_mesh({{5, 0, 0}, {6, 0, 0}, {5, 0, 1}}, {{0, 2, 1}});
    ASSERT_TRUE(meshop_builder_merge_welded(a, &builder.b, 0.01f));
    builder.b.vertex_count = 0;
    builder.b.face_count = 0;
    ASSERT_TRUE(meshop_builder_append(&builder.b, b));
    ASSERT_TRUE(meshop_builder_merge_welded(b, &builder.b, 0.01f));
    // The three corners must weld to the vertices just appended, not to positions left from the
    // first merge. The repeated face is still added, giving 2.
    EXPECT_EQ(builder.b.vertex_count, 3);
    EXPECT_EQ(builder.b.face_count, 2);
    mesh_destroy(a);
    mesh_destroy(b);
}

TEST(MeshBuilder, FaceNormalFallsBackToAnotherCorner) {
    MeshVertex v[3] = {};
    v[0].pos = {0, 0, 0};
    v[1].pos = {0, 0, 0.5f};  // on the line through the other two
    v[2].pos = {0, 0, 1};
    MeshFace face = {};
    face.v[0] = 0;
    face.v[1] = 1;
    face.v[2] = 2;
    EXPECT_FALSE(meshop_face_normal_from_positions(v, &face));
    v[1].pos = {0.0005f, 0, 0};  // too close to corner 0: another corner serves
    EXPECT_TRUE(meshop_face_normal_from_positions(v, &face));
    v[1].pos = {1, 0, 0};
    EXPECT_TRUE(meshop_face_normal_from_positions(v, &face));
    EXPECT_NEAR(geo::length(face.normal), 1.0f, 1e-6f);
}

}  // namespace
