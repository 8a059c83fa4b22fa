// The zone-visibility matrix (which first-set object can be seen from which)
// computed from probe segments, and its cache files beside the level: ".pvs"
// (int32 n, n x n bytes) and ".shd" (the shadow grid: int32 nx, ny, nz,
// float min x, y, z, max x, y, z, nx x ny x nz cells).
#pragma once
#include <cstdint>
#include <string>

struct SceneRecord;

constexpr int32_t ZONE_VISIBILITY_MAX_DEPTH = 25;
constexpr int32_t ZONE_VISIBILITY_MAX_COUNT = 2048;
constexpr size_t ZONE_CACHE_PATH_MAX = 1019;  // the cut path, so each name fits 1024 bytes

// Frees any matrix and grid, then fills `visibility` (row i: what object i
// sees; symmetric) from the non-zone objects' probes within `depth_limit`
// link steps (at most 25) and probe length `reach`, and computes the grid.
void zone_compute_visibility(SceneRecord *scene, int32_t depth_limit, float reach);

// The last entry of a's link list that also stands in b's, or -1.
int32_t zone_common_link(const SceneRecord *scene, int32_t a, int32_t b);

// The cache path without its extension: cut at the last '.' of the file name
// (never inside a folder, never a '.' that is the path's first character).
// False when the cut path is longer than ZONE_CACHE_PATH_MAX.
bool zone_cache_base(const char *path, std::string *base);

// Reads both cache files. True only when both are whole and valid and the
// matrix's count equals `first_count`; then they replace the scene's matrix
// and grid. A missing ".pvs" changes nothing; any other refusal leaves the
// scene without matrix and grid (nothing stale stays).
bool scene_load_pvs_shd(SceneRecord *scene, const char *path);
// Writes ".pvs" when the matrix exists and ".shd" when the grid does; a file
// that cannot be written is skipped with a message.
void scene_save_pvs_shd(SceneRecord *scene, const char *path);
