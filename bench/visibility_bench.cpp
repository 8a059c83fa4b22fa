// The per-frame visibility walk over a generated level of 500 zones (a grid
// of rooms with open zones between them, each room seeing its neighbours)
// and 2,048 world objects, with the camera inside a room and inside an open
// zone. No peer: the walk is the game's own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/crt_rand.h"
#include "base/matrix.h"
#include "gamerender/visibility.h"
#include "geometry/mesh.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "world/camera.h"
#include "world/static_arrays.h"

namespace {

// Zones are numbered row by row, gz * GRID + gx, which gives indices 0 to 499.
constexpr int GRID = 25, ROWS = 20, ZONES = GRID * ROWS, OBJECTS = 2048;
constexpr float CELL = 20.0f;

// Both benchmarks share the global scene, so the level is built once and kept until the process
// ends.
void build_level() {
    static bool built = false;
    if (built)
        return;
    built = true;
    // A fixed seed puts the objects in the same places on every run, so timings stay comparable.
    crt_srand(3);
    for (int i = 0; i < ZONES; i++) {
        Mesh *m = mesh_new();
        const int gx = i % GRID, gz = i / GRID;
        const float x0 = gx * CELL, z0 = gz * CELL;
        // Every fourth cell along a row or column is an open zone, 125 of the 500.
        m->kind = (gx + gz) % 4 == 0 ? MESH_KIND_ZONE : MESH_KIND_ORDINARY;
        // This box is ordered as min and max per axis, unlike box_b below, which holds three
        // minima and then three maxima.
        const float box[6] = {x0, x0 + CELL, -6.0f, 0.0f, z0, z0 + CELL};
        for (int k = 0; k < 6; k++)
            m->box[k] = box[k];
        m->position = {x0 + CELL / 2, -3.0f, z0 + CELL / 2};
        scene.first_set[i] = m;
    }
    scene.first_count = ZONES;
    // One byte per pair of zones, zeroed by the trailing parentheses. Row i holds what zone i
    // sees.
    scene.visibility = new uint8_t[(size_t)ZONES * ZONES]();
    for (int i = 0; i < ZONES; i++)
        for (int dz = -2; dz <= 2; dz++)
            for (int dx = -2; dx <= 2; dx++) {
                const int gx = i % GRID + dx, gz = i / GRID + dz;
                // Without the gx test, a step right from zone 24 would land on zone 25, at the far
                // end of the next row. An inner zone marks 25 cells including itself, a corner
                // zone 9.
                if (gx >= 0 && gx < GRID && gz >= 0 && gz < ROWS)
                    scene.visibility[(size_t)i * ZONES + gz * GRID + gx] = 1;
            }
    for (int i = 0; i < OBJECTS; i++) {
        Mesh *o = mesh_new();
        const float x = (float)(crt_rand() % (int)(GRID * CELL)), z = (float)(crt_rand() % (int)(ROWS * CELL));
        o->position = {x, -1.0f, z};
        // Positions are whole numbers below 500 and 400, so the index stays in range: x = 499, z =
        // 399 gives 19 * 25 + 24 = 499.
        o->zone = (int)(z / CELL) * GRID + (int)(x / CELL);
        const float half[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        for (int k = 0; k < 6; k++)
            o->box_b[k] = half[k];
        scene.second_set[i] = o;
        // Body i belongs to object i of second_set, so its matrix and position must agree with
        // that mesh.
        mat4_identity(&wo_bodies[i].world_matrix);
        mat4_translate(&wo_bodies[i].world_matrix, x, -1.0f, z);
        wo_bodies[i].position = o->position;
    }
    scene.second_count = OBJECTS;
}

// The eye 6 units behind the target, looking at it; a 60-degree projection.
void look_at(Vec3 target) {
    RendererState *r = &renderer_state;
    r->near_z = 0.1f;
    const Vec3 eye = {target.x, target.y - 1.0f, target.z - 6.0f};
    Vec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    vec3_normalize(&d);
    mat4_look_along(&r->view, eye, d);
    mat4_identity(&r->projection);
    // f is about 1.732, and the depth terms map distance 0.1 to 0 and 200 to 1.
    const float f = 1.0f / std::tan(3.14159265f / 6.0f), zf = 200.0f, zn = 0.1f;
    r->projection.m[0] = r->projection.m[5] = f;
    r->projection.m[10] = zf / (zf - zn);
    r->projection.m[11] = 1.0f;
    r->projection.m[14] = -zn * zf / (zf - zn);
    r->projection.m[15] = 0.0f;
    // The window edges at distance 1, about 0.577 each way, have to match the projection above.
    view_window[0] = -1.0f / f, view_window[1] = 1.0f / f, view_window[2] = -1.0f / f, view_window[3] = 1.0f / f;
    camera_position[0] = eye.x, camera_position[1] = eye.y, camera_position[2] = eye.z;
    view_target[0] = target.x, view_target[1] = target.y, view_target[2] = target.z;
}

void walk(benchmark::State &state, Vec3 target) {
    build_level();
    look_at(target);
    view_far_distance = 75.0f;
    // An untimed walk sets the marks that are counted next, so a camera that sees nothing is
    // reported instead of timed.
    draw_compute_visible_objects();
    int shown = 0;
    for (int i = 0; i < OBJECTS; i++)
        shown += scene.second_set[i]->mark == 1;
    if (shown == 0) {
        state.SkipWithError("nothing in view");
        return;
    }
    for (auto _ : state)
        draw_compute_visible_objects();
    state.counters["objects_in_view"] = shown;
}

// A room cell (1, 0) and an open cell (4, 4).
void BM_WalkInRoom(benchmark::State &state) { walk(state, {30.0f, -1.5f, 10.0f}); }
// The eye ends up at z = 84, still inside cell (4, 4), which is open because 4 + 4 divides by 4.
void BM_WalkInOpenZone(benchmark::State &state) { walk(state, {90.0f, -1.5f, 90.0f}); }
BENCHMARK(BM_WalkInRoom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkInOpenZone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
