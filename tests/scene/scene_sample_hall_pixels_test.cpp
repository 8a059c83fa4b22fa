// The generated hall (level 1 of the sample data) loaded with its texture bank
// and its floor drawn on the real (offscreen) device through the zone's lit
// render object, as the zone pass draws it: the renderer doubles texture x
// lightmap, so the stored lightmaps must leave the flagstones legible, their
// joints dark and nothing blown out to white, between the lamps and under
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scene/loaded_level_pixels.h"
#include "tools/sample_data/sample_levels.h"

namespace {

constexpr int SIDE = 96;

int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

class SampleHallPixels : public LoadedLevelPixels {
  protected:
    SampleHallPixels() : LoadedLevelPixels(SIDE) {}
    void SetUp() override {
        DrawTest::SetUp();
        if (!HasFatalFailure())
            load(sample_bank_scene(), sample_hall_scene());
    }
    // The floor straight down from a unit above it at x along the hall's
    // axis, as the zone pass draws the hall.
    std::vector<uint32_t> floor_at(float x) {
        camera({x, kSampleFloorY - 1.0f, 0.0f}, {x, kSampleFloorY, 0.01f});
        const Mesh *hall = sc->first_set[0];
        Matrix4 world;
        mat4_identity(&world);
        mat4_translate(&world, hall->position.x, hall->position.y, hall->position.z);
        r3d_set_world_matrix(s, world.m);
        EXPECT_EQ(draw_frame(sc->first_robj[0]), D3D_OK);
        return read_target();
    }
};

struct Exposure {
    int dark = 0;   // pixels a player sees as dark: the joints
    int blown = 0;  // pixels washed out to near white
    double mean = 0;
};

Exposure exposure(const std::vector<uint32_t> &pixels) {
    Exposure e;
    for (uint32_t p : pixels) {
        const int b = brightness(p);
        e.dark += b < 150;
        e.blown += b > 690;
        e.mean += b;
    }
    e.mean /= (double)pixels.size();
    return e;
}

TEST_F(SampleHallPixels, TheFloorShowsItsStonesAndDarkJointsUnderTheLampsAndBetweenThem) {
    // The lamps hang every six units from x = 0 on.
    const float places[] = {3.0f, 6.0f};
    for (float x : places) {
        SCOPED_TRACE(testing::Message() << "floor at x = " << x);
        const std::vector<uint32_t> floor = floor_at(x);
        ASSERT_EQ(floor.size(), (size_t)(SIDE * SIDE));
        save_png("scene_sample_hall_floor_" + std::to_string((int)x) + ".png");
        const Exposure e = exposure(floor);
        EXPECT_GT(e.dark, SIDE * SIDE / 40) << "the joints between the flagstones come out dark";
        EXPECT_LT(e.blown, SIDE * SIDE / 100) << "no stone is washed out to white";
        EXPECT_GT(e.mean, 200.0) << "the floor is lit";
        EXPECT_LT(e.mean, 480.0) << "the floor is not overexposed";
    }
}

}  // namespace
