// A network game's drop of 256 items (a dying character's full bag, the most
// one character's drops may hold in the world): each spawn copying every
// world-object body into the send thread's snapshot, as a spawn on its own
// does, against one copy after the drop's last spawn. Both leave the same
// snapshot, which is checked before the timing. No peer library has this
// operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/model.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"
#include "world/world_network.h"

namespace {

constexpr int32_t kItems = 256;
constexpr int32_t kTypes = 4;

void set_up_level()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    scene_record_construct();
    for (int32_t t = 0; t < kTypes; t++) {
        Mesh *m = mesh_new();
        meshgen_box(m, 1, 1, 1);
        model_object_set_mesh(model_object_append(&pickable_items[t].objects, 0), m);
    }
    game_network_mode = 1;
}

void drop(bool batched)
{
    const float at[3] = {1.0f, -2.0f, 3.0f};
    if (batched)
        wo_begin_spawns();
    for (int32_t k = 0; k < kItems; k++)
        wo_spawn_pickable(k % kTypes, at, 1);
    if (batched)
        wo_end_spawns();
}

void remove_drop()
{
    for (int32_t i = 0; i < scene.second_count; i++) {
        scene_release_object_slot(i, &scene);
        phys_body_release(&wo_bodies[i]);
        wo_bodies[i] = PhysicsBody();
    }
    scene.second_count = 0;
}

// What the snapshot holds of the bodies' motion after a drop.
std::vector<float> snapshot_after(bool batched)
{
    drop(batched);
    std::vector<float> v;
    for (const PhysicsBody &b : wo_bodies_snapshot)
        for (float f : {b.position.x, b.position.y, b.position.z, b.velocity.y, b.impulse.y, b.orientation.w,
                        b.orientation.x, b.local_motion, float(b.at_rest), float(b.rest_countdown)})
            v.push_back(f);
    remove_drop();
    return v;
}

void check_same_result()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    if (snapshot_after(false) != snapshot_after(true)) {
        std::fprintf(stderr, "the batched drop leaves another snapshot than a copy per spawn\n");
        std::abort();
    }
}

void BM_Drop256(benchmark::State &state, bool batched)
{
    set_up_level();
    check_same_result();
    int64_t copies = 0;
    for (auto _ : state) {
        const int64_t before = wo_body_snapshot_copies;
        drop(batched);
        copies += wo_body_snapshot_copies - before;
        state.PauseTiming();
        remove_drop();
        state.ResumeTiming();
    }
    state.counters["snapshot copies"] = benchmark::Counter(double(copies), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK_CAPTURE(BM_Drop256, a_copy_per_spawn, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Drop256, one_copy_for_the_drop, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
