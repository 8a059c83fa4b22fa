// Render objects of the first object set, made at the end of a load that
// carries lighting: the lit main object and its plane-part layer, the unlit
// copy for the single-layer and light-direction passes, the shadow volume,
// the wave surface and the flipped group of a zone's marked faces.
#pragma once
#include <cstdint>

struct SceneRecord;

// Load flags that choose parts of the objects.
enum : int32_t {
    SCENE_LOAD_NO_FLIPPED_GROUP = 0x02,
    SCENE_LOAD_FLIPPED_GROUP = 0x80,
    SCENE_LOAD_SHADOW_VOLUMES = 0x200,
};
// Objects of kind 2 or more with this many faces get no shadow volume.
constexpr int32_t SCENE_SHADOW_VOLUME_FACE_LIMIT = 16384;

// Builds the render objects of every first-set object.
void scene_build_first_set_objects(SceneRecord *scene, int32_t load_flags);
