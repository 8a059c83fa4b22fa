// Shadow volumes: edge quads and caps of closed and open meshes, the two edge
// matching modes, the per-frame refresh, edge lookup and the placeholder cube.
#include "render/shadow_volume.h"

#include <cstring>
#include <set>
#include <vector>

#include "geometry/mesh.h"
#include "mesh_object_fixture.h"

namespace {

// Small meshes go through robj_build_shadow_volume, and the vertex and index buffers that come out
// are read back and compared with the mesh. The layout under test puts four vertices per edge
// first, then three cap vertices per face. Two parallel arrays, source_vertex and source_face, say
// which mesh vertex and which face normal each volume vertex came from. The per-frame upload
// relies on that mapping, so the build must run before any robj_upload_mesh_frame.
class ShadowVolumeTest : public MeshObjectTest {
  protected:
    // One triangle (0, 1, 2) in the z = 0 plane, normal (0, 0, 1), plus unused vertices.
    Mesh *triangles(int32_t vertex_count, int32_t face_count) {
        Mesh *m = mesh_new();
        mesh_alloc(m, vertex_count, face_count);
        m->vertices[1].pos = {1, 0, 0};
        m->vertices[2].pos = {0, 1, 0};
        // Every face gets the same three corners, so a test that wants a different second face
        // rewrites its indices. The vertex count can grow without changing the shape, which lets a
        // test choose the edge matching mode by count alone.
        for (int32_t k = 0; k < face_count; k++) {
            m->faces[k].v[0] = 0;
            m->faces[k].v[1] = 1;
            m->faces[k].v[2] = 2;
            m->faces[k].normal = {0, 0, 1};
        }
        meshes.push_back(m);
        return m;
    }
    RenderObject *volume(const Mesh *m, uint32_t flags = ROBJ_STATIC | ROBJ_NORMAL | ROBJ_UV0 | ROBJ_POSITION) {
        RenderObject *o = robj_init(new RenderObject());
        made.push_back(o);
        robj_build_shadow_volume(o, m, flags);
        return o;
    }
    // Position (3), normal (3) and first pair (2) of vertex i of a kind-5 volume.
    std::vector<float> vertex(RenderObject *o, int32_t i, int32_t target = 0) { return floats(o, i, 0, 8, target); }
};

TEST_F(ShadowVolumeTest, ClosedCubeHasTwoFacesOnEveryEdge) {
    Mesh *m = box();
    RenderObject *o = volume(m);
    // 18 edges x 4 + 12 faces x 3 = 108 vertices, and 18 x 6 + 12 x 3 = 144 indices.
    ASSERT_EQ(o->vertex_count, 108);
    ASSERT_EQ(o->index_count, 144);
    EXPECT_EQ(o->kind, ROBJ_KIND_LIT);
    EXPECT_EQ(o->has_batches, 0);
    ASSERT_TRUE(o->source_vertex && o->source_face);
    for (int32_t e = 0; e < 18; e++) {
        // Within an edge's four vertices the first two belong to the face that walks the edge from
        // a to b, and the last two to the face that walks it from b to a. A closed mesh has both,
        // so f2 is never negative here.
        int32_t f1 = o->source_face[4 * e], f2 = o->source_face[4 * e + 2];
        ASSERT_GE(f2, 0) << "edge " << e;
        int32_t a = o->source_vertex[4 * e], b = o->source_vertex[4 * e + 1];
        EXPECT_EQ(robj_find_edge_face(m, a, b), f1);
        EXPECT_EQ(robj_find_edge_face(m, b, a), f2);
        for (int32_t j = 0; j < 4; j++)
            EXPECT_EQ(vertex(o, 4 * e + j)[6], 1.0f) << "edge " << e << " vertex " << j;
        // The far pair must carry the second face's own normal, unlike an open edge, which has no
        // second face to take it from.
        Vec3 n2 = m->faces[f2].normal;
        std::vector<float> far = vertex(o, 4 * e + 3);
        EXPECT_EQ((std::vector<float>{far[3], far[4], far[5]}), (std::vector<float>{n2.x, n2.y, n2.z}));
    }
    // Caps: the face's corners with its negated normal and v = 1, wound the other way.
    std::vector<float> cap = vertex(o, 72 + 3 * 4 + 1);
    // Edge vertices end at 18 x 4 = 72, so face 4's cap starts at 72 + 12 = 84 and the vertex read
    // is its corner 1. Cap vertices keep the face's corner order; only the indices turn the
    // winding round.
    Vec3 p = m->vertices[m->faces[4].v[1]].pos, n = m->faces[4].normal;
    EXPECT_EQ(cap, (std::vector<float>{p.x, p.y, p.z, -n.x, -n.y, -n.z, 1, 1}));
    std::vector<uint32_t> ix = indices(o);
    // Indices 6 to 11 are edge 1: two triangles over its vertices 4 to 7, both starting from
    // vertex 4.
    EXPECT_EQ((std::vector<uint32_t>{ix[6], ix[7], ix[8], ix[9], ix[10], ix[11]}),
              (std::vector<uint32_t>{4, 6, 5, 4, 7, 6}));
    // Cap indices start at 18 x 6 = 108. Face 1's cap owns vertices 75 to 77, and swapping the
    // last two gives the reversed winding.
    EXPECT_EQ((std::vector<uint32_t>{ix[108 + 3], ix[109 + 3], ix[110 + 3]}), (std::vector<uint32_t>{75, 77, 76}));
}

TEST_F(ShadowVolumeTest, OpenEdgesTakeTheNegatedNormalOnTheFarSide) {
    Mesh *m = triangles(3, 1);
    RenderObject *o = volume(m);
    // 3 edges x 4 + 3 cap vertices = 15, and 3 x 6 + 3 = 21 indices.
    ASSERT_EQ(o->vertex_count, 15);
    ASSERT_EQ(o->index_count, 21);
    for (int32_t e = 0; e < 3; e++) {
        EXPECT_EQ(vertex(o, 4 * e).at(5), 1.0f);
        EXPECT_EQ(vertex(o, 4 * e).at(6), 1.0f);
        for (int32_t j = 2; j < 4; j++) {
            std::vector<float> v = vertex(o, 4 * e + j);
            EXPECT_EQ((std::vector<float>{v[3], v[4], v[5], v[6], v[7]}), (std::vector<float>{0, 0, -1, 0, 0}));
            // A negative source_face means the negated normal of face -(value) - 1. Here -1 stands
            // for face 0, which a plain minus sign could not tell from face 0 itself.
            EXPECT_EQ(o->source_face[4 * e + j], -1);
        }
    }
    // Edge 0 is (0, 1) as the face walks it.
    EXPECT_EQ(o->source_vertex[0], 0);
    // The four source vertices run a, b, b, a, so the far pair goes back along the edge.
    EXPECT_EQ(o->source_vertex[1], 1);
    EXPECT_EQ(o->source_vertex[2], 1);
    EXPECT_EQ(o->source_vertex[3], 0);
}

TEST_F(ShadowVolumeTest, LargeMeshesSearchEdgesAndKeepDegenerateFaces) {
    // Face 1 (0, 0, 1) is degenerate: the matrix mode skips its edges, the
    // search mode adds its edge (0, 0); its cap is kept either way.
    struct Case {
        int32_t vertices, edges;
    } cases[] = {{SHADOW_MATRIX_LIMIT - 1, 3}, {SHADOW_MATRIX_LIMIT, 4}};
    // With 3 edges the volume has 4 x 3 + 6 = 18 vertices and 24 indices; with 4 edges it has 22
    // and 30. The 6 is two caps of three, the degenerate one included.
    for (const Case &c : cases) {
        Mesh *m = triangles(c.vertices, 2);
        m->faces[1].v[1] = 0;
        m->faces[1].v[2] = 1;
        RenderObject *o = volume(m);
        EXPECT_EQ(o->vertex_count, 4 * c.edges + 6) << c.vertices;
        EXPECT_EQ(o->index_count, 6 * c.edges + 6) << c.vertices;
    }
}

TEST_F(ShadowVolumeTest, BadMeshesLeaveTheObjectAlone) {
    Mesh *m = triangles(3, 1);
    // With three vertices, index 3 is the first one out of range.
    m->faces[0].v[2] = 3;
    RenderObject *o = volume(m);
    EXPECT_EQ(o->vertex_buffer, nullptr);
    EXPECT_EQ(o->source_vertex, nullptr);
    m->faces[0].v[2] = 2;
    m->vertex_count = -1;
    RenderObject *n = volume(m);
    // The count is put back because the fixture's list still holds this mesh.
    m->vertex_count = 3;
    EXPECT_EQ(n->vertex_buffer, nullptr);
}

TEST_F(ShadowVolumeTest, FrameUploadMovesOnlyTheVerticesOfTheMovedMeshVertex) {
    Mesh *m = box();
    RenderObject *o = volume(m, ROBJ_FRAMES | ROBJ_SHADOW_VOLUME | ROBJ_NORMAL | ROBJ_UV0 | ROBJ_POSITION);
    ASSERT_EQ(o->frame_count, 1);
    std::vector<std::vector<float>> before;
    for (int32_t i = 0; i < o->vertex_count; i++)
        before.push_back(vertex(o, i));
    m->vertices[5].pos = {7, 8, 9};
    // Frame 0 goes to the main vertex buffer, the one `vertex` reads by default. Only a position
    // changed, so the other vertices must match on all eight floats.
    robj_upload_mesh_frame(o, 0, m);
    int32_t moved = 0;
    for (int32_t i = 0; i < o->vertex_count; i++) {
        std::vector<float> v = vertex(o, i);
        if (o->source_vertex[i] == 5) {
            moved++;
            EXPECT_EQ((std::vector<float>{v[0], v[1], v[2]}), (std::vector<float>{7, 8, 9}));
        } else {
            EXPECT_EQ(v, before[i]) << "vertex " << i;
        }
    }
    // Without this count the loop would also pass if no volume vertex came from mesh vertex 5.
    EXPECT_GE(moved, 2);

    // A frame buffer receives positions and normals, negated for caps.
    m->faces[3].normal = {0, 1, 0};
    // The -4 looked for below is face 3 in its negated form, -(3 + 1). Negating the zero
    // components may give -0, which still compares equal to 0.
    robj_upload_mesh_frame(o, 1, m);
    for (int32_t i = 0; i < o->vertex_count; i++)
        if (o->source_face[i] == -4) {
            std::vector<float> v = vertex(o, i, 1);
            EXPECT_EQ((std::vector<float>{v[3], v[4], v[5]}), (std::vector<float>{0, -1, 0}));
        }
}

TEST_F(ShadowVolumeTest, FindEdgeFaceFollowsTheWindingDirection) {
    Mesh *m = box();
    // Faces 0 (0, 1, 2) and 1 (0, 2, 3) share the diagonal 0-2 in opposite directions.
    EXPECT_EQ(robj_find_edge_face(m, 2, 0), 0);
    // The face returned is the one whose winding runs from the first vertex to the second: face 0
    // closes with 2 to 0, face 1 opens with 0 to 2. A pair that no face walks gives -1.
    EXPECT_EQ(robj_find_edge_face(m, 0, 2), 1);
    EXPECT_EQ(robj_find_edge_face(m, 0, 6), -1);
}

TEST_F(ShadowVolumeTest, PlaceholderIsAWhiteUnitCubeWithItsOwnEffect) {
    RenderObject *o = robj_init(new RenderObject());
    made.push_back(o);
    robj_create_placeholder(o);
    EXPECT_EQ(o->kind, ROBJ_KIND_COLOURED_TEXTURED);
    EXPECT_EQ(o->vertex_count, 8);
    EXPECT_EQ(o->index_count, 36);
    EXPECT_TRUE(o->flags & ROBJ_OWN_EFFECT);
    ASSERT_TRUE(robj_lock_vertices(o));
    float p[3];
    uint32_t colour;
    // Both values are copied out before the unlock, as the locked pointer is good only until then.
    // The colour follows the three position floats, at byte 12.
    memcpy(p, o->locked_vertices + 6 * o->stride, sizeof p);
    memcpy(&colour, o->locked_vertices + 6 * o->stride + 12, 4);
    robj_unlock_vertices(o);
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2]}), (std::vector<float>{0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(colour, 0xFFFFFFFFu);
}

}  // namespace
