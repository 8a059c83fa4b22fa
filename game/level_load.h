// Playing one level: the load with its loading screen, the frame loop, the
// unload, and the routines only the load and the unload use.
#pragma once
#include <cstdint>

#include "game/level_play.h"

struct ParticleSystem;
struct RenderObject;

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
