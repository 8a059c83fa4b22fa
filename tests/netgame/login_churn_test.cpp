// A network game's host under a churn of short visits while it plays its
// frames and sends a cast of its hero's at every frame (a message to every
// player): again and again, a connection that says nothing and closes, and a client that
// logs in, waits for its number, names itself and closes at once with the
// host's messages unread, two such visits at a time and in every order. Each
// departure reaches the game on the session's thread while the host's frames
// run, and afterwards the host is as it was before anyone came: no
// connection, one player, its own hero and its registration only.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "tests/net/session_fixture.h"
#include "tests/netgame/netgame_fixture.h"

namespace {

using namespace net_fixture;

// Two visits at a time (four connections): a larger burst would overflow the
// listener's backlog, and the system would hold connections back for seconds.
constexpr int kLanes = 2;
constexpr int kVisitsPerLane = 80;
// The longest a silent connection lives, and the latest a visitor comes.
constexpr int kWindowMs = 30;
// How long a visitor waits for its number on a loaded machine.
constexpr int kNumberLimitMs = 60000;

class NetgameLoginChurn : public netgame_fixture::HostedGame {
protected:
    static bool idle()
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        return connection_count(&net_session) == 0 && net_session.player_count == 1 && character_count == 1 &&
               netgame_registrations.size() == 1;
    }
};

// One visit at drawn moments; true when the host numbered the visitor.
bool visit(int port, std::minstd_rand &draw)
{
    const int close_after = static_cast<int>(draw() % (kWindowMs + 1));
    const int visitor_after = static_cast<int>(draw() % (kWindowMs + 1));
    return visit_and_leave(port, close_after, visitor_after, kNumberLimitMs).number >= 0;
}

TEST_F(NetgameLoginChurn, TheHostIsAsBeforeOnceVisitorsThatLeaveRightAfterTheirNameHaveGone)
{
    ASSERT_TRUE(idle());
    const int port = net_session.port;
    std::atomic<int> lanes_done{0};
    std::atomic<int> numbered{0};
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; lane++) {
        lanes.emplace_back([&, lane] {
            std::minstd_rand draw(static_cast<uint32_t>(lane + 11));
            for (int v = 0; v < kVisitsPerLane; v++)
                numbered += visit(port, draw) ? 1 : 0;
            lanes_done++;
        });
    }
    // The host's frames run all along (their limit is never the point: the
    // visits end on their own).
    const float start[3] = {0.0f, 1.0f, 0.0f}, direction[3] = {1.0f, 0.0f, 0.0f};
    play_until(
        [&] {
            netgame_send_update_fireballs(0, start, direction);
            return lanes_done.load() == kLanes;
        },
        600000);
    for (std::thread &t : lanes)
        t.join();
    EXPECT_GT(numbered.load(), 0);
    EXPECT_TRUE(play_until(idle));
    ASSERT_EQ(character_count, 1);
    EXPECT_EQ(character_instances[0], hero);
}

} // namespace
