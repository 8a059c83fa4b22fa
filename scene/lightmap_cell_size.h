// The pixel size of one lightmap cell of the atlases. The scene engine sets it
// from the scene record when it lays out a level's lightmaps; the renderer
// reads it to place blocks in the atlases and to map lightmap coordinates.
#pragma once
#include <cstdint>

extern int32_t lightmap_cell_size;
