// The scene's animated objects (its plants): the phases set out of step at
// level start, and the per-frame advance that sways both forms of a plant.
#include "world/animated_objects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/plant_records.h"
#include "scene/scene_record.h"

namespace {

class AnimatedObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = scene_record_construct();
        // Three plants; the last has no far form.
        for (int32_t i = 0; i < 3; ++i)
            s->plants[i][0] = &forms[i][0];
        s->plants[0][1] = &forms[0][1];
        s->plants[1][1] = &forms[1][1];
        s->plant_count = 3;
    }
    void TearDown() override
    {
        for (auto &plant : s->plants)
            plant[0] = plant[1] = nullptr;
        s->plant_count = 0;
    }
    SceneRecord *s = nullptr;
    PlantInstance forms[3][2];
};

TEST_F(AnimatedObjects, PlantsStartOutOfStep)
{
    s->plant_sway_phases[3] = 9.0f;  // beyond the count: left alone
    level_start_animated_phases(s);
    const float pi = 3.14159265f;
    EXPECT_FLOAT_EQ(s->plant_sway_phases[0], 0.0f);
    EXPECT_FLOAT_EQ(s->plant_sway_phases[1], std::sin(5.0f * pi / 3.0f) * 5.0f);
    EXPECT_FLOAT_EQ(s->plant_sway_phases[2], std::sin(10.0f * pi / 3.0f) * 5.0f);
    EXPECT_EQ(s->plant_sway_phases[3], 9.0f);

    s->plant_count = 0;  // no plants: nothing to divide among
    level_start_animated_phases(s);
    EXPECT_FLOAT_EQ(s->plant_sway_phases[1], std::sin(5.0f * pi / 3.0f) * 5.0f);
}

// Each frame moves a phase on by a hundredth of the frame time; both forms of
// the plant then lean by (sin 1.5p, sin -2.5p, sin 3.5p) x 7 degrees.
TEST_F(AnimatedObjects, EachFrameSwaysBothFormsOfEveryPlant)
{
    const float start[3] = {0.0f, 1.0f, -2.0f};
    for (int32_t i = 0; i < 3; ++i)
        s->plant_sway_phases[i] = start[i];
    const float frame_times[] = {1.0f, 4.0f, 0.5f};
    float elapsed = 0.0f;
    for (float dt : frame_times) {
        level_advance_animated_objects(s, dt);
        elapsed += dt;
        for (int32_t i = 0; i < 3; ++i) {
            const float p = start[i] + elapsed * 0.01f;
            EXPECT_NEAR(s->plant_sway_phases[i], p, 1e-5f) << i;
            const float want[3] = {std::sin(1.5f * p) * 7.0f, std::sin(-2.5f * p) * 7.0f,
                                   std::sin(3.5f * p) * 7.0f};
            for (int32_t form = 0; form < (i < 2 ? 2 : 1); ++form)
                for (int32_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(forms[i][form].sway_angles[k], want[k], 1e-4f) << i << " " << form << " " << k;
        }
    }
}

}  // namespace
