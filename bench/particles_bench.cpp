// Particle throughput: one update of 1,000 live particles, the screen-quad path
// for 1,000 particles, and the mesh build of 4,096 (the exchange sort included).
// No peer: the work is the game's own.
#include <benchmark/benchmark.h>

#include "base/crt_rand.h"
#include "base/matrix.h"
#include "bench/bench_renderer.h"
#include "gamerender/particle_draw.h"
#include "render/transforms_lights.h"
#include "world/particles.h"

namespace {

// n particles of kinds 0-2 in front of the eye, with lives long enough to
// survive the timed updates, spread over eight textures.
void fill(ParticleSystem *system, int32_t n) {
    crt_srand(7);
    system->count = 0;
    // Nothing leaves during the timed updates.
    system->rise_limit = -1.0e30f;
    for (int32_t i = 0; i < n && i < system->capacity; i++) {
        Particle &p = system->items[system->count++];
        p = Particle{};
        p.kind = i % 3;
        p.texture_key = 1000 + crt_rand() % 8;
        for (int k = 0; k < 3; k++) {
            p.position[k] = (float)(crt_rand() % 200 - 100) * 0.05f;
            p.start_colour[k] = 1.0f;
        }
        p.position[2] += 20.0f;
        p.size = p.start_size = 1.0f;
        p.life = 1.0e9f;
    }
}

void BM_ParticleUpdate1000(benchmark::State &state) {
    ParticleSystem system;
    particle_system_init(&system, 1000, nullptr);
    fill(&system, 1000);
    for (auto _ : state) {
        particle_update(&system, 1.0f);
        benchmark::DoNotOptimize(system.items);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    if (system.count != 1000)
        state.SkipWithError("particles were removed");
    particle_system_release(&system);
}
BENCHMARK(BM_ParticleUpdate1000);

void BM_ParticleQuadPath1000(benchmark::State &state) {
    RendererState *s = bench_renderer(256);
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    ParticleSystem system;
    particle_system_init(&system, 1000, s);
    fill(&system, 1000);
    r3d_set_projection(s);
    Matrix4 m;
    mat4_identity(&m);
    r3d_set_world_matrix(s, m.m);
    r3d_set_view_matrix(s, m.m);
    for (auto _ : state) {
        if (r3d_begin_frame(s)) {
            particle_draw(&system, 256.0f);
            r3d_end_frame(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    particle_system_release(&system);
}
BENCHMARK(BM_ParticleQuadPath1000)->Unit(benchmark::kMicrosecond);

void BM_ParticleMeshBuild4096(benchmark::State &state) {
    RendererState *s = bench_renderer(256);
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    ParticleSystem system;
    particle_system_init(&system, 4096, s);
    for (auto _ : state) {
        state.PauseTiming();
        fill(&system, 4096);
        state.ResumeTiming();
        particle_build_quad_mesh(&system);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
    particle_system_release(&system);
}
BENCHMARK(BM_ParticleMeshBuild4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
