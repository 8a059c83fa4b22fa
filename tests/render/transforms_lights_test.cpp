// Transforms, lights, ambient, nearest lights, the technique choice of the
// built-in effects, capability questions and the four-texture blend.
#include "tests/render/renderer_fixture.h"

#include <cmath>

#include "tests/render/mock_effect.h"

// Renderer calls are checked on two sides: the values kept in the shared state s, and what the
// Direct3D device reports or draws afterwards. The two can differ on purpose, as the view and
// world matrices are changed on their way to the device while the state keeps the caller's
// version. Technique choice needs no device; it runs on mock effects put into the global renderer
// state, and follows capability flags and options that must be set before the selecting call. The
// blend tests draw a small quad and read pixels back, once for each drawing path.
class TransformsTest : public RendererTest {};

D3DMATRIX get_transform(IDirect3DDevice9 *device, D3DTRANSFORMSTATETYPE which) {
    D3DMATRIX m;
    device->GetTransform(which, &m);
    return m;
}

TEST_F(TransformsTest, ProjectionFieldOfViewAndAspect) {
    s->width = 1024;
    s->height = 768;
    // 53.13 degrees is twice the arctangent of 0.5, so the view is as high as it is distant.
    EXPECT_NEAR(r3d_projection_fov(s) * 180.0 / M_PI, 53.13, 0.01);
    EXPECT_FLOAT_EQ(r3d_projection_aspect(s), 1024.0f / 768.0f);
    // The aspect setting scales the width before the division: 1024 x 0.5 = 512.
    s->aspect = 0.5f;
    EXPECT_FLOAT_EQ(r3d_projection_aspect(s), 512.0f / 768.0f);
    // A render target is square when option "M" is 0.
    s->target = 38;
    // The option is not 0 yet, so target 38 still gets the window's ratio.
    EXPECT_FLOAT_EQ(r3d_projection_aspect(s), 512.0f / 768.0f);
    r3d_set_option(s, R3D_OPT_TARGET_ASPECT, 0);
    EXPECT_FLOAT_EQ(r3d_projection_aspect(s), 1.0f);
    // The option doesn't square every target: 13 keeps the window's ratio although the option is
    // still 0.
    s->target = 13;
    EXPECT_FLOAT_EQ(r3d_projection_aspect(s), 512.0f / 768.0f);
}

TEST_F(TransformsTest, ProjectionIsLeftHandedPerspectiveAndResetsWorldAndView) {
    // Equal sides make the aspect 1, so the x and y scales must come out the same.
    s->width = s->height = 768;
    // An identity with translation 5, 6, 7. The zeros read back later therefore prove that
    // r3d_set_projection reset both matrices.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    r3d_set_world_matrix(s, m);
    r3d_set_view_matrix(s, m);
    r3d_set_projection(s);
    D3DMATRIX world = get_transform(s->device, D3DTS_WORLD), view = get_transform(s->device, D3DTS_VIEW);
    EXPECT_EQ(world._41, 0.0f);
    EXPECT_EQ(view._42, 0.0f);
    D3DMATRIX p = get_transform(s->device, D3DTS_PROJECTION);
    float y_scale = 1.0f / std::tan(std::atan(0.5f));  // 2
    EXPECT_FLOAT_EQ(p._22, y_scale);
    EXPECT_FLOAT_EQ(p._11, y_scale);
    // A positive 1 here copies view z into w, which is the left-handed form; a right-handed matrix
    // has -1.
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    // The near plane is 0.1 and the far plane 3000. Depth is far / (far - near), with the matching
    // offset in _43, so z runs from 0 to 1.
    EXPECT_FLOAT_EQ(p._33, 3000.0f / (3000.0f - 0.1f));
    EXPECT_FLOAT_EQ(p._43, -0.1f * 3000.0f / (3000.0f - 0.1f));
    // The state's copy must match the device's bit for bit.
    EXPECT_EQ(memcmp(s->projection.m, &p.m, sizeof p.m), 0);
}

TEST_F(TransformsTest, ViewSecondColumnIsNegatedOnTheDevice) {
    float m[16];
    // Every element differs from the others, so one that is swapped or negated by mistake shows up
    // at its own index.
    for (int i = 0; i < 16; i++)
        m[i] = (float)(i + 1);
    m[13] = 5.0f;
    r3d_set_view_matrix(s, m);
    D3DMATRIX d = get_transform(s->device, D3DTS_VIEW);
    const float *flat = &d._11;
    // With four floats to a row, indices 1, 5, 9 and 13 make up the second column, the y output.
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(flat[i], (i % 4 == 1) ? -m[i] : m[i]) << i;
    EXPECT_FLOAT_EQ(d._42, -5.0f);
    // Only the device's copy is flipped. Code that reads s->view gets the caller's sign and must
    // not assume the device's.
    EXPECT_FLOAT_EQ(s->view.m[13], 5.0f);
}

TEST_F(TransformsTest, WorldIsMultipliedByTheWorldBase) {
    mat4_identity(&s->world_base);
    s->world_base.m[12] = 10.0f;  // translate x by 10 after the world
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
    r3d_set_world_matrix(s, m);
    D3DMATRIX d = get_transform(s->device, D3DTS_WORLD);
    EXPECT_FLOAT_EQ(d._11, 2.0f);
    // The order matters: world first, then base, gives 1 + 10 = 11. The other way round the scale
    // would act on the base as well and give 2 x 10 + 1 = 21.
    EXPECT_FLOAT_EQ(d._41, 11.0f);
    // The state keeps the world matrix without the base, so the base is not applied twice when the
    // stored matrix is used again.
    EXPECT_FLOAT_EQ(s->world.m[12], 1.0f);
}

TEST_F(TransformsTest, AmbientColourIsPackedWithoutAlpha) {
    r3d_set_ambient(s, 1.0f, 0.5f, 0.0f);
    DWORD v = 0;
    s->device->GetRenderState(D3DRS_AMBIENT, &v);
    // Channels are cut, not rounded: 0.5 x 255 = 127.5 becomes 0x7F. The state keeps the exact
    // float.
    EXPECT_EQ(v, 0x00FF7F00u);
    EXPECT_FLOAT_EQ(s->ambient[1], 0.5f);
}

TEST_F(TransformsTest, PointAndDirectionalLightsReachTheDevice) {
    r3d_light_define_point(s, 5, 1, 2, 3, 0.5f, 0.25f, 1.0f, 0.01f, 40.0f);
    // Defining a light marks its slot as used but does not switch it on; that takes
    // r3d_light_enable.
    EXPECT_EQ(s->light_used[5], 1);
    EXPECT_EQ(s->lights[5].enabled, 0);
    D3DLIGHT9 l;
    ASSERT_EQ(s->device->GetLight(5, &l), D3D_OK);
    EXPECT_EQ(l.Type, (D3DLIGHTTYPE)D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(l.Diffuse.b, 1.0f);
    // Specular is white whatever the light's colour is, and the light adds no ambient of its own.
    EXPECT_FLOAT_EQ(l.Specular.g, 1.0f);
    EXPECT_FLOAT_EQ(l.Ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(l.Position.y, 2.0f);
    EXPECT_FLOAT_EQ(l.Range, 40.0f);
    EXPECT_FLOAT_EQ(l.Attenuation0, 1.0f);
    // The falloff is 1 / (1 + 0.01 x distance): constant term 1, the given value as the linear
    // term, no square term.
    EXPECT_FLOAT_EQ(l.Attenuation1, 0.01f);
    EXPECT_FLOAT_EQ(l.Attenuation2, 0.0f);

    r3d_light_define_directional(s, 6, 0, 3, 4, 1, 1, 1);
    ASSERT_EQ(s->device->GetLight(6, &l), D3D_OK);
    EXPECT_EQ(l.Type, (D3DLIGHTTYPE)D3DLIGHT_DIRECTIONAL);
    // The direction is brought to unit length: (0, 3, 4) has length 5, which gives 0.6 and 0.8.
    EXPECT_FLOAT_EQ(l.Direction.y, 0.6f);
    EXPECT_FLOAT_EQ(l.Direction.z, 0.8f);
    EXPECT_FLOAT_EQ(s->lights[6].attenuation, 0.0f);
    EXPECT_EQ(s->lights[6].kind, R3D_LIGHT_DIRECTIONAL);
}

TEST_F(TransformsTest, ApplySwitchesOffAndRestoresTheDefinedColour) {
    r3d_light_define_point(s, 1, 0, 0, 0, 1, 0, 0, 0, 10);
    r3d_light_enable(s, 1);
    BOOL on = FALSE;
    s->device->GetLightEnable(1, &on);
    EXPECT_TRUE(on);
    s->lights[1].diffuse[0] = 0.2f;  // the game dims it
    // Apply goes back to the colour given at the definition, so a change written straight into
    // lights[] is lost here. It also switches the light off but keeps the slot in use.
    r3d_light_apply(s, 1);
    EXPECT_EQ(s->lights[1].enabled, 0);
    EXPECT_FLOAT_EQ(s->lights[1].diffuse[0], 1.0f);
    EXPECT_EQ(s->light_used[1], 1);
    s->device->GetLightEnable(1, &on);
    EXPECT_FALSE(on);
    D3DLIGHT9 l;
    ASSERT_EQ(s->device->GetLight(1, &l), D3D_OK);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 1.0f);
}

TEST_F(TransformsTest, LightsOutsideTheSlotRangeAreIgnored) {
    // -1 and 1024 lie just outside the range on either side. The loop goes through every slot to
    // show that no neighbour was written instead.
    r3d_light_define_point(s, -1, 0, 0, 0, 1, 1, 1, 0, 1);
    r3d_light_define_point(s, 1024, 0, 0, 0, 1, 1, 1, 0, 1);
    r3d_light_enable(s, 5000);
    r3d_light_apply(s, -3);
    for (int32_t slot = 0; slot < R3D_LIGHT_SLOTS; slot++) {
        EXPECT_EQ(s->light_used[slot], 0) << slot;
        EXPECT_EQ(s->lights[slot].enabled, 0) << slot;
    }
}

TEST_F(TransformsTest, NearestLightAmongTheFirst64EnabledSlots) {
    // No light is on yet, and -1 is the answer for that.
    EXPECT_EQ(r3d_nearest_light(s, 0, 0, 0), -1);
    r3d_light_define_point(s, 70, 0, 0, 0, 1, 1, 1, 0, 10);
    r3d_light_enable(s, 70);
    EXPECT_EQ(r3d_nearest_light(s, 0, 0, 0), -1);  // slot 70 never counts
    r3d_light_define_point(s, 9, 10, 0, 0, 1, 1, 1, 0, 10);
    r3d_light_define_point(s, 4, -10, 0, 0, 1, 1, 1, 0, 10);
    r3d_light_define_point(s, 2, 0, 1, 0, 1, 1, 1, 0, 10);  // nearest, but switched off
    r3d_light_enable(s, 9);
    r3d_light_enable(s, 4);
    // Equally near: the lower slot wins.
    EXPECT_EQ(r3d_nearest_light(s, 0, 0, 0), 4);
    // From x = 6 the light in slot 9 is 4 away and the one in slot 4 is 16 away.
    EXPECT_EQ(r3d_nearest_light(s, 6, 0, 0), 9);
    // The named slot is left out of the search, so the runner-up is found even though 4 would win
    // the tie.
    EXPECT_EQ(r3d_nearest_other_light(s, 4, 0, 0, 0), 9);
    EXPECT_EQ(r3d_nearest_other_light(s, 9, 6, 0, 0), 4);
    r3d_light_enable(s, 2);
    EXPECT_EQ(r3d_nearest_light(s, 0, 0, 0), 2);
    // Apply switches slot 2 off, which takes it out of the search again.
    r3d_light_apply(s, 2);
    EXPECT_EQ(r3d_nearest_light(s, 0, 0, 0), 4);
}

// ---- Technique choice ------------------------------------------------------------------

class TechniqueTest : public ::testing::Test {
  protected:
    // These tests work straight on the global state, without a device, so the globals have to be
    // reset before and after each test.
    RendererState *s = &renderer_state;
    MockEffect l1{{"T0", "T1", "T2", "T3", "T4", "T5"}};
    MockEffect l2{{"T0", "T1", "T2", "T3", "T4", "T5"}};
    // The names are the techniques a mock offers. The pair shares one set of six, while the third
    // effect has eight.
    MockEffect p{{"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}};

    void SetUp() override {
        renderer_test_reset_globals();
        // The state only borrows these pointers. The mocks are members of the test and die with
        // it, which is why TearDown clears the globals.
        s->builtin_effects[R3D_EFFECT_L1] = &l1;
        s->builtin_effects[R3D_EFFECT_L2] = &l2;
        s->builtin_effects[R3D_EFFECT_P] = &p;
    }
    void TearDown() override { renderer_test_reset_globals(); }
    void caps(uint8_t multitexture, uint8_t dot3, uint8_t ps14) {
        caps_multitexture = multitexture;
        caps_dot3 = dot3;
        caps_ps14 = ps14;
    }
};

TEST_F(TechniqueTest, PairTechniqueFollowsTheCapsProfile) {
    // With every capability the pair gets T0; without ps14 T1, without dot3 as well T2, and with
    // none T3. "a" = 1 asks for T2 even on full hardware, and "a" = 2 without multitexture still
    // ends at T3. "J" = 19 gives T4, and "a" = 3 acts like 0.
    const struct {
        uint8_t multitexture, dot3, ps14;
        int32_t a, j;
        const char *expected;
    } rows[] = {
        {1, 1, 1, 0, 20, "T0"}, {1, 1, 0, 0, 20, "T1"}, {1, 0, 0, 0, 20, "T2"}, {0, 0, 0, 0, 20, "T3"},
        {1, 1, 1, 1, 20, "T2"}, {0, 1, 1, 2, 20, "T3"}, {1, 1, 1, 0, 19, "T4"}, {1, 1, 1, 3, 20, "T0"},
    };
    for (const auto &row : rows) {
        caps(row.multitexture, row.dot3, row.ps14);
        r3d_set_option(s, R3D_OPT_LIGHTMAP_MULTITEXTURE, row.a);
        r3d_set_option(s, R3D_OPT_PASS_PRESET, row.j);
        EXPECT_EQ(r3d_select_effect_techniques(s), D3D_OK);
        EXPECT_EQ(l1.current, row.expected) << (int)row.multitexture << (int)row.dot3 << (int)row.ps14 << " a "
                                            << row.a << " J " << row.j;
        EXPECT_EQ(l2.current, row.expected);
    }
}

TEST_F(TechniqueTest, OptionBChoosesWhichOfThePairIsKept) {
    // Both effects of the pair get a technique in either case; the option only decides which of
    // them is stored in techniques[0].
    r3d_select_effect_techniques(s);
    EXPECT_EQ(s->techniques[0], &l1);  // "b" is 0 at start
    r3d_set_option(s, R3D_OPT_LIGHTMAP_LIGHTS, 1);
    r3d_select_effect_techniques(s);
    EXPECT_EQ(s->techniques[0], &l2);
    r3d_options_clear(s);  // absent counts as set
    r3d_select_effect_techniques(s);
    EXPECT_EQ(s->techniques[0], &l2);
}

TEST_F(TechniqueTest, LargeEffectTechniqueByOptionsCAndA) {
    // "c" counts from 1: 2 gives T1 and 3 gives T2. With "a" = 1, "c" = 3 gives T4 instead, and
    // "J" = 19 gives T7 even though "c" is 2.
    const struct {
        int32_t c, a, j;
        const char *expected;
    } rows[] = {
        {0, 0, 20, "T0"},  // null handle: the first valid technique
        {1, 0, 20, "T0"}, {2, 0, 20, "T1"}, {3, 0, 20, "T2"}, {3, 1, 20, "T4"}, {5, 2, 20, "T4"},
        {2, 0, 19, "T7"},
    };
    for (const auto &row : rows) {
        r3d_set_option(s, R3D_OPT_PARALLAX_TECHNIQUE, row.c);
        r3d_set_option(s, R3D_OPT_LIGHTMAP_MULTITEXTURE, row.a);
        r3d_set_option(s, R3D_OPT_PASS_PRESET, row.j);
        // Cleared for each row, so finding &p afterwards shows that this call stored it, not an
        // earlier one.
        s->techniques[1] = nullptr;
        EXPECT_EQ(r3d_select_effect_techniques(s), D3D_OK);
        EXPECT_EQ(p.current, row.expected) << "c " << row.c << " a " << row.a << " J " << row.j;
        EXPECT_EQ(s->techniques[1], &p);
    }
}

TEST_F(TechniqueTest, InvalidTechniqueGivesWayToTheNextValidOne) {
    // The second list names the techniques that fail validation, so only T2 and T3 can be used.
    MockEffect weak({"T0", "T1", "T2", "T3", "T4"}, {"T0", "T1", "T4"});
    s->builtin_effects[R3D_EFFECT_P] = &weak;
    r3d_set_option(s, R3D_OPT_PARALLAX_TECHNIQUE, 1);  // "T0": invalid, T1 invalid, T2 valid
    EXPECT_EQ(r3d_select_effect_techniques(s), D3D_OK);
    EXPECT_EQ(weak.current, "T2");
    r3d_set_option(s, R3D_OPT_PARALLAX_TECHNIQUE, 3);
    r3d_set_option(s, R3D_OPT_LIGHTMAP_MULTITEXTURE, 1);  // "T4": nothing valid after it
    // Cleared so that the null check below shows that a failed choice stores nothing. The search
    // runs forward only and does not go back to T2.
    s->techniques[1] = nullptr;
    EXPECT_NE(r3d_select_effect_techniques(s), D3D_OK);
    EXPECT_EQ(s->techniques[1], nullptr);
    // A name the effect lacks is a null handle: the first valid technique.
    r3d_set_option(s, R3D_OPT_PARALLAX_TECHNIQUE, 9);
    r3d_set_option(s, R3D_OPT_LIGHTMAP_MULTITEXTURE, 0);
    EXPECT_EQ(r3d_select_effect_techniques(s), D3D_OK);
    EXPECT_EQ(weak.current, "T2");
    // `weak` is local and is gone before TearDown runs, so the entry goes back to a mock that
    // lives as long as the test.
    s->builtin_effects[R3D_EFFECT_P] = &p;
}

TEST_F(TechniqueTest, MissingEffectsAreLeftAlone) {
    s->builtin_effects[R3D_EFFECT_L2] = nullptr;
    s->builtin_effects[R3D_EFFECT_P] = nullptr;
    EXPECT_EQ(r3d_select_effect_techniques(s), D3D_OK);
    // The pair is handled as a whole: with L2 missing, L1 is not touched either. A missing effect
    // is not an error, so the result is still D3D_OK.
    EXPECT_EQ(l1.set_calls, 0);
    EXPECT_EQ(s->techniques[0], nullptr);
    EXPECT_EQ(s->techniques[1], nullptr);
}

TEST_F(TechniqueTest, StateKind23ChoosesAgain) {
    caps(1, 1, 1);
    r3d_set_state(s, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_MULTITEXTURE_TWO);  // "a" = 2: multitexture technique
    EXPECT_EQ(l1.current, "T2");
    // The new flags replace the old ones instead of adding to them: "a" falls back to 0, which
    // returns the pair to T0. Setting the state also runs the choice, with no separate call.
    r3d_set_state(s, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_PARALLAX_T1);  // "c" = 2, "a" = 0
    EXPECT_EQ(p.current, "T1");
    EXPECT_EQ(l1.current, "T0");
}

// ---- Capability questions -------------------------------------------------------------

TEST_F(TransformsTest, CapabilityQuestions) {
    EXPECT_EQ(r3d_texture_stages_default(s, 0), s->stencil);
    EXPECT_EQ(r3d_texture_stages_default(s, 1), caps_multitexture);
    EXPECT_EQ(r3d_texture_stages_default(s, 2), s->targets_on);
    EXPECT_EQ(r3d_texture_stages_default(s, 3), caps_dot3);
    EXPECT_EQ(r3d_texture_stages_default(s, 4), caps_ps14);
    EXPECT_EQ(r3d_texture_stages_default(s, 5), 1);  // "D" is the device's 4096
    r3d_set_option(s, R3D_OPT_MAX_TEXTURE, 256);
    // The answer follows the option, not the device, so lowering the limit to 256 turns it from 1
    // to 0.
    EXPECT_EQ(r3d_texture_stages_default(s, 5), 0);
    EXPECT_EQ(r3d_texture_stages_default(s, 6), 1);
    r3d_set_option(s, R3D_OPT_PIXEL_SHADERS_20, 2);
    EXPECT_EQ(r3d_texture_stages_default(s, 6), 0);
    // The window never sets the bump-environment capability.
    EXPECT_EQ(r3d_texture_stages_default(s, 7), 0);
    caps_bumpenvmap = 1;
    EXPECT_EQ(r3d_texture_stages_default(s, 7), 1);
    for (DWORD stage : {0u, 1u}) {
        DWORD v = 0;
        s->device->GetTextureStageState(stage, D3DTSS_BUMPENVMAT00, &v);
        float f;
        // Direct3D passes these floats through DWORD states as raw bits, so the bits are copied; a
        // numeric cast would give a wrong value.
        memcpy(&f, &v, 4);
        EXPECT_FLOAT_EQ(f, 0.2f);
        s->device->GetTextureStageState(stage, D3DTSS_BUMPENVMAT11, &v);
        memcpy(&f, &v, 4);
        EXPECT_FLOAT_EQ(f, 0.2f);
    }
    // Questions outside the known range, on either side, are answered with 0.
    EXPECT_EQ(r3d_texture_stages_default(s, 8), 0);
    EXPECT_EQ(r3d_texture_stages_default(s, -1), 0);
}

// ---- Four-texture blend ---------------------------------------------------------------

class BlendTest : public RendererTest {
  protected:
    IDirect3DTexture9 *texture = nullptr;

    // Two texels: red on the left, green on the right, point sampled.
    void bind_two_texels() {
        // The texture is made once and kept, as a test may call this again after clearing the
        // screen; TearDown releases it.
        if (!texture) {
            ASSERT_EQ(s->device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT lr;
            texture->LockRect(0, &lr, nullptr, 0);
            const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
            memcpy(lr.pBits, texels, 8);
            texture->UnlockRect(0);
        }
        s->device->SetTexture(0, texture);
        // Point sampling gives pure red or pure green. Linear filtering would mix the two texels
        // and blur the expected sums.
        for (D3DSAMPLERSTATETYPE f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
            s->device->SetSamplerState(0, f, D3DTEXF_POINT);
        r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_TEXTURE);
        r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);  // additive: the four samples add up
    }
    // The single-quad path: blending off, stages 1..3 point sampled.
    void prepare_single_quad() {
        // The program adds the four samples itself, so blending would only add what is already on
        // the screen.
        r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_OFF);
        for (DWORD stage = 1; stage <= 3; stage++)
            for (D3DSAMPLERSTATETYPE f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
                s->device->SetSamplerState(stage, f, D3DTEXF_POINT);
    }
    void TearDown() override {
        // The device lets go of the texture before the test drops its own reference, and both
        // happen before the base fixture ends.
        s->device->SetTexture(0, nullptr);
        if (texture)
            texture->Release();
        RendererTest::TearDown();
    }
};

TEST_F(BlendTest, ShaderTextIsThePs14Program) {
    // Each sample is multiplied by the vertex colour v0 and added to r0, and alpha is set to 1
    // from c0. The text is compared exactly, line breaks included.
    EXPECT_STREQ(r3d_blend_shader_text,
                 "ps.1.4\ndef c0,1.0,0.0,0.0,0.0\ntexld r0,t0\ntexld r1,t1\ntexld r2,t2\ntexld r3,t3\n"
                 "mul r0.rgb,r0,v0\nmad r0.rgb,r1,v0,r0\nmad r0.rgb,r2,v0,r0\nmad r0.rgb,r3,v0,r0\n"
                 "mov r0.a,c0.r\n\n");
}

// Without a pixel program the four shifted samples are four quads.
TEST_F(BlendTest, FourQuadsSumTheShiftedSamples) {
    // Switching the capability off forces the four-quad path, and blend_shader staying null
    // confirms that no program was made.
    caps_ps14 = 0;
    r3d_clear(s);
    bind_two_texels();
    // The first fraction is the shift and the other three are the colour weights. 0.5 x 255 is cut
    // to 127, and two samples of each colour add up to 254, or 0xFE.
    r3d_draw_four_texture_blend(s, 16, 16, 0.5f, 0.5f, 0.5f, 0.5f);
    // Sets 0 and 2 read the right texel, sets 1 and 3 the left one: each
    // weighted by 127/255.
    EXPECT_RGB(pixel(1, 8), 0xFEFE00);
    EXPECT_EQ(s->blend_shader, nullptr);
    r3d_clear(s);
    bind_two_texels();
    // With no shift all four samples hit the same texel. 0.25 x 255 is cut to 63, and 4 x 63 = 252
    // is 0xFC, red in the left half and green in the right.
    r3d_draw_four_texture_blend(s, 16, 16, 0.0f, 0.25f, 0.25f, 0.25f);
    EXPECT_RGB(pixel(2, 8), 0xFC0000);   // 4 x 63/255 of red
    EXPECT_RGB(pixel(13, 8), 0x00FC00);
}

// With ps 1.4 the assembled program draws the blend as one quad, with the same
// pixels as the four quads.
TEST_F(BlendTest, Ps14DrawsOneQuadWithTheAssembledProgram) {
    // Without this capability the draw would take the four-quad path and give the same pixels, so
    // the check comes first.
    ASSERT_EQ(caps_ps14, 1);
    r3d_clear(s);
    bind_two_texels();
    prepare_single_quad();
    r3d_draw_four_texture_blend(s, 16, 16, 0.5f, 0.5f, 0.5f, 0.5f);
    // The program is made during the draw and stays in the state afterwards.
    EXPECT_NE(s->blend_shader, nullptr);
    EXPECT_RGB(pixel(1, 8), 0xFEFE00);
}

// The single-quad path with a program that computes what the ps 1.4 text
// computes: the same pixels, and the extra stages are cleaned up afterwards.
TEST_F(BlendTest, ShaderQuadSumsFourSetsOfTheStageZeroTexture) {
    // Four samplers with their own coordinate sets, each sample weighted by the vertex colour, and
    // alpha 1: the same sum as the assembler text.
    const char *body =
        "void main() {\n"
        "vec3 c = texture(d3d_s0, d3d_oT0.xy).rgb * d3d_oD0.rgb;\n"
        "c += texture(d3d_s1, d3d_oT1.xy).rgb * d3d_oD0.rgb;\n"
        "c += texture(d3d_s2, d3d_oT2.xy).rgb * d3d_oD0.rgb;\n"
        "c += texture(d3d_s3, d3d_oT3.xy).rgb * d3d_oD0.rgb;\n"
        "d3d_oC0 = vec4(c, 1.0);\n"
        "}\n";
    std::vector<DWORD> tokens = d3d9_shader_tokens_from_glsl(true, D3DPS_VERSION(1, 4), body);
    // The program goes into the state before the draw, so the draw finds one already there.
    ASSERT_EQ(s->device->CreatePixelShader(tokens.data(), &s->blend_shader), D3D_OK);
    r3d_clear(s);
    bind_two_texels();
    prepare_single_quad();
    r3d_draw_four_texture_blend(s, 16, 16, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_RGB(pixel(1, 8), 0xFEFE00);
    IDirect3DBaseTexture9 *bound = nullptr;
    // The draw needs the texture on the extra stages as well, and must take it off again.
    // Otherwise later draws would sample it there, or keep running the program.
    s->device->GetTexture(2, &bound);
    EXPECT_EQ(bound, nullptr);
    IDirect3DPixelShader9 *shader = nullptr;
    s->device->GetPixelShader(&shader);
    EXPECT_EQ(shader, nullptr);
    DWORD op = 0;
    s->device->GetTextureStageState(3, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_DISABLE);
    // The texture saved during the draw must be let go too, so that the state keeps no pointer to
    // it.
    EXPECT_EQ(s->saved_textures[0], nullptr);
}
