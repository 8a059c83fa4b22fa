/*
 * Checks how a BSP tree cuts triangles, at two levels. The BspClipFaces tests build a one-split
 * tree and a workspace with one triangle by hand, run bsp_clip_faces, and read the pieces back
 * from the same arrays. The BspClipMesh tests give two whole meshes to bsp_clip_mesh, which
 * returns a new mesh of the first one's surface inside or outside the second, or null when nothing
 * is left. Area links the checks: a cut adds faces and vertices but must keep the total.
 */
#include "geometry/bsp_clip.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/geometry_vec.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

float face_area(Vec3 a, Vec3 b, Vec3 c) { return 0.5f * geo::length(geo::cross(geo::sub(b, a), geo::sub(c, a))); }

float mesh_area(const Mesh *m) {
    float sum = 0.0f;
    for (int32_t f = 0; f < m->face_count; f++) {
        const MeshFace &face = m->faces[f];
        sum += face_area(m->vertices[face.v[0]].pos, m->vertices[face.v[1]].pos, m->vertices[face.v[2]].pos);
    }
    return sum;
}

// The offset goes into the vertices, not into the mesh's position. Faces are linked and normals
// computed after the move, from the final vertices. The caller destroys the mesh.
Mesh *box_at(float size, Vec3 offset) {
    Mesh *m = mesh_new();
    meshgen_box(m, size, size, size);
    for (int32_t i = 0; i < m->vertex_count; i++) m->vertices[i].pos = geo::add(m->vertices[i].pos, offset);
    mesh_link_faces(m);
    mesh_compute_normals(m, -1);
    return m;
}

// A workspace holding one triangle, to be clipped by the plane x = 0 (inside
// where x < 0).
struct OnePlaneClip {
    // Both arrays get their full size here and must not be resized later, because ws and the vp
    // pointers of the faces point into them. A copy of the struct would still point at the
    // original's arrays and nodes.
    std::vector<MeshVertex> vertices = std::vector<MeshVertex>(BSP_CLIP_CAPACITY);
    std::vector<CsgFace> faces = std::vector<CsgFace>(BSP_CLIP_CAPACITY);
    BspNode front, back, root;
    BspWorkspace ws;

    OnePlaneClip(Vec3 a, Vec3 b, Vec3 c) {
        bsp_workspace_init(&ws);
        front.kind = BSP_FRONT_LEAF;
        back.kind = BSP_BACK_LEAF;
        root.kind = BSP_SPLIT;
        root.front = &front;
        root.back = &back;
        // A point's signed distance is its dot product with the normal plus dist, here simply x.
        // Positive x leads to the front leaf (outside), negative x to the back leaf (inside).
        root.normal = {1.0f, 0.0f, 0.0f};
        root.dist = 0.0f;
        ws.vertex_array = vertices.data();
        ws.faces = faces.data();
        vertices[0].pos = a;
        vertices[1].pos = b;
        vertices[2].pos = c;
        faces[0] = {};
        for (int k = 0; k < 3; k++) {
            faces[0].v[k] = k;
            faces[0].vp[k] = &vertices[k];
        }
        faces[0].texture = 7;
        ws.vertex_count = 3;
        ws.face_count = 1;
    }
    int count(int16_t code) const {
        int n = 0;
        for (int32_t i = 0; i < ws.face_count; i++) n += faces[i].code == code;
        return n;
    }
    float area() const {
        float sum = 0.0f;
        for (int32_t i = 0; i < ws.face_count; i++)
            sum += face_area(faces[i].vp[0]->pos, faces[i].vp[1]->pos, faces[i].vp[2]->pos);
        return sum;
    }
};

struct OnePlaneCase {
    const char *name;
    Vec3 a, b, c;
    // A face kept whole leaves 3 vertices; a cut adds one on each of two edges, making 5, and
    // turns one face into three.
    int inside, outside, vertex_count;
};

TEST(BspClipFaces, OnePlaneCases) {
    // In the fifth case the edge from x = 0.005 to x = -1 meets the plane at 0.005 / 1.005, about
    // 0.5% of its length, so the face goes whole to the far corners' side. In the sixth the
    // crossing is at 1 / 1.005, about 99.5%, so it goes whole to the lone corner's side.
    const OnePlaneCase cases[] = {
        {"one corner in front is cut", {1, 0, 0}, {-1, 0, 1}, {-1, 0, -1}, 2, 1, 5},
        {"two corners in front are cut", {-1, 0, 0}, {1, 0, 1}, {1, 0, -1}, 1, 2, 5},
        {"behind", {-1, 0, 0}, {-2, 0, 1}, {-2, 0, -1}, 1, 0, 3},
        {"lying in the plane counts as in front", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 1, 3},
        {"cut within 1% of the lone corner keeps it whole", {0.005f, 0, 0}, {-1, 0, 1}, {-1, 0, -1}, 1, 0, 3},
        {"cut within 1% of the far corners keeps it whole", {1, 0, 0}, {-0.005f, 0, 1}, {-0.005f, 0, -1}, 0, 1, 3},
    };
    for (const OnePlaneCase &c : cases) {
        SCOPED_TRACE(c.name);
        OnePlaneClip clip(c.a, c.b, c.c);
        float before = clip.area();
        bsp_clip_faces(&clip.ws, 0, 0, &clip.root, -1.0f);
        EXPECT_EQ(clip.count(BSP_CLIP_INSIDE), c.inside);
        EXPECT_EQ(clip.count(BSP_CLIP_OUTSIDE), c.outside);
        EXPECT_EQ(clip.ws.face_count, c.inside + c.outside);
        EXPECT_EQ(clip.ws.vertex_count, c.vertex_count);
        EXPECT_NEAR(clip.area(), before, 1e-4f);
        for (int32_t i = 0; i < clip.ws.face_count; i++) {
            EXPECT_EQ(clip.faces[i].texture, 7);
            EXPECT_EQ(clip.faces[i].split, clip.ws.face_count > 1 ? 1 : 0);
            // Every piece lies wholly on its side of the plane.
            if (clip.ws.face_count == 1) continue;
            // Whole faces are skipped because they may reach across the plane: the fifth case is
            // coded inside with a corner at x = 0.005.
            for (int k = 0; k < 3; k++) {
                float x = clip.faces[i].vp[k]->pos.x;
                if (clip.faces[i].code == BSP_CLIP_INSIDE) {
                    EXPECT_LE(x, 1e-5f);
                } else {
                    EXPECT_GE(x, -1e-5f);
                }
            }
        }
    }
}

TEST(BspClipFaces, CutVerticesInterpolateAndPiecesShareThem) {
    // P is in front, K and J behind. The edge P-K crosses x = 0 at its midpoint, so vertex 3 is
    // (0, 1, 0) with uv 0.5 and tpos.x 0; vertex 4 lies on P-J.
    OnePlaneClip clip({1, 0, 0}, {-1, 2, 0}, {-1, 0, 2});
    clip.vertices[0].uv[0] = 1.0f;
    clip.vertices[1].uv[0] = 0.0f;
    clip.vertices[0].tpos = {10, 0, 0};
    clip.vertices[1].tpos = {-10, 0, 0};
    bsp_clip_faces(&clip.ws, 0, 0, &clip.root, -1.0f);
    ASSERT_EQ(clip.ws.vertex_count, 5);
    EXPECT_NEAR(clip.vertices[3].pos.x, 0.0f, 1e-6f);
    EXPECT_NEAR(clip.vertices[3].pos.y, 1.0f, 1e-6f);
    EXPECT_NEAR(clip.vertices[3].uv[0], 0.5f, 1e-6f);
    EXPECT_NEAR(clip.vertices[3].tpos.x, 0.0f, 1e-5f);
    // (P, VK, VJ), then (VJ, VK, K) and (VJ, K, J).
    const int32_t expected[3][3] = {{0, 3, 4}, {4, 3, 1}, {4, 1, 2}};
    for (int f = 0; f < 3; f++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(clip.faces[f].v[k], expected[f][k]);
}

TEST(BspClipFaces, NullNodeAndFullArraysAreSafe) {
    OnePlaneClip clip({1, 0, 0}, {-1, 0, 1}, {-1, 0, -1});
    // A null node leaves the face's code at the 0 set by the constructor, so the same workspace
    // serves the next step.
    bsp_clip_faces(&clip.ws, 0, 0, nullptr, -1.0f);
    EXPECT_EQ(clip.faces[0].code, 0);

    // No room for the two new vertices: the face goes whole to its centroid's side.
    clip.ws.vertex_count = BSP_CLIP_CAPACITY - 1;
    // One slot is free but a cut needs two. The centroid's x is (1 - 1 - 1) / 3 = -1/3, hence the
    // inside code.
    bsp_clip_faces(&clip.ws, 0, 0, &clip.root, -1.0f);
    EXPECT_EQ(clip.ws.face_count, 1);
    EXPECT_EQ(clip.ws.vertex_count, BSP_CLIP_CAPACITY - 1);
    EXPECT_EQ(clip.faces[0].code, BSP_CLIP_INSIDE);
}

TEST(BspClipMesh, EnclosingSolidKeepsAllInsideAndNothingOutside) {
    Mesh *a = box_at(2.0f, {0, 0, 0});
    // B spans -1.7 to 2.3, -1.8 to 2.2 and -1.9 to 2.1, so it encloses A, which runs from -1 to 1
    // on each axis, without sharing a plane.
    Mesh *b = box_at(4.0f, {0.3f, 0.2f, 0.1f});
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    Mesh *inside = bsp_clip_mesh(a, &ws, b, 1, 1.0f);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->face_count, a->face_count);
    EXPECT_EQ(inside->vertex_count, a->vertex_count);
    EXPECT_NEAR(mesh_area(inside), mesh_area(a), 1e-4f);
    EXPECT_EQ(bsp_clip_mesh(a, &ws, b, 2, 1.0f), nullptr);
    // Turned inside out, B's inside is everything else.
    EXPECT_EQ(bsp_clip_mesh(a, &ws, b, 1, -1.0f), nullptr);
    // No tree or face array stays in the workspace after a call, so ws can be used again as it is.
    EXPECT_EQ(ws.tree, nullptr);
    EXPECT_EQ(ws.faces, nullptr);
    mesh_destroy(inside);
    mesh_destroy(a);
    mesh_destroy(b);
}

TEST(BspClipMesh, OverlapSplitsTheSurfaceBetweenInsideAndOutside) {
    Mesh *a = box_at(2.0f, {0, 0, 0});
    Mesh *b = box_at(2.0f, {1.0f, 0.5f, 0.25f});
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    Mesh *inside = bsp_clip_mesh(a, &ws, b, 1, 1.0f);
    Mesh *outside = bsp_clip_mesh(a, &ws, b, 0, 1.0f);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(outside, nullptr);
    EXPECT_NEAR(mesh_area(inside) + mesh_area(outside), mesh_area(a), 1e-3f);
    // The part of A's surface inside B: x >= 0, y >= -0.5, z >= -0.75.
    float expected_inside = 1.5f * 1.75f + 1.0f * 1.75f + 1.0f * 1.5f;
    // A's faces at x = 1, y = 1 and z = 1 give 2.625 + 1.75 + 1.5 = 5.875 of its total area of 24.
    EXPECT_NEAR(mesh_area(inside), expected_inside, 1e-3f);
    for (int32_t i = 0; i < inside->vertex_count; i++) EXPECT_GE(inside->vertices[i].pos.x, -1e-5f);
    mesh_destroy(inside);
    mesh_destroy(outside);
    mesh_destroy(a);
    mesh_destroy(b);
}

TEST(BspClipMesh, EmptyCutterKeepsEverythingOutside) {
    Mesh *a = box_at(2.0f, {0, 0, 0});
    Mesh *b = mesh_new();
    BspWorkspace ws;
    bsp_workspace_init(&ws);
    EXPECT_EQ(bsp_clip_mesh(a, &ws, b, 1, 1.0f), nullptr);
    // The copy keeps the box's 12 triangles and 8 shared corners, so nothing was cut or
    // duplicated.
    Mesh *copy = bsp_clip_mesh(a, &ws, b, 2, 1.0f);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->face_count, 12);
    EXPECT_EQ(copy->vertex_count, 8);
    mesh_destroy(copy);
    mesh_destroy(a);
    mesh_destroy(b);
}

}  // namespace
