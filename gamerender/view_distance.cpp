#include "gamerender/view_distance.h"

// The one definition of the view's far distance (start value 75.0).
float view_far_distance = 75.0f;
