// What the network game's test drivers (tests/app/netgame_driver.cpp and
// tests/app/netgame_flood_driver.cpp) share: the whole program (start-up,
// splash, menu) as WinMain runs it, driven by a key script from the front
// end's frame hook, on the port that BRIMHOLT_NETGAME_PORT names. The game
// itself never sets game_network_mode (its menu
// starts single-player games only); a driver sets it to 1 ("host") or -1
// ("client") while the menu fades out towards Play, so that the menu's own
// call of the level sequence plays level 0 as a network game. In the level
// the arrival view ends on the first frame that takes keys and the driver's
// own script runs every later frame until it leaves with Escape; back at the
// menu the driver quits through the menu's last line. A client waits in the menu until the
// file "host_ready" exists in its folder, which the test makes once the
// host's level runs, so that both start up together.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "netgame/netgame_loop.h"
#include "platform/win32.h"
#include "world/level_state.h"
#include "world/world_network.h"

namespace netgame_driver {

using Clock = std::chrono::steady_clock;

// The level advances by kLevelStep frame units a frame (a hero walks 0.04
// units each), the front end's screens (splash, menu fades, story) by
// kScreenStep: the run takes the same frames on any machine.
constexpr float kLevelStep = 3.0f;
constexpr float kScreenStep = 10.0f;
constexpr const char *kHostReadyFile = "host_ready";

enum class Phase { StartPlay, Fading, Level, Leaving, Menu, Quitting };

struct Steps {
    int32_t mode = 0;               // 1 host, -1 client
    const char *other = "";         // the other player's hero file
    Phase phase = Phase::StartPlay;
    int32_t frame = 0;              // level frames
    int32_t levels = 0;
    int32_t level_zero = 0;
    int32_t back_at_menu = 0;
    Clock::time_point level_start;
    Clock::time_point wait_limit;   // the client's wait in the menu for the host
    // The driver's own script: once a level has loaded, and every level
    // frame after the first.
    void (*level_loaded)() = nullptr;
    void (*level_frame)() = nullptr;
};

inline Steps steps;

inline int32_t own_index() { return steps.mode == -1 ? level_loop.local_player : level_loop.hero; }

inline int32_t find_other_hero()
{
    for (int32_t i = 0; i < character_count; ++i) {
        const CharacterInstance *c = character_instances[i];
        if (i != own_index() && c && c->name && std::strcmp(c->name, steps.other) == 0)
            return i;
    }
    return -1;
}

inline void on_level_loaded()
{
    steps.levels++;
    steps.frame = 0;
    steps.phase = Phase::Level;
    steps.level_start = Clock::now();
    // The level sequence starts at level 0: the first level loaded is it.
    if (steps.levels == 1)
        steps.level_zero = 1;
    steps.level_loaded();
    std::printf("level %d loaded\n", steps.levels == 1 ? 0 : -1);
    std::fflush(stdout);
}

// Leaves the level: `held` up and Escape down, which starts the fade (held,
// it would start it again every frame).
inline void leave_level(int held)
{
    key_states[held] = 0;
    key_states[VK_ESCAPE] = 1;
    steps.phase = Phase::Leaving;
}

inline void level_frame()
{
    steps.frame++;
    key_states[VK_ESCAPE] = 0;
    // The arrival page takes keys once its first frame is on the screen: the
    // frame after, whose Return closes it, counts as the level's first.
    if (!level_loop.first_frame_shown) {
        steps.frame = 0;
        return;
    }
    if (steps.frame == 1) {
        key_states[VK_RETURN] = 1;
        return;
    }
    steps.level_frame();
}

inline void back_at_menu()
{
    steps.phase = Phase::Menu;
    steps.back_at_menu = 1;
    game_network_mode = 0;
    std::memset(key_states, 0, sizeof key_states);
    std::printf("back at the menu\n");
    std::fflush(stdout);
}

// The menu: Play; while the menu fades out towards it, the network mode; the
// story is passed with Return held. After the level: down to the last line
// and Return quits.
inline void menu_frame()
{
    switch (steps.phase) {
    case Phase::StartPlay:
        if (steps.mode == -1 && access(kHostReadyFile, F_OK) != 0 && Clock::now() < steps.wait_limit)
            break;
        if (!menu_state.fading && menu_state.selection == 0) {
            key_states[MENU_KEY_RETURN] = 1;
            steps.phase = Phase::Fading;
        }
        break;
    case Phase::Fading:
        if (menu_state.fading && menu_state.fade_step < 0.0f && menu_state.target == MENU_SCREEN_PLAY) {
            game_network_mode = steps.mode;
            key_states[MENU_KEY_RETURN] = 1;
        } else if (game_network_mode == steps.mode) {
            // The game ended without loading a level.
            back_at_menu();
        }
        break;
    case Phase::Level:
    case Phase::Leaving:
        back_at_menu();
        break;
    case Phase::Menu:
        if (menu_state.fading)
            break;
        if (menu_state.selection < MENU_MAIN_LINES - 1) {
            key_states[MENU_KEY_DOWN] = 1;
        } else {
            key_states[MENU_KEY_RETURN] = 1;
            steps.phase = Phase::Quitting;
        }
        break;
    case Phase::Quitting:
        break;
    }
}

inline void frame_hook()
{
    if (front_end_loop != FRONT_END_MENU && front_end_loop != FRONT_END_LEVEL)
        return;
    const bool in_level = (steps.phase == Phase::Level || steps.phase == Phase::Leaving) && !level_loop.exit;
    if (!in_level)
        menu_frame();
    else if (steps.phase == Phase::Level)
        level_frame();
    else
        key_states[VK_ESCAPE] = 0;
}

inline float menu_clock() { return steps.phase == Phase::Level || steps.phase == Phase::Leaving ? kLevelStep : kScreenStep; }
inline float story_clock() { return kScreenStep; }

// The role from the command line: true for "host" or "client".
inline bool take_role(int argc, char **argv)
{
    const std::string role = argc > 1 ? argv[1] : "";
    if (role != "host" && role != "client")
        return false;
    steps.mode = role == "host" ? 1 : -1;
    steps.other = role == "host" ? "data/heroine_blue.txt" : "data/heroine.txt";
    return true;
}

// The game's port from BRIMHOLT_NETGAME_PORT, which a test sets to a free
// one so that no two runs on one machine share a port: false when it is
// missing or no port number.
inline bool take_port()
{
    const char *text = std::getenv("BRIMHOLT_NETGAME_PORT");
    const int port = text ? std::atoi(text) : 0;
    if (port <= 0 || port > 65535)
        return false;
    netgame_port = port;
    return true;
}

// Runs the whole program under the script, the client waiting in the menu
// for the host at most `menu_wait`; WinMain's status.
inline int play(Clock::duration menu_wait, void (*level_loaded)(), void (*level_frame)())
{
    steps.wait_limit = Clock::now() + menu_wait;
    steps.level_loaded = level_loaded;
    steps.level_frame = level_frame;
    front_end_frame_hook = frame_hook;
    front_end_clock = menu_clock;
    screen_frame_clock = story_clock;
    level_loaded_hook = netgame_driver::on_level_loaded;
    char command_line[1] = {'\0'};
    return WinMain(nullptr, nullptr, command_line, SW_SHOW);
}

} // namespace netgame_driver
