// The level being played as the game flow keeps it: its values from the level
// table, what the load derives from them for the frame loop, and the trace of
// the steps the load, the frames and the unload take.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "world/level_state.h"

// One level's values, in the order the level table lists them. Texts point
// into the level table (null when unset).
struct LevelValues {
    const char *name;
    const char *vem;
    const char *savevem;
    const char *bank;
    int32_t config;
    int32_t clouds;
    int32_t rain;
    int32_t night;
    int32_t grass;
    float y_clouds;
    float zfar;
    float zfar_interior;
    int32_t specular_exterior;
    int32_t specular_interior;
    int32_t magic_carpet;
    const char *img1;
    const char *img2;
    const char *comment[LEVEL_COMMENT_COUNT];
    int32_t fog_r, fog_g, fog_b;
    int32_t interior_fog_r, interior_fog_g, interior_fog_b;
    const char *music;
    int32_t volume;
    const char *tutor;
    float ambient[3];
    float interior[3];
    float daylight[3];
    int32_t portal;
    int32_t glow;
    const char *script;
    int32_t dont_draw_plane_clouds;
    int32_t get_all_bubble;
};

// The values of level number `level` from level_table.
LevelValues level_values_from_table(int32_t level);

// The level being played (valid between load and unload).
extern LevelValues level_values;

// ---- Values the load derives for the frame loop ----
// The factor of every level's far distances; the front end's start-up sets it.
extern float level_far_scale;
// The level's far distances outdoors and indoors (ZFAR and its interior value
// times the factor), its fog colours out of doors and indoors and the
// interior's light colour.
extern float level_far_outdoor;
extern float level_far_indoor;
extern int32_t level_fog[3];
extern int32_t level_interior_fog[3];
extern float level_interior_colour[4];

// The character scripts' FLY: set on magic-carpet levels.
extern int32_t magic_carpet_active;

// The level's steps in the order they ran ("wo_room_physics_step 4", ...),
// recorded only while level_trace_on is set: tests check the order of the
// load, the frame and the unload with it.
extern bool level_trace_on;
extern std::vector<std::string> level_step_trace;
void level_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
