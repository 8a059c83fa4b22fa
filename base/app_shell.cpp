/*
 * Starts the program, owns its window and turns Windows messages into global input state. WinMain
 * reads the config, creates the window and calls game_front_end, which keeps control until the
 * game is over. Dispatched messages reach app_window_proc, which writes the key, mouse and
 * activation globals that other code polls. app_timer_start has to run before app_frame_time,
 * because it sets the frequency and the reading that the first frame is measured from.
 */
#include "base/app_shell.h"

#include <cstring>

#include "game/front_end_hooks.h"

HINSTANCE app_instance = nullptr;
HWND app_window = nullptr;

int32_t config_screen_x = 1280;
int32_t config_screen_y = 1024;
char *config_server = nullptr;
float display_scale = 1.0f;

int32_t key_states[256];
int32_t last_key_code = 0;
uint8_t key_press_pending = 0;
int32_t mouse_x = 0, mouse_y = 0;
int32_t mouse_left = 0, mouse_right = 0;
uint8_t app_window_minimised = 0;
uint8_t app_window_active = 0;
float frame_time = 0.0f;
float screen_frame_time = 0.0f;
int64_t app_timer_frequency = 0;
int64_t app_timer_previous = 0;

const char APP_WINDOW_TITLE[] = "Brimholt v0.13";

// Text rows put their target in the third field, integer rows in the fourth. defs_read_file gets
// no row count, so the KW_END_OF_TABLE row must stay last.
KeywordDescriptor config_keywords[] = {
    {KW_BLOCK, "CONFIG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "SCREENX", nullptr, &config_screen_x, nullptr, nullptr, 1},
    {KW_INT, "SCREENY", nullptr, &config_screen_y, nullptr, nullptr, 1},
    {KW_TEXT, "SERVER", &config_server, nullptr, nullptr, nullptr, 1},
    {KW_END_BLOCK, "CONFIG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The width test sees whatever the globals hold after reading, so the defaults of 1280 x 1024, if
// still standing, become 1024 x 768. A setting of 1024 x 1024 stays as it is, since the test is
// strict.
void app_read_config(const char *path)
{
    defs_read_file(config_keywords, path);
    // Only the width is tested: a wide window falls back to 1024 x 768 whole.
    if (config_screen_x > 1024) {
        config_screen_x = 1024;
        config_screen_y = 768;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    app_instance = instance;

    WNDCLASS wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = app_window_proc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = APP_WINDOW_TITLE;
    RegisterClass(&wc);

    // Has to come before CreateWindowEx, which takes the window size from these globals.
    app_read_config("config.txt");
    display_scale = 1.0f;

    // The size is that of the whole window with its frame and caption, so the client area is
    // smaller than the configured size.
    app_window = CreateWindowEx(0, APP_WINDOW_TITLE, APP_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 50, 50,
                                config_screen_x, config_screen_y, nullptr, nullptr, instance, nullptr);
    ShowWindow(app_window, show);
    UpdateWindow(app_window);

    std::memset(key_states, 0, sizeof key_states);
    game_front_end();
    PostMessage(app_window, WM_CLOSE, 0, 0);
    return 0;
}

namespace {

// key_states is indexed by the raw code, while last_key_code may be translated: keypad 5 arrives
// as 101, sets key_states[101] and leaves 48 + 5 = 53, the character '5'. Keys that clear
// key_press_pending still replace last_key_code, so an earlier press not yet consumed is withdrawn
// with them.
void on_key_down(WPARAM wparam)
{
    const int v = static_cast<int>(wparam & 0xFF);
    key_states[v] = 1;
    key_press_pending = 1;
    last_key_code = v;
    // Keypad operators, function keys, Tab, paging keys and the sided Shift
    // codes stand for no character or command.
    if (v >= 106 && v <= 134)
        key_press_pending = 0;
    if (v == 9 || (v >= 33 && v <= 36) || v == 160 || v == 161)
        key_press_pending = 0;
    if (v >= 96 && v <= 105)
        last_key_code = 48 + (v - 96);
}

} // namespace

LRESULT CALLBACK app_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        // Both flags are set before game_on_window_activate, which takes no arguments and can
        // learn the new state only from globals. Activation by mouse click gives 2 in the low
        // word, hence the test against 0.
        app_window_minimised = HIWORD(wparam) != 0;
        app_window_active = LOWORD(wparam) != 0;
        game_on_window_activate();
        return 0;
    case WM_ACTIVATEAPP:
        return 0;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        // A nonzero result ends the handling of this message; passed on to DefWindowProc, it would
        // bring the class or arrow cursor back.
        return 1;
    case WM_KEYDOWN:
        on_key_down(wparam);
        SetCursor(nullptr);
        return 1;
    case WM_KEYUP:
        key_states[wparam & 0xFF] = 0;
        break;
    case WM_MOUSEMOVE: {
        POINT p;
        // Asks for the position in screen coordinates, because lparam holds it relative to the
        // client area.
        GetCursorPos(&p);
        mouse_x = p.x;
        mouse_y = p.y;
        break;
    }
    case WM_LBUTTONDOWN: mouse_left = 1; break;
    case WM_LBUTTONUP: mouse_left = 0; break;
    case WM_RBUTTONDOWN: mouse_right = 1; break;
    case WM_RBUTTONUP: mouse_right = 0; break;
    default: break;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

bool app_pump_messages()
{
    MSG msg;
    // An empty queue returns true at once, so the caller's frame goes on; without this peek
    // GetMessage would wait for a message.
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return true;
    if (!GetMessage(&msg, nullptr, 0, 0))
        return false;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return true;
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
    // Still timer counts times 1000; it becomes milliseconds only after the division by the
    // frequency. At 10 MHz, 200000 counts give 200000000 / 10000000 = 20 ms, and 20 * 0.06 = 1.2
    // units.
    const int64_t milliseconds = elapsed * 1000;
    // The single-precision constant just above 0.06 (bits 0x3D75C290), applied in double.
    const double factor = static_cast<double>(0.060000002f);
    const double frequency = app_timer_frequency > 0 ? static_cast<double>(app_timer_frequency) : 1.0;
    const double result = static_cast<double>(milliseconds) / frequency * factor;
    // Stores the same reading that elapsed was taken from, so the time spent in this function
    // counts towards the next frame.
    app_timer_previous = now.QuadPart;
    return static_cast<float>(result);
}

void app_poll_keyboard()
{
}
