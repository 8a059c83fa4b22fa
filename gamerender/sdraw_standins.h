// STAND-IN, to be deleted when the real code lands: the game flow's level
// values and per-level objects and the bump passes that the whole-scene draws
// read or call but that are not built yet. Each pass records its calls so the
// tests can see them; callers keep the names.
#pragma once
#include <cstdint>

struct ParticleSystem;
struct RenderObject;

// ---- Game flow: LEVEL settings copied at level start ----
extern int32_t level_rain;                    // RAIN
extern int32_t level_dont_draw_plane_clouds;  // DONTDRAWPLANECLOUDS
extern int32_t level_grass_present;           // 1 when the level's GRASS is 0 or more
// Scroll of the zones' overlay effect: 0 at level start, advanced by the
// level loop every frame.
extern float overlay_scroll[3];

// ---- Game flow: objects made at level start ----
// The cloud plane drawn as clouds, night sky and sky layer; null before.
extern RenderObject *cloud_plane_object;
// The blood pools' texture slot (1021 from the level set-up).
extern int32_t draw_blood_texture;
// Per zone, its grass particle system (null where it has none); sized by
// particle_grass_system_count.
extern ParticleSystem **particle_grass_systems;
extern int32_t particle_grass_system_count;
// Per light slot, its particle system (null where it has none): the level
// lights first, then the systems of the world objects that carry a light.
extern ParticleSystem **particle_light_systems;
extern int32_t particle_light_system_count;

// Whether world object `object` is seen from the home zone of light `light`.
bool wo_zone_visible(int32_t object, int32_t light);

// ---- Game rendering: the projected bump passes ----
struct SdrawStandinCall {
    int32_t pass;  // 0 floor, 1 light, 2 dynamic
    int32_t light;
    int32_t shadows;
};
extern SdrawStandinCall sdraw_standin_calls[64];
extern int32_t sdraw_standin_call_count;
void draw_floor_bump_pass(float width, float height);
void draw_light_bump_pass(int32_t light, float width, float height);
void draw_dynamic_bump_pass(int32_t light, int32_t shadows, float width, float height);

// Clears the recordings.
void sdraw_standins_reset();
