// The generated sample level loaded with the bank and drawn on the real
// (offscreen) device one zone at a time through r3d_draw_object, with the
// renderer set up as the game's start-up sets it: the lit floor shows its
// texture times its lightmap (the stored lightmap's gradient reaches the
// pixels), and the walls are lit like the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scene/loaded_level_pixels.h"

namespace {

constexpr int SIDE = 64;

int channel(uint32_t rgb, int c) { return (int)((rgb >> (16 - 8 * c)) & 0xFF); }
int sum(uint32_t rgb) { return channel(rgb, 0) + channel(rgb, 1) + channel(rgb, 2); }

class LevelPixels : public LoadedLevelPixels {
  protected:
    LevelPixels() : LoadedLevelPixels(SIDE) {}
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        load(scene_sample_bank(), scene_sample_level(true));
        if (HasFatalFailure())
            return;
        s->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // Room A from `eye`, as the zone pass draws it.
    std::vector<uint32_t> room_a(Vec3 eye, Vec3 target) {
        camera(eye, target);
        r3d_set_world_matrix(s, sc->first_set[0]->world_matrix.m);
        EXPECT_EQ(draw_frame(sc->first_robj[0]), D3D_OK);
        return read_target();
    }
    // Room A's lightmap block all one grey: the block its lit faces name,
    // which the upload keeps as the renderer's block of that number.
    void uniform_lightmap(uint8_t grey) {
        const int32_t n = s->lightmap_cell_size;
        std::vector<uint8_t> texels((size_t)n * n * 4, grey);
        ASSERT_GT(sc->first_split[0]->face_count, 0);
        r3d_lightmap_upload32(sc->first_split[0]->faces[0].lightmap_block, s, texels.data());
    }
};

// The mean of a / b over the pixels of a square around (cx, cy) where neither
// picture is clamped or nearly black in any channel; 0 without such pixels.
double mean_ratio(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int cx, int cy, int half) {
    double total = 0;
    int count = 0;
    for (int y = cy - half; y <= cy + half; y++)
        for (int x = cx - half; x <= cx + half; x++) {
            const uint32_t p = a[(size_t)(y * SIDE + x)], q = b[(size_t)(y * SIDE + x)];
            bool usable = true;
            for (int c = 0; c < 3; c++)
                usable &= channel(p, c) < 250 && channel(q, c) > 20;
            if (!usable)
                continue;
            total += (double)sum(p) / sum(q);
            count++;
        }
    return count ? total / count : 0.0;
}

TEST_F(LevelPixels, TheFloorShowsItsTextureTimesItsLightmap) {
    // From under the ceiling straight down onto the middle of the floor,
    // where the floor's lightmap tile is brightest.
    const Vec3 eye = {0.0f, -1.9f, 0.0f}, target = {0.0f, 2.0f, 0.05f};
    const std::vector<uint32_t> stored = room_a(eye, target);
    save_png("scene_level_floor.png");
    ASSERT_EQ(stored.size(), (size_t)SIDE * SIDE);
    int darkest = 765, brightest = 0;
    for (uint32_t p : stored) {
        darkest = std::min(darkest, sum(p));
        brightest = std::max(brightest, sum(p));
    }
    EXPECT_GT(darkest, 60) << "the whole floor is lit";
    EXPECT_GT(brightest - darkest, 60) << "the stone texture shows";

    // A uniform lightmap scales every pixel: twice the lightmap, twice the
    // colour (the texture and the bump term stay as they were).
    uniform_lightmap(128);
    const std::vector<uint32_t> grey = room_a(eye, target);
    uniform_lightmap(64);
    const std::vector<uint32_t> dim = room_a(eye, target);
    EXPECT_NEAR(mean_ratio(grey, dim, SIDE / 2, SIDE / 2, SIDE / 2 - 1), 2.0, 0.1);

    // The stored lightmap against the uniform one is the lightmap's own
    // brightness: above the uniform 0.5 everywhere, highest under the eye.
    const double centre = mean_ratio(stored, grey, SIDE / 2, SIDE / 2, 6);
    const double corner = mean_ratio(stored, grey, 7, 7, 6);
    EXPECT_GT(corner, 1.1);
    EXPECT_GT(centre, corner + 0.05) << "centre " << centre << " corner " << corner;
}

TEST_F(LevelPixels, TheWallsAreLitLikeTheFloor) {
    // Every wall of the room from its middle, and the floor seen at a slant.
    const Vec3 targets[] = {{5, 0, 0}, {-5, 0, 0}, {0, 0, 5}, {0, 0, -5}, {3, 2, 3}};
    for (Vec3 target : targets) {
        SCOPED_TRACE(testing::Message() << "towards " << target.x << ", " << target.y << ", " << target.z);
        const std::vector<uint32_t> picture = room_a({0.0f, 0.0f, 0.0f}, target);
        int black = 0;
        for (uint32_t p : picture)
            black += sum(p) <= 30;
        EXPECT_EQ(black, 0);
    }
    save_png("scene_level_walls.png");
}

}  // namespace
