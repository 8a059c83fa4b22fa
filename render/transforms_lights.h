// World, view and projection transforms, the light slots mirrored into device
// lights, the ambient colour, nearest-light queries, the built-in effects'
// technique choice, capability questions and the four-texture blend quad.
#pragma once
#include "render/renderer_state.h"

void r3d_set_world_matrix(RendererState *state, const float matrix[16]);
// The device gets the matrix with its second column negated: the engine's up
// axis is -Y.
void r3d_set_view_matrix(RendererState *state, const float matrix[16]);
void r3d_set_projection(RendererState *state);
// Vertical field of view (radians) and aspect of the projection.
float r3d_projection_fov(const RendererState *state);
float r3d_projection_aspect(RendererState *state);

void r3d_light_define_point(RendererState *state, int32_t slot, float x, float y, float z, float red, float green,
                            float blue, float attenuation, float range);
void r3d_light_define_directional(RendererState *state, int32_t slot, float x, float y, float z, float red,
                                  float green, float blue);
void r3d_light_enable(RendererState *state, int32_t slot);
// Back to the defined colour and switched off in the device.
void r3d_light_apply(RendererState *state, int32_t slot);
// Sets the device light of a slot from its record (point or directional).
void r3d_light_set_device(RendererState *state, int32_t slot);
void r3d_set_ambient(RendererState *state, float red, float green, float blue);
// The enabled light among slots 0..63 nearest to the point, or -1.
int32_t r3d_nearest_light(RendererState *state, float x, float y, float z);
int32_t r3d_nearest_other_light(RendererState *state, int32_t skip, float x, float y, float z);

// Entries of builtin_effects that the technique choice works on.
enum : int32_t { R3D_EFFECT_L1 = 6, R3D_EFFECT_L2 = 7, R3D_EFFECT_P = 8 };
HRESULT r3d_select_effect_techniques(RendererState *state);
// The lightmap-bump technique for option "a" and the device's capabilities:
// "T2"/"T3" forced by "a" 1 or 2, else "T0" ps 1.4, "T1" DOT3, "T2"
// multitexture, "T3" single texture.
const char *r3d_lightmap_bump_technique(RendererState *state);
// Capability questions 0..7; 0 for any other question.
uint8_t r3d_texture_stages_default(RendererState *state, int32_t question);

// The pixel program of the four-texture blend.
extern const char r3d_blend_shader_text[];
void r3d_draw_four_texture_blend(RendererState *state, float width, float height, float offset, float red,
                                 float green, float blue);
