// Set-up cost of a world object's collision shape: the oriented-box tree over
// a 10,000-face mesh (levels 0 is the game's single leaf box; deeper trees
// show the cost per level) and the mesh cell grid of a shape-6 body.
#include <benchmark/benchmark.h>

#include <cmath>

#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_body.h"
#include "physics/physics_cell_grid.h"
#include "physics/physics_obb_tree.h"

namespace {

// A rolling 50 x 100 terrain patch: exactly 10,000 faces.
Mesh *terrain_patch() {
    const int nx = 50, nz = 100;
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, (nx + 1) * (nz + 1), 2 * nx * nz);
    for (int i = 0; i <= nx; i++)
        for (int j = 0; j <= nz; j++)
            mesh->vertices[i * (nz + 1) + j].pos = {0.1f * i, 0.5f * sinf(i * 0.2f) * cosf(j * 0.13f), 0.1f * j};
    int f = 0;
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < nz; j++) {
            int a = i * (nz + 1) + j, b = a + nz + 1;
            mesh_set_quad(mesh, f, a, b, b + 1, a + 1);
            f += 2;
        }
    mesh_link_faces(mesh);
    return mesh;
}

// A closed round object of 9,940 faces.
Mesh *boulder() {
    Mesh *mesh = mesh_new();
    meshgen_sphere(mesh, 2.0f, 71);
    return mesh;
}

Mesh *make(int which) { return which == 0 ? terrain_patch() : boulder(); }

// Checks the tree before timing: as many leaves as counted, and every vertex
// inside the root box.
bool tree_is_sound(const ObbNode *root, const Mesh *mesh) {
    if (!root || root->leaf_count < 1) return false;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 &p = mesh->vertices[i].pos;
        const Vec3 d = {p.x - root->centre.x, p.y - root->centre.y, p.z - root->centre.z};
        const float h[3] = {root->half_extents.x, root->half_extents.y, root->half_extents.z};
        for (int k = 0; k < 3; k++) {
            const Vec3 &a = root->axes[k];
            if (fabsf(d.x * a.x + d.y * a.y + d.z * a.z) > h[k] + 1e-3f) return false;
        }
    }
    return true;
}

// Args: mesh (0 terrain, 1 boulder), levels.
void BM_ObbTreeBuild(benchmark::State &state) {
    Mesh *mesh = make(static_cast<int>(state.range(0)));
    const int32_t levels = static_cast<int32_t>(state.range(1));
    ObbBuildContext context;
    ObbNode *check = phys_obb_tree_build(&context, mesh, 0, levels);
    if (!tree_is_sound(check, mesh)) state.SkipWithError("tree does not hold the mesh");
    state.counters["leaves"] = check ? check->leaf_count : 0;
    phys_free_shape_tree(check);
    for (auto _ : state) {
        // As the game does: every face group to 0, then the build.
        for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 0;
        ObbNode *root = phys_obb_tree_build(&context, mesh, 0, levels);
        benchmark::DoNotOptimize(root);
        phys_free_shape_tree(root);
    }
    state.counters["faces"] = mesh->face_count;
    mesh_destroy(mesh);
}
BENCHMARK(BM_ObbTreeBuild)
    ->ArgNames({"mesh", "levels"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({1, 8})
    ->Unit(benchmark::kMicrosecond);

void BM_CellGridBuild(benchmark::State &state) {
    Mesh *mesh = make(static_cast<int>(state.range(0)));
    ShapeCellGrid *check = phys_build_mesh_cell_grid(mesh);
    if (!check || check->cells_x < 1) state.SkipWithError("no grid");
    delete check;
    for (auto _ : state) {
        ShapeCellGrid *grid = phys_build_mesh_cell_grid(mesh);
        benchmark::DoNotOptimize(grid);
        delete grid;
    }
    state.counters["faces"] = mesh->face_count;
    mesh_destroy(mesh);
}
BENCHMARK(BM_CellGridBuild)->ArgName("mesh")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
