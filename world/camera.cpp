/*
 * Holds the shared view state, initially at the origin facing +Z.
 */
#include "world/camera.h"

float camera_position[3];
float view_target[3] = {0.0f, 0.0f, 1.0f};
float view_far_distance = 75.0f;
