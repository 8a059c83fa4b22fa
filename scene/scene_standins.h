// STAND-INS for two operations that other parts of the scene engine are
// building at the same time: the re-creation of the lightmap textures and the
// release of a plant's instances. They record their calls and do nothing
// else. Delete this file, and call the real operations in scene_release.cpp,
// when those land.
#pragma once
#include <cstdint>

struct SceneRecord;
struct PlantInstance;

struct SceneStandinCalls {
    int32_t lightmap_recreate_textures = 0;
    int32_t plant_free_instance_all = 0;
};
extern SceneStandinCalls scene_standin_calls;

// Stand-in for lightmap_recreate_textures(scene).
void standin_lightmap_recreate_textures(SceneRecord *scene);
// Stand-in for plant_free_instance_all on a plant's near and far instances
// (their level meshes and effect objects), the near instance's growth record
// and both records.
void standin_plant_free_instance_all(PlantInstance *near_instance, PlantInstance *far_instance);
