// The scene's plant entries: the record a scene file gives per plant becomes
// its parameter record, growth record and two instances (near form at 2i,
// far form at 2i + 1 of the scene's plants, as the draws index them); the
// growth of every entry, later equal plants borrowing from earlier ones; and
// the release of an entry.
#pragma once
#include <cstdint>

struct PlantParams;
struct SceneRecord;

// Replaces entry i by the record: parameters, growth record, and both
// instances with the scene's renderer, swaying when the scene's plant_mode is
// 1, the top-only switch, the textures and the position. Nothing is grown.
void scene_plant_entry_set(SceneRecord *scene, int32_t i, const PlantParams &params, const float position[3],
                           int32_t top_only);
// Grows every entry in order: an entry borrows both instances from the last
// earlier entry of the same top level whose parameters are equal, else both
// forms are grown with the entry's size.
void scene_plants_grow(SceneRecord *scene);
// Frees entry i's parameters, its instances' meshes and objects, its growth
// record and instances; an empty entry is left as it is.
void scene_plant_entry_release(SceneRecord *scene, int32_t i);
