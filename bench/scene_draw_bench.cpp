// One whole frame of the generated 50-room level at 1024 x 768 on the
// offscreen device, drawn the way the frame driver draws it: the visibility
// walk, the main view with stencil shadows, the glow target, Present. Reports
// the time per frame split into the draw code with the renderer above the
// device, and the wait for the GL at the frame's end, the device calls per
// frame by kind, and the cores the software rasteriser may use.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "gamerender/draw_globals.h"
#include "gamerender/scene_draw.h"
#include "gamerender/visibility.h"
#include "platform/d3d9_hooks.h"
#include "platform/win32.h"
#include "render/device.h"
#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/renderer_services.h"
#include "render/transforms_lights.h"
#include "scene/scene_load.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/scene_shading.h"
#include "tests/gamerender/glow_target_draw.h"
#include "tests/gamerender/zone_placement.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"
#include "world/camera.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t WIDTH = 1024, HEIGHT = 768;

bool write_file(const std::string &path, const SceneFileDescription &d) {
    const std::vector<uint8_t> bytes = scene_write_file(d);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// The device (with two render targets) and the loaded level, made once.
RendererState *bench_level() {
    static bool tried = false, made = false;
    RendererState *s = &renderer_state;
    if (tried)
        return made ? s : nullptr;
    tried = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    r3d_globals_init(s);
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "scene draw bench";
    RegisterClass(&wc);
    s->window = CreateWindowEx(0, "scene draw bench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, WIDTH, HEIGHT, nullptr,
                               nullptr, nullptr, nullptr);
    s->screen_width = WIDTH;
    s->screen_height = HEIGHT;
    s->stencil = 1;
    r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1));
    if (!r3d_create_device_windowed(s))
        return nullptr;
    r3d_install_services();
    scene_sample_renderer_setup(s);
    scene_record_construct();
    scene.renderer = s;
    scene.plant_mode = 1;
    const std::string bank = "/tmp/brimholt_bench_draw.bank", level = "/tmp/brimholt_bench_draw_rooms50.vem";
    if (!write_file(bank, scene_sample_bank()) || !write_file(level, scene_sample_rooms(50)))
        return nullptr;
    bool ok = false;
    scene_load(&scene, bank.c_str(), 4, &ok);
    if (!ok || !scene_load(&scene, level.c_str(), 0x2C, &ok) || !ok)
        return nullptr;
    scene_init_state(&scene);
    // The rooms placed as the game's level set-up places them (unplaced,
    // every room would be drawn around the eye, over the whole screen).
    place_zones(&scene);
    made = true;
    return s;
}

// The eye in the first room looking down the row of rooms.
void set_view(RendererState *s) {
    s->far_z = 200.0f;
    s->focal = (float)HEIGHT / (2.0f * 0.57735f);
    r3d_set_projection(s);
    const float eye[3] = {-3.0f, 0.5f, 0.0f}, target[3] = {20.0f, 1.0f, 0.0f};
    memcpy(camera_position, eye, sizeof eye);
    memcpy(view_target, target, sizeof target);
    const float *p = s->projection.m;
    view_window[0] = -1.0f / p[0], view_window[1] = 1.0f / p[0];
    view_window[2] = -1.0f / p[5], view_window[3] = 1.0f / p[5];
    mat4_identity(&s->world_base);
}

// CPU time of the whole process (the rasteriser threads with the main one):
// the frame's work, whatever else loads the machine.
double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void draw_frame(RendererState *s) {
    draw_compute_visible_objects();
    s->device->BeginScene();
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_clear(s);
    draw_pass_code = 0;
    s->texture_slot_base = 0;
    draw_scene_full(1, 1, 0, (float)WIDTH, (float)HEIGHT);
    if (s->targets_on) {
        draw_glow_target_scene(s);
        r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    }
    s->device->EndScene();
}

void BM_SceneDrawFrameRooms50(benchmark::State &state) {
    RendererState *s = bench_level();
    if (!s) {
        state.SkipWithError("no device or the level does not load");
        return;
    }
    set_view(s);
    draw_frame(s);  // first frame: programs and buffers made
    s->device->Present(nullptr, nullptr, nullptr, nullptr);
    const D3D9DeviceStats before = d3d9_device_stats(s->device);
    const double cpu_before = process_cpu_seconds();
    double draw_seconds = 0.0, present_seconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        draw_frame(s);
        const Clock::time_point b = Clock::now();
        // Present waits for the GL to finish the frame.
        s->device->Present(nullptr, nullptr, nullptr, nullptr);
        const Clock::time_point c = Clock::now();
        draw_seconds += std::chrono::duration<double>(b - a).count();
        present_seconds += std::chrono::duration<double>(c - b).count();
    }
    const D3D9DeviceStats after = d3d9_device_stats(s->device);
    const double n = double(state.iterations());
    state.counters["ms CPU all threads"] = (process_cpu_seconds() - cpu_before) * 1000.0 / n;
    state.counters["fps"] = n / (draw_seconds + present_seconds);
    state.counters["ms draw+renderer+device"] = draw_seconds * 1000.0 / n;
    state.counters["ms present (GL wait)"] = present_seconds * 1000.0 / n;
    auto per_frame = [&](const char *name, uint64_t a, uint64_t b) { state.counters[name] = double(b - a) / n; };
    per_frame("draws", before.draw_calls, after.draw_calls);
    per_frame("render states", before.render_state_sets, after.render_state_sets);
    per_frame("stage states", before.stage_state_sets, after.stage_state_sets);
    per_frame("sampler states", before.sampler_state_sets, after.sampler_state_sets);
    per_frame("texture sets", before.texture_sets, after.texture_sets);
    per_frame("transform sets", before.transform_sets, after.transform_sets);
    per_frame("shader constants", before.shader_constant_sets, after.shader_constant_sets);
    per_frame("clears", before.clears, after.clears);
    per_frame("target switches", before.target_switches, after.target_switches);
    per_frame("depth switches", before.depth_surface_switches, after.depth_surface_switches);
    per_frame("programs linked", before.programs_linked, after.programs_linked);
    per_frame("KB uploaded", before.upload_bytes / 1024, after.upload_bytes / 1024);
    per_frame("texture uploads", before.texture_uploads, after.texture_uploads);
    auto ms_per_frame = [&](const char *name, uint64_t a, uint64_t b) { state.counters[name] = double(b - a) / 1e6 / n; };
    ms_per_frame("ms in draws", before.draw_ns, after.draw_ns);
    ms_per_frame("ms in clears", before.clear_ns, after.clear_ns);
    ms_per_frame("ms in uploads", before.upload_ns, after.upload_ns);
    ms_per_frame("ms in read-backs", before.read_ns, after.read_ns);
    const char *lp = getenv("LP_NUM_THREADS");
    state.counters["llvmpipe threads"] = lp ? atof(lp) : double(std::thread::hardware_concurrency());
}

BENCHMARK(BM_SceneDrawFrameRooms50)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
