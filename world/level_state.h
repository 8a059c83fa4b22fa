// The state of the level being played that the world objects, the characters
// and the draws share: the values and render objects its load makes, its
// particle systems, its messages and the phases and clocks the frame loop
// advances. Everything here lives from the level's load to its unload, except
// the hero chosen for the game.
#pragma once
#include <cstdint>

#include "gamedata/game_definitions.h"  // LEVEL_COMMENT_COUNT, OBJECT_TYPE_CAPACITY

struct ParticleSystem;
struct RenderObject;

// ---- Values the load takes from the level ----
// RAIN, CLOUDS, NIGHT and Y_CLOUDS of the level.
extern int32_t level_rain;
extern int32_t level_clouds;
extern int32_t level_night;
extern float level_y_clouds;
// The largest box maximum y over all rooms: the lowest point of the level
// (up is -Y).
extern float level_lowest_floor;
// 1 when the level grows grass (the load made its grass systems).
extern int32_t level_grass_present;
// DONT_DRAW_PLANE_CLOUDS: no cloud layer under the sky.
extern int32_t level_dont_draw_plane_clouds;

// ---- Particle systems and objects of the level ----
constexpr int32_t LEVEL_LIGHT_SYSTEMS = 1024 + 2048;
// One grass system per room (null where the room has no grass).
extern ParticleSystem *level_grass_systems[2048];
// One per light, then one per added object that carries a light.
extern ParticleSystem *level_light_systems[LEVEL_LIGHT_SYSTEMS];
// The cloud plane over open levels (level_wants_cloud_plane); null without.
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
// type has none); LAST (object_type_last, gamedata/game_definitions.h) counts the
// leading types the inventory lists. The fireball models are types LAST + 1
// and LAST + 2.
extern RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY];
// The marker drawn on flagged world objects, built from type LAST.
extern RenderObject *marker_object;

// ---- Messages ----
constexpr int32_t LEVEL_MESSAGE_SIZE = 512;
// The message a pick-up or a target leaves on the screen, and its frames left.
extern char level_message_text[LEVEL_MESSAGE_SIZE];
extern int32_t level_message_shown;
// The message a character script shows, and its frames left.
extern char script_message_text[LEVEL_MESSAGE_SIZE];
extern int32_t script_message_timer;  // -666: shown every frame without counting down

// ---- Phases and clocks the frame loop advances ----
// The play clock in 1/60-second units: every frame adds its frame time. The
// target marker bobs with it.
extern float game_clock;
// The phase of the wind that sways the chains.
extern float level_wind_phase;
// Three animation phases (frame time x 0.03, 0.06, 0.09 a frame, 0 at level
// start) that the scene draws' zone overlays move with.
extern float level_phases[3];

// The scroll of the rain layers: 0 at level start, advanced every frame by
// the frame time times WEATHER_SCROLL_RATE. The layers move their texture by
// 10 x the scroll along the slant of the rain streaks (each 13 texels of 256
// long): at this rate a frame at 60 fps moves them 2.6 texels and one at
// 15 fps 10.2, so the rain drifts at the same speed at either rate without
// jumping a whole streak between frames.
constexpr float WEATHER_SCROLL_RATE = 0.001f;
extern float weather_scroll;

// ---- The game ----
constexpr int32_t HERO_TYPE_NAME_SIZE = 256;
// The character file of the hero chosen for this game, which the level's
// set-up puts in place of the heroine marker; empty in a network game.
extern char hero_type_name[HERO_TYPE_NAME_SIZE];
