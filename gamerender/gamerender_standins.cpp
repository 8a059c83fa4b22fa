// STAND-IN for the game flow's records (see gamerender_standins.h).
#include "gamerender/gamerender_standins.h"

float game_frame_time = 1.0f;
