// Playing one level: the load with its loading screen, the frame loop, the
// unload, and the routines only the load and the unload use.
#pragma once
#include <cstdint>

#include <string>
#include <vector>

#include "world/level_state.h"

struct ParticleSystem;
struct RenderObject;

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

// Loads the level, runs its frame loop and releases it; the level result
// (0 back to the menu, 1..3 the next level of NEXT, NEXT2, NEXT3).
int32_t game_play_level(const LevelValues &values);

// The scene loader's progress callback and the load's own progress calls; 0
// when the frame cannot begin (nothing is drawn then). The status text is not
// shown.
uint8_t level_draw_loading_screen(const char *text, float fraction);

// Loads an image into the first free scene texture slot (its bump slot gets a
// flat map when it has none); -1 when no slot is free or the image is missing.
int32_t level_upload_scene_image(const char *path);

void level_load_magic_carpet();
void level_free_magic_carpet();
void level_build_object_icons();
void level_free_object_icons();
void level_build_last_object_model();

// Load steps that tests also call alone: the stored values (fog colours, far
// distances, level flags) and the scene's light colours.
void level_store_values(const LevelValues &values);
void level_set_light_colours(const LevelValues &values);

// Sky system A (rain and cloud drops), sky system B (the cloud layer from the
// cloud height map) and the grass systems of the rooms; each draws from the
// shared rand() sequence in a fixed order.
void level_build_sky_a();
void level_build_sky_b();
void level_build_grass(int32_t grass_texture);
// Removes every added object named exactly "TAG", moving the later ones down,
// and remaps the bubble list and wo_index_map from the load-time indices.
void level_remove_markers();
// Cloud plane: made when CLOUDS is on and RAIN off or NIGHT on.
bool level_wants_cloud_plane(const LevelValues &values);

// The billboard effects of a particle system (first and second), and a
// system's full release.
void particle_attach_effect(RenderObject *effect, ParticleSystem *system);
void particle_attach_effect_alt(RenderObject *effect, ParticleSystem *system);
RenderObject *particle_effect_object(int32_t n);
void particle_free_system(ParticleSystem *system);

// Sky system B stops after this many draws even when fewer particles were accepted.
constexpr int32_t SKY_B_DRAW_LIMIT = 64 * 4096;

// ---- Seams for tests ----
// Called once the load is done, before the first frame (null outside tests).
extern void (*level_loaded_hook)();
// Called with the fraction after each loading-screen frame is drawn, before
// it is presented (tests read the frame back here).
extern void (*level_loading_screen_hook)(float fraction);
// When set, game_play calls this instead of game_play_level (the front end's
// tests drive results without loading a level).
extern int32_t (*game_play_level_hook)(int32_t level, const LevelValues &values);
