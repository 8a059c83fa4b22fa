// STAND-IN for the game flow's and the characters' records (see
// gamerender_standins.h).
#include "gamerender/gamerender_standins.h"

float game_frame_time = 1.0f;
float weather_scroll = 0.0f;
Fireball fireballs[FIREBALL_CAPACITY];
int32_t fireball_count = 0;
RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY] = {};
LevelSettings level_settings = {};
RenderObject *marker_object = nullptr;
int32_t draw_pass_code = 0;
RoomAdjacency *room_adjacency = nullptr;
