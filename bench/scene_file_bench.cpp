// Reading a level of N rooms (lighting geometry, lightmaps, objects) from
// memory in the plain and the "PACK32!" forms: the scene reader's share of a
// level load, before any renderer work.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"
#include "tools/writers/sample_data.h"

namespace {

void read_rooms(benchmark::State &state, bool pack32) {
    static bool constructed = false;
    if (!constructed) {
        scene_record_construct();
        constructed = true;
    }
    SceneFileDescription d = scene_sample_rooms(int32_t(state.range(0)));
    if (!pack32) {
        d.header.pack_mode = 0;
        d.header.filter_kind = 0;
        d.header.version = 2;
        d.header.second_set_version = 1;
    }
    std::vector<uint8_t> file = scene_write_file(d);
    for (auto _ : state) {
        bool ok = scene_read_file(&scene, file.data(), file.size(), 0, nullptr);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the level does not read");
        scene_file_release_contents(&scene);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_SceneReadPlain(benchmark::State &state) { read_rooms(state, false); }
void BM_SceneReadPack32(benchmark::State &state) { read_rooms(state, true); }

BENCHMARK(BM_SceneReadPlain)->Arg(16)->Arg(256);
BENCHMARK(BM_SceneReadPack32)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
