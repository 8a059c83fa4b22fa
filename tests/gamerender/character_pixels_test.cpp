// A character drawn by the game's character draws on the real (offscreen)
// device: a model of two differing keyframes built into the character's own
// morph object, posed by the animation step, lit by one light. A dead
// character's dissolve leaves fewer pixels the further it has faded, and a
// pose between two keyframes lands between the two keyframes' pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "characters/character_animation.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "gamerender/character_draw.h"
#include "gamerender/draw_globals.h"
#include "render/renderer_services.h"
#include "scene/scene_record.h"
#include "tests/gamerender/keyframed_square.h"
#include "tests/render/draw_fixture.h"
#include "world/camera.h"

namespace {

enum : int32_t { TEX_SKIN = 7, TEX_BUMP, TEX_SHADE, TEX_DISSOLVE_MASK = 2001 };

// Keyframe rectangles of the square.
const KeyframeRect FRAME_LEFT = {-1.6f, -1.0f, -0.2f, 1.0f};
const KeyframeRect FRAME_RIGHT = {0.2f, -0.4f, 1.6f, 0.4f};

// The columns and rows that hold drawn pixels; empty when nothing is drawn.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, count = 0;
    bool empty() const { return count == 0; }
};

int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

Extent extent_of(const std::vector<uint32_t> &pixels, int side) {
    Extent e;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            if (brightness(pixels[(size_t)(y * side + x)]) > 15) {
                e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                e.count++;
            }
    return e;
}

class CharacterPixels : public DrawTest {
  protected:
    CharacterInstance *c = nullptr;
    int32_t saved_low_detail = 0;

    CharacterPixels() { size = 64; }
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        s->texture_slot_base = 0;
        texture(TEX_SKIN, 0xFFB0B0B0);
        texture(TEX_BUMP, 0xFFFF8080);  // flat normal
        texture(TEX_SHADE, 0xFFFFFFFF);
        // The dissolve mask: alpha rising across the columns.
        std::vector<uint8_t> mask(4 * 4 * 4, 255);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                mask[(size_t)(y * 4 + x) * 4 + 3] = (uint8_t)(40 + 60 * x);
        texture(TEX_DISSOLVE_MASK, 4, 4, mask.data());

        saved_low_detail = char_low_detail;
        char_low_detail = 1;  // the body is the model object, as in the dissolve
        char_create_shared_effects();
        ASSERT_NE(character_dissolve_effect, nullptr);
        c = char_instance_new();
        c->kind = CHAR_KIND_PLAYER;
        c->self.Vie = 10.0f;
        c->model = keyframed_square({FRAME_LEFT, FRAME_RIGHT}, TEX_SKIN);
        meshes.push_back(c->model);
        c->texture = c->shade_texture = TEX_SKIN;
        c->bump_texture = TEX_BUMP;
        c->shade_texture = TEX_SHADE;
        c->weapon_shown = 0;
        c->visible = 1;
        mat4_identity(&c->world_matrix);
        char_build_render_objects(c);

        // One light in front, a dim ambient.
        s->light_count = 1;
        LightSlot &l = s->lights[0];
        l.position[0] = 0.0f, l.position[1] = 0.0f, l.position[2] = -3.0f;
        l.colour[0] = l.colour[1] = l.colour[2] = 0.6f;
        l.range = 10.0f;
        for (int k = 0; k < 3; k++)
            scene.ambient_colour_a[k] = 0.3f;
        camera_position[0] = 0, camera_position[1] = 0, camera_position[2] = -5;
        character_effect_override = nullptr;
        character_extra_matrix = nullptr;
    }
    void TearDown() override {
        if (c) {
            c->model = nullptr;  // the fixture's mesh
            char_free_instance(c);
        }
        char_release_shared_effects();
        char_low_detail = saved_low_detail;
        s->light_count = 0;
        DrawTest::TearDown();
    }
    // The animation step's pose: slot A frame a, slot B frame b, weight w of B.
    void pose(int32_t a, int32_t b, float w) {
        c->frame_a = a, c->frame_b = b;
        c->anim_phase = w;
        c->blend_direction = 0;
        c->anim_frame++;
        c->uploaded_a = c->uploaded_b = -1;
        char_update_animation(c);
    }
    using Draw = void (*)(CharacterInstance *, int32_t, int32_t, int32_t);
    std::vector<uint32_t> picture(Draw draw) {
        begin();
        draw(c, 0, -1, -1);
        end();
        return read_target();
    }
};

TEST_F(CharacterPixels, DissolveLeavesFewerPixelsAsItFades) {
    pose(0, 0, 0.0f);
    const Extent alive = extent_of(picture(draw_character), size);
    ASSERT_GT(alive.count, 50) << "the living character is drawn";

    c->self.Vie = -1.0f;
    int previous = 1 << 30;
    // The mask's alpha runs from 40 to 220: the alpha test's reference
    // (fade x 255) removes more of the body at every step, all of it past 220.
    const struct {
        float fade;
        bool some;
    } steps[] = {{0.0f, true}, {0.3f, true}, {0.5f, true}, {0.7f, true}, {0.9f, false}, {0.99f, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.fade);
        c->death_fade = step.fade;
        const std::vector<uint32_t> pixels = picture(draw_character_alpha);
        if (step.fade == 0.5f)
            save_png("character_dissolve.png");
        const Extent e = extent_of(pixels, size);
        if (!step.some) {
            EXPECT_EQ(e.count, 0);
            continue;
        }
        EXPECT_LT(e.count, previous);
        previous = e.count;
        // What is left stays within the living body's outline.
        EXPECT_GE(e.left, alive.left - 1);
        EXPECT_LE(e.right, alive.right + 1);
        EXPECT_GE(e.top, alive.top - 1);
        EXPECT_LE(e.bottom, alive.bottom + 1);
        if (step.fade == 0.0f) {
            EXPECT_GT(e.count, alive.count * 8 / 10) << "unfaded, the whole body is there";
        }
    }
    EXPECT_EQ(s->force_object_effects, nullptr);
}

TEST_F(CharacterPixels, PoseBetweenTwoKeyframesLandsBetweenTheirPictures) {
    pose(0, 0, 0.0f);
    const Extent left = extent_of(picture(draw_character), size);
    pose(1, 1, 0.0f);
    const Extent right = extent_of(picture(draw_character), size);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    ASSERT_LT(left.right, right.left) << "the two keyframes do not overlap on screen";

    // Weight 0 shows slot A, weight 1 slot B, whatever is in the other slot.
    pose(0, 1, 0.0f);
    const Extent at_a = extent_of(picture(draw_character), size);
    EXPECT_NEAR(at_a.left, left.left, 1);
    EXPECT_NEAR(at_a.right, left.right, 1);
    pose(0, 1, 1.0f);
    const Extent at_b = extent_of(picture(draw_character), size);
    EXPECT_NEAR(at_b.left, right.left, 1);
    EXPECT_NEAR(at_b.right, right.right, 1);

    // Half way: every edge strictly between the two keyframes' edges.
    pose(0, 1, 0.5f);
    const Extent half = extent_of(picture(draw_character), size);
    save_png("character_morph_half.png");
    EXPECT_GT(half.left, left.left + 1);
    EXPECT_LT(half.left, right.left - 1);
    EXPECT_GT(half.right, left.right + 1);
    EXPECT_LT(half.right, right.right - 1);
    EXPECT_LT(half.top, right.top);
    EXPECT_GT(half.top, left.top);
    EXPECT_GT(half.bottom, right.bottom);
    EXPECT_LT(half.bottom, left.bottom);
}

}  // namespace

// A character whose nearest light is the level's last one, with her back to
// it, shows the scene ambient as she does by any other light: the tinted,
// halved ambient belongs to the temporary sunlight slot past the level's
// lights, not to the last of them.
TEST_F(CharacterPixels, LastLevelLightBehindLeavesTheSceneAmbient) {
    pose(0, 0, 0.0f);
    s->lights[0].position[2] = 3.0f;  // behind the square, seen from the camera
    s->lights[1] = s->lights[0];
    const auto total = [](const std::vector<uint32_t> &pixels) {
        long sum = 0;
        for (uint32_t p : pixels)
            sum += brightness(p);
        return sum;
    };
    s->light_count = 2;
    const long not_last = total(picture(draw_character));
    s->light_count = 1;
    const long last = total(picture(draw_character));
    ASSERT_GT(not_last, 0);
    EXPECT_GT(last, not_last * 9 / 10) << "lit by the scene ambient, not almost black";
    EXPECT_LT(last, not_last * 11 / 10);
}
