// Loading the generated 50-room PACK32 level into a scene on the renderer
// (reported by step: the time spent up to each progress report), its section
// reading alone beside its peer (the file read and every DEFLATE stream in it
// inflated by zlib), and the zone-visibility computation of that level.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/deflate.h"
#include "bench_renderer.h"
#include "render/lightmap_atlas.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/zone_visibility.h"
#include "tests/support/zlib_oracle.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a full level load split by progress step, the section reading alone, the same DEFLATE
// streams through zlib and through the engine's inflater, and the visibility computation. They
// share one generated level file, written on the first call of level_path(), which also records
// where its packed streams lie. The benchmarks that use a scene share one too, so each empties it
// again before the next load or benchmark. The step table is fed by on_progress() while the load
// benchmark has it installed.
Clock::time_point g_step_start;
std::string g_step;
std::map<std::string, double> g_step_seconds;

// A report names the step that begins, so the time since the previous report goes to the previous
// name. With "a" reported at 0 s and "b" at 2 s, "a" gets 2 s. An empty name means no step is
// open, and a name reported twice adds up.
void on_progress(const char *text, float) {
    const Clock::time_point now = Clock::now();
    if (!g_step.empty()) g_step_seconds[g_step] += std::chrono::duration<double>(now - g_step_start).count();
    g_step = text;
    g_step_start = now;
}

// Offsets in these spans index the level file's bytes, and the list stays empty until level_path()
// has run.
std::vector<SceneWriterPackedSpan> g_spans;  // the level file's DEFLATE streams

std::string level_path() {
    static std::string path;
    if (path.empty()) {
        path = "/tmp/brimholt_bench_rooms50.vem";
        // Recording is switched on for this one write only, so the spans describe this file and no
        // other.
        scene_writer_packed_spans = &g_spans;
        const std::vector<uint8_t> bytes = scene_write_file(scene_sample_rooms(50));
        scene_writer_packed_spans = nullptr;
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    return path;
}

// The renderer is asked for once and may be null, so benchmarks that load through it must check it
// first.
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
    // The function can run several times with growing iteration counts; sums left from an earlier
    // run would be divided by the wrong count below.
    g_step_seconds.clear();
    s->progress_callback = on_progress;
    for (auto _ : state) {
        g_step.clear();
        bool ok = false;
        const bool lit = scene_load(s, path.c_str(), 0x2C, &ok);
        // Closes the last step, which no further report would end, and leaves no step open, so the
        // release below is not charged to one.
        on_progress("", 1.0f);
        if (!ok || !lit) state.SkipWithError("the level does not load");
        // Emptying the scene is untimed but needed, so that every iteration loads into an empty
        // one.
        state.PauseTiming();
        scene_release_all(s, 1);
        r3d_lightmaps_free_all(s->renderer);
        state.ResumeTiming();
    }
    // Later loads, such as the one for the visibility benchmark, must not add to the step table.
    s->progress_callback = nullptr;
    // Totals become milliseconds per load: 3 s over 10 iterations shows as 300.
    for (const auto &step : g_step_seconds)
        state.counters["ms " + step.first] = benchmark::Counter(step.second * 1000.0 / double(state.iterations()));
}

// Asking for the path creates the file if need be. A file that cannot be opened or is read short
// gives an empty vector, which callers can test.
std::vector<uint8_t> read_level_file() {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(level_path().c_str(), "rb");
    if (!f) return bytes;
    fseek(f, 0, SEEK_END);
    bytes.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    fclose(f);
    return bytes;
}

// The scene reader's share of the load: the file read and its sections
// decoded, before any renderer work.
void BM_SceneReadSectionsRooms50(benchmark::State &state) {
    SceneRecord *s = bench_scene();
    for (auto _ : state) {
        const std::vector<uint8_t> file = read_level_file();
        const bool ok = scene_read_file(s, file.data(), file.size(), 0x2C, nullptr);
        if (!ok) state.SkipWithError("the level does not read");
        state.PauseTiming();
        scene_file_release_contents(s);
        state.ResumeTiming();
    }
}

// The peer: the same file read and every DEFLATE stream in it inflated by
// zlib. Both coders are checked to give the same bytes first.
void BM_ZlibInflateStreamsRooms50(benchmark::State &state) {
    // This has to come before the check of g_spans, since reading the file is what causes the
    // spans to be recorded.
    const std::vector<uint8_t> file = read_level_file();
    if (g_spans.empty() || file.empty()) {
        state.SkipWithError("no streams recorded");
        return;
    }
    size_t raw_total = 0;
    for (const SceneWriterPackedSpan &span : g_spans) {
        std::vector<uint8_t> theirs, ours(span.raw_size);
        bool ok = false;
        // Agreement means that both coders succeed, the engine's returns the recorded size, and
        // the bytes are equal.
        const size_t n = pack_inflate(file.data() + span.offset, span.length, ours.data(), ours.size(), &ok);
        if (!zlib_raw_inflate(file.data() + span.offset, span.length, span.raw_size, &theirs) || !ok ||
            n != span.raw_size || theirs != ours) {
            state.SkipWithError("the coders disagree on a stream");
            return;
        }
        raw_total += span.raw_size;
    }
    std::vector<uint8_t> out;
    z_stream z{};
    // Negative window bits select raw DEFLATE, without zlib header or checksum, with a 32 KB
    // window.
    inflateInit2(&z, -15);
    for (auto _ : state) {
        // Read again in each iteration, so that the time compares with the section reading, which
        // includes the file read.
        const std::vector<uint8_t> bytes = read_level_file();
        for (const SceneWriterPackedSpan &span : g_spans) {
            out.resize(span.raw_size);
            // Resetting keeps the allocated state, so the loop does not pay for a new set-up per
            // stream.
            inflateReset(&z);
            z.next_in = const_cast<Bytef *>(bytes.data() + span.offset);
            z.avail_in = uInt(span.length);
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // The output has exactly the recorded size, so a single call must reach the stream's
            // end; any other result is an error.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib fails on a stream");
            benchmark::DoNotOptimize(out.data());
        }
    }
    inflateEnd(&z);
    state.counters["streams"] = double(g_spans.size());
    state.counters["raw MB"] = double(raw_total) / 1e6;
}

// The same read and streams inflated by the engine's own coder: the reader's
// share that is the inflater's.
void BM_OurInflateStreamsRooms50(benchmark::State &state) {
    // Called for its side effect of recording the spans, which matters when this benchmark is run
    // alone.
    level_path();
    if (g_spans.empty()) {
        state.SkipWithError("no streams recorded");
        return;
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = read_level_file();
        for (const SceneWriterPackedSpan &span : g_spans) {
            // One buffer serves all streams, so once it has grown to the largest, resizing
            // allocates nothing more.
            out.resize(span.raw_size);
            bool ok = false;
            if (pack_inflate(bytes.data() + span.offset, span.length, out.data(), out.size(), &ok) != span.raw_size || !ok)
                state.SkipWithError("a stream does not inflate");
            benchmark::DoNotOptimize(out.data());
        }
    }
}

// The level is loaded once, untimed, and its visibility is recomputed on the same scene in each
// iteration. The grid and the level are released only after the loop.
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
BENCHMARK(BM_SceneReadSectionsRooms50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateStreamsRooms50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurInflateStreamsRooms50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneComputeVisibilityRooms50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
