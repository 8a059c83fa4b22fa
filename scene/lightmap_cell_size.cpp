// The lightmap cell size shared by the scene engine and the renderer.
#include "scene/lightmap_cell_size.h"

int32_t lightmap_cell_size = 16;
