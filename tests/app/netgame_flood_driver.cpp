// The network game under a flood: the whole program (start-up, splash, menu)
// as WinMain runs it, as host or as client of level 0, on the port named by
// BRIMHOLT_NETGAME_PORT. In the level each side turns its hero on the spot
// (the Right key) for as long as it stays, so that every lock-step update
// carries a new angle, and counts the updates of the other player's hero that
// reach its own machine: a new angle in that hero's snapshot copy, which only
// an applied update changes (the live hero is dead-reckoned between them).
//
// Run in a copy of the data tree: `netgame_flood_driver host` or
// `netgame_flood_driver client` (whose config.txt names the host). The client
// waits in the menu until the file "host_ready" exists in its folder. Once the
// file "watch" exists there, the driver keeps the longest run of its own
// level frames in which no update of the other hero arrived; once "leave"
// exists, it leaves the level, goes back to the menu and quits through its
// last line. Every 200 ms of the level a status line goes to stdout:
//   status at=A frames=F updates=U longest_gap=G longest_ms=L connected=C
// A: the wall clock in milliseconds (to line the two sides up);
// F: level frames so far; U: updates of the other hero seen so far; G: the
// longest run of frames without one since "watch" appeared (the run still
// going included); L: the longest time between two updates since then (for
// the record, not for asserts); C: 1 while this machine's session holds its
// other player. The exit status is WinMain's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "net/net_session.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "platform/win32.h"
#include "world/level_state.h"
#include "world/world_network.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kLevelStep = 3.0f;
constexpr float kScreenStep = 10.0f;
constexpr const char *kHostReadyFile = "host_ready";
constexpr const char *kLeaveFile = "leave";
constexpr const char *kWatchFile = "watch";
// Without the leave file, a side leaves after this long in the level anyway.
constexpr auto kLevelLimit = std::chrono::seconds(300);
constexpr auto kMenuWaitLimit = std::chrono::seconds(300);
constexpr auto kStatusEvery = std::chrono::milliseconds(200);

enum class Phase { StartPlay, Fading, Level, Leaving, Menu, Quitting };

struct Driver {
    int32_t mode = 0;           // 1 host, -1 client
    const char *other = "";     // the other player's hero file
    Phase phase = Phase::StartPlay;
    int32_t frame = 0;
    int32_t level_zero = 0;
    int32_t levels = 0;
    int32_t back_at_menu = 0;
    int32_t other_index = -1;
    float other_angle = 0.0f;
    int64_t updates = 0;
    Clock::time_point last_update;
    int32_t last_update_frame = 0;
    bool watching = false;
    int32_t longest_gap = 0;
    int64_t longest_ms = 0;
    Clock::time_point level_start;
    Clock::time_point last_status;
    Clock::time_point menu_start;
};

Driver driver;

int32_t own_index() { return driver.mode == -1 ? level_loop.local_player : level_loop.hero; }

int32_t find_other_hero()
{
    for (int32_t i = 0; i < character_count; ++i) {
        const CharacterInstance *c = character_instances[i];
        if (i != own_index() && c && c->name && std::strcmp(c->name, driver.other) == 0)
            return i;
    }
    return -1;
}

// Whether this machine's session still holds the other player: the host its
// client's connection, the client its connection to the host.
int32_t connected()
{
    std::lock_guard<std::mutex> g(net_session.outgoing_lock);
    for (int k = 0; k < net_session.connection_count; k++)
        if (net_session.connections[k].peer_number == (driver.mode == 1 ? 1 : 0) &&
            !net_session.connections[k].broken)
            return 1;
    return 0;
}

void on_level_loaded()
{
    driver.levels++;
    driver.frame = 0;
    driver.phase = Phase::Level;
    driver.level_start = driver.last_status = driver.last_update = Clock::now();
    if (driver.levels == 1)
        driver.level_zero = 1;
    std::printf("level %d loaded\n", driver.levels == 1 ? 0 : -1);
    std::fflush(stdout);
}

// A new angle in the other hero's snapshot copy is an applied update.
void count_updates()
{
    const int32_t other = find_other_hero();
    if (other < 0 || !character_snapshots)
        return;
    float angle;
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        angle = character_snapshots[other].self.Angle;
    }
    const Clock::time_point now = Clock::now();
    if (other != driver.other_index) {
        driver.other_index = other;
        driver.other_angle = angle;
        driver.last_update = now;
        return;
    }
    if (angle == driver.other_angle)
        return;
    driver.other_angle = angle;
    const int64_t gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - driver.last_update).count();
    if (driver.watching && gap > driver.longest_ms)
        driver.longest_ms = gap;
    driver.last_update = now;
    driver.last_update_frame = driver.frame;
    driver.updates++;
}

// From the moment the watch file appears: the longest run of frames without
// an update, the run still going included.
void watch_gaps()
{
    if (!driver.watching && access(kWatchFile, F_OK) == 0) {
        driver.watching = true;
        driver.last_update_frame = driver.frame;
        driver.last_update = Clock::now();
    }
    if (driver.watching && driver.frame - driver.last_update_frame > driver.longest_gap)
        driver.longest_gap = driver.frame - driver.last_update_frame;
}

void print_status()
{
    const Clock::time_point now = Clock::now();
    if (now - driver.last_status < kStatusEvery)
        return;
    driver.last_status = now;
    const long long at = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("status at=%lld frames=%d updates=%lld longest_gap=%d longest_ms=%lld connected=%d\n", at,
                driver.frame, static_cast<long long>(driver.updates), driver.longest_gap,
                static_cast<long long>(driver.longest_ms), connected());
    std::fflush(stdout);
}

void level_frame()
{
    driver.frame++;
    key_states[VK_ESCAPE] = 0;
    if (driver.frame == 1) {
        key_states[VK_RETURN] = 1;
        return;
    }
    key_states[VK_RETURN] = 0;
    key_states[VK_RIGHT] = 1;
    count_updates();
    watch_gaps();
    print_status();
    if (access(kLeaveFile, F_OK) == 0 || Clock::now() - driver.level_start > kLevelLimit) {
        key_states[VK_RIGHT] = 0;
        key_states[VK_ESCAPE] = 1;
        driver.phase = Phase::Leaving;
    }
}

void back_at_menu()
{
    driver.phase = Phase::Menu;
    driver.back_at_menu = 1;
    game_network_mode = 0;
    std::memset(key_states, 0, sizeof key_states);
    std::printf("back at the menu\n");
    std::fflush(stdout);
}

void menu_frame()
{
    switch (driver.phase) {
    case Phase::StartPlay:
        if (driver.mode == -1 && access(kHostReadyFile, F_OK) != 0 &&
            Clock::now() - driver.menu_start < kMenuWaitLimit)
            break;
        if (!menu_state.fading && menu_state.selection == 0) {
            key_states[MENU_KEY_RETURN] = 1;
            driver.phase = Phase::Fading;
        }
        break;
    case Phase::Fading:
        if (menu_state.fading && menu_state.fade_step < 0.0f && menu_state.target == MENU_SCREEN_PLAY) {
            game_network_mode = driver.mode;
            key_states[MENU_KEY_RETURN] = 1;
        } else if (game_network_mode == driver.mode) {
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
            driver.phase = Phase::Quitting;
        }
        break;
    case Phase::Quitting:
        break;
    }
}

void frame_hook()
{
    if (front_end_loop != FRONT_END_MENU && front_end_loop != FRONT_END_LEVEL)
        return;
    const bool in_level = (driver.phase == Phase::Level || driver.phase == Phase::Leaving) && !level_loop.exit;
    if (!in_level)
        menu_frame();
    else if (driver.phase == Phase::Level)
        level_frame();
    else
        key_states[VK_ESCAPE] = 0;
}

float menu_clock() { return driver.phase == Phase::Level || driver.phase == Phase::Leaving ? kLevelStep : kScreenStep; }
float story_clock() { return kScreenStep; }

} // namespace

int main(int argc, char **argv)
{
    const std::string role = argc > 1 ? argv[1] : "";
    const char *port = std::getenv("BRIMHOLT_NETGAME_PORT");
    if ((role != "host" && role != "client") || !port) {
        std::fprintf(stderr, "usage: BRIMHOLT_NETGAME_PORT=port netgame_flood_driver host|client\n");
        return 2;
    }
    netgame_port = std::atoi(port);
    driver.mode = role == "host" ? 1 : -1;
    driver.other = role == "host" ? "data/heroine_blue.txt" : "data/heroine.txt";
    driver.menu_start = Clock::now();
    front_end_frame_hook = frame_hook;
    front_end_clock = menu_clock;
    screen_frame_clock = story_clock;
    level_loaded_hook = on_level_loaded;

    char command_line[1] = {'\0'};
    const int status = WinMain(nullptr, nullptr, command_line, SW_SHOW);
    std::printf("summary level0=%d updates=%lld longest_gap=%d longest_ms=%lld menu=%d\n", driver.level_zero,
                static_cast<long long>(driver.updates), driver.longest_gap, static_cast<long long>(driver.longest_ms),
                driver.back_at_menu);
    std::fflush(stdout);
    return status;
}
