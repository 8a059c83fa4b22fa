// Loading the generated 50-room PACK32 level into a scene on the renderer
// (reported by step: the time spent up to each progress report), and the
// zone-visibility computation of that level.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_renderer.h"
#include "render/lightmap_atlas.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/zone_visibility.h"
#include "tools/scene_writer/sample_data.h"
#include "tools/scene_writer/scene_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_step_start;
std::string g_step;
std::map<std::string, double> g_step_seconds;

void on_progress(const char *text, float) {
    const Clock::time_point now = Clock::now();
    if (!g_step.empty()) g_step_seconds[g_step] += std::chrono::duration<double>(now - g_step_start).count();
    g_step = text;
    g_step_start = now;
}

std::string level_path() {
    static std::string path;
    if (path.empty()) {
        path = "/tmp/brimholt_bench_rooms50.vem";
        const std::vector<uint8_t> bytes = scene_write_file(scene_sample_rooms(50));
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    return path;
}

SceneRecord *bench_scene() {
    static SceneRecord *s = nullptr;
    if (!s) {
        s = scene_record_construct();
        s->renderer = bench_renderer(256);
        s->plant_mode = 1;
    }
    return s;
}

void BM_SceneLoadRooms50(benchmark::State &state) {
    SceneRecord *s = bench_scene();
    if (!s->renderer) {
        state.SkipWithError("no device");
        return;
    }
    const std::string path = level_path();
    g_step_seconds.clear();
    s->progress_callback = on_progress;
    for (auto _ : state) {
        g_step.clear();
        bool ok = false;
        const bool lit = scene_load(s, path.c_str(), 0x2C, &ok);
        on_progress("", 1.0f);
        if (!ok || !lit) state.SkipWithError("the level does not load");
        state.PauseTiming();
        scene_release_all(s, 1);
        r3d_lightmaps_free_all(s->renderer);
        state.ResumeTiming();
    }
    s->progress_callback = nullptr;
    for (const auto &step : g_step_seconds)
        state.counters["ms " + step.first] = benchmark::Counter(step.second * 1000.0 / double(state.iterations()));
}

void BM_ZoneComputeVisibilityRooms50(benchmark::State &state) {
    SceneRecord *s = bench_scene();
    if (!s->renderer) {
        state.SkipWithError("no device");
        return;
    }
    bool ok = false;
    scene_load(s, level_path().c_str(), 0x2C, &ok);
    if (!ok) state.SkipWithError("the level does not load");
    for (auto _ : state) {
        zone_compute_visibility(s, 3, 75.0f);
        benchmark::DoNotOptimize(s->visibility);
    }
    scene_release_pvs_grid(s);
    scene_release_all(s, 1);
    r3d_lightmaps_free_all(s->renderer);
}

BENCHMARK(BM_SceneLoadRooms50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneComputeVisibilityRooms50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
