// The globals of game rendering that the scene draws and their passes read:
// the pass code and sphere flags the frame driver sets, the draw switches the
// level loop's debug keys flip, and the character draws' override and extra
// matrix.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "gamerender/view_state.h"  // weather_layers_on, the twelfth switch
#include "scene/scene_shading.h"     // draw_pass_code

struct RenderObject;
struct Matrix4;

// 1 while the frame driver draws inside the sphere stencil (the first call).
extern int32_t draw_sphere_stencil_on;
// 1 during that first call only.
extern int32_t draw_sphere_first_pass;
// The frame driver's copy of the scene's sphere byte for the main call.
extern int32_t draw_sphere_zone_present;

// Draw switches, flipped by debug keys: all 1 at start except
// draw_hide_open_zones.
extern int32_t draw_switch_characters;
extern int32_t draw_switch_world_objects;
extern int32_t draw_switch_grass_plants;
extern int32_t draw_switch_object_effect;
extern int32_t draw_switch_floor_bump;
extern int32_t draw_switch_light_bump;
extern int32_t draw_switch_static_objects;
extern int32_t draw_switch_dynamic_bump;
extern int32_t draw_switch_light_particles;
extern int32_t draw_switch_effects;
extern int32_t draw_hide_open_zones;

// When set, the character draws give their parameters to this object and the
// renderer draws the character's geometry through its effect.
extern RenderObject *character_effect_override;
// When set, appended to the world matrix of the normal and the dark character
// draws (the hero-selection screen turns its hero with it).
extern const Matrix4 *character_extra_matrix;

// The draws' per-frame lists of render objects: built empty at start-up; a
// draw that uses one fills and empties it within its frame.
constexpr int DRAW_LIST_COUNT = 128;
struct DrawList {
    List<RenderObject *> objects;
};
extern DrawList draw_lists[DRAW_LIST_COUNT];
