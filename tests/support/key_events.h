// Keys, mouse moves and the window's close as SDL events, the way a player's
// keyboard, mouse and desktop deliver them to the game's message pump: for
// the tests and benchmarks that play the whole game from its entry point.
#pragma once
#include <SDL2/SDL.h>

#include "base/app_state.h"
#include "platform/win32.h"

inline void send_key(SDL_Scancode code, bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = app_window ? SDL_GetWindowID(win32_sdl_window(app_window)) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

// A held key's auto-repeat, as the keyboard sends it while the key stays down.
inline void send_key_repeat(SDL_Scancode code)
{
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = app_window ? SDL_GetWindowID(win32_sdl_window(app_window)) : 0;
    e.key.state = SDL_PRESSED;
    e.key.repeat = 1;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

// The pointer moved to (x, y) in the window, as SDL reports the pointer's
// first position over the window or a move of the mouse.
inline void send_mouse_move(int32_t x, int32_t y)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = app_window ? SDL_GetWindowID(win32_sdl_window(app_window)) : 0;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

inline void close_window()
{
    SDL_Event e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}
