// The frame loop of a level: one iteration per displayed frame, from the
// level-end test to Present and the network hand-over.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"
#include "world/level_state.h"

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

// Work mesh of the level loop, built empty at start-up (its row keeps its
// place in the start-up order).
extern Mesh level_mesh;

// ---- The frame loop's locals (one level) ----
struct LevelLoop {
    int32_t result = 0;
    int32_t exit = 0;
    int32_t end_timer = 0;
    int32_t death_timer = 0;
    int32_t arrival_view = 1;
    // The device's count of frames presented once the level's first frame
    // was (0 before): that frame is on the screen once as many have reached
    // the window.
    uint64_t first_frame_number = 0;
    // 1 once the level's first frame has reached the window: until then no
    // key is read, since a press before it was made with the page not yet in
    // sight.
    int32_t first_frame_shown = 0;
    int32_t viewed = 0;
    int32_t hero = 0;
    int32_t glow_switch = 1;
    int32_t physics_debug = 0;
    int32_t bot_overlay_viewed = 0;
    int32_t bot_overlay_enemy = 0;
    int32_t inventory_screen = 0;
    int32_t players_only = 0;
    float accumulator = 0.0f;
    float wind_phase = 0.0f;
    double rate_sum = 0.0;
    double frame_count = 0.0;
    int32_t last_target = 0;
    int64_t script_last_run = 0;
    float wobble_phase = 0.0f;  // the camera wobble
    int32_t local_player = -1;  // a client's own character
    int32_t host_gone = 0;      // a client's connection to its host is gone (said once)
    int32_t cloud_plane_made = 0;
};
extern LevelLoop level_loop;

// ---- Debug switches (1 on), flipped by keys in the frame loop ----
// The first three are the draws' own switches (gamerender/draw_globals.h)
// under the names of their keys.
extern int32_t &draw_characters_on;  // Y
extern int32_t &light_particles_on;  // L
extern int32_t &effects_on;          // E
extern int32_t draw_switch_v, draw_switch_t, draw_switch_q, draw_switch_f, draw_switch_u;
extern int32_t draw_specular_exterior_on, draw_specular_interior_on;
extern int32_t draw_world_pass_on;
extern int32_t draw_dynamic_lights_on;
extern int32_t draw_effect_pass_on;
extern int32_t wo_logic_on;
extern int32_t physics_on;

// Called in each level frame just before its Present (null outside tests):
// the last moment before the frame is on the screen.
extern void (*level_frame_presenting_hook)();

// The level script's whole-second clock; tests install their own.
extern int64_t (*level_seconds_clock)();
