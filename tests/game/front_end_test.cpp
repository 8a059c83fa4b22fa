// The front end: the run until the player quits, the run that cannot start
// for want of a graphics device, and the activation handler.
#include "game/front_end_hooks.h"

#include <SDL.h>
#include <png.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/image_buffer.h"
#include "base/jpeg2000.h"
#include "base/log.h"
#include "base/png.h"
#include "base/random_table.h"
#include "characters/character_instance.h"
#include "game/level_load.h"
#include <deque>
#include "audio/oggstream.h"
#include "game/game_sequence.h"
#include "game/hero_select.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamerender/draw_globals.h"
#include "gamerender/screens.h"
#include "physics/physics_world.h"
#include "platform/d3d9_hooks.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "script/script.h"
#include "support/test_files.h"
#include "tests/game/slot_colours.h"
#include "tests/render/renderer_fixture.h"
#include "tests/characters/character_fixtures.h"
#include "tools/writers/ogg_writer.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"

namespace {

// Marks the draw lists as a frame might leave them; the start-up pass of the
// global arrays empties them again, which shows that it ran.
void mark_draw_lists() { draw_lists[0].objects.cached_index = 7; }
bool global_arrays_built() { return draw_lists[0].objects.cached_index == -1; }

// The levels the game asked for and the results the test hands back, in place
// of loading them.
std::vector<int32_t> level_standin_calls;
std::deque<int32_t> level_standin_results;

int32_t queued_level_result(int32_t level, const LevelValues &)
{
    level_standin_calls.push_back(level);
    if (level_standin_results.empty())
        return 0;
    const int32_t result = level_standin_results.front();
    level_standin_results.pop_front();
    return result;
}

float fixed_clock()
{
    return 4.0f;
}

// The main window's part in ending a run: its destruction posts the quit.
LRESULT CALLBACK quitting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    // Activation changes reach the game as they do from the program's window.
    if (msg == WM_ACTIVATE) {
        app_window_minimised = HIWORD(wparam) != 0;
        app_window_active = LOWORD(wparam) != 0;
        game_on_window_activate();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

void FrontEnd_request_quit()
{
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32_reset_windows();
        WNDCLASS wc = {};
        wc.lpfnWndProc = quitting_proc;
        wc.lpszClassName = "front end test";
        RegisterClass(&wc);
        app_window = CreateWindowEx(0, "front end test", "front end test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(app_window, nullptr);
        config_screen_x = 320;
        config_screen_y = 240;
        log_set_sink(collect_log, &messages);
    }
    void TearDown() override
    {
        log_set_sink(nullptr, nullptr);
        d3d9_reset_hooks();
        front_end_frame_hook = nullptr;
        front_end_clock = app_frame_time;
        game_play_level_hook = nullptr;
        win32_reset_windows();
        app_window = nullptr;
    }
    static void request_quit()
    {
        FrontEnd_request_quit();
    }
    std::vector<std::string> messages;
};

TEST_F(FrontEnd, RunsUntilTheWindowIsClosed)
{
    TestWorkingDir in(test_temp_dir());
    request_quit();   // closes the window; its destruction posts the quit message
    EXPECT_TRUE(game_front_end());
    for (const std::string &m : messages)
        EXPECT_EQ(m.find("OpenGL"), std::string::npos) << m;
}

TEST_F(FrontEnd, WithoutAnyDeviceSaysSoOnceAndGivesUp)
{
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    d3d9_fail_create_device(D3DDEVTYPE_REF, true);
    mark_draw_lists();
    TestWorkingDir in(test_temp_dir());
    EXPECT_FALSE(game_front_end());
    int said = 0;
    for (const std::string &m : messages)
        said += m.rfind("render: OpenGL 3.3 core is required: ", 0) == 0;
    EXPECT_EQ(said, 1);
    // The global arrays are released all the same.
    ASSERT_TRUE(global_arrays_built());
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);
    EXPECT_EQ(random_table.count, 0);
}

// The global arrays come first and go last; the game textures are loaded in
// between (here every picture is missing).
TEST_F(FrontEnd, BuildsTheGlobalArraysFirstLoadsTheTexturesAndReleasesTheArraysLast)
{
    TestWorkingDir in(test_temp_dir());
    crt_srand(1);
    mark_draw_lists();
    front_end_clock = fixed_clock;
    front_end_frame_hook = [] {
        if (front_end_loop == FRONT_END_MENU)
            request_quit();
    };
    EXPECT_TRUE(game_front_end());

    // The arrays were built; the releases run to the first row (the
    // characters' snapshots, then the static world).
    ASSERT_TRUE(global_arrays_built());
    EXPECT_EQ(character_snapshots, nullptr);
    EXPECT_EQ(random_table.count, 0);
    EXPECT_EQ(physics_world_static.work_buffer, nullptr);

    bool fog_missing = false;
    for (const std::string &m : messages)
        fog_missing |= m.rfind("game: cannot read the picture data/gfx/fog.png", 0) == 0;
    EXPECT_TRUE(fog_missing);
}

TEST_F(FrontEnd, TheReferenceDeviceStandsInForAFailedHardwareOne)
{
    TestWorkingDir in(test_temp_dir());
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    request_quit();
    EXPECT_TRUE(game_front_end());
    for (const std::string &m : messages)
        EXPECT_EQ(m.find("OpenGL"), std::string::npos) << m;
}

// The front end releases its device and the graphics context with it: the
// program can make a device again on another window.
TEST_F(FrontEnd, ADeviceCanBeMadeAgainAfterTheFrontEndRan)
{
    TestWorkingDir in(test_temp_dir());
    front_end_clock = fixed_clock;
    front_end_frame_hook = [] {
        if (front_end_loop == FRONT_END_MENU)
            request_quit();
    };
    ASSERT_TRUE(game_front_end());
    EXPECT_EQ(renderer_state.device, nullptr);

    renderer_test_reset_globals();
    renderer_state.screen_width = renderer_state.screen_height = 16;
    renderer_state.window = renderer_test_window();
    ASSERT_TRUE(r3d_create_device_windowed(&renderer_state));
    EXPECT_EQ(renderer_state.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    r3d_release_device(&renderer_state);
    r3d_globals_destroy(&renderer_state);
}

TEST_F(FrontEnd, ActivationRestartsTheFrameTimer)
{
    frame_time = 5.0f;
    screen_frame_time = 7.0f;
    app_window_minimised = 1;
    app_window_active = 0;
    game_on_window_activate();
    EXPECT_FLOAT_EQ(frame_time, 1.0f);
    EXPECT_FLOAT_EQ(screen_frame_time, 1.0f);
    EXPECT_GT(app_timer_frequency, 0);
    frame_time = 3.0f;
    app_window_minimised = 0;
    app_window_active = 1;
    game_on_window_activate();
    EXPECT_FLOAT_EQ(frame_time, 1.0f);
}

// A small game tree: three heroes, two levels, the interface texts and a
// title picture.
void write_fixture(const std::string &dir)
{
    for (const char *sub : {"/data", "/data/gfx", "/data/images"})
        mkdir((dir + sub).c_str(), 0755);
    test_write_file(dir + "/data/defines.txt",
                    "HEROS\n{\nNB=3\nHERO:0\n{\nNAME=\"data/a.txt\"\n}\nHERO:1\n{\nNAME=\"data/b.txt\"\n}\n"
                    "HERO:2\n{\nNAME=\"data/c.txt\"\n}\n}\n"
                    "GAME\n{\nSTART=0\n"
                    "LEVEL:0\n{\nNAME=\"Village\"\nVEM=\"village.vem\"\nNEXT=1\n}\n"
                    "LEVEL:1\n{\nNAME=\"Cave\"\nVEM=\"cave.vem\"\n}\n}\n");
    std::string credits;
    for (int i = 1; i <= 24; ++i)
        credits += "text " + std::to_string(i) + "\n";
    credits += "\nA credit line\n[END]";
    test_write_file(dir + "/data/credits.txt", credits);
    ImageBuffer title;
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 250;
        pixels[i + 1] = 40;
        pixels[i + 2] = 10;
        pixels[i + 3] = 255;
    }
    title.pixels = pixels.data();
    title.width = title.height = 64;
    ASSERT_TRUE(png_write_rgb((dir + "/data/gfx/title_nl.png").c_str(), &title));
    ASSERT_TRUE(png_write_rgb((dir + "/data/gfx/title.png").c_str(), &title));
}

std::vector<uint32_t> read_frame(int *width, int *height);

// What a scripted run saw.
struct Script {
    std::vector<int32_t> keys;  // pressed one per frame while the loop is idle
    size_t next = 0;
    int menu_frames = 0;
    int hero_frames = 0;
    bool quit_in_hero_selection = false;
    bool quit_when_back = false;
    bool back_in_menu = false;
    bool particles_back = false;
    bool keys_clear = false;
    int32_t selection_back = -1;
    float fade_back = -1.0f;
    // The hero selection's light, read on its sixth frame.
    int quit_after_hero_frames = 0;
    bool light_seen = false;
    int32_t light_count = -1;
    LightSlot light = {};
    bool extra_matrix_left = false;
    // The hero selection's picture, read once it has faded in.
    std::vector<uint32_t> hero_frame;
    int hero_frame_width = 0, hero_frame_height = 0;
};
Script script;

bool idle()
{
    if (front_end_loop == FRONT_END_MENU)
        return !menu_state.fading;
    return !hero_selection.fading;
}

void run_script()
{
    if (front_end_loop == FRONT_END_SPLASH)
        return;
    if (front_end_loop == FRONT_END_HERO_SELECTION) {
        script.hero_frames++;
        if (script.hero_frames == 6) {
            script.light_seen = true;
            script.light_count = renderer_state.light_count;
            script.light = renderer_state.lights[renderer_state.light_count];
            script.extra_matrix_left = character_extra_matrix != nullptr;
        }
        if (script.hero_frame.empty() && !hero_selection.fading && screen_fade >= 1.0f)
            script.hero_frame = read_frame(&script.hero_frame_width, &script.hero_frame_height);
        if (script.quit_after_hero_frames && script.hero_frames >= script.quit_after_hero_frames) {
            FrontEnd_request_quit();
            return;
        }
        if (script.quit_in_hero_selection) {
            FrontEnd_request_quit();
            return;
        }
    } else {
        script.menu_frames++;
        if (!level_standin_calls.empty() && !script.back_in_menu) {
            script.back_in_menu = true;
            script.particles_back = particle_menu_system != nullptr;
            script.selection_back = menu_state.selection;
            script.fade_back = screen_fade;
            script.keys_clear = true;
            for (int32_t k : key_states)
                script.keys_clear &= k == 0;
            if (script.quit_when_back)
                FrontEnd_request_quit();
            return;
        }
    }
    if (idle() && script.next < script.keys.size())
        key_states[script.keys[script.next++]] = 1;
    // A script that runs away ends the run instead of hanging the test.
    if (script.menu_frames + script.hero_frames > 3000)
        FrontEnd_request_quit();
}

class FrontEndRun : public FrontEnd {
protected:
    void SetUp() override
    {
        FrontEnd::SetUp();
        write_fixture(dir);
        script = Script();
        level_standin_calls.clear();
        level_standin_results.clear();
        game_play_level_hook = queued_level_result;
        front_end_clock = fixed_clock;
        front_end_frame_hook = run_script;
    }
    void expect_released()
    {
        EXPECT_EQ(renderer_state.textures, nullptr);
        EXPECT_EQ(particle_menu_system, nullptr);
        for (SoundHandle *h : sound_handles)
            EXPECT_EQ(h, nullptr);
    }
    const std::string dir = test_temp_dir();
};

// From the main menu: start level 1 (Down three times, Right), back to play,
// choose the third hero, play level 1 which ends with result 3 and no NEXT3.
TEST_F(FrontEndRun, PlaysAGameFromTheChosenLevelAndComesBackToTheMenu)
{
    TestWorkingDir in(dir);
    script.keys = {MENU_KEY_DOWN, MENU_KEY_DOWN, MENU_KEY_DOWN, MENU_KEY_RIGHT, MENU_KEY_RIGHT,
                   MENU_KEY_UP,   MENU_KEY_UP,   MENU_KEY_UP,   MENU_KEY_RETURN,
                   // hero selection
                   MENU_KEY_DOWN, MENU_KEY_LEFT, MENU_KEY_UP, MENU_KEY_RETURN};
    script.quit_when_back = true;
    level_standin_results = {3};
    // What an earlier game left to carry.
    carried_life = 12.0f;
    carried_charges[1] = 3;
    carried_inventory[2] = 4;
    EXPECT_TRUE(game_front_end());
    ASSERT_EQ(level_standin_calls, std::vector<int32_t>{1});
    EXPECT_EQ(carried_life, CARRIED_LIFE_NONE);
    EXPECT_EQ(carried_charges[1], 0);
    EXPECT_EQ(carried_inventory[2], 0);
    EXPECT_STREQ(hero_type_name, "data/c.txt");
    EXPECT_GT(script.hero_frames, 0);
    EXPECT_TRUE(script.back_in_menu);
    EXPECT_TRUE(script.particles_back);
    EXPECT_TRUE(script.keys_clear);
    EXPECT_EQ(script.selection_back, 0);
    EXPECT_LT(script.fade_back, 0.5f);
    expect_released();
}

// Closing the window during the hero selection ends the screen and then the
// game, and nothing is played.
TEST_F(FrontEndRun, AWindowCloseDuringTheHeroSelectionEndsTheGame)
{
    TestWorkingDir in(dir);
    script.keys = {MENU_KEY_RETURN};
    script.quit_in_hero_selection = true;
    EXPECT_TRUE(game_front_end());
    EXPECT_GT(script.hero_frames, 0);
    EXPECT_TRUE(level_standin_calls.empty());
    expect_released();
}

// Back on the hero selection: the menu's particles stay and nothing is played.
TEST_F(FrontEndRun, GoingBackFromTheHeroSelectionKeepsTheMenu)
{
    TestWorkingDir in(dir);
    script.keys = {MENU_KEY_RETURN, MENU_KEY_UP, MENU_KEY_RETURN,
                   // menu again: quit line
                   MENU_KEY_UP, MENU_KEY_RETURN};
    EXPECT_TRUE(game_front_end());
    EXPECT_TRUE(level_standin_calls.empty());
    EXPECT_GT(script.hero_frames, 0);
    EXPECT_EQ(script.next, script.keys.size());
    expect_released();
}

// Hero a's files: the small figure of the character tests at the given
// SCALE, and when a colour (0xRRGGBB) is given a skin picture of that colour.
void write_hero_a(const std::string &dir, int scale, int64_t skin_colour = -1)
{
    const bool skinned = skin_colour >= 0;
    test_write_file(dir + "/data/hero.md2",
                    md2_writer::write(character_test::body({"stand01", "stand02", "stand03", "run1", "run2"})));
    test_write_file(dir + "/data/a.txt",
                    character_test::crlf("DATA\n{\nSCALE=" + std::to_string(scale) +
                                         "\nVIE=50\nFICHIER_MD2=\"data/hero.md2\"\n" +
                                         (skinned ? "FICHIER_IMAGE=\"data/a_skin\"\n" : "") +
                                         "ANIM\n{\nSTAND=\"stand\"\nCSTAND=3\nRUN=\"run\"\nCRUN=2\n}\n}\n"
                                         "PROG\n{\nvoid OPEN()\n{\n}\nvoid LOOP()\n{\n}\n}\n"));
    if (!skinned)
        return;
    const uint32_t colour = static_cast<uint32_t>(skin_colour);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<uint8_t>(colour >> 16), pixels[i + 1] = static_cast<uint8_t>(colour >> 8);
        pixels[i + 2] = static_cast<uint8_t>(colour), pixels[i + 3] = 255;
    }
    ImageBuffer skin;
    skin.pixels = pixels.data();
    skin.width = skin.height = 64;
    ASSERT_TRUE(png_write_rgb((dir + "/data/a_skin.png").c_str(), &skin));
}

// Hero a has a model (b and c have no files): it stands on the carousel and
// is drawn under the warm light of the renderer's next free slot, placed at
// its shifted position plus 10 towards (1, -1, 1) with a range that lets the
// light reach it; the light count stays and the extra placement is cleared
// after the draw.
TEST_F(FrontEndRun, TheHeroSelectionLightsTheHeroInTheNextFreeSlot)
{
    TestWorkingDir in(dir);
    script_install_program_reader();
    write_hero_a(dir, 1000);
    script.keys = {MENU_KEY_RETURN};
    script.quit_after_hero_frames = 8;
    EXPECT_TRUE(game_front_end());
    defs_set_program_reader(nullptr);
    ASSERT_TRUE(script.light_seen);
    EXPECT_EQ(script.light_count, 0);
    const float toward = 10.0f / std::sqrt(3.0f);
    const float at[3] = {0.8f + 1.5f + toward, -toward, -1.2f + toward};  // hero 0 in front
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(script.light.position[c], at[c], 1e-3f) << c;
    const float colour[3] = {1.0f, 0.85f, 0.3f};
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(script.light.colour[c], colour[c]) << c;
    EXPECT_FLOAT_EQ(script.light.attenuation, 0.01f);
    // The light stands 10 from the hero and fades linearly to nothing at its
    // range: at least half its colour must reach the hero.
    EXPECT_GE(1.0f - 10.0f / script.light.range, 0.5f);
    EXPECT_FALSE(script.extra_matrix_left);
    expect_released();
}

// Hero a in a green skin, a figure 1.5 tall: the faded-in picture shows it lit
// over the menu picture, seen through the carousel's camera.
TEST_F(FrontEndRun, TheHeroSelectionShowsTheLitHeroOverTheMenuPicture)
{
    TestWorkingDir in(dir);
    script_install_program_reader();
    write_hero_a(dir, 150, 0x30C040);
    script.keys = {MENU_KEY_RETURN};
    script.quit_after_hero_frames = 20;
    EXPECT_TRUE(game_front_end());
    defs_set_program_reader(nullptr);
    ASSERT_EQ(script.hero_frame.size(), static_cast<size_t>(script.hero_frame_width) * script.hero_frame_height);
    int green = 0;
    for (uint32_t v : script.hero_frame) {
        const int r = v >> 16 & 255, g = v >> 8 & 255, b = v & 255;
        green += g > 60 && g > r + 20 && g > b + 20;
    }
    EXPECT_GT(green, 100);
    expect_released();
}

// The front buffer as the last frame left it, 0x00RRGGBB.
std::vector<uint32_t> read_frame(int *width, int *height)
{
    std::vector<uint32_t> out;
    IDirect3DSurface9 *surface = nullptr;
    if (!renderer_state.device || FAILED(renderer_state.device->GetRenderTarget(0, &surface)))
        return out;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t *>(lr.pBits) + y * lr.Pitch + x * 4, 4);
                out.push_back(v & 0xFFFFFF);
            }
        surface->UnlockRect();
    }
    surface->Release();
    *width = static_cast<int>(desc.Width);
    *height = static_cast<int>(desc.Height);
    return out;
}

// One run through the menu: what start-up set, a picture of the faded-in
// menu, a minimise and restore, the credits and back, the music off and on.
struct MenuJourney {
    int step = 0;
    int wait = 0;
    bool started = false;
    bool targets = false, batching = false, focal = false, images_free = false;
    std::vector<uint32_t> frame;
    int width = 0, height = 0;
    bool minimised = false, restored = false;
    float frame_time_after = 0.0f;
    int menu_frames_after_restore = 0;
    bool credits_back = false;
    float credits_fade = -1.0f;
    int32_t credits_selection = -1;
    bool music_before = false, music_off = false, music_on = false;
};
MenuJourney journey;

void press(int32_t key)
{
    key_states[key] = 1;
}

bool menu_still()
{
    return front_end_loop == FRONT_END_MENU && !menu_state.fading && screen_fade >= 1.0f &&
           !key_states[MENU_KEY_RETURN] && !key_states[MENU_KEY_DOWN] && !key_states[MENU_KEY_UP];
}

void window_event(Uint8 event)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(win32_sdl_window(app_window));
    SDL_PushEvent(&e);
}

void run_journey()
{
    MenuJourney &j = journey;
    if (front_end_loop != FRONT_END_MENU || ++j.wait > 4000) {
        if (j.wait > 4000)
            FrontEnd_request_quit();
        return;
    }
    if (!menu_still())
        return;
    switch (j.step++) {
    case 0: {
        j.started = true;
        j.targets = renderer_state.target_sizes[0] == 128;
        for (int i = 1; i < R3D_MAX_TARGETS; ++i)
            j.targets &= renderer_state.target_sizes[i] == 256;
        j.batching = renderer_state.quad_batch != nullptr;
        j.focal = renderer_state.focal == static_cast<float>(renderer_state.height) * 512.0f / 1000.0f;
        j.images_free = !scene.textures[5].used && !scene.textures[5 + 256].used;
        j.frame = read_frame(&j.width, &j.height);
        // The swap buffer a level would leave: the exit frees it.
        scene.unpacked_block = static_cast<uint8_t *>(std::malloc(64));
        scene.unpacked_block_size = 64;
        frame_time = 9.0f;
        window_event(SDL_WINDOWEVENT_MINIMIZED);
        break;
    }
    case 1:
        j.minimised = app_window_minimised == 1 && frame_time == 1.0f;
        frame_time = 9.0f;
        window_event(SDL_WINDOWEVENT_RESTORED);
        break;
    case 2:
        j.restored = app_window_minimised == 0 && app_window_active == 1;
        j.frame_time_after = frame_time;
        press(MENU_KEY_DOWN);
        break;
    case 3:
        press(MENU_KEY_DOWN);
        break;
    case 4:
        press(MENU_KEY_RETURN);  // credits
        break;
    case 5:
        j.credits_back = true;
        j.credits_selection = menu_state.selection;
        press(MENU_KEY_DOWN);
        break;
    case 6:
        press(MENU_KEY_RETURN);  // options
        break;
    case 7:
        press(MENU_KEY_DOWN);    // the music line
        break;
    case 8:
        j.music_before = oggstream_playing == 1;
        press(MENU_KEY_RETURN);
        break;
    case 9:
        j.music_off = oggstream_playing == 0 && settings_music == 0;
        press(MENU_KEY_RETURN);
        break;
    case 10:
        j.music_on = oggstream_playing == 1 && settings_music == 1 && std::strcmp(oggstream_path, MENU_MUSIC) == 0;
        FrontEnd_request_quit();
        break;
    }
}

// The credits come back to the main menu fading in from black: seen on the
// first menu frame after them.
void watch_credits_fade()
{
    if (journey.step == 5 && front_end_loop == FRONT_END_MENU && journey.credits_fade < 0.0f &&
        menu_state.fading && menu_state.fade_step > 0.0f)
        journey.credits_fade = screen_fade;
    run_journey();
}

TEST_F(FrontEndRun, TheMenuShowsAndSurvivesMinimisingCreditsAndMusicChanges)
{
    TestWorkingDir in(dir);
    mkdir((dir + "/data/fonts").c_str(), 0755);
    mkdir((dir + "/data/sound").c_str(), 0755);
    mkdir((dir + "/data/sound/etc").c_str(), 0755);
    const std::string font = test_read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!font.empty())
        test_write_file(dir + "/data/fonts/qov.fnt", font);
    std::vector<float> tone(44100 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.2f * std::sin(static_cast<float>(i / 2) * 0.05f);
    const bool have_ogg = write_ogg(dir + "/data/sound/etc/beauty.ogg", tone, 2, 44100);
    scene.textures[5].used = 1;
    scene.textures[5 + 256].used = 1;
    journey = MenuJourney();
    front_end_frame_hook = watch_credits_fade;
    screen_frame_clock = [] { return 40.0f; };  // the credits scroll by quickly
    EXPECT_TRUE(game_front_end());
    screen_frame_clock = nullptr;

    ASSERT_TRUE(journey.started);
    EXPECT_TRUE(journey.targets);
    EXPECT_TRUE(journey.batching);
    EXPECT_TRUE(journey.focal);
    EXPECT_TRUE(journey.images_free);
    EXPECT_EQ(scene.unpacked_block, nullptr);

    // The picture: not uniform, the title's colour in the title's rectangle.
    ASSERT_EQ(journey.frame.size(), static_cast<size_t>(journey.width) * journey.height);
    std::vector<uint8_t> rgba(journey.frame.size() * 4);
    int title = 0, distinct = 0;
    const float t = static_cast<float>(journey.width) * 280.0f / 640.0f;
    for (size_t i = 0; i < journey.frame.size(); ++i) {
        const uint32_t v = journey.frame[i];
        rgba[4 * i] = static_cast<uint8_t>(v >> 16), rgba[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(v), rgba[4 * i + 3] = 255;
        const int x = static_cast<int>(i % journey.width), y = static_cast<int>(i / journey.width);
        const int r = v >> 16 & 255, g = v >> 8 & 255, b = v & 255;
        if (x > journey.width - 1.2f * t + 2 && x < journey.width - 0.1f * t - 2 && y > 0.1f * t + 2 && y < t - 2)
            title += r > 200 && g < 90 && b < 60;
        distinct += v != journey.frame[0];
    }
    ImageBuffer picture;
    picture.pixels = rgba.data();
    picture.width = journey.width;
    picture.height = journey.height;
    EXPECT_TRUE(png_write_rgb("menu_frame.png", &picture));
    EXPECT_GT(distinct, journey.width);
    EXPECT_GT(title, static_cast<int>(t * t * 0.5f));

    EXPECT_TRUE(journey.minimised);
    EXPECT_TRUE(journey.restored);
    EXPECT_FLOAT_EQ(journey.frame_time_after, 1.0f);
    EXPECT_TRUE(journey.credits_back);
    EXPECT_EQ(journey.credits_selection, 0);
    EXPECT_GE(journey.credits_fade, 0.0f);
    EXPECT_LT(journey.credits_fade, 0.5f);
    if (have_ogg) {
        EXPECT_TRUE(journey.music_before);
        EXPECT_TRUE(journey.music_off);
        EXPECT_TRUE(journey.music_on);
    }
    EXPECT_GE(journey.step, 11);
    expect_released();
    EXPECT_EQ(oggstream_playing, 0);
}

} // namespace

// Grey pictures, a byte a pixel from either reader, from the splash to the
// menu: the splash and the menu picture and both titles show grey.
TEST_F(FrontEndRun, GreyPicturesShowGreyFromTheSplashToTheMenu)
{
    TestWorkingDir in(dir);
    auto grey_png = [this](const char *name, uint8_t value) {
        std::vector<uint8_t> pixels(256 * 256, value);
        png_image png;
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        png.width = png.height = 256;
        png.format = PNG_FORMAT_GRAY;
        ASSERT_TRUE(png_image_write_to_file(&png, (dir + name).c_str(), 0, pixels.data(), 256, nullptr));
    };
    auto grey_j2k = [this](const char *name, uint8_t value) {
        std::vector<uint8_t> pixels(256 * 256, value);
        ImageBuffer picture{pixels.data(), 256, 256, 0, 1};
        size_t length = 0;
        uint8_t *code = j2kimg_encode(&picture, 100, &length);
        ASSERT_NE(code, nullptr);
        test_write_file(dir + name, std::vector<unsigned char>(code, code + length));
        std::free(code);
    };
    std::remove((dir + "/data/gfx/title_nl.png").c_str());
    grey_png("/data/images/splash.png", 200);
    grey_png("/data/gfx/title.png", 60);
    grey_j2k("/data/images/menu.jp2", 100);
    grey_j2k("/data/gfx/title_nl.jp2", 30);
    struct Seen {
        std::vector<uint32_t> title, title_nl, splash;
        std::vector<uint8_t> menu;
    };
    static Seen seen;
    seen = Seen();
    front_end_frame_hook = [] {
        const size_t screen = static_cast<size_t>(renderer_state.width) * renderer_state.height * 3;
        if (front_end_loop == FRONT_END_SPLASH) {
            if (seen.title.empty())
                seen.title = slot_colours(TEX_SLOT_SCREEN_PICTURE);
            // The splash's screen copy goes into its tiles at its first drawing.
            if (seen.splash.empty())
                seen.splash = slot_colours(1900);
        }
        if (front_end_loop == FRONT_END_MENU && seen.title_nl.empty()) {
            seen.title_nl = slot_colours(TEX_SLOT_SCREEN_PICTURE);
            if (menu_image.pixels)
                seen.menu.assign(menu_image.pixels, menu_image.pixels + screen);
            FrontEnd_request_quit();
        }
    };
    EXPECT_TRUE(game_front_end());

    for (const std::string &m : messages)
        EXPECT_EQ(m.find("title"), std::string::npos) << m;
    struct Case {
        const char *name;
        const std::vector<uint32_t> &texels;
        uint32_t colour;
    } cases[] = {{"title", seen.title, 0x3C3C3C}, {"menu title", seen.title_nl, 0x1E1E1E}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.texels.empty());
        EXPECT_EQ(std::count(c.texels.begin(), c.texels.end(), c.colour), static_cast<long>(c.texels.size()));
    }
    // The splash tile's texels covered by the screen, and the menu's copy.
    ASSERT_FALSE(seen.splash.empty());
    EXPECT_EQ(seen.splash[0], 0xC8C8C8u);
    ASSERT_FALSE(seen.menu.empty());
    EXPECT_EQ(std::count(seen.menu.begin(), seen.menu.end(), 100), static_cast<long>(seen.menu.size()));
}
