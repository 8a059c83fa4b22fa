// The mesh record: construction, array allocation and release, face linking
// and the per-face setters.
#include "geometry/mesh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "physics/physics_body.h"

namespace {

// Entries 0, 5, 10 and 15 form the diagonal of a 4 x 4 matrix, hence the test for multiples of 5.
// The comparison is exact because these matrices are set, not computed.
bool is_identity(const Matrix4 &m) {
    for (int i = 0; i < 16; i++)
        if (m.m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

// A mesh of two triangles over four vertices.
Mesh *make_quad_mesh() {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, 4, 2);
    mesh->vertices[0].pos = {0, 0, 0};
    mesh->vertices[1].pos = {1, 0, 0};
    mesh->vertices[2].pos = {1, 1, 0};
    mesh->vertices[3].pos = {0, 1, 0};
    // Writes faces (0, 1, 2) and (0, 2, 3), starting at face 0.
    mesh_set_quad(mesh, 0, 0, 1, 2, 3);
    // Has to follow mesh_set_quad, because the corner pointers are derived from the indices
    // written there.
    mesh_link_faces(mesh);
    return mesh;
}

// Pins the defaults of a new record. Several of them are not zero, such as the radius of -1,
// light_mode 2 and the identity matrices, so zero-filling a record is no substitute for mesh_new.
TEST(MeshRecord, InitialValuesAfterConstruction) {
    Mesh *mesh = mesh_new();
    EXPECT_EQ(mesh->vertex_count, 0);
    EXPECT_EQ(mesh->face_count, 0);
    EXPECT_EQ(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->faces, nullptr);
    EXPECT_EQ(mesh->frame_count, 0);
    EXPECT_EQ(mesh->edge_table, nullptr);
    EXPECT_EQ(mesh->tag_text, nullptr);
    EXPECT_EQ(mesh->coincident, nullptr);
    EXPECT_EQ(mesh->child_mesh, nullptr);
    EXPECT_EQ(mesh->joint_ref, nullptr);
    EXPECT_TRUE(is_identity(mesh->world_matrix));
    EXPECT_TRUE(is_identity(mesh->normal_matrix));
    EXPECT_EQ(mesh->bound_radius, -1.0f);
    EXPECT_EQ(mesh->shadow_offset, -666.0f);
    EXPECT_EQ(mesh->class_id, -1);
    EXPECT_EQ(mesh->light_mode, 2);
    EXPECT_EQ(mesh->active, 1);
    EXPECT_EQ(mesh->changed, 1);
    // The embedded body is constructed too.
    EXPECT_TRUE(is_identity(mesh->body.world_matrix));
    EXPECT_EQ(mesh->body.friction, 0.3f);
    EXPECT_EQ(mesh->body.world_collision, 1);
    mesh_destroy(mesh);
}

TEST(MeshRecord, InitLeavesCreatorFieldsAlone) {
    // The record is created without mesh_new so that fields can be filled before mesh_init runs.
    // What is checked afterwards is that mesh_init leaves those fields as the creator set them.
    Mesh *mesh = new Mesh();
    strcpy(mesh->name, "KEEP");
    mesh->kind = 0x201;
    mesh->zone = 7;
    mesh->box[3] = 12.5f;
    mesh_init(mesh);
    EXPECT_STREQ(mesh->name, "KEEP");
    EXPECT_EQ(mesh->kind, 0x201);
    EXPECT_EQ(mesh->zone, 7);
    EXPECT_EQ(mesh->box[3], 12.5f);
    mesh_destroy(mesh);
}

TEST(MeshRecord, AllocClearsAllocMarkAndSetsCounts) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, 5, 3);
    ASSERT_NE(mesh->vertices, nullptr);
    ASSERT_NE(mesh->faces, nullptr);
    EXPECT_EQ(mesh->vertex_count, 5);
    EXPECT_EQ(mesh->face_count, 3);
    // Only alloc_mark is pinned here; the test says nothing about the other vertex fields, so
    // their content after mesh_alloc should not be inferred from it.
    for (int i = 0; i < 5; i++) EXPECT_EQ(mesh->vertices[i].alloc_mark, 0);
    mesh_destroy(mesh);
}

TEST(MeshRecord, AllocWithZeroOrNegativeCountsGivesEmptyArrays) {
    Mesh *mesh = mesh_new();
    // A negative count is taken as zero, so face_count must read 0 and not -4. The calls that
    // follow then have to cope with a mesh without vertices or faces.
    mesh_alloc(mesh, 0, -4);
    EXPECT_EQ(mesh->vertex_count, 0);
    EXPECT_EQ(mesh->face_count, 0);
    mesh_link_faces(mesh);
    mesh_clear_attributes(mesh);
    mesh_destroy(mesh);
}

// Pins which fields end with the geometry and which end with the record. Arrays, frames, edge
// table, tag text and child mesh go in mesh_free_arrays, while name, placement, kind and body last
// until the mesh itself is destroyed.
TEST(MeshRecord, FreeArraysKeepsPlacementNameKindAndBodyAndAllowsRefill) {
    Mesh *mesh = make_quad_mesh();
    strcpy(mesh->name, "CRATE");
    mesh->position = {1, 2, 3};
    mesh->angles = {10, 20, 30};
    mesh->kind = 7;
    mesh->body.mass = 4.0f;
    // Stands for data owned by the body. It must outlive mesh_free_arrays and is released once,
    // with the record.
    mesh->body.shape_tree = new ObbNode();
    mesh->tag_text = strdup("LADDER");
    mesh->edge_table = new EdgeTable{static_cast<EdgeEntry *>(calloc(6, sizeof(EdgeEntry))), 0, 6};
    ASSERT_TRUE(mesh_alloc_frame(mesh, 0));
    ASSERT_TRUE(mesh_alloc_frame(mesh, 1));
    mesh->child_mesh = make_quad_mesh();

    mesh_free_arrays(mesh);
    EXPECT_EQ(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->faces, nullptr);
    EXPECT_EQ(mesh->vertex_count, 0);
    EXPECT_EQ(mesh->face_count, 0);
    EXPECT_EQ(mesh->frame_count, 0);
    EXPECT_EQ(mesh->edge_table, nullptr);
    EXPECT_EQ(mesh->tag_text, nullptr);
    EXPECT_EQ(mesh->child_mesh, nullptr);
    EXPECT_STREQ(mesh->name, "CRATE");
    EXPECT_EQ(mesh->position.y, 2.0f);
    EXPECT_EQ(mesh->angles.z, 30.0f);
    EXPECT_EQ(mesh->kind, 7);
    EXPECT_EQ(mesh->body.mass, 4.0f);
    EXPECT_NE(mesh->body.shape_tree, nullptr);  // the body is mesh_delete's

    mesh_free_arrays(mesh);  // a second release is harmless
    // With pointers null and counts zero after the release, the same record can take a new
    // geometry of another size.
    mesh_alloc(mesh, 3, 1);
    EXPECT_EQ(mesh->vertex_count, 3);
    mesh_destroy(mesh);  // frees the arrays, then the body's tree with the record
}

TEST(MeshRecord, LinkFacesPointsIntoOwnVertexArray) {
    Mesh *a = make_quad_mesh();
    Mesh *b = mesh_new();
    mesh_alloc(b, 4, 2);
    memcpy(b->vertices, a->vertices, 4 * sizeof(MeshVertex));
    memcpy(b->faces, a->faces, 2 * sizeof(MeshFace));
    // A copied face array still points into the source mesh until relinked.
    EXPECT_EQ(b->faces[1].vp[2], &a->vertices[3]);
    mesh_link_faces(b);
    // Each pointer must be the address, in b's own array, of the vertex its index names. Without
    // relinking, b would keep pointers into a's vertices and be left dangling once a is destroyed.
    for (int f = 0; f < 2; f++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(b->faces[f].vp[k], &b->vertices[b->faces[f].v[k]]);
    mesh_destroy(a);
    mesh_destroy(b);
}

TEST(MeshRecord, LinkFacesGivesNoPointerForAnIndexOutsideTheArray) {
    Mesh *mesh = make_quad_mesh();
    // Four vertices allow indices 0 to 3, so 4 is the first value past the end and -1 the first
    // below the start.
    mesh->faces[0].v[1] = 4;
    mesh->faces[1].v[2] = -1;
    mesh_link_faces(mesh);
    EXPECT_EQ(mesh->faces[0].vp[1], nullptr);
    EXPECT_EQ(mesh->faces[1].vp[2], nullptr);
    // The bounds check works per corner: a bad index gives a null pointer for itself alone, and
    // the good corners of the same face are still linked.
    EXPECT_EQ(mesh->faces[0].vp[0], &mesh->vertices[0]);
    mesh_destroy(mesh);
}

TEST(MeshRecord, SetQuadWritesTwoFacesWithCornerCoordinates) {
    Mesh *mesh = mesh_new();
    // Three faces let the quad start at face 1 and fill faces 1 and 2, which shows that the start
    // index is honoured.
    mesh_alloc(mesh, 4, 3);
    mesh->faces[1].group = 9;
    mesh->faces[2].group = 9;
    mesh->faces[1].texture = 5;
    // The corners are passed in descending order so that vertex index and corner position differ,
    // and a mix-up of the two would show.
    mesh_set_quad(mesh, 1, 3, 2, 1, 0);
    const MeshFace &f = mesh->faces[1];
    const MeshFace &g = mesh->faces[2];
    EXPECT_EQ(f.v[0], 3);
    EXPECT_EQ(f.v[1], 2);
    EXPECT_EQ(f.v[2], 1);
    EXPECT_EQ(g.v[0], 3);
    EXPECT_EQ(g.v[1], 1);
    EXPECT_EQ(g.v[2], 0);
    // The quad's corners get (0,0), (1,0), (1,1) and (0,1) in turn. The first face uses corners 0,
    // 1 and 2, the second 0, 2 and 3, whatever vertices they name.
    const float first_uv[6] = {0, 0, 1, 0, 1, 1};
    const float second_uv[6] = {0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(f.uv[i], first_uv[i]);
        EXPECT_EQ(g.uv[i], second_uv[i]);
    }
    EXPECT_EQ(f.group, 0);
    EXPECT_EQ(g.group, 0);
    EXPECT_EQ(f.texture, 5);  // no other face field is written
    mesh_destroy(mesh);
}

TEST(MeshRecord, SetQuadRefusesFacesOutsideTheArray) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, 4, 2);
    // A marker value. A quad needs two faces, so with two in the array only start 0 fits; for
    // start 1 nothing may be written, not even the face that does exist.
    mesh->faces[1].v[0] = 42;
    mesh_set_quad(mesh, 1, 0, 1, 2, 3);  // would need face 2
    mesh_set_quad(mesh, -1, 0, 1, 2, 3);
    EXPECT_EQ(mesh->faces[1].v[0], 42);
    mesh_destroy(mesh);
}

TEST(MeshRecord, ClearAttributesAndSetters) {
    Mesh *mesh = make_quad_mesh();
    for (int i = 0; i < 4; i++) {
        mesh->vertices[i].mark = 3;
        mesh->vertices[i].part = 8;
        mesh->vertices[i].uv[0] = 5.0f;
        mesh->vertices[i].uv[1] = -2.0f;
    }
    for (int f = 0; f < 2; f++) {
        MeshFace &face = mesh->faces[f];
        face.mode = 2;
        face.group = 4;
        face.part = 6;
        face.texture = 7;
        face.texture2 = 8;
        face.lightmap_block = 9;
        face.direction_block = 10;
        face.attr = 11;
    }
    mesh_clear_attributes(mesh);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(mesh->vertices[i].mark, 0);
        // The vertex's part survives, although the part of a face is cleared below.
        EXPECT_EQ(mesh->vertices[i].part, 8);
    }
    for (int f = 0; f < 2; f++) {
        const MeshFace &face = mesh->faces[f];
        // The seven fields are expected to be zero together, so one sum covers them; attr is kept
        // and checked apart.
        EXPECT_EQ(face.mode + face.group + face.part + face.texture + face.texture2 + face.lightmap_block +
                      face.direction_block,
                  0);
        EXPECT_EQ(face.attr, 11);
    }
    mesh_set_texture(mesh, 33);
    EXPECT_EQ(mesh->faces[0].texture, 33);
    EXPECT_EQ(mesh->faces[1].texture, 33);
    mesh_scale_uv(mesh);
    // Scaling divides by 10: 5 becomes 0.5 and -2 becomes -0.2. It also shows that
    // mesh_clear_attributes left the vertex uv alone.
    EXPECT_FLOAT_EQ(mesh->vertices[2].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(mesh->vertices[2].uv[1], -0.2f);
    mesh_destroy(mesh);
}

// A frame can be added only at index frame_count, or replaced below it, so the list has no gaps.
// Replacing leaves the count as it was.
TEST(MeshRecord, FramesAreAddedInOrderUpToTheLimit) {
    Mesh *mesh = make_quad_mesh();
    EXPECT_FALSE(mesh_alloc_frame(mesh, 1));  // frame 0 does not exist yet
    for (int k = 0; k < MESH_MAX_FRAMES; k++) ASSERT_TRUE(mesh_alloc_frame(mesh, k));
    EXPECT_EQ(mesh->frame_count, MESH_MAX_FRAMES);
    EXPECT_FALSE(mesh_alloc_frame(mesh, MESH_MAX_FRAMES));
    EXPECT_TRUE(mesh_alloc_frame(mesh, 3));  // replacing an existing frame
    EXPECT_EQ(mesh->frame_count, MESH_MAX_FRAMES);
    mesh_destroy(mesh);
}

// The tolerances are globals shared by the whole test program. Fine comes first so that the switch
// back is really tested, and ending on normal leaves that preset for whatever runs next.
TEST(MeshRecord, ToleranceVariablesSwitchBetweenPresets) {
    mesh_set_fine_tolerances();
    EXPECT_EQ(mesh_weld_epsilon, 1e-7f);
    EXPECT_EQ(mesh_short_edge_length, 1e-4f);
    EXPECT_EQ(mesh_coincident_distance, 1e-6f);
    mesh_set_normal_tolerances();
    EXPECT_EQ(mesh_weld_epsilon, 1e-5f);
    EXPECT_EQ(mesh_short_edge_length, 0.01f);
    EXPECT_EQ(mesh_coincident_distance, 0.001f);
}

}  // namespace
