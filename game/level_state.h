// The values of the level being played and the state that lives from its load
// to its unload: the level record that game_play hands over, the loop's own
// locals, the messages, the carried values and the debug switches (which keep
// their values from level to level).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "characters/character_instance.h"  // CHAR_CARRIED_TYPES
#include "game/game_definitions.h"          // LEVEL_COMMENT_COUNT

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

// ---- Values the load derives ----
// The factor of every level's far distances; the front end's start-up sets it.
extern float level_far_scale;
extern float level_far_outdoor;
extern float level_far_indoor;
extern int32_t level_fog[3];
extern int32_t level_interior_fog[3];
extern float level_interior_colour[4];
extern int32_t level_rain;
extern int32_t level_clouds;        // CLOUDS
extern int32_t level_night;         // NIGHT
extern float level_y_clouds;        // Y_CLOUDS
// The largest box maximum y over all rooms: the lowest point of the level
// (up is -Y).
extern float level_lowest_floor;
extern int32_t level_grass_present;
extern int32_t level_dont_draw_plane_clouds;

// ---- Particle systems and objects of the level ----
constexpr int32_t LEVEL_LIGHT_SYSTEMS = 1024 + 2048;
extern ParticleSystem *level_grass_systems[2048];
// One per light, then one per added object that carries a light.
extern ParticleSystem *level_light_systems[LEVEL_LIGHT_SYSTEMS];
extern RenderObject *level_cloud_plane;

// ---- Settings and objects the level load makes ----
// The LEVEL values the draws read, copied at level start.
struct LevelSettings {
    const char *name;                           // NAME
    const char *comments[LEVEL_COMMENT_COUNT];  // COMMENT1..7, null when missing
    int32_t night;                              // NIGHT
    int32_t portal;                             // PORTAL
    int32_t fog[3];                             // FOG_R, FOG_G, FOG_B (0..100)
    int32_t interior_fog[3];                    // INTERIOR_FOG_R.. (the FOG values when R < 0)
};
extern LevelSettings level_settings;
// Nonzero on levels whose MAGICCARPET value is set.
extern int32_t level_magic_carpet;
// The carpet the characters ride on carpet levels, its shadow volume, and the
// arrow over the target; made at level start, null before.
extern RenderObject *magic_carpet_object;
extern RenderObject *magic_carpet_shadow_object;
extern RenderObject *marker_arrow_object;
// One render object per object type of the game's definitions (null where a
// type has none); LAST (object_type_last, game/game_definitions.h) counts the
// leading types the inventory lists. The fireball models are types LAST + 1
// and LAST + 2.
extern RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY];
// The marker drawn on flagged world objects, built from type LAST.
extern RenderObject *marker_object;

// ---- Messages ----
constexpr int32_t LEVEL_MESSAGE_SIZE = 512;
// The space advance the level's texts (status panel, messages, tutorial box)
// are drawn and wrapped with, left set by the loading screen and the level
// card. The glyph sheet is built large and scaled down when drawn: a space of
// 4 shows no gap between words at the level's small scales; the menu's 14 does.
constexpr int32_t LEVEL_TEXT_SPACE_ADVANCE = 14;
extern char level_message_text[LEVEL_MESSAGE_SIZE];
extern int32_t level_message_shown;
extern char script_message_text[LEVEL_MESSAGE_SIZE];
extern int32_t script_message_timer;  // -666: shown every frame without counting down

// ---- Carried from one level to the next ----
constexpr float CARRIED_LIFE_NONE = 5555.0f;  // a new game: the hero keeps its own life
extern int32_t carried_charges[2];
extern float carried_life;
extern int32_t carried_inventory[CHAR_CARRIED_TYPES];

// The character scripts' FLY: set on magic-carpet levels.
extern int32_t magic_carpet_active;

// ---- Debug switches (1 on), flipped by keys in the frame loop ----
// Names the draws of the other half of the game read through the same ints.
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

// ---- The frame loop's locals (one level) ----
struct LevelLoop {
    int32_t result = 0;
    int32_t exit = 0;
    int32_t end_timer = 0;
    int32_t death_timer = 0;
    int32_t arrival_view = 1;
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
    float wobble_phase = 0.0f;
    float phases[3] = {0.0f, 0.0f, 0.0f};
    int32_t local_player = -1;  // a client's own character
    int32_t cloud_plane_made = 0;
};
extern LevelLoop level_loop;
extern float level_wind_phase;

// The scroll of the rain layers: 0 at level start, advanced every frame by
// the frame time times WEATHER_SCROLL_RATE. The layers move their texture by
// 10 x the scroll along the slant of the rain streaks (each 13 texels of 256
// long): at this rate a frame at 60 fps moves them 2.6 texels and one at
// 15 fps 10.2, so the rain drifts at the same speed at either rate without
// jumping a whole streak between frames.
constexpr float WEATHER_SCROLL_RATE = 0.001f;
extern float weather_scroll;

// The level script's whole-second clock; tests install their own.
extern int64_t (*level_seconds_clock)();

// The level's steps in the order they ran ("wo_room_physics_step 4", ...),
// recorded only while level_trace_on is set: tests check the order of the
// load, the frame and the unload with it.
extern bool level_trace_on;
extern std::vector<std::string> level_step_trace;
void level_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
