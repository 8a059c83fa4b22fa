/*
 * Holds the window, config, input and timer globals, with the functions that step the message
 * queue, clear keys and measure frame time. Clearing touches key_states but not key_held, which is
 * copied to key_held_over so that the keys still down stay known. app_timer_start sets the base
 * that app_frame_time measures from and then moves on.
 */
#include "base/app_state.h"

HINSTANCE app_instance = nullptr;
HWND app_window = nullptr;

int32_t config_screen_x = 1280;
int32_t config_screen_y = 1024;
char *config_server = nullptr;
float display_scale = 1.0f;

int32_t key_states[256];
int32_t last_key_code = 0;
uint8_t key_press_pending = 0;
uint8_t key_held[256];
uint8_t key_held_over[256];
int32_t mouse_x = 0, mouse_y = 0;
int32_t mouse_left = 0, mouse_right = 0;
int32_t mouse_x_previous = 0, mouse_y_previous = 0;
uint8_t app_window_minimised = 0;
uint8_t app_window_active = 0;
float frame_time = 0.0f;
float screen_frame_time = 0.0f;
int64_t app_timer_frequency = 0;
int64_t app_timer_previous = 0;

bool app_pump_messages()
{
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return true;
    if (!GetMessage(&msg, nullptr, 0, 0))
        return false;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return true;
}

void app_dispatch_waiting_messages()
{
    MSG msg;
    // Peeks without removing, so that WM_QUIT is seen and left; taken out here, it could no longer
    // make app_pump_messages return false.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void app_clear_key_states()
{
    for (int32_t v = 0; v < 256; ++v) {
        key_states[v] = 0;
        // A copy, not an added mark: a key let go since the last clear has key_held 0 and loses
        // its old mark too.
        key_held_over[v] = key_held[v];
    }
}

void app_hold_key_over(int32_t code)
{
    // Other codes would index outside the 256 entries.
    if (code < 0 || code > 255)
        return;
    key_states[code] = 0;
    // Copies key_held instead of storing 1, so a key already let go gets no mark.
    key_held_over[code] = key_held[code];
}

void app_timer_start()
{
    screen_frame_time = 1.0f;
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    app_timer_frequency = v.QuadPart;
    QueryPerformanceCounter(&v);
    app_timer_previous = v.QuadPart;
}

float app_frame_time()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t elapsed = now.QuadPart - app_timer_previous;
    // At 3 MHz a frame of 50000 counts is 16.67 ms, which gives about 1.0.
    const int64_t milliseconds = elapsed * 1000;
    // The single-precision constant just above 0.06 (bits 0x3D75C290), applied in double.
    const double factor = static_cast<double>(0.060000002f);
    const double frequency = app_timer_frequency > 0 ? static_cast<double>(app_timer_frequency) : 1.0;
    const double result = static_cast<double>(milliseconds) / frequency * factor;
    app_timer_previous = now.QuadPart;
    return static_cast<float>(result);
}

void app_poll_keyboard()
{
}
