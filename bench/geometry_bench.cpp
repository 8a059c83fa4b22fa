// Face BSP building over a large mesh, its near-sphere query, and the
// point-in-volume test that world objects and characters run every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/crt_rand.h"
#include "geometry/bsp_volume.h"
#include "geometry/face_bsp.h"
#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"

namespace {

// A rolling terrain of n x n squares (2 n^2 faces) with a unit spacing.
Mesh *terrain(int n) {
    Mesh *mesh = mesh_new();
    // A grid of n squares a side has n + 1 points a side, and each square gives two triangles: n =
    // 224 makes 50,625 vertices and 100,352 faces.
    mesh_alloc(mesh, (n + 1) * (n + 1), 2 * n * n);
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            mesh->vertices[i * (n + 1) + j].pos = {static_cast<float>(i), 2.0f * sinf(i * 0.1f) * cosf(j * 0.13f),
                                                   static_cast<float>(j)};
    int f = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Vertices are stored row by row, so adding 1 steps one unit in z and adding n + 1
            // steps one unit in x. For n = 224, square (1, 0) has a = 225 and b = 450.
            int a = i * (n + 1) + j, b = a + n + 1;
            mesh_set_quad(mesh, f, a, b, b + 1, a + 1);
            // A quad fills two consecutive faces, so f ends at exactly the 2 n^2 faces allocated
            // above.
            f += 2;
        }
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
    mesh_clear_attributes(mesh);
    return mesh;
}

constexpr int kTerrainSide = 224;  // 100,352 faces

void BM_FaceBspBuildStatic(benchmark::State &state) {
    Mesh *mesh = terrain(kTerrainSide);
    for (auto _ : state) {
        // The mesh is shared by all iterations, but each one builds and destroys its own tree, so
        // the reported time includes the teardown.
        FaceBspTree tree;
        bsp_build_static(&tree, mesh);
        benchmark::DoNotOptimize(tree.root);
        bsp_tree_destroy(&tree);
    }
    state.counters["faces"] = mesh->face_count;
    mesh_destroy(mesh);
}
BENCHMARK(BM_FaceBspBuildStatic)->Unit(benchmark::kMillisecond);

void BM_FaceBspBuildGroups(benchmark::State &state) {
    Mesh *mesh = mesh_new();
    meshgen_sphere(mesh, 50.0f, 224);  // 99,904 faces, nearly one group each
    for (auto _ : state) {
        FaceBspTree tree;
        bsp_build_groups(&tree, mesh);
        benchmark::DoNotOptimize(tree.root);
        bsp_tree_destroy(&tree);
    }
    state.counters["faces"] = mesh->face_count;
    mesh_destroy(mesh);
}
BENCHMARK(BM_FaceBspBuildGroups)->Unit(benchmark::kMillisecond);

void BM_FaceBspCollectNearPlane(benchmark::State &state) {
    Mesh *mesh = terrain(kTerrainSide);
    FaceBspTree tree;
    bsp_build_static(&tree, mesh);
    Matrix4 placement;
    mat4_identity(&placement);
    float x = 0.0f;
    int64_t faces = 0;
    for (auto _ : state) {
        // The query point walks a slanted line over the terrain, with z at half of x. After about
        // 606 steps x passes 224 and goes back to 0, so a long run averages over many places
        // rather than one spot.
        x = x < kTerrainSide ? x + 0.37f : 0.0f;
        IntList *hits = bsp_collect_near_plane(&tree, x, 0.0f, x * 0.5f, 1.5f, &placement);
        faces += hits->count;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["faces_per_query"] = static_cast<double>(faces) / static_cast<double>(state.iterations());
    bsp_tree_destroy(&tree);
    mesh_destroy(mesh);
}
BENCHMARK(BM_FaceBspCollectNearPlane);

// A light volume as the face-patch builders make it: one half-space tree per
// patch, here the faces of a 32-sided prism around the light.
void BM_PointInsideVolume(benchmark::State &state) {
    BspVolume volume;
    bsp_volume_init(&volume);
    const int sides = 32;
    for (int k = 0; k < sides; k++) {
        // Sides are 11.25 degrees apart. For k = 8 the angle is 90 degrees, which gives a normal
        // of about (0, 0, 1) and a plane point of about (0, 0, 10).
        float a = 6.2831853f * k / sides;
        Vec3 n = {cosf(a), 0.0f, sinf(a)};
        List<BspPolygon> list;
        BspPolygon *p = list_node64_append(&list);
        p->normal = n;
        p->point = {n.x * 10.0f, 0.0f, n.z * 10.0f};
        // All three corners are the plane's point, so the triangle has no area; the half-space is
        // described by the normal and point set above.
        list_edge_append(&p->triangles, BspTriangle{{p->point, p->point, p->point}});
        list_append(&volume.trees, bsp_volume_build(&list));
        bsp_polygon_list_free(&list);
    }
    CrtRandom random;
    auto next = [&random] { return static_cast<float>(crt_rand_next(&random)) / CRT_RAND_MAX; };
    std::vector<Vec3> points(4096);
    // The points are drawn before the timed loop, so the random generator costs nothing there.
    // They spread over 24 x 24 units around a prism whose sides lie 10 from the axis, so they fall
    // on both sides of its planes.
    for (Vec3 &p : points) p = {next() * 24 - 12, next() * 4 - 2, next() * 24 - 12};
    size_t i = 0;
    int64_t inside = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division, which works because 4096 is a power of two:
        // 4096 & 4095 is 0. The mask and the vector's size must change together.
        const Vec3 &p = points[i++ & 4095];
        inside += bsp_point_inside_volume(&volume, p.x, p.y, p.z);
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(state.iterations());
    bsp_volume_free(&volume);
}
BENCHMARK(BM_PointInsideVolume);

}  // namespace

BENCHMARK_MAIN();
