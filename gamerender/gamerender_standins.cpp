// STAND-IN for the game flow's and the characters' records (see
// gamerender_standins.h).
#include "gamerender/gamerender_standins.h"

float game_frame_time = 1.0f;
float game_clock = 0.0f;
float weather_scroll = 0.0f;
RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY] = {};
LevelSettings level_settings = {};
RenderObject *marker_object = nullptr;
int32_t level_magic_carpet = 0;
RenderObject *magic_carpet_object = nullptr;
RenderObject *magic_carpet_shadow_object = nullptr;
RenderObject *marker_arrow_object = nullptr;
RenderObject *character_dissolve_effect = nullptr;
RenderObject *character_light_pass_effect = nullptr;
const float scene_character_tint[3] = {0.35f, 0.35f, 0.8f};
