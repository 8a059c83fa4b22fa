// Window classes, windows and the message queue over SDL2.
//
// SDL events become the window messages the game's window procedure expects:
// keys with Windows virtual-key codes (auto-repeat included, merged with an
// unread repeat as Windows does), mouse moves (likewise merged) and buttons,
// activation from focus and minimise/restore, and close requests.
// A window's client area has the size asked of CreateWindowEx, so the back
// buffer and the drawable agree. WM_QUIT comes out after every other queued
// message, as on Windows.
#include "platform/win32.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_presenter.h"
#include "platform/quiet_stderr.h"
#include "platform/quit_request.h"

struct Win32Window {
    SDL_Window *sdl = nullptr;
    WNDPROC proc = nullptr;
    std::string class_name;
    int x = 0, y = 0;           // screen position of the client area
    int client_x = 0, client_y = 0;
    bool destroyed = false;
};

namespace {

struct WindowSystem {
    std::mutex lock;
    std::map<std::string, WNDCLASS> classes;
    std::map<std::string, std::string> class_names;   // keeps class name texts alive
    std::deque<std::unique_ptr<Win32Window>> windows;
    std::deque<MSG> queue;
    bool quit_posted = false;
    int quit_code = 0;
    bool sdl_ready = false;
    bool cursor_hidden = false;
    POINT cursor = {0, 0};
    std::string window_error;   // why the last CreateWindowEx failed
    bool quit_request_answered = false;
};

WindowSystem &ws()
{
    static WindowSystem system;
    return system;
}

// The drivers SDL falls back to when it finds no display: a window there is
// never seen.
bool is_headless_driver(const char *driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool ensure_sdl_video()
{
    WindowSystem &s = ws();
    if (s.sdl_ready)
        return true;
    int started;
    {
        QuietStderr quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    if (started != 0) {
        s.window_error = std::string("video start-up failed: ") + SDL_GetError();
        return false;
    }
    // A headless driver is taken only when asked for by name (the tests do);
    // found by itself it means that there is no display to show the game on.
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    const char *driver = SDL_GetCurrentVideoDriver();
    if ((!asked || !*asked) && is_headless_driver(driver)) {
        s.window_error = std::string("no display (DISPLAY and WAYLAND_DISPLAY name none that opens; the video "
                                     "system found only its ") + driver + " driver)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    s.sdl_ready = true;
    return true;
}

// Test switches of the graphics driver's start-up, which the first window's
// creation runs and which on a loaded machine can take minutes (the software
// rasteriser moves its thread onto each processor in turn to learn the cache
// layout, and each move waits for that processor). With
// BRIMHOLT_TEST_MARK_DRIVER_START the program says on standard error when it
// goes into the start-up and when it is past it, so that a test that times
// the program can leave the driver's time out; BRIMHOLT_TEST_HOLD_DRIVER_START
// holds the start-up until the program is asked to end, as a start-up that a
// signal comes in the middle of.
bool test_switch_on(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

void mark_driver_start(const char *what)
{
    if (test_switch_on("BRIMHOLT_TEST_MARK_DRIVER_START"))
        std::fprintf(stderr, "test: driver start-up %s\n", what);
}

void hold_driver_start()
{
    if (!test_switch_on("BRIMHOLT_TEST_HOLD_DRIVER_START"))
        return;
    while (!quit_requested())
        SDL_Delay(10);
}

// The SDL window with its GL surface: the first one starts the GL driver.
SDL_Window *create_gl_window(const char *title, int x, int y, int width, int height, DWORD style)
{
    // The graphics layer makes a 3.3 core context on this window; the pixel
    // format (depth and stencil) is chosen with the window on some systems.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    // A GL window's surface is made by the GL driver.
    const D3D9GLScope gl;
    hold_driver_start();
    return SDL_CreateWindow(title ? title : "", x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
}

Win32Window *window_for_sdl_id(uint32_t id)
{
    for (auto &w : ws().windows)
        if (w->sdl && !w->destroyed && SDL_GetWindowID(w->sdl) == id)
            return w.get();
    return nullptr;
}

bool is_key_message(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

constexpr LPARAM KEY_WAS_DOWN = LPARAM(1) << 30;

// As on Windows, at most one auto-repeat of a key and one mouse move wait
// unread: a further repeat adds to the repeat count of the one waiting (when
// no other key message came after it), a further move replaces the move that
// is the last message waiting. A program that takes one message per frame
// then never falls behind a held key or a moving mouse: its key-up comes in
// time, whatever the frame rate.
bool merge_into_waiting(std::deque<MSG> &queue, const MSG &m)
{
    if (queue.empty())
        return false;
    if (m.message == WM_MOUSEMOVE) {
        MSG &last = queue.back();
        if (last.message != WM_MOUSEMOVE || last.hwnd != m.hwnd)
            return false;
        last = m;
        return true;
    }
    const bool repeat = (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && (m.lParam & KEY_WAS_DOWN);
    if (!repeat)
        return false;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (!is_key_message(it->message) || it->hwnd != m.hwnd)
            continue;
        if (it->message != m.message || it->wParam != m.wParam || !(it->lParam & KEY_WAS_DOWN))
            return false;
        const LPARAM count = it->lParam & 0xFFFF;
        if (count < 0xFFFF)
            it->lParam += 1;
        return true;
    }
    return false;
}

void queue_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    WindowSystem &s = ws();
    MSG m = {};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = SDL_GetTicks();
    m.pt = s.cursor;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!merge_into_waiting(s.queue, m))
        s.queue.push_back(m);
}

// Virtual-key code of an SDL key. Letters follow the keyboard layout (as
// Windows' codes do); the digit row and every other key follow the position.
int vk_from_sdl(const SDL_Keysym &key)
{
    if (key.sym >= SDLK_a && key.sym <= SDLK_z)
        return 'A' + (key.sym - SDLK_a);
    const SDL_Scancode sc = key.scancode;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0)
        return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
        return VK_F13 + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
    }
}

// lParam of a key message: repeat count, scan code, previous-state and
// transition bits as Windows sets them.
LPARAM key_lparam(const SDL_KeyboardEvent &key, bool up)
{
    uint32_t v = 1u | ((static_cast<uint32_t>(key.keysym.scancode) & 0xFF) << 16);
    if (up || key.repeat)
        v |= 1u << 30;
    if (up)
        v |= 1u << 31;
    return static_cast<LPARAM>(v);
}

void translate_key(const SDL_KeyboardEvent &key)
{
    Win32Window *w = window_for_sdl_id(key.windowID);
    if (!w)
        return;
    const int vk = vk_from_sdl(key.keysym);
    if (vk == 0)
        return;
    const bool up = key.type == SDL_KEYUP;
    // Alt and F10, and any key while Alt is held, are system keys on Windows.
    const bool alt_held = (SDL_GetModState() & KMOD_ALT) != 0;
    const bool system = vk == VK_MENU || vk == VK_F10 || alt_held;
    UINT msg = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
    queue_message(w, msg, static_cast<WPARAM>(vk), key_lparam(key, up));
}

void translate_mouse_move(const SDL_MouseMotionEvent &m)
{
    Win32Window *w = window_for_sdl_id(m.windowID);
    if (!w)
        return;
    ws().cursor = {w->x + m.x, w->y + m.y};
    queue_message(w, WM_MOUSEMOVE, 0, MAKELPARAM(m.x, m.y));
}

void translate_mouse_button(const SDL_MouseButtonEvent &b)
{
    Win32Window *w = window_for_sdl_id(b.windowID);
    if (!w)
        return;
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    UINT msg;
    switch (b.button) {
    case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;
    }
    ws().cursor = {w->x + b.x, w->y + b.y};
    queue_message(w, msg, 0, MAKELPARAM(b.x, b.y));
}

void translate_window_event(const SDL_WindowEvent &e)
{
    Win32Window *w = window_for_sdl_id(e.windowID);
    if (!w)
        return;
    switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        queue_message(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        queue_message(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        queue_message(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        queue_message(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        w->x = e.data1;
        w->y = e.data2;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        queue_message(w, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

bool take_message(MSG *out, bool remove)
{
    WindowSystem &s = ws();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.queue.empty()) {
        *out = s.queue.front();
        if (remove)
            s.queue.pop_front();
        return true;
    }
    if (s.quit_posted) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(s.quit_code);
        if (remove)
            s.quit_posted = false;
        return true;
    }
    return false;
}

// The desktop or a signal asks the program to end: close every window; with
// none open, the request becomes the quit message itself, or nothing would
// ever end the message loop.
void close_every_window()
{
    bool closing = false;
    for (auto &w : ws().windows)
        if (!w->destroyed) {
            queue_message(w.get(), WM_CLOSE, 0, 0);
            closing = true;
        }
    if (!closing)
        PostQuitMessage(0);
}

// A signal's quit request is answered once, as SDL's quit event is.
void answer_quit_request()
{
    WindowSystem &s = ws();
    if (!quit_requested()) {
        s.quit_request_answered = false;
    } else if (!s.quit_request_answered) {
        s.quit_request_answered = true;
        close_every_window();
    }
}

} // namespace

void win32_pump_sdl_events()
{
    if (!ws().sdl_ready)
        return;
    answer_quit_request();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            translate_key(e.key);
            break;
        case SDL_MOUSEMOTION:
            translate_mouse_move(e.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            translate_mouse_button(e.button);
            break;
        case SDL_WINDOWEVENT:
            translate_window_event(e.window);
            break;
        case SDL_QUIT:
            close_every_window();
            break;
        default:
            break;
        }
    }
}

ATOM RegisterClass(const WNDCLASS *wc)
{
    if (!wc || !wc->lpszClassName)
        return 0;
    WindowSystem &s = ws();
    std::string name = wc->lpszClassName;
    s.class_names[name] = name;
    WNDCLASS copy = *wc;
    copy.lpszClassName = s.class_names[name].c_str();
    s.classes[name] = copy;
    return static_cast<ATOM>(s.classes.size());
}

HWND CreateWindowEx(DWORD, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                    HWND, HMENU, HINSTANCE, LPVOID)
{
    WindowSystem &s = ws();
    if (!class_name || s.classes.find(class_name) == s.classes.end()) {
        s.window_error = "unknown window class";
        return nullptr;
    }
    mark_driver_start("begins");
    SDL_Window *sdl = nullptr;
    if (ensure_sdl_video()) {
        sdl = create_gl_window(title, x, y, width, height, style);
        if (!sdl)
            s.window_error = SDL_GetError();
    }
    mark_driver_start("ended");
    if (!sdl)
        return nullptr;
    s.window_error.clear();
    auto w = std::make_unique<Win32Window>();
    w->sdl = sdl;
    w->proc = s.classes[class_name].lpfnWndProc;
    w->class_name = class_name;
    w->x = x;
    w->y = y;
    HWND hwnd = w.get();
    s.windows.push_back(std::move(w));
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

const char *win32_window_error()
{
    return ws().window_error.c_str();
}

BOOL ShowWindow(HWND hwnd, int show)
{
    if (!hwnd || !hwnd->sdl || hwnd->destroyed)
        return FALSE;
    const bool was_visible = (SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_SHOWN) != 0;
    switch (show) {
    case SW_HIDE: SDL_HideWindow(hwnd->sdl); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: SDL_MinimizeWindow(hwnd->sdl); break;
    case SW_SHOWMAXIMIZED: SDL_MaximizeWindow(hwnd->sdl); break;
    case SW_RESTORE: SDL_RestoreWindow(hwnd->sdl); break;
    default: SDL_ShowWindow(hwnd->sdl); break;
    }
    return was_visible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd)
{
    return hwnd && !hwnd->destroyed ? TRUE : FALSE;
}

// The SDL window is only hidden: the graphics context made on it stays valid
// until the process ends, as the game never destroys its own window.
BOOL DestroyWindow(HWND hwnd)
{
    if (!hwnd || hwnd->destroyed)
        return FALSE;
    if (hwnd->proc)
        hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    hwnd->destroyed = true;
    if (hwnd->sdl)
        SDL_HideWindow(hwnd->sdl);
    return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

BOOL PeekMessage(LPMSG msg, HWND, UINT, UINT, UINT remove)
{
    win32_pump_sdl_events();
    MSG m;
    if (!take_message(&m, (remove & PM_REMOVE) != 0))
        return FALSE;
    if (msg)
        *msg = m;
    return TRUE;
}

BOOL GetMessage(LPMSG msg, HWND, UINT, UINT)
{
    MSG m;
    for (;;) {
        win32_pump_sdl_events();
        if (take_message(&m, true))
            break;
        if (ws().sdl_ready)
            SDL_WaitEventTimeout(nullptr, 10);
        else
            SDL_Delay(1);
    }
    if (msg)
        *msg = m;
    return m.message == WM_QUIT ? FALSE : TRUE;
}

// Characters are not produced: the game reads keys through WM_KEYDOWN only.
BOOL TranslateMessage(const MSG *)
{
    return FALSE;
}

LRESULT DispatchMessage(const MSG *msg)
{
    if (!msg || !msg->hwnd || msg->hwnd->destroyed || !msg->hwnd->proc)
        return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (hwnd && hwnd->destroyed)
        return FALSE;
    queue_message(hwnd, msg, wparam, lparam);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!hwnd || hwnd->destroyed || !hwnd->proc)
        return 0;
    return hwnd->proc(hwnd, msg, wparam, lparam);
}

void PostQuitMessage(int exit_code)
{
    WindowSystem &s = ws();
    std::lock_guard<std::mutex> guard(s.lock);
    s.quit_posted = true;
    s.quit_code = exit_code;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    WindowSystem &s = ws();
    const bool hide = cursor == nullptr;
    if (s.sdl_ready && hide != s.cursor_hidden)
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    s.cursor_hidden = hide;
    return nullptr;
}

BOOL GetCursorPos(POINT *point)
{
    if (!point)
        return FALSE;
    *point = ws().cursor;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *rect)
{
    if (!hwnd || !hwnd->sdl || !rect)
        return FALSE;
    int w = 0, h = 0;
    SDL_GetWindowSize(hwnd->sdl, &w, &h);
    *rect = {0, 0, w, h};
    return TRUE;
}

HGDIOBJ GetStockObject(int object)
{
    static Win32Object stock_objects[32];
    if (object < 0 || object >= 32)
        return nullptr;
    return &stock_objects[object];
}

BOOL SetWindowText(HWND hwnd, LPCSTR text)
{
    if (!hwnd || !hwnd->sdl)
        return FALSE;
    SDL_SetWindowTitle(hwnd->sdl, text ? text : "");
    return TRUE;
}

SDL_Window *win32_sdl_window(HWND hwnd)
{
    return hwnd ? hwnd->sdl : nullptr;
}

HWND win32_window_from_sdl_id(uint32_t window_id)
{
    return window_for_sdl_id(window_id);
}

void win32_reset_windows()
{
    WindowSystem &s = ws();
    for (auto &w : s.windows)
        if (w->sdl) {
            // A device still presenting on it lets go of it first.
            d3d9_presenter_window_destroyed(w->sdl);
            const D3D9GLScope gl;
            SDL_DestroyWindow(w->sdl);
        }
    s.windows.clear();
    s.classes.clear();
    s.class_names.clear();
    std::lock_guard<std::mutex> guard(s.lock);
    s.queue.clear();
    s.quit_posted = false;
    s.cursor = {0, 0};
}
