// The front end: for now it opens the sound device and the graphics device,
// and shows frames until the player closes the window.
#include "game/front_end_hooks.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "base/app_shell.h"
#include "physics/physics_world.h"
#include "render/bitmap_font.h"
#include "render/device.h"
#include "render/renderer_services.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"

namespace {

void open_graphics()
{
    r3d_install_services();
    r3d_static_init();
    renderer_state.window = app_window;
    renderer_state.stencil = 1;
    if (r3d_create_device_windowed(&renderer_state))
        font_build_game_font(&renderer_state, "data/fonts/qov.fnt");
}

void show_frame()
{
    if (!renderer_state.device || !r3d_begin_frame(&renderer_state))
        return;
    r3d_clear(&renderer_state);
    r3d_end_frame(&renderer_state);
    renderer_state.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// The renderer state itself is destroyed at exit (r3d_static_init registers it).
void close_graphics()
{
    r3d_release_device(&renderer_state);
}

} // namespace

void game_front_end()
{
    // The static world answers the game's and the characters' touch questions.
    phys_static_world_startup();
    // Without a sound device the game plays silently.
    snd_init(app_window);
    scene_record_construct();
    open_graphics();
    scene.renderer = &renderer_state;
    app_timer_start();
    while (app_pump_messages()) {
        screen_frame_time = app_frame_time();
        show_frame();
        Sleep(10);
    }
    close_graphics();
    scene.renderer = nullptr;
    scene_record_destroy(&scene);
    snd_shutdown();
    phys_static_world_shutdown();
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
