// The stencil between the light buckets of the main draw, on the generated
// sample level: each bucket starts from a cleared stencil, so the shadow one
// light's casters leave in it does not darken the redraw of a later light.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "scene/scene_light_zones.h"
#include "scene/scene_lights.h"
#include "tests/gamerender/sample_level_draw.h"

namespace {

constexpr int32_t SIDE = 96;

int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

class BucketStencilPixels : public SampleLevelDraw {
  protected:
    BucketStencilPixels() : SampleLevelDraw(SIDE) {}
    void SetUp() override {
        SampleLevelDraw::SetUp();
        if (!HasFatalFailure())
            place_world_objects();
    }
};

// Room A takes room A's lamp (light 0) for its shadows and room B's lamp
// (light 1) in a later slot, so the bucket of light 1 redraws room A wherever
// the stencil is not zero. The crate on room A's floor casts under light 0;
// room B's world objects cast under light 1, which makes that bucket redraw,
// their volumes in room B, out of sight. Room A's pixels must come out the
// same as when light 1's bucket has nothing to cast.
TEST_F(BucketStencilPixels, LaterLightsRedrawIsNotDarkenedByEarlierShadows) {
    const int32_t room_a = draw_find_zone_at_point(0.0f, 1.5f, 0.0f);
    const int32_t room_b = draw_find_zone_at_point(10.0f, 1.5f, 0.0f);
    ASSERT_GE(room_a, 0);
    ASSERT_GE(room_b, 0);
    ASSERT_NE(room_a, room_b);
    Mesh *a = scene.first_set[room_a], *b = scene.first_set[room_b];
    const int32_t shadow_slot = a->slots[0] == SCENE_SUN_LIGHT ? 1 : 0;
    ASSERT_EQ(a->slots[shadow_slot], 0) << "room A's shadows come from its lamp";
    ASSERT_EQ(b->slots[b->slots[0] == SCENE_SUN_LIGHT ? 1 : 0], 1) << "room B's shadows come from its lamp";
    bool later = false;
    for (int32_t k = shadow_slot + 1; k < MESH_SLOT_COUNT; k++)
        later |= a->slots[k] == 1;
    ASSERT_TRUE(later) << "room A takes light 1 too";
    ASSERT_NE(scene_lightmap_pass_filter(&scene, room_a, 1).action, LIGHTMAP_PASS_NOT_DRAWN)
        << "light 1's bucket redraws room A";

    // Down onto the crate's shadow in room A; room B is counted in view, as
    // it would be through a doorway.
    const Vec3 eye = {-2.6f, -1.8f, -2.2f}, target = {-2.6f, 2.0f, -2.21f};
    auto frame = [&]() {
        view(eye, target);
        b->mark = a->mark;
        return main_view();
    };
    // Room B's objects taken out of their zone (nothing of them is in
    // sight) leave light 1's bucket with nothing to cast.
    std::vector<int32_t> room_b_objects;
    for (int32_t i = 0; i < scene.second_count; i++)
        if (scene.second_set[i] && scene.second_set[i]->zone == room_b)
            room_b_objects.push_back(i);
    auto set_zone = [&](int32_t zone) {
        for (int32_t i : room_b_objects)
            scene.second_set[i]->zone = zone;
    };
    std::vector<RenderObject *> kept((size_t)scene.second_count);
    auto swap_volumes = [&]() {
        for (int32_t i = 0; i < scene.second_count; i++)
            std::swap(kept[(size_t)i], scene.second_robj_volume[i]);
    };
    const std::vector<uint32_t> both = frame();
    save_png("bucket_stencil_two_lights.png");
    set_zone(-1);
    const std::vector<uint32_t> first_only = frame();
    swap_volumes();
    const std::vector<uint32_t> unshadowed = frame();
    swap_volumes();
    set_zone(room_b);
    ASSERT_EQ(both.size(), (size_t)(SIDE * SIDE));
    ASSERT_EQ(first_only.size(), both.size());
    ASSERT_EQ(unshadowed.size(), both.size());
    ASSERT_FALSE(room_b_objects.empty());

    int shadow = 0, changed = 0;
    for (size_t i = 0; i < both.size(); i++) {
        shadow += brightness(first_only[i]) < brightness(unshadowed[i]) - 12;
        changed += both[i] != first_only[i];
    }
    ASSERT_GT(shadow, SIDE * SIDE / 50) << "the crate's shadow is in view";
    EXPECT_EQ(changed, 0) << "light 1's redraw leaves room A as light 0's shadow left it";
}

}  // namespace
