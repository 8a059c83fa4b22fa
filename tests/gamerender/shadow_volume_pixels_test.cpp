// The stencil shadows of the main draw on the generated sample level: a
// crate and a character between room A's lamp and the floor darken exactly
// the floor that a ray cast from the lamp finds blocked, up to the pixels on
// the shadow's edge, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/matrix.h"
#include "gamerender/view_project.h"
#include "tests/gamerender/sample_level_character.h"
#include "tests/gamerender/sample_level_draw.h"

namespace {

constexpr int32_t SIDE = 96;
constexpr int16_t SKIN = 40;
// Room A's lamp, its floor (up is -Y) and the crate on it, as the sample
// level places them.
constexpr Vec3 LAMP = {0.0f, -1.5f, 0.0f};
constexpr float FLOOR_Y = 2.0f;
constexpr Vec3 CRATE_MIN = {-2.5f, 1.0f, -2.5f}, CRATE_MAX = {-1.5f, 2.0f, -1.5f};

int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

Vec3 along(Vec3 o, Vec3 d, float t) { return {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t}; }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The nearest t in (0, limit) where o + t d enters the box, or limit.
float hit_box(Vec3 o, Vec3 d, Vec3 lo, Vec3 hi, float limit) {
    float near = 0.0f, far = limit;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; k++) {
        if (std::fabs(ds[k]) < 1e-9f) {
            if (os[k] < los[k] || os[k] > his[k])
                return limit;
            continue;
        }
        float a = (los[k] - os[k]) / ds[k], b = (his[k] - os[k]) / ds[k];
        if (a > b)
            std::swap(a, b);
        near = std::max(near, a), far = std::min(far, b);
    }
    return near < far ? near : limit;
}

class ShadowVolumePixels : public SampleLevelDraw {
  protected:
    ShadowVolumePixels() : SampleLevelDraw(SIDE) {}
    void SetUp() override {
        SampleLevelDraw::SetUp();
        if (!HasFatalFailure())
            place_world_objects();
    }
    // The world-space direction of the eye's ray through pixel (x, y)'s centre.
    Vec3 pixel_ray(int x, int y) {
        const float unit[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        float sx[3], sy[3], sz;
        for (int k = 0; k < 3; k++)
            draw_project_camera_point(s, unit[k], &sx[k], &sy[k], &sz);
        const float cx = ((float)x + 0.5f - sx[0]) / (sx[1] - sx[0]);
        const float cy = ((float)y + 0.5f - sy[0]) / (sy[2] - sy[0]);
        Matrix4 inverse;
        mat4_inverse(&inverse, s->view);
        const float *m = inverse.m;
        return {cx * m[0] + cy * m[4] + m[8], cx * m[1] + cy * m[5] + m[9], cx * m[2] + cy * m[6] + m[10]};
    }
};

TEST_F(ShadowVolumePixels, CrateAndCharacterDarkenTheRayCastShadowOnly) {
    texture(SKIN, 0xFFE0E0E0u);
    // A body 0.4 wide, 1.0 high and 0.8 deep between the lamp and the floor
    // beside the crate.
    const Vec3 size = {0.4f, 1.0f, 0.8f};
    SampleLevelCharacter hero(CHAR_KIND_PLAYER, {-3.0f, FLOOR_Y, -0.9f}, keyframed_box(size, SKIN), SKIN);
    CharacterInstance *c = hero.c;
    c->shadows = 1;
    // Its view sphere (radius SCALE x 0.04) holds its body.
    c->scale = 25.0f;
    const Vec3 coo = c->self.Coo;
    const Vec3 body_min = {coo.x - 0.5f * size.x, coo.y - size.y, coo.z - 0.5f * size.z};
    const Vec3 body_max = {coo.x + 0.5f * size.x, coo.y, coo.z + 0.5f * size.z};

    // Straight down onto the floor around the crate, from under the ceiling.
    const Vec3 eye = {-2.6f, -1.8f, -2.2f}, target = {-2.6f, FLOOR_Y, -2.21f};
    view(eye, target);
    ASSERT_EQ(c->visible, 1) << "the visibility walk sees the character";
    // Room A is an open zone, and the walk finds the character under the
    // sky, where the sun would cast its shadow: put it under a roof, where
    // the room's lamp does.
    c->point_test = 0;
    const std::vector<uint32_t> shadowed = main_view();
    save_png("shadow_volumes_crate_character.png");

    // The same frame without any caster's volume.
    std::vector<RenderObject *> volumes((size_t)scene.second_count);
    for (int32_t i = 0; i < scene.second_count; i++)
        std::swap(volumes[(size_t)i], scene.second_robj_volume[i]);
    c->shadows = 0;
    view(eye, target);
    const std::vector<uint32_t> plain = main_view();
    for (int32_t i = 0; i < scene.second_count; i++)
        std::swap(volumes[(size_t)i], scene.second_robj_volume[i]);
    save_png("shadow_volumes_none.png");
    ASSERT_EQ(shadowed.size(), plain.size());
    ASSERT_EQ(plain.size(), (size_t)(SIDE * SIDE));

    auto hit_body = [&](Vec3 o, Vec3 d, float limit) { return hit_box(o, d, body_min, body_max, limit); };

    // Per pixel: 0 floor in light, 1 floor in the crate's or body's ray-cast
    // shadow, -1 not floor (the crate or the body seen first).
    std::vector<int> expected((size_t)(SIDE * SIDE));
    int by_crate = 0, by_body = 0;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            const Vec3 d = pixel_ray(x, y);
            const float t_floor = (FLOOR_Y - eye.y) / d.y;
            int &e = expected[(size_t)(y * SIDE + x)];
            if (hit_box(eye, d, CRATE_MIN, CRATE_MAX, t_floor) < t_floor || hit_body(eye, d, t_floor) < t_floor) {
                e = -1;
                continue;
            }
            const Vec3 to_floor = minus(along(eye, d, t_floor), LAMP);
            const bool crate = hit_box(LAMP, to_floor, CRATE_MIN, CRATE_MAX, 0.999f) < 0.999f;
            const bool body_hit = hit_body(LAMP, to_floor, 0.999f) < 0.999f;
            by_crate += crate, by_body += body_hit && !crate;
            e = crate || body_hit;
        }
    ASSERT_GT(by_crate, 150) << "the view holds the crate's shadow";
    ASSERT_GT(by_body, 150) << "and the body's";

    // Pixels within two of a change of kind are the shadow's edge.
    auto on_edge = [&](int x, int y) {
        const int e = expected[(size_t)(y * SIDE + x)];
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < SIDE && v < SIDE && expected[(size_t)(v * SIDE + u)] != e)
                    return true;
            }
        return false;
    };
    int shadow_pixels = 0, missed = 0, stray = 0;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            const size_t i = (size_t)(y * SIDE + x);
            if (expected[i] < 0 || on_edge(x, y))
                continue;
            const bool darker = brightness(shadowed[i]) < brightness(plain[i]) - 12;
            if (expected[i] == 1) {
                shadow_pixels++;
                missed += !darker;
            } else {
                stray += brightness(shadowed[i]) != brightness(plain[i]);
            }
        }
    EXPECT_GT(shadow_pixels, 200);
    EXPECT_EQ(missed, 0) << "every ray-cast shadow pixel is darker, of " << shadow_pixels;
    EXPECT_EQ(stray, 0) << "no lit floor pixel changes";
}

}  // namespace
