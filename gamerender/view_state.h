// The view values the game's draws share: the projected window of the camera
// and what the visibility walk found about where the camera stands. The
// camera itself (eye, target, far limit) is the world's (camera.h).
#pragma once
#include <cstdint>

// Left, right, bottom, top: the slopes (x / z, y / z in camera space) of the
// view's edges, -1 / P[0][0], 1 / P[0][0], -1 / P[1][1], 1 / P[1][1] of the
// projection P; set by the frame render driver before each scene draw. The
// view tests scale them back by P into projected units.
extern float view_window[4];
// 1 while the view target lies in a room (not an open zone).
extern int32_t view_interior;
// 1 while the view target lies in an open zone.
extern int32_t view_open;
// Switch of the fog layer quad and the rain layers (a key of the level loop).
extern int32_t weather_layers_on;
