// The scene's whole-scene passes: the decal pass with its hook and effect
// override, the sphere-zone stencil passes with the mirror they install, and
// the mirror image seen from a reflective object.
#include <gtest/gtest.h>

#include "render/mesh_convert.h"
#include "render/render_states.h"
#include "render/transforms_lights.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_draw_passes.h"
#include "scene/scene_zone_links.h"
#include "tests/scene/scene_render_fixture.h"
#include "tests/scene/scene_trace.h"

namespace {

class PassesTest : public SceneRenderTest {
  protected:
    void TearDown() override {
        trace_stop();
        if (sc)
            for (int32_t j = 0; j < sc->first_count; j++)
                release(&sc->first_robj_decal[j]);
        SceneRenderTest::TearDown();
    }
    static void release(RenderObject **o) {
        if (!*o)
            return;
        robj_release(*o);
        delete *o;
        *o = nullptr;
    }
    // A zone (kind 2 unless said) from lo to hi with its render object,
    // visible unless said.
    int32_t zone(Vec3 lo, Vec3 hi, int32_t kind = MESH_KIND_ZONE, bool shown = true) {
        Mesh *m = box(lo, hi, kind);
        for (int32_t v = 0; v < m->vertex_count; v++)
            m->vertices[v].tpos = m->vertices[v].pos;  // the links are built from these
        m->mark = shown ? 1 : 0;
        const int32_t j = add_first(m);
        sc->first_robj[j] = r3d_mesh_to_object(s, m, 0x20008D, nullptr);
        return j;
    }
    // A sphere zone whose mirror plane is y = height (normal -Y: the room
    // side is above it, at smaller y).
    int32_t sphere_zone(float height, bool shown = true) {
        const int32_t j = zone({-2, height - 1, -2}, {2, height, 2}, MESH_KIND_ZONE, shown);
        Mesh *m = sc->first_set[j];
        m->plane_count = 1;
        m->planes[0][0] = 0, m->planes[0][1] = -1, m->planes[0][2] = 0, m->planes[0][3] = height;
        return j;
    }
    bool base_is_identity() const {
        Matrix4 id;
        mat4_identity(&id);
        for (int k = 0; k < 16; k++)
            if (s->world_base.m[k] != id.m[k])
                return false;
        return true;
    }
};

TEST_F(PassesTest, DecalPassDrawsVisibleDecalsThroughTheHook) {
    const int32_t shown = zone({-1, -1, -1}, {1, 1, 1});
    const int32_t hidden = zone({2, -1, -1}, {3, 1, 1}, MESH_KIND_ZONE, false);
    zone({4, -1, -1}, {5, 1, 1});  // visible, without a decal
    for (int32_t j : {shown, hidden})
        sc->first_robj_decal[j] = r3d_mesh_to_object(s, sc->first_set[j], 0x20008D, nullptr);
    RenderObject effect_object;
    robj_init(&effect_object);
    sc->builtin_effects[SCENE_EFFECT_DECAL] = &effect_object;

    // Without plants there is nothing to draw.
    sc->plant_count = 0;
    trace_start(s);
    scene_draw_object_effect(sc);
    trace_stop();
    EXPECT_TRUE(trace_events.empty());

    sc->plant_count = 1;
    sc->vertex_buffer_mode = 1;
    for (int32_t hook : {1, 0}) {
        SCOPED_TRACE(hook);
        sc->draw_hook_on = hook;
        trace_start(s);
        scene_draw_object_effect(sc);
        trace_stop();
        const auto draws = traced_draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->object, sc->first_robj_decal[shown]);
        EXPECT_EQ(draws[0]->override_object, hook ? &effect_object : nullptr);
        EXPECT_EQ(draws[0]->hook_table, hook ? &sc->draw_hook : nullptr);
        EXPECT_EQ(draws[0]->texture_offset, 640);
        EXPECT_EQ(states_before_draw(0), (std::vector<StatePair>{{1, 1}, {1, 17}, {4, 5}, {6, 0}, {21, 264},
                                                                 {21, 128}, {21, 257}, {11, 8}}));
        EXPECT_TRUE(in_order(traced_states(), {{11, 8}, {11, 0}, {21, 265}}));
        EXPECT_EQ(s->force_object_effects, nullptr);
        EXPECT_EQ(s->draw_hooks[7], nullptr);
        EXPECT_EQ(s->texture_slot_base, 0);
    }
    sc->builtin_effects[SCENE_EFFECT_DECAL] = nullptr;
    robj_release(&effect_object);
}

// A scene without sphere zones: the stencil pass sets its states and clears
// the stencil, and draws nothing; with the option off it does nothing.
TEST_F(PassesTest, SphereStencilWithoutSphereZones) {
    zone({-1, -1, -1}, {1, 1, 1});
    sc->sphere_stencil_on = 0;
    trace_start(s);
    scene_draw_sphere_stencil(sc);
    trace_stop();
    EXPECT_TRUE(trace_events.empty());

    sc->sphere_stencil_on = 1;
    trace_start(s);
    scene_draw_sphere_stencil(sc);
    trace_stop();
    EXPECT_TRUE(traced_draws().empty());
    EXPECT_EQ(traced_states(), (std::vector<StatePair>{{4, 4}, {10, 0}, {18, 54}, {1, 1}, {1, 258}, {9, 19}, {9, 57},
                                                       {1, 259}, {9, 20}, {12, 258}}));
    EXPECT_TRUE(base_is_identity());
}

// Only the first visible sphere zone counts; an eye on its plane or on its
// negative side gets the mirror about the plane, an eye on the positive side
// gets none.
TEST_F(PassesTest, FirstVisibleSphereZoneAndItsMirror) {
    zone({-5, -5, -5}, {5, 5, 5});
    sphere_zone(3.0f, false);
    const int32_t first = sphere_zone(4.0f);
    sphere_zone(6.0f);
    struct Case {
        const char *name;
        float eye_y;
        bool mirror;
    };
    // n . eye + d = 4 - y: positive above the plane (smaller y).
    const Case cases[] = {{"eye on the plane", 4.0f, true}, {"eye on the negative side", 5.0f, true},
                          {"eye on the positive side", 1.0f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mat4_identity(&s->world_base);
        sc->view_eye = {0, c.eye_y, 0};
        sc->sphere_zone = -1;
        trace_start(s);
        const bool mirrored = scene_draw_sphere_stencil_visible(sc);
        trace_stop();
        EXPECT_EQ(mirrored, c.mirror);
        EXPECT_EQ(sc->sphere_zone, first);
        EXPECT_EQ(sc->sphere_plane[3], 4.0f);
        EXPECT_EQ(sc->eye_beyond_sphere, c.mirror ? 0 : 1);
        if (!c.mirror) {
            EXPECT_TRUE(base_is_identity());
            continue;
        }
        // The reflection maps a point at y = 1 to y = 7 and keeps x and z.
        const float p[4] = {2, 1, 3, 1};
        float q[3] = {};
        for (int col = 0; col < 3; col++)
            for (int row = 0; row < 4; row++)
                q[col] += p[row] * s->world_base.m[4 * row + col];
        EXPECT_NEAR(q[0], 2.0f, 1e-5f);
        EXPECT_NEAR(q[1], 7.0f, 1e-5f);
        EXPECT_NEAR(q[2], 3.0f, 1e-5f);
        // With a stencil buffer every sphere zone, shown or not, marks it;
        // then the backdrop covers the rest.
        EXPECT_EQ(traced_draws().size(), 3u);
        EXPECT_TRUE(in_order(traced_states(), {{5, 83}, {14, 83}, {1, 259}, {4, 4}, {12, 24}, {12, 26}, {9, 21},
                                               {11, 0}}));
    }

    // Without a visible sphere zone nothing happens.
    for (int32_t j = 0; j < sc->first_count; j++)
        sc->first_set[j]->mark = 0;
    trace_start(s);
    EXPECT_FALSE(scene_draw_sphere_stencil_visible(sc));
    trace_stop();
    EXPECT_TRUE(trace_events.empty());
}

// The mirror image seen from a reflective object: the zones one link away
// from the object's zone, drawn by their kind's cull, with the focal value
// restored afterwards.
TEST_F(PassesTest, ZoneOrderedPassDrawsTheNearZones) {
    const int32_t home = zone({-4, -4, -4}, {0, 4, 4}, MESH_KIND_ORDINARY);
    const int32_t next = zone({0, -4, -4}, {4, 4, 4}, MESH_KIND_ZONE);
    const int32_t far = zone({40, -4, -4}, {44, 4, 4}, MESH_KIND_ORDINARY);
    zone_build_links(sc);
    Mesh *mirror = box({-2.5f, -0.5f, -0.5f}, {-1.5f, 0.5f, 0.5f});
    const int32_t k = add_second(mirror);
    s->focal = 768.0f;
    sc->sun_direction = {0, 1, 0};
    trace_start(s);
    scene_draw_zone_ordered(sc, {-2, 0, -5}, k);
    trace_stop();
    std::vector<const RenderObject *> drawn;
    for (const TraceEvent *e : traced_draws())
        drawn.push_back(e->object);
    EXPECT_EQ(drawn, (std::vector<const RenderObject *>{sc->first_robj[home], sc->first_robj[next]}));
    EXPECT_EQ(sc->first_set[far]->walk_depth, 0);
    EXPECT_EQ(states_before_draw(0).front(), StatePair(21, 265));
    EXPECT_TRUE(in_order(states_before_draw(0), {{16, 51}, {4, 5}, {10, 0}, {1, 1}}));
    EXPECT_TRUE(in_order(states_before_draw(1), {{4, 4}, {10, 0}, {1, 1}}));
    EXPECT_TRUE(in_order(traced_states(), {{4, 5}, {6, 18}, {1, 0}, {27, 88}, {27, 88}, {1, 1}, {6, 0}}));
    EXPECT_EQ(s->focal, 768.0f);
}

}  // namespace
