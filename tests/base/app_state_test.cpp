/*
 * Checks that a frame time is the elapsed counter time in sixtieths of a second, and pins the bits
 * of a float factor.
 */
#include "base/app_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(AppTimer, OneSecondOfCounterIsSixtyUnits)
{
    app_timer_start();
    EXPECT_FLOAT_EQ(screen_frame_time, 1.0f);
    ASSERT_GT(app_timer_frequency, 0);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Pretend the previous reading was exactly one second ago.
    app_timer_previous = now.QuadPart - app_timer_frequency;
    const float t = app_frame_time();
    // The tolerance of 0.05 units allows about 0.8 ms between the two counter readings.
    EXPECT_NEAR(t, 60.0f, 0.05f);
    EXPECT_GE(app_timer_previous, now.QuadPart);
}

TEST(AppTimer, FactorIsTheFloatJustAboveSixHundredths)
{
    const float factor = 0.060000002f;
    uint32_t bits;
    std::memcpy(&bits, &factor, sizeof bits);
    EXPECT_EQ(bits, 0x3D75C290u);
}

} // namespace
