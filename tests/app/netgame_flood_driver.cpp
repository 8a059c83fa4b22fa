// The network game under a flood: the whole program under the network
// game's key script (tests/app/netgame_driver_steps.h), as host or as client
// of level 0, on the port named by BRIMHOLT_NETGAME_PORT. In the level each
// side turns its hero on the spot (the Right key) for as long as it stays, so
// that every lock-step update carries a new angle, and counts the updates of
// the other player's hero that reach its own machine: a new angle in that
// hero's snapshot copy, which only an applied update changes (the live hero
// is dead-reckoned between them).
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
#include <mutex>

#include <unistd.h>

#include "net/net_session.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "tests/app/netgame_driver_steps.h"

namespace {

using namespace netgame_driver;

constexpr const char *kLeaveFile = "leave";
constexpr const char *kWatchFile = "watch";
// Without the leave file, a side leaves after this long in the level anyway.
constexpr auto kLevelLimit = std::chrono::seconds(300);
constexpr auto kMenuWaitLimit = std::chrono::seconds(300);
constexpr auto kStatusEvery = std::chrono::milliseconds(200);

struct Flood {
    int32_t other_index = -1;
    float other_angle = 0.0f;
    int64_t updates = 0;
    Clock::time_point last_update;
    int32_t last_update_frame = 0;
    bool watching = false;
    int32_t longest_gap = 0;
    int64_t longest_ms = 0;
    Clock::time_point last_status;
};

Flood flood;

// Whether this machine's session still holds the other player: the host its
// client's connection, the client its connection to the host.
int32_t connected()
{
    std::lock_guard<std::mutex> g(net_session.outgoing_lock);
    for (int k = 0; k < net_session.connection_count; k++)
        if (net_session.connections[k].peer_number == (steps.mode == 1 ? 1 : 0) &&
            !net_session.connections[k].broken)
            return 1;
    return 0;
}

void flood_level_loaded() { flood.last_status = flood.last_update = steps.level_start; }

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
    if (other != flood.other_index) {
        flood.other_index = other;
        flood.other_angle = angle;
        flood.last_update = now;
        return;
    }
    if (angle == flood.other_angle)
        return;
    flood.other_angle = angle;
    const int64_t gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - flood.last_update).count();
    if (flood.watching && gap > flood.longest_ms)
        flood.longest_ms = gap;
    flood.last_update = now;
    flood.last_update_frame = steps.frame;
    flood.updates++;
}

// From the moment the watch file appears: the longest run of frames without
// an update, the run still going included.
void watch_gaps()
{
    if (!flood.watching && access(kWatchFile, F_OK) == 0) {
        flood.watching = true;
        flood.last_update_frame = steps.frame;
        flood.last_update = Clock::now();
    }
    if (flood.watching && steps.frame - flood.last_update_frame > flood.longest_gap)
        flood.longest_gap = steps.frame - flood.last_update_frame;
}

void print_status()
{
    const Clock::time_point now = Clock::now();
    if (now - flood.last_status < kStatusEvery)
        return;
    flood.last_status = now;
    const long long at = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("status at=%lld frames=%d updates=%lld longest_gap=%d longest_ms=%lld connected=%d\n", at,
                steps.frame, static_cast<long long>(flood.updates), flood.longest_gap,
                static_cast<long long>(flood.longest_ms), connected());
    std::fflush(stdout);
}

// A level frame after the arrival view: the hero turns, the updates are
// counted, and the side leaves once the leave file exists (or at the limit).
void flood_level_frame()
{
    key_states[VK_RETURN] = 0;
    key_states[VK_RIGHT] = 1;
    count_updates();
    watch_gaps();
    print_status();
    if (access(kLeaveFile, F_OK) == 0 || Clock::now() - steps.level_start > kLevelLimit)
        leave_level(VK_RIGHT);
}

} // namespace

int main(int argc, char **argv)
{
    if (!take_role(argc, argv) || !take_port()) {
        std::fprintf(stderr, "usage: BRIMHOLT_NETGAME_PORT=port netgame_flood_driver host|client\n");
        return 2;
    }
    const int status = play(kMenuWaitLimit, flood_level_loaded, flood_level_frame);
    std::printf("summary level0=%d updates=%lld longest_gap=%d longest_ms=%lld menu=%d\n", steps.level_zero,
                static_cast<long long>(flood.updates), flood.longest_gap, static_cast<long long>(flood.longest_ms),
                steps.back_at_menu);
    std::fflush(stdout);
    return status;
}
