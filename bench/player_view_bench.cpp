// What a player sees, frame by frame: the whole game started from its entry
// point on the tree the sample-data generator writes (into a scratch folder),
// the menu, the hero selection and the level entered with the keys a player
// presses, then the hero standing at the level's start and walking a fixed
// path with the HUD, the overlays and the glow on, at 640 x 480 and
// 1024 x 768. Each benchmark is one level at one resolution; its counters say
// where a frame's time goes.
//
// The game's clock is replaced by a fixed one (every frame lasts 1/60 s of
// game time), so the hero walks the same path however fast the machine draws;
// only the frames of the path are timed, not the menu or the level's load.
//
// Run: SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=8 bench/player_view_bench
// (the offscreen and dummy audio drivers are chosen when none is set).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "base/app_state.h"
#include "bench/bench_sample_tree.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/hero_select.h"
#include "game/menu.h"
#include "gamerender/screens.h"
#include "gamerender/tutorial.h"
#include "platform/d3d9_hooks.h"
#include "platform/win32.h"
#include "render/renderer_state.h"
#include "tests/support/game_run_hooks.h"
#include "tests/support/key_events.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_tree.h"
#include "world/level_state.h"

namespace {

// The path: standing still, then walking forward; the hall's hero stops short
// of the end trigger, so the level never ends under the benchmark.
constexpr int32_t kStandFrames = 60;
constexpr int32_t kPathFrames = 360;
constexpr float kHallStopX = kSampleHallTriggerX - 6.0f;
// A step that waits longer than this many frames ends the run as a failure.
constexpr int32_t kStepLimit = 600;

// ---- The generated tree ----

const std::string &tree_root() {
    return bench_sample_tree("brimholt_player_view");
}

bool make_tree() {
    return !tree_root().empty();
}

// The window (config.txt) and the device (config.data: sound, music, no bump
// maps, glow on, the resolution) at the benchmark's size.
bool write_settings(int32_t resolution, int32_t width, int32_t height) {
    const std::string &root = tree_root();
    char config[256];
    const int n = snprintf(config, sizeof config,
                           "CONFIG\n{\nSCREENX=%d\nSCREENY=%d\nSERVER=\"127.0.0.1\"\n}\n", width, height);
    mkdir((root + "/inst").c_str(), 0755);
    const int32_t settings[5] = {1, 1, 0, 1, resolution};
    return bench_write_file(root + "/config.txt", config, size_t(n)) &&
           bench_write_file(root + "/inst/config.data", settings, sizeof settings);
}

// ---- What the run waits for ----

bool menu_idle_at(int32_t line) {
    return front_end_loop == FRONT_END_MENU && !menu_state.fading && screen_fade >= 1.0f &&
           menu_state.selection == line;
}

bool in_level() { return front_end_loop == FRONT_END_LEVEL; }

CharacterInstance *hero() {
    return level_loop.hero >= 0 && level_loop.hero < character_count ? character_instances[level_loop.hero] : nullptr;
}

// ---- Per-frame measures ----

double now_seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Sample {
    double wall = 0.0, cpu = 0.0, process_cpu = 0.0;
    D3D9DeviceStats device = {};
};

Sample sample() {
    Sample s;
    s.wall = now_seconds(CLOCK_MONOTONIC);
    s.cpu = now_seconds(CLOCK_THREAD_CPUTIME_ID);
    s.process_cpu = now_seconds(CLOCK_PROCESS_CPUTIME_ID);
    s.device = d3d9_device_stats(renderer_state.device);
    return s;
}

// ---- The run: from the menu into the level, then the timed path ----

enum class Phase { Menu, Entering, Settling, Path, Done };

struct Run {
    benchmark::State *state = nullptr;
    int32_t level = 0;
    Phase phase = Phase::Menu;
    int32_t menu_step = 0;       // keys pressed so far on the menu
    int32_t frame = 0;           // frames of the current phase
    int32_t path_frame = 0;
    bool up_held = false;
    SDL_Scancode release = SDL_SCANCODE_UNKNOWN;
    std::string failure;
    Sample first, last;
    double worst = 0.0;
};

Run *run = nullptr;
int32_t frames_run = 0;  // every frame of the game's run, for the level's clock

void tap(SDL_Scancode code) {
    send_key(code, true);
    run->release = code;
}

void hold_up(bool down) {
    if (run->up_held != down)
        send_key(SDL_SCANCODE_UP, down);
    run->up_held = down;
}

// Level 0 is the menu's start level; level 1 is chosen on the start-level
// line (the fourth): Down three times, Right, Up three times. Then Play.
void menu_frame() {
    Run &r = *run;
    const int32_t down_steps = r.level == 1 ? 3 : 0;
    if (r.menu_step < down_steps) {
        if (menu_idle_at(r.menu_step)) {
            tap(SDL_SCANCODE_DOWN);
            r.menu_step++;
        }
    } else if (r.menu_step == down_steps && r.level == 1) {
        if (menu_idle_at(3)) {
            tap(SDL_SCANCODE_RIGHT);
            r.menu_step++;
        }
    } else if (r.level == 1 && r.menu_step < 2 * down_steps + 1) {
        const int32_t line = 3 - (r.menu_step - down_steps - 1);
        if (menu_idle_at(line) && menu_state.start_level == 1) {
            tap(SDL_SCANCODE_UP);
            r.menu_step++;
        }
    } else if (menu_idle_at(0) && menu_state.start_level == r.level) {
        tap(SDL_SCANCODE_RETURN);
        r.phase = Phase::Entering;
        r.frame = 0;
    }
}

// The hero selection, the story of a new game, the arrival view.
void entering_frame() {
    Run &r = *run;
    if (front_end_loop == FRONT_END_HERO_SELECTION && !hero_selection.fading) {
        tap(SDL_SCANCODE_RETURN);
    } else if (!in_level() && story_line_count > 0 && screen_fade >= 1.0f) {
        tap(SDL_SCANCODE_RETURN);
    } else if (in_level() && level_loop.arrival_view == 1) {
        tap(SDL_SCANCODE_SPACE);
    } else if (in_level() && !level_loop.arrival_view) {
        r.phase = Phase::Settling;
        r.frame = 0;
    }
}

// A second for the tutorial's first box to come up and go.
void settling_frame() {
    Run &r = *run;
    if (message_shown)
        tap(SDL_SCANCODE_SPACE);
    if (r.frame >= 60 && !message_shown && !level_message_shown) {
        r.phase = Phase::Path;
        r.path_frame = 0;
    }
}

void path_frame() {
    Run &r = *run;
    const Sample now = sample();
    if (r.path_frame == 0) {
        r.first = now;
    } else {
        r.worst = std::max(r.worst, now.wall - r.last.wall);
    }
    r.last = now;
    if (!r.state->KeepRunning()) {
        hold_up(false);
        r.phase = Phase::Done;
        close_window();
        return;
    }
    // The tutorial's boxes along the hall are dismissed as they come.
    if (message_shown)
        tap(SDL_SCANCODE_SPACE);
    const CharacterInstance *h = hero();
    const bool short_of_trigger = r.level != 1 || (h && h->self.Coo.x < kHallStopX);
    hold_up(r.path_frame >= kStandFrames && short_of_trigger);
    r.path_frame++;
}

void on_frame() {
    if (!run)
        return;
    Run &r = *run;
    if (r.release != SDL_SCANCODE_UNKNOWN) {
        send_key(r.release, false);
        r.release = SDL_SCANCODE_UNKNOWN;
    }
    r.frame++;
    frames_run++;
    if (r.phase != Phase::Path && r.phase != Phase::Done && r.frame > kStepLimit) {
        r.failure = r.phase == Phase::Menu ? "the menu" : r.phase == Phase::Entering ? "entering the level"
                                                                                       : "the tutorial's box";
        r.phase = Phase::Done;
        close_window();
        return;
    }
    switch (r.phase) {
    case Phase::Menu: menu_frame(); break;
    case Phase::Entering: entering_frame(); break;
    case Phase::Settling: settling_frame(); break;
    case Phase::Path: path_frame(); break;
    case Phase::Done: break;
    }
}

float frame_clock() { return 1.0f; }
int64_t level_seconds() { return frames_run / 60; }

void report(benchmark::State &state, const Run &r) {
    const double n = double(state.iterations());
    if (n <= 0.0)
        return;
    const D3D9DeviceStats &a = r.first.device, &b = r.last.device;
    const double wall = r.last.wall - r.first.wall;
    const double gl_ns = double((b.draw_ns - a.draw_ns) + (b.clear_ns - a.clear_ns) + (b.upload_ns - a.upload_ns) +
                                (b.read_ns - a.read_ns));
    const double present_ns = double(b.present_ns - a.present_ns);
    auto ms = [&](const char *name, double seconds) { state.counters[name] = seconds * 1000.0 / n; };
    auto per_frame = [&](const char *name, uint64_t from, uint64_t to) { state.counters[name] = double(to - from) / n; };
    state.counters["fps"] = n / wall;
    ms("ms frame", wall);
    state.counters["ms worst"] = r.worst * 1000.0;
    ms("ms main CPU", r.last.cpu - r.first.cpu);
    ms("ms CPU all threads", r.last.process_cpu - r.first.process_cpu);
    ms("ms in GL calls", gl_ns * 1e-9);
    ms("ms in Present", present_ns * 1e-9);
    ms("ms above device", wall - gl_ns * 1e-9 - present_ns * 1e-9);
    per_frame("draws", a.draw_calls, b.draw_calls);
    per_frame("clears", a.clears, b.clears);
    per_frame("texture sets", a.texture_sets, b.texture_sets);
    per_frame("target switches", a.target_switches, b.target_switches);
    per_frame("texture uploads", a.texture_uploads, b.texture_uploads);
    state.counters["KB uploaded"] = double(b.upload_bytes - a.upload_bytes) / 1024.0 / n;
}

void BM_PlayerView(benchmark::State &state, int32_t level, int32_t resolution, int32_t width, int32_t height) {
    if (!make_tree() || !write_settings(resolution, width, height)) {
        state.SkipWithError("the sample tree could not be written");
        return;
    }
    const std::string saved = std::filesystem::current_path().string();
    if (chdir(tree_root().c_str()) != 0) {
        state.SkipWithError("no working folder");
        return;
    }
    static int64_t (*const game_seconds_clock)() = level_seconds_clock;
    Run r;
    r.state = &state;
    r.level = level;
    run = &r;
    frames_run = 0;
    win32_reset_windows();
    front_end_frame_hook = on_frame;
    screen_frame_hook = on_frame;
    front_end_clock = frame_clock;
    screen_frame_clock = frame_clock;
    level_seconds_clock = level_seconds;
    char command_line[] = "";
    WinMain(nullptr, nullptr, command_line, SW_SHOW);
    game_run_hooks_restore(game_seconds_clock);
    run = nullptr;
    if (chdir(saved.c_str()) != 0)
        state.SkipWithError("the working folder could not be restored");
    if (!r.failure.empty()) {
        state.SkipWithError(("stuck at " + r.failure).c_str());
        return;
    }
    report(state, r);
}

std::string threads_label() {
    const char *lp = getenv("LP_NUM_THREADS");
    return std::string("LP_NUM_THREADS=") +
           (lp ? std::string(lp) : std::to_string(std::thread::hardware_concurrency()) + " (unset: one per core)");
}

}  // namespace

int main(int argc, char **argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    const std::string threads = threads_label();
    std::printf(
        "The sample yard (level 0) and hall (level 1) played from the menu; %d frames timed per row: %d with the\n"
        "hero standing at the level's start, then walking forward. %s. Per frame:\n"
        "  fps, ms frame, ms worst     frames per second, mean and longest frame (wall time)\n"
        "  ms main CPU                 CPU time of the main thread (game, renderer, Direct3D layer and\n"
        "                              the GL driver's work on this thread: vertices, binning)\n"
        "  ms CPU all threads          CPU time of the whole process: the main thread, the rasteriser\n"
        "                              threads and the sound mixer (the frame's work, whatever the load)\n"
        "  ms in GL calls              wall time inside the Direct3D layer's draws, clears, uploads and\n"
        "                              read-backs (the state they apply and the GL calls they make)\n"
        "  ms in Present               wall time in Present: the copy to the window and the swap, which\n"
        "                              waits for the rasteriser threads to finish the frame\n"
        "  ms above device             the rest: game logic, physics, sound, renderer above the layer\n"
        "  draws, clears, texture sets, target switches, texture uploads, KB uploaded: device calls\n\n",
        kPathFrames, kStandFrames, threads.c_str());
    const struct {
        const char *level_name;
        int32_t level;
        int32_t resolution, width, height;
    } rows[] = {
        {"yard", 0, 0, 640, 480},
        {"yard", 0, 2, 1024, 768},
        {"hall", 1, 0, 640, 480},
        {"hall", 1, 2, 1024, 768},
    };
    for (const auto &row : rows) {
        const std::string name = std::string("PlayerView/") + row.level_name + "/" + std::to_string(row.width) + "x" +
                                 std::to_string(row.height) + "/" + threads;
        benchmark::RegisterBenchmark(name.c_str(), BM_PlayerView, row.level, row.resolution, row.width, row.height)
            ->Iterations(kPathFrames)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
