// One frame of a level's picture, between the frame loop's begin-frame and
// its HUD: the render states and the view, the planar reflections, the scene
// drawn through the sphere stencil or directly, the marker and collision-box
// passes, and the glow: a reduced copy of the scene in render target 1, added
// back over the frame as a blur of shifted, fading copies.
#pragma once
#include <cstdint>

// The frame's render target: the back buffer (13) or the glow target (39).
extern int32_t level_render_target;

// The blur of the glow: copy i of n = 2 x glow count is drawn with this
// alpha and shifted by this offset (later copies farther and fainter).
float level_glow_alpha(int32_t i, int32_t n);
float level_glow_shift(int32_t i, int32_t n);

// Draws the frame. glow: the level's GLOW times the glow switch (0 draws no
// glow); tutorial: the level has a tutorial file (the scene draw shows its
// message box).
void level_render_frame(int32_t glow, uint8_t tutorial);
