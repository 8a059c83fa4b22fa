// Shadow volumes: the near-plane projection and its skip test, the plain body
// and weapon volumes' light and length, the carpet's and world objects'
// skinned parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/crt_rand.h"
#include "base/matrix.h"
#include "characters/character_instance.h"
#include "gamerender/draw_globals.h"
#include "gamerender/shadow_volumes.h"
#include "scene/scene_record.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/trace_effect.h"
#include "world/level_state.h"
#include "world/static_arrays.h"

namespace {

std::vector<float> values(const Matrix4 &m) { return std::vector<float>(m.m, m.m + 16); }

void expect_near(const std::vector<float> &got, const std::vector<float> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " [" << k << "]";
}

class ShadowVolumeTest : public GameRenderTest {
  protected:
    std::vector<PartDraw> log;
    std::vector<TraceEffect *> effects;
    LevelBuilder level;

    RenderObject *traced(const char *name) {
        effects.push_back(new TraceEffect(name, &log, &rec));
        return effect_object(effects.back());
    }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        s->near_z = 0.1f;
        // The eye at (0, 0, -5) looking along +z: the near plane is z = -4.9 + delta.
        camera({0, 0, -5}, {0, 0, 0});
        s->light_count = 1;
        light_at(0, {0, -3, 2});
        scene.shadow_volume_length = 15.0f;
        level_magic_carpet = 0;
    }
    void TearDown() override {
        stop();
        for (int32_t i = 0; i < scene.second_count; i++)
            scene.second_robj_volume[i] = nullptr;
        level.clear();
        magic_carpet_shadow_object = nullptr;
        level_magic_carpet = 0;
        GameRenderTest::TearDown();
        for (TraceEffect *e : effects)
            delete e;
    }
    void light_at(int32_t slot, Vec3 p) {
        s->lights[slot].position[0] = p.x, s->lights[slot].position[1] = p.y, s->lights[slot].position[2] = p.z;
    }
};

float dot4(const float p[4], const float v[4]) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3]; }

// Every point maps onto the plane, on the line from the light through it;
// a light behind the plane flips the plane's orientation, not its place.
TEST_F(ShadowVolumeTest, NearPlaneProjectionMapsPointsOntoThePlane) {
    for (Vec3 light : {Vec3{1, -3, 2}, Vec3{2, 1, -8}}) {
        light_at(0, light);
        ShadowNearPlane near;
        ASSERT_TRUE(shadow_near_plane({0, 0, 0}, 0, 0.1f, &near));
        const float z_plane = -5.0f + 0.1f + 0.1f;
        // The plane is z = z_plane, oriented toward the light.
        const float sign = light.z > z_plane ? 1.0f : -1.0f;
        EXPECT_NEAR(near.plane[2], sign, 1e-5f);
        EXPECT_NEAR(near.plane[3], -sign * z_plane, 1e-4f);
        const float l[4] = {light.x, light.y, light.z, 1.0f};
        EXPECT_GT(dot4(near.plane, l), 0.0f);
        crt_srand(7);
        for (int n = 0; n < 50; n++) {
            float v[4] = {(crt_rand() % 2000) / 100.0f - 10.0f, (crt_rand() % 2000) / 100.0f - 10.0f,
                          (crt_rand() % 2000) / 100.0f - 10.0f, 1.0f};
            float out[4] = {0, 0, 0, 0};
            for (int c = 0; c < 4; c++)
                for (int r = 0; r < 4; r++)
                    out[c] += v[r] * near.projection.m[4 * r + c];
            if (std::fabs(out[3]) < 1e-3f)
                continue;  // parallel to the plane
            const float p[3] = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
            EXPECT_NEAR(p[2], z_plane, 1e-3f);
            // Collinear with the light and v.
            const float a[3] = {v[0] - l[0], v[1] - l[1], v[2] - l[2]}, b[3] = {p[0] - l[0], p[1] - l[1], p[2] - l[2]};
            const float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float scale = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                                std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
            EXPECT_LT(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]), 1e-3f * scale + 1e-3f);
        }
    }
}

// Skipped only when the caster is behind the plane and farther from it than
// the light; a bad light slot or a view without an inverse draws nothing.
TEST_F(ShadowVolumeTest, SkipTest) {
    // The plane is z = -4.8: a point's side is its z + 4.8.
    struct Case {
        float light_z, caster_z;
        bool drawn;
    } cases[] = {
        {0.0f, 0.0f, true},     // both in front
        {0.0f, -8.0f, true},    // caster 3.2 behind, light 4.8 in front
        {0.0f, -10.0f, false},  // caster 5.2 behind, light 4.8 in front
        {-6.0f, -9.0f, false},  // both behind, the caster farther
        {-9.0f, -6.0f, true},   // both behind, the caster nearer
        {2.0f, -7.0f, true},
    };
    for (const Case &k : cases) {
        light_at(0, {0, 0, k.light_z});
        ShadowNearPlane near;
        EXPECT_EQ(shadow_near_plane({0, 0, k.caster_z}, 0, 0.1f, &near), k.drawn)
            << k.light_z << " " << k.caster_z;
    }
    ShadowNearPlane near;
    EXPECT_FALSE(shadow_near_plane({0, 0, 0}, 1024, 0.1f, &near));
    EXPECT_FALSE(shadow_near_plane({0, 0, 0}, -1, 0.1f, &near));
    Matrix4 zero = {};
    r3d_set_view_matrix(s, zero.m);
    EXPECT_FALSE(shadow_near_plane({0, 0, 0}, 0, 0.1f, &near));
}

TEST_F(ShadowVolumeTest, CharacterVolumesAndTheCarpetForEveryLivingKind) {
    CharacterInstance *c = level.character({0, 0, 0}, 0, 45.0f);
    c->kind = CHAR_KIND_NON_PLAYER;
    c->self.Vie = 5.0f;
    c->self.Bend = 10.0f;
    c->weapon_shown = 1;
    mat4_identity(&c->world_matrix);
    mat4_rotate_euler_deg(&c->world_matrix, 0.0f, 45.0f, 0.0f);
    level_magic_carpet = 1;
    magic_carpet_shadow_object = traced("carpet");
    scene.shadow_volume_length = 12.0f;
    record();
    draw_character_shadow_volume(c, 0);
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_SHADOW].shadow_light, 0);
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_SHADOW].shadow_length, 12.0f);
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_WEAPON_SHADOW].shadow_light, 0);
    ASSERT_EQ(log.size(), 1u) << "an NPC on a carpet level casts the carpet's volume";
    const PartDraw &d = log[0];
    Matrix4 w;
    mat4_identity(&w);
    mat4_rotate_euler_deg(&w, 10.0f, 0.0f, 0.0f);
    mat4_multiply(&w, &c->world_matrix, &w);
    expect_near(d.m("PALETTE0"), values(w), "PALETTE0");
    expect_near(d.v("Len"), {12, 12, 12, 0}, "Len");
    const float z = 0.1f + 0.00001f;
    expect_near(d.v("ZNear"), {z, z, z, 0}, "ZNear");
    expect_near(d.v("Light"), {0, -3, 2, 1}, "Light");
    expect_near(d.m("VIEW"), values(s->view), "VIEW");
    EXPECT_EQ(d.m("PROJNEARPLANE").size(), 16u);

    // Dead: no carpet; Mode 1: no weapon volume; 666: nothing.
    log.clear();
    c->self.Vie = -1.0f;
    c->self.Mode = 1;
    c->render_objects[CHAR_ROBJ_WEAPON_SHADOW].shadow_light = -1;
    draw_character_shadow_volume(c, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_WEAPON_SHADOW].shadow_light, -1);

    c->kind = CHAR_KIND_NO_MODEL;
    c->self.Vie = 5.0f;
    c->render_objects[CHAR_ROBJ_SHADOW].shadow_light = -1;
    draw_character_shadow_volume(c, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c->render_objects[CHAR_ROBJ_SHADOW].shadow_light, -1);
    c->kind = CHAR_KIND_PLAYER;  // so that the instance's objects are freed
}

// Every palette entry is the body's world matrix; the near offset is 0.1.
TEST_F(ShadowVolumeTest, ObjectVolumePaletteAndNearOffset) {
    const int32_t a = level.world_object({1, 0, 0}, {0.5f, 0.5f, 0.5f}, 0);
    const int32_t b = level.world_object({2, 0, 1}, {0.5f, 0.5f, 0.5f}, 0);
    scene.second_set[b]->depth = a;
    for (int32_t k = 0; k < 8; k++)
        mat4_identity(&wo_bodies[k].spare_matrix_b);
    scene.second_robj_volume[b] = traced("object");
    record();
    draw_object_shadow_volume(b, 0, 10.0f);
    ASSERT_EQ(log.size(), 1u);
    for (int k = 0; k < 6; k++) {
        char name[16];
        snprintf(name, sizeof name, "PALETTE%d", k);
        expect_near(log[0].m(name), values(wo_bodies[b].world_matrix), name);
    }
    expect_near(log[0].v("ZNear"), {0.2f, 0.2f, 0.2f, 0}, "ZNear");
    expect_near(log[0].v("Len"), {10, 10, 10, 0}, "Len");

    // Behind the camera and farther than the light: nothing.
    log.clear();
    wo_bodies[b].position = {0, 0, -20};
    draw_object_shadow_volume(b, 0, 10.0f);
    draw_object_shadow_volume(a, 0, 10.0f);  // no volume object
    draw_object_shadow_volume(99, 0, 10.0f);
    EXPECT_TRUE(log.empty());
}

}  // namespace
