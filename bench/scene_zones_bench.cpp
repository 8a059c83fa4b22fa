// Zone links of a generated level of N rooms (each room with its vertices
// placed, as the loader leaves them), and the path-depth search that the light
// assignment runs per light and object on a dense link graph.
#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/mesh_copy.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "tools/writers/sample_data.h"

namespace {

void construct_once() {
    static bool constructed = false;
    if (!constructed) {
        scene_record_construct();
        constructed = true;
    }
}

void BM_ZoneBuildLinks(benchmark::State &state) {
    construct_once();
    std::vector<uint8_t> file = scene_write_file(scene_sample_rooms(int32_t(state.range(0))));
    if (!scene_read_file(&scene, file.data(), file.size(), 0, nullptr)) {
        state.SkipWithError("the level does not read");
        return;
    }
    for (int32_t i = 0; i < scene.first_count; i++) mesh_apply_own_transform(scene.first_set[i]);
    for (auto _ : state) {
        zone_build_links(&scene);
        benchmark::DoNotOptimize(scene.zone_links[0].count);
    }
    // A row of rooms: every inner room links to its two neighbours.
    if (scene.first_count > 2 && scene.zone_links[1].count != 2) state.SkipWithError("unexpected links");
    state.SetItemsProcessed(int64_t(state.iterations()) * scene.first_count);
    scene_file_release_contents(&scene);
}

// n objects, each linked to the next 64 around a ring: 128 links each.
void BM_ZonePathDepthDense(benchmark::State &state) {
    construct_once();
    const int32_t n = 256;
    for (int32_t i = 0; i < n; i++) scene.first_set[i] = mesh_new();
    scene.first_count = n;
    zone_links_clear(&scene);
    for (int32_t i = 0; i < n; i++)
        for (int32_t k = 1; k <= 64; k++) {
            ZoneLinkList &a = scene.zone_links[i], &b = scene.zone_links[(i + k) % n];
            a.zone[a.count++] = (i + k) % n;
            b.zone[b.count++] = i;
        }
    int32_t target = 0;
    for (auto _ : state) {
        target = (target + 37) % n;
        benchmark::DoNotOptimize(zone_path_depth(&scene, -1, 0, target, 1));
    }
    for (int32_t i = 0; i < n; i++) {
        mesh_destroy(scene.first_set[i]);
        scene.first_set[i] = nullptr;
    }
    scene.first_count = 0;
    zone_links_clear(&scene);
}

}  // namespace

BENCHMARK(BM_ZoneBuildLinks)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZonePathDepthDense)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
