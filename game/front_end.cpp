// The front end: for now it opens the sound device and keeps the window alive
// until the player closes it.
#include "game/front_end_hooks.h"

#include "audio/music.h"
#include "audio/sound_device.h"
#include "base/app_shell.h"

void game_front_end()
{
    // Without a sound device the game plays silently.
    snd_init(app_window);
    app_timer_start();
    while (app_pump_messages()) {
        screen_frame_time = app_frame_time();
        Sleep(10);
    }
    snd_shutdown();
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
