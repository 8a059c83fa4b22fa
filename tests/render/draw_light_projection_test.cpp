// Light projection onto a collider's faces: a ground lit from above, the
// faces that get nothing, batches kept for later, per-group batches, the
// shifted rectangle with its candidate query, and a full scratch object.
#include "render/draw_light_projection.h"

#include <cmath>
#include <vector>

#include "geometry/face_bsp.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_collider.h"
#include "platform/d3d9_hooks.h"
#include "render/draw_object.h"
#include "render/texture_manager.h"
#include "tests/render/mesh_object_fixture.h"

namespace {

struct Vertex {
    float x, y, z, u, v, u2, v2;
};

class LightProjection : public MeshObjectTest {
  protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        if (HasFatalFailure()) return;
        light(-100.0f);
    }
    void TearDown() override {
        for (MeshCollider *c : colliders) {
            bsp_tree_destroy(&c->face_tree);
            delete c;
        }
        colliders.clear();
        MeshObjectTest::TearDown();
    }
    // Light slot 0 straight above (up is -Y) the origin at height y.
    void light(float y) { r3d_light_define_point(s, 0, 0.0f, y, 0.0f, 1, 1, 1, 0, 1000); }

    // Quads in the y = 0 plane facing up, each from (x0, z0) to (x1, z1)
    // with its own vertices, texture and texture coordinates 0..1.
    struct Quad {
        float x0, z0, x1, z1;
        int16_t texture;
    };
    MeshCollider *ground(const std::vector<Quad> &quads) {
        Mesh *m = mesh_new();
        mesh_alloc(m, 4 * (int32_t)quads.size(), 2 * (int32_t)quads.size());
        for (size_t q = 0; q < quads.size(); q++) {
            const Quad &a = quads[q];
            const float corner[4][2] = {{a.x0, a.z0}, {a.x1, a.z0}, {a.x1, a.z1}, {a.x0, a.z1}};
            for (int k = 0; k < 4; k++) {
                MeshVertex &v = m->vertices[4 * q + k];
                v.pos = {corner[k][0], 0.0f, corner[k][1]};
                v.uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
                v.uv[1] = k >= 2 ? 1.0f : 0.0f;
            }
            int32_t b = 4 * (int32_t)q;
            mesh_set_quad(m, 2 * (int32_t)q, b + 3, b + 2, b + 1, b);
            m->faces[2 * q].texture = m->faces[2 * q + 1].texture = a.texture;
        }
        mesh_link_faces(m);
        mesh_compute_normals(m, -1);
        meshes.push_back(m);
        MeshCollider *c = new MeshCollider();
        phys_collider_init(c, m);
        colliders.push_back(c);
        return c;
    }
    MeshCollider *one_ground() { return ground({{-10, -10, 10, 10, 0}}); }

    // The scratch object's vertices: kind 3 (position, colour, one pair) or
    // kind 4 (two pairs).
    std::vector<Vertex> vertices(RenderObject *o) {
        std::vector<Vertex> out;
        bool two = (o->kind & ~ROBJ_KIND_BLENDED) == ROBJ_KIND_TWO_TEXTURES;
        for (int32_t i = 0; i < o->vertex_count; i++) {
            std::vector<float> p = floats(o, i, 0, 3), uv = floats(o, i, 16, two ? 4 : 2);
            out.push_back({p[0], p[1], p[2], uv[0], uv[1], two ? uv[2] : 0.0f, two ? uv[3] : 0.0f});
        }
        return out;
    }
    // Area of the object's triangles seen from above.
    float area(RenderObject *o) {
        std::vector<Vertex> v = vertices(o);
        std::vector<uint32_t> idx = indices(o);
        float sum = 0.0f;
        for (int32_t t = 0; t + 2 < o->index_count; t += 3) {
            const Vertex &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
            sum += std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) * 0.5f;
        }
        return sum;
    }
    std::vector<DrawBatch> batches(RenderObject *o) {
        std::vector<DrawBatch> out;
        for (ListNode<DrawBatch> *n = o->batches.first; n; n = n->next) out.push_back(n->value);
        return out;
    }
    RenderObject *scratch(uint32_t flags, int32_t vertex_room, int32_t index_room) {
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        o->flags = flags;
        robj_create_buffers(o, vertex_room, index_room, 0);
        made.push_back(o);
        s->projection_object = o;
        return o;
    }
    void project(MeshCollider *c, int32_t flags, Vec3 target = {0, 0, 0}, float half = 2.0f) {
        r3d_draw_light_projection(0, s, target.x, target.y, target.z, half, half, c, flags);
    }

    std::vector<MeshCollider *> colliders;
};

TEST_F(LightProjection, GroundLitFromAboveGetsTheRectangle) {
    MeshCollider *c = one_ground();
    r3d_set_option(s, "S2", 0);
    project(c, R3D_PROJECT_FRESH);
    RenderObject *o = s->projection_object;
    ASSERT_EQ(o, s->builtin_objects[2]);
    ASSERT_GE(o->index_count, 6);
    EXPECT_NEAR(area(o), 16.0f, 1e-3f) << "T +- U +- V with half sizes 2";
    // Seen from the light along +Y the frame's up is -X and its side +Z: the
    // corner T - U - V = (2, 0, -2) has coordinates (0, 0), T + U + V = (-2, 0, 2) has (1, 1).
    for (const Vertex &v : vertices(o)) {
        EXPECT_NEAR(v.y, 0.0f, 1e-4f);
        EXPECT_NEAR(v.u, (2.0f - v.x) / 4.0f, 1e-4f);
        EXPECT_NEAR(v.v, (v.z + 2.0f) / 4.0f, 1e-4f);
    }
    ASSERT_EQ(batches(o).size(), 1u);
    EXPECT_EQ(batches(o)[0].layer, 1);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(s->world.m, identity, sizeof identity), 0) << "the world transform is left as the identity";
}

TEST_F(LightProjection, FacesThatGetNothing) {
    struct Case {
        float light_y, target_y;
        bool lit;
        const char *why;
    } cases[] = {
        {-100, 0, true, "lit from above, the rectangle on the face"},
        {-100, -5, true, "the rectangle in front of the face"},
        {-100, 5, false, "the face lies before the rectangle"},
        {100, 0, false, "the face turns away from the light"},
        {-0.05f, 0, false, "the light less than 0.1 in front of the face"},
    };
    r3d_set_option(s, "S2", 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        MeshCollider *c = one_ground();
        light(k.light_y);
        project(c, R3D_PROJECT_FRESH, {0, k.target_y, 0});
        RenderObject *o = s->projection_object;
        EXPECT_EQ(o->index_count > 0, k.lit);
        EXPECT_EQ(batches(o).size(), k.lit ? 1u : 0u);
    }
}

TEST_F(LightProjection, MeshCarryingABodyIsPlacedByIt) {
    // The ground moved 20 along z by its body: a target at z = 20 falls on it
    // only when the body places the mesh.
    r3d_set_option(s, "S2", 0);
    for (bool body : {false, true}) {
        SCOPED_TRACE(body);
        MeshCollider *c = one_ground();
        if (body) {
            c->mesh->kind |= MESH_FLAG_HAS_BODY;
            c->mesh->body.position = {0.0f, 0.0f, 20.0f};
        }
        project(c, R3D_PROJECT_FRESH, {0, 0, 20});
        EXPECT_EQ(s->projection_object->index_count > 0, body);
    }
}

TEST_F(LightProjection, KeptBatchesCoverConsecutiveRanges) {
    MeshCollider *c = one_ground();
    r3d_set_option(s, "S2", 0);
    tex_set_from_pixels(s->textures, 9, 1, 1, (const uint8_t *)"\xff\xff\xff\xff", 1, 1, TEX_ALPHA);
    r3d_bind_texture(s, 9);
    project(c, R3D_PROJECT_FRESH, {-4, 0, 0});
    project(c, 0, {4, 0, 0});
    RenderObject *o = s->projection_object;
    std::vector<DrawBatch> b = batches(o);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].first_index, 0);
    EXPECT_EQ(b[1].first_index, b[0].end_index);
    EXPECT_EQ(b[1].first_vertex, b[0].end_vertex);
    EXPECT_EQ(b[1].end_index, o->index_count);
    EXPECT_EQ(b[1].end_vertex, o->vertex_count);
    for (const DrawBatch &k : b) {
        EXPECT_EQ(k.layer, 1);
        EXPECT_EQ(k.texture, 9);
        EXPECT_EQ(k.lightmap, -1);
    }
    EXPECT_NEAR(area(o), 32.0f, 0.1f) << "two squares, slightly slanted from the light";
    // A fresh start empties the object and its batches.
    project(c, R3D_PROJECT_FRESH);
    EXPECT_EQ(batches(o).size(), 1u);
    EXPECT_NEAR(area(o), 16.0f, 1e-3f);
}

TEST_F(LightProjection, GroupsGiveOneBatchPerKey) {
    // Two separate patches of textures 3 and 7 under the rectangle.
    MeshCollider *c = ground({{-10, -10, 0, 10, 3}, {0.5f, -10, 10, 10, 7}});
    r3d_set_option(s, "S2", 0);
    r3d_bind_texture(s, 5);
    RenderObject *o = scratch(ROBJ_POSITION | ROBJ_COLOUR | ROBJ_UV_FROM_VERTICES | ROBJ_UV0 | ROBJ_UV1, 1000, 3000);
    ASSERT_EQ(o->kind, ROBJ_KIND_TWO_TEXTURES);
    project(c, R3D_PROJECT_FRESH | R3D_PROJECT_GROUPS);
    std::vector<DrawBatch> b = batches(o);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].texture + b[1].texture, 10);
    for (const DrawBatch &k : b) {
        EXPECT_EQ(k.texture2, 5) << "the projected texture";
        EXPECT_EQ(k.layer, 0);
    }
    EXPECT_EQ(b[1].first_index, b[0].end_index);
    EXPECT_NEAR(area(o), 16.0f - 4.0f * 0.5f, 1e-3f) << "the gap between the patches gets nothing";
    // First pair: the face's own coordinates (0..1 over its patch); second:
    // the projection's.
    for (const Vertex &v : vertices(o)) {
        float u_face = v.x < 0.25f ? (v.x + 10.0f) / 10.0f : (v.x - 0.5f) / 9.5f;
        EXPECT_NEAR(v.u, u_face, 1e-4f);
        EXPECT_NEAR(v.v, (v.z + 10.0f) / 20.0f, 1e-4f);
        EXPECT_NEAR(v.u2, (2.0f - v.x) / 4.0f, 1e-4f);
        EXPECT_NEAR(v.v2, (v.z + 2.0f) / 4.0f, 1e-4f);
    }

    // The default object has no second pair: the call works as without the
    // group flag.
    s->projection_object = s->builtin_objects[2];
    project(c, R3D_PROJECT_FRESH | R3D_PROJECT_GROUPS);
    b = batches(s->projection_object);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].layer, 1);
    EXPECT_EQ(b[0].texture, 5);
}

TEST_F(LightProjection, QueryUsesTheShiftedRectangle) {
    // A field of separate 4 x 4 patches; the rectangle hangs 3 above them.
    std::vector<Quad> field;
    for (int i = -6; i < 6; i++)
        for (int k = -6; k < 6; k++)
            field.push_back({4.0f * i, 4.0f * k, 4.0f * i + 4.0f, 4.0f * k + 4.0f, 0});
    MeshCollider *c = ground(field);
    r3d_set_option(s, "S2", 0);
    project(c, R3D_PROJECT_FRESH | R3D_PROJECT_QUERY, {0, -3, 0});
    RenderObject *o = s->projection_object;
    // The corners T - V, T + 2U - V, T + V, T + 2U + V: x from 0 to -4
    // (U = -2 X), z from -2 to 2, seen on the ground from 100 above.
    const float k = 100.0f / 97.0f;
    float x_min = 1e9f, x_max = -1e9f;
    for (const Vertex &v : vertices(o)) {
        x_min = std::fmin(x_min, v.x);
        x_max = std::fmax(x_max, v.x);
        EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    }
    EXPECT_NEAR(x_min, -4.0f * k, 1e-3f) << "the far half, between T + U and T + 2U, is received";
    EXPECT_NEAR(x_max, 0.0f, 1e-3f);
    EXPECT_NEAR(area(o), 16.0f * k * k, 1e-2f);
    // The query kept far patches out of the candidates.
    int32_t found = c->face_tree.found ? c->face_tree.found->count : 0;
    EXPECT_GT(found, 0);
    EXPECT_LT(found, (int32_t)field.size());
}

TEST_F(LightProjection, FullObjectStillDrawsWhatFits) {
    MeshCollider *c = one_ground();
    RenderObject *o = scratch(ROBJ_POSITION | ROBJ_COLOUR | ROBJ_UV_FROM_VERTICES | ROBJ_UV0, 4, 3);
    ASSERT_TRUE(r3d_begin_frame(s));
    uint64_t before = d3d9_device_stats(s->device).draw_calls;
    project(c, R3D_PROJECT_FRESH);
    uint64_t drawn = d3d9_device_stats(s->device).draw_calls - before;
    r3d_end_frame(s);
    EXPECT_EQ(o->vertex_count, 4);
    EXPECT_EQ(o->index_count, 3) << "one triangle fits";
    EXPECT_GT(drawn, 0u);
    for (uint32_t i : indices(o)) EXPECT_LT(i, 4u);
}

}  // namespace
