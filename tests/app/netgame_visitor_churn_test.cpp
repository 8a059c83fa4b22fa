// A network game of two processes on 127.0.0.1 (the flood driver as host and
// as client, both turning their heroes so that every exchange carries news)
// under a churn of short visits from this test, from before the host listens
// until it plays, while it plays alone and then with its player in the game:
// again and again a connection that says nothing and closes, and a visitor
// that logs in, waits for its number, names itself and closes at once with
// the host's messages unread, at several delays between the two and two
// visits at a time. The host's sends to a visitor that has gone fail and drop
// it while its game plays its frames and the departures renumber the table.
// The host starts its game whoever connects meanwhile, and the host and its
// player come through it all: the lock step goes on after the churn, and both
// leave the level, go back to the menu and exit with status 0 while visits go
// on.
//
// BRIMHOLT_CHURN_ROUNDS sets the rounds per delay and lane (a repeat run
// under the sanitizers takes many more than the default).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/netgame_driver_process.h"
#include "tests/net/session_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using Driver = NetgameDriverProcess;
using net_fixture::Visit;
using net_fixture::visit_and_leave;

// As in the flood test: only a process that hangs reaches these.
constexpr auto kStartLimit = std::chrono::seconds(480);
constexpr auto kStepLimit = std::chrono::seconds(300);
constexpr long kAfterChurnFrames = 60;
// Delays (ms) from the silent connection to its visitor: the visitor comes
// while it is still there or after it closed. Every other silent connection
// closes at a drawn moment of kSilentWindowMs, the others outlive the visit.
constexpr int kDelaysMs[] = {0, 10, 60, 200};
constexpr int kSilentWindowMs = 40;
constexpr int kLongSilenceMs = 250;
constexpr int kLanes = 2;
constexpr int kDefaultRounds = 6;
// A visitor waits this long for its number: on a loaded machine the system
// may hold a connection back for seconds before the host accepts it.
constexpr int kNumberLimitMs = 60000;
// A visitor that found nobody listening tries again after this pause.
constexpr int kNobodyListensPauseMs = 5;

long status(const Driver &d, const std::string &key) { return static_cast<long>(d.value("status", key)); }

int rounds()
{
    const char *text = std::getenv("BRIMHOLT_CHURN_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : kDefaultRounds;
}

// One visit; true when the host numbered the visitor. A host that may be on
// its way out (`may_be_gone`) may have stopped listening.
bool visit(int port, int delay_ms, bool long_silence, std::minstd_rand &draw, bool may_be_gone = false)
{
    const int close_after = long_silence ? kLongSilenceMs : static_cast<int>(draw() % (kSilentWindowMs + 1));
    const Visit v = visit_and_leave(port, close_after, delay_ms, kNumberLimitMs, !may_be_gone);
    if (!v.host_listened)
        std::this_thread::sleep_for(std::chrono::milliseconds(kNobodyListensPauseMs));
    return v.number >= 0;
}

// Visits on kLanes lanes at once; returns how many visitors the host numbered.
int churn(int port)
{
    std::atomic<int> numbered{0};
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; lane++) {
        lanes.emplace_back([&, lane] {
            std::minstd_rand draw(static_cast<uint32_t>(lane + 1));
            const int n = rounds();
            for (int delay : kDelaysMs)
                for (int r = 0; r < n; r++)
                    numbered += visit(port, delay, r % 2 == 1, draw) ? 1 : 0;
        });
    }
    for (std::thread &t : lanes)
        t.join();
    return numbered.load();
}

// Visits on kLanes lanes for as long as the object lives, to a host that may
// not listen yet or any more.
class OngoingVisits {
public:
    OngoingVisits(int port, uint32_t seed)
    {
        for (int lane = 0; lane < kLanes; lane++)
            lanes_.emplace_back([this, port, seed, lane] {
                std::minstd_rand draw(seed + static_cast<uint32_t>(lane));
                for (int v = 0; !stop_; v++)
                    visit(port, kDelaysMs[v % std::size(kDelaysMs)], v % 2 == 1, draw, true);
            });
    }
    ~OngoingVisits() { stop(); }
    OngoingVisits(const OngoingVisits &) = delete;
    OngoingVisits &operator=(const OngoingVisits &) = delete;
    void stop()
    {
        stop_ = true;
        for (std::thread &t : lanes_)
            if (t.joinable())
                t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> lanes_;
};

TEST(NetgameVisitorChurn, HostAndPlayerComeThroughVisitorsThatLeaveRightAfterTheirName)
{
    const std::string root = test_temp_dir();
    netgame_driver_trees(root);
    if (HasFatalFailure())
        return;
    const int port = test_free_port();
    ASSERT_NE(port, 0);

    const std::vector<std::string> port_var = {"BRIMHOLT_NETGAME_PORT=" + std::to_string(port)};
    Driver host(BRIMHOLT_NETGAME_FLOOD_DRIVER, "host", root + "/host", port_var);
    Driver client(BRIMHOLT_NETGAME_FLOOD_DRIVER, "client", root + "/client", port_var);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(client.started());
    auto both = [&] { return "host:\n" + host.output() + "\nclient:\n" + client.output(); };
    {
        // Visits from before the host listens until it has played a while.
        OngoingVisits visits(port, 1001);
        ASSERT_TRUE(host.wait_for_line("level 0 loaded", Clock::now() + kStartLimit)) << both();
        ASSERT_TRUE(host.wait_for([&] { return status(host, "frames") >= kAfterChurnFrames; },
                                  Clock::now() + kStepLimit))
            << both();
    }
    // First while the host plays alone (each visitor makes it a game of two
    // for a moment), then with its player in the game.
    EXPECT_GT(churn(port), 0) << "the host alone";
    client.touch("host_ready");
    for (Driver *d : {&host, &client})
        ASSERT_TRUE(d->wait_for([&] { return status(*d, "updates") >= 10; }, Clock::now() + kStepLimit)) << both();
    EXPECT_GT(churn(port), 0) << "the host with its player";

    // The lock step goes on: each side plays on and sees the other's updates.
    const long host_updates = status(host, "updates");
    const long client_updates = status(client, "updates");
    const long host_frames = status(host, "frames");
    ASSERT_TRUE(host.wait_for([&] { return status(host, "frames") >= host_frames + kAfterChurnFrames; },
                              Clock::now() + kStepLimit))
        << both();
    for (Driver *d : {&host, &client}) {
        const long before = d == &host ? host_updates : client_updates;
        EXPECT_TRUE(d->wait_for([&] { return status(*d, "updates") > before + 5; }, Clock::now() + kStepLimit))
            << both();
        EXPECT_EQ(status(*d, "connected"), 1) << both();
    }

    // Both leave the level, go back to the menu and quit while visits go on,
    // until both have ended: the host ends its game and its session with
    // visitors coming and going.
    OngoingVisits visits(port, 101);
    host.touch("leave");
    client.touch("leave");
    const bool client_ended = client.wait_end(Clock::now() + kStepLimit);
    const bool host_ended = host.wait_end(Clock::now() + kStepLimit);
    visits.stop();
    ASSERT_TRUE(client_ended) << "the client hung\n" << both();
    ASSERT_TRUE(host_ended) << "the host hung\n" << both();
    for (const Driver *d : {&host, &client}) {
        const char *who = d == &host ? "host" : "client";
        EXPECT_TRUE(d->exited_with_zero()) << who << "\n" << both();
        EXPECT_EQ(d->value("summary", "menu"), 1.0) << who << " went back to the menu\n" << both();
    }
}

} // namespace
