// Skeleton binding on small limb meshes: which record a vertex takes (first
// of equals, weights, a leaf's end point beyond the limb), the second bone and
// weights, the majority smoothing, the bone shapes, and the render object of
// the part in front of a mirror plane.
#include "scene/scene_skeleton_binding.h"

#include <cmath>

#include "geometry/mesh.h"
#include "geometry/skeleton.h"
#include "render/lightmap_atlas.h"
#include "render/render_object.h"
#include "scene/scene_record.h"
#include "scene_render_fixture.h"

namespace {

// A skeleton whose bones sit at the given points, each the child of the
// bone `parent[i]` (-1 for the root, which must come first).
struct TestSkeleton {
    Skeleton skeleton;
    TestSkeleton(std::initializer_list<Vec3> points, std::initializer_list<int32_t> parents) {
        std::vector<BoneNode *> bones;
        for (Vec3 p : points) {
            BoneNode *b = skel_bone_new(static_cast<int32_t>(bones.size()));
            b->position = p;
            bones.push_back(b);
        }
        int32_t i = 0;
        for (int32_t parent : parents) {
            if (parent < 0)
                skeleton.root = bones[i];
            else {
                skel_add_child(bones[parent], bones[i]);
                bones[i]->parent = bones[parent];
            }
            i++;
        }
    }
    ~TestSkeleton() { skel_release(&skeleton); }
    BoneNode *bone(int32_t id) {
        BoneNode *out = skeleton.root->id == id ? skeleton.root : nullptr;
        if (!out) skel_find_bone(&skeleton, skeleton.root, &out, id);
        return out;
    }
};

// A mesh of loose vertices at the points (one degenerate face each, so the
// smoothing sees no neighbours), placed at the origin.
Mesh *points_mesh(std::initializer_list<Vec3> points) {
    Mesh *m = mesh_new();
    mesh_alloc(m, static_cast<int32_t>(points.size()), static_cast<int32_t>(points.size()));
    int32_t i = 0;
    for (Vec3 p : points) {
        m->vertices[i].pos = p;
        m->faces[i].v[0] = m->faces[i].v[1] = m->faces[i].v[2] = i;
        i++;
    }
    return m;
}

class SkeletonBindingTest : public ::testing::Test {
protected:
    void SetUp() override { sc = scene_record_construct(); }
    SceneRecord *sc = nullptr;
    Matrix4 identity() {
        Matrix4 m;
        mat4_identity(&m);
        return m;
    }
};

// An L-shaped limb: 0 at the origin, 1 at (4, 0, 0), leaf 2 at (4, 0, 4).
TEST_F(SkeletonBindingTest, VertexTakesTheBoneOfItsNearestRecord) {
    struct Case {
        const char *what;
        Vec3 at;
        int32_t bone;
        int16_t part;
    };
    const Case cases[] = {
        {"equally near both segments: the first", {3, 0, 1}, 0, 0},
        {"clearly nearer the second segment", {3.5f, 0, 1.5f}, 1, 0},
        {"nearer the second, but not by the weight's margin", {3.2f, 0, 0.9f}, 0, 0},
        {"beyond the leaf: its end point wins", {4, 0, 6}, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestSkeleton t({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}}, {-1, 0, 1});
        Mesh *m = points_mesh({c.at});
        Matrix4 place = identity();
        skel_bind_mesh(sc, m, &t.skeleton, &place);
        EXPECT_EQ(m->vertices[0].bones[0], c.bone * 4);
        EXPECT_EQ(m->vertices[0].part, c.part);
        EXPECT_EQ(t.skeleton.bound, 1);
        EXPECT_EQ(sc->bones_dirty, 0);
        mesh_destroy(m);
    }
}

TEST_F(SkeletonBindingTest, SegmentsAndPointsOfTheTreeAndTheSecondBone) {
    // Root 0 with two children: 1 (which has one child, 3) and 2 (a leaf).
    TestSkeleton t({{0, 0, 0}, {4, 0, 0}, {0, 0, 4}, {8, 0, 0}}, {-1, 0, 0, 1});
    Matrix4 place = identity();
    mat4_translate(&place, 0, 0, 10);
    Mesh *m = points_mesh({{1, 0, 10.5f}, {1, 0, 13.5f}, {5, 0, 10.2f}});
    skel_bind_mesh(sc, m, &t.skeleton, &place);
    // The placement moved the pivots; the skeleton's own placement is zero.
    EXPECT_EQ(t.bone(3)->position.z, 10.0f);
    // Depth first: 0-1, 0-2, then 1's subtree (1-3, point 3), then point 2.
    ASSERT_EQ(sc->bone_segment_count, 5);
    EXPECT_EQ(sc->bone_segments[0].weight, 2.0f);
    EXPECT_EQ(sc->bone_segments[1].end_bone, 2);
    EXPECT_EQ(sc->bone_segments[2].start_bone, 1);
    EXPECT_EQ(sc->bone_segments[2].weight, 1.0f);
    EXPECT_EQ(sc->bone_segments[3].end_bone, -1);
    EXPECT_EQ(sc->bone_segments[3].start_bone, 3);
    EXPECT_EQ(sc->bone_segments[4].start_bone, 2);
    EXPECT_EQ(sc->bone_segments[4].weight, 1.0f);
    // Near segment 0-1: second bone is 1, which has one child.
    EXPECT_EQ(m->vertices[0].bones[0], 0);
    EXPECT_EQ(m->vertices[0].bones[1], 4);
    // Near segment 0-2: child 2 is nearest, a leaf: the first bone again.
    EXPECT_EQ(m->vertices[1].bones[0], 0);
    EXPECT_EQ(m->vertices[1].bones[1], 0);
    // On bone 1: its one child 3 is a leaf: the first bone again.
    EXPECT_EQ(m->vertices[2].bones[0], 4);
    EXPECT_EQ(m->vertices[2].bones[1], 4);
    EXPECT_EQ(m->vertices[2].weights[0], 0.85f);
    EXPECT_EQ(m->vertices[2].weights[1], 0.1f);
    EXPECT_EQ(m->vertices[2].weights[2], 0.05f);
    EXPECT_EQ(m->vertices[2].weights[3], 0.0f);
    mesh_destroy(m);
}

TEST_F(SkeletonBindingTest, ThreeNeighboursOfAnotherBoneFlipAVertexTwoDoNot) {
    // A fan: centre 0 and ring 1..4.
    for (int32_t others : {2, 3}) {
        SCOPED_TRACE(others);
        Mesh *m = mesh_new();
        mesh_alloc(m, 5, 4);
        const int32_t faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
        for (int f = 0; f < 4; f++)
            for (int c = 0; c < 3; c++) m->faces[f].v[c] = faces[f][c];
        const int32_t ring[4] = {5, 5, others == 3 ? 5 : 6, 7};
        for (int i = 0; i < 4; i++) m->vertices[1 + i].bones[0] = uint8_t(ring[i] * 4);
        m->vertices[0].bones[0] = 0;
        const bool changed = mesh_smooth_bone_indices(m);
        EXPECT_EQ(m->vertices[0].bones[0], others == 3 ? 20 : 0);
        if (others == 3) {
            EXPECT_TRUE(changed);
        }
        mesh_destroy(m);
    }
}

TEST_F(SkeletonBindingTest, BoneIdsAbove31AreNotCountedBySmoothing) {
    Mesh *m = mesh_new();
    mesh_alloc(m, 5, 4);
    const int32_t faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
    for (int f = 0; f < 4; f++)
        for (int c = 0; c < 3; c++) m->faces[f].v[c] = faces[f][c];
    for (int i = 1; i <= 4; i++) m->vertices[i].bones[0] = uint8_t(40 * 4);
    m->vertices[0].bones[0] = 4;
    mesh_smooth_bone_indices(m);
    EXPECT_EQ(m->vertices[0].bones[0], 4);
    mesh_destroy(m);
}

TEST_F(SkeletonBindingTest, BoneShapesFromTheirBoundVertices) {
    // 0 has two children (1 and 2); 1 has one child (3).
    TestSkeleton t({{0, 0, 0}, {0, 0, 4}, {0, 0, -4}, {0, 6, 4}}, {-1, 0, 0, 1});
    Mesh *m = points_mesh({{1, 2, -3}, {-2, -1, 0.5f}, {0.5f, 5, 4}, {0, 0.5f, 4.2f}});
    m->vertices[0].bones[0] = m->vertices[1].bones[0] = 0;
    m->vertices[0].bones[1] = m->vertices[1].bones[1] = 0;
    m->vertices[2].bones[0] = m->vertices[3].bones[0] = 4;
    m->vertices[2].bones[1] = m->vertices[3].bones[1] = 4;
    Matrix4 place = identity();
    skel_fit_bone_shapes(sc, &t.skeleton, m, &place);
    const BoneNode *root = t.bone(0);
    EXPECT_EQ(root->radii[0], 2.0f);
    EXPECT_EQ(root->radii[1], 3.0f);
    EXPECT_EQ(root->radii[2], 2.0f);
    EXPECT_EQ(root->radii[3], 3.0f);
    EXPECT_EQ(root->length, 2.0f);
    EXPECT_EQ(root->axis.y, 1.0f);
    // Bone 1 runs from (0, 0, 4) to (0, 6, 4); only the vertex nearer its
    // end counts: 0.5 from the line.
    const BoneNode *limb = t.bone(1);
    EXPECT_FLOAT_EQ(limb->length, 6.0f);
    for (float r : limb->radii) EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_FLOAT_EQ(limb->axis.y, 1.0f);
    EXPECT_FLOAT_EQ(limb->axis.x, 0.0f);
    mesh_destroy(m);
}

TEST_F(SkeletonBindingTest, TooManySegmentsAreDropped) {
    // A root with 16 children, each with 16 leaves: 16 + 256 records.
    TestSkeleton t({{0, 0, 0}}, {-1});
    int32_t id = 1;
    for (int i = 0; i < 16; i++) {
        BoneNode *b = skel_bone_new(id++);
        skel_add_child(t.skeleton.root, b);
        for (int j = 0; j < 16; j++) skel_add_child(b, skel_bone_new(id++));
    }
    Matrix4 place = identity();
    scene_collect_bone_segments(sc, &t.skeleton, t.skeleton.root, &place);
    EXPECT_EQ(sc->bone_segment_count, SCENE_MAX_BONE_SEGMENTS);
}

using PlanePartTest = SceneRenderTest;

TEST_F(PlanePartTest, FacesInFrontOfTheMirrorPlaneMakeTheLayer) {
    RenderObject main_object;
    robj_init(&main_object);
    // The lit layer needs a lightmap block for its faces' block 0.
    const float white[3] = {1, 1, 1};
    r3d_lightmaps_reset_colours(s, white, white, white);
    struct Case {
        const char *what;
        int32_t prep_mode, plane_count;
        float d;  // plane y > d in front: n = (0, 1, 0), d
        bool own;
    };
    const Case cases[] = {
        {"no plane", 1, 0, 0.0f, false},
        {"plane-part objects off", 0, 1, 0.0f, false},
        {"wholly behind its plane", 1, 1, -10.0f, false},
        {"half in front", 1, 1, -0.5f, true},
    };
    for (bool lit : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (lit ? " lit" : ""));
            sc->prep_mode = c.prep_mode;
            Mesh *m = box({-1, -1, -1}, {1, 1, 1});
            m->position = {0, 0, 0};
            m->plane_count = c.plane_count;
            m->planes[0][1] = 1.0f;
            m->planes[0][3] = c.d;
            RenderObject *layer = lit ? scene_build_plane_part_object_lit(sc, m, &main_object)
                                      : scene_build_plane_part_object(sc, m, &main_object);
            EXPECT_EQ(layer != &main_object, c.own);
            EXPECT_EQ(m->has_reflection, c.own ? 1 : 0);
            if (c.own) {
                ASSERT_NE(layer, nullptr);
                // The top and the four sides reach above y = 0.5; the bottom does not.
                EXPECT_LT(layer->index_count, 3 * m->face_count);
                EXPECT_GT(layer->index_count, 0);
                robj_release(layer);
                delete layer;
            }
            mesh_destroy(m);
        }
}

}  // namespace
