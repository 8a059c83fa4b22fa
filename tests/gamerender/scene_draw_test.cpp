// The whole-scene draws traced at the renderer: the zone walks and their
// frame marks, the light buckets and the lightmap filters of the shadowed
// redraw, the per-bucket stencil, world objects, characters, the end of the
// glow pass, and the reduced draw's bump offset, sky and characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "characters/character_instance.h"
#include "gamerender/billboards.h"
#include "gamerender/draw_globals.h"
#include "gamerender/scene_draw.h"
#include "render/mesh_convert.h"
#include "render/renderer_services.h"
#include "render/transforms_lights.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_light_zones.h"
#include "scene/scene_record.h"
#include "scene/scene_shading.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/scene/scene_trace.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/wo_tags.h"

namespace {

// The bump passes the main draw made, in order.
struct BumpPassCall {
    int32_t pass;  // 0 floor, 1 light, 2 dynamic
    int32_t light;
    int32_t shadows;
};
std::vector<BumpPassCall> bump_pass_calls;

const SceneBumpPasses LOGGED_BUMP_PASSES = {
    [](float, float) { bump_pass_calls.push_back({0, -1, 0}); },
    [](int32_t light, float, float) { bump_pass_calls.push_back({1, light, 0}); },
    [](int32_t light, uint8_t shadows, float, float) { bump_pass_calls.push_back({2, light, shadows}); },
};

class SceneDrawTest : public GameRenderTest {
  protected:
    LevelBuilder level;
    SceneTraceEffect effect;
    std::vector<RenderObject *> objects;
    RenderObject bump_effect;

    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        scene.renderer = s;
        s->light_count = 0;
        camera({0, -1, -8}, {0, -1, 0});
        const float eye[3] = {0, -1, -8}, target[3] = {0, -1, 0};
        memcpy(camera_position, eye, sizeof eye);
        memcpy(view_target, target, sizeof target);
        view_far_distance = 75.0f;
        draw_pass_code = 0;
        draw_sphere_stencil_on = draw_sphere_first_pass = draw_sphere_zone_present = 0;
        draw_hide_open_zones = 0;
        level_clouds = level_night = level_rain = level_dont_draw_plane_clouds = level_grass_present = 0;
        scene.sun_direction = {0, 1, 0};
        scene.plant_count = 0;
        scene.light_fade_distance = 12.0f;
        robj_init(&bump_effect);
        scene.builtin_effects[SCENE_EFFECT_BUMP] = &bump_effect;
        bump_pass_calls.clear();
        scene_bump_pass_hook = &LOGGED_BUMP_PASSES;
    }
    void TearDown() override {
        trace_stop();
        scene_bump_pass_hook = nullptr;
        scene.builtin_effects[SCENE_EFFECT_BUMP] = nullptr;
        for (int32_t j = 0; j < SCENE_MAX_OBJECTS; j++) {
            scene.first_robj[j] = nullptr;
            scene.second_robj_lit[j] = nullptr;
            scene.second_robj_volume[j] = nullptr;
        }
        glow_disc_object = nullptr;
        level.clear();
        for (RenderObject *o : objects) {
            o->effect = nullptr;
            robj_release(o);
            delete o;
        }
        scene.renderer = nullptr;
        GameRenderTest::TearDown();
    }
    RenderObject *object_of(const Mesh *m, bool with_effect) {
        RenderObject *o = r3d_mesh_to_object(s, m, 0x20008D, nullptr);
        if (with_effect) {
            o->flags |= ROBJ_OWN_EFFECT;
            o->effect = &effect;
        }
        objects.push_back(o);
        return o;
    }
    // A visible floor zone of the given kind and lights, with a render object.
    int32_t zone(float x0, float x1, int32_t kind, std::vector<int32_t> lights) {
        const int32_t j = level.floor_zone(0.0f, x0, x1, -4, 4, 1);
        Mesh *m = scene.first_set[j];
        m->kind = kind;
        m->position = {(x0 + x1) / 2, 0, 0};
        m->box[2] = -6.0f;  // tall enough to hold the view target
        mat4_identity(&m->world_matrix);
        for (int k = 0; k < MESH_SLOT_COUNT; k++)
            m->slots[k] = k < (int)lights.size() ? lights[k] : -1;
        m->mark = 1;
        scene.first_robj[j] = object_of(m, false);
        return j;
    }
    // A visible world object with a lit render object and a shadow volume.
    int32_t world_object(Vec3 at, int32_t zone_index, int32_t kind = 0) {
        const int32_t i = level.world_object(at, {0.5f, 0.5f, 0.5f}, zone_index, kind);
        Mesh *m = scene.second_set[i];
        m->mark = 1;
        m->own_lights[0] = m->own_lights[1] = -1;
        Mesh *shape = mesh_new();
        meshgen_box(shape, 1, 1, 1);
        scene.second_robj_lit[i] = object_of(shape, true);
        scene.second_robj_volume[i] = object_of(shape, false);
        mesh_destroy(shape);
        return i;
    }
    void light(int32_t slot, Vec3 at) {
        r3d_light_define_point(s, slot, at.x, at.y, at.z, 1, 1, 1, 1.0f, 20.0f);
        s->light_count = std::max(s->light_count, slot + 1);
    }
    int count_draws(const RenderObject *o) const {
        int n = 0;
        for (const TraceEvent *e : traced_draws())
            n += e->object == o;
        return n;
    }
    void full(uint8_t main = 1, uint8_t shadows = 1) {
        trace_start(s);
        draw_scene_full(main, shadows, 0, 64, 64);
        trace_stop();
    }
};

std::vector<int32_t> items(const KeyedBucket &b) {
    std::vector<int32_t> out;
    for (const IntListNode *n = b.items.first; n; n = n->next)
        out.push_back(n->value);
    return out;
}

// Zones with no light stand in bucket -1 once per empty slot (open zones
// once); the light buckets follow in the order of their first use.
TEST_F(SceneDrawTest, LightBucketsInOrderOfFirstUse) {
    const int32_t empty_room = zone(-30, -20, 0, {-666, -666, -666});
    const int32_t open = zone(-20, -10, 2, {-666, 5, 3});
    const int32_t room = zone(-10, 0, 0, {3, 5, -1});
    for (int32_t j = 0; j < scene.first_count; j++)
        scene.first_set[j]->drawn = 1;
    List<KeyedBucket> buckets;
    draw_build_light_buckets(&buckets);
    std::vector<std::pair<int32_t, std::vector<int32_t>>> got;
    for (ListNode<KeyedBucket> *n = buckets.first; n; n = n->next)
        got.push_back({n->value.key, items(n->value)});
    draw_free_light_buckets(&buckets);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, std::vector<int32_t>>>{
                       {-1, {empty_room, open, empty_room, empty_room}},
                       {3, {room, open}},
                       {5, {open, room}},
                   }));
}

// The lightmap filter each zone of a bucket is redrawn under.
TEST_F(SceneDrawTest, RedrawFilterByZoneSlots) {
    struct Case {
        const char *name;
        int32_t kind;
        std::vector<int32_t> slots;
        const char *zone_name;
        int32_t bucket;
        R3dDrawHook filter;  // null: not redrawn
    };
    const Case cases[] = {
        {"room, sun first, its second light", 0, {-666, 4, -1}, "ROOM", 4, scene_light_slot12_filter},
        {"room, sun first, no light", 0, {-666, 4, -1}, "ROOM", -1, scene_light_slot1_filter_zero},
        {"room, its third light", 0, {2, 3, 4}, "ROOM", 4, scene_light_slot3_filter},
        {"room, a light it does not have", 0, {2, 3, 4}, "ROOM", 7, nullptr},
        {"open zone, no light", 2, {-666, 4, -1}, "FIELD", -1, scene_light_slot1_filter_zero},
        {"underwater open zone, no light", 2, {-666, 4, -1}, "LAKE UNDERWATER", -1, nullptr},
        {"open zone, its second light", 2, {-666, 4, -1}, "FIELD", 4, scene_light_slot2_filter_zero},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t j = zone(0, 10, c.kind, c.slots);
        Mesh *m = scene.first_set[j];
        snprintf(m->name, sizeof m->name, "%s", c.zone_name);
        m->drawn = 1;
        KeyedBucket bucket;
        bucket.key = c.bucket;
        intlist_append(&bucket.items, j);
        trace_start(s);
        draw_redraw_bucket_zones(bucket);
        trace_stop();
        intlist_clear(&bucket.items);
        const auto draws = traced_draws();
        if (!c.filter) {
            EXPECT_TRUE(draws.empty());
        } else {
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0]->lightmap_hook, reinterpret_cast<void *>(c.filter));
        }
        EXPECT_EQ(s->draw_hooks[1], nullptr);
        level.clear();
    }
}

// Open zones hidden by the switch are not drawn but keep their frame marks;
// the sphere pass draws only where the sphere stencil holds 1, with inverted
// culling and no shadows.
TEST_F(SceneDrawTest, ZoneWalksAndTheSpherePass) {
    const int32_t room = zone(-10, 0, 0, {-1, -1, -1});
    const int32_t open = zone(0, 10, 2, {-1, -1, -1});
    const int32_t hidden = zone(10, 20, 2, {-1, -1, -1});
    scene.first_set[hidden]->mark = 0;
    draw_hide_open_zones = 1;
    full();
    EXPECT_EQ(count_draws(scene.first_robj[open]), 0);
    EXPECT_EQ(count_draws(scene.first_robj[room]), 1);
    EXPECT_EQ(scene.first_set[open]->depth, 1);
    EXPECT_EQ(scene.first_set[hidden]->depth, 0);

    draw_hide_open_zones = 0;
    draw_sphere_stencil_on = 1;
    full(0, 1);
    EXPECT_TRUE(in_order(traced_states(), {{9, 20}, {9, 21}, {12, 26}}));
    // One draw, in the second walk, culled clockwise for a kind-0 zone.
    ASSERT_EQ(count_draws(scene.first_robj[room]), 1);
    for (size_t n = 0; n < traced_draws().size(); n++) {
        if (traced_draws()[n]->object == scene.first_robj[room]) {
            EXPECT_TRUE(in_order(states_before_draw(n), {{4, 4}}));
        }
    }
    EXPECT_FALSE(in_order(traced_states(), {{12, 29}})) << "no shadowed redraw in the sphere pass";
}

// Shadows light by light: a world object near the light of its room casts
// its volume in that light's bucket, after the bucket's stencil is cleared,
// and the room is redrawn under the light's filter; a LIGHT-material object
// casts nothing and is shaded with the pass code -1.
TEST_F(SceneDrawTest, ShadowBucketAndLightMaterial) {
    light(0, {0, -3, 0});
    const int32_t room = zone(-10, 10, 0, {0, -1, -1});
    const int32_t caster = world_object({1, -1, 0}, room);
    const int32_t lamp = world_object({-1, -1, 0}, room, WO_KIND_LIGHT);
    full();
    EXPECT_EQ(count_draws(scene.second_robj_volume[caster]), 1);
    EXPECT_EQ(count_draws(scene.second_robj_volume[lamp]), 0);
    // The redraw of the room under light 0: stencil not 0, slot-1 filter.
    bool redrawn = false;
    for (const TraceEvent *e : traced_draws())
        redrawn |= e->object == scene.first_robj[room] &&
                   e->lightmap_hook == reinterpret_cast<void *>(scene_light_slot1_filter);
    EXPECT_TRUE(redrawn);
    EXPECT_TRUE(in_order(traced_states(), {{9, 20}, {24, 73}, {11, 0}, {24, 73}, {9, 21}, {12, 29}, {11, 2}}));
    bool lamp_at_minus_one = false;
    for (const TraceEvent *e : traced_draws())
        lamp_at_minus_one |= e->object == scene.second_robj_lit[lamp] && e->pass_code == -1;
    EXPECT_TRUE(lamp_at_minus_one);
    EXPECT_EQ(draw_pass_code, 0);
    EXPECT_EQ(s->light_count, 1) << "temporary lights leave the count alone";
}

// Characters: a living one in a room is drawn normally, a dead one dark with
// no shadow, a model-less one never as a model.
TEST_F(SceneDrawTest, CharactersByState) {
    light(0, {0, -3, 0});
    const int32_t room = zone(-10, 10, 0, {0, -1, -1});
    CharacterInstance *alive = level.character({1, 0, 0}, room);
    CharacterInstance *dead = level.character({-1, 0, 0}, room);
    CharacterInstance *wisp = level.character({0, 0, 1}, room);
    for (CharacterInstance *c : {alive, dead, wisp}) {
        c->visible = 1;
        c->hidden_by = -1;
        c->shadows = 1;
        c->room_light_1 = 0;
        c->room_light_2 = -1;
        c->self.Vie = 10.0f;
    }
    dead->self.Vie = -1.0f;
    wisp->kind = CHAR_KIND_NO_MODEL;
    full();
    EXPECT_GE(count_draws(&alive->render_objects[CHAR_ROBJ_SMOOTH]), 1);
    EXPECT_EQ(count_draws(&dead->render_objects[CHAR_ROBJ_SMOOTH]), 0);
    EXPECT_GE(count_draws(&dead->render_objects[CHAR_ROBJ_MODEL]), 1);
    EXPECT_EQ(count_draws(&dead->render_objects[CHAR_ROBJ_SHADOW]), 0);
    EXPECT_EQ(count_draws(&alive->render_objects[CHAR_ROBJ_SHADOW]), 1);
    for (const RenderObject &o : wisp->render_objects)
        EXPECT_EQ(count_draws(&o), 0);
}

// No zone under the view target: no floor bump and no sun shadow.
TEST_F(SceneDrawTest, NoFloorZone) {
    const int32_t open = zone(20, 30, 2, {-1, -1, -1});
    const int32_t caster = world_object({25, -1, 0}, open);
    scene.second_set[caster]->sun = 1;
    full();
    EXPECT_EQ(draw_camera_floor_zone, -1);
    for (const BumpPassCall &call : bump_pass_calls)
        EXPECT_NE(call.pass, 0) << "no floor bump pass";
    EXPECT_EQ(count_draws(scene.second_robj_volume[caster]), 0);

    // The same scene with the floor zone under the target.
    view_target[0] = 25;
    bump_pass_calls.clear();
    full();
    EXPECT_EQ(draw_camera_floor_zone, open);
    ASSERT_GE(bump_pass_calls.size(), 1u);
    EXPECT_EQ(bump_pass_calls[0].pass, 0);
    EXPECT_EQ(count_draws(scene.second_robj_volume[caster]), 1);
}

// The glow pass code ends the main draw after the LIGHT-material objects.
TEST_F(SceneDrawTest, GlowPassCodeEndsAfterTheLightObjects) {
    zone(-10, 10, 0, {-1, -1, -1});
    draw_pass_code = 512;
    full();
    const auto states = traced_states();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], StatePair(1, 1));
    EXPECT_EQ(states.back(), StatePair(6, 0));
    draw_pass_code = 0;
    full();
    EXPECT_TRUE(in_order(traced_states(), {{1, 1}, {6, 0}, {1, 1}, {1, 17}, {6, 18}}));
}

// The reduced draw: bump zones take their textures 512 slots on, the sky
// glow only with a sky, characters only with SHADOWS and a model, dark.
TEST_F(SceneDrawTest, ReducedDraw) {
    const int32_t bump = zone(-10, 0, 2, {-1, -1, -1});
    scene.first_set[bump]->bump = 1;
    CharacterInstance *plain = level.character({5, 0, 0}, zone(0, 10, 0, {-1, -1, -1}));
    CharacterInstance *no_shadow = level.character({6, 0, 0}, plain->room);
    for (CharacterInstance *c : {plain, no_shadow}) {
        c->visible = 1;
        c->hidden_by = -1;
        c->shadows = 1;
        c->self.Vie = 1;
        c->room_light_1 = c->room_light_2 = -1;
    }
    no_shadow->shadows = 0;
    Mesh *disc_mesh = mesh_new();
    meshgen_box(disc_mesh, 1, 1, 1);
    glow_disc_object = object_of(disc_mesh, false);
    mesh_destroy(disc_mesh);
    draw_pass_code = 512;
    struct Case {
        const char *name;
        int32_t clouds, night;
        int discs;
    };
    for (const Case &c : {Case{"no sky", 0, 0, 0}, Case{"day", 1, 0, 1}, Case{"night", 0, 1, 1}}) {
        SCOPED_TRACE(c.name);
        level_clouds = c.clouds;
        level_night = c.night;
        trace_start(s);
        draw_scene(64, 64, 1);
        trace_stop();
        EXPECT_EQ(count_draws(glow_disc_object), c.discs);
        EXPECT_EQ(bump_pass_state.texture_offset, 512);
        bool bump_drawn = false;
        for (const TraceEvent *e : traced_draws())
            bump_drawn |= e->object == scene.first_robj[bump] && e->override_object == &bump_effect &&
                          e->hook_table == &scene.draw_hook_b;
        EXPECT_TRUE(bump_drawn);
        EXPECT_GE(count_draws(&plain->render_objects[CHAR_ROBJ_MODEL]), 1);
        EXPECT_EQ(count_draws(&plain->render_objects[CHAR_ROBJ_SMOOTH]), 0);
        for (const RenderObject &o : no_shadow->render_objects)
            EXPECT_EQ(count_draws(&o), 0);
        EXPECT_EQ(view_far_distance, 75.0f);
    }
    draw_pass_code = 0;
}

// The two billboard effects are made once each.
TEST_F(SceneDrawTest, ParticleEffectsMadeOnce) {
    r3d_install_services();
    draw_release_particle_effects();
    draw_create_particle_effects();
    RenderObject *a = particle_billboard_effect, *b = particle_billboard_effect_half;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->effect, nullptr);
    EXPECT_NE(b->effect, nullptr);
    draw_create_particle_effects();
    EXPECT_EQ(particle_billboard_effect, a);
    EXPECT_EQ(particle_billboard_effect_half, b);
    draw_release_particle_effects();
}

}  // namespace
