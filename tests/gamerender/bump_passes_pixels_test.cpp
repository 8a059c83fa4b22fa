// The dynamic bump pass on llvmpipe with the scene's own bump-light effects:
// a lit square shows the light's spot (bright under the light, dim at the
// clamped edge), and a box between the light and the square, within the
// caster range, leaves its shadow in the middle of the lit square, unless
// its tag text says "NO SHADOW".
#include <gtest/gtest.h>

#include <cstring>

#include "gamerender/bump_passes.h"
#include "gamerender/draw_globals.h"
#include "render/draw_fixture.h"
#include "render/renderer_services.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/static_arrays.h"
#include "world/wo_tags.h"

namespace {

constexpr int32_t IMAGE = 21;

class BumpPixelsTest : public DrawTest {
  protected:
    Mesh *zone = nullptr;
    Mesh *caster = nullptr;

    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        scene_record_construct();
        scene.renderer = s;
        scene_create_builtin_effects(&scene);
        s->texture_slot_base = 0;
        s->bump_slot_base = BUMP_BASE;  // the drawing fixture's base of bump maps
        texture(IMAGE, 0xFFFFFFFF);
        texture(IMAGE + BUMP_BASE, 0xFFFF8080);          // flat normal map
        texture(TEX_SLOT_SPHERE, 0xFFFF8080);         // direction vectors facing the surface
        texture(TEX_SLOT_SPHERE_FADED, 0xFF000000);     // no highlight
        texture(TEX_SLOT_GLOW_SHARP, 0xFF000000);
        // The lit surface: a 4 x 4 square in the z = 0 plane facing the camera.
        Mesh *square = quad(2.0f);
        for (int32_t f = 0; f < square->face_count; f++)
            square->faces[f].texture = IMAGE;
        zone = mesh_new();
        zone->mark = 1;
        mat4_identity(&zone->world_matrix);
        const float box[6] = {-2, 2, -2, 2, -3, 1};
        for (int k = 0; k < 6; k++)
            zone->box[k] = box[k];
        zone->position = {0, 0, -1};
        scene.first_set[0] = zone;
        scene.first_count = 1;
        scene.first_robj_c[0] = batched(square, 0x20008D);
        camera_position[0] = 0, camera_position[1] = 0, camera_position[2] = -5;
        view_target[0] = view_target[1] = view_target[2] = 0;
        draw_switch_light_bump = 0;  // the stenciled light alone
        s->light_count = 0;
    }
    void TearDown() override {
        for (RenderObject *o : made) {
            robj_release(o);
            delete o;
        }
        made.clear();
        scene.first_robj_c[0] = nullptr;
        scene.second_robj_volume[0] = nullptr;
        mesh_destroy(zone);
        mesh_destroy(caster);
        scene.first_set[0] = nullptr;
        scene.second_set[0] = nullptr;
        scene.first_count = scene.second_count = 0;
        wo_bodies[0] = PhysicsBody();
        draw_switch_light_bump = 1;
        scene_release_builtin_effects(&scene);
        scene.renderer = nullptr;
        DrawTest::TearDown();
    }
    // The spot: bright middle, dim border.
    void spot(uint8_t centre, uint8_t border) { centre_texture(TEX_SLOT_DISC, centre, border); }
    // The square drawn into the depth buffer (black), as the main draw leaves it.
    void frame(int32_t light, uint8_t shadows) {
        begin();
        s->device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        place(0, 0, 0);
        s->device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        draw(scene.first_robj_c[0]);
        s->device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        draw_dynamic_bump_pass(light, shadows, (float)size, (float)size);
        end();
    }
    static int grey(uint32_t rgb) { return int(rgb & 0xFF); }
    // The whole square at full light from a light 1.5 in front of it, and a
    // box world object between them, in range, carrying `tags`.
    void light_and_box_caster(const char *tags) {
        spot(255, 255);
        // Range 0.1: the whole square at full light.
        r3d_light_define_point(s, 0, 0, 0, -1.5f, 1, 1, 1, 1.0f, 0.1f);
        caster = mesh_new();
        meshgen_box(caster, 0.4f, 0.4f, 0.4f);
        mesh_link_faces(caster);
        caster->zone = 0;
        caster->mark = 1;
        caster->tag_text = tags ? strdup(tags) : nullptr;
        scene.second_set[0] = caster;
        scene.second_count = 1;
        RenderObject *volume = robj_init(new RenderObject());
        robj_set_renderer(volume, s);
        made.push_back(volume);
        robj_build_shadow_volume(volume, caster, 0x100D | 0x200000);
        scene.second_robj_volume[0] = volume;
        PhysicsBody &body = wo_bodies[0];
        body.position = {0, 0, -0.75f};
        mat4_identity(&body.world_matrix);
        mat4_translate(&body.world_matrix, 0, 0, -0.75f);
    }
};

TEST_F(BumpPixelsTest, DynamicLightShowsItsSpot) {
    spot(200, 40);
    // Range 5: Attenuation 0.2 and Scale 0.5 around the light 1 in front.
    r3d_light_define_point(s, 0, 0, 0, -1, 1, 1, 1, 1.0f, 5.0f);
    frame(0, 0);
    const int centre = grey(pixel(16, 16)), edge = grey(pixel(5, 16));
    EXPECT_GT(centre, edge + 10) << centre << " " << edge;
    EXPECT_GT(edge, 0) << "the dim border of the spot";

    // A light behind the surface lights nothing.
    r3d_light_define_point(s, 0, 0, 0, 1, 1, 1, 1, 1.0f, 5.0f);
    frame(0, 0);
    EXPECT_EQ(grey(pixel(16, 16)), 0);
}

TEST_F(BumpPixelsTest, BoxWithinRangeShadowsTheMiddle) {
    light_and_box_caster(nullptr);
    PhysicsBody &body = wo_bodies[0];

    frame(0, 0);
    const int lit_middle = grey(pixel(16, 16)), lit_side = grey(pixel(6, 16));
    EXPECT_GT(lit_middle, 100) << "without shadows the middle is lit";
    frame(0, 1);
    const int shadowed = grey(pixel(16, 16)), side = grey(pixel(6, 16));
    EXPECT_LT(shadowed, 10) << "the box's shadow";
    EXPECT_NEAR(side, lit_side, 8) << "outside the shadow the light stays";

    // Farther than 8.0 from the light the box casts nothing.
    body.position = {0, 0, -9.6f};
    frame(0, 1);
    EXPECT_GT(grey(pixel(16, 16)), 100);
    (void)lit_middle;
}

TEST_F(BumpPixelsTest, NoShadowTagWordLetsTheLightThrough) {
    // Set up at level start from its tag text, as the level loader does.
    light_and_box_caster("INIT:NO SHADOW");
    wo_process_tags(nullptr, 0, WO_TAGS_LEVEL_START);
    EXPECT_EQ(caster->active, 0);
    frame(0, 1);
    EXPECT_GT(grey(pixel(16, 16)), 100) << "the box casts no shadow";

    // With the flag back on, the same box shadows the middle.
    caster->active = 1;
    frame(0, 1);
    EXPECT_LT(grey(pixel(16, 16)), 10);
}

}  // namespace
