/*
 * Defines the storage that the level load, the frame loop and the draws share, with the values it
 * holds before a level fills it in: null objects, empty messages and phases at 0.
 */
#include "world/level_state.h"

int32_t level_rain = 0;
int32_t level_clouds = 0;
int32_t level_night = 0;
float level_y_clouds = 0.0f;
// Up is -Y, so this start value means a floor far below the origin.
float level_lowest_floor = 100000.0f;
int32_t level_grass_present = 0;
int32_t level_dont_draw_plane_clouds = 0;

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

float game_clock = 0.0f;
float level_wind_phase = 0.0f;
float level_phases[3] = {0.0f, 0.0f, 0.0f};
float weather_scroll = 0.0f;

// Static storage is zeroed, so the name starts as an empty string.
char hero_type_name[HERO_TYPE_NAME_SIZE];
