// A host under a churn of short visits while its game keeps talking to every
// player: again and again, a connection that says nothing and closes, and a
// client that logs in, waits for its number, names itself and closes at once
// with the host's messages unread, two such visits at a time and in every
// order (the silent connection gone before the visitor comes, gone while it
// logs in, or still there after it left). The host's sends to a peer that has
// gone fail and drop it, departures renumber the table under the visitors
// still there, and the host must come through it all: each numbered visitor's
// departure told to the game once, under a visitor's number (never the
// host's or the honest client's), and its one honest client numbered, named
// and served throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "net/net_internal.h"
#include "net/net_session.h"
#include "tests/net/session_fixture.h"

namespace {

using namespace net_fixture;

// Players 0 (the host) and 1 (the honest client) stay; visitors come above.
constexpr int kSlotLimit = 8;
// Two visits at a time (four connections): a larger burst would overflow the
// listener's backlog, and the system would hold connections back for seconds.
constexpr int kLanes = 2;
constexpr int kVisitsPerLane = 120;
// The longest a silent connection lives, and the latest a visitor comes.
constexpr int kWindowMs = 30;
// How long a visitor waits for its number: on a loaded machine the system
// may hold a connection back for seconds before the host can accept it.
constexpr int kNumberLimitMs = 60000;

struct Departures {
    std::mutex lock;
    std::vector<int32_t> players;

    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return players.size();
    }
};

Departures departures;

// The drops the churn causes are logged; the test's log stays quiet until it
// ends, however it ends.
struct QuietLog {
    QuietLog() { log_set_sink([](const char *, const char *, void *) {}, nullptr); }
    ~QuietLog() { log_set_sink(nullptr, nullptr); }
};

void note_departure(int32_t player)
{
    std::lock_guard<std::mutex> g(departures.lock);
    departures.players.push_back(player);
}

// One visit: the silent connection closes and the visitor comes at drawn
// moments. The number the host gave the visitor goes to `numbers` (none when
// the host had no room and closed it at once).
void visit(int port, std::minstd_rand &draw, std::mutex &lock, std::vector<int32_t> &numbers)
{
    const int close_after = static_cast<int>(draw() % (kWindowMs + 1));
    const int visitor_after = static_cast<int>(draw() % (kWindowMs + 1));
    const Visit v = visit_and_leave(port, close_after, visitor_after, kNumberLimitMs);
    if (v.number >= 0) {
        std::lock_guard<std::mutex> g(lock);
        numbers.push_back(v.number);
    }
}

TEST(NetLoginChurn, TheHostComesThroughVisitorsThatLeaveRightAfterTheirName) {
    QuietLog quiet;
    {
        std::lock_guard<std::mutex> g(departures.lock);
        departures.players.clear();
    }
    SessionGroup group;
    NetSession *host = group.host(kSlotLimit);
    host->on_player_left = note_departure;
    ASSERT_TRUE(net_set_name(host, "host"));
    NetSession *honest = group.join(host, 1, "honest");
    ASSERT_TRUE(wait_until([&] { return name_of(host, 1) == "honest"; }));

    // The host's game: a message to each visitor and now and then one to
    // everybody, all along, so that sends to visitors that have gone fail.
    std::atomic<bool> playing{true};
    std::thread game([&] {
        const std::string update(200, 'g');
        for (int round = 0; playing; round++) {
            for (int p = 2; p < host->player_count; p++)
                net_send_to(host, p, update.data(), nullptr, static_cast<int>(update.size()));
            if (round % 10 == 0)
                net_broadcast(host, update.data(), nullptr, static_cast<int>(update.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::mutex numbers_lock;
    std::vector<int32_t> numbers;
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; lane++) {
        lanes.emplace_back([&, lane] {
            std::minstd_rand draw(static_cast<uint32_t>(lane + 1));
            for (int v = 0; v < kVisitsPerLane; v++)
                visit(host->port, draw, numbers_lock, numbers);
        });
    }
    for (std::thread &t : lanes)
        t.join();
    playing = false;
    game.join();

    // Every visitor the host numbered has left, and the game heard of each
    // once; nobody was given the honest client's number, nor a number beyond
    // the slots.
    EXPECT_FALSE(numbers.empty());
    EXPECT_TRUE(wait_until([&] {
        return connection_count(host) == 1 && host->player_count == 2 && departures.count() == numbers.size();
    }));
    for (int32_t n : numbers) {
        EXPECT_GE(n, 2);
        EXPECT_LT(n, kSlotLimit);
    }
    {
        std::lock_guard<std::mutex> g(departures.lock);
        EXPECT_EQ(departures.players.size(), numbers.size());
        for (int32_t p : departures.players) {
            EXPECT_GE(p, 2);
            EXPECT_LT(p, kSlotLimit);
        }
    }
    // The honest client is player 1 on both sides, under its own name, and
    // still reaches the host and hears from it.
    EXPECT_EQ(peer_number(host, 0), 1);
    EXPECT_EQ(own_number(honest), 1);
    EXPECT_EQ(name_of(host, 1), "honest");
    const std::string down = "after the churn";
    net_send_to(host, 1, down.data(), nullptr, static_cast<int>(down.size()));
    EXPECT_TRUE(wait_until([&] { return recorders[1].has(down); }));
    const std::string up = "honest after the churn";
    net_send_to(honest, 0, up.data(), nullptr, static_cast<int>(up.size()));
    EXPECT_TRUE(wait_until([&] { return recorders[0].has(up, 1); }));
}

} // namespace
