// Lighting of the generated level of 50 rooms (a light in every other room):
// the sun and light volumes, and the lightmaps of every room in plain and in
// soft mode, counted in texels computed (n x n per face group).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_renderer.h"
#include "geometry/bsp_volume.h"
#include "geometry/mesh_copy.h"
#include "render/lightmap_atlas.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_light_volumes.h"
#include "scene/scene_lightmap_compute.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_lights.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "tools/writers/sample_data.h"

namespace {

constexpr int32_t ROOMS = 50;

// Reads the level into the scene with its lights in the renderer, links the
// rooms and assigns their lights, as the loader does before lighting.
bool load_level(RendererState *r) {
    static bool constructed = false;
    if (!constructed) {
        scene_record_construct();
        constructed = true;
    }
    scene_file_release_contents(&scene);
    scene.renderer = r;
    r->light_count = 0;
    std::vector<uint8_t> file = scene_write_file(scene_sample_rooms(ROOMS));
    SceneRendererUpload upload;
    upload.scene = &scene;
    SceneFileSink sink = scene_renderer_sink(&upload);
    if (!scene_read_file(&scene, file.data(), file.size(), 0, &sink)) return false;
    r->light_count = scene.light_count;  // the loader's step
    for (int32_t i = 0; i < scene.first_count; i++) mesh_apply_own_transform(scene.first_set[i]);
    zone_build_links(&scene);
    scene_assign_lights(&scene);
    scene.random_occlusion = 0;
    return r->light_count == ROOMS / 2;
}

void build_volumes() {
    scene_build_face_patches(&scene, 1);
    for (int32_t l = 0; l < scene.renderer->light_count; l++) scene_build_face_patches_at(&scene, l, 1.0f);
}

void BM_LightVolumes(benchmark::State &state) {
    RendererState *r = bench_renderer(64);
    if (!r || !load_level(r)) {
        state.SkipWithError("no renderer or level");
        return;
    }
    for (auto _ : state) {
        build_volumes();
        benchmark::DoNotOptimize(scene.light_volumes[0].trees.count);
    }
    // Every lit room's walls shadow the rooms beyond: its volume has trees.
    if (scene.light_volumes[0].trees.count == 0) state.SkipWithError("empty light volume");
    state.SetItemsProcessed(int64_t(state.iterations()) * (1 + r->light_count));
    scene_file_release_contents(&scene);
}

void BM_Lightmaps(benchmark::State &state) {
    RendererState *r = bench_renderer(64);
    if (!r || !load_level(r)) {
        state.SkipWithError("no renderer or level");
        return;
    }
    scene.soft_shadows = uint8_t(state.range(0));
    build_volumes();
    const int64_t n = scene.lightmap_size;
    int64_t texels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lightmap_recreate_textures(&scene);
        state.ResumeTiming();
        for (int32_t i = 0; i < scene.first_count; i++) scene_compute_object_lightmaps(&scene, i);
        state.PauseTiming();
        for (int32_t i = 0; i < scene.first_count; i++) {
            int32_t groups = 0;
            const Mesh *m = scene.first_set[i];
            for (int32_t f = 0; f < m->face_count; f++) groups = std::max(groups, m->faces[f].group);
            texels += groups * n * n;
        }
        state.ResumeTiming();
    }
    // Eight blocks per group after the eight base blocks.
    if (r->lightmap_blocks.count <= 8) state.SkipWithError("no lightmap blocks");
    state.SetItemsProcessed(texels);
    state.counters["texels/s"] = benchmark::Counter(double(texels), benchmark::Counter::kIsRate);
    r3d_lightmaps_free_all(r);
    scene_file_release_contents(&scene);
}

}  // namespace

BENCHMARK(BM_LightVolumes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lightmaps)->ArgName("soft")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
