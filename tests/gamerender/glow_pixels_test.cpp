// The glow sprites of the main draw on the generated sample level: each
// wisp's glow brightens the picture around its projected point, and only
// within its sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gamerender/billboards.h"
#include "gamerender/view_project.h"
#include "scene/texture_slots.h"
#include "tests/gamerender/sample_level_character.h"
#include "tests/gamerender/sample_level_draw.h"

namespace {

// Draws the sample level twice from one camera, first with two wisps switched on and then off, and
// compares the two pictures pixel by pixel. Each wisp's point is projected to work out where its
// sprite lands and how large it is. Close to each point every pixel must have gained brightness,
// and outside both sprites no pixel may differ.
constexpr int32_t SIDE = 96;

// Sums the three colour channels, 0 to 765, ignoring the top byte; 0xFF8000 gives 255 + 128 + 0 =
// 383.
int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

class GlowPixels : public SampleLevelDraw {
  protected:
    GlowPixels() : SampleLevelDraw(SIDE) {}
    void SetUp() override {
        SampleLevelDraw::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked before placing anything.
        if (!HasFatalFailure())
            place_world_objects();
    }
    // The glow image: white in the middle, fading to black at its rim.
    void glow_texture() {
        constexpr int n = 16;
        std::vector<uint8_t> rgba(n * n * 4);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const float dx = ((float)x + 0.5f) / n - 0.5f, dy = ((float)y + 0.5f) / n - 0.5f;
                // Falls from 1 at the centre to 0 at distance 0.5, the middle of an edge; the
                // clamp keeps the corners, which lie farther out, black.
                const float k = std::max(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
                uint8_t *p = &rgba[(size_t)(4 * (y * n + x))];
                p[0] = p[1] = p[2] = (uint8_t)(255.0f * k);
                p[3] = 255;
            }
        texture(TEX_SLOT_GLOW, n, n, rgba.data());
    }
};

TEST_F(GlowPixels, WispGlowsBrightenAroundTheirProjectedPoints) {
    glow_texture();
    SampleLevelCharacter first(CHAR_KIND_NO_MODEL, {0.0f, 2.0f, -1.0f}, nullptr, 0, 0);
    SampleLevelCharacter second(CHAR_KIND_NO_MODEL, {2.5f, 2.0f, 0.5f}, nullptr, 0, 1);
    for (CharacterInstance *c : {first.c, second.c}) {
        c->draw = 1;
        c->history_count = -1;
    }
    const Vec3 eye = {1.0f, 0.5f, -4.5f}, target = {1.0f, 1.2f, -2.0f};
    view(eye, target);
    ASSERT_EQ(first.c->visible, 1);
    ASSERT_EQ(second.c->visible, 1);
    const std::vector<uint32_t> with = main_view();
    save_png("glows.png");
    for (CharacterInstance *c : {first.c, second.c})
        c->draw = 0;
    // The same camera again, so that the wisps' draw flags are the only thing changed between the
    // pictures.
    view(eye, target);
    const std::vector<uint32_t> without = main_view();
    ASSERT_EQ(with.size(), (size_t)(SIDE * SIDE));
    ASSERT_EQ(without.size(), with.size());

    // Each glow's sprite: a square of half-side h around the projected point,
    // h growing with the picture's width and shrinking with the distance.
    struct Sprite {
        float x, y, h;
    };
    std::vector<Sprite> sprites;
    for (CharacterInstance *c : {first.c, second.c}) {
        // Up is -Y, so the glow sits 1.4 above the character's position: 2.0 becomes 0.6.
        const float p[3] = {c->self.Coo.x, c->self.Coo.y - 1.4f, c->self.Coo.z};
        Matrix4 identity;
        mat4_identity(&identity);
        // The point is already in world space, so the world matrix must not move it.
        r3d_set_world_matrix(s, identity.m);
        ProjectedPoint at;
        ASSERT_TRUE(draw_project_point(s, p, &at));
        const float h = 3.0f * ((float)SIDE / 1024.0f) * s->focal / at.camera[2];
        ASSERT_GT(h, 3.0f);
        ASSERT_TRUE(at.x > h && at.x < SIDE - h && at.y > h && at.y < SIDE - h) << "the glow lies in the picture";
        sprites.push_back({at.x, at.y, h});
    }
    for (const Sprite &g : sprites) {
        int near = 0, brighter = 0;
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++) {
                const float dx = (float)x + 0.5f - g.x, dy = (float)y + 0.5f - g.y;
                // Only the circle of radius h / 2 counts, where the glow image keeps about half
                // its brightness or more.
                if (dx * dx + dy * dy > 0.25f * g.h * g.h)
                    continue;
                const size_t i = (size_t)(y * SIDE + x);
                near++;
                brighter += brightness(with[i]) > brightness(without[i]) + 60;
            }
        // Without a pixel in the circle the next check would pass as 0 == 0.
        EXPECT_GT(near, 0);
        EXPECT_EQ(brighter, near) << "around the glow at " << g.x << ", " << g.y;
    }
    int stray = 0;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            bool inside = false;
            for (const Sprite &g : sprites)
                inside |= std::fabs((float)x + 0.5f - g.x) <= g.h + 1.0f && std::fabs((float)y + 0.5f - g.y) <= g.h + 1.0f;
            const size_t i = (size_t)(y * SIDE + x);
            // Any difference counts here, however small, beyond the one pixel margin around each
            // square.
            stray += !inside && with[i] != without[i];
        }
    EXPECT_EQ(stray, 0) << "nothing changes outside the glows' sprites";
}

}  // namespace
