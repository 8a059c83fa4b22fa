// The level's values and the state that lives from its load to its unload.
#include "game/level_state.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "gamerender/draw_globals.h"

LevelValues level_values = {};

float level_far_scale = 1.0f;
float level_far_outdoor = 50.0f;
float level_far_indoor = 50.0f;
int32_t level_fog[3] = {0, 0, 0};
int32_t level_interior_fog[3] = {0, 0, 0};
float level_interior_colour[4] = {0, 0, 0, 1};
int32_t level_rain = 0;
int32_t level_clouds = 0;
int32_t level_night = 0;
float level_y_clouds = 0.0f;
float level_lowest_floor = 100000.0f;
int32_t level_grass_present = 0;
int32_t level_dont_draw_plane_clouds = 0;

// Indexed by room number; a room that plants no grass gets no system from the grass build.
ParticleSystem *level_grass_systems[2048] = {};
ParticleSystem *level_light_systems[LEVEL_LIGHT_SYSTEMS] = {};
RenderObject *level_cloud_plane = nullptr;

LevelSettings level_settings = {};
int32_t level_magic_carpet = 0;
RenderObject *magic_carpet_object = nullptr;
RenderObject *magic_carpet_shadow_object = nullptr;
RenderObject *marker_arrow_object = nullptr;
RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY] = {};
RenderObject *marker_object = nullptr;

char level_message_text[LEVEL_MESSAGE_SIZE] = {};
int32_t level_message_shown = 0;
char script_message_text[LEVEL_MESSAGE_SIZE] = {};
int32_t script_message_timer = 0;

int32_t carried_charges[2] = {0, 0};
// Starts at the marker value, so the first level does not take 0 as a carried life.
float carried_life = CARRIED_LIFE_NONE;
int32_t carried_inventory[CHAR_CARRIED_TYPES] = {};

int32_t magic_carpet_active = 0;

// These three are references, not copies: a switch flipped through either name is seen through
// both, and the starting value is set where the draw_switch ints are defined.
int32_t &draw_characters_on = draw_switch_characters;
int32_t &light_particles_on = draw_switch_light_particles;
int32_t &effects_on = draw_switch_effects;
int32_t draw_switch_v = 1, draw_switch_t = 1, draw_switch_q = 0, draw_switch_f = 1, draw_switch_u = 1;
int32_t draw_specular_exterior_on = 1, draw_specular_interior_on = 1;
int32_t draw_world_pass_on = 1;
int32_t draw_dynamic_lights_on = 1;
int32_t draw_effect_pass_on = 0;
int32_t wo_logic_on = 1;
int32_t physics_on = 1;

// The starting values come from the member initialisers in LevelLoop, and not all are zero:
// arrival_view and glow_switch start at 1, local_player at -1.
LevelLoop level_loop;
float level_wind_phase = 0.0f;
float weather_scroll = 0.0f;

namespace {
// Whole seconds of the system's calendar time, so two calls within one second give the same value,
// and the value jumps if the system clock is set.
int64_t wall_seconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}
}  // namespace

// Called through a pointer, so a test can put in a function of the same signature and step the
// seconds itself.
int64_t (*level_seconds_clock)() = wall_seconds;

// Gathers one level's entry from the table's parallel arrays into a single record. The level
// number is used as an index without a check, so the caller must pass one the table holds. Text
// pointers are copied, not the characters, so the record is usable just as long as the table's
// texts stay in place.
LevelValues level_values_from_table(int32_t level)
{
    const LevelTable &t = level_table;
    LevelValues v = {};
    v.name = t.name[level];
    v.vem = t.vem[level];
    v.savevem = t.savevem[level];
    v.bank = t.bank[level];
    v.config = t.config[level];
    v.clouds = t.clouds[level];
    v.rain = t.rain[level];
    v.night = t.night[level];
    v.grass = t.grass[level];
    // The cloud height and the two far distances become floats here; the load's own scaled
    // distances live in separate globals.
    v.y_clouds = static_cast<float>(t.y_clouds[level]);
    v.zfar = static_cast<float>(t.zfar[level]);
    v.zfar_interior = static_cast<float>(t.zfar_interior[level]);
    v.specular_exterior = t.specular_exterior[level];
    v.specular_interior = t.specular_interior[level];
    v.magic_carpet = t.magic_carpet[level];
    v.img1 = t.img1[level];
    v.img2 = t.img2[level];
    // The comments are stored by comment number first and level second, the reverse of the colour
    // triples below, so the two index orders must not be swapped.
    for (int32_t k = 0; k < LEVEL_COMMENT_COUNT; ++k)
        v.comment[k] = t.comment[k][level];
    v.fog_r = t.fog_r[level];
    v.fog_g = t.fog_g[level];
    v.fog_b = t.fog_b[level];
    v.interior_fog_r = t.interior_fog_r[level];
    v.interior_fog_g = t.interior_fog_g[level];
    v.interior_fog_b = t.interior_fog_b[level];
    v.music = t.music[level];
    v.volume = t.volume[level];
    v.tutor = t.tutor[level];
    for (int32_t k = 0; k < 3; ++k) {
        v.ambient[k] = t.ambient[level][k];
        v.interior[k] = t.interior[level][k];
        v.daylight[k] = t.daylight[level][k];
    }
    v.portal = t.portal[level];
    v.glow = t.glow[level];
    v.script = t.script[level];
    v.dont_draw_plane_clouds = t.dont_draw_plane_clouds[level];
    v.get_all_bubble = t.get_all_bubble[level];
    return v;
}

bool level_trace_on = false;
std::vector<std::string> level_step_trace;

void level_trace(const char *fmt, ...)
{
    // Returns before any formatting, so trace calls left in the frame loop cost little while
    // tracing is off.
    if (!level_trace_on)
        return;
    char line[160];
    va_list args;
    va_start(args, fmt);
    // A line longer than 159 characters is cut short, since vsnprintf keeps the last of the 160
    // bytes for the terminator.
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // The text is copied into a string of its own because the buffer ends with this call. The list
    // keeps growing until its user clears it.
    level_step_trace.emplace_back(line);
}
