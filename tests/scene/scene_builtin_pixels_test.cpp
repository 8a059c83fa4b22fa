// Built-in effects drawn on llvmpipe: the light-direction pass adds the light
// texture, looked up around 0.5 under the light and clamped at the edges, by
// a clamped intensity; the bump script lights the side facing the light and
// leaves the far side at the ambient.
#include <gtest/gtest.h>

#include "render/draw_fixture.h"
#include "render/effect_params.h"
#include "render/renderer_services.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_record.h"

namespace {

class BuiltinPixelsTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure()) return;
        r3d_install_services();
        sc = scene_record_construct();
        sc->renderer = s;
        scene_create_builtin_effects(sc);
    }
    void TearDown() override {
        // The shared objects go before the slots that own their effects.
        for (RenderObject *o : made) {
            robj_release(o);
            delete o;
        }
        made.clear();
        scene_release_builtin_effects(sc);
        sc->renderer = nullptr;
        DrawTest::TearDown();
    }
    RenderObject *shared(Mesh *m, int32_t slot) {
        RenderObject *o = batched(m, 0x20008D);
        EXPECT_NE(o, nullptr);
        if (o) {
            EXPECT_TRUE(scene_share_builtin_effect(o, sc, slot));
        }
        return o;
    }
    static int grey(uint32_t rgb) { return int(rgb & 0xFF); }
    SceneRecord *sc = nullptr;
};

TEST_F(BuiltinPixelsTest, LightDirectionPassAddsTheClampedLightTexture) {
    centre_texture(20, 200, 40);
    RenderObject *o = shared(quad(1.0f), 10);
    ASSERT_NE(o, nullptr);
    robj_bind_texture(o, "Tex", 20);
    robj_effect_set_world(o, "WORLD");
    robj_effect_set_viewproj(o, "VIEWPROJ");
    robj_effect_set_vector3(o, "Color", 1, 1, 1);
    robj_effect_set_vector_splat(o, "Scale", 0.5f);
    robj_effect_set_vector3(o, "MinW", 0, 0, 0);
    struct Case {
        const char *what;
        float light_z, attenuation;
        int centre, corner;  // grey levels, -1: not checked
    };
    // The light 1 in front of the quad's centre; the intensity is
    // Attenuation / (sqrt(3) x distance), clamped to 1.
    const Case cases[] = {
        {"strong light: clamped to the texture", -1.0f, 10.0f, 200, 40},
        {"weak light: scaled", -1.0f, 0.5f, int(200 * 0.5f / std::sqrt(3.0f)), -1},
        {"light behind the surface: nothing", 1.0f, 10.0f, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        robj_effect_set_vector3(o, "Light", 0, 0, c.light_z);
        robj_effect_set_vector_splat(o, "Attenuation", c.attenuation);
        ASSERT_EQ(draw_frame(o), D3D_OK);
        // The quad spans about pixels 10 to 21 of 32; its centre samples the
        // texture at 0.5, its corners beyond the edge (clamped).
        EXPECT_NEAR(grey(pixel(16, 16)), c.centre, 8);
        if (c.corner >= 0) {
            EXPECT_NEAR(grey(pixel(11, 11)), c.corner, 8);
        }
    }
}

TEST_F(BuiltinPixelsTest, BumpScriptLightsTheSideFacingTheLight) {
    texture(21, 0xFFFFFFFF);      // white image
    texture(21 + 128, 0xFFFF8080);  // flat normal map (128, 128, 255)
    Mesh *m = mesh_new();
    meshgen_sphere(m, 1.5f, 16);
    for (int32_t f = 0; f < m->face_count; f++) m->faces[f].texture = 21;
    meshes.push_back(m);
    RenderObject *o = shared(m, 6);
    ASSERT_NE(o, nullptr);
    robj_bind_texture(o, "Tex", 21);
    robj_bind_texture(o, "Bump", 21 + 128);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    robj_effect_set_world(o, "WORLD");
    robj_effect_set_viewproj(o, "VIEWPROJ");
    robj_effect_set_matrix(o, "REFLEC", identity);
    robj_effect_set_vector3(o, "Ambient", 0.2f, 0.2f, 0.2f);
    robj_effect_set_vector3(o, "Specular", 0, 0, 0);
    robj_effect_set_vector3(o, "Camera", 0, 0, -5);
    robj_effect_set_vector3(o, "Light", -10, 0, -2);
    robj_effect_set_vector3(o, "Color", 1, 1, 1);
    robj_effect_set_vector_splat(o, "Attenuation", 0.0f);
    robj_effect_set_vector3(o, "Light2", 0, 0, 0);
    robj_effect_set_vector3(o, "Color2", 0, 0, 0);
    robj_effect_set_vector_splat(o, "Attenuation2", 0.0f);
    ASSERT_EQ(draw_frame(o), D3D_OK);
    const int left = grey(pixel(10, 16)), right = grey(pixel(22, 16));
    EXPECT_GT(left, right + 60);
    EXPECT_NEAR(right, int(0.2f * 255), 12);  // the far side shows the ambient
}

}  // namespace
