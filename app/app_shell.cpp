#include "app/app_shell.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/file_reader.h"
#include "base/log.h"
#include "base/text_format.h"
#include "game/front_end_hooks.h"
#include "platform/quit_request.h"
#include "script/script.h"

const char APP_WINDOW_TITLE[] = "Brimholt v0.13";

KeywordDescriptor config_keywords[] = {
    {KW_BLOCK, "CONFIG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_INT, "SCREENX", nullptr, &config_screen_x, nullptr, nullptr, 1},
    {KW_INT, "SCREENY", nullptr, &config_screen_y, nullptr, nullptr, 1},
    {KW_TEXT, "SERVER", &config_server, nullptr, nullptr, nullptr, 1},
    {KW_END_BLOCK, "CONFIG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

void app_read_config(const char *path)
{
    // A size below the smallest usable window counts as absent: it keeps the
    // value it had before the file was read.
    const int32_t default_x = config_screen_x, default_y = config_screen_y;
    // A line the reader skips changes nothing, as ever; the player is told
    // which one, since a lower-case or one-line file is otherwise ignored
    // without a word. Its control bytes are shown escaped, not sent to the
    // terminal.
    DefsUnreadLine unread;
    defs_read_file_noting(config_keywords, path, &unread);
    if (unread.line > 0)
        log_message("app", "%s, line %d: \"%s\" is not understood and is ignored (the file holds CONFIG, then "
                    "{ and } on lines of their own around one upper-case KEY=value per line)",
                    path, unread.line, text_printable(unread.text).c_str());
    if (config_screen_x < APP_MIN_SCREEN_X)
        config_screen_x = default_x;
    if (config_screen_y < APP_MIN_SCREEN_Y)
        config_screen_y = default_y;
    // Only the width is tested: a wide window falls back to 1024 x 768 whole.
    if (config_screen_x > 1024) {
        config_screen_x = 1024;
        config_screen_y = 768;
    }
}

bool app_data_present()
{
    bool missing = false;
    const char *reason = file_unreadable_reason(APP_DATA_MARKER, &missing);
    if (!reason)
        return true;
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    const char *where = error ? "." : folder.c_str();
    if (missing)
        log_message("app", "no game data in \"%s\" (%s is missing): start the game in the folder that holds its "
                    "data/ tree; `make play` in the repository writes one there",
                    where, APP_DATA_MARKER);
    else
        log_message("app", "the game data in \"%s\" cannot be read: %s: %s", where, APP_DATA_MARKER, reason);
    return false;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    app_instance = instance;
    quit_request_install_signals();
    // Nothing is opened or written (no window, no install folder) without the
    // game's data to play.
    if (!app_data_present())
        return 1;
    script_install_program_reader();

    WNDCLASS wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = app_window_proc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = APP_WINDOW_TITLE;
    RegisterClass(&wc);

    app_read_config("config.txt");
    display_scale = 1.0f;

    app_window = CreateWindowEx(0, APP_WINDOW_TITLE, APP_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 50, 50,
                                config_screen_x, config_screen_y, nullptr, nullptr, instance, nullptr);
    // Without a window there is nothing to play in and no way to quit.
    if (!app_window) {
        log_message("app", "cannot open the game window of %d x %d: %s", config_screen_x, config_screen_y,
                    win32_window_error());
        return 1;
    }
    // Asked to end while the window was made, which starts the graphics
    // driver (on a loaded machine that alone can take minutes): the game is
    // not started only to be ended at its first frame, seconds of loading
    // later.
    if (quit_requested())
        return 0;
    ShowWindow(app_window, show);
    UpdateWindow(app_window);

    std::memset(key_states, 0, sizeof key_states);
    const bool played = game_front_end();
    PostMessage(app_window, WM_CLOSE, 0, 0);
    return played ? 0 : 1;
}

namespace {

// Bit 30 of a key message: the key was down before, as in an auto-repeat.
constexpr LPARAM KEY_WAS_DOWN = LPARAM(1) << 30;

void on_key_down(WPARAM wparam, LPARAM lparam)
{
    const int v = static_cast<int>(wparam & 0xFF);
    // The auto-repeat of a key held since the last screen ended is not a
    // press for this one: the Return that skipped the story would skip the
    // level's arrival view as well.
    if ((lparam & KEY_WAS_DOWN) && key_held_over[v])
        return;
    key_held_over[v] = 0;
    key_held[v] = 1;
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
        app_window_minimised = HIWORD(wparam) != 0;
        app_window_active = LOWORD(wparam) != 0;
        game_on_window_activate();
        return 0;
    case WM_ACTIVATEAPP:
        return 0;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return 1;
    case WM_KEYDOWN:
        on_key_down(wparam, lparam);
        SetCursor(nullptr);
        return 1;
    case WM_KEYUP:
        key_states[wparam & 0xFF] = 0;
        key_held[wparam & 0xFF] = 0;
        key_held_over[wparam & 0xFF] = 0;
        break;
    case WM_MOUSEMOVE: {
        POINT p;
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
