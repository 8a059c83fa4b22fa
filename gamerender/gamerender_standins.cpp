// STAND-IN for the game flow's and the characters' records (see
// gamerender_standins.h).
#include "gamerender/gamerender_standins.h"

float game_frame_time = 1.0f;
float view_target[3] = {0.0f, 0.0f, 1.0f};
float weather_scroll = 0.0f;
Fireball fireballs[FIREBALL_CAPACITY];
int32_t fireball_count = 0;
RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY] = {};
int32_t objects_last = 0;
RenderObject *marker_object = nullptr;
