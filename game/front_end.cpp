// The front end: for now it builds the game's global arrays, opens the sound
// device and the graphics device, loads the game textures and shows frames
// until the player closes the window; then it releases all of it.
#include "game/front_end_hooks.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "base/app_state.h"
#include "base/log.h"
#include "game/game_textures.h"
#include "game/static_arrays.h"
#include "platform/d3d9_hooks.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/renderer_state.h"
#include "scene/plant_generate.h"
#include "scene/scene_record.h"

namespace {

// False, after saying why once, when no device can be made: the game has
// nothing to show on.
bool open_graphics()
{
    renderer_state.window = app_window;
    renderer_state.screen_width = config_screen_x;
    renderer_state.screen_height = config_screen_y;
    renderer_state.stencil = 1;
    if (!r3d_create_device_windowed(&renderer_state)) {
        log_message("render", "OpenGL 3.3 core is required: %s", d3d9_device_error().c_str());
        return false;
    }
    font_build_game_font(&renderer_state, "data/fonts/qov.fnt");
    return true;
}

void show_frame()
{
    if (!renderer_state.device || !r3d_begin_frame(&renderer_state))
        return;
    r3d_clear(&renderer_state);
    r3d_end_frame(&renderer_state);
    renderer_state.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// The renderer state itself goes with the global arrays; the plant effects
// belong to the device and go with it.
void close_graphics()
{
    plant_effects_release();
    r3d_release_device(&renderer_state);
}

bool run_front_end()
{
    // Without a sound device the game plays silently.
    snd_init(app_window);
    if (!open_graphics()) {
        close_graphics();
        snd_shutdown();
        return false;
    }
    scene.renderer = &renderer_state;
    game_load_textures();
    app_timer_start();
    while (app_pump_messages()) {
        screen_frame_time = app_frame_time();
        show_frame();
        Sleep(10);
    }
    close_graphics();
    scene.renderer = nullptr;
    snd_shutdown();
    return true;
}

} // namespace

bool game_front_end()
{
    // Before anything else of the game: the random table must take the first
    // draws of the shared rand() sequence.
    game_static_startup();
    const bool played = run_front_end();
    game_static_shutdown();
    return played;
}

// A minimised window pauses the level music; becoming active again resumes it
// when it was playing. Either way the frame timer restarts at one unit.
void game_on_window_activate()
{
    if (app_window_minimised)
        music_pause();
    if (app_window_active && music_playing.load() == 1)
        music_resume();
    app_timer_start();
    frame_time = 1.0f;
}
