/*
 * Gives the plants a sway from one stored phase each, which level start spreads out and the frame
 * update advances and turns into angles. The start call has to come first, because the update only
 * adds to the phases it finds.
 */
#include "world/animated_objects.h"

#include <cmath>

#include "scene/plant_records.h"
#include "scene/scene_record.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float START_SPREAD = 5.0f;   // the start phases lie in -5..5
constexpr float PHASE_RATE = 0.01f;    // per frame-time unit
constexpr float SWAY_DEGREES = 7.0f;

// Caps the count at SCENE_MAX_PLANTS; a count of zero or less makes both loops do nothing.
int32_t entries(const SceneRecord *s)
{
    return s->plant_count < SCENE_MAX_PLANTS ? s->plant_count : SCENE_MAX_PLANTS;
}

}  // namespace

void level_start_animated_phases(SceneRecord *s)
{
    const int32_t n = entries(s);
    // With n = 10, plant 1 gets sin(pi / 2) x 5 = 5 and plant 2 about 0; n = 0 never reaches the
    // division.
    for (int32_t i = 0; i < n; ++i)
        s->plant_sway_phases[i] = std::sin(static_cast<float>(i) * 5.0f * PI / static_cast<float>(n)) * START_SPREAD;
}

void level_advance_animated_objects(SceneRecord *s, float frame_time)
{
    for (int32_t i = 0; i < entries(s); ++i) {
        float &p = s->plant_sway_phases[i];
        p += frame_time * PHASE_RATE;
        const float angles[3] = {std::sin(1.5f * p) * SWAY_DEGREES, std::sin(-2.5f * p) * SWAY_DEGREES,
                                 std::sin(3.5f * p) * SWAY_DEGREES};
        for (PlantInstance *form : s->plants[i])
            if (form)
                for (int k = 0; k < 3; ++k)
                    form->sway_angles[k] = angles[k];
    }
}
