// Light zones and lightmap filters: which first-set object a light belongs
// to, the nearest lights of a movable object's zone, and the filters that let
// a draw pass swap a batch's lightmap for the variant without the light it
// draws dynamically.
//
// A face group's eight lightmap textures are consecutive: the texture of light
// mask m (bit 1 light slot 0, bit 2 slot 1, bit 4 slot 2) lies at
// lightmap_variant_offsets[m] from the texture of mask 1; offset 1 is the
// group's direction map. Base texture 0 holds ambient colour a and texture 3
// ambient colour b: the filters' neutral answers.
#pragma once
#include <cstdint>

#include "render/renderer_state.h"

struct SceneRecord;

// Offset of the texture of light mask 0..7 from the mask-1 texture; mask 0
// has no texture (-1).
extern const int32_t lightmap_variant_offsets[8];

// The empty lightmap slot the "no lightmap" filter answers.
constexpr int32_t SCENE_LIGHTMAP_NONE = 1024;

// Writes into `zone` and `zone2` of light_volumes[light] the first-set object
// the renderer light belongs to: the kind-0 object of least box volume (below
// 1e8) whose box holds the light strictly, else the object whose position is
// nearest (within 1e7), else -1. A light index outside the light table, or a
// scene without a renderer, is refused with a message and writes nothing.
void scene_assign_light_zone(SceneRecord *scene, int32_t light);

// The nearest of the three main lights of second-set object `object`'s zone
// to (x, y, z). A negative slot (no light, the sun) or one outside the light
// table counts as 1e7 away; ties keep the lower slot, so a zone without lights
// answers slots[0]. A slot beyond the light table answers as -1; an object or
// zone that does not exist answers -1 (with a message).
int32_t zone_light_nearest(int32_t object, const SceneRecord *scene, float x, float y, float z);
// The second of the three ordered by distance, with the same ties.
int32_t zone_light_second_nearest(int32_t object, const SceneRecord *scene, float x, float y, float z);

// The lightmap filters, called by the renderer as texture hook 1 with a
// batch's (texture, texture2, lightmap, vectors, light mask); each answers the
// lightmap texture to bind. A mask outside 0..7 leaves the lightmap as it is.
int32_t scene_light_slot1_filter(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
int32_t scene_light_slot2_filter(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
int32_t scene_light_slot3_filter(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
int32_t scene_light_slot12_filter(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
int32_t scene_light_slot1_filter_zero(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
int32_t scene_light_slot2_filter_zero(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
int32_t scene_light_slot3_filter_zero(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);
// Binds no lightmap: always the empty slot SCENE_LIGHTMAP_NONE.
int32_t scene_lightmap_filter_none(int32_t a1, int32_t a2, int32_t lightmap, int32_t a4, int32_t mask);

// What a draw pass does with the lightmapped render object of a first-set
// object while one light is drawn dynamically.
enum LightmapPassAction : int32_t {
    LIGHTMAP_PASS_NOT_DRAWN = 0,  // the object is left out of this pass
    LIGHTMAP_PASS_FILTERED = 1,   // drawn with `filter` installed
    LIGHTMAP_PASS_NO_LIGHTMAP = 2,  // lightmap_skip: shaded without lightmap, no filter
};
struct LightmapPassChoice {
    LightmapPassAction action;
    R3dDrawHook filter;  // null unless action is LIGHTMAP_PASS_FILTERED
};

// The filter a draw pass installs for first-set object `object` while light
// `light` is drawn dynamically (-1: no dynamic light). An object that does not
// exist is not drawn (with a message).
LightmapPassChoice scene_lightmap_pass_filter(const SceneRecord *scene, int32_t object, int32_t light);

// Installs `filter` as the renderer's lightmap hook (texture hook 1); null
// removes it. A pass installs the filter, draws the object and removes it.
void scene_set_lightmap_filter(RendererState *renderer, R3dDrawHook filter);
