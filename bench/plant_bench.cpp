// Procedural plants, lightning arcs and the light projection: the growth of
// one distinct plant by its top level, the strip of one arc and the draw pass
// of 50 arcs, and one projection over a 5,000-face collider. No peer library
// does this work; the figures track the engine against itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/crt_rand.h"
#include "base/random_table.h"
#include "bench/bench_renderer.h"
#include "geometry/face_bsp.h"
#include "geometry/mesh.h"
#include "physics/physics_collider.h"
#include "render/draw_light_projection.h"
#include "render/renderer_services.h"
#include "render/transforms_lights.h"
#include "scene/bolt_arcs.h"
#include "scene/plant_generate.h"
#include "scene/plant_records.h"

namespace {

RendererState *renderer() {
    static bool installed = false;
    if (!installed) {
        r3d_install_services();
        installed = true;
    }
    return bench_renderer(64);
}

PlantParams tree(int32_t top_level) {
    PlantParams p = {};
    p.top_level = top_level;
    p.length_ratio = 0.7f;
    p.radius_ratio = 0.05f;
    p.branching = 0.3f;  // two children a branch
    p.leaf_size = 0.3f;
    p.side_base = 12.0f;
    p.spread = 45.0f;
    p.start_fraction = 0.3f;
    p.size = 3.0f;
    p.cluster_level = top_level;
    return p;
}

// Grows the near form of one distinct plant per iteration (the loader's work
// for a plant that borrows from none), render objects included.
void BM_PlantGrowth(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    crt_srand(1);
    random_table_init();
    PlantParams p = tree(static_cast<int32_t>(state.range(0)));
    PlantGrowth growth;
    plant_growth_from_params(&growth, p);
    {
        // The first growth compiles the four plant effects: not timed.
        PlantInstance warm;
        plant_instance_init(&warm);
        warm.renderer = s;
        plant_generate(&growth, &warm, p.size, 0);
        plant_free_instance_all(&warm);
    }
    int64_t vertices = 0, faces = 0;
    for (auto _ : state) {
        PlantInstance instance;
        plant_instance_init(&instance);
        instance.renderer = s;
        plant_generate(&growth, &instance, p.size, 0);
        vertices += instance.vertex_total;
        faces += instance.face_total;
        state.PauseTiming();
        plant_free_instance_all(&instance);
        state.ResumeTiming();
    }
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
    state.counters["faces/s"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsRate);
    state.counters["faces"] = static_cast<double>(faces) / static_cast<double>(state.iterations());
    random_table_release();
}
BENCHMARK(BM_PlantGrowth)->DenseRange(4, 9)->Unit(benchmark::kMillisecond);

// The strip of one arc: 65 displacement steps and 64 placed vertices.
void BM_BoltBuildStrip(benchmark::State &state) {
    crt_srand(1);
    bolt_init();
    const float start[3] = {0, -1, 0}, end[3] = {6, -2, 3};
    for (auto _ : state) {
        bolt_build_strip(start, end, 1.0f);
        benchmark::DoNotOptimize(bolt_strip_mesh.vertices[63].pos.x);
    }
    state.SetItemsProcessed(state.iterations());
    bolt_release();
}
BENCHMARK(BM_BoltBuildStrip);

// One draw pass of 50 arcs through the device (CPU time of the pass; the
// arcs are put back after each pass so that none fades out).
void BM_BoltDrawAll50(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    crt_srand(1);
    bolt_init();
    bolt_arcs.count = 0;
    for (int i = 0; i < 50; i++) {
        const float start[3] = {static_cast<float>(i % 10) - 5.0f, -1.0f, 8.0f + static_cast<float>(i / 10)};
        const float end[3] = {start[0] + 2.0f, -2.0f, start[2] + 1.0f};
        bolt_add(start, end, i);
    }
    const BoltArcTable kept = bolt_arcs;
    r3d_set_projection(s);
    r3d_begin_frame(s);
    for (auto _ : state) {
        bolt_draw_all(64.0f);
        state.PauseTiming();
        bolt_arcs = kept;
        state.ResumeTiming();
    }
    r3d_end_frame(s);
    state.SetItemsProcessed(state.iterations() * 50);
    bolt_arcs.count = 0;
    bolt_release();
}
BENCHMARK(BM_BoltDrawAll50)->Unit(benchmark::kMicrosecond);

// A field of 50 x 50 separate unit squares facing up: 5,000 faces in 2,500
// groups.
Mesh *field() {
    const int n = 50;
    Mesh *m = mesh_new();
    mesh_alloc(m, 4 * n * n, 2 * n * n);
    for (int q = 0; q < n * n; q++) {
        float x = static_cast<float>(q % n) - n * 0.5f, z = static_cast<float>(q / n) - n * 0.5f;
        const float corner[4][2] = {{x, z}, {x + 0.9f, z}, {x + 0.9f, z + 0.9f}, {x, z + 0.9f}};
        for (int k = 0; k < 4; k++) {
            m->vertices[4 * q + k].pos = {corner[k][0], 0.0f, corner[k][1]};
            m->vertices[4 * q + k].uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
            m->vertices[4 * q + k].uv[1] = k >= 2 ? 1.0f : 0.0f;
        }
        mesh_set_quad(m, 2 * q, 4 * q + 3, 4 * q + 2, 4 * q + 1, 4 * q);
    }
    mesh_link_faces(m);
    mesh_compute_normals(m, -1);
    return m;
}

// One projection of a 3 x 3 square from a light 100 above: every group a
// candidate (flags 1), or the face tree's query (flags 5). The batches are
// kept ("S2" 0), so the time is the projection's own.
void BM_LightProjection5000(benchmark::State &state) {
    RendererState *s = renderer();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    Mesh *m = field();
    MeshCollider collider;
    phys_collider_init(&collider, m);
    r3d_set_option(s, "S2", 0);
    r3d_light_define_point(s, 0, 0.0f, -100.0f, 0.0f, 1, 1, 1, 0, 1000);
    const int32_t flags = static_cast<int32_t>(state.range(0));
    int64_t triangles = 0;
    for (auto _ : state) {
        r3d_draw_light_projection(0, s, 0.0f, 0.0f, 0.0f, 1.5f, 1.5f, &collider, flags);
        triangles += s->projection_object->index_count / 3;
    }
    state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(state.iterations());
    bsp_tree_destroy(&collider.face_tree);
    mesh_destroy(m);
}
BENCHMARK(BM_LightProjection5000)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
