// The network game's test driver: the whole program (start-up, splash, menu)
// as WinMain runs it, driven by a key script from the front end's frame hook.
// The game itself never sets game_network_mode (its menu starts single-player
// games only); this driver sets it to 1 ("host") or -1 ("client") while the
// menu fades out towards Play, so the menu's own call of the level sequence
// plays level 0 as a network game. In the level it ends the arrival view,
// holds Up for a while and watches the other player's hero, then leaves with
// Escape; back at the menu it quits through the menu's last line.
//
// Run in a copy of the data tree: `netgame_driver host` or `netgame_driver
// client` (whose config.txt names the host). The client waits in the menu
// until the file "host_ready" exists in its folder, which the test makes once
// the host's level runs; in the level it walks only once the file "walk"
// exists there too, which the test makes once the host says it has seen the
// client's hero settle (on a loaded machine the client could otherwise walk
// while its hero still glides into place on the host, and the host would take
// the end of the walk for its start). Each writes one line per event and a
// summary to stdout; the exit status is WinMain's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "game/frame_loop.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "netgame/netgame_dispatch.h"
#include "platform/win32.h"
#include "world/level_state.h"
#include "world/world_network.h"

namespace {

using Clock = std::chrono::steady_clock;

// The level advances by kLevelStep frame units a frame (the hero walks 0.04
// units each): kWalkFrames frames of the walk; the least frames the client
// stands still at the start of its level; frames each side stays in the level after it has seen the other
// hero move (the host longer, so that the client sees the host's walk).
constexpr float kLevelStep = 3.0f;
constexpr int32_t kWalkFrames = 25;
constexpr int32_t kClientStandFrames = 20;
constexpr int32_t kHostGraceFrames = 45;
constexpr int32_t kClientGraceFrames = 5;
// A remote hero is made at the origin and glides to its place with the first
// update: its start is where it first stands still for this many frames.
constexpr int32_t kSettledFrames = 5;
constexpr float kStill = 0.01f;
// The front end's screens (splash, menu fades, story) advance by this step.
constexpr float kScreenStep = 10.0f;
// The client stays in the menu until this file exists in its folder: the
// test makes it once the host's level runs, so both start up together.
constexpr const char *kHostReadyFile = "host_ready";
// The client starts its walk once this file exists in its folder (and it has
// seen the host's hero settle itself).
constexpr const char *kWalkFile = "walk";
// The other hero must appear and move within this time of the level start;
// otherwise the driver leaves the level anyway and the summary says so.
constexpr auto kLevelLimit = std::chrono::seconds(60);

enum class Phase { StartPlay, Fading, Level, Leaving, Menu, Quitting };

struct Driver {
    int32_t mode = 0;           // 1 host, -1 client
    const char *other = "";     // the other player's hero file
    Phase phase = Phase::StartPlay;
    int32_t frame = 0;          // level frames
    int32_t walk_start = -1;    // the level frame the walk began
    int32_t moved_frame = -1;   // the level frame the other hero had moved
    int32_t other_index = -1;
    Vec3 other_last = {};
    int32_t other_still = 0;    // frames the other hero has stood where it is
    bool other_settled = false;
    Vec3 other_first = {};      // where it stood before it moved
    float other_moved = 0.0f;   // farthest the other hero got from there
    Vec3 own_first = {};
    float own_moved = 0.0f;
    int32_t levels = 0;
    int32_t level_zero = 0;
    int32_t registered = 0;
    int32_t back_at_menu = 0;
    Clock::time_point level_start;
    Clock::time_point wait_limit;   // the client's wait for the host
};

Driver driver;

float distance(Vec3 a, Vec3 b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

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

void on_level_loaded()
{
    driver.levels++;
    driver.frame = 0;
    driver.phase = Phase::Level;
    driver.level_start = Clock::now();
    // The level sequence starts at level 0: the first level loaded is it.
    if (driver.levels == 1)
        driver.level_zero = 1;
    // A client's load returns only once the host has taken its registration.
    if (driver.mode == -1)
        driver.registered = netgame_registered.load() ? 1 : 0;
    std::printf("level %d loaded\n", driver.levels == 1 ? 0 : -1);
    std::fflush(stdout);
}

void observe()
{
    const int32_t own = own_index();
    if (own >= 0 && own < character_count && character_instances[own]) {
        const Vec3 p = character_instances[own]->self.Coo;
        if (driver.frame == 2)
            driver.own_first = p;
        driver.own_moved = std::fmax(driver.own_moved, distance(p, driver.own_first));
    }
    const int32_t other = find_other_hero();
    if (other < 0)
        return;
    const Vec3 p = character_instances[other]->self.Coo;
    if (other != driver.other_index) {
        driver.other_index = other;
        driver.other_last = p;
        if (driver.mode == 1 && !driver.registered) {
            driver.registered = 1;
            std::printf("the client's hero joined at %d\n", other);
            std::fflush(stdout);
        }
    }
    const bool at_origin = p.x == 0.0f && p.y == 0.0f && p.z == 0.0f;
    driver.other_still = distance(p, driver.other_last) < kStill && !at_origin ? driver.other_still + 1 : 0;
    driver.other_last = p;
    if (!driver.other_settled && driver.other_still >= kSettledFrames) {
        driver.other_settled = true;
        driver.other_first = p;
        std::printf("the other hero settled\n");
        std::fflush(stdout);
    }
    if (driver.other_settled)
        driver.other_moved = std::fmax(driver.other_moved, distance(p, driver.other_first));
    if (driver.other_moved > 1.0f && driver.moved_frame < 0)
        driver.moved_frame = driver.frame;
}

// One level frame: the arrival view ends on the first. The client walks
// after standing still a while, the host once it has seen the client's hero
// move; each presses Escape once its walk is over and it has seen the other
// hero move (or at the time limit).
void level_frame()
{
    driver.frame++;
    key_states[VK_ESCAPE] = 0;
    if (driver.frame == 1) {
        key_states[VK_RETURN] = 1;
        return;
    }
    observe();
    const bool start = driver.mode == -1 ? driver.frame >= kClientStandFrames && driver.other_settled &&
                                               access(kWalkFile, F_OK) == 0
                                         : driver.moved_frame >= 0;
    if (driver.walk_start < 0 && start)
        driver.walk_start = driver.frame;
    const bool walking = driver.walk_start >= 0 && driver.frame < driver.walk_start + kWalkFrames;
    key_states[VK_UP] = walking ? 1 : 0;
    const int32_t grace = driver.mode == 1 ? kHostGraceFrames : kClientGraceFrames;
    const bool walked = driver.walk_start >= 0 && !walking;
    const bool seen = driver.moved_frame >= 0 && driver.frame >= driver.moved_frame + grace;
    if ((seen && walked) || Clock::now() - driver.level_start > kLevelLimit) {
        // Escape starts the fade; held, it would start it again every frame.
        key_states[VK_UP] = 0;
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

// The menu: Play; while the menu fades out towards it, the network mode; the
// story is passed with Return held. After the level: down to the last line
// and Return quits.
void menu_frame()
{
    switch (driver.phase) {
    case Phase::StartPlay:
        if (driver.mode == -1 && access(kHostReadyFile, F_OK) != 0 && Clock::now() < driver.wait_limit)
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

// The front end's screens and the level advance by fixed steps per frame: the
// run takes the same frames on any machine.
float menu_clock() { return driver.phase == Phase::Level || driver.phase == Phase::Leaving ? kLevelStep : kScreenStep; }
float story_clock() { return kScreenStep; }

} // namespace

int main(int argc, char **argv)
{
    const std::string role = argc > 1 ? argv[1] : "";
    if (role != "host" && role != "client") {
        std::fprintf(stderr, "usage: netgame_driver host|client\n");
        return 2;
    }
    driver.mode = role == "host" ? 1 : -1;
    driver.other = role == "host" ? "data/heroine_blue.txt" : "data/heroine.txt";
    driver.wait_limit = Clock::now() + kLevelLimit;
    front_end_frame_hook = frame_hook;
    front_end_clock = menu_clock;
    screen_frame_clock = story_clock;
    level_loaded_hook = on_level_loaded;

    char command_line[1] = {'\0'};
    const int status = WinMain(nullptr, nullptr, command_line, SW_SHOW);
    std::printf("summary level0=%d registered=%d other_moved=%.3f own_moved=%.3f menu=%d\n", driver.level_zero,
                driver.registered, driver.other_moved, driver.own_moved, driver.back_at_menu);
    std::fflush(stdout);
    return status;
}
