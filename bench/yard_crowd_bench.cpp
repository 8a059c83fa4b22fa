// What a crowded level costs per frame: the sample yard played from the menu
// (the tree the sample-data generator writes, at 640 x 480), then whole
// frames timed with its world as loaded, with 256 live fireballs spread over
// its three rooms (the list's capacity), with the world-object table filled
// with pickables (2,048 objects), and with both, side by side in one run.
//
// Each case is timed three ways: the whole frame; the frame without the
// dynamic lights' passes of the scene draw (each fireball near the view is
// such a light); and the CPU side, with the scene draws replaced by empty
// ones, which leaves everything else of the frame (the logic, the physics,
// the fireballs' flight, the particles, the lights' list, the characters, the
// HUD and Present). The whole frame less the CPU side is the drawing side.
// Counters per frame: the main thread's CPU time, the render objects drawn
// and the draws that reached the device, the world objects and how many of
// their bodies are awake, the live particles of the world objects' system
// (where the fireballs' trails go) and the dynamic lights.
//
// The game's clock is replaced by a fixed one (every frame lasts 1/60 s of
// game time). The fireballs are put back where they started before every
// frame, so that each timed frame flies the same 256, and the characters'
// life with them, so that the hero they hurt never dies; the pickables are
// spawned once, by the first case that wants them, and left to fall and come
// to rest as they would in play.
//
// Run: SDL_VIDEODRIVER=offscreen bench/yard_crowd_bench
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "bench/bench_sample_tree.h"
#include "characters/character_dynamic_lights.h"
#include "game/frame_loop.h"
#include "game/hero_select.h"
#include "game/level_load.h"
#include "game/level_render.h"
#include "game/menu.h"
#include "gamerender/draw_globals.h"
#include "gamerender/screens.h"
#include "gamerender/tutorial.h"
#include "physics/physics_body.h"
#include "platform/d3d9_hooks.h"
#include "platform/win32.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "tests/support/game_run_hooks.h"
#include "tests/support/key_events.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_tree.h"
#include "characters/character_instance.h"
#include "world/fireballs.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"

namespace {

constexpr int32_t kTimedFrames = 60;
// The whole frames of fireballs over a full table take seconds each.
constexpr int32_t kTimedSlowFrames = 6;
// A menu step that waits longer than this many frames ends the run.
constexpr int32_t kStepLimit = 600;

// ---- The generated tree ----

const std::string &tree_root()
{
    return bench_sample_tree("brimholt_yard_crowd");
}

bool make_tree()
{
    const std::string &root = tree_root();
    if (root.empty())
        return false;
    // 640 x 480, sound off, music off, no bump maps, glow on.
    const char config[] = "CONFIG\n{\nSCREENX=640\nSCREENY=480\nSERVER=\"127.0.0.1\"\n}\n";
    mkdir((root + "/inst").c_str(), 0755);
    const int32_t settings[5] = {0, 0, 0, 1, 0};
    return bench_write_file(root + "/config.txt", config, sizeof config - 1) &&
           bench_write_file(root + "/inst/config.data", settings, sizeof settings);
}

// ---- The crowds ----

// Points over the floors of the yard's three rooms, clear of the benches
// along their walls, at `height` above the floor, row by row.
std::vector<Vec3> yard_points(int32_t count, float height)
{
    std::vector<Vec3> points;
    const float inset = kSampleYardLedgeDepth + 0.5f;
    float area = 0.0f;
    for (const SampleRoomBox &r : kSampleYardRooms)
        area += (r.x1 - r.x0 - 2 * inset) * (r.z1 - r.z0 - 2 * inset);
    const float spacing = std::sqrt(area / float(count));
    for (int32_t pass = 0; int32_t(points.size()) < count; ++pass) {
        const float offset = spacing * 0.5f * float(pass % 2) + 0.01f * float(pass);
        for (const SampleRoomBox &r : kSampleYardRooms)
            for (float x = r.x0 + inset + offset; x < r.x1 - inset; x += spacing)
                for (float z = r.z0 + inset + offset; z < r.z1 - inset; z += spacing)
                    if (int32_t(points.size()) < count)
                        points.push_back({x, kSampleFloorY - height - 0.1f * float(pass), z});
    }
    return points;
}

// 256 fireballs, as cast: strength 10, flying level in every direction at
// about a hand's height.
std::vector<Fireball> spread_fireballs()
{
    std::vector<Fireball> list;
    const std::vector<Vec3> at = yard_points(FIREBALL_CAPACITY, 1.25f);
    for (int32_t i = 0; i < FIREBALL_CAPACITY; ++i) {
        const float a = float(i) * 2.399963f;  // the golden angle: every heading
        Fireball f = {};
        f.position[0] = at[size_t(i)].x;
        f.position[1] = at[size_t(i)].y;
        f.position[2] = at[size_t(i)].z;
        f.direction[0] = std::cos(a);
        f.direction[2] = std::sin(a);
        f.strength = 10.0f;
        f.owner = -1;
        list.push_back(f);
    }
    return list;
}

void put_fireballs(const std::vector<Fireball> &list)
{
    fireball_count = 0;
    for (const Fireball &f : list)
        fireballs[fireball_count++] = f;
}

// The characters' life as a case begins. The fireballs near the hero hurt
// him every frame: it is put back with the fireballs, so that he never dies
// (and drops his items) part of the way through a case, and every timed frame
// stays one of live fireballs in the same world.
std::vector<float> lives_now()
{
    std::vector<float> lives;
    for (int32_t n = 0; n < character_count && n < CHAR_MAX_LIVE; n++)
        lives.push_back(character_instances[n] ? character_instances[n]->self.Vie : 0.0f);
    return lives;
}

void put_lives(const std::vector<float> &lives)
{
    for (int32_t n = 0; n < character_count && n < CHAR_MAX_LIVE && size_t(n) < lives.size(); n++)
        if (character_instances[n])
            character_instances[n]->self.Vie = lives[size_t(n)];
}

// Pickables dropped over the yard until the world-object table is full.
void fill_with_pickables()
{
    const int32_t wanted = SCENE_MAX_OBJECTS - scene.second_count;
    if (wanted <= 0)
        return;
    const std::vector<Vec3> at = yard_points(wanted, 1.0f);
    for (int32_t i = 0; i < wanted; ++i) {
        const float p[3] = {at[size_t(i)].x, at[size_t(i)].y, at[size_t(i)].z};
        wo_spawn_pickable(i % kSampleObjectLast, p, 1);
    }
}

int32_t awake_bodies()
{
    int32_t n = 0;
    for (int32_t i = 0; i < scene.second_count; ++i)
        n += scene.second_set[i] && !wo_bodies[i].at_rest;
    return n;
}

// ---- The frames ----

void no_scene_full(uint8_t, uint8_t, int32_t, float, float) {}
void no_scene_reduced(float, float, uint8_t) {}
bool no_sphere_visible(SceneRecord *) { return false; }
void no_sphere(SceneRecord *) {}
const LevelSceneDraws kNoSceneDraws = {no_scene_full, no_scene_reduced, no_sphere_visible, no_sphere};

double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int64_t object_draws = 0;
void count_object_draw(const RenderObject *) { ++object_draws; }

enum class Crowd { None, Fireballs, Pickables, Both };
// What of the frame is drawn: all of it, all but the dynamic lights' passes,
// or nothing of the scene (the CPU side).
enum class Drawn { Whole, NoDynamicLights, CpuSide };

void BM_YardFrame(benchmark::State &state, Crowd crowd, Drawn drawn)
{
    const bool with_fireballs = crowd == Crowd::Fireballs || crowd == Crowd::Both;
    const std::vector<Fireball> spread = spread_fireballs();
    if (crowd == Crowd::Pickables || crowd == Crowd::Both)
        fill_with_pickables();
    fireball_count = 0;
    // No trail is left over from the case before.
    particle_object_system.count = 0;
    level_scene_draw_hook = drawn == Drawn::CpuSide ? &kNoSceneDraws : nullptr;
    draw_switch_dynamic_bump = drawn == Drawn::NoDynamicLights ? 0 : 1;
    r3d_trace.draw = count_object_draw;
    object_draws = 0;
    int64_t particles = 0, lights = 0, awake = 0;
    const D3D9DeviceStats stats0 = d3d9_device_stats(renderer_state.device);
    const std::vector<float> lives = lives_now();
    const double cpu0 = thread_seconds();
    for (auto _ : state) {
        if (with_fireballs) {
            put_fireballs(spread);
            put_lives(lives);
        }
        if (!level_run_frame()) {
            state.SkipWithError("the window was closed");
            break;
        }
        particles += particle_object_system.count;
        lights += dynamic_light_count;
        awake += awake_bodies();
    }
    const double cpu = thread_seconds() - cpu0;
    const D3D9DeviceStats stats1 = d3d9_device_stats(renderer_state.device);
    r3d_trace.draw = nullptr;
    level_scene_draw_hook = nullptr;
    draw_switch_dynamic_bump = 1;
    fireball_count = 0;
    const double n = double(state.iterations());
    if (n <= 0.0)
        return;
    state.counters["main CPU ms"] = cpu * 1000.0 / n;
    state.counters["object draws"] = double(object_draws) / n;
    state.counters["device draws"] = double(stats1.draw_calls - stats0.draw_calls) / n;
    state.counters["objects"] = double(scene.second_count);
    state.counters["awake bodies"] = double(awake) / n;
    state.counters["object particles"] = double(particles) / n;
    state.counters["dynamic lights"] = double(lights) / n;
}

// ---- From the menu into the yard ----

int32_t menu_frames = 0;
bool failed = false;
SDL_Scancode pending_release = SDL_SCANCODE_UNKNOWN;

void tap(SDL_Scancode code)
{
    send_key(code, true);
    pending_release = code;
}

// The menu's Play (level 0, the yard), the hero selection and the story.
void menu_frame()
{
    if (pending_release != SDL_SCANCODE_UNKNOWN) {
        send_key(pending_release, false);
        pending_release = SDL_SCANCODE_UNKNOWN;
    }
    if (++menu_frames > kStepLimit) {
        failed = true;
        close_window();
        return;
    }
    if (front_end_loop == FRONT_END_MENU && !menu_state.fading && screen_fade >= 1.0f &&
        menu_state.selection == 0 && menu_state.start_level == 0)
        tap(SDL_SCANCODE_RETURN);
    else if (front_end_loop == FRONT_END_HERO_SELECTION && !hero_selection.fading)
        tap(SDL_SCANCODE_RETURN);
    else if (front_end_loop != FRONT_END_LEVEL && story_line_count > 0 && screen_fade >= 1.0f)
        tap(SDL_SCANCODE_RETURN);
}

// The yard is loaded: the benchmarks play its frames, then the window closes.
void in_the_yard()
{
    front_end_frame_hook = nullptr;
    screen_frame_hook = nullptr;
    level_loop.arrival_view = 0;
    // A few frames for the level to settle: the tutorial's box, the camera.
    for (int32_t k = 0; k < 30 && level_run_frame(); ++k) {
        message_shown = 0;
        level_message_shown = 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    close_window();
}

float frame_clock() { return 1.0f; }
int64_t level_seconds() { return 0; }

}  // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    const struct {
        const char *name;
        Crowd crowd;
    } crowds[] = {{"empty", Crowd::None},
                  {"256 fireballs", Crowd::Fireballs},
                  {"full table of pickables", Crowd::Pickables},
                  {"256 fireballs over the full table", Crowd::Both}};
    const struct {
        const char *name;
        Drawn drawn;
    } parts[] = {{"whole frame", Drawn::Whole}, {"no dynamic-light passes", Drawn::NoDynamicLights},
                 {"CPU side", Drawn::CpuSide}};
    for (const auto &c : crowds)
        for (const auto &part : parts) {
            const std::string name = std::string("YardFrame/") + c.name + "/" + part.name;
            const bool slow = c.crowd == Crowd::Both && part.drawn == Drawn::Whole;
            benchmark::RegisterBenchmark(name.c_str(), BM_YardFrame, c.crowd, part.drawn)
                ->Iterations(slow ? kTimedSlowFrames : kTimedFrames)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    if (!make_tree() || chdir(tree_root().c_str()) != 0) {
        std::fprintf(stderr, "yard_crowd_bench: the sample tree could not be written\n");
        return 1;
    }
    front_end_frame_hook = menu_frame;
    screen_frame_hook = menu_frame;
    front_end_clock = frame_clock;
    screen_frame_clock = frame_clock;
    level_seconds_clock = level_seconds;
    level_loaded_hook = in_the_yard;
    char command_line[] = "";
    WinMain(nullptr, nullptr, command_line, SW_SHOW);
    game_run_hooks_restore(level_seconds);
    benchmark::Shutdown();
    if (failed) {
        std::fprintf(stderr, "yard_crowd_bench: the yard was never reached\n");
        return 1;
    }
    return 0;
}
