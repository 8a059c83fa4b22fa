#include "gamerender/view_state.h"

float view_window[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
float view_far_distance = 75.0f;
int32_t view_interior = 0;
int32_t view_open = 0;
int32_t weather_layers_on = 1;
