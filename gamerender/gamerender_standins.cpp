// STAND-IN for the game flow's rain scroll (see gamerender_standins.h).
#include "gamerender/gamerender_standins.h"

float weather_scroll = 0.0f;
