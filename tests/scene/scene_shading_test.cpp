// The shading of movable objects: which lights reach an object's effect,
// the reflective, bump-mapped, plain and skinned paths with their state
// pairs, the mirrored base matrix, and the bump pass's colour callback.
#include <gtest/gtest.h>

#include <cmath>

#include "render/effect_params.h"
#include "render/mesh_convert.h"
#include "render/render_states.h"
#include "render/transforms_lights.h"
#include "scene/scene_light_zones.h"
#include "scene/scene_shading.h"
#include "tests/scene/scene_render_fixture.h"
#include "tests/scene/scene_trace.h"

namespace {

Matrix4 translation(float x, float y, float z) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_translate(&m, x, y, z);
    return m;
}

Matrix4 identity() {
    Matrix4 m;
    mat4_identity(&m);
    return m;
}

Matrix4 product(const Matrix4 &a, const Matrix4 &b) {
    Matrix4 out;
    mat4_multiply(&a, &b, &out);
    return out;
}

void expect_matrix(const std::vector<float> &got, const Matrix4 &want, const char *what) {
    ASSERT_EQ(got.size(), 16u) << what;
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(got[k], want.m[k], 1e-4f) << what << " element " << k;
}

void expect_vector(const std::vector<float> &got, std::vector<float> want, const char *what) {
    ASSERT_EQ(got.size(), 4u) << what;
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " component " << k;
}

class ShadingTest : public SceneRenderTest {
  protected:
    void TearDown() override {
        trace_stop();
        SceneRenderTest::TearDown();
    }

    // A zone holding up to three lights.
    int32_t zone(int32_t l0, int32_t l1, int32_t l2) {
        Mesh *z = box({-10, -10, -10}, {10, 10, 10}, MESH_KIND_ZONE);
        z->slots[0] = l0, z->slots[1] = l1, z->slots[2] = l2;
        return add_first(z);
    }
    // A movable object whose lit render object draws through `effect`.
    int32_t movable(int32_t zone_index, int32_t kind = 0, uint8_t bump = 0) {
        Mesh *m = box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, kind);
        m->zone = zone_index;
        m->bump = bump;
        m->own_lights[0] = m->own_lights[1] = -1;
        m->light_mode = 2;
        const int32_t i = add_second(m);
        RenderObject *o = r3d_mesh_to_object(s, m, 0x20008D, nullptr);
        o->flags |= ROBJ_OWN_EFFECT;
        o->effect = &effect;
        o->effect_shared = 1;  // the release leaves the test's effect alone
        sc->second_robj_lit[i] = o;
        return i;
    }
    void light(int32_t slot, Vec3 at, Vec3 colour, float range) {
        r3d_light_define_point(s, slot, at.x, at.y, at.z, colour.x, colour.y, colour.z, 1.0f, range);
        if (s->light_count <= slot)
            s->light_count = slot + 1;
    }

    SceneTraceEffect effect;
};

// The lights an object's effect receives, by the zone's slots, the object's
// own entries and the caller's light.
TEST_F(ShadingTest, LightChoiceByZoneSlotsAndOwnLights) {
    light(0, {1, 0, 0}, {0.1f, 0, 0}, 4.0f);
    light(1, {2, 0, 0}, {0, 0.2f, 0}, 5.0f);
    light(2, {3, 0, 0}, {0, 0, 0.3f}, 0.0f);
    light(3, {4, 0, 0}, {0.4f, 0.4f, 0}, 8.0f);
    struct Case {
        const char *name;
        int32_t slots[3];
        int32_t own[2];
        bool lit;        // scene_shade_object_lit, else scene_shade_object with caller light 3
        int32_t first;   // expected Light source: light slot, -1 the position
        int32_t second;
    };
    const Case cases[] = {
        {"plain: caller light, then the zone's first", {0, 1, 2}, {-1, -1}, false, 3, 0},
        {"plain: the sun gives the zone's second", {-666, 1, 2}, {-1, -1}, false, 3, 1},
        {"plain: no zone light, own second entry", {-1, -1, -1}, {0, 2}, false, 3, 2},
        {"lit: the zone's first two", {0, 1, 2}, {-1, -1}, true, 0, 1},
        {"lit: sun first gives the second and third", {-666, 1, 2}, {-1, -1}, true, 1, 2},
        {"lit: negative lights from the own entries", {-1, -1, 1}, {3, 0}, true, 3, 0},
        {"lit: nothing at all", {-1, -1, -1}, {-1, -1}, true, -1, -1},
    };
    const Vec3 at = {0.25f, 0.5f, 0.75f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t z = zone(c.slots[0], c.slots[1], c.slots[2]);
        const int32_t i = movable(z);
        sc->second_set[i]->own_lights[0] = c.own[0];
        sc->second_set[i]->own_lights[1] = c.own[1];
        effect.clear();
        if (c.lit)
            scene_shade_object_lit(sc, i, at, -1, -1, 0, 0, nullptr, identity(), identity());
        else
            scene_shade_object(i, sc, 3, at, nullptr, identity(), identity());
        const std::pair<const char *, int32_t> expected[2] = {{"", c.first}, {"2", c.second}};
        for (const auto &e : expected) {
            const std::string suffix = e.first;
            const auto &l = effect.vectors["Light" + suffix];
            const auto &colour = effect.vectors["Color" + suffix];
            const auto &attenuation = effect.vectors["Attenuation" + suffix];
            if (e.second < 0) {
                expect_vector(l, {at.x, at.y, at.z}, "position");
                expect_vector(colour, {0, 0, 0}, "no colour");
                expect_vector(attenuation, {0, 0, 0, 0}, "no attenuation");
                continue;
            }
            const LightSlot &slot = s->lights[e.second];
            expect_vector(l, {slot.position[0], slot.position[1], slot.position[2]}, "light position");
            expect_vector(colour, {slot.colour[0], slot.colour[1], slot.colour[2]}, "light colour");
            // A range of 0 gives no attenuation instead of an infinite one.
            const float a = slot.range != 0.0f ? 1.0f / slot.range : 0.0f;
            expect_vector(attenuation, {a, a, a, a}, "attenuation");
        }
    }
}

// The plain path's states, its restored texture offset and alpha test, and
// the effect's matrices and colours.
TEST_F(ShadingTest, PlainObjectStatesAndParameters) {
    const int32_t i = movable(zone(-1, -1, -1));
    s->texture_slot_base = 77;
    sc->ambient_colour_a[0] = 0.1f, sc->ambient_colour_a[1] = 0.2f, sc->ambient_colour_a[2] = 0.3f;
    const Matrix4 world = translation(1, 2, 3), second = translation(4, 5, 6);
    s->world_base = translation(0, 10, 0);
    trace_start(s);
    scene_shade_object(i, sc, -1, {0, 0, 0}, nullptr, world, second);
    trace_stop();
    EXPECT_EQ(traced_states(), (std::vector<StatePair>{{21, 264}, {21, 16}, {21, 257}, {4, 5}, {21, 265}}));
    ASSERT_EQ(traced_draws().size(), 1u);
    EXPECT_EQ(s->texture_slot_base, 77);
    expect_matrix(effect.matrices["WORLD"], product(world, s->world_base), "WORLD");
    expect_matrix(effect.matrices["REFLEC"], second, "REFLEC");
    expect_vector(effect.vectors["Ambient"], {0.1f, 0.2f, 0.3f, 0}, "Ambient");
    expect_vector(effect.vectors["Specular"], {0.2f, 0.2f, 0.2f, 0}, "Specular");
    EXPECT_EQ(effect.vectors.count("Camera"), 0u) << "no valid caller light, no camera";

    // Inside the sphere stencil the object is culled the other way; a kind-7
    // object draws without the texture offset, which is restored after.
    sc->sphere_stencil_on = 1;
    sc->second_set[i]->kind = 7;
    trace_start(s);
    scene_shade_object(i, sc, -1, {0, 0, 0}, nullptr, world, second);
    trace_stop();
    EXPECT_TRUE(in_order(traced_states(), {{4, 4}}));
    EXPECT_EQ(traced_draws()[0]->texture_offset, 0);
    EXPECT_EQ(s->texture_slot_base, 77);
}

// A reflective object is drawn twice, one cull setting each.
TEST_F(ShadingTest, ReflectiveObjectDrawnWithBothCullModes) {
    const int32_t i = movable(zone(-1, -1, -1), 4);
    sc->view_eye = {0, 0, -5};
    trace_start(s);
    scene_shade_object(i, sc, -1, {0, 0, 0}, nullptr, identity(), identity());
    trace_stop();
    ASSERT_EQ(traced_draws().size(), 2u);
    EXPECT_EQ(states_before_draw(0), (std::vector<StatePair>{{21, 264}, {21, 16}, {21, 257}, {21, 265}, {4, 5}}));
    EXPECT_EQ(states_before_draw(1), (std::vector<StatePair>{{4, 4}}));
    EXPECT_EQ(traced_draws()[0]->texture_offset, 0);

    // Before the frame's passes (stage -1) the lit operation draws it culled
    // clockwise without depth writes, then counter-clockwise with them.
    trace_start(s);
    scene_shade_object_lit(sc, i, {0, 0, 0}, -1, -1, 0, -1, nullptr, identity(), identity());
    trace_stop();
    ASSERT_EQ(traced_draws().size(), 2u);
    EXPECT_EQ(states_before_draw(0),
              (std::vector<StatePair>{{21, 264}, {21, 16}, {21, 257}, {21, 265}, {1, 1}, {1, 17}, {4, 4}}));
    EXPECT_EQ(states_before_draw(1), (std::vector<StatePair>{{4, 5}, {1, 1}}));
}

// Bump-mapped objects: with the light variant the lightmap hook holds the
// "no lightmap" filter during the draw and is removed after; VECLIGHT is 0
// then, and the normalised sun direction otherwise.
TEST_F(ShadingTest, BumpObjectWithAndWithoutLightVariant) {
    const int32_t i = movable(zone(-1, -1, -1), 0, 1);
    sc->sun_direction = {0, 3, 4};
    for (int32_t variant : {1, 0}) {
        SCOPED_TRACE(variant);
        sc->lit_variant = variant;
        effect.clear();
        trace_start(s);
        scene_shade_object(i, sc, -1, {0, 0, 0}, nullptr, identity(), identity());
        trace_stop();
        ASSERT_EQ(traced_draws().size(), 1u);
        const void *filter = reinterpret_cast<void *>(scene_lightmap_filter_none);
        EXPECT_EQ(traced_draws()[0]->lightmap_hook, variant ? filter : nullptr);
        EXPECT_EQ(s->draw_hooks[1], nullptr);
        if (variant)
            expect_vector(effect.vectors["VECLIGHT"], {0, 0, 0, 0}, "VECLIGHT");
        else
            expect_vector(effect.vectors["VECLIGHT"], {0, 0.6f, 0.8f, 0}, "VECLIGHT");
        const RenderObject *o = sc->second_robj_lit[i];
        ASSERT_NE(o->texture_names[1], nullptr);
        EXPECT_STREQ(o->texture_names[1], "Tex");
        EXPECT_STREQ(o->texture_names[5], "Bump");
        EXPECT_STREQ(o->texture_names[2], "Env");
    }
}

// Skinned objects: without bones ten base matrices; with bones nine entries
// world x bone x base and an identity WORLD.
TEST_F(ShadingTest, SkinnedPalette) {
    const int32_t i = movable(zone(-1, -1, -1));
    sc->second_set[i]->depth = 1;
    s->world_base = translation(0, 0, 7);
    const Matrix4 world = translation(1, 0, 0);
    scene_shade_object(i, sc, -1, {0, 0, 0}, nullptr, world, identity());
    for (int k = 0; k < 10; k++)
        expect_matrix(effect.matrices["PALETTE" + std::to_string(k)], s->world_base, "base palette");
    expect_matrix(effect.matrices["WORLD"], product(world, s->world_base), "WORLD");

    effect.clear();
    Matrix4 bones[9];
    for (int k = 0; k < 9; k++)
        bones[k] = translation(0, (float)k, 0);
    scene_shade_object_lit(sc, i, {0, 0, 0}, -1, -1, 0, 0, bones, world, identity());
    for (int k = 0; k < 9; k++)
        expect_matrix(effect.matrices["PALETTE" + std::to_string(k)],
                      product(product(world, bones[k]), s->world_base), "bone palette");
    EXPECT_EQ(effect.matrices.count("PALETTE9"), 0u);
    expect_matrix(effect.matrices["WORLD"], identity(), "WORLD");
}

// In the mirrored world (a reflection as the base matrix) bump-mapped and
// plain objects both reach the device as world x base, once.
TEST_F(ShadingTest, MirroredBaseAppliedOnceOnEveryPath) {
    const int32_t plain = movable(zone(-1, -1, -1));
    const int32_t bump = movable(zone(-1, -1, -1), 0, 1);
    Matrix4 mirror;
    mat4_set(&mirror, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1);
    s->world_base = mirror;
    const Matrix4 world = translation(1, 2, 3);
    const Matrix4 want = product(world, mirror);
    for (int32_t i : {plain, bump}) {
        effect.clear();
        scene_shade_object_lit(sc, i, {0, 0, 0}, -1, -1, 0, 0, nullptr, world, identity());
        if (i == bump) {
            D3DMATRIX device;
            s->device->GetTransform(D3DTS_WORLD, &device);
            Matrix4 got;
            memcpy(got.m, &device, sizeof got.m);
            std::vector<float> values(got.m, got.m + 16);
            expect_matrix(values, want, "device world of the bump object");
        } else {
            expect_matrix(effect.matrices["WORLD"], want, "WORLD of the plain object");
        }
    }
}

// The bump pass's callback: nothing without a light; the texture offset and
// the mask's colours otherwise.
TEST_F(ShadingTest, BumpColourCallback) {
    RenderObject *o = robj_init(new RenderObject());
    robj_set_renderer(o, s);
    o->device = s->device;
    o->flags = ROBJ_OWN_EFFECT;
    o->effect = &effect;
    bump_pass_state = {};
    bump_pass_state.light = -1;
    scene_set_bump_colour(o, 3, 0, 3);
    EXPECT_TRUE(effect.vectors.empty());
    EXPECT_TRUE(effect.textures.empty());

    bump_pass_state.light = 2;
    bump_pass_state.texture_offset = 512;
    bump_pass_state.colour[0] = 0.5f;
    bump_pass_state.colour2[2] = 0.25f;
    struct Case {
        int32_t mask;
        std::vector<float> colour, colour2;
    };
    const Case cases[] = {{0, {0, 0, 0}, {0, 0, 0}}, {1, {0.5f, 0, 0}, {0, 0, 0}}, {2, {0, 0, 0}, {0, 0, 0.25f}},
                          {3, {0.5f, 0, 0}, {0, 0, 0.25f}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        effect.clear();
        scene_set_bump_colour(o, 3, 0, c.mask);
        expect_vector(effect.vectors["Color"], c.colour, "Color");
        expect_vector(effect.vectors["Color2"], c.colour2, "Color2");
        EXPECT_EQ(effect.textures, (std::vector<std::string>{"Tex", "Bump"}));
    }
    o->effect = nullptr;
    robj_release(o);
    delete o;
    bump_pass_state = {};
}

}  // namespace
