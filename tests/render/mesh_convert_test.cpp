// Mesh to render object conversion: split and shared vertices, batch grouping
// and ordering, lightmap atlas coordinates, handedness, rejected faces, the
// plain 1:1 builder and the morph-frame upload.
#include "render/mesh_convert.h"

#include <cstring>
#include <memory>
#include <vector>

#include "geometry/mesh.h"
#include "mesh_object_fixture.h"

namespace {

// Builds small meshes by hand, turns them into render objects and reads the indices, raw vertex
// bytes and draw batches back to compare them with worked-out values. Meshes and objects made
// through the helpers are recorded in the base fixture's lists, which release them after the test.
// Lightmap blocks are appended to the renderer's list before a conversion, since faces refer to
// them by position in that list. The last two tests bypass the batch-building conversion and fill
// a fresh object straight from the mesh.
class MeshConvertTest : public MeshObjectTest {
  protected:
    Mesh *mesh(int32_t vertices, int32_t faces) {
        Mesh *m = mesh_new();
        mesh_alloc(m, vertices, faces);
        meshes.push_back(m);
        return m;
    }
    // Runs the conversion on the fixture's renderer. A null result means the mesh was rejected; it
    // is returned but not recorded, because teardown hands each recorded pointer to robj_release.
    RenderObject *convert(Mesh *m, uint32_t flags, LightmapBlock *const *blocks = nullptr) {
        RenderObject *o = r3d_mesh_to_object(s, m, flags, blocks);
        if (o)
            made.push_back(o);
        return o;
    }
    // Gives an initialised object tied to the renderer but without buffers, for tests that call
    // robj_from_mesh themselves. Recording it hands ownership to the fixture, which deletes it.
    RenderObject *fresh() {
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        made.push_back(o);
        return o;
    }
    // The order of calls matters: the first block added is block 0, the next block 1, and a face's
    // lightmap_block selects by that number. The slot is a separate value that ends up in the
    // batch.
    void add_block(int32_t slot, int32_t cell_x, int32_t cell_y, int32_t sub_x, int32_t sub_y, int32_t width) {
        LightmapBlock b{};
        b.slot = slot;
        b.cell_x = cell_x;
        b.cell_y = cell_y;
        b.sub_x = sub_x;
        b.sub_y = sub_y;
        b.width = width;
        list_lightmap_block_append(&s->lightmap_blocks, b);
    }

    // Copies the linked list from first to last so that tests can index it. The copies do not
    // follow later changes to the object.
    static std::vector<DrawBatch> batches(RenderObject *o) {
        std::vector<DrawBatch> out;
        for (ListNode<DrawBatch> *n = o->batches.first; n; n = n->next)
            out.push_back(n->value);
        return out;
    }
};

constexpr uint32_t PLAIN = ROBJ_POSITION | ROBJ_UV0 | ROBJ_NORMAL | ROBJ_UV_FROM_VERTICES;  // kind 5
// Kind 6, with lightmap atlas coordinates.
constexpr uint32_t k_lightmapped = ROBJ_POSITION | ROBJ_COLOUR | ROBJ_UV0 | ROBJ_UV_FROM_VERTICES | ROBJ_LIGHTMAP_UV;

// Without ROBJ_SHARED_VERTICES a mesh vertex is copied once for each group that uses it. The box
// has 8 vertices and 12 faces, so one group gives 8 vertices and 36 indices.
TEST_F(MeshConvertTest, SplitModeDuplicatesVerticesPerSmoothingGroup) {
    Mesh *one = box();
    RenderObject *a = convert(one, PLAIN);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->vertex_count, 8);
    EXPECT_EQ(a->index_count, 36);
    EXPECT_EQ(a->has_batches, 1);
    EXPECT_EQ(a->kind, ROBJ_KIND_LIT);

    // The two z sides (faces 0, 1, 10, 11) touch all 8 corners, and so do the others.
    Mesh *two = box();
    // Four faces go to group 0 and eight to group 1, which makes 12 and 24 indices. Both groups
    // use all 8 corners, hence 8 + 8 = 16 vertices below.
    for (int32_t k = 0; k < 12; k++)
        two->faces[k].group = (k == 0 || k == 1 || k == 10 || k == 11) ? 0 : 1;
    RenderObject *b = convert(two, PLAIN);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->vertex_count, 16);
    std::vector<DrawBatch> bs = batches(b);
    ASSERT_EQ(bs.size(), 2u);
    // With the textures alike, the groups alone separate the batches and the tag holds the group
    // number. The end index is exclusive, so batch 0 ends at 12 where batch 1 begins.
    EXPECT_EQ(bs[0].tag, 0);
    EXPECT_EQ(bs[0].first_index, 0);
    EXPECT_EQ(bs[0].end_index, 12);
    EXPECT_EQ(bs[1].tag, 1);
    EXPECT_EQ(bs[1].first_index, 12);
    EXPECT_EQ(bs[1].end_index, 36);
    // Group 1 indexes only its own copies, 8..15, at the same positions.
    std::vector<uint32_t> ix = indices(b);
    for (int32_t i = 12; i < 36; i++) {
        ASSERT_GE(ix[i], 8u);
        ASSERT_LT(ix[i], 16u);
    }
    // Face 2 is the first face of group 1, so its corners are indices 12 to 14. Looking up
    // positions through the new indices shows that the renumbering still leads to the right mesh
    // vertices.
    for (int32_t c = 0; c < 3; c++) {
        int32_t mesh_vertex = two->faces[2].v[c];
        Vec3 p = two->vertices[mesh_vertex].pos;
        EXPECT_EQ(floats(b, (int32_t)ix[12 + c], 0, 3), (std::vector<float>{p.x, p.y, p.z}));
    }

    // Shared mode keeps one vertex per mesh vertex and one batch, tag 0.
    RenderObject *c = convert(two, PLAIN | ROBJ_SHARED_VERTICES);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->vertex_count, 8);
    // The shared-vertices bit steers the conversion but is not stored in the object's flags, so
    // only PLAIN remains.
    EXPECT_EQ(c->flags, PLAIN);
    ASSERT_EQ(batches(c).size(), 1u);
    EXPECT_EQ(batches(c)[0].tag, 0);
}

// Pins down the batch order, which is neither the order of first use (5, 3, 9, 1) nor sorted by
// key. Draw order depends on it, so a change to the search shows up here.
TEST_F(MeshConvertTest, BatchGroupsFollowTheSearchOrder) {
    List<BatchGroup> map;
    // Later searches find 3 and 9 again although the walk from the group
    // found last (5) runs backward, away from them.
    for (uint32_t key : {5u, 3u, 9u, 1u, 3u, 9u, 1u, 5u})
        ASSERT_EQ(list_batch_group_find_or_add(&map, key)->key, key);
    // Eight lookups leave four groups, because a repeated key returns the group that is already
    // there.
    std::vector<uint32_t> order;
    for (ListNode<BatchGroup> *n = map.first; n; n = n->next)
        order.push_back(n->value.key);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 5, 3, 9}));
    // The map is local to this test and unknown to the fixture, so it is freed by hand.
    batch_group_map_free(&map);

    // The same order for faces whose textures arrive as 5, 3, 9, 1.
    Mesh *m = mesh(12, 4);
    // Each face gets three vertices of its own, 3k to 3k + 2, and a texture of its own. An index
    // therefore tells which face it came from, and each batch holds exactly one face.
    const int16_t textures[4] = {5, 3, 9, 1};
    for (int32_t k = 0; k < 4; k++) {
        for (int32_t c = 0; c < 3; c++)
            m->faces[k].v[c] = 3 * k + c;
        m->faces[k].texture = textures[k];
    }
    RenderObject *o = convert(m, PLAIN);
    ASSERT_TRUE(o);
    std::vector<DrawBatch> bs = batches(o);
    ASSERT_EQ(bs.size(), 4u);
    const int16_t expected[4] = {1, 5, 3, 9};
    // One face per batch means three indices each: batch 2, for example, covers indices 6 up to
    // but not including 9.
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(bs[i].texture, expected[i]);
        EXPECT_EQ(bs[i].first_index, 3 * i);
        EXPECT_EQ(bs[i].end_index, 3 * i + 3);
    }
    // The texture-1 face (face 3) is drawn first.
    EXPECT_EQ(indices(o)[0], 9u);
}

// The first vertex of a batch is one below its lowest index, but not below 0, and the end is one
// past its highest. Corners 10, 15, 20 give 9 to 21, and corners 0, 1, 2 give 0 to 3.
TEST_F(MeshConvertTest, BatchVertexRangeIsWidenedByOneBelow) {
    Mesh *m = mesh(22, 2);
    const int32_t corners[2][3] = {{10, 15, 20}, {0, 1, 2}};
    for (int32_t k = 0; k < 2; k++) {
        memcpy(m->faces[k].v, corners[k], sizeof corners[k]);
        // Different textures force the two faces into separate batches, so each range is computed
        // from one face.
        m->faces[k].texture = (int16_t)(k + 1);
        m->faces[k].mode = k == 0 ? 2 : 1;
    }
    // Shared mode keeps the mesh's vertex numbers, so the ranges can be read off the corners.
    // Split mode would number the used vertices anew and hide the gaps.
    RenderObject *o = convert(m, PLAIN | ROBJ_SHARED_VERTICES);
    ASSERT_TRUE(o);
    std::vector<DrawBatch> bs = batches(o);
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(bs[0].first_vertex, 9);
    EXPECT_EQ(bs[0].end_vertex, 21);
    EXPECT_EQ(bs[0].layer, 2);
    EXPECT_EQ(bs[1].first_vertex, 0);
    EXPECT_EQ(bs[1].end_vertex, 3);
    EXPECT_EQ(bs[1].layer, 1);
}

// A face's second coordinates are scaled by its block's width and moved to the block's place in
// the atlas. The batch then carries the block's slot, not its position in the list.
TEST_F(MeshConvertTest, LightmapCoordinatesLandInTheFacesAtlasBlock) {
    s->lightmap_cell_size = 16;
    add_block(4, 0, 0, 0, 0, 1);
    // Block 1 starts at x = 1 * 0.125 + 3 * 0.03125 = 0.21875 and y = 2 * 0.125 + 0.03125 =
    // 0.28125. Being two units wide it scales by 0.0625, so (0.5, 0.25) adds (0.03125, 0.015625)
    // and lands on (0.25, 0.296875).
    add_block(2, 1, 2, 3, 1, 2);
    Mesh *m = mesh(6, 2);
    for (int32_t k = 0; k < 2; k++)
        for (int32_t c = 0; c < 3; c++)
            m->faces[k].v[c] = 3 * k + c;
    m->faces[0].lightmap_block = 1;
    m->faces[1].lightmap_block = 2;  // equals the block count: block 0
    m->faces[0].texture = 7;
    // All vertices share one coordinate pair, so differences in the results come from the blocks
    // alone.
    for (int32_t i = 0; i < 6; i++) {
        m->vertices[i].uv2[0] = 0.5f;
        m->vertices[i].uv2[1] = 0.25f;
    }
    const uint32_t flags = ROBJ_STATIC | k_lightmapped;
    RenderObject *o = convert(m, flags);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->kind, ROBJ_KIND_LIGHTMAPPED);
    // Block 1: cell size 16 gives 0.125 per cell and 0.03125 per grid unit.
    EXPECT_EQ(floats(o, 0, 24, 2), (std::vector<float>{0.25f, 0.296875f}));
    // Block 0 at the origin, one unit wide.
    EXPECT_EQ(floats(o, 3, 24, 2), (std::vector<float>{0.015625f, 0.0078125f}));
    std::vector<DrawBatch> bs = batches(o);
    ASSERT_EQ(bs.size(), 2u);
    // The lightmap values 2 and 4 are the slots of blocks 1 and 0, in the order of faces 0 and 1.
    EXPECT_EQ(bs[0].texture, 7);
    EXPECT_EQ(bs[0].lightmap, 2);
    EXPECT_EQ(bs[1].texture, 0);
    EXPECT_EQ(bs[1].lightmap, 4);

    // A caller's table replaces the renderer's list.
    LightmapBlock own{};
    own.slot = 9;
    own.cell_x = 2;
    own.width = 4;
    // All three entries point at the same block, so whichever entry a face selects, it gets slot
    // 9.
    LightmapBlock *table[3] = {&own, &own, &own};
    RenderObject *t = convert(m, flags, table);
    ASSERT_TRUE(t);
    // Two cells give x = 0.25, and a width of four units scales by 0.125: 0.25 + 0.5 * 0.125 =
    // 0.3125, and 0.25 * 0.125 = 0.03125 for y.
    EXPECT_EQ(floats(t, 0, 24, 2), (std::vector<float>{0.3125f, 0.03125f}));
    EXPECT_EQ(batches(t)[0].lightmap, 9);

    // The light-vector coordinates of kind 7 come from the face's direction block.
    m->faces[0].direction_block = 1;
    // No table is passed, so the renderer's two blocks apply again. In this layout the pair at
    // byte 32 is the one placed through direction_block.
    RenderObject *v = convert(m, ROBJ_COLOUR | ROBJ_UV0 | ROBJ_UV2);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->kind, ROBJ_KIND_LIGHTMAP_BUMP);
    EXPECT_EQ(floats(v, 0, 32, 2), (std::vector<float>{0.25f, 0.296875f}));
    // Face 1 keeps the direction block it got at allocation and lands in block 0.
    EXPECT_EQ(floats(v, 3, 32, 2), (std::vector<float>{0.015625f, 0.0078125f}));
}

// The sign stored with each vertex tells whether the face's texture coordinates run one way round
// or the other.
TEST_F(MeshConvertTest, HandednessSignFollowsTheTextureWinding) {
    add_block(0, 0, 0, 0, 0, 1);
    Mesh *m = mesh(6, 2);
    // Three u, v pairs per face. The edges of face 0 are (1, 0) and (0, 1) with cross product 1;
    // those of face 1 are swapped, which gives -1.
    const float turning[2][6] = {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 1, 0}};
    for (int32_t k = 0; k < 2; k++) {
        for (int32_t c = 0; c < 3; c++)
            m->faces[k].v[c] = 3 * k + c;
        memcpy(m->faces[k].uv, turning[k], sizeof turning[k]);
    }
    RenderObject *o = convert(m, ROBJ_UV3 | ROBJ_UV2 | ROBJ_NORMAL | ROBJ_UV0);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->kind, ROBJ_KIND_PARALLAX);
    // Vertices 0 to 2 belong to face 0 and 3 to 5 to face 1. Byte 52 holds the sign, and the
    // second float stays 1 for both.
    for (int32_t c = 0; c < 3; c++) {
        EXPECT_EQ(floats(o, c, 52, 2), (std::vector<float>{1.0f, 1.0f}));
        EXPECT_EQ(floats(o, 3 + c, 52, 2), (std::vector<float>{-1.0f, 1.0f}));
    }
}

// Split mode takes colours from the mesh, while shared mode writes white. The kind with a second
// lightmap pair also forces the alpha to 255.
TEST_F(MeshConvertTest, ColoursAndSourceVerticesFollowTheMode) {
    add_block(0, 0, 0, 0, 0, 1);
    Mesh *m = mesh(4, 2);
    const int32_t corners[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (int32_t k = 0; k < 2; k++)
        memcpy(m->faces[k].v, corners[k], sizeof corners[k]);
    // Face 0 is put in the later group on purpose, so that group order and face order differ in
    // the source vertex check.
    m->faces[0].group = 1;
    for (int32_t i = 0; i < 4; i++) {
        const float colour[4] = {1.0f, 0.0f, 1.0f, 0.0f};
        memcpy(m->vertices[i].colour, colour, sizeof colour);
    }
    // Reads the packed colour at byte 12, which fits both kinds used here. A failed lock gives 0,
    // which matches none of the expected colours.
    auto colour_of = [&](RenderObject *o, int32_t i) {
        uint32_t word = 0;
        if (robj_lock_vertices(o)) {
            memcpy(&word, o->locked_vertices + (size_t)i * o->stride + 12, 4);
            robj_unlock_vertices(o);
        }
        return word;
    };
    struct Case {
        uint32_t flags;
        int32_t kind;
        uint32_t colour;
    } cases[] = {
        {ROBJ_KEEP_SOURCE | ROBJ_COLOUR | ROBJ_UV0, 3, 0x00FF00FFu},                // mesh colour
        {ROBJ_SHARED_VERTICES | ROBJ_COLOUR | ROBJ_UV0, 3, 0xFFFFFFFFu},            // white
        {ROBJ_KEEP_SOURCE | ROBJ_UV2 | ROBJ_COLOUR | ROBJ_UV0, 7, 0xFFFF00FFu},     // opaque mesh colour
        {ROBJ_SHARED_VERTICES | ROBJ_UV2 | ROBJ_COLOUR | ROBJ_UV0, 7, 0xFFFFFFFFu}, // white
    };
    // Vertex 0 may come from a different mesh vertex in each mode, which does not matter as all
    // four have the same colour.
    for (const Case &c : cases) {
        RenderObject *o = convert(m, c.flags);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, c.kind);
        EXPECT_EQ(colour_of(o, 0), c.colour) << std::hex << c.flags;
    }
    // Split mode: group 0 takes mesh vertices 1, 2, 3, then group 1 takes 0, 1, 2.
    RenderObject *o = convert(m, ROBJ_KEEP_SOURCE | ROBJ_NORMAL | ROBJ_UV0);
    ASSERT_TRUE(o && o->source_vertex);
    ASSERT_EQ(o->vertex_count, 6);
    // Mesh vertices 1 and 2 are used by both groups and appear twice, so four mesh vertices become
    // six.
    EXPECT_EQ(std::vector<int32_t>(o->source_vertex, o->source_vertex + 6), (std::vector<int32_t>{1, 2, 3, 0, 1, 2}));
}

// One row describes a single face that differs from an acceptable one in one respect. A vertex of
// 0 keeps the ordinary third corner.
struct RejectCase {
    const char *name;
    int32_t group, texture, texture2, layer, vertex;
    uint32_t flags;
};

// Values must fit the limits of the batch key: groups 0 to 7 in split mode, textures up to 1023
// and layers up to 3. With ROBJ_ENVIRONMENT the second texture is doubled first, so 600 becomes
// 1200 and is too large.
TEST_F(MeshConvertTest, FacesThatDoNotFitAreRejected) {
    const RejectCase cases[] = {
        {"group 8 in split mode", 8, 0, 0, 0, 0, PLAIN},
        {"negative group", -1, 0, 0, 0, 0, PLAIN},
        {"texture 1024", 0, 1024, 0, 0, 0, PLAIN},
        {"negative texture", 0, -1, 0, 0, 0, PLAIN},
        {"second texture 1024", 0, 0, 1024, 0, 0, PLAIN | ROBJ_UV1},
        {"doubled second texture over 10 bits", 0, 0, 600, 0, 0, PLAIN | ROBJ_UV1 | ROBJ_ENVIRONMENT},
        {"layer 4", 0, 0, 0, 4, 0, PLAIN},
        {"vertex outside the mesh", 0, 0, 0, 0, 3, PLAIN},
    };
    for (const RejectCase &c : cases) {
        Mesh *m = mesh(3, 1);
        m->faces[0].v[0] = 0;
        m->faces[0].v[1] = 1;
        // The mesh has vertices 0 to 2, so corner 3 is the first number outside it.
        m->faces[0].v[2] = c.vertex ? c.vertex : 2;
        m->faces[0].group = c.group;
        m->faces[0].texture = (int16_t)c.texture;
        m->faces[0].texture2 = (int16_t)c.texture2;
        m->faces[0].mode = (uint8_t)c.layer;
        // The count is taken first because a refused conversion must not leave a half-made object
        // in the global list.
        int32_t listed = render_object_list.count;
        EXPECT_EQ(convert(m, c.flags), nullptr) << c.name;
        EXPECT_EQ(render_object_list.count, listed) << c.name;
    }
    // Shared mode ignores the groups; the widest fields still fit.
    Mesh *m = mesh(3, 1);
    m->faces[0].v[0] = 0;
    m->faces[0].v[1] = 1;
    m->faces[0].v[2] = 2;
    // Split mode already refuses group 8, so accepting 12 shows that the group is not looked at
    // here. The second texture may be 1023 because nothing doubles it without ROBJ_ENVIRONMENT.
    m->faces[0].group = 12;
    m->faces[0].texture = 1023;
    m->faces[0].texture2 = 1023;
    m->faces[0].mode = 3;
    RenderObject *o = convert(m, PLAIN | ROBJ_UV1 | ROBJ_SHARED_VERTICES);
    ASSERT_TRUE(o);
    EXPECT_EQ(batches(o)[0].texture, 1023);
    EXPECT_EQ(batches(o)[0].texture2, 1023);
    EXPECT_EQ(batches(o)[0].layer, 3);
    // Lightmaps without any block cannot be placed.
    EXPECT_EQ(convert(m, k_lightmapped | ROBJ_SHARED_VERTICES), nullptr);
    // A mesh without faces gives no object.
    EXPECT_EQ(convert(mesh(3, 0), PLAIN), nullptr);
}

// The direct builder copies vertices and faces one to one and makes no batches. Coordinates come
// from the face corners here, so for a vertex shared by several faces the last one written stays.
TEST_F(MeshConvertTest, FromMeshTakesTransformedDataAndFaceCorners) {
    Mesh *m = box();
    for (int32_t i = 0; i < 8; i++) {
        // The transformed normal differs from the plain one, so the six floats read back show
        // which set was used.
        m->vertices[i].tpos = {(float)i, 10.0f, 0.0f};
        m->vertices[i].tnormal = {0.0f, 0.0f, 1.0f};
        m->vertices[i].normal = {1.0f, 0.0f, 0.0f};
    }
    RenderObject *o = fresh();
    robj_from_mesh(o, ROBJ_TRANSFORMED | ROBJ_NORMAL | ROBJ_UV0, m);  // kind 5, corners' coordinates
    EXPECT_EQ(o->vertex_count, 8);
    EXPECT_EQ(o->index_count, 36);
    EXPECT_EQ(o->has_batches, 0);
    EXPECT_EQ(floats(o, 3, 0, 6), (std::vector<float>{3, 10, 0, 0, 0, 1}));
    // Vertex 6 is last used by face 11 as its corner 1: (1, 1).
    EXPECT_EQ(floats(o, 6, 24, 2), (std::vector<float>{1, 1}));
    // Face 11 owns indices 33 to 35. Its middle corner is vertex 6, the one whose coordinates were
    // checked above.
    std::vector<uint32_t> ix = indices(o);
    EXPECT_EQ(ix[33], 4u);
    EXPECT_EQ(ix[34], 6u);
    EXPECT_EQ(ix[35], 5u);
}

// Upload target 0 is the main vertex buffer and target n is frame buffer n - 1, so two mesh frames
// need just one extra buffer.
TEST_F(MeshConvertTest, MorphFrameUploadWritesPositionsAndNormals) {
    Mesh *m = box();
    ASSERT_TRUE(mesh_alloc_frame(m, 0));
    ASSERT_TRUE(mesh_alloc_frame(m, 1));
    for (int32_t i = 0; i < 8; i++)
        for (int32_t f = 0; f < 2; f++) {
            // A frame is one flat array with MESH_FRAME_FLOATS values per vertex, the position
            // first and the normal after it. The y value is the frame number, which tells the two
            // uploads apart.
            float *d = m->frames[f] + i * MESH_FRAME_FLOATS;
            d[0] = (float)i;
            d[1] = (float)f;
            d[2] = 5.0f;
            d[3] = 0.0f;
            d[4] = 1.0f;
            d[5] = 0.0f;
        }
    RenderObject *o = fresh();
    robj_from_mesh(o, ROBJ_FRAMES | ROBJ_UV_FROM_VERTICES | ROBJ_NORMAL | ROBJ_UV0 | ROBJ_POSITION, m);
    ASSERT_EQ(o->frame_count, 1);
    robj_upload_morph_frame(o, 0, m, 0);
    robj_upload_morph_frame(o, 1, m, 1);
    EXPECT_EQ(floats(o, 7, 0, 6), (std::vector<float>{7, 0, 5, 0, 1, 0}));
    EXPECT_EQ(floats(o, 7, 0, 6, 1), (std::vector<float>{7, 1, 5, 0, 1, 0}));
    // The upload locks and unlocks by itself, so no lock may remain when it returns.
    EXPECT_EQ(o->locked_vertices, nullptr);
    EXPECT_EQ(o->locked_frame, -1);
    // A frame the mesh lacks leaves the buffer alone.
    robj_upload_morph_frame(o, 0, m, 2);
    EXPECT_EQ(floats(o, 7, 0, 3), (std::vector<float>{7, 0, 5}));
}

}  // namespace
