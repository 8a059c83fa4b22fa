// The front end's menu: its screens, the fades between them, the main and
// options lines, and the hooks a headless run uses to drive it.
#pragma once
#include <cstdint>

#include "gamerender/screens.h"

enum : int32_t {
    MENU_SCREEN_MAIN = 0,
    MENU_SCREEN_OPTIONS = 1,
    MENU_SCREEN_PLAY = 2,
    MENU_SCREEN_CREDITS = 555,
    MENU_SCREEN_QUIT = -1,
};

enum : int32_t {
    MENU_KEY_RETURN = 13,
    MENU_KEY_LEFT = 37,
    MENU_KEY_UP = 38,
    MENU_KEY_RIGHT = 39,
    MENU_KEY_DOWN = 40,
};

constexpr int32_t MENU_MAIN_LINES = 5;
constexpr int32_t MENU_OPTIONS_LINES = 6;
// The music of the menu and the story screens.
extern const char *const MENU_MUSIC;

struct MenuState {
    int32_t screen = MENU_SCREEN_MAIN;
    int32_t target = MENU_SCREEN_MAIN;
    int32_t selection = 0;
    int32_t fading = 1;
    float fade_step = 0.1f;
    int32_t start_level = 0;
    int32_t last_level = 0;
    int32_t entry_resolution = 0;
    float spin = 0.0f;
    int32_t quit = 0;
};

// The menu on the screen: its page, line and fade.
extern MenuState menu_state;
// The menu's background picture (tile base 1900 at start-up, 900 after a game).
extern ScreenImage menu_image;

// What the menu asks of the world when a line acts; the loop carries them out.
enum MenuRequest : int32_t {
    MENU_REQUEST_NONE = 0,
    MENU_REQUEST_RESOLUTION_CHANGED,  // leaving the options with a changed resolution
};

// Reads the arrow and Return keys of key_states for the current screen; a
// handled key is set back to 0. Does nothing while a fade runs.
MenuRequest menu_handle_keys(MenuState *menu);
// Starts a fade-out towards `target` (-1 quits).
void menu_fade_out(MenuState *menu, int32_t target);
// Advances screen_fade by dt; at the end of a fade-out the selection goes to 0
// and the screen becomes the target (or quit is set).
void menu_advance_fade(MenuState *menu, float dt);
// Draws the current screen's lines.
void menu_draw_lines(const MenuState *menu);
// Starts or stops the menu music as settings_music says.
void menu_music_start();
void menu_music_stop();

// ---- Headless runs ----
// Called before each message step of the front end's loops (splash, menu, hero
// selection, a level's frames): a test schedules key states and SDL events there and looks at
// the game's state. Null outside tests.
extern void (*front_end_frame_hook)();
// The loops' frame clock in 1/60-second units; app_frame_time unless a test
// installs a fixed step.
extern float (*front_end_clock)();
// The loop that calls the hook: splash, menu, hero selection or a level.
enum FrontEndLoop : int32_t {
    FRONT_END_SPLASH = 0,
    FRONT_END_MENU = 1,
    FRONT_END_HERO_SELECTION = 2,
    FRONT_END_LEVEL = 3,
};
// The loop running now.
extern FrontEndLoop front_end_loop;
