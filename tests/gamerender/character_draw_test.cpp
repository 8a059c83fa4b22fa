// Drawing a character: which parts reach the renderer through which effect,
// and the parameters each part's effect holds when it begins (lights and
// their absent forms, ambient tint, world matrices, carpet palette, dissolve
// alpha test, the override).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "gamerender/character_draw.h"
#include "gamerender/draw_globals.h"
#include "scene/scene_record.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/trace_effect.h"
#include "world/camera.h"
#include "world/level_state.h"

namespace {

// The recorded parameters are compared with four components, and their fourth is expected to be
// zero, hence the default for w.
std::vector<float> vec4(float x, float y, float z, float w = 0.0f) { return {x, y, z, w}; }
std::vector<float> splat(float v) { return {v, v, v, 0.0f}; }
std::vector<float> values(const Matrix4 &m) { return std::vector<float>(m.m, m.m + 16); }

// The size check comes first because a parameter that was never set reads back as an empty vector:
// it then fails by size instead of being indexed past its end. ASSERT leaves only this helper, so
// the calling test carries on.
void expect_near(const std::vector<float> &got, const std::vector<float> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " [" << k << "]";
}

// The numbers run from 30 to 35 and then jump to 2001. They all differ, so a recorded texture
// number tells exactly which field it came from. TEX_MASK is stored in no field of the character:
// the dissolve draw asks for 2001 by itself, so this value must match the one it uses.
enum : int32_t { TEX_BODY = 30, TEX_BUMP, TEX_WEAPON, TEX_WEAPON_BUMP, TEX_SHADE, TEX_WEAPON_SHADE, TEX_MASK = 2001 };

// Gives every test one living player with a weapon, three lights and a trace effect for each part.
// Each trace effect writes to the shared log when its part is drawn, so a test sets some state,
// calls a draw and reads the log. Tests that draw several times clear the log in between, or index
// it by draw order.
class CharacterDrawTest : public GameRenderTest {
  protected:
    std::vector<PartDraw> log;
    // Owns the trace effects. The render objects and the globals only borrow them, so they are
    // deleted at the very end of TearDown.
    std::vector<TraceEffect *> effects;
    CharacterInstance *c = nullptr;

    TraceEffect *effect(const char *name) {
        effects.push_back(new TraceEffect(name, &log, &rec));
        return effects.back();
    }
    // Gives the object an effect of its own, named after the part, so that the name in the log
    // shows which render object was drawn.
    void own_effect(RenderObject *o, const char *name) {
        robj_set_renderer(o, s);
        o->device = s->device;
        o->flags = ROBJ_OWN_EFFECT;
        o->effect = effect(name);
    }

    void SetUp() override {
        GameRenderTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the renderer is used. c is then still null, which TearDown allows
        // for.
        if (HasFatalFailure())
            return;
        for (int32_t n : {TEX_BODY, TEX_BUMP, TEX_WEAPON, TEX_WEAPON_BUMP, TEX_SHADE, TEX_WEAPON_SHADE, TEX_MASK})
            texture(n, 0xFF000000u | (uint32_t)n);
        c = char_instance_new();
        c->kind = CHAR_KIND_PLAYER;
        c->self.Coo = {1.0f, -2.0f, 3.0f};
        c->self.Angle = 30.0f;
        c->self.Vie = 10.0f;
        // Mode 0 together with weapon_shown 1 is what makes the weapon a part of the draws; tests
        // that want it gone change one of the two.
        c->self.Mode = 0;
        c->weapon_shown = 1;
        c->texture = TEX_BODY, c->bump_texture = TEX_BUMP;
        c->weapon_texture = TEX_WEAPON, c->weapon_bump_texture = TEX_WEAPON_BUMP;
        c->shade_texture = TEX_SHADE, c->weapon_shade_texture = TEX_WEAPON_SHADE;
        // Built by hand from the same angle and position as self, because no movement step runs
        // here. Standing draws take this matrix, while seated ones work from Coo and Angle, so the
        // two must agree.
        mat4_identity(&c->world_matrix);
        mat4_rotate_euler_deg(&c->world_matrix, 0, c->self.Angle, 0);
        mat4_translate(&c->world_matrix, 1.0f, -2.0f, 3.0f);
        own_effect(&c->render_objects[CHAR_ROBJ_MODEL], "body3");
        own_effect(&c->render_objects[CHAR_ROBJ_SMOOTH], "body4");
        own_effect(&c->render_objects[CHAR_ROBJ_WEAPON], "weapon");
        // Body and weapon get different tweens so that a mix-up between them shows in Interpolant.
        c->render_objects[CHAR_ROBJ_MODEL].tween_factor = 0.25f;
        c->render_objects[CHAR_ROBJ_SMOOTH].tween_factor = 0.25f;
        c->render_objects[CHAR_ROBJ_WEAPON].tween_factor = 0.75f;

        carpet = effect_object(effect("carpet"));
        dissolve = effect_object(effect("dissolve"));
        override_object = effect_object(effect("override"));
        magic_carpet_object = carpet;
        character_dissolve_effect = dissolve;

        // Slots 0 to 2 are the level's lights, which makes slot 3 the first one past them. The
        // ranges 4, 8 and 12 give attenuations of 0.25, 0.125 and about 0.083, so each light can
        // be told from the others.
        s->light_count = 3;
        for (int32_t k = 0; k < 3; k++) {
            LightSlot &l = s->lights[k];
            l.position[0] = 10.0f + k, l.position[1] = 20.0f + k, l.position[2] = 30.0f + k;
            l.colour[0] = 0.1f * (k + 1), l.colour[1] = 0.2f, l.colour[2] = 0.3f;
            l.range = 4.0f * (k + 1);
        }
        scene.ambient_colour_a[0] = 0.2f, scene.ambient_colour_a[1] = 0.4f, scene.ambient_colour_a[2] = 0.6f;
        // The tint the scene record's construction sets.
        scene.underwater_tint[0] = 0.35f, scene.underwater_tint[1] = 0.35f, scene.underwater_tint[2] = 0.8f;
        camera_position[0] = 7, camera_position[1] = 8, camera_position[2] = 9;
        // These switches are globals that outlive a test, so each test starts by putting them back
        // to their neutral values.
        char_low_detail = 0;
        level_magic_carpet = 0;
        character_effect_override = nullptr;
        character_extra_matrix = nullptr;
        record();
    }
    void TearDown() override {
        stop();
        if (c) {
            // The effects belong to the fixture's list, so they are detached before the instance
            // is freed; otherwise freeing the character could touch effects that are deleted again
            // below.
            for (RenderObject &o : c->render_objects)
                o.effect = nullptr;
            char_free_instance(c);
        }
        magic_carpet_object = nullptr;
        character_dissolve_effect = nullptr;
        character_effect_override = nullptr;
        character_extra_matrix = nullptr;
        level_magic_carpet = 0;
        GameRenderTest::TearDown();
        for (TraceEffect *e : effects)
            delete e;
    }
    std::vector<std::string> parts() const {
        std::vector<std::string> out;
        for (const PartDraw &d : log)
            out.push_back(d.effect);
        return out;
    }
    // Returns the first record with that name, so a test that draws the same part twice must clear
    // the log or index it. The reference points into the log and is valid only until the log is
    // cleared or grows.
    const PartDraw &part(const std::string &name) {
        for (const PartDraw &d : log)
            if (d.effect == name)
                return d;
        // Static, so that the reference handed back after a failure still refers to a live object.
        static PartDraw none;
        ADD_FAILURE() << "no draw through " << name;
        return none;
    }
    // Uses the game's own function, so the carpet test checks only that this matrix reaches the
    // palette. Its arithmetic is checked against a hand-built matrix in
    // WorldMatrixStandingAndSeated.
    Matrix4 bent_world() const { return character_world_matrix(c, false); }

    RenderObject *carpet = nullptr, *dissolve = nullptr, *override_object = nullptr;
};

using Draw = void (*)(CharacterInstance *, int32_t, int32_t, int32_t);
// Adapts the light pass to the signature of the other two draws so that one loop can run all
// three; the second light and the excluded slot are dropped.
void light_pass_as_draw(CharacterInstance *c, int32_t l, int32_t, int32_t) { draw_character_light_pass(c, l); }

TEST_F(CharacterDrawTest, KindWithoutModelDrawsNothingAndKeepsTheOverride) {
    c->kind = CHAR_KIND_NO_MODEL;
    character_effect_override = override_object;
    // Set beforehand because a completed draw leaves this pointer null. Finding it unchanged shows
    // that the draw returned before it touched the override at all.
    s->force_object_effects = override_object;
    for (Draw draw : {draw_character, draw_character_alpha, light_pass_as_draw}) {
        draw(c, 0, 1, -1);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(s->force_object_effects, override_object);
    }
}

// Lights: present ones fill position, colour and 1/range; an absent one
// (negative, excluded or beyond the table) has zero colour and attenuation
// and stands at the character. The body's specular follows light 2.
TEST_F(CharacterDrawTest, LightsAndTheirAbsentForms) {
    // The excluded number is compared with the slot, not with the position in the call: excluding
    // 1 removes the second light of 0/1 but the first light of 1/0.
    struct Case {
        int32_t light1, light2, excluded;
        bool present1, present2;
    } cases[] = {
        {-1, -1, -1, false, false},
        {0, 1, -1, true, true},
        {0, 1, 1, true, false},
        {1, 0, 1, false, true},
        {5000, 2, -1, false, true},
    };
    for (const Case &k : cases) {
        log.clear();
        draw_character(c, k.light1, k.light2, k.excluded);
        SCOPED_TRACE(testing::Message() << k.light1 << "/" << k.light2 << " excluded " << k.excluded);
        ASSERT_EQ(parts(), (std::vector<std::string>{"body4", "weapon"}));
        for (const PartDraw &d : log) {
            const char *names[2][3] = {{"Light", "Color", "Attenuation"}, {"Light2", "Color2", "Attenuation2"}};
            const int32_t slots[2] = {k.light1, k.light2};
            const bool present[2] = {k.present1, k.present2};
            for (int i = 0; i < 2; i++) {
                // The slot is looked up only when the light is present, since -1 or 5000 would
                // index outside the light table.
                if (present[i]) {
                    const LightSlot &l = s->lights[slots[i]];
                    expect_near(d.v(names[i][0]), vec4(l.position[0], l.position[1], l.position[2]), names[i][0]);
                    expect_near(d.v(names[i][1]), vec4(l.colour[0], l.colour[1], l.colour[2]), names[i][1]);
                    expect_near(d.v(names[i][2]), splat(1.0f / l.range), names[i][2]);
                } else {
                    expect_near(d.v(names[i][0]), vec4(1.0f, -2.0f, 3.0f), names[i][0]);
                    expect_near(d.v(names[i][1]), vec4(0, 0, 0), names[i][1]);
                    expect_near(d.v(names[i][2]), splat(0.0f), names[i][2]);
                }
            }
        }
        expect_near(part("body4").v("Specular"), splat(k.present2 ? 1.0f : 0.0f), "body Specular");
        expect_near(part("weapon").v("Specular"), splat(0.2f), "weapon Specular");
    }
}

TEST_F(CharacterDrawTest, AmbientIsTintedAndHalvedForTheSunlightSlot) {
    draw_character(c, 3, -1, -1);  // light count 3: slot 3 is the temporary one past the level's lights
    // With the tint (0.35, 0.35, 0.8) and the ambient (0.2, 0.4, 0.6), halving gives (0.035, 0.07,
    // 0.24), the same numbers the dark draw is checked against below.
    expect_near(part("body4").v("Ambient"), vec4(0.35f * 0.2f * 0.5f, 0.35f * 0.4f * 0.5f, 0.8f * 0.6f * 0.5f),
                "tinted");
    // Slot 2 is the last of the three level lights, so it pins the boundary: only the slot equal
    // to the light count is tinted, not the one before it.
    for (int32_t level_light : {1, 2}) {
        log.clear();
        draw_character(c, level_light, -1, -1);
        expect_near(part("body4").v("Ambient"), vec4(0.2f, 0.4f, 0.6f), "plain");
    }
    log.clear();
    draw_character_alpha(c, 3, -1, -1);
    expect_near(part("body3").v("Ambient"), vec4(0.035f, 0.07f, 0.24f), "dark draw tinted");
}

// Bend before the walk's placement; a seated character ignores Bend and
// stands 0.3 along its heading from Coo minus the seat point.
TEST_F(CharacterDrawTest, WorldMatrixStandingAndSeated) {
    c->self.Bend = 20.0f;
    c->self.BendNoise = -10.0f;
    Matrix4 want;
    mat4_identity(&want);
    mat4_rotate_euler_deg(&want, 20.0f, 0.0f, -10.0f);
    // The left matrix is applied first, so the bend happens about the character's own origin and
    // the placement follows. The result overwrites the left input, which mat4_multiply has to
    // allow.
    mat4_multiply(&want, &c->world_matrix, &want);
    draw_character(c, -1, -1, -1);
    expect_near(part("body4").m("WORLD"), values(want), "standing");

    log.clear();
    // Bend and BendNoise keep their values from above, so a seated matrix that still used them
    // would fail the comparison.
    c->seated = 1;
    c->column_point = {0.5f, 1.0f, -1.0f};
    draw_character(c, -1, -1, -1);
    const float a = 30.0f * 3.14159265f / 180.0f;
    mat4_identity(&want);
    mat4_rotate_euler_deg(&want, 0.0f, 30.0f, 0.0f);
    // At 30 degrees the translation comes to x = 1 - 0.5 + 0.26 = 0.76, y = -2 - 1 = -3 and z = 3
    // + 1 + 0.15 = 4.15. The heading is (cos, sin) in the x/z plane.
    mat4_translate(&want, 1.0f - 0.5f + 0.3f * std::cos(a), -2.0f - 1.0f, 3.0f + 1.0f + 0.3f * std::sin(a));
    expect_near(part("body4").m("WORLD"), values(want), "seated");
}

// Body object by the detail switch (the dark draw always the plain one),
// weapon only in Mode 0 with a weapon, the contrast images in the dark draw.
TEST_F(CharacterDrawTest, PartsAndTheirTextures) {
    draw_character(c, 0, -1, -1);
    EXPECT_EQ(parts(), (std::vector<std::string>{"body4", "weapon"}));
    EXPECT_EQ(part("body4").textures.at("Tex"), TEX_BODY);
    EXPECT_EQ(part("body4").textures.at("Bump"), TEX_BUMP);
    EXPECT_EQ(part("weapon").textures.at("Tex"), TEX_WEAPON);
    EXPECT_EQ(part("weapon").textures.at("Bump"), TEX_WEAPON_BUMP);
    expect_near(part("body4").v("Interpolant"), splat(0.25f), "body: the tween of object 3");
    expect_near(part("weapon").v("Interpolant"), splat(0.75f), "weapon: its own tween");
    expect_near(part("body4").v("Camera"), vec4(7, 8, 9), "Camera");

    log.clear();
    char_low_detail = 1;
    draw_character_alpha(c, 0, -1, -1);
    // Switched back at once so that the next dark draw runs with full detail and must still choose
    // body3.
    char_low_detail = 0;
    EXPECT_EQ(parts(), (std::vector<std::string>{"body3", "weapon"}));
    EXPECT_EQ(part("body3").textures.at("Tex"), TEX_SHADE);
    EXPECT_EQ(part("weapon").textures.at("Tex"), TEX_WEAPON_SHADE);
    // The dark weapon sets only the zero colour of an absent light.
    EXPECT_TRUE(part("weapon").v("Light2").empty());
    expect_near(part("weapon").v("Color2"), vec4(0, 0, 0), "Color2");

    log.clear();
    draw_character_alpha(c, 0, -1, -1);
    EXPECT_EQ(parts()[0], "body3") << "the dark draw ignores the detail switch";

    // Each pair breaks one of the two weapon conditions while the other holds. The log is not
    // cleared between the three draws, so the expected list is one body from each: normal, dark,
    // light pass.
    for (auto [mode, shown] : {std::pair<int32_t, int32_t>{1, 1}, {0, 0}}) {
        log.clear();
        c->self.Mode = mode;
        c->weapon_shown = shown;
        draw_character(c, 0, -1, -1);
        draw_character_alpha(c, 0, -1, -1);
        draw_character_light_pass(c, 0);
        EXPECT_EQ(parts(), (std::vector<std::string>{"body4", "body3", "body4"})) << mode << shown;
    }
}

TEST_F(CharacterDrawTest, CarpetOnlyUnderLivingPlayersWithItsPalette) {
    level_magic_carpet = 1;
    c->self.Bend = 8.0f;
    c->self.BendNoise = 4.0f;
    draw_character(c, 0, -1, -1);
    ASSERT_EQ(parts(), (std::vector<std::string>{"body4", "weapon", "carpet"}));
    const PartDraw &d = part("carpet");
    Matrix4 identity, carpet_matrix;
    mat4_identity(&identity);
    mat4_identity(&carpet_matrix);
    // The carpet leans by the full Bend but by 1.3 times BendNoise, here 5.2 degrees, and its
    // heading is 32 degrees against the character's 30. The lean is applied first, then the
    // heading, then the position.
    mat4_rotate_euler_deg(&carpet_matrix, 8.0f, 0.0f, 1.3f * 4.0f);
    mat4_rotate_euler_deg(&carpet_matrix, 0.0f, 30.0f + 2.0f, 0.0f);
    mat4_translate(&carpet_matrix, 1.0f, -2.0f, 3.0f);
    // WORLD stays the identity because the placement is carried by the palette: entry 0 holds the
    // character's matrix and entry 1 the carpet's. A placement in WORLD as well would be applied
    // twice.
    expect_near(d.m("WORLD"), values(identity), "WORLD");
    expect_near(d.m("REFLEC"), values(identity), "REFLEC");
    expect_near(d.m("PALETTE0"), values(bent_world()), "PALETTE0");
    expect_near(d.m("PALETTE1"), values(carpet_matrix), "PALETTE1");
    expect_near(d.v("Specular"), splat(0.2f), "Specular");

    // The dark draw puts an absent light of the carpet at the origin.
    log.clear();
    draw_character_alpha(c, 0, -1, -1);
    expect_near(part("carpet").v("Light2"), vec4(0, 0, 0), "dark carpet Light2");

    // Each case fails one condition only: a living non-player, then a player whose Vie is exactly
    // 0. Both still get their body and weapon.
    struct Case {
        int32_t kind;
        float vie;
    } none[] = {{CHAR_KIND_NON_PLAYER, 10.0f}, {CHAR_KIND_PLAYER, 0.0f}};
    for (const Case &k : none) {
        log.clear();
        c->kind = k.kind;
        c->self.Vie = k.vie;
        draw_character(c, 0, -1, -1);
        EXPECT_EQ(parts(), (std::vector<std::string>{"body4", "weapon"})) << k.kind << " " << k.vie;
    }
    log.clear();
    draw_character_light_pass(c, 0);
    EXPECT_EQ(parts(), (std::vector<std::string>{"body4", "weapon"})) << "no carpet in the light pass";
}

TEST_F(CharacterDrawTest, DeadCharacterDissolvesUnderTheAlphaTest) {
    c->self.Vie = -1.0f;
    c->death_fade = 0.98f;
    draw_character_alpha(c, 0, -1, -1);
    // The weapon is left out although Mode and weapon_shown would allow it; the dissolve replaces
    // the usual parts.
    ASSERT_EQ(parts(), (std::vector<std::string>{"dissolve"}));
    EXPECT_EQ(part("dissolve").textures.at("Alpha"), TEX_MASK);
    EXPECT_EQ(part("dissolve").textures.at("Tex"), TEX_SHADE);
    expect_near(part("dissolve").v("Interpolant"), splat(0.25f), "Interpolant");
    // 0.98 x 255 is 249.9, and the reference is cut down to 249, not rounded to 250.
    EXPECT_EQ(rec.values_of(D3DRS_ALPHAREF), (std::vector<DWORD>{249}));
    EXPECT_EQ(rec.values_of(D3DRS_ALPHAFUNC), (std::vector<DWORD>{D3DCMP_GREATER}));
    // The test is switched on for the dissolve and off again after it, so that later draws are not
    // cut by the same reference.
    EXPECT_EQ(rec.values_of(D3DRS_ALPHATESTENABLE), (std::vector<DWORD>{TRUE, FALSE}));
    EXPECT_EQ(s->force_object_effects, nullptr);

    log.clear();
    rec.clear();
    // At 0.99 the draw stops before it changes any alpha test state. The recorder was cleared
    // above so that the values of the 0.98 draw do not count here.
    c->death_fade = 0.99f;
    draw_character_alpha(c, 0, -1, -1);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(rec.values_of(D3DRS_ALPHATESTENABLE).empty());
}

// The extra matrix turns the first two operations only.
TEST_F(CharacterDrawTest, ExtraMatrixTurnsNormalAndDarkDrawsOnly) {
    Matrix4 extra;
    mat4_identity(&extra);
    mat4_rotate_euler_deg(&extra, 0.0f, 90.0f, 0.0f);
    character_extra_matrix = &extra;
    Matrix4 want;
    // The extra matrix is on the right, so it is applied after the placement: it turns the
    // character's position about the world origin as well as the body itself.
    mat4_multiply(&c->world_matrix, &extra, &want);
    draw_character(c, 0, -1, -1);
    draw_character_alpha(c, 0, -1, -1);
    draw_character_light_pass(c, 0);
    // Each of the three draws logs a body and then a weapon, so entries 0, 2 and 4 are the bodies.
    ASSERT_EQ(log.size(), 6u);
    expect_near(log[0].m("WORLD"), values(want), "normal");
    expect_near(log[2].m("WORLD"), values(want), "dark");
    expect_near(log[4].m("WORLD"), values(c->world_matrix), "light pass");
}

// With an override, every part is drawn through it (the carpet too), and the
// override is off again afterwards.
TEST_F(CharacterDrawTest, OverrideDrawsEveryPartAndIsClearedAfterwards) {
    level_magic_carpet = 1;
    character_effect_override = override_object;
    draw_character(c, 0, 1, -1);
    // All parts now carry the same name, so the order identifies them: body, weapon, carpet. The
    // textures below confirm the first two.
    EXPECT_EQ(parts(), (std::vector<std::string>{"override", "override", "override"}));
    EXPECT_EQ(s->force_object_effects, nullptr);
    EXPECT_EQ(log[0].textures.at("Tex"), TEX_BODY);
    EXPECT_EQ(log[1].textures.at("Tex"), TEX_WEAPON);
}

TEST_F(CharacterDrawTest, LightPassOneLightNoAmbientAndNothingForABadSlot) {
    character_effect_override = override_object;
    draw_character_light_pass(c, 1);
    ASSERT_EQ(parts(), (std::vector<std::string>{"override", "override"}));
    const LightSlot &l = s->lights[1];
    for (const PartDraw &d : log) {
        expect_near(d.v("Ambient"), vec4(0, 0, 0), "Ambient");
        expect_near(d.v("Light"), vec4(l.position[0], l.position[1], l.position[2]), "Light");
        expect_near(d.v("Attenuation"), splat(1.0f / l.range), "Attenuation");
        // The second light is not written at all in this pass, unlike the normal draw, which fills
        // in an absent light with zero colour.
        EXPECT_TRUE(d.v("Light2").empty());
    }
    expect_near(log[0].v("Specular"), splat(0.0f), "body Specular");
    expect_near(log[1].v("Specular"), splat(0.2f), "weapon Specular");
    EXPECT_EQ(s->force_object_effects, nullptr);

    // One slot lies below the table and one beyond it. The override is still set, so nothing may
    // be drawn through it either.
    for (int32_t bad : {-1, 1024}) {
        log.clear();
        draw_character_light_pass(c, bad);
        EXPECT_TRUE(log.empty()) << bad;
    }
}

}  // namespace
