// The renderer core's hot paths: an interface frame of batched text-glyph
// quads (queue and flush), the redundant state changes the passes make, and
// the option lookups every draw does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/bench_renderer.h"
#include "render/batch2d.h"
#include "render/device.h"
#include "render/render_states.h"
#include "render/renderer_state.h"

namespace {

RendererState *renderer() { return bench_renderer(64); }

// Glyph-sized quads laid out in rows of 60, as a screen of text queues them.
void queue_glyphs(RendererState *s, int count) {
    for (int i = 0; i < count; i++)
        r3d_quad_add(s, (float)(i % 60), (float)(i / 60 % 60), 4, 6, 0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 1, 1);
}

// 1,000 glyph-sized quads a frame, as a screen of text queues them, drawn and presented.
void BM_BatchedGlyphQuads(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    // One whole frame per iteration: the driver only lets go of the queued
    // batches when the frame is presented, so memory stays flat.
    for (auto _ : state) {
        if (!r3d_begin_frame(s))
            continue;
        queue_glyphs(s, 1000);
        r3d_end_frame(s);
        s->device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}
BENCHMARK(BM_BatchedGlyphQuads)->Unit(benchmark::kMicrosecond);

// The queueing alone, without the draw: what the CPU pays per glyph.
void BM_QueueGlyphQuadsOnly(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    for (auto _ : state) {
        queue_glyphs(s, 250);
        benchmark::DoNotOptimize(s->quad_batch);
        s->quad_count = 0;
    }
    state.SetItemsProcessed(state.iterations() * 250);
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}
BENCHMARK(BM_QueueGlyphQuadsOnly);

// The state changes of a pass preset and an object's blend, depth and cull.
void BM_PassStateChanges(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
        r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
        r3d_set_state(s, R3D_STATE_DEPTH, R3D_CMP_LESS_EQUAL);
        r3d_set_state(s, R3D_STATE_CULL, R3D_CULL_CW);
        r3d_set_state(s, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
        r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_OFF);
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_PassStateChanges);

// Looking up an option near the end of the list, as the draws read "d" or
// "Pixel Shaders 2.0".
void BM_OptionLookup(benchmark::State &state) {
    static RendererState options_only;
    r3d_globals_init(&options_only);
    for (auto _ : state)
        benchmark::DoNotOptimize(r3d_option_value(&options_only, R3D_OPT_PIXEL_SHADERS_20));
}
BENCHMARK(BM_OptionLookup);

} // namespace

BENCHMARK_MAIN();
