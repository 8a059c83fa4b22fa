// What a crowded yard costs per frame: the sample yard played from the menu
// (the tree the sample-data generator writes, at 640 x 480), with whole
// frames timed in three loads, side by side in one run:
//
// - empty: the yard as loaded, its one heroine;
// - honest 8 players: eight heroines standing about the start room, what an
//   honest eight-player game leaves lying there (kHonestDropped pickables:
//   the gold every heroine brings, the guard's bag and the crate's gold, and
//   some brought again by players who joined again) and the fireballs eight
//   players casting as fast as their keys allow keep in flight (three each),
//   all as near the view as they can be;
// - everything allowed: the eight heroines with D dropped pickables and F
//   fireballs in flight, all in the start room where the view is, so that
//   every one of them is near the view (--dropped=D, default 1024;
//   --fireballs=F, default 256, the list's capacity).
//
// Each load is timed three ways: the whole frame; the frame without the
// dynamic lights' passes of the scene draw (each fireball near the view is
// such a light); and the CPU side, with the scene draws replaced by empty
// ones, which leaves everything else of the frame (the logic, the physics,
// the fireballs' flight, the particles, the lights' list, the characters, the
// HUD and Present). The whole frame less the CPU side is the drawing side.
// On a shared machine the wall time of a frame also holds the time its threads
// waited for a core; the CPU time of all its threads (the main thread and
// the rasterizer's) is the work it did. Counters per frame: that, the main
// thread's CPU time, the render objects drawn
// and the draws that reached the device, the world objects and how many of
// their bodies are awake, the live particles of the world objects' system
// (where the fireballs' trails go) and the dynamic lights (one pass each);
// per load, the resident memory the load added to the empty yard's (after
// the pickables have come to rest and been drawn).
//
// The game's clock is replaced by a fixed one (every frame lasts 1/60 s of
// game time). The fireballs are put back where they started before every
// frame, so that each timed frame flies the same ones, and the characters'
// life with them, so that no hero they hurt dies; the pickables are spawned
// by the first case of a load and left to fall and come to rest, untimed, as
// they would in play.
//
// Run: SDL_VIDEODRIVER=offscreen bench/yard_crowd_bench [--dropped=D] [--fireballs=F] [--frames=N]
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "bench/bench_sample_tree.h"
#include "characters/character_create.h"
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

// Timed frames per case (--frames=N).
int32_t timed_frames = 30;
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

// ---- The loads ----

// What an honest eight-player game leaves lying about: every heroine brings
// two gold and drops them when she dies, the guard carries a potion and a
// gold, the crate hides a gold: 8 x 2 + 2 + 1 = 19 for one round of deaths;
// the figure takes a round and a quarter (players who join again after a
// death bring their gold again before the first round's has been picked up).
constexpr int32_t kHonestDropped = 24;
constexpr int32_t kHonestFireballsEach = 3;
constexpr int32_t kPlayers = 8;
// Frames for the pickables of a load to fall and come to rest, untimed.
constexpr int32_t kSettleFrames = 240;

int32_t dropped_wanted = 1024;
int32_t fireballs_wanted = FIREBALL_CAPACITY;

// Points over the floors of the given yard rooms, clear of the benches
// along their walls, at `height` above the floor, row by row.
std::vector<Vec3> room_points(int32_t count, float height, const SampleRoomBox *rooms, int32_t room_count)
{
    std::vector<Vec3> points;
    if (count <= 0)
        return points;
    const float inset = kSampleYardLedgeDepth + 0.5f;
    float area = 0.0f;
    for (int32_t k = 0; k < room_count; ++k)
        area += (rooms[k].x1 - rooms[k].x0 - 2 * inset) * (rooms[k].z1 - rooms[k].z0 - 2 * inset);
    const float spacing = std::sqrt(area / float(count));
    for (int32_t pass = 0; int32_t(points.size()) < count; ++pass) {
        const float offset = spacing * 0.5f * float(pass % 2) + 0.01f * float(pass);
        for (int32_t k = 0; k < room_count; ++k) {
            const SampleRoomBox &r = rooms[k];
            for (float x = r.x0 + inset + offset; x < r.x1 - inset; x += spacing)
                for (float z = r.z0 + inset + offset; z < r.z1 - inset; z += spacing)
                    if (int32_t(points.size()) < count)
                        points.push_back({x, kSampleFloorY - height - 0.1f * float(pass), z});
        }
    }
    return points;
}

// The start room, where the view is.
std::vector<Vec3> start_room_points(int32_t count, float height)
{
    return room_points(count, height, &kSampleYardRooms[0], 1);
}

// `count` fireballs as cast by the heroes in turn: strength 10, flying level
// at about a hand's height in every direction. They take the places of the
// list's capacity spread over the start room nearest the heroine first, so
// that every load has its fireballs as near the view as that many can be:
// the honest game's are the everything-allowed load's nearest.
std::vector<Fireball> spread_fireballs(int32_t count)
{
    std::vector<Fireball> list;
    std::vector<Vec3> at = start_room_points(FIREBALL_CAPACITY, 1.25f);
    const Vec3 hero = kSampleYardStart;
    std::stable_sort(at.begin(), at.end(), [&hero](const Vec3 &a, const Vec3 &b) {
        return (a.x - hero.x) * (a.x - hero.x) + (a.z - hero.z) * (a.z - hero.z) <
               (b.x - hero.x) * (b.x - hero.x) + (b.z - hero.z) * (b.z - hero.z);
    });
    for (int32_t i = 0; i < count && i < FIREBALL_CAPACITY; ++i) {
        const float a = float(i) * 2.399963f;  // the golden angle: every heading
        Fireball f = {};
        f.position[0] = at[size_t(i)].x;
        f.position[1] = at[size_t(i)].y;
        f.position[2] = at[size_t(i)].z;
        f.direction[0] = std::cos(a);
        f.direction[2] = std::sin(a);
        f.strength = 10.0f;
        f.owner = i % (character_count > 0 ? character_count : 1);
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

// The characters' life as a case begins. The fireballs near a hero hurt him
// every frame: it is put back with the fireballs, so that he never dies (and
// drops his items) part of the way through a case, and every timed frame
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

int32_t heroes_added = 0;

// Heroines of the loaded hero's type, as the network game makes a player's
// hero, standing in a ring about the start until there are eight heroes.
void add_heroes()
{
    const CharacterInstance *first = character_count > 0 ? character_instances[0] : nullptr;
    if (!first || !first->name)
        return;
    const std::string path = first->name;
    while (heroes_added < kPlayers - 1 && character_count < CHAR_MAX_LIVE) {
        const int32_t index = character_count;
        CharacterInstance *c = char_instance_new();
        if (char_create_remote(path.c_str(), c) != index) {
            char_free_instance(c);
            return;
        }
        const float a = float(heroes_added) * 6.2831853f / float(kPlayers - 1);
        c->self.Coo = {kSampleYardStart.x + 2.0f * std::cos(a), kSampleFloorY, kSampleYardStart.z + 2.0f * std::sin(a)};
        c->slot_index = index;
        character_count = index + 1;
        ++heroes_added;
    }
}

int32_t pickables_dropped = 0;

// Dropped pickables over the start room until `wanted` have been dropped.
void drop_pickables(int32_t wanted)
{
    if (wanted <= pickables_dropped)
        return;
    const std::vector<Vec3> at = start_room_points(wanted, 1.0f);
    WoSpawnBatch batch;
    for (int32_t i = pickables_dropped; i < wanted; ++i) {
        const float p[3] = {at[size_t(i)].x, at[size_t(i)].y, at[size_t(i)].z};
        wo_spawn_pickable(i % kSampleObjectLast, p, 1);
    }
    pickables_dropped = wanted;
}

int32_t awake_bodies()
{
    int32_t n = 0;
    for (int32_t i = 0; i < scene.second_count; ++i)
        n += scene.second_set[i] && !wo_bodies[i].at_rest;
    return n;
}

double resident_mb()
{
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f)
        return 0.0;
    long pages = 0, resident = 0;
    const int got = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

double empty_resident_mb = 0.0;

// ---- The frames ----

void no_scene_full(uint8_t, uint8_t, int32_t, float, float) {}
void no_scene_reduced(float, float, uint8_t) {}
bool no_sphere_visible(SceneRecord *) { return false; }
void no_sphere(SceneRecord *) {}
const LevelSceneDraws kNoSceneDraws = {no_scene_full, no_scene_reduced, no_sphere_visible, no_sphere};

double cpu_seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int64_t object_draws = 0;
void count_object_draw(const RenderObject *) { ++object_draws; }

enum class Load { Empty, Honest, Everything };
// What of the frame is drawn: all of it, all but the dynamic lights' passes,
// or nothing of the scene (the CPU side).
enum class Drawn { Whole, NoDynamicLights, CpuSide };

int32_t fireballs_of(Load load)
{
    switch (load) {
    case Load::Honest: return kHonestFireballsEach * kPlayers;
    case Load::Everything: return fireballs_wanted;
    default: return 0;
    }
}

// Sets the world up for the load; the pickables fall and come to rest first.
void prepare(Load load)
{
    if (load == Load::Empty) {
        if (empty_resident_mb == 0.0)
            empty_resident_mb = resident_mb();
        return;
    }
    add_heroes();
    const int32_t wanted = load == Load::Honest ? kHonestDropped : dropped_wanted;
    if (wanted <= pickables_dropped)
        return;
    drop_pickables(wanted);
    fireball_count = 0;
    for (int32_t k = 0; k < kSettleFrames && awake_bodies() > 0; ++k)
        if (!level_run_frame())
            return;
}

void BM_YardFrame(benchmark::State &state, Load load, Drawn drawn)
{
    prepare(load);
    const std::vector<Fireball> spread = spread_fireballs(fireballs_of(load));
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
    const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID), all0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        put_fireballs(spread);
        put_lives(lives);
        if (!level_run_frame()) {
            state.SkipWithError("the window was closed");
            break;
        }
        particles += particle_object_system.count;
        lights += dynamic_light_count;
        awake += awake_bodies();
    }
    const double cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, all = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
    const D3D9DeviceStats stats1 = d3d9_device_stats(renderer_state.device);
    r3d_trace.draw = nullptr;
    level_scene_draw_hook = nullptr;
    draw_switch_dynamic_bump = 1;
    fireball_count = 0;
    const double n = double(state.iterations());
    if (n <= 0.0)
        return;
    state.counters["main CPU ms"] = cpu * 1000.0 / n;
    state.counters["all threads CPU ms"] = all * 1000.0 / n;
    state.counters["object draws"] = double(object_draws) / n;
    state.counters["device draws"] = double(stats1.draw_calls - stats0.draw_calls) / n;
    state.counters["objects"] = double(scene.second_count);
    state.counters["heroes"] = double(character_count);
    state.counters["fireballs"] = double(spread.size());
    state.counters["awake bodies"] = double(awake) / n;
    state.counters["object particles"] = double(particles) / n;
    state.counters["dynamic lights"] = double(lights) / n;
    state.counters["added MB"] = resident_mb() - empty_resident_mb;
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

// --dropped=D, --fireballs=F and --frames=N, taken out of the arguments before the
// benchmark library reads them.
void read_load_arguments(int *argc, char **argv)
{
    int kept = 1;
    for (int k = 1; k < *argc; ++k) {
        int value = 0;
        if (std::sscanf(argv[k], "--dropped=%d", &value) == 1)
            dropped_wanted = std::max(kHonestDropped, std::min(value, SCENE_MAX_OBJECTS));
        else if (std::sscanf(argv[k], "--fireballs=%d", &value) == 1)
            fireballs_wanted = std::max(0, std::min(value, FIREBALL_CAPACITY));
        else if (std::sscanf(argv[k], "--frames=%d", &value) == 1)
            timed_frames = std::max(1, value);
        else
            argv[kept++] = argv[k];
    }
    *argc = kept;
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    read_load_arguments(&argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::string everything =
        "everything allowed (" + std::to_string(dropped_wanted) + " dropped, " + std::to_string(fireballs_wanted) + " fireballs)";
    const struct {
        std::string name;
        Load load;
    } loads[] = {{"empty", Load::Empty}, {"honest 8 players", Load::Honest}, {everything, Load::Everything}};
    const struct {
        const char *name;
        Drawn drawn;
    } parts[] = {{"whole frame", Drawn::Whole}, {"no dynamic-light passes", Drawn::NoDynamicLights},
                 {"CPU side", Drawn::CpuSide}};
    for (const auto &l : loads)
        for (const auto &part : parts) {
            const std::string name = "YardFrame/" + l.name + "/" + part.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_YardFrame, l.load, part.drawn)
                ->Iterations(timed_frames)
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
