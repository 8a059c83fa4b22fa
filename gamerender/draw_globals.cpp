/*
 * Gives the shared drawing flags, switches and pointers their storage and start values. The two
 * character pointers own nothing, so whoever sets one must keep its target alive while characters
 * are drawn and clear it afterwards.
 */
#include "gamerender/draw_globals.h"

// draw_pass_code lives with the scene's shading (scene/scene_shading.cpp),
// which reads it.
int32_t draw_sphere_stencil_on = 0;
int32_t draw_sphere_first_pass = 0;
int32_t draw_sphere_zone_present = 0;

int32_t draw_switch_characters = 1;
int32_t draw_switch_world_objects = 1;
int32_t draw_switch_grass_plants = 1;
int32_t draw_switch_object_effect = 1;
int32_t draw_switch_floor_bump = 1;
int32_t draw_switch_light_bump = 1;
int32_t draw_switch_static_objects = 1;
int32_t draw_switch_dynamic_bump = 1;
int32_t draw_switch_light_particles = 1;
int32_t draw_switch_effects = 1;
int32_t draw_hide_open_zones = 0;

RenderObject *character_effect_override = nullptr;
const Matrix4 *character_extra_matrix = nullptr;

DrawList draw_lists[DRAW_LIST_COUNT];
