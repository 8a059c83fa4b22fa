// libFuzzer target for the visibility caches beside a level: an input is a
// 4-byte little-endian length, that many bytes of ".pvs" and the rest as the
// ".shd" (none when nothing is left). The scene's first set is given the
// matrix's own count, so that the grid is read too; a cache that is taken
// must hold the whole matrix and grid the lookups then read, at any point.
// The seeds are the caches the engine writes for the sample data's levels.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/log.h"
#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_shadow_grid.h"
#include "scene/zone_visibility.h"
#include "support/fuzz_sample_files.h"

namespace {

std::string level_path;  // the level the caches stand beside
Mesh *zone_mesh = nullptr;

std::vector<uint8_t> cache_seed(const std::string &root, const std::string &level)
{
    std::vector<uint8_t> file;
    if (!file_read_all((root + "/data/vem/" + level + ".vem").c_str(), &file) ||
        !scene_read_file(&scene, file.data(), file.size(), 0, nullptr))
        return {};
    zone_compute_visibility(&scene, 3, 60.0f);
    const std::string base = root + "/" + level;
    scene_save_pvs_shd(&scene, (base + ".vem").c_str());
    scene_release_pvs_grid(&scene);
    scene_file_release_contents(&scene);
    std::vector<uint8_t> pvs, shd;
    if (!file_read_all((base + ".pvs").c_str(), &pvs) || !file_read_all((base + ".shd").c_str(), &shd))
        return {};
    const uint32_t length = static_cast<uint32_t>(pvs.size());
    std::vector<uint8_t> seed = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    seed.insert(seed.end(), pvs.begin(), pvs.end());
    seed.insert(seed.end(), shd.begin(), shd.end());
    return seed;
}

FuzzSeeds make_seeds()
{
    const std::string root = fuzz_temp_dir("visibility_cache_seeds");
    fuzz_write_sample_part(root, sample_write_levels);
    FuzzSeeds seeds;
    for (const char *level : {"yard", "hall"}) {
        std::vector<uint8_t> seed = cache_seed(root, level);
        if (!seed.empty())
            seeds.push_back(seed);
    }
    return seeds;
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads every matrix entry and looks the grid up at its corners, its centre
// and points far outside or not numbers at all.
void read_back()
{
    const size_t n = size_t(scene.first_count);
    volatile uint32_t sum = 0;
    if (scene.visibility)
        for (size_t k = 0; k < n * n; k++)
            sum = sum + scene.visibility[k];
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float *lo = scene.grid_min, *hi = scene.grid_max;
    const float points[][3] = {{lo[0], lo[1], lo[2]},
                               {hi[0], hi[1], hi[2]},
                               {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])},
                               {-inf, nan, inf},
                               {1e30f, -1e30f, 1e30f}};
    for (const float *p : points) {
        sum = sum + (scene_shadow_grid_sun_bit(&scene, p[0], p[1], p[2]) ? 1u : 0u);
        sum = sum + uint32_t(scene_shadow_grid_light_bit(&scene, 0, p[0], p[1], p[2], 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    scene_record_construct();
    fuzz_seed_corpus(argc, argv, make_seeds);
    level_path = fuzz_temp_dir("visibility_cache_fuzz") + "/level.vem";
    // One zone with three light slots, so the light lookups reach the grid.
    zone_mesh = mesh_new();
    meshgen_box(zone_mesh, 1.0f, 1.0f, 1.0f);
    zone_mesh->kind = 2;
    for (int32_t slot = 0; slot < 3; slot++)
        zone_mesh->slots[slot] = slot;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t length = std::min<size_t>(le32(data), size - 4);
    const std::string base = level_path.substr(0, level_path.size() - 4);
    fuzz_write_input(base + ".pvs", data + 4, length);
    if (size - 4 - length > 0)
        fuzz_write_input(base + ".shd", data + 4 + length, size - 4 - length);
    else
        std::remove((base + ".shd").c_str());

    // The scene has as many first-set objects as the matrix says, when that
    // is a count a scene can have.
    const int32_t n = length >= 4 ? int32_t(le32(data + 4)) : 0;
    scene.first_count = n >= 0 && n <= SCENE_MAX_OBJECTS ? n : 1;
    scene.first_set[0] = zone_mesh;
    scene_load_pvs_shd(&scene, level_path.c_str());
    read_back();
    scene_release_pvs_grid(&scene);
    scene.first_set[0] = nullptr;
    scene.first_count = 0;
    return 0;
}
