// The shadow grid: a coarse grid of bytes over the static scene, one cell
// about 3 x 4 x 3 units. Bit 0 of a cell: the sun reaches its sample point;
// bits 1-3: light slots 0-2 of the zone at that point reach it. Cell
// (i, j, k) is byte i + nx x (j + ny x k).
#pragma once
#include <cstdint>

struct SceneRecord;

// Cells above this count are not allocated (the grid is left out, with a
// message): only a scene of absurd extent reaches it.
constexpr int64_t SCENE_SHADOW_GRID_MAX_CELLS = int64_t(1) << 26;

// Frees any grid first (the sun test would read it), then computes the grid
// from the first set's transformed vertices, the sun test and the zones'
// light volumes. A scene under 3, 4, 3 units on an axis, or an empty first
// set, gets counts of 0 and no cells.
void scene_compute_shadow_grid(SceneRecord *scene);

// 1 when the cell holding (x, y, z) (clamped to the grid) has the bit of the
// light, looked up among the three light slots of `zone` (the first matching
// slot decides); 0 for a light not among them, a negative light or zone. With
// no grid cells the light's volume is tested directly.
int32_t scene_shadow_grid_light_bit(SceneRecord *scene, int32_t zone, float x, float y, float z, int32_t light);
