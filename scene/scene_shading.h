// Shading of the movable (second-set) objects: the parameters of an object's
// shared built-in effect (lights, ambient, matrices, skinning palette), the
// three draw paths chosen by its kind and bump flag (reflective, bump-mapped,
// plain or skinned), and the bump colour callback of the game's bump pass.
//
// Matrices are row-vector products in the order written; "base" is the
// renderer's base world matrix (the mirror of a sphere zone while the frame
// draws the mirrored world). Main thread only, inside the frame's draw passes.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct SceneRecord;
struct RenderObject;
struct RendererState;

// The values of the game's bump pass that scene_set_bump_colour reads: the
// light being drawn (negative = none), the texture offset added to a batch's
// texture, and the colours of the first and second light.
struct BumpPassState {
    int32_t light = -1;
    int32_t texture_offset = 0;
    float colour[3] = {0, 0, 0};
    float colour2[3] = {0, 0, 0};
};
extern BumpPassState bump_pass_state;

// The game's current frame stage: 0 for the main view, 512 while the glow
// target is drawn, -1 while a LIGHT-material world object is shaded. The
// game's frame driver and scene draws keep it; scene_shade_object_lit_call
// reads it.
extern int32_t draw_pass_code;

// Draws second-set object i once with its lit render object: one light chosen
// by the caller (first light) and one light of the object's zone (second).
// `bones` holds nine bone matrices of a skinned object, or null.
void scene_shade_object(int32_t i, SceneRecord *scene, int32_t light, Vec3 position, const Matrix4 *bones,
                        Matrix4 world, Matrix4 second);

// Draws second-set object i lit by the two lights of its zone. light_a and
// light_b are the hardware lights the caller already has on (they are not
// switched again); `second_pass` is 1 exactly when `stage` is 512. A
// reflective object at a stage of 0 or more first renders its mirror image
// into the reflection target (second_pass 0).
void scene_shade_object_lit(SceneRecord *scene, int32_t i, Vec3 position, int32_t light_a, int32_t light_b,
                            int32_t second_pass, int32_t stage, const Matrix4 *bones, Matrix4 world, Matrix4 second);

// scene_shade_object_lit at the game's current frame stage, without bones.
void scene_shade_object_lit_call(SceneRecord *scene, int32_t i, Vec3 position, int32_t light_a, int32_t light_b,
                                 int32_t second_pass, Matrix4 world, Matrix4 second);

// "VECLIGHT" = 0, "CAMERA" = the object's eye point, "AMBIENT" = the
// renderer's kept ambient colour (w 0 each). The light vector is not used: the
// lights reach the object through the lightmap filter and the hardware lights.
void scene_set_envmap_light_vectors(RenderObject *object, RendererState *renderer, float x, float y, float z);
// The same with "VECLIGHT" = the light vector normalised (unchanged when its
// length is 0).
void scene_set_envmap_light_vectors_2(RenderObject *object, RendererState *renderer, float x, float y, float z);

// The final hook of the scene's bump draw-hook table: nothing while the bump
// pass has no light; else "Tex" = first + the pass's texture offset, "Bump" =
// first + 128, "Color" / "Color2" = the pass's light colours for mask bits 0 /
// 1, else 0.
void scene_set_bump_colour(RenderObject *object, int32_t first, int32_t second, int32_t mask);
