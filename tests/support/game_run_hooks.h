// The hooks and clocks a whole-game run in the test process replaces, put back
// as the game has them, with what a run leaves behind that the next one would
// trip over: config.txt's server text (its reader never frees the text a
// destination held before) and the platform layer's windows.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "base/app_state.h"
#include "game/frame_loop.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamerender/screens.h"
#include "platform/win32.h"

// `own_seconds_clock` is the level's clock as the run's caller found it.
inline void game_run_hooks_restore(int64_t (*own_seconds_clock)())
{
    front_end_frame_hook = nullptr;
    front_end_clock = app_frame_time;
    screen_frame_hook = nullptr;
    screen_frame_clock = app_frame_time;
    level_seconds_clock = own_seconds_clock;
    level_loaded_hook = nullptr;
    level_loading_screen_hook = nullptr;
    level_frame_presenting_hook = nullptr;
    std::free(config_server);
    config_server = nullptr;
    win32_reset_windows();
}
