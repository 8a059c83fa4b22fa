// STAND-IN (see sdraw_standins.h).
#include "gamerender/sdraw_standins.h"

int32_t level_rain = 0;
int32_t level_dont_draw_plane_clouds = 0;
int32_t level_grass_present = 0;
float overlay_scroll[3] = {0.0f, 0.0f, 0.0f};
RenderObject *cloud_plane_object = nullptr;
int32_t draw_blood_texture = 1021;
ParticleSystem **particle_grass_systems = nullptr;
int32_t particle_grass_system_count = 0;
ParticleSystem **particle_light_systems = nullptr;
int32_t particle_light_system_count = 0;

SdrawStandinCall sdraw_standin_calls[64];
int32_t sdraw_standin_call_count = 0;

namespace {

// Calls past the 64th are dropped, so the count stops at 64 and bounds the filled entries.
void record(int32_t pass, int32_t light, int32_t shadows) {
    if (sdraw_standin_call_count < 64)
        sdraw_standin_calls[sdraw_standin_call_count++] = {pass, light, shadows};
}

}  // namespace

// Every object counts as seen from every light until the portal test lands.
bool wo_zone_visible(int32_t object, int32_t) { return object >= 0; }

// Light -1 means the pass has none, since 0 is a valid slot. None of the three passes keeps its
// width and height.
void draw_floor_bump_pass(float, float) { record(0, -1, 0); }
void draw_light_bump_pass(int32_t light, float, float) { record(1, light, 0); }
void draw_dynamic_bump_pass(int32_t light, int32_t shadows, float, float) { record(2, light, shadows); }

// Only the count returns to 0; old entries stay in the array until new calls overwrite them.
void sdraw_standins_reset() { sdraw_standin_call_count = 0; }
