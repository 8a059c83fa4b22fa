// Lightmaps of the scene in the renderer: the base lightmaps and the upload
// of the blocks (and lights) a scene file stores.
#pragma once
#include <cstdint>

#include "scene/scene_file_reader.h"

struct SceneRecord;

// Frees every lightmap of the renderer, sets the lightmap rotation to 8 and
// the renderer's lightmap size to the scene's, and fills the eight base
// lightmap textures from the scene's colours. Allocates no block.
void lightmap_reset_base_colours(SceneRecord *scene);
// As lightmap_reset_base_colours, then allocates the base blocks 0 to 7 at
// full size and uploads ambient colour a, a x underwater tint, the neutral
// texel (127, 127, 0, 255), ambient colour b and four blocks of zero bytes:
// the state a lightmap computation starts from.
void lightmap_recreate_textures(SceneRecord *scene);

// The loader's sink: lights become the renderer's point lights, lightmap
// blocks are allocated in the atlases and uploaded. `state` must live while
// the file is read.
struct SceneRendererUpload {
    SceneRecord *scene = nullptr;
    int32_t form = 0;
};
SceneFileSink scene_renderer_sink(SceneRendererUpload *state);
