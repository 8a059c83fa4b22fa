// Dropped items lying at rest, built as the game builds them, in the light
// pass on llvmpipe: drawn through their batches, the pass draws the items'
// own triangles where the items lie, each item once, also after one of them
// has moved or been taken; an awake item, or one alone in its floor cell, is
// drawn on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/vec3.h"
#include "gamerender/bump_passes.h"
#include "gamerender/draw_globals.h"
#include "gamerender/item_batches.h"
#include "geometry/mesh_primitives.h"
#include "render/draw_fixture.h"
#include "render/render_states.h"
#include "render/renderer_services.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_mesh_instance.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/static_arrays.h"

namespace {

constexpr int32_t IMAGE = 21;
constexpr int32_t ITEMS = 7;

class ItemBatchTest : public DrawTest {
  protected:
    Mesh *zone = nullptr;

    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        scene_record_construct();
        scene.renderer = s;
        scene_create_builtin_effects(&scene);
        s->texture_slot_base = 0;
        s->bump_slot_base = BUMP_BASE;
        texture(IMAGE, 0xFFFFFFFF);
        texture(IMAGE + BUMP_BASE, 0xFFFF8080);
        for (int32_t slot : {TEX_SLOT_SPHERE, TEX_SLOT_SPHERE_FADED, TEX_SLOT_GLOW_SHARP, TEX_SLOT_DISC})
            texture(slot, 0xFFFFFFFF);
        // The zone: an empty room whose box holds the items and the light.
        zone = mesh_new();
        zone->mark = 1;
        mat4_identity(&zone->world_matrix);
        const float box[6] = {-3, 3, -3, 3, -3, 3};
        for (int k = 0; k < 6; k++)
            zone->box[k] = box[k];
        scene.first_set[0] = zone;
        scene.first_count = 1;
        camera_position[0] = 0, camera_position[1] = 0, camera_position[2] = -5;
        view_target[0] = view_target[1] = view_target[2] = 0;
        draw_switch_light_bump = 1;
        draw_sphere_stencil_on = 0;
        s->light_count = 1;
        r3d_light_define_point(s, 0, 0.3f, -0.4f, -1.5f, 1, 0.8f, 0.6f, 1.0f, 0.5f);
    }
    void TearDown() override {
        item_batches_release();
        for (int32_t i = 0; i < scene.second_count; i++) {
            scene_release_object_slot(i, &scene);
            wo_bodies[i] = PhysicsBody();
        }
        scene.second_count = 0;
        mesh_destroy(zone);
        scene.first_set[0] = nullptr;
        scene.first_count = 0;
        s->light_count = 0;
        item_batches_on = true;
        scene_release_builtin_effects(&scene);
        scene.renderer = nullptr;
        DrawTest::TearDown();
    }
    // A dropped item as the game makes one: a small box turned about y by
    // `turn` degrees, lying at rest at (x, y, z).
    int32_t item(float x, float y, float z, float turn) {
        const int32_t i = scene.second_count++;
        Mesh *m = mesh_new();  // the scene's slot owns it
        meshgen_box(m, 0.3f, 0.3f, 0.3f);
        for (int32_t k = 0; k < m->vertex_count; k++)
            for (float &c : m->vertices[k].colour)
                c = 1.0f;
        for (int32_t f = 0; f < m->face_count; f++)
            m->faces[f].texture = IMAGE;
        mesh_link_faces(m);
        m->kind = WO_WORD_PICKABLE_ITEM;
        m->active = 1;
        m->mark = 1;
        m->position = {x, y, z};
        scene.second_set[i] = m;
        scene_build_mesh_instance(&scene, i);
        m->depth = 0;
        place(i, x, y, z, turn);
        wo_bodies[i].at_rest = 1;
        return i;
    }
    void place(int32_t i, float x, float y, float z, float turn) {
        PhysicsBody &b = wo_bodies[i];
        mat4_identity(&b.world_matrix);
        mat4_rotate_euler_deg(&b.world_matrix, 0.0f, turn, 0.0f);
        mat4_translate(&b.world_matrix, x, y, z);
        b.position = {x, y, z};
    }
    // The objects the light pass draws, its items batched or not.
    std::vector<const RenderObject *> pass(bool batched) {
        item_batches_on = batched;
        drawn_objects().clear();
        r3d_trace.draw = [](const RenderObject *o) { drawn_objects().push_back(o); };
        begin();
        draw_light_bump_pass(0, (float)size, (float)size);
        end();
        r3d_trace.draw = nullptr;
        return drawn_objects();
    }
    static std::vector<const RenderObject *> &drawn_objects() {
        static std::vector<const RenderObject *> drawn;
        return drawn;
    }
    // The positions an object's vertices hold, placed by `w` (null: as held).
    static std::vector<Vec3> positions(RenderObject *o, const Matrix4 *w) {
        std::vector<Vec3> out;
        if (!robj_lock_vertices(o))
            return out;
        for (int32_t v = 0; v < o->vertex_count; v++) {
            const float *p = reinterpret_cast<const float *>(o->locked_vertices + (size_t)v * (size_t)o->stride);
            Vec3 q = {p[0], p[1], p[2]};
            if (w)
                q = {p[0] * w->m[0] + p[1] * w->m[4] + p[2] * w->m[8] + w->m[12],
                     p[0] * w->m[1] + p[1] * w->m[5] + p[2] * w->m[9] + w->m[13],
                     p[0] * w->m[2] + p[1] * w->m[6] + p[2] * w->m[10] + w->m[14]};
            out.push_back(q);
        }
        robj_unlock_vertices(o);
        return out;
    }
    static void sort(std::vector<Vec3> *v) {
        std::sort(v->begin(), v->end(), [](const Vec3 &a, const Vec3 &b) {
            return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
        });
    }
    // Each batch the pass drew holds its members' vertices where the members lie.
    void expect_batches_where_items_lie(const std::vector<const RenderObject *> &drawn) {
        for (const ItemBatch &b : item_batches()) {
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), b.drawn), 1) << "each batch drawn once";
            std::vector<Vec3> want;
            for (int32_t i : b.members) {
                EXPECT_EQ(std::count(drawn.begin(), drawn.end(), scene.second_robj_alt[i]), 0) << i;
                const std::vector<Vec3> placed = positions(scene.second_robj_alt[i], &wo_bodies[i].world_matrix);
                want.insert(want.end(), placed.begin(), placed.end());
            }
            std::vector<Vec3> got = positions(b.drawn, nullptr);
            sort(&want), sort(&got);
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < got.size(); k++)
                EXPECT_NEAR(vec3::distance(got[k], want[k]), 0.0f, 1e-5f) << k;
        }
    }
};

TEST_F(ItemBatchTest, BatchesDrawTheItemsWhereTheyLie) {
    // Five in one floor cell, two in another (turned every way), one alone.
    const float at[ITEMS][3] = {{0.2f, 0.3f, 0.2f}, {0.7f, 0.4f, 0.5f}, {1.2f, 0.2f, 0.9f}, {0.4f, -0.5f, 1.4f},
                                {1.5f, -0.2f, 0.3f}, {-1.2f, 0.1f, 0.5f}, {-0.7f, -0.6f, 0.6f}};
    for (int32_t k = 0; k < ITEMS; k++)
        item(at[k][0], at[k][1], at[k][2], 37.0f * (float)k);
    const int32_t alone = item(-1.5f, 0.5f, -1.0f, 10.0f);

    const std::vector<const RenderObject *> one_by_one = pass(false);
    EXPECT_TRUE(item_batches().empty());
    for (int32_t i = 0; i <= alone; i++)
        EXPECT_EQ(std::count(one_by_one.begin(), one_by_one.end(), scene.second_robj_alt[i]), 1) << i;
    const std::vector<const RenderObject *> batched = pass(true);
    ASSERT_EQ(item_batches().size(), 2u);
    EXPECT_EQ(item_batches()[0].members.size() + item_batches()[1].members.size(), (size_t)ITEMS);
    EXPECT_EQ(item_batch_of(alone), -1);
    EXPECT_EQ(std::count(batched.begin(), batched.end(), scene.second_robj_alt[alone]), 1);
    EXPECT_EQ(batched.size(), one_by_one.size() - ITEMS + 2) << "two batches in the place of seven items";
    expect_batches_where_items_lie(batched);

    // One moves, and one is taken (the last object moves into its slot):
    // each is drawn where it lies now.
    place(1, 0.9f, 0.0f, 1.1f, 90.0f);
    scene_release_object_slot(3, &scene);
    scene.second_set[3] = scene.second_set[alone];
    scene.second_robj_lit[3] = scene.second_robj_lit[alone];
    scene.second_robj_plain[3] = scene.second_robj_plain[alone];
    scene.second_robj_alt[3] = scene.second_robj_alt[alone];
    scene.second_robj_volume[3] = scene.second_robj_volume[alone];
    wo_bodies[3] = wo_bodies[alone];
    scene.second_set[alone] = nullptr;
    scene.second_robj_lit[alone] = scene.second_robj_plain[alone] = nullptr;
    scene.second_robj_alt[alone] = scene.second_robj_volume[alone] = nullptr;
    scene.second_count--;
    expect_batches_where_items_lie(pass(true));
    EXPECT_GE(item_batch_of(1), 0);

    // An item that wakes (pushed, or falling) leaves its batch.
    wo_bodies[0].at_rest = 0;
    const std::vector<const RenderObject *> woken = pass(true);
    EXPECT_EQ(item_batch_of(0), -1);
    EXPECT_EQ(std::count(woken.begin(), woken.end(), scene.second_robj_alt[0]), 1);
    expect_batches_where_items_lie(woken);
}

}  // namespace
