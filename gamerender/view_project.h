// Projection of world points to the screen the way the renderer draws them:
// through the kept world and view matrices, the projection and the viewport
// matrix. The screen-space sprites (particles, glows, markers) use it.
#pragma once
#include "render/renderer_state.h"

struct ProjectedPoint {
    float camera[3];  // camera space (the eye at the origin, looking along +z)
    float x, y;       // screen pixels
    float z;          // depth z / w of the projection
};

// The point in camera space through the renderer's world and view matrices,
// divided by w.
void draw_camera_point(const RendererState *state, const float point[3], float out[3]);
// A camera-space point through the projection (divided by w) and the viewport
// matrix.
void draw_project_camera_point(const RendererState *state, const float camera[3], float *x, float *y, float *z);
// Both steps; false (nothing written but the camera point) when the point is
// not beyond the near distance.
bool draw_project_point(const RendererState *state, const float point[3], ProjectedPoint *out);

// The view of the frame: the camera eye (camera_position) looking toward the
// view target, as mat4_look_along builds it.
Matrix4 draw_camera_view_matrix();
