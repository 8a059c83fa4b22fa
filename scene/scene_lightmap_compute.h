// Lightmaps computed at load for the static objects of a scene whose file
// carries none. Every face group of an object gets a planar mapping and eight
// blocks in the renderer's lightmap atlases, allocated one after another so
// that they sit in eight consecutive atlas textures: the lightmap of light
// mask 1, the group's light-direction map, then the lightmaps of masks 2 to 7.
// A mask combines the object's light slots 0, 1 and 2 (bits 1, 2, 4); slots 3
// to 5 and the ambient colour are in every mask.
//
// Soft mode (`soft_shadows`) shades with the sun and light volumes sampled on
// a grid twice as fine as the texels; plain mode has no shadows.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct Mesh;
struct SceneRecord;

constexpr int32_t SCENE_GAP_TABLE_SIDE = 128;

// Computes and uploads the lightmaps of first-set object `object`; an object
// with lightmap_skip set keeps its mapping and blocks. Needs the renderer and
// the base blocks of lightmap_recreate_textures.
void scene_compute_object_lightmaps(SceneRecord *scene, int32_t object);

// Point-samples n x n texels (n = the scene's lightmap size, 4 bytes each) to
// n/4 or n/2 texels per side into the scene's scratch buffer and returns it.
uint8_t *lightmap_downsample4(SceneRecord *scene, const uint8_t *texels);
uint8_t *lightmap_downsample2(SceneRecord *scene, const uint8_t *texels);

// The sun's colour reaching `point` through window object `window`: the texel
// of the window's picture where the segment towards the sun crosses it, black
// when it does not cross.
void lightmap_sun_through_window(SceneRecord *scene, Mesh *window, Vec3 point, float *red, float *green,
                                 float *blue);

// The 128 x 128 gap table (`random_table`), drawn once from the shared C rand
// sequence: entries 700 or 0, shuffled along rows and columns.
void scene_build_gap_table(SceneRecord *scene);
