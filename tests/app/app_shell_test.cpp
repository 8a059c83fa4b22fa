/*
 * Drives the application shell through its entry points and checks the global state it leaves
 * behind. Key, mouse and activation rules are tested by calling the window procedure directly; the
 * pump tests push SDL events and let app_pump_messages carry them to the same procedure. The
 * configuration tests write a file to a temporary directory and compare the resulting window size,
 * server and log messages, and the last tests run WinMain from start to end. Input state,
 * configuration values, windows and the log sink are process-wide, so tests that depend on them
 * set them up first.
 */
#include "app/app_shell.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/test_files.h"

namespace {

// Key state outlives a test. The two held arrays are cleared as well, or a key held over in one
// test could have its presses ignored in the next. Mouse state is left alone.
void reset_input()
{
    std::memset(key_states, 0, sizeof key_states);
    std::memset(key_held, 0, sizeof key_held);
    std::memset(key_held_over, 0, sizeof key_held_over);
    last_key_code = 0;
    key_press_pending = 0;
}

// An lParam of 0 has bit 30 clear, which in Win32 says the key was up before: a fresh press and
// not an auto-repeat.
void key_down(int vk)
{
    app_window_proc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
}

// expected_last may differ from vk, while key_states is indexed by vk itself: VK_NUMPAD5 sets
// key_states[VK_NUMPAD5] but is expected to leave '5' in last_key_code.
struct KeyCase {
    int vk;
    int expected_last;
    int expected_pending;
};

class KeyRules : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRules, KeyDownSetsStateLastKeyAndPending)
{
    // Starts with key_press_pending at 0, so a case that expects 0 shows that the key did not
    // raise it.
    reset_input();
    const KeyCase &c = GetParam();
    key_down(c.vk);
    EXPECT_EQ(key_states[c.vk], 1);
    EXPECT_EQ(last_key_code, c.expected_last);
    EXPECT_EQ(key_press_pending, c.expected_pending);
}

// The cases sit on both sides of the pending rule: F23 leaves it at 0 and F24 sets it, VK_SHIFT
// sets it but VK_LSHIFT and VK_RSHIFT do not, and VK_LEFT sets it while VK_HOME and VK_PRIOR do
// not. Keys without a pending press still set their state and last_key_code.
INSTANTIATE_TEST_SUITE_P(
    WindowProc, KeyRules,
    ::testing::Values(KeyCase{VK_NUMPAD5, '5', 1}, KeyCase{VK_NUMPAD0, '0', 1}, KeyCase{VK_NUMPAD9, '9', 1},
                      KeyCase{VK_TAB, VK_TAB, 0}, KeyCase{VK_F1, VK_F1, 0}, KeyCase{VK_F23, VK_F23, 0},
                      KeyCase{VK_F24, VK_F24, 1}, KeyCase{VK_MULTIPLY, VK_MULTIPLY, 0},
                      KeyCase{VK_SHIFT, VK_SHIFT, 1}, KeyCase{VK_LSHIFT, VK_LSHIFT, 0},
                      KeyCase{VK_RSHIFT, VK_RSHIFT, 0}, KeyCase{VK_PRIOR, VK_PRIOR, 0},
                      KeyCase{VK_HOME, VK_HOME, 0}, KeyCase{VK_LEFT, VK_LEFT, 1}, KeyCase{'A', 'A', 1},
                      KeyCase{VK_RETURN, VK_RETURN, 1}, KeyCase{VK_ESCAPE, VK_ESCAPE, 1}));

TEST(WindowProc, RepeatedKeyDownSetsPendingAgainAndKeyUpClearsState)
{
    reset_input();
    key_down('Z');
    key_press_pending = 0;   // a consumer acted on the press
    key_down('Z');           // auto-repeat
    EXPECT_EQ(key_press_pending, 1);
    app_window_proc(nullptr, WM_KEYUP, 'Z', 0);
    EXPECT_EQ(key_states[static_cast<int>('Z')], 0);
    // Letting go clears the key's state but leaves last_key_code, so a consumer can still read the
    // key after its release.
    EXPECT_EQ(last_key_code, 'Z');
}

// A key still held when the key states are cleared between two screens: its
// auto-repeats are no presses for the new screen, until it is let go and
// pressed anew. Within one screen a repeat is a press, and a key pressed
// after the clear counts at once.
TEST(WindowProc, AKeyHeldAcrossTwoScreensActsOnTheNewOneOnlyWhenPressedAnew)
{
    reset_input();
    // Bit 30 of lParam is the previous key state and bit 31 the transition. 1 << 30 marks a
    // key-down for a key already down; 3 << 30 sets both bits, as a real key-up does.
    const LPARAM repeat = LPARAM(1) << 30, release = LPARAM(3) << 30;
    key_down(VK_RETURN);          // ends the story
    // Writing 0 directly takes one press without marking the key as held over, so the repeat that
    // follows sets the state again. app_clear_key_states, called further down, does block the
    // repeats.
    key_states[VK_RETURN] = 0;    // which takes it
    app_window_proc(nullptr, WM_KEYDOWN, VK_RETURN, repeat);
    EXPECT_EQ(key_states[VK_RETURN], 1) << "a repeat within one screen";
    app_clear_key_states();       // the level begins
    EXPECT_EQ(key_states[VK_RETURN], 0);
    // Zeroed so that the check after the two repeats can show that an ignored repeat leaves the
    // last key alone too.
    last_key_code = 0;
    app_window_proc(nullptr, WM_KEYDOWN, VK_RETURN, repeat);
    app_window_proc(nullptr, WM_KEYDOWN, VK_RETURN, repeat);
    EXPECT_EQ(key_states[VK_RETURN], 0) << "the held key's repeats";
    EXPECT_EQ(last_key_code, 0);
    key_down(VK_SPACE);
    EXPECT_EQ(key_states[VK_SPACE], 1) << "a key pressed after the clear";
    // The release ends the hold-over; without it the next Return would still belong to the old
    // screen.
    app_window_proc(nullptr, WM_KEYUP, VK_RETURN, release);
    key_down(VK_RETURN);
    EXPECT_EQ(key_states[VK_RETURN], 1) << "pressed anew";
    key_states[VK_RETURN] = 0;
    app_window_proc(nullptr, WM_KEYDOWN, VK_RETURN, repeat);
    EXPECT_EQ(key_states[VK_RETURN], 1) << "and its repeats count again";
    reset_input();
}

// The return value is what Windows sees: 1 from WM_SETCURSOR stops further cursor processing, and
// WM_ACTIVATEAPP is expected to give 0.
TEST(WindowProc, KeyDownIsHandledWithoutDefaultProcessing)
{
    EXPECT_EQ(app_window_proc(nullptr, WM_KEYDOWN, 'Q', 0), 1);
    EXPECT_EQ(app_window_proc(nullptr, WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(app_window_proc(nullptr, WM_ACTIVATEAPP, 1, 0), 0);
}

TEST(WindowProc, MouseButtonsAndActivation)
{
    app_window_proc(nullptr, WM_LBUTTONDOWN, 0, 0);
    app_window_proc(nullptr, WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(mouse_left, 1);
    EXPECT_EQ(mouse_right, 1);
    // Releasing the left button must leave the right one at 1: the two are tracked separately.
    app_window_proc(nullptr, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(mouse_left, 0);
    EXPECT_EQ(mouse_right, 1);
    app_window_proc(nullptr, WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(mouse_right, 0);

    // A value other than 1 makes the timer restart visible in the checks below.
    frame_time = 5.0f;
    // The low word of wParam holds the activation state and the high word is nonzero for a
    // minimised window, so this call says inactive and minimised at once.
    app_window_proc(nullptr, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
    EXPECT_EQ(app_window_minimised, 1);
    EXPECT_EQ(app_window_active, 0);
    EXPECT_FLOAT_EQ(frame_time, 1.0f);   // every activation change restarts the timer
    EXPECT_FLOAT_EQ(screen_frame_time, 1.0f);
    app_window_proc(nullptr, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    EXPECT_EQ(app_window_minimised, 0);
    EXPECT_EQ(app_window_active, 1);
}

// A null text means that no file is written, and a null server that config_server must stay null.
struct ConfigCase {
    const char *text;
    int width, height;
    const char *server;
};

class ConfigRules : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigRules, WindowSizeRule)
{
    const ConfigCase &c = GetParam();
    const std::string dir = test_temp_dir();
    const std::string path = dir + "/config.txt";
    if (c.text)
        test_write_file(path, std::string(c.text));
    // The starting size shows through in the results. In these cases a missing or rejected value
    // keeps 1280 or 1024, and a width above 1024 turns the pair into 1024 x 768. SCREENX=800 alone
    // thus gives 800 x 1024, while a width of 319 with a height of 240 leaves 1280 and ends as
    // 1024 x 768.
    config_screen_x = 1280;
    config_screen_y = 1024;
    config_server = nullptr;
    app_read_config(path.c_str());
    EXPECT_EQ(config_screen_x, c.width);
    EXPECT_EQ(config_screen_y, c.height);
    if (c.server)
        ASSERT_STREQ(config_server, c.server);
    else
        EXPECT_EQ(config_server, nullptr);
}

// The lower limits are tested on both sides: 320 x 240 is taken, while 319 or 239 counts as
// absent. Spaces around "=", a brace on the CONFIG line and both kinds of line end are accepted.
INSTANTIATE_TEST_SUITE_P(
    AppShell, ConfigRules,
    ::testing::Values(ConfigCase{nullptr, 1024, 768, nullptr},                               // missing file
                      ConfigCase{"CONFIG\r\n{\r\n}\r\n", 1024, 768, nullptr},                 // no sizes
                      ConfigCase{"CONFIG\r\n{\r\nSCREENX=1024\r\nSCREENY=1024\r\n}\r\n", 1024, 1024, nullptr},
                      ConfigCase{"CONFIG\r\n{\r\nSCREENX=1100\r\nSCREENY=600\r\n}\r\n", 1024, 768, nullptr},
                      ConfigCase{"CONFIG\r\n{\r\nSCREENX=800\r\n}\r\n", 800, 1024, nullptr},
                      ConfigCase{"CONFIG {\r\nSCREENX = 640\r\nSCREENY = 480\r\nSERVER=\"game.example\"\r\n}\r\n",
                                 640, 480, "game.example"},
                      ConfigCase{"CONFIG\n{\nSCREENX=800\nSCREENY=600\n}\n", 800, 600, nullptr},   // LF ends
                      // Sizes below 320 x 240 count as absent: each keeps its default.
                      ConfigCase{"CONFIG\n{\nSCREENX=0\nSCREENY=0\n}\n", 1024, 768, nullptr},
                      ConfigCase{"CONFIG\n{\nSCREENX=-640\nSCREENY=480\n}\n", 1024, 768, nullptr},
                      ConfigCase{"CONFIG\n{\nSCREENX=319\nSCREENY=240\n}\n", 1024, 768, nullptr},
                      ConfigCase{"CONFIG\n{\nSCREENX=320\nSCREENY=240\n}\n", 320, 240, nullptr},
                      ConfigCase{"CONFIG\n{\nSCREENX=800\nSCREENY=-1\n}\n", 800, 1024, nullptr},
                      ConfigCase{"CONFIG\n{\nSCREENX=800\nSCREENY=239\n}\n", 800, 1024, nullptr}));

// user must point to a vector of strings that lives until the sink is removed. Entries have the
// form "area: text", which the message checks rely on.
void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

// A config.txt that the reader does not take whole: one message names the
// file and the first line it skipped; what it reads is what it read before.
struct UnderstoodCase {
    const char *text;
    const char *message;   // null: none
    int width, height;
};

class ConfigMessages : public ::testing::TestWithParam<UnderstoodCase> {};

TEST_P(ConfigMessages, OneLineNamesTheFileAndTheLineNotUnderstood)
{
    const UnderstoodCase &c = GetParam();
    const std::string path = test_temp_dir() + "/config.txt";
    test_write_file(path, std::string(c.text));
    config_screen_x = 1280;
    config_screen_y = 1024;
    std::vector<std::string> messages;
    log_set_sink(collect_log, &messages);
    app_read_config(path.c_str());
    // Removed before the checks: a failing ASSERT returns at once and would leave the sink
    // pointing at a destroyed vector.
    log_set_sink(nullptr, nullptr);
    std::free(config_server);
    config_server = nullptr;
    EXPECT_EQ(config_screen_x, c.width);
    EXPECT_EQ(config_screen_y, c.height);
    if (!c.message) {
        // The streamed text is evaluated only when the check fails, that is when messages has a
        // first entry.
        EXPECT_TRUE(messages.empty()) << messages[0];
        return;
    }
    // An ASSERT, because the next line reads messages[0].
    ASSERT_EQ(messages.size(), 1u);
    // rfind from position 0 finds a match only at the start, so this compares a prefix; whatever
    // follows the message is left open.
    EXPECT_EQ(messages[0].rfind("app: " + path + ", " + c.message, 0), 0u) << messages[0];
}

// Keywords are case-sensitive, and a skipped line leaves its value as it was: "screenx=800" keeps
// 1280, so the size ends as 1024 x 768. Only the first bad line is named, counted from 1 with
// comments and blank lines included. In the last case C3 A9 is a whole character and stays, C2 85
// is a control character and is escaped, and E2 82 is an unfinished sequence and is escaped byte
// by byte.
INSTANTIATE_TEST_SUITE_P(
    AppShell, ConfigMessages,
    ::testing::Values(
        UnderstoodCase{"CONFIG\n{\nSCREENX=800\nSCREENY=600\n}\n", nullptr, 800, 600},
        UnderstoodCase{"# my window\nCONFIG\n{\n\nSCREENX = 640  # small\nSCREENY=480\n}\n", nullptr, 640, 480},
        UnderstoodCase{"config\n{\nscreenx=800\nscreeny=600\n}\n", "line 1: \"config\" is not understood", 1024, 768},
        UnderstoodCase{"CONFIG\n{\nscreenx=800\nSCREENY=600\n}\n", "line 3: \"screenx=800\" is not understood", 1024,
                       768},
        UnderstoodCase{"CONFIG { SCREENX=800 SCREENY=600 }\n",
                       "line 1: \"CONFIG { SCREENX=800 SCREENY=600 }\" is not understood", 1024, 768},
        UnderstoodCase{"CONFIG\r\n{\r\nSCREENX=800\r\nWIDTH=800\r\n}\r\n", "line 4: \"WIDTH=800\" is not understood",
                       800, 1024},
        UnderstoodCase{"SCREENX=800\nSCREENY=600\n", "line 1: \"SCREENX=800\" is not understood", 1024, 768},
        // A line of random bytes: its control bytes are escaped, its
        // letters and whole UTF-8 characters kept.
        UnderstoodCase{"CONFIG\n{\n\x1b]0;x\x07\x01\x9b\xc2\x85 caf\xc3\xa9\xe2\x82\n}\n",
                       "line 3: \"\\x1B]0;x\\x07\\x01\\x9B\\xC2\\x85 caf\xc3\xa9\\xE2\\x82\" is not understood",
                       1024, 768}));

// Gives each test a window whose class uses app_window_proc, so that pumped events end in the
// shell's own handler. A fatal failure in SetUp skips the test body, which may therefore use hwnd
// unchecked.
class PumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32_reset_windows();
        WNDCLASS wc = {};
        wc.lpfnWndProc = app_window_proc;
        wc.lpszClassName = APP_WINDOW_TITLE;
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, APP_WINDOW_TITLE, APP_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 50, 50, 320, 240, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        MSG m;
        // Drains the messages left by creating the window, so that the first pump call of a test
        // meets the event it pushed.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        reset_input();
    }
    void TearDown() override { win32_reset_windows(); }
    HWND hwnd = nullptr;
};

TEST_F(PumpTest, EmptyQueueKeepsRunning)
{
    EXPECT_TRUE(app_pump_messages());
}

TEST_F(PumpTest, SdlKeyEventReachesKeyStatesOneMessagePerStep)
{
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    // The window ID ties the event to hwnd; the translated message is to go to that window.
    e.key.windowID = SDL_GetWindowID(win32_sdl_window(hwnd));
    e.key.keysym.scancode = SDL_SCANCODE_KP_5;
    e.key.keysym.sym = SDLK_KP_5;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(app_pump_messages());
    EXPECT_EQ(key_states[VK_NUMPAD5], 1);
    EXPECT_EQ(last_key_code, '5');
    EXPECT_EQ(key_press_pending, 1);
}

TEST_F(PumpTest, MouseMoveGivesScreenCoordinates)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(win32_sdl_window(hwnd));
    e.motion.x = 10;
    e.motion.y = 20;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(app_pump_messages());
    // The window stands at 50, 50 and the event carries window coordinates, so 10, 20 must come
    // out as 60, 70.
    EXPECT_EQ(mouse_x, 50 + 10);
    EXPECT_EQ(mouse_y, 50 + 20);
}

// The pump reports the quit once: the second call gives false and the third true again. A loop
// around it must stop at the first false.
TEST_F(PumpTest, ClosingTheWindowEndsThePump)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(win32_sdl_window(hwnd));
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(app_pump_messages());    // WM_CLOSE -> destroyed -> quit posted
    EXPECT_FALSE(app_pump_messages());   // WM_QUIT taken
    EXPECT_TRUE(app_pump_messages());    // the quit message is gone
}

TEST(WinMainTest, OpensTheConfiguredWindowAndReturnsZeroWhenClosed)
{
    win32_reset_windows();
    const std::string dir = test_temp_dir();
    test_write_file(dir + "/config.txt", std::string("CONFIG\r\n{\r\nSCREENX=640\r\nSCREENY=400\r\n}\r\n"));
    std::filesystem::create_directory(dir + "/data");
    test_write_file(dir + "/" + APP_DATA_MARKER, std::string("# no definitions\n"));
    // WinMain receives no path, so the configuration and the data marker are to be found through
    // the working directory.
    TestWorkingDir in(dir);
    config_screen_x = 1280;
    config_screen_y = 1024;
    // A quit request that waits in the queue: the front end's pump turns it
    // into WM_CLOSE for the new window, which ends the run.
    SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    char command_line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, command_line, SW_SHOW), 0);
    // The window is examined after WinMain has returned, so it must outlive the run;
    // win32_reset_windows clears it away at the end.
    ASSERT_NE(app_window, nullptr);
    SDL_Window *w = win32_sdl_window(app_window);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Brimholt v0.13");
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 400);
    EXPECT_FLOAT_EQ(display_scale, 1.0f);
    win32_reset_windows();
}

TEST(WinMainTest, AWindowThatCannotBeMadeEndsTheRunWithOneMessage)
{
    win32_reset_windows();
    const std::string dir = test_temp_dir();
    // A width of 800 and a height above the lower limit pass the configuration reader unchanged,
    // so the failure comes from making the window. The marker file is written too, so that missing
    // data does not end the run first.
    test_write_file(dir + "/config.txt", std::string("CONFIG\r\n{\r\nSCREENX=800\r\nSCREENY=100000\r\n}\r\n"));
    std::filesystem::create_directory(dir + "/data");
    test_write_file(dir + "/" + APP_DATA_MARKER, std::string("# no definitions\n"));
    TestWorkingDir in(dir);
    config_screen_x = 1280;
    config_screen_y = 1024;
    std::vector<std::string> messages;
    log_set_sink(collect_log, &messages);
    char command_line[] = "";
    const int result = WinMain(nullptr, nullptr, command_line, SW_SHOW);
    log_set_sink(nullptr, nullptr);
    EXPECT_NE(result, 0);
    EXPECT_EQ(app_window, nullptr);
    // Exactly one message may appear; it has to name the requested size and the reason, and the
    // rest of its wording is free.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("app: cannot open the game window of 800 x 100000"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("too large"), std::string::npos) << messages[0];
    win32_reset_windows();
}

} // namespace
