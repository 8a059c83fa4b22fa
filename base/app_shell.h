// The application shell: the entry point, the main window with its procedure,
// the input state the game reads directly, the message step and the frame timer.
#pragma once
#include <cstdint>

#include "base/defs.h"
#include "platform/win32.h"

extern HINSTANCE app_instance;
extern HWND app_window;

extern int32_t config_screen_x;   // SCREENX of config.txt
extern int32_t config_screen_y;   // SCREENY of config.txt
extern char *config_server;       // SERVER of config.txt: the host a network client joins
extern float display_scale;

extern int32_t key_states[256];   // 1 while the key of that virtual-key code is down
extern int32_t last_key_code;     // keypad digits are stored as the digit characters
extern uint8_t key_press_pending; // a press that stands for a character or command; consumers clear it
extern int32_t mouse_x, mouse_y;  // screen coordinates
extern int32_t mouse_left, mouse_right;
extern uint8_t app_window_minimised;
extern uint8_t app_window_active;
extern float frame_time;          // the game loop's frame time, 1/60-second units
extern float screen_frame_time;   // the menu and story screens' frame time
extern int64_t app_timer_frequency;
extern int64_t app_timer_previous;

extern KeywordDescriptor config_keywords[];

extern const char APP_WINDOW_TITLE[];   // window title and class name

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
LRESULT CALLBACK app_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
bool app_pump_messages();
void app_timer_start();
float app_frame_time();
// Keyboard state comes from the window procedure only: this does nothing.
void app_poll_keyboard();

// Reads config.txt (or another file of the same form) into the config globals
// and applies the window-size rule.
void app_read_config(const char *path);
