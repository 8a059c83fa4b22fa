// One frame of a level's picture, between the frame loop's begin-frame and
// its HUD: the render states and the view, the planar reflections, the scene
// drawn through the sphere stencil or directly, the marker and collision-box
// passes, and the glow: a reduced copy of the scene in render target 1, added
// back over the frame as a blur of shifted, fading copies.
#pragma once
#include <cstdint>

struct SceneRecord;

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

// The scene draws a frame makes, with the arguments of draw_scene_full,
// draw_scene, scene_draw_sphere_stencil_visible and scene_draw_sphere_stencil.
struct LevelSceneDraws {
    void (*scene_full)(uint8_t main, uint8_t shadows, int32_t message_box, float width, float height);
    void (*scene_reduced)(float width, float height, uint8_t shadows);
    bool (*sphere_stencil_visible)(SceneRecord *scene);
    void (*sphere_stencil)(SceneRecord *scene);
};
// Tests install their own draws here to see the frame's order of scene draws
// without drawing a level; null (the default) makes the real draws.
extern const LevelSceneDraws *level_scene_draw_hook;
