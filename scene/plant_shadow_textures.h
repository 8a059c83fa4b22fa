// The plants' shadows for a level: the sun-lit copies of the scene textures,
// one RGBA shadow texture per plant (its silhouette's coverage in the alpha)
// and, per zone, a decal object holding the zone's floor cut to the plants'
// shadow rectangles projected along the sun.
#pragma once
#include <cstdint>

struct SceneRecord;

// Side of plant shadow textures by shadow_texture_quality (1, 0, -1) and the
// plant's size: the larger value for a size above 3.
int32_t plant_shadow_texture_side(int32_t quality, float plant_size);

// Rebuilds the sun-lit textures, the plant shadow textures (renderer slots
// shadow_texture_base + i) with their coverage maps, and first_robj_decal of
// every zone. Runs once per level after the scene is loaded and the light
// zones are assigned; a scene without plants only passes through the normal
// tolerance preset and back.
void scene_build_shadow_textures(SceneRecord *scene);
