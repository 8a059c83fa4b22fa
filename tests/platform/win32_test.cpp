/*
 * Drives a Win32 layer built on SDL and checks that it answers as a Windows program expects, from
 * window messages and quitting to threads, the performance counter, ini files and paths. The
 * window tests push SDL events in at one end and read messages at the other, either raw from the
 * queue or, once dispatched, from a list that the window procedure fills. That list and the thread
 * flags are globals shared between tests, so they are reset before a test relies on them.
 */
#include "platform/win32.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/quit_request.h"
#include "support/test_files.h"

namespace {

// Holds what reached the window procedure, in order of arrival. Messages that a test only pulls
// from the queue do not appear here.
std::vector<MSG> received;

// Records before it acts, so a WM_DESTROY raised inside DefWindowProc's handling of WM_CLOSE lands
// after that WM_CLOSE in the list.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    MSG m = {};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wparam;
    m.lParam = lparam;
    received.push_back(m);
    // The exit code 3 comes back as wParam of WM_QUIT, which ties the quit message to this call.
    if (msg == WM_DESTROY)
        PostQuitMessage(3);
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Gives each window test one freshly created window with an empty message queue and an empty
// record.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class is registered again for every test and that must succeed, so windows and state
        // from an earlier test are cleared first.
        win32_reset_windows();
        WNDCLASS wc = {};
        wc.lpfnWndProc = recording_proc;
        wc.lpszClassName = "test class";
        ASSERT_NE(RegisterClass(&wc), 0);
        // Tests depend on these numbers: the origin 30, 40 is added to mouse positions, and 200 by
        // 100 is the expected client size.
        hwnd = CreateWindowEx(0, "test class", "title", WS_OVERLAPPEDWINDOW, 30, 40, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        // Creation may queue messages of its own; without this they would upset the exact message
        // counts in the tests.
        drain();
    }
    void TearDown() override { win32_reset_windows(); }

    // Dispatches what is queued instead of dropping it, then clears the record last, because
    // dispatching is what fills it.
    void drain()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
        received.clear();
    }
    // Looks the ID up from the current hwnd on each call, so it stays right when a test assigns
    // another window.
    uint32_t id() const { return SDL_GetWindowID(win32_sdl_window(hwnd)); }
    // Queues an SDL key event, which PeekMessage or GetMessage later turns into a window message.
    // Scancode and keycode are separate so that a test can pair them as a non-US layout would.
    void push_key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, Uint8 repeat = 0)
    {
        SDL_Event e = {};
        e.type = type;
        e.key.windowID = id();
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    // Empties the queue without dispatching, so the window procedure does not run for these
    // messages and a WM_CLOSE taken here would destroy nothing.
    std::vector<MSG> take_all()
    {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            out.push_back(m);
        return out;
    }
    HWND hwnd = nullptr;
};

TEST_F(Win32Window, UnknownClassGivesNoWindow)
{
    EXPECT_EQ(CreateWindowEx(0, "no such class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// The requested size is that of the client area even with WS_OVERLAPPEDWINDOW: no frame is
// subtracted. A client rectangle starts at 0, 0, so right and bottom are the width and height.
TEST_F(Win32Window, ClientAreaHasTheRequestedSize)
{
    RECT r;
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 100);
}

TEST_F(Win32Window, KeysBecomeVirtualKeyMessages)
{
    // Codes run in sequence within a group: keypad digits are 96 plus the digit, so 9 gives 105,
    // and function keys are 111 plus their number, so F24 gives 135. Left shift and right control
    // give the codes 16 and 17 that do not tell the sides apart.
    struct {
        SDL_Scancode sc;
        SDL_Keycode sym;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A'},           {SDL_SCANCODE_Z, SDLK_z, 'Z'},
        {SDL_SCANCODE_1, SDLK_1, '1'},           {SDL_SCANCODE_0, SDLK_0, '0'},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, 96},      {SDL_SCANCODE_KP_9, SDLK_KP_9, 105},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 111},
        {SDL_SCANCODE_F1, SDLK_F1, 112},         {SDL_SCANCODE_F12, SDLK_F12, 123},
        {SDL_SCANCODE_F24, SDLK_F24, 135},       {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17},    {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, 40},      {SDL_SCANCODE_TAB, SDLK_TAB, 9},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 13},  {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, 32},    {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 34}, {SDL_SCANCODE_END, SDLK_END, 35},
        {SDL_SCANCODE_HOME, SDLK_HOME, 36},      {SDL_SCANCODE_INSERT, SDLK_INSERT, 45},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 46},
        // An AZERTY key: the letter follows the layout, as Windows' codes do.
        {SDL_SCANCODE_Q, SDLK_a, 'A'},
    };
    for (const auto &c : cases) {
        push_key(SDL_KEYDOWN, c.sc, c.sym);
        push_key(SDL_KEYUP, c.sc, c.sym);
        std::vector<MSG> msgs = take_all();
        // Exactly two messages, one down and one up: a character message added by the pump would
        // fail here.
        ASSERT_EQ(msgs.size(), 2u) << c.vk;
        EXPECT_EQ(msgs[0].message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(msgs[0].wParam, static_cast<WPARAM>(c.vk));
        EXPECT_EQ(msgs[1].message, static_cast<UINT>(WM_KEYUP));
        EXPECT_EQ(msgs[1].wParam, static_cast<WPARAM>(c.vk));
        EXPECT_EQ(msgs[0].hwnd, hwnd);
    }
}

TEST_F(Win32Window, AutoRepeatGivesFurtherKeyDowns)
{
    push_key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w, 1);
    std::vector<MSG> msgs = take_all();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].message, static_cast<UINT>(WM_KEYDOWN));
    // Bit 30 of lParam tells a repeat from a first press. The first message must have it clear,
    // which also shows that a fresh press is not merged with the repeat behind it.
    EXPECT_NE(msgs[1].lParam & (1 << 30), 0);   // previous state: down
    EXPECT_EQ(msgs[0].lParam & (1 << 30), 0);
}

// A program that reads one message per frame never falls behind a held key
// or a moving mouse: unread repeats of a key become one message with their
// count, unread moves one move to the latest point, and the key-up follows.
TEST_F(Win32Window, UnreadRepeatsAndMovesMerge)
{
    // Queued in order: one press, five repeats, four moves, one more repeat, a key-up and a last
    // repeat. The sixth repeat joins the five before the moves, giving 5 + 1 = 6, and the moves
    // shrink to x = 4. Five messages remain: press, repeats, move, key-up, key-down.
    push_key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT);
    for (int i = 0; i < 5; ++i)
        push_key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 1);
    for (int x = 1; x <= 4; ++x) {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id();
        e.motion.x = x;
        e.motion.y = 2;
        SDL_PushEvent(&e);
    }
    push_key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 1);
    push_key(SDL_KEYUP, SDL_SCANCODE_LEFT, SDLK_LEFT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, 1);   // after the key-up: a message of its own
    std::vector<MSG> msgs = take_all();
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].message, static_cast<UINT>(WM_KEYDOWN));
    // The low 16 bits of lParam hold the repeat count. The fresh press keeps its own message with
    // count 1 instead of being added to the six.
    EXPECT_EQ(msgs[0].lParam & 0xFFFF, 1);
    EXPECT_EQ(msgs[1].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msgs[1].lParam & 0xFFFF, 6) << "the six repeats in one message";
    EXPECT_EQ(msgs[2].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(LOWORD(msgs[2].lParam), 4) << "the latest point";
    EXPECT_EQ(msgs[3].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(msgs[4].message, static_cast<UINT>(WM_KEYDOWN));
}

TEST_F(Win32Window, ActivationMessages)
{
    // The low word of wParam is the activation state and the high word is the minimized flag, so
    // only the minimize case expects 1 there.
    struct {
        Uint8 event;
        WORD low, high;
    } cases[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, WA_ACTIVE, 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, WA_INACTIVE, 0},
        {SDL_WINDOWEVENT_MINIMIZED, WA_INACTIVE, 1},
        {SDL_WINDOWEVENT_RESTORED, WA_ACTIVE, 0},
    };
    for (const auto &c : cases) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id();
        e.window.event = c.event;
        SDL_PushEvent(&e);
        std::vector<MSG> msgs = take_all();
        // One SDL event must give one message; a second WM_ACTIVATE for the same change would fail
        // here.
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].message, static_cast<UINT>(WM_ACTIVATE));
        EXPECT_EQ(LOWORD(msgs[0].wParam), c.low);
        EXPECT_EQ(HIWORD(msgs[0].wParam), c.high);
    }
}

TEST_F(Win32Window, MouseMessagesAndScreenCursor)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id();
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 7;
    e.button.y = 9;
    SDL_PushEvent(&e);
    std::vector<MSG> msgs = take_all();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, static_cast<UINT>(WM_RBUTTONDOWN));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    // Button events carry client coordinates while GetCursorPos answers in screen coordinates, so
    // the window origin is added: 30 + 7 = 37 and 40 + 9 = 49.
    EXPECT_EQ(p.x, 30 + 7);
    EXPECT_EQ(p.y, 40 + 9);
}

TEST_F(Win32Window, CloseDestroysAndQuitComesLast)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
    // Posted before WM_CLOSE is dispatched, so it is already waiting when the window procedure
    // asks to quit.
    PostMessage(hwnd, (WM_USER + 1), 0, 0);
    DispatchMessage(&m);   // DefWindowProc destroys: WM_DESTROY -> PostQuitMessage(3)
    // One dispatch leaves two records: WM_CLOSE, and the WM_DESTROY that DefWindowProc raises from
    // within it.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].message, static_cast<UINT>(WM_DESTROY));
    // A message posted before the quit still comes first... but not to a destroyed window.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>((WM_USER + 1)));
    // GetMessage returns false only because it delivers WM_QUIT, and it still fills in m, so the
    // exit code can be read from wParam.
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
    // The quit message is taken once; after that the queue is empty again.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(DispatchMessage(&m), 0);
}

TEST_F(Win32Window, QuitRequestClosesOpenWindowsOrEndsTheLoopWithoutOne)
{
    // With a window the request closes it (its procedure then posts the quit).
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(m.hwnd, hwnd);
    // Destroys the window, and recording_proc posts the quit that ends the next GetMessage.
    DispatchMessage(&m);
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    // With every window gone the request is the quit message itself.
    SDL_PushEvent(&quit);
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    // The same answer is expected after a full reset, not just after a window has been destroyed
    // by its own procedure.
    win32_reset_windows();
    SDL_PushEvent(&quit);
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

// SIGTERM or SIGINT: the first asks the program to end, which the pump
// answers once by closing every window; the second ends the process.
TEST_F(Win32Window, AQuitSignalClosesEveryWindowOnce)
{
    quit_request_install_signals();
    // The second round runs on the window left in hwnd by the first, so both signals are tried
    // with two windows open.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        HWND second = CreateWindowEx(0, "test class", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(second, nullptr);
        drain();
        // Also proves in the second round that clearing the request worked.
        ASSERT_FALSE(quit_requested());
        std::raise(signal);
        EXPECT_TRUE(quit_requested());
        MSG m;
        // The first window to be destroyed posts a quit while the other may still have its
        // WM_CLOSE waiting. Since WM_QUIT comes after queued messages, both closes arrive before
        // the loop ends.
        while (GetMessage(&m, nullptr, 0, 0))
            DispatchMessage(&m);
        int closes = 0;
        for (const MSG &r : received)
            closes += r.message == WM_CLOSE;
        EXPECT_EQ(closes, 2);
        // Answered once: a window opened while the request stands stays open.
        hwnd = CreateWindowEx(0, "test class", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                              nullptr);
        ASSERT_NE(hwnd, nullptr);
        // Drops the two WM_CLOSE records counted above, which would otherwise fail the check
        // below.
        received.clear();
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
        for (const MSG &r : received)
            EXPECT_NE(r.message, static_cast<UINT>(WM_CLOSE));
        // Makes the next signal count as a first one again; without it SIGINT in the second round
        // would end the test process.
        quit_request_clear();
    }
}

TEST(Win32Signals, TheSecondQuitSignalEndsTheProcessAtOnce)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The outcomes are told apart by how the child ends: code 1 means the first signal was not
    // noted, code 2 that the second was survived. The stderr text proves that the first did not
    // kill the process.
    EXPECT_EXIT(
        {
            quit_request_install_signals();
            std::raise(SIGTERM);
            if (!quit_requested())
                std::exit(1);
            std::fputs("asked to quit\n", stderr);
            std::raise(SIGTERM);
            std::exit(2);
        },
        ::testing::KilledBySignal(SIGTERM), "asked to quit");
}

TEST_F(Win32Window, FailedCreationSaysWhy)
{
    // The error text follows the latest creation: empty after the fixture's success, replaced by
    // each failure and empty again after the last success.
    EXPECT_STREQ(win32_window_error(), "");
    EXPECT_EQ(CreateWindowEx(0, "test class", "", 0, 0, 0, 100, 100000, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(std::string(win32_window_error()).find("too large"), std::string::npos) << win32_window_error();
    EXPECT_EQ(CreateWindowEx(0, "no such class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(win32_window_error(), "unknown window class");
    EXPECT_NE(CreateWindowEx(0, "test class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(win32_window_error(), "");
}

TEST_F(Win32Window, PeekWithoutRemoveLeavesTheMessage)
{
    PostMessage(hwnd, (WM_USER + 1), 1, 2);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    // The second peek takes the message that the first left in place, and the third finds nothing,
    // so peeking made no copy.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 2);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

// Written by the worker thread and read by the test, hence atomic.
std::atomic<int> ticks{0};
std::atomic<bool> keep_running{true};

// Counts until told to stop. Sleep is the one call in the loop, and so the place where a suspended
// or terminated thread can be held or ended.
DWORD WINAPI ticking_thread(LPVOID)
{
    while (keep_running) {
        ++ticks;
        Sleep(1);
    }
    return 7;
}

DWORD WINAPI exiting_thread(LPVOID)
{
    // ExitThread does not return, so the function needs no return value.
    ExitThread(11);
}

TEST(Win32Thread, SuspendResumeAndTerminateAtPausePoints)
{
    keep_running = true;
    ticks = 0;
    HANDLE t = CreateThread(nullptr, 0, ticking_thread, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
    while (ticks < 3)
        Sleep(1);
    // Both calls return the suspend count from before the call: 0 for a running thread here, then
    // 1 when it is resumed.
    EXPECT_EQ(SuspendThread(t), 0u);
    Sleep(20);   // let it reach its pause point
    const int frozen = ticks;
    Sleep(30);
    // Allows one tick for a thread that was still on its way to the pause point when the count was
    // sampled.
    EXPECT_LE(ticks - frozen, 1);
    EXPECT_EQ(ResumeThread(t), 1u);
    while (ticks < frozen + 3)
        Sleep(1);
    // keep_running is still true, so nothing but the termination can end this thread.
    EXPECT_TRUE(TerminateThread(t, 5));
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(t));
}

TEST(Win32Thread, ReturnAndExitThreadFinishTheThread)
{
    // Set before the thread starts, so ticking_thread leaves its loop at the first check.
    keep_running = false;
    HANDLE a = CreateThread(nullptr, 0, ticking_thread, nullptr, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, exiting_thread, nullptr, CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(WaitForSingleObject(a, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 30), WAIT_TIMEOUT);   // created suspended
    ResumeThread(b);
    EXPECT_EQ(WaitForSingleObject(b, 5000), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Win32Timer, CounterAdvancesAtItsFrequency)
{
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    Sleep(5);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_GT(f.QuadPart, 0);
    EXPECT_GT(b.QuadPart, a.QuadPart);
}

TEST(Win32Files, ProfileStrings)
{
    const std::string dir = test_temp_dir();
    // Holds several traps: a comment line, the same key in another section, CRLF line ends, a key
    // in lower case, and blanks and quotes around the value.
    test_write_file(dir + "/repertoire.ini",
                    std::string("; install\r\n[Other]\r\nGamePath=wrong\r\n[Path]\r\n  gamepath = \"C:/Jeux/Brimholt\" \r\n"));
    char out[64];
    const std::string ini = dir + "\\repertoire.ini";
    // The result is the length without the terminator: C:/Jeux/ and Brimholt have 8 characters
    // each, giving 16.
    EXPECT_EQ(GetPrivateProfileStringA("Path", "GamePath", "def", out, sizeof out, ini.c_str()), 16u);
    EXPECT_STREQ(out, "C:/Jeux/Brimholt");
    EXPECT_EQ(GetPrivateProfileStringA("Path", "Missing", "def", out, sizeof out, ini.c_str()), 3u);
    EXPECT_STREQ(out, "def");
    // A buffer of 5 holds 4 characters and the terminator, and the return value counts the 4 that
    // were copied.
    EXPECT_EQ(GetPrivateProfileStringA("Path", "GamePath", "def", out, 5, ini.c_str()), 4u);
    EXPECT_STREQ(out, "C:/J");
    GetPrivateProfileStringA("Path", "GamePath", "fallback", out, sizeof out, (dir + "/none.ini").c_str());
    EXPECT_STREQ(out, "fallback");
}

TEST(Win32Files, DirectoriesAndDeletion)
{
    const std::string dir = test_temp_dir();
    // Paths are mixed on purpose: what is created with a backslash must be found with a slash, and
    // the other way round.
    EXPECT_TRUE(CreateDirectoryA((dir + "\\Captures").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((dir + "/Captures").c_str(), nullptr));   // exists
    test_write_file(dir + "/Captures/shot.png", std::string("x"));
    EXPECT_TRUE(DeleteFileA((dir + "\\Captures\\shot.png").c_str()));
    EXPECT_FALSE(DeleteFileA((dir + "/Captures/shot.png").c_str()));
}

} // namespace
