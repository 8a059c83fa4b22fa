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
struct BlankLightmapColours {
    float first[3];   // ambient colour a
    float second[3];  // a x underwater tint
    float third[3];   // ambient colour b
};
struct SceneRendererUpload {
    SceneRecord *scene = nullptr;
    int32_t form = 0;
    bool blank_held = false;             // see lightmap_hold_blank
    BlankLightmapColours blank_colours;  // the colours of the held lightmaps
};
SceneFileSink scene_renderer_sink(SceneRendererUpload *state);

// The blank lightmaps that emptying the scene makes, held back while a file
// is read into it: a lightmap section frees every lightmap as it starts, so
// making them first is wasted whenever one comes. Holding frees the earlier
// lightmaps and sets the rotation and cell size as the blank lightmaps would,
// and keeps the scene's colours of this moment; lightmap_make_held then makes
// the blank lightmaps with those colours, unless a lightmap section came.
void lightmap_hold_blank(SceneRendererUpload *state);
void lightmap_make_held(SceneRendererUpload *state);
