// The generated sample level on the real (offscreen) device, set up as the
// game's start-up sets the renderer and its world objects placed as the
// level set-up places them: the reduced draw into the glow target with the
// glow pass code keeps the bright parts of the picture (the textures'
// highlight copies) and dims the rest; the crate's stencil shadow darkens
// the floor behind it; a character standing in the room shows inside its
// projected outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "gamerender/draw_globals.h"
#include "gamerender/scene_draw.h"
#include "gamerender/view_project.h"
#include "gamerender/visibility.h"
#include "render/device.h"
#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/renderer_services.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "tests/gamerender/glow_target_draw.h"
#include "tests/gamerender/keyframed_square.h"
#include "tests/gamerender/render_recorder.h"
#include "tests/gamerender/sample_level_draw.h"
#include "tests/support/test_files.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"
#include "world/static_arrays.h"

namespace {

constexpr int32_t SIDE = 96;

int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

class SampleLevelPixels : public SampleLevelDraw {
  protected:
    SampleLevelPixels() : SampleLevelDraw(SIDE) {}
    void SetUp() override {
        SampleLevelDraw::SetUp();
        if (!HasFatalFailure())
            place_world_objects();
    }
    // The reduced draw into render target 1 as the frame driver draws its glow
    // target, with the given pass code (512 in the game: the highlight copies
    // of the textures), read back.
    std::vector<uint32_t> reduced_view(int32_t pass_code) {
        s->device->BeginScene();
        draw_glow_target_scene(s, pass_code);
        s->device->EndScene();
        std::vector<uint32_t> pixels = read_target();
        r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
        return pixels;
    }
};

TEST_F(SampleLevelPixels, GlowTargetKeepsTheBrightParts) {
    if (!s->targets_on)
        GTEST_SKIP() << "no render targets on this device";
    view({-4.0f, 0.0f, -4.0f}, {1.0f, 1.5f, 1.0f});
    const std::vector<uint32_t> plain = reduced_view(0);
    const std::vector<uint32_t> glow = reduced_view(512);
    
    ASSERT_EQ(plain.size(), glow.size());
    ASSERT_FALSE(plain.empty());

    // The highlight copies keep what is bright in the textures and dim the
    // rest: the glow is nowhere much brighter than the plain picture, dimmer
    // overall but not black, and its brightest pixels are bright ones of the
    // plain picture.
    std::vector<int> plain_order, glow_order;
    long plain_total = 0, glow_total = 0;
    int brighter = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        const int a = brightness(plain[i]), b = brightness(glow[i]);
        plain_total += a, glow_total += b;
        brighter += b > a + 30;
        plain_order.push_back(a);
        glow_order.push_back(b);
    }
    EXPECT_LT(brighter, (int)plain.size() / 100);
    EXPECT_LT(glow_total, plain_total * 8 / 10) << "glow " << glow_total << " plain " << plain_total;
    std::sort(plain_order.begin(), plain_order.end());
    std::sort(glow_order.begin(), glow_order.end());
    const int plain_median = plain_order[plain_order.size() / 2];
    const int glow_bright = glow_order[glow_order.size() * 9 / 10];
    ASSERT_GT(glow_bright, 15) << "the glow target holds the bright parts";
    int bright = 0, kept = 0;
    for (size_t i = 0; i < plain.size(); i++)
        if (brightness(glow[i]) >= glow_bright) {
            bright++;
            kept += brightness(plain[i]) > plain_median;
        }
    EXPECT_GT(kept, bright * 8 / 10) << kept << " of " << bright;
}

TEST_F(SampleLevelPixels, CrateShadowDarkensTheFloorBehindIt) {
    // From under the ceiling down onto the floor around the crate, which
    // stands between room A's lamp (above the room's centre) and the corner.
    const Vec3 eye = {-3.0f, -1.8f, -3.0f}, target = {-3.0f, 2.0f, -3.01f};
    view(eye, target);
    const std::vector<uint32_t> shadowed = main_view();
    save_png("level_crate_shadow.png");
    std::vector<RenderObject *> volumes((size_t)scene.second_count);
    for (int32_t i = 0; i < scene.second_count; i++) {
        volumes[(size_t)i] = scene.second_robj_volume[i];
        scene.second_robj_volume[i] = nullptr;
    }
    view(eye, target);
    const std::vector<uint32_t> plain = main_view();
    for (int32_t i = 0; i < scene.second_count; i++)
        scene.second_robj_volume[i] = volumes[(size_t)i];
    save_png("level_crate_no_shadow.png");
    ASSERT_EQ(shadowed.size(), plain.size());
    int darker = 0, lighter = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        const int a = brightness(shadowed[i]), b = brightness(plain[i]);
        darker += a < b - 30;
        lighter += a > b + 30;
    }
    EXPECT_GT(darker, SIDE * SIDE / 50) << "the crate casts a shadow on the floor";
    EXPECT_LT(lighter, SIDE * SIDE / 200) << "a shadow only darkens";
}

// A character standing on room A's floor, drawn by the main draw: with the
// character switch on the picture changes, and only inside the character's
// projected outline.
TEST_F(SampleLevelPixels, CharacterShowsInsideItsProjectedOutline) {
    constexpr int16_t SKIN = 40;
    texture(SKIN, 0xFFE0E0E0u);
    const uint8_t saved_low_detail = char_low_detail;
    char_low_detail = 1;
    char_create_shared_effects();
    CharacterInstance *c = char_instance_new();
    // A square 1.2 wide and 1.5 high above the feet (up is -Y), facing the eye.
    const KeyframeRect body = {-0.6f, -1.5f, 0.6f, 0.0f};
    c->model = keyframed_square({body}, SKIN);
    c->texture = c->shade_texture = SKIN;
    c->bump_texture = SKIN;
    c->weapon_shown = 0;
    c->kind = CHAR_KIND_PLAYER;
    c->self.Vie = 10.0f;
    c->self.Coo = {1.0f, 2.0f, -2.0f};
    c->room = draw_find_zone_at_point(c->self.Coo.x, c->self.Coo.y - 0.5f, c->self.Coo.z);
    c->hidden_by = -1;
    c->shadows = 0;
    c->room_light_1 = 0;
    c->room_light_2 = -1;
    char_build_render_objects(c);
    // The one live character, taken out again however the test ends.
    struct Live {
        CharacterInstance *c;
        int32_t saved_count = character_count;
        uint8_t saved_low_detail;
        ~Live() {
            character_instances[0] = nullptr;
            character_count = saved_count;
            Mesh *model = c->model;
            c->model = nullptr;
            char_free_instance(c);
            mesh_destroy(model);
            char_release_shared_effects();
            char_low_detail = saved_low_detail;
        }
    } live{c, character_count, saved_low_detail};
    character_instances[0] = c;
    character_count = 1;

    const Vec3 eye = {1.0f, 0.5f, -4.5f}, target = {1.0f, 1.2f, -2.0f};
    view(eye, target);
    ASSERT_EQ(c->visible, 1) << "the visibility walk sees the character";
    draw_switch_characters = 1;
    const std::vector<uint32_t> with = main_view();
    save_png("level_character.png");
    draw_switch_characters = 0;
    view(eye, target);
    const std::vector<uint32_t> without = main_view();
    draw_switch_characters = 1;

    // The outline: the square's corners through the character's world matrix.
    Matrix4 identity;
    mat4_identity(&identity);
    r3d_set_world_matrix(s, identity.m);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (float x : {body[0], body[2]})
        for (float y : {body[1], body[3]}) {
            const float local[3] = {x, y, 0.0f};
            float world[3];
            for (int k = 0; k < 3; k++)
                world[k] = local[0] * c->world_matrix.m[k] + local[1] * c->world_matrix.m[4 + k] +
                           local[2] * c->world_matrix.m[8 + k] + c->world_matrix.m[12 + k];
            ProjectedPoint p;
            ASSERT_TRUE(draw_project_point(s, world, &p));
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
    int inside = 0, outside = 0;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            const size_t i = (size_t)(y * SIDE + x);
            if (std::abs(brightness(with[i]) - brightness(without[i])) <= 30)
                continue;
            const bool in = x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1;
            (in ? inside : outside)++;
        }
    const float area = (right - left) * (bottom - top);
    EXPECT_GT(area, 100.0f) << "the outline covers part of the picture";
    EXPECT_GT(inside, (int)(area / 2)) << "the character shows";
    EXPECT_EQ(outside, 0) << "and nowhere else";
}

}  // namespace
