// Frames per second of a whole level frame (logic, physics, characters, the
// frame driver and Present) on the generated hall level at 640 x 480, with
// 0, 1 and 10 glow passes; and the per-frame copy of 2048 awake bodies' poses
// into meshes of 200 vertices (wo_sync_transforms).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/app_state.h"
#include "game/frame_loop.h"
#include "game/game_sequence.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "platform/win32.h"
#include "render/device.h"
#include "render/render_states.h"
#include "render/renderer_services.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "script/script.h"
#include "tools/writers/md2_writer.h"
#include "tools/writers/sample_data.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_transforms.h"
#include "world/world_network.h"

namespace {

constexpr int FRAME_WIDTH = 640, FRAME_HEIGHT = 480;

void write_file(const std::string &path, const std::string &bytes)
{
    // Binary mode keeps the bytes as given, so line ends prepared by crlf reach the file
    // unchanged.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string crlf(const std::string &text)
{
    std::string out;
    // Expects bare newlines: "A\nB" becomes "A\r\nB", but text that already has "\r\n" would get a
    // second carriage return.
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A small standing figure: three feet, a head and a point under it.
Md2WriterModel hero_body()
{
    Md2WriterModel m;
    m.vertex_count = 5;
    m.st = {0, 0, 64, 0, 0, 64, 32, 32};
    // Each six numbers are one triangle: three vertex indices, then three indices into the st
    // pairs. The four triangles use vertices 0 to 3 only; vertex 4 belongs to no face.
    m.triangles = {0, 1, 3, 0, 1, 3, 1, 2, 3, 1, 2, 3, 2, 0, 3, 2, 0, 3, 0, 2, 1, 0, 2, 1};
    // Two frames for each name stem, matching CSTAND=2 and CRUN=2 in the hero.txt written by
    // make_level_folder. Change the counts there if frames are added here.
    for (const char *name : {"stand01", "stand02", "run1", "run2"}) {
        Md2WriterFrame f;
        f.name = name;
        f.translate[2] = -2.0f;
        f.xyz = {0, 0, 0, 4, 0, 0, 0, 4, 0, 2, 2, 10, 2, 2, 3};
        m.frames.push_back(f);
    }
    return m;
}

// The level's files in a fresh folder, which becomes the working folder.
std::string make_level_folder()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/brimholt_level_bench_XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made)
        return std::string();
    const std::string root = made;
    // mkdir makes one level at a time, so "/data" must come before "/data/vem".
    for (const char *sub : {"/data", "/data/vem", "/Levels", "/Captures"})
        mkdir((root + sub).c_str(), 0755);
    write_file(root + "/data/vem/hall.vem", scene_write_file(scene_sample_play_level()));
    write_file(root + "/hero.md2", md2_writer::write(hero_body()));
    write_file(root + "/hero.txt",
               crlf("DATA\n{\nSCALE=1000\nVIE=50\nFICHIER_MD2=\"" + root + "/hero.md2\"\nFICHIER_IMAGE=\"" + root +
                    "/skin\"\nANIM\n{\nSTAND=\"stand\"\nCSTAND=2\nRUN=\"run\"\nCRUN=2\n}\n}\n"
                    "PROG\n{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\n}\n"));
    // This changes the folder of the whole process, so relative paths used afterwards resolve
    // inside the new one.
    if (chdir(root.c_str()) != 0)
        return std::string();
    // atexit takes a plain function, so the lambda can't capture root and needs a static copy. The
    // copy is constructed before the handler is registered, so it is destroyed only after the
    // handler has run.
    static const std::string made_root = root;
    std::atexit([] {
        // With an error code, remove_all reports a failure here instead of throwing during exit.
        std::error_code ignored;
        std::filesystem::remove_all(made_root, ignored);
    });
    std::snprintf(levels_path, sizeof levels_path, "%s/Levels/", root.c_str());
    std::snprintf(captures_path, sizeof captures_path, "%s/Captures/", root.c_str());
    std::snprintf(hero_type_name, sizeof hero_type_name, "%s/hero.txt", root.c_str());
    return root;
}

// The game's device on an offscreen window with the front end's render
// targets (target 1 is the glow's), made once.
bool open_device()
{
    static bool tried = false, made = false;
    // A failed attempt is remembered too: later calls return false at once instead of registering
    // the class and creating the window again.
    if (tried)
        return made;
    tried = true;
    // The last argument 0 keeps a driver already chosen in the environment. It must be set before
    // the window is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RendererState *s = &renderer_state;
    r3d_globals_init(s);
    WNDCLASS wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "level bench";
    RegisterClass(&wc);
    s->window = CreateWindowEx(0, "level bench", "level bench", WS_OVERLAPPEDWINDOW, 0, 0, FRAME_WIDTH,
                               FRAME_HEIGHT, nullptr, nullptr, nullptr, nullptr);
    s->screen_width = FRAME_WIDTH;
    s->screen_height = FRAME_HEIGHT;
    s->stencil = 1;
    s->target_sizes[0] = 128;
    // Target 0 has its own size of 128 above; the others get 256. The sizes are filled in before
    // the device is created.
    for (int32_t i = 1; i < R3D_MAX_TARGETS; ++i)
        s->target_sizes[i] = 256;
    s->target_sizes_set = 1;
    r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1));
    made = r3d_create_device_windowed(s);
    if (made) {
        r3d_install_services();
        scene.renderer = s;
        script_install_program_reader();
    }
    return made;
}

// The frame hook takes no arguments, so BM_LevelFrame passes its state through this borrowed
// pointer. It is valid only while that function runs and is null otherwise.
benchmark::State *frame_state = nullptr;
int32_t frames_seen = 0;

// Ends the arrival view on the first frame, then times one frame per call.
void time_frame()
{
    // The first call returns before KeepRunning, which starts the clock on its own first call, so
    // the arrival frame isn't timed.
    if (++frames_seen == 1) {
        key_states[VK_RETURN] = 1;
        return;
    }
    // With 200 iterations, KeepRunning returns true on hook calls 2 to 201. On call 202 it returns
    // false, the clock stops and the quit message is posted to end the level.
    if (!frame_state->KeepRunning())
        PostQuitMessage(0);
}

// Constant clocks, installed by BM_LevelFrame, so that what the game reads through them doesn't
// vary with the speed of the machine.
float unit_clock() { return 1.0f; }
int64_t zero_seconds() { return 0; }

void BM_LevelFrame(benchmark::State &state)
{
    // Made once per process and shared by the runs with 0, 1 and 10 glow passes.
    static const std::string root = make_level_folder();
    // The device is opened only if the folder exists, as the second test is skipped when the first
    // one fails.
    if (root.empty() || !open_device()) {
        state.SkipWithError("no level folder or no device");
        return;
    }
    settings_music = 0;
    settings_bump_maps = 0;
    game_network_mode = 0;
    carried_life = CARRIED_LIFE_NONE;
    glow_enabled = 1;
    // Static, because interface_texts keeps pointers to these arrays after the function has
    // returned.
    static char end_text[] = "Level done", death_text[] = "You died";
    interface_texts[23] = end_text;
    interface_texts[24] = death_text;
    LevelValues values = {};
    values.name = "Hall";
    values.vem = "hall.vem";
    values.savevem = "hall.vem";
    values.grass = -1;
    values.zfar = 60.0f;
    values.zfar_interior = -1.0f;
    values.interior_fog_r = -1;
    values.glow = static_cast<int32_t>(state.range(0));
    for (int32_t k = 0; k < 3; ++k)
        values.ambient[k] = values.interior[k] = values.daylight[k] = -1.0f;
    // Must be set before the level starts, since time_frame uses the pointer without checking it.
    frame_state = &state;
    frames_seen = 0;
    front_end_frame_hook = time_frame;
    front_end_clock = unit_clock;
    level_seconds_clock = zero_seconds;
    // There is no benchmark loop here: this call runs the whole level, and the iterations are
    // counted by time_frame from inside it.
    game_play_level(values);
    // The level ended by a window close posts the quit again for the menu:
    // take it, or the next run would end on its first frame.
    MSG m;
    // The peek leaves the message in the queue and app_pump_messages takes it, so the loop ends
    // when the queue is empty.
    while (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE))
        app_pump_messages();
    // The hook goes first, so no frame can call time_frame once the state pointer is null.
    front_end_frame_hook = nullptr;
    frame_state = nullptr;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The fixed count gives one run per argument, without the trial runs that would each play the
// level again. Real time makes the fps counter a wall-clock rate.
BENCHMARK(BM_LevelFrame)->Arg(0)->Arg(1)->Arg(10)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2048 awake bodies whose meshes of 200 vertices follow their poses.
void BM_SyncTransforms(benchmark::State &state)
{
    constexpr int32_t OBJECTS = 2048;
    SceneRecord &s = scene;
    // Empties the first set, so that only the meshes placed in the second set below are counted in
    // the scene.
    s.first_count = 0;
    for (int32_t i = 0; i < OBJECTS; ++i) {
        Mesh *m = mesh_new();
        mesh_alloc(m, 200, 396);
        for (int32_t v = 0; v < 200; ++v)
            m->vertices[v].pos = {float(v % 10) * 0.1f, float(v / 10) * 0.1f, float(v % 7) * 0.05f};
        // Neighbouring faces share the same three corners: faces 0 and 1 both use 0, 1, 2, and the
        // last pair uses 197, 198, 199, so the remainder never has to wrap.
        for (int32_t f = 0; f < 396; ++f)
            for (int32_t c = 0; c < 3; ++c)
                m->faces[f].v[c] = (f / 2 + c) % 200;
        m->kind = 0;
        m->zone = 0;
        // Mesh and body are paired by index: second_set[i] goes with wo_bodies[i].
        s.second_set[i] = m;
        PhysicsBody &b = wo_bodies[i];
        // The library may call this function several times with growing iteration counts, so each
        // body starts again from a fresh value.
        b = PhysicsBody();
        phys_body_init(&b);
        // Set after the init call, so that nothing done there can put the body back to rest.
        b.at_rest = 0;
        // Bodies stand on a 64 x 32 grid: body 130 is at (2, 0, 2).
        b.position = {float(i % 64), 0.0f, float(i / 64)};
        phys_body_set_euler(&b, float(i % 360), 30.0f, 0.0f);
    }
    s.second_count = OBJECTS;
    int64_t vertices = 0;
    for (auto _ : state) {
        wo_sync_transforms();
        // Mesh 0 stands for all, as each has 200 vertices: 409,600 per iteration.
        vertices += int64_t(OBJECTS) * s.second_set[0]->vertex_count;
    }
    state.counters["vertices/s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
    for (int32_t i = 0; i < OBJECTS; ++i) {
        mesh_destroy(s.second_set[i]);
        // The scene is global, so the slots and the count are cleared to leave no reference to a
        // destroyed mesh.
        s.second_set[i] = nullptr;
        phys_body_release(&wo_bodies[i]);
    }
    s.second_count = 0;
}
BENCHMARK(BM_SyncTransforms)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
