// Mesh copies, extractions and own placement.
#include "geometry/mesh_copy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/mesh_primitives.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

// Two triangles with distinct per-corner data, placement, frames and tags.
Mesh *decorated_source(int frames) {
    Mesh *mesh = fixture_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    // Copies 13 bytes: the name, its terminator and six more characters. A clone that stops at the
    // terminator would lose the rest, which the byte comparison detects.
    memcpy(mesh->name, "SOURCE\0hidden", 13);
    mesh->position = {1, 2, 3};
    mesh->angles = {10, 20, 30};
    mesh->slots[15] = 77;
    mesh->kind = 5;
    mesh->zone = 4;
    mesh->planes[5][3] = 2.5f;
    mesh->plane_count = 1;
    mesh->bump = 1;
    for (int f = 0; f < 2; f++) {
        // Values encode their origin: face 1 has uv 10 to 15 and links 100 to 102, so a misplaced
        // corner or edge shows up as a wrong number.
        for (int i = 0; i < 6; i++) mesh->faces[f].uv[i] = static_cast<float>(10 * f + i);
        for (int e = 0; e < 3; e++) mesh->faces[f].nb[e] = static_cast<int16_t>(100 * f + e);
    }
    mesh->faces[0].group = 1;
    mesh->faces[1].group = 2;
    mesh->faces[0].texture = 0;
    mesh->faces[1].texture = 3;
    for (int i = 0; i < 4; i++) {
        mesh->vertices[i].bones[0] = static_cast<uint8_t>(i + 1);
        mesh->vertices[i].weights[0] = 0.5f;
    }
    for (int k = 0; k < frames; k++) {
        mesh_alloc_frame(mesh, k);
        // Frame number times 1000 plus the float's index, so float 23 of frame 2 is 2023.
        for (int i = 0; i < 4 * MESH_FRAME_FLOATS; i++) mesh->frames[k][i] = static_cast<float>(k * 1000 + i);
    }
    const char tags[] = "one\0two\0three";
    // The strings lie back to back, and sizeof counts the last terminator too: 4 + 4 + 6 = 14
    // bytes.
    mesh->tag_text = static_cast<char *>(malloc(sizeof tags));
    memcpy(mesh->tag_text, tags, sizeof tags);
    return mesh;
}

// The literals 77, 2.5 and 1 are those set by decorated_source, so this suits only copies of such
// a mesh.
void expect_placement(const Mesh *copy, const Mesh *source, bool bump) {
    EXPECT_EQ(copy->position.y, source->position.y);
    EXPECT_EQ(copy->angles.z, source->angles.z);
    EXPECT_EQ(copy->slots[15], 77);
    EXPECT_EQ(copy->kind, source->kind);
    EXPECT_EQ(copy->zone, source->zone);
    EXPECT_EQ(copy->planes[5][3], 2.5f);
    EXPECT_EQ(copy->plane_count, 1);
    EXPECT_EQ(copy->bump, bump ? source->bump : 0);
}

TEST(MeshCopy, CloneCopiesEverythingWithFramesAndAllFrameNames) {
    Mesh *source = decorated_source(3);
    Mesh *copy = mesh_clone(source);
    EXPECT_EQ(memcmp(copy->name, source->name, MESH_NAME_SIZE), 0);  // past the terminator too
    ASSERT_EQ(copy->vertex_count, 4);
    ASSERT_EQ(copy->face_count, 2);
    ASSERT_EQ(copy->frame_count, 3);
    // The copy needs its own frame and tag storage, since both meshes are destroyed separately.
    EXPECT_NE(copy->frames[2], source->frames[2]);
    EXPECT_EQ(copy->frames[2][23], 2023.0f);
    ASSERT_NE(copy->tag_text, nullptr);
    EXPECT_NE(copy->tag_text, source->tag_text);
    EXPECT_EQ(memcmp(copy->tag_text, "one\0two\0three", 14), 0);
    // Face 1 is {2, 1, 3}, so its last corner pointer must lead to vertex 3 of the copy. A pointer
    // copied as it stands would still lead into the source.
    EXPECT_EQ(copy->faces[1].vp[2], &copy->vertices[3]);
    EXPECT_EQ(copy->faces[1].nb[2], 102);
    expect_placement(copy, source, true);
    mesh_destroy(copy);

    // Without frames only the first string is the tag text.
    source->frame_count = 0;
    free(source->frames[0]);
    free(source->frames[1]);
    free(source->frames[2]);
    // The frames were freed by hand, so the pointers are cleared to keep mesh_destroy from freeing
    // them again.
    source->frames[0] = source->frames[1] = source->frames[2] = nullptr;
    copy = mesh_clone(source);
    EXPECT_STREQ(copy->tag_text, "one");
    mesh_destroy(copy);
    mesh_destroy(source);
}

TEST(MeshCopy, InvertedCopyReversesWindingWithCornerData) {
    Mesh *source = decorated_source(0);
    Mesh *copy = mesh_inverted_copy(source);
    ASSERT_EQ(copy->face_count, 2);
    EXPECT_EQ(copy->vertex_count, 4);
    const MeshFace &in = source->faces[1];
    const MeshFace &out = copy->faces[1];
    // Corner 0 stays and the other two swap: {2, 1, 3} becomes {2, 3, 1}. The uv pairs move along,
    // from 10 to 15 in order to 10, 11, 14, 15, 12, 13, and the links 100, 101, 102 become 102,
    // 101, 100.
    EXPECT_EQ(out.v[0], in.v[0]);
    EXPECT_EQ(out.v[1], in.v[2]);
    EXPECT_EQ(out.v[2], in.v[1]);
    // Corner texture coordinates follow their corners.
    const float uv[6] = {in.uv[0], in.uv[1], in.uv[4], in.uv[5], in.uv[2], in.uv[3]};
    for (int i = 0; i < 6; i++) EXPECT_EQ(out.uv[i], uv[i]);
    // Edge 0-1 is the old 2-0, 1-2 stays, 2-0 is the old 0-1.
    EXPECT_EQ(out.nb[0], in.nb[2]);
    EXPECT_EQ(out.nb[1], in.nb[1]);
    EXPECT_EQ(out.nb[2], in.nb[0]);
    EXPECT_EQ(out.normal.z, -in.normal.z);
    EXPECT_EQ(copy->vertices[0].normal.z, -source->vertices[0].normal.z);
    EXPECT_EQ(copy->frame_count, 0);
    EXPECT_EQ(copy->tag_text, nullptr);
    expect_placement(copy, source, true);

    // The reversed face's recomputed normal agrees with the negated one.
    mesh_compute_normals(copy, -1);
    EXPECT_NEAR(copy->faces[1].normal.z, -in.normal.z, 1e-6f);
    mesh_destroy(copy);
    mesh_destroy(source);
}

TEST(MeshCopy, DoubleSidedCopyAddsReversedFaces) {
    Mesh *source = decorated_source(0);
    Mesh *copy = mesh_double_sided_copy(source);
    // The back faces get a second set of four vertices, because a shared vertex could not hold two
    // opposite normals.
    ASSERT_EQ(copy->vertex_count, 8);
    ASSERT_EQ(copy->face_count, 4);
    // Faces are interleaved: source face k gives the front at 2k and its reverse at 2k + 1. The
    // back's indices are raised by 4, so for k = 0 its corner 1 is 2 + 4 = 6.
    for (int k = 0; k < 2; k++) {
        const MeshFace &front = copy->faces[2 * k], &back = copy->faces[2 * k + 1];
        for (int c = 0; c < 3; c++) {
            EXPECT_LT(front.v[c], 4);
            EXPECT_GE(back.v[c], 4);
        }
        EXPECT_EQ(back.v[1], source->faces[k].v[2] + 4);
        EXPECT_EQ(back.uv[2], source->faces[k].uv[4]);
        EXPECT_NEAR(front.normal.z, -back.normal.z, 1e-6f);
        // Without this, two zero normals would pass the opposite-sign check above.
        EXPECT_NE(front.normal.z, 0.0f);
    }
    EXPECT_NEAR(copy->vertices[0].normal.z, -copy->vertices[4].normal.z, 1e-6f);
    expect_placement(copy, source, true);
    mesh_destroy(copy);
    mesh_destroy(source);
}

TEST(MeshCopy, SpherifiedCopyPutsVerticesOnTheBoundingSphere) {
    // The farthest vertex, (2, 0, 0), sets the radius to 2. The last one, about 0.52 from the
    // origin, is pushed out along its own direction to about 1.155 on each axis.
    Mesh *source = fixture_mesh({{2, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, {0.3f, 0.3f, 0.3f}}, {{0, 1, 2}, {0, 3, 1}});
    Mesh *copy = mesh_spherified_copy(source);
    for (int i = 0; i < 4; i++) {
        Vec3 p = copy->vertices[i].pos;
        float r = sqrtf(p.x * p.x + p.y * p.y + p.z * p.z);
        // A point at the origin has no direction to be scaled along, and dividing by its length
        // would give NaN.
        if (i == 2) {
            EXPECT_EQ(r, 0.0f);  // the origin stays, without NaN
        } else {
            EXPECT_NEAR(r, 2.0f, 1e-5f);
        }
        EXPECT_EQ(copy->vertices[i].normal.z, source->vertices[i].normal.z);
    }
    EXPECT_EQ(copy->faces[1].vp[2], &copy->vertices[1]);
    mesh_destroy(copy);
    mesh_destroy(source);
}

TEST(MeshCopy, ExtractByGroup) {
    Mesh *source = decorated_source(2);
    Mesh *copy = mesh_extract_by_group(source, 2);
    ASSERT_EQ(copy->face_count, 1);
    ASSERT_EQ(copy->vertex_count, 3);  // vertices 1, 2, 3 renumbered 0, 1, 2
    // Face 1 is {2, 1, 3} in the source. Kept vertices are renumbered in source order, not in the
    // order the face uses them, hence {1, 0, 2}.
    EXPECT_EQ(copy->faces[0].v[0], 1);
    EXPECT_EQ(copy->faces[0].v[1], 0);
    EXPECT_EQ(copy->faces[0].v[2], 2);
    EXPECT_EQ(copy->faces[0].uv[5], 15.0f);
    EXPECT_EQ(copy->faces[0].texture, 3);
    EXPECT_EQ(copy->faces[0].nb[0], 0);  // neighbours are not copied
    EXPECT_EQ(copy->vertices[0].bones[0], 2);
    EXPECT_EQ(copy->vertices[2].pos.x, 1.0f);
    ASSERT_EQ(copy->frame_count, 2);
    EXPECT_EQ(copy->frames[1][0], 1000.0f + MESH_FRAME_FLOATS);  // source vertex 1
    EXPECT_EQ(memcmp(copy->tag_text, "one\0two", 8), 0);
    EXPECT_STREQ(copy->name, "SOURCE");
    expect_placement(copy, source, true);
    mesh_destroy(copy);

    // A group without faces still gives a valid mesh that the caller must destroy. Name, placement
    // and frame count are carried over although it has no vertices.
    Mesh *none = mesh_extract_by_group(source, 42);
    EXPECT_EQ(none->vertex_count, 0);
    EXPECT_EQ(none->face_count, 0);
    EXPECT_EQ(none->frame_count, 2);
    EXPECT_STREQ(none->name, "SOURCE");
    expect_placement(none, source, true);
    mesh_destroy(none);
    mesh_destroy(source);
}

TEST(MeshCopy, ExtractByTextureSelector) {
    Mesh *source = decorated_source(1);
    struct {
        int32_t selector;
        int faces;
        int16_t texture;
    } cases[] = {{0, 1, 0}, {3, 1, 3}, {-1, 1, 3}, {-4, 1, 0}, {7, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector);
        Mesh *copy = mesh_extract_by_texture(source, c.selector);
        ASSERT_EQ(copy->face_count, c.faces);
        if (c.faces) {
            EXPECT_EQ(copy->faces[0].texture, c.texture);
        }
        // Unlike extraction by group, this one carries no name, frames, tags or placement, so
        // position.x is 0 although the source has 1.
        EXPECT_EQ(copy->name[0], 0);
        EXPECT_EQ(copy->frame_count, 0);
        EXPECT_EQ(copy->tag_text, nullptr);
        EXPECT_EQ(copy->kind, 0);
        EXPECT_EQ(copy->position.x, 0.0f);
        // An empty result has no vertex 0 to look at.
        if (c.faces) {
            EXPECT_EQ(copy->vertices[0].bones[0], 0);  // skinning is not carried
        }
        mesh_destroy(copy);
    }
    EXPECT_EQ(mesh_unpack(source), -1);
    mesh_destroy(source);
}

TEST(MeshCopy, ApplyOwnTransformRotatesThenMoves) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, 2, 2, 2);
    mesh->angles = {0, 90, 0};
    mesh->position = {10, 0, 0};
    mesh_apply_own_transform(mesh);
    Matrix4 rotation;
    mat4_identity(&rotation);
    mat4_rotate_euler_deg(&rotation, 0, 90, 0);
    for (int i = 0; i < mesh->vertex_count; i++) {
        Vec3 rotated = mesh_transform_point(rotation, mesh->vertices[i].pos);
        // The offset is added after the rotation. Moving first would turn the offset of 10 as
        // well, and it would end up on the z axis.
        EXPECT_NEAR(mesh->vertices[i].tpos.x, rotated.x + 10, 1e-5f);
        EXPECT_NEAR(mesh->vertices[i].tpos.z, rotated.z, 1e-5f);
        // Normals are directions, so they get the rotation without the offset. The matrix here
        // holds no translation, which lets the point function serve for them.
        Vec3 n = mesh_transform_point(rotation, mesh->vertices[i].normal);
        EXPECT_NEAR(mesh->vertices[i].tnormal.x, n.x, 1e-6f);
    }
    Vec3 n = mesh_transform_point(rotation, mesh->faces[3].normal);
    EXPECT_NEAR(mesh->faces[3].tnormal.y, n.y, 1e-6f);
    EXPECT_EQ(mesh->vertices[0].pos.x, -1.0f);  // the object data stays
    mesh_destroy(mesh);
}

}  // namespace
