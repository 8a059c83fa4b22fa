// The two particle billboard effects of the level start: their scripts
// compile into the effect texts below, byte for byte; on a device of every
// caps profile both are made once, with technique "All cards" selected as T0
// and validated; and a particle quad mesh drawn through them shows square
// sprites that face the camera from any side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamerender/billboards.h"
#include "gamerender/particle_draw.h"
#include "gamerender/scene_draw.h"
#include "platform/d3d9_hooks.h"
#include "render/effect_params.h"
#include "render/renderer_services.h"
#include "tests/effects/fx_support.h"
#include "tests/gamerender/particle_effect_golden.h"
#include "tests/gamerender/render_recorder.h"
#include "world/particles.h"

namespace {

// The scripts name no capability: every caps word gives the same text.
TEST(ParticleEffectTexts, BothScriptsCompileToTheirGoldenTexts) {
    const char *const scripts[2] = {particle_billboard_script, particle_billboard_half_script};
    for (int k = 0; k < 2; k++)
        for (int32_t caps : {FX_TEST_CAPS_BASIC, FX_TEST_CAPS_DOT3, FX_TEST_CAPS_PS14, FX_TEST_CAPS_PS20}) {
            SCOPED_TRACE(testing::Message() << "script " << k << " caps " << caps);
            FxCompiled compiled(scripts[k], caps);
            EXPECT_EQ(compiled.states_parsed, 1);
            EXPECT_EQ(compiled.text, particle_effect_golden[k]);
        }
}

struct Profile {
    D3D9CapsProfile profile;
    const char *name;
};

class ParticleEffectProfiles : public GameRenderTest, public testing::WithParamInterface<Profile> {
  protected:
    void before_device() override { d3d9_set_caps_profile(GetParam().profile); }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        draw_release_particle_effects();
    }
    void TearDown() override {
        draw_release_particle_effects();
        GameRenderTest::TearDown();
        d3d9_set_caps_profile(D3D9CapsProfile::Full);
    }
};

TEST_P(ParticleEffectProfiles, AllCardsIsMadeOnceAndValidates) {
    draw_create_particle_effects();
    RenderObject *const made[2] = {particle_billboard_effect, particle_billboard_effect_half};
    for (RenderObject *o : made) {
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->effect, nullptr) << "the script compiles on this device";
        D3DXHANDLE current = o->effect->GetCurrentTechnique();
        ASSERT_NE(current, nullptr);
        EXPECT_STREQ(current, "T0");
        EXPECT_EQ(o->effect->ValidateTechnique(current), D3D_OK);
        UINT passes = 0;
        EXPECT_EQ(o->effect->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(passes, 1u);
        o->effect->End();
    }
    draw_create_particle_effects();
    EXPECT_EQ(particle_billboard_effect, made[0]) << "a second call creates nothing";
    EXPECT_EQ(particle_billboard_effect_half, made[1]);
    EXPECT_EQ(particle_billboard_effect->effect, made[0]->effect);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ParticleEffectProfiles,
                         testing::Values(Profile{D3D9CapsProfile::Full, "full"},
                                         Profile{D3D9CapsProfile::Ps14, "ps14"},
                                         Profile{D3D9CapsProfile::Dot3, "dot3"},
                                         Profile{D3D9CapsProfile::Multitexture, "multitexture"},
                                         Profile{D3D9CapsProfile::SingleTexture, "single"},
                                         Profile{D3D9CapsProfile::SoftwareVertex, "software"}),
                         [](const testing::TestParamInfo<Profile> &info) { return std::string(info.param.name); });

// Columns and rows of the lit pixels.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, count = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

constexpr int SIDE = 96;
constexpr int32_t SPRITE_TEXTURE = 30;

class ParticleEffectPixels : public GameRenderTest {
  protected:
    ParticleSystem system;

    ParticleEffectPixels() { size = SIDE; }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        draw_release_particle_effects();
        draw_create_particle_effects();
        ASSERT_NE(particle_billboard_effect, nullptr);
        ASSERT_NE(particle_billboard_effect->effect, nullptr);
        ASSERT_TRUE(particle_system_init(&system, 4, s));
        // An opaque white sprite texture, named as the level set-up names it.
        texture(SPRITE_TEXTURE, 0xFFFFFFFFu);
        for (RenderObject *o : {particle_billboard_effect, particle_billboard_effect_half}) {
            robj_free_names(o);
            robj_set_name(o, 1, "tex");
        }
    }
    void TearDown() override {
        particle_system_release(&system);
        draw_release_particle_effects();
        GameRenderTest::TearDown();
    }
    // One mote of the given size at p, baked into the system's quad mesh.
    void mote(Vec3 p, float size) {
        Particle &m = system.items[system.count++];
        m = Particle{};
        m.kind = PARTICLE_EFFECT;
        m.texture_key = SPRITE_TEXTURE;
        m.position[0] = p.x, m.position[1] = p.y, m.position[2] = p.z;
        m.size = m.start_size = size;
        m.colour[0] = m.colour[1] = m.colour[2] = 1.0f;
        m.life = 100.0f;
        particle_build_quad_mesh(&system);
    }
    Extent picture(RenderObject *effect, Vec3 eye, Vec3 target, const char *png = nullptr) {
        camera(eye, target);
        system.effect_a = effect;
        begin();
        s->device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        particle_draw(&system, (float)SIDE);
        end();
        if (png)
            save_png(png);
        Extent e;
        const std::vector<uint32_t> pixels = read_target();
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++)
                if ((pixels[(size_t)(y * SIDE + x)] & 0xFF) > 10) {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                    e.count++;
                }
        return e;
    }
};

// A mote at the origin seen from in front, from the side and from above at
// the same distance: each time a filled square around the picture's centre
// of the same size, never a thin edge-on quad.
TEST_F(ParticleEffectPixels, SpritesFaceTheCameraFromEverySide) {
    mote({0, 0, 0}, 1.0f);
    struct View {
        const char *name;
        Vec3 eye;
    };
    const View views[] = {{"front", {0, 0, -5}}, {"side", {5, 0, 0}}, {"slant", {-3, -2, -3.4641f}}};
    Extent first;
    for (const View &v : views) {
        SCOPED_TRACE(v.name);
        const Extent e = picture(particle_billboard_effect, v.eye, {0, 0, 0},
                                 v.name == views[2].name ? "particle_billboard_sprite.png" : nullptr);
        ASSERT_GT(e.count, 20) << "the sprite is drawn";
        EXPECT_NEAR(e.width(), e.height(), 2) << "a square facing the eye";
        EXPECT_GT(e.count, e.width() * e.height() * 8 / 10) << "filled";
        EXPECT_NEAR((e.left + e.right) / 2.0, SIDE / 2.0, 2.0);
        EXPECT_NEAR((e.top + e.bottom) / 2.0, SIDE / 2.0, 2.0);
        if (first.count == 0)
            first = e;
        EXPECT_NEAR(e.width(), first.width(), 2) << "the same size from every side";
    }
    EXPECT_EQ(s->force_object_effects, nullptr);
}

// The half effect draws the same sprite at half the colour.
TEST_F(ParticleEffectPixels, TheHalfEffectHalvesTheColour) {
    mote({0, 0, 0}, 1.0f);
    picture(particle_billboard_effect, {0, 0, -5}, {0, 0, 0});
    const uint32_t full = pixel(SIDE / 2, SIDE / 2);
    const Extent whole = picture(particle_billboard_effect, {0, 0, -5}, {0, 0, 0});
    const Extent half = picture(particle_billboard_effect_half, {0, 0, -5}, {0, 0, 0});
    const uint32_t dim = pixel(SIDE / 2, SIDE / 2);
    EXPECT_EQ(half.width(), whole.width());
    EXPECT_GT(full & 0xFF, 200u);
    EXPECT_NEAR((double)(dim & 0xFF), (full & 0xFF) / 2.0, 6.0);
}

}  // namespace
