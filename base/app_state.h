// The application's shared state: the main window, the values of config.txt,
// the input state the window procedure writes and the game reads directly,
// the message step and the frame timer. The program itself (entry point,
// window procedure, config.txt reader) lives in app/, above everything that
// reads this state.
#pragma once
#include <cstdint>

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
// 1 from a key's down message to its up message, whatever the consumers of
// key_states did with the press.
extern uint8_t key_held[256];
// The keys held when the key states were last cleared between two screens:
// until each is let go, its auto-repeats are no presses for the new screen.
extern uint8_t key_held_over[256];
extern int32_t mouse_x, mouse_y;  // screen coordinates
extern int32_t mouse_left, mouse_right;
// The cursor position of the previous frame: the level's frame loop copies
// mouse_x and mouse_y here at the end of every frame.
extern int32_t mouse_x_previous, mouse_y_previous;
extern uint8_t app_window_minimised;
extern uint8_t app_window_active;
extern float frame_time;          // the game loop's frame time, 1/60-second units
extern float screen_frame_time;   // the menu and story screens' frame time
extern int64_t app_timer_frequency;
extern int64_t app_timer_previous;

// One message step: false when the quit message was taken from the queue.
bool app_pump_messages();
// Hands every message waiting now to the window procedure, up to the quit
// message, which stays in the queue for the next message step. After a step
// that took no messages for a while (a level's load), what the player did
// meanwhile is known at once instead of one message a frame.
void app_dispatch_waiting_messages();
// Clears key_states between two screens, so that no key pressed on one acts
// on the next: a key still held acts again only once it is pressed anew.
void app_clear_key_states();
// Takes the press of the key that ends a screen or closes a page: its state
// goes back to 0 and, like a key held over between screens, its auto-repeats
// are no presses while it stays down, so that it acts on nothing more until
// it is let go and pressed anew.
void app_hold_key_over(int32_t code);
void app_timer_start();
// The time since the previous reading, in 1/60-second units.
float app_frame_time();
// Keyboard state comes from the window procedure only: this does nothing.
void app_poll_keyboard();
