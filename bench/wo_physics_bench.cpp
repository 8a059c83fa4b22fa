// The room physics of world objects and breaking: one wo_room_physics_step
// over four rooms with 100 moving crates and four WIND chains, and wo_break on
// spheres of about 500, 5,000 and 50,000 triangles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "base/crt_rand.h"
#include "game/frame_loop.h"
#include "gamerender/view_state.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "tests/scene/box_mesh.h"
#include "tests/world/added_objects.h"
#include "world/camera.h"
#include "world/static_arrays.h"
#include "world/wo_break.h"
#include "world/wo_chains.h"
#include "world/wo_physics.h"

namespace {

constexpr int32_t ROOMS = 4;
constexpr int32_t CRATES_PER_ROOM = 25;

// Appends the mesh as the next world object and returns its slot. Set the mesh's position before
// calling: it is copied into the body here, so moving the mesh afterwards would leave the body
// behind. A null text leaves the object without tags.
int32_t add_object(Mesh *m, const char *text)
{
    const int32_t i = scene.second_count++;
    m->tag_text = text ? strdup(text) : nullptr;
    m->bound_radius = mesh_bounding_radius(m);
    m->volume = mesh_box_volume(m);
    m->draw_param = -1.0f;
    scene.second_set[i] = m;
    // The slot may still hold a body from an earlier run, so that one is released before a fresh
    // value overwrites it.
    phys_body_release(&wo_bodies[i]);
    wo_bodies[i] = PhysicsBody();
    phys_body_init(&wo_bodies[i]);
    wo_bodies[i].position = m->position;
    return i;
}

void clear_level()
{
    release_added_objects();
    for (int32_t r = 0; r < scene.first_count; ++r) {
        mesh_destroy(scene.first_set[r]);
        scene.first_set[r] = nullptr;
    }
    scene.first_count = 0;
}

// Wakes `count` bodies from slot `first` on and gives them a new impulse applied at their own
// positions. The sideways parts are whole numbers from -10 to 9; the -40 on y points up, as y
// grows towards the floor.
void push_all(int32_t first, int32_t count)
{
    for (int32_t i = first; i < first + count; ++i) {
        PhysicsBody &b = wo_bodies[i];
        b.impulse = {float(crt_rand() % 20 - 10), -40.0f, float(crt_rand() % 20 - 10)};
        b.impulse_point = b.position;
        b.at_rest = 0;
        b.rest_countdown = 1;
    }
}

void room_step(benchmark::State &state)
{
    scene_record_construct();
    // The benchmark library may call this function several times to settle on an iteration count;
    // reseeding restarts the random sequence for each call.
    crt_srand(3);
    room_world_substeps = 12;
    room_world_linger_frames = 100;
    view_far_distance = 1000.0f;
    camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
    for (int32_t r = 0; r < ROOMS; ++r) {
        const float x = float(r) * 30.0f;
        // Rooms are 20 wide and 30 apart, so they do not touch: room 0 ends at x = 10 and room 1
        // spans 20 to 40.
        scene.first_set[r] = box_mesh(MESH_KIND_ZONE, {x - 10, -8, -10}, {x + 10, 1, 10});
        scene.first_set[r]->mark = 1;
    }
    scene.first_count = ROOMS;
    view_target[0] = 0.0f, view_target[1] = 0.0f, view_target[2] = 0.0f;
    // The crates are added before the WIND meshes and so fill consecutive slots, which lets this
    // index and a count address them. A WIND mesh added in between would be pushed as a crate.
    int32_t first_crate = -1;
    for (int32_t r = 0; r < ROOMS; ++r)
        for (int32_t k = 0; k < CRATES_PER_ROOM; ++k) {
            Mesh *m = mesh_new();
            meshgen_box(m, 0.8f, 0.8f, 0.8f);
            // Five columns by five layers: for r = 1 and k = 7 the crate sits at x = 30 + 4 - 4 =
            // 30, y = -2 - 1 = -3, z = 1.
            m->position = {float(r) * 30.0f + float(k % 5) * 2.0f - 4.0f, -2.0f - float(k / 5), float(k % 3)};
            const int32_t i = add_object(m, nullptr);
            if (first_crate < 0) first_crate = i;
        }
    for (int32_t r = 0; r < ROOMS; ++r) {
        Mesh *m = mesh_new();
        meshgen_box(m, 3, 2, 0.2f);
        m->position = {float(r) * 30.0f + 6.0f, -5.0f, 6.0f};
        mesh_apply_own_transform(m);
        const int32_t o = add_object(m, "INIT:WIND");
        m->zone = r;
        wo_setup_chains_and_links(o);
    }
    wo_physics_level_start();
    const int32_t crates = ROOMS * CRATES_PER_ROOM;
    for (int32_t i = first_crate; i < first_crate + crates; ++i) wo_make_dynamic(i, nullptr, 1);
    push_all(first_crate, crates);
    int64_t frames = 0;
    for (auto _ : state) {
        // As the frame loop does before its physics at 60 frames a second.
        physics_wind = {0.0f, 0.0f, 0.0f};
        level_wind_phase += 0.005f;
        wo_room_physics_step(1.0f);
        // Pushing again every 20 frames keeps the measurement from drifting towards crates that
        // have come to rest. The push itself is timed too.
        if (++frames % 20 == 0) push_all(first_crate, crates);
    }
    clear_level();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(room_step)->Unit(benchmark::kMillisecond);

void break_sphere(benchmark::State &state)
{
    scene_record_construct();
    scene.first_set[0] = box_mesh(MESH_KIND_ZONE, {-20, -8, -20}, {20, 1, 20});
    scene.first_count = 1;
    const int32_t segments = int32_t(state.range(0));
    int64_t pieces = 0;
    for (auto _ : state) {
        // Each break needs a fresh sphere, so building it and clearing up afterwards are kept off
        // the clock; wo_break alone is timed.
        state.PauseTiming();
        Mesh *m = mesh_new();
        meshgen_sphere(m, 1.0f, segments);
        m->position = {0.0f, -2.0f, 0.0f};
        mesh_apply_own_transform(m);
        const int32_t i = add_object(m, nullptr);
        m->zone = 0;
        wo_bodies[i].at_rest = 1;
        state.ResumeTiming();
        wo_break(i, nullptr);
        state.PauseTiming();
        pieces += scene.second_count;
        wo_free_room_physics();
        // The count bounds this loop, so it is zeroed afterwards, and the next sphere then takes
        // slot 0 again.
        for (int32_t k = 0; k < scene.second_count; ++k) {
            phys_body_release(&wo_bodies[k]);
            scene_release_object_slot(k, &scene);
            wo_bodies[k] = PhysicsBody();
        }
        scene.second_count = 0;
        state.ResumeTiming();
    }
    clear_level();
    state.counters["faces"] = double(2 * segments * (segments - 1));
    // kAvgIterations divides the sum by the iterations, giving the objects present after one
    // break.
    state.counters["pieces"] = benchmark::Counter(double(pieces), benchmark::Counter::kAvgIterations);
}
// 16, 50 and 158 segments: 480, 4,900 and 49,612 triangles.
BENCHMARK(break_sphere)->Arg(16)->Arg(50)->Arg(158)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
