// The frame loop of a level: one iteration per displayed frame, from the
// level-end test to Present and the network hand-over.
#pragma once
#include <cstdint>

#include "game/level_state.h"
#include "physics/physics_tuning.h"

// Frames of a fade-out after a level end, a death or Escape.
constexpr int32_t LEVEL_FADE_FRAMES = 32;
constexpr int32_t LEVEL_TEXT_END = 23;    // interface text of a level end
constexpr int32_t LEVEL_TEXT_DEATH = 24;  // interface text of the hero's death
// The sound item that loops while the scene's ambience byte is set.
constexpr int32_t LEVEL_AMBIENCE_SOUND = 33;

// Runs frames until a fade-out ends or the window closes; the result is in
// level_loop.result. A window close leaves the quit message posted again for
// the loops that called the level.
void level_frame_loop();
// One frame; false when the window was closed (the loop ends at once).
bool level_run_frame();
// The physics sub-steps of one frame time taken from the accumulator: steps of
// 4 while at least 7 remain, then 2 while at least 3 remain, then 1 while at
// least 1 remains. A frame time of 15 or more runs none and counts as 1.
// Returns the number of steps written to `steps` (at most `capacity`).
int32_t level_physics_steps(float *accumulator, float *frame_time, int32_t *steps, int32_t capacity);

// The cursor position of the previous frame (screen coordinates).
extern int32_t mouse_x_previous;
extern int32_t mouse_y_previous;
// The wind vector the physics steps read: the impulse that the chain solve
// gives every body of a WIND chain in each sub-step. The frame loop clears it
// every frame before the physics; each swaying chain adds to it.
inline Vec3 &physics_wind = phys_chain_impulse;
// The play clock in 1/60-second units: every frame adds its frame time. The
// target marker bobs with it.
extern float game_clock;
