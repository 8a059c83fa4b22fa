// The per-frame tag pass over the world objects of a level: 500 objects with
// five-line tag texts, interpreted without a character as the frame loop does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_world.h"
#include "scene/scene_record.h"
#include "world/camera.h"
#include "world/static_arrays.h"
#include "world/wo_tags.h"

namespace {

constexpr int32_t OBJECTS = 500;
const char *const TEXT =
    "INIT:SET POS1\nCASE POS1 NEAR:ANIM POS2\nCASE FINAL2:SET ENDLEVEL\nCASE ACTION:SET BLOCKING\nNOTE:lift";

void per_frame_pass(benchmark::State &state)
{
    scene_record_construct();
    // The blood sound's listener lives with the game flow; set it like the level does.
    camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
    phys_static_world_startup();
    for (int32_t i = 0; i < OBJECTS; ++i) {
        Mesh *m = mesh_new();
        snprintf(m->name, sizeof m->name, "OBJECT %d", i);
        m->tag_text = strdup(TEXT);
        m->kind = WO_POS1;
        scene.second_set[i] = m;
        wo_bodies[i].position = {float(i), 0.0f, 0.0f};
    }
    scene.second_count = OBJECTS;
    int32_t applied = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < OBJECTS; ++i) applied += wo_process_tags(nullptr, i, 0) ? 1 : 0;
        benchmark::DoNotOptimize(applied);
    }
    if (applied != 0) state.SkipWithError("an action fired without a character");
    for (int32_t i = 0; i < OBJECTS; ++i) {
        mesh_destroy(scene.second_set[i]);
        scene.second_set[i] = nullptr;
        wo_bodies[i] = PhysicsBody();
    }
    scene.second_count = 0;
    phys_static_world_shutdown();
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(per_frame_pass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
