// The network game's test driver: the whole program under a key script
// (tests/app/netgame_driver_steps.h) that plays level 0 as host or client. In
// the level it holds Up for a while and watches the other player's hero, then
// leaves with Escape.
//
// Run in a copy of the data tree: `netgame_driver host` or `netgame_driver
// client` (whose config.txt names the host), with the port in
// BRIMHOLT_NETGAME_PORT. The client waits in the menu
// until the file "host_ready" exists in its folder; in the level it walks
// only once the file "walk" exists there too, which the test makes once the
// host says it has seen the client's hero settle (on a loaded machine the
// client could otherwise walk while its hero still glides into place on the
// host, and the host would take the end of the walk for its start). The host
// leaves the level only once the file "client_saw" exists in its folder,
// which the test makes once the client says it has seen the host's hero
// move. Each writes one line per event and a summary to stdout; the exit
// status is WinMain's.
#include <chrono>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "netgame/netgame_dispatch.h"
#include "tests/app/netgame_driver_steps.h"

namespace {

using namespace netgame_driver;

// kWalkFrames frames of the walk; the least frames the client stands still at
// the start of its level; frames the client stays in the level after it has
// seen the other hero move (the host stays until the client has seen its
// walk: the file kClientSawFile).
constexpr int32_t kWalkFrames = 25;
constexpr int32_t kClientStandFrames = 20;
constexpr int32_t kClientGraceFrames = 5;
constexpr const char *kClientSawFile = "client_saw";
// A remote hero is made at the origin and glides to its place with the first
// update: its start is where it first stands still for this many frames.
constexpr int32_t kSettledFrames = 5;
constexpr float kStill = 0.01f;
// The client starts its walk once this file exists in its folder (and it has
// seen the host's hero settle itself).
constexpr const char *kWalkFile = "walk";
// The other hero must appear and move within this time of the level start;
// otherwise the driver leaves the level anyway and the summary says so. The
// client waits as long in the menu for the host. Under the sanitizers on a
// machine loaded several times over, the client's start and load alone took
// more than a minute of the host's level; only a hang reaches this.
constexpr auto kLevelLimit = std::chrono::seconds(150);

struct Walk {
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
    int32_t registered = 0;
};

Walk walk;

float distance(Vec3 a, Vec3 b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

void walk_level_loaded()
{
    // A client's load returns only once the host has taken its registration.
    if (steps.mode == -1)
        walk.registered = netgame_registered.load() ? 1 : 0;
}

void observe()
{
    const int32_t own = own_index();
    if (own >= 0 && own < character_count && character_instances[own]) {
        const Vec3 p = character_instances[own]->self.Coo;
        if (steps.frame == 2)
            walk.own_first = p;
        walk.own_moved = std::fmax(walk.own_moved, distance(p, walk.own_first));
    }
    const int32_t other = find_other_hero();
    if (other < 0)
        return;
    const Vec3 p = character_instances[other]->self.Coo;
    if (other != walk.other_index) {
        walk.other_index = other;
        walk.other_last = p;
        if (steps.mode == 1 && !walk.registered) {
            walk.registered = 1;
            std::printf("the client's hero joined at %d\n", other);
            std::fflush(stdout);
        }
    }
    const bool at_origin = p.x == 0.0f && p.y == 0.0f && p.z == 0.0f;
    walk.other_still = distance(p, walk.other_last) < kStill && !at_origin ? walk.other_still + 1 : 0;
    walk.other_last = p;
    if (!walk.other_settled && walk.other_still >= kSettledFrames) {
        walk.other_settled = true;
        walk.other_first = p;
        std::printf("the other hero settled\n");
        std::fflush(stdout);
    }
    if (walk.other_settled)
        walk.other_moved = std::fmax(walk.other_moved, distance(p, walk.other_first));
    if (walk.other_moved > 1.0f && walk.moved_frame < 0) {
        walk.moved_frame = steps.frame;
        std::printf("the other hero moved\n");
        std::fflush(stdout);
    }
}

// A level frame after the arrival view: the client walks after standing
// still a while, the host once it has seen the client's hero move; each
// presses Escape once its walk is over and it has seen the other hero move,
// the host once the client has seen its own move too (or at the time limit).
void walk_level_frame()
{
    observe();
    const bool start = steps.mode == -1
                           ? steps.frame >= kClientStandFrames && walk.other_settled && access(kWalkFile, F_OK) == 0
                           : walk.moved_frame >= 0;
    if (walk.walk_start < 0 && start)
        walk.walk_start = steps.frame;
    const bool walking = walk.walk_start >= 0 && steps.frame < walk.walk_start + kWalkFrames;
    key_states[VK_UP] = walking ? 1 : 0;
    const bool walked = walk.walk_start >= 0 && !walking;
    const bool seen = walk.moved_frame >= 0 && (steps.mode == 1 ? access(kClientSawFile, F_OK) == 0
                                                                : steps.frame >= walk.moved_frame + kClientGraceFrames);
    if ((seen && walked) || Clock::now() - steps.level_start > kLevelLimit)
        leave_level(VK_UP);
}

} // namespace

int main(int argc, char **argv)
{
    if (!take_role(argc, argv) || !take_port()) {
        std::fprintf(stderr, "usage: BRIMHOLT_NETGAME_PORT=port netgame_driver host|client\n");
        return 2;
    }
    const int status = play(kLevelLimit, walk_level_loaded, walk_level_frame);
    std::printf("summary level0=%d registered=%d other_moved=%.3f own_moved=%.3f menu=%d\n", steps.level_zero,
                walk.registered, walk.other_moved, walk.own_moved, steps.back_at_menu);
    std::fflush(stdout);
    return status;
}
