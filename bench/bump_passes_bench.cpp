// The projected bump lighting passes over a generated level: nine rooms of
// 10 x 4 x 10 in a 3 x 3 grid (neighbours by the grid, three of them open
// with floor objects), 8 level lights, 40 world objects with their bump and
// shadow-volume objects, and 20 characters in view (without models: they are
// chosen and scanned, not drawn). Each benchmark runs one pass per light and
// reports the zones and objects it lit and the triangles it drew. No peer:
// the work is the game's own.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/matrix.h"
#include "bench/bench_renderer.h"
#include "characters/character_instance.h"
#include "gamerender/bump_passes.h"
#include "gamerender/draw_globals.h"
#include "geometry/mesh_primitives.h"
#include "render/mesh_convert.h"
#include "render/renderer_services.h"
#include "render/transforms_lights.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_mesh_instance.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"
#include "world/camera.h"
#include "world/static_arrays.h"

namespace {

constexpr int32_t GRID = 3;
constexpr int32_t LIGHTS = 8;
constexpr int32_t OBJECTS = 40;
constexpr int32_t CHARACTERS = 20;
constexpr float ROOM = 10.0f;
// The light-direction copies' vertex format.
constexpr uint32_t FORMAT_COPY = 0xA00087;

RoomAdjacency adjacency[GRID * GRID];

Mesh *box(Vec3 lo, Vec3 hi, int32_t kind) {
    Mesh *m = mesh_new();
    meshgen_box(m, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    const Vec3 c = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    for (int32_t v = 0; v < m->vertex_count; v++) {
        MeshVertex &p = m->vertices[v];
        p.pos = {p.pos.x + c.x, p.pos.y + c.y, p.pos.z + c.z};
        p.tpos = p.pos;
    }
    m->position = c;
    m->kind = kind;
    mesh_set_texture(m, 3);
    float *b = m->box;
    b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
    mat4_identity(&m->world_matrix);
    m->mark = 1;
    return m;
}

void add_rooms(RendererState *s) {
    for (int32_t gz = 0; gz < GRID; gz++)
        for (int32_t gx = 0; gx < GRID; gx++) {
            const int32_t z = gz * GRID + gx;
            const bool open = gz == 0;
            Mesh *m = box({gx * ROOM, -4, gz * ROOM}, {gx * ROOM + ROOM, 0, gz * ROOM + ROOM}, open ? 2 : 0);
            scene.first_set[z] = m;
            scene.first_robj_c[z] = r3d_mesh_to_object(s, m, FORMAT_COPY, nullptr);
            if (open)
                scene.first_robj_flipped[z] = r3d_mesh_to_object(s, m, FORMAT_COPY, nullptr);
            RoomAdjacency &a = adjacency[z];
            a.count = 0;
            const int32_t dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, -1, 1};
            for (int k = 0; k < 4; k++) {
                const int32_t nx = gx + dx[k], nz = gz + dz[k];
                if (nx >= 0 && nx < GRID && nz >= 0 && nz < GRID)
                    a.rooms[a.count++] = nz * GRID + nx;
            }
        }
    scene.first_count = GRID * GRID;
    room_adjacency = adjacency;
}

void add_objects() {
    for (int32_t i = 0; i < OBJECTS; i++) {
        const float x = 1.5f + (float)(i % 12) * 2.3f, z = 1.5f + (float)(i / 12) * 7.0f;
        Mesh *m = box({-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}, 0);
        m->position = {x, -0.5f, z};
        scene.second_set[i] = m;
        scene.second_count = i + 1;
        scene_build_mesh_instance(&scene, i);
        m->mark = 1;
        m->active = 1;
        m->depth = 0;
        PhysicsBody &b = wo_bodies[i];
        b.position = m->position;
        mat4_identity(&b.world_matrix);
        mat4_translate(&b.world_matrix, x, -0.5f, z);
    }
}

std::vector<CharacterInstance *> add_characters() {
    std::vector<CharacterInstance *> made;
    for (int32_t n = 0; n < CHARACTERS; n++) {
        CharacterInstance *c = char_instance_new();
        c->self.Coo = {2.0f + (float)(n % 7) * 4.0f, 0.0f, 2.0f + (float)(n / 7) * 9.0f};
        c->self.Vie = 10.0f;
        c->kind = CHAR_KIND_NON_PLAYER;
        c->visible = 1;
        character_instances[character_count++] = c;
        made.push_back(c);
    }
    return made;
}

// The level, made once for the program.
RendererState *level() {
    static RendererState *made = nullptr;
    static bool tried = false;
    if (tried)
        return made;
    tried = true;
    RendererState *s = bench_renderer(256);
    if (!s)
        return nullptr;
    r3d_install_services();
    scene_record_construct();
    scene.renderer = s;
    scene_create_builtin_effects(&scene);
    add_rooms(s);
    add_objects();
    add_characters();
    for (int32_t l = 0; l < LIGHTS; l++)
        r3d_light_define_point(s, l, 5.0f + (float)(l % 3) * ROOM, -2.0f, 5.0f + (float)(l / 3) * ROOM, 1.0f, 0.8f,
                               0.6f, 1.0f, 6.0f);
    s->light_count = LIGHTS;
    camera_position[0] = 15, camera_position[1] = -3, camera_position[2] = -5;
    view_target[0] = 15, view_target[1] = -1, view_target[2] = 15;
    scene.sun_direction = {0.3f, 1.0f, 0.2f};
    made = s;
    return s;
}

// The zones a pass draws and the world objects standing in them: the marked
// zones, or for the floor pass the open zones.
void count_drawn(benchmark::State &state, bool open_zones, int64_t triangles) {
    auto drawn = [open_zones](const Mesh *z) { return open_zones ? z->kind == MESH_KIND_ZONE : z->pass_mark != 0; };
    int64_t zones = 0, objects = 0;
    for (int32_t z = 0; z < scene.first_count; z++)
        zones += drawn(scene.first_set[z]);
    for (int32_t i = 0; i < scene.second_count; i++)
        objects += drawn(scene.first_set[scene.second_set[i]->zone]);
    state.counters["zones"] = (double)zones;
    state.counters["objects"] = (double)objects;
    state.counters["triangles"] = (double)triangles;
}

template <typename Pass>
void run(benchmark::State &state, bool open_zones, Pass pass) {
    RendererState *s = level();
    if (!s) {
        state.SkipWithError("no device");
        return;
    }
    // The first draws compile the effects' shaders.
    if (r3d_begin_frame(s)) {
        pass(s);
        r3d_end_frame(s);
    }
    int64_t triangles = 0;
    for (auto _ : state) {
        if (!r3d_begin_frame(s))
            continue;
        const int32_t before = s->stat_triangles;
        pass(s);
        triangles = s->stat_triangles - before;
        r3d_end_frame(s);
    }
    count_drawn(state, open_zones, triangles);
}

void BM_FloorBumpPass(benchmark::State &state) {
    run(state, true, [](RendererState *) { draw_floor_bump_pass(256, 256); });
}
BENCHMARK(BM_FloorBumpPass)->Unit(benchmark::kMicrosecond);

void BM_LightBumpPassEightLights(benchmark::State &state) {
    run(state, false, [](RendererState *) {
        for (int32_t l = 0; l < LIGHTS; l++)
            draw_light_bump_pass(l, 256, 256);
    });
}
BENCHMARK(BM_LightBumpPassEightLights)->Unit(benchmark::kMicrosecond);

// One dynamic light in the middle room, with and without its shadow volumes.
void BM_DynamicBumpPass(benchmark::State &state) {
    const uint8_t shadows = (uint8_t)state.range(0);
    run(state, false, [shadows](RendererState *s) {
        r3d_light_define_point(s, LIGHTS, 15.0f, -2.0f, 15.0f, 1.0f, 1.0f, 1.0f, 1.0f, 8.0f);
        draw_dynamic_bump_pass(LIGHTS, shadows, 256, 256);
    });
}
BENCHMARK(BM_DynamicBumpPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
