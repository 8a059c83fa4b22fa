// Geometry operations at level scale: every static object of a level pooled
// into one builder through the welded merge (300,000 faces), then the welding
// and the coplanar merge of the pooled mesh. Reports time and the process's
// peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "geometry/mesh_builder.h"
#include "geometry/mesh_merge.h"
#include "geometry/mesh_primitives.h"
#include "geometry/mesh_weld.h"

namespace {

// 25,000 unit boxes side by side (50 x 50 x 10), 12 faces each.
constexpr int kSide = 50, kLayers = 10;

void pool_boxes(MeshBuilder *builder) {
    Mesh *box = mesh_new();
    meshgen_box(box, 1.0f, 1.0f, 1.0f);
    mesh_link_faces(box);
    mesh_compute_normals(box, -1);
    builder->vertex_count = 0;
    builder->face_count = 0;
    for (int y = 0; y < kLayers; y++)
        for (int x = 0; x < kSide; x++)
            for (int z = 0; z < kSide; z++) {
                box->position = {static_cast<float>(x), static_cast<float>(-y), static_cast<float>(z)};
                meshop_builder_merge_welded(box, builder, 0.01f);
            }
    mesh_destroy(box);
}

// The pooled boxes as one mesh.
Mesh *pooled_mesh() {
    MeshBuilder builder;
    meshop_builder_init_large(&builder);
    pool_boxes(&builder);
    Mesh *pooled = meshop_builder_to_mesh(&builder);
    meshop_builder_free(&builder);
    return pooled;
}

void report_memory(benchmark::State &state) {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PoolWelded(benchmark::State &state) {
    MeshBuilder builder;
    meshop_builder_init_large(&builder);
    for (auto _ : state) pool_boxes(&builder);
    state.counters["faces"] = builder.face_count;
    state.counters["vertices"] = builder.vertex_count;
    report_memory(state);
    meshop_builder_free(&builder);
}
BENCHMARK(BM_PoolWelded)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WeldPooled(benchmark::State &state) {
    // Unwelded: every face with corners of its own.
    Mesh *pooled = pooled_mesh();
    Mesh *loose = mesh_new();
    mesh_alloc(loose, pooled->face_count * 3, pooled->face_count);
    for (int32_t f = 0; f < pooled->face_count; f++)
        for (int k = 0; k < 3; k++) {
            loose->vertices[f * 3 + k] = pooled->vertices[pooled->faces[f].v[k]];
            loose->faces[f].v[k] = f * 3 + k;
        }
    for (auto _ : state) {
        Mesh *welded = mesh_weld_vertices(loose);
        state.counters["vertices"] = welded->vertex_count;
        mesh_destroy(welded);
    }
    state.counters["faces"] = loose->face_count;
    report_memory(state);
    mesh_destroy(loose);
    mesh_destroy(pooled);
}
BENCHMARK(BM_WeldPooled)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MergeCoplanarPooled(benchmark::State &state) {
    Mesh *pooled = pooled_mesh();
    mesh_compute_normals(pooled, -1);
    for (auto _ : state) {
        Mesh *merged = mesh_merge_coplanar(pooled);
        state.counters["result_faces"] = merged->face_count;
        mesh_destroy(merged);
    }
    state.counters["faces"] = pooled->face_count;
    report_memory(state);
    mesh_destroy(pooled);
}
BENCHMARK(BM_MergeCoplanarPooled)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
