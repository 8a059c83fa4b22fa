// STAND-INS: see scene_standins.h.
#include "scene/scene_standins.h"

SceneStandinCalls scene_standin_calls;

void standin_lightmap_recreate_textures(SceneRecord *) { scene_standin_calls.lightmap_recreate_textures++; }

// One call counts once for the near and far pair, and both records stay allocated.
void standin_plant_free_instance_all(PlantInstance *, PlantInstance *) {
    scene_standin_calls.plant_free_instance_all++;
}
