#include "gamerender/view_state.h"

// The level loop runs its visibility walk before the frame driver sets the
// window, so the first frame of the first level finds this initial value: it
// takes in every direction in front of the eye, so that nothing in view is
// dropped.
float view_window[4] = {-1.0e6f, 1.0e6f, -1.0e6f, 1.0e6f};
int32_t view_interior = 0;
int32_t view_open = 0;
int32_t weather_layers_on = 1;
