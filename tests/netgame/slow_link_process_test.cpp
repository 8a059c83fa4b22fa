// This engine's client, in a process of its own, joins a game on loopback
// through a link (a relay in the host's process) that holds the host's
// traffic to it for seconds from its ask for the game on, as a lag spike
// would; 0.3 s after its ask, a peer built to the message formats alone asks
// too (the id alone), waits for the end of its join and registers at the
// next index past every registration it was sent. While the hold is within
// NETGAME_REGISTER_SECONDS the client keeps the index the host kept for it:
// the other peer waits until the client has registered, and both heroes are
// made. A second past the bound the host lets the client go (its connection
// gone, which the client sees once the link lets the close through) and the
// other peer gets its hero. Each hold plays in a host process of its own,
// side by side. Nothing here is timed but the generous limits of a hung
// process.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_instance.h"
#include "net/net_frame.h"
#include "net/net_session.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "platform/winsock.h"
#include "support/test_child.h"
#include "support/test_files.h"
#include "tests/net/session_fixture.h"
#include "tests/netgame/client_process.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/raw_joiner.h"

namespace {

using Clock = std::chrono::steady_clock;
using net_fixture::RawPeer;

constexpr int kHostFrameMs = 10;
constexpr int kHostLimitMs = 120000;
constexpr int kCaseLimitMs = 240000;
constexpr auto kOtherAsksAfter = std::chrono::milliseconds(300);
const char *const kRole = "client behind a slow link";

// The holds, in milliseconds: within the bound, and a second past it (far
// more than the link adds to the host's answer on its way).
const int kHoldsMs[] = {3000, 3500, 6000, static_cast<int>(NETGAME_REGISTER_SECONDS * 1000.0) + 1000};

bool within_bound(int hold_ms) { return hold_ms < NETGAME_REGISTER_SECONDS * 1000.0; }

// A link between a client and the host. What the client sends passes at once;
// what the host sends passes at once until the client's ask for the game has
// passed, then waits there until `hold` from that ask, and comes out in order,
// the host's closing of the connection last.
class HoldingLink {
public:
    HoldingLink(int host_port, Clock::duration hold) : listener_(0), host_port_(host_port), hold_(hold)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~HoldingLink()
    {
        stop_ = true;
        thread_.join();
    }
    HoldingLink(const HoldingLink &) = delete;
    HoldingLink &operator=(const HoldingLink &) = delete;

    int port() const { return listener_.port; }
    // Whether the client's ask has passed, and when.
    bool asked(Clock::time_point *at) const
    {
        const Clock::rep ticks = asked_at_.load();
        if (ticks == 0)
            return false;
        *at = Clock::time_point(Clock::duration(ticks));
        return true;
    }

private:
    // Whether the client's bytes so far hold its ask for the game; the frames
    // taken are dropped from them.
    static bool holds_ask(std::string &bytes)
    {
        NetMessage m;
        size_t used = 0;
        bool ask = false;
        while (net_frame_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m, &used) ==
               NET_FRAME_OK) {
            bytes.erase(0, used);
            ask = ask || (m.type == NET_MSG && raw_joiner::i32_at(m, 0) == CS_ID_NEW_PLAYER);
        }
        return ask;
    }
    // Sends what the stream takes now; false when the stream failed.
    static bool pass(SOCKET to, std::string &bytes)
    {
        if (bytes.empty())
            return true;
        const int sent = winsock_send_now(to, bytes.data(), static_cast<int>(bytes.size()));
        if (sent == SOCKET_ERROR)
            return false;
        bytes.erase(0, static_cast<size_t>(sent));
        return true;
    }
    // Takes what came; false once the stream has ended.
    static bool take(SOCKET from, std::string &bytes)
    {
        char chunk[4096];
        for (;;) {
            const int n = recv(from, chunk, sizeof chunk, 0);
            if (n > 0) {
                bytes.append(chunk, static_cast<size_t>(n));
                continue;
            }
            return n < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
        }
    }

    void run()
    {
        unsigned long on = 1;
        ioctlsocket(listener_.socket, FIONBIO, &on);
        SOCKET accepted = INVALID_SOCKET;
        while (!stop_ && (accepted = accept(listener_.socket, nullptr, nullptr)) == INVALID_SOCKET)
            Sleep(1);
        if (accepted == INVALID_SOCKET)
            return;
        RawPeer client(accepted, true);
        RawPeer host(host_port_);
        ioctlsocket(client.socket, FIONBIO, &on);
        ioctlsocket(host.socket, FIONBIO, &on);
        std::string unread, to_host, to_client;
        bool host_open = true;
        Clock::time_point hold_until{};
        while (!stop_) {
            std::string fresh;
            if (!take(client.socket, fresh))
                return;   // the client left: the host's end closes with this one
            to_host += fresh;
            if (asked_at_.load() == 0) {
                unread += fresh;
                if (holds_ask(unread)) {
                    const Clock::time_point now = Clock::now();
                    hold_until = now + hold_;
                    asked_at_ = now.time_since_epoch().count();
                }
            }
            const size_t held = to_client.size();
            if (host_open && (!pass(host.socket, to_host) || !take(host.socket, to_client)))
                host_open = false;
            bool moved = !fresh.empty() || to_client.size() != held;
            if (Clock::now() >= hold_until) {
                const size_t waiting = to_client.size();
                if (!pass(client.socket, to_client) || (!host_open && to_client.empty()))
                    return;
                moved = moved || to_client.size() != waiting;
            }
            if (!moved)
                Sleep(1);
        }
    }

    net_fixture::RawListener listener_;
    int host_port_;
    Clock::duration hold_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> asked_at_{0};
};

class SlowLinkClient : public netgame_fixture::LoopbackGame {};

TEST_F(SlowLinkClient, ClientRole)
{
    if (client_process::env("BRIMHOLT_NETGAME_ROLE") != kRole)
        GTEST_SKIP() << "run by SlowLinkCase.CaseRole";
    client_process::play();
}

// One hold: the host, the link, the client behind it and the other peer.
class SlowLinkCase : public netgame_fixture::HostedGame {
protected:
    // The player that registered each hero made, but the host's.
    static std::vector<int32_t> hero_owners()
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        std::vector<int32_t> owners;
        for (int32_t i = 1; i < character_count; i++)
            if (character_instances[i])
                owners.push_back(netgame_registering_player_locked(i));
        return owners;
    }
};

TEST_F(SlowLinkCase, CaseRole)
{
    const std::string hold_text = client_process::env("BRIMHOLT_SLOW_LINK_HOLD_MS");
    if (hold_text.empty())
        GTEST_SKIP() << "run by SlowLink.AJoinerBehindASlowLinkKeepsItsIndexWithinTheBound";
    const int hold_ms = std::atoi(hold_text.c_str());
    const bool in_time = within_bound(hold_ms);
    SCOPED_TRACE("a hold of " + hold_text + " ms");

    HoldingLink link(net_session.port, std::chrono::milliseconds(hold_ms));
    const std::string go_file = test_temp_dir() + "/go";
    std::vector<std::string> vars = client_process::environment(link.port(), type_path, true);
    vars.push_back(std::string("BRIMHOLT_NETGAME_ROLE=") + kRole);
    vars.push_back(client_process::go_variable(go_file));
    TestChild::Start start = test_self_start("SlowLinkClient.ClientRole", vars);
    start.output = test_temp_dir() + "/client.txt";
    TestChild client(start);
    ASSERT_TRUE(client.started());
    auto host_frames = [](const std::function<bool()> &condition) {
        return play_until(condition, client_process::kLimitMs);
    };
    ASSERT_TRUE(client_process::wait_until_ready(client, host_frames)) << "client:\n" << client.output();

    // The other peer logs in before the client, so that the client's going
    // moves no number of its; the client joins right after (the other peer
    // must ask in time, however long the client's process took to start).
    raw_joiner::RawJoiner other(net_session.port);
    ASSERT_TRUE(play_until([&] {
        other.poll();
        return other.number > 0;
    })) << "the other peer was never taken in";
    client_process::go(go_file);

    auto client_hero = [&](const std::vector<int32_t> &owners) {
        for (int32_t owner : owners)
            if (owner > 0 && owner != other.number)
                return true;
        return false;
    };
    auto other_hero = [&](const std::vector<int32_t> &owners) {
        for (int32_t owner : owners)
            if (owner == other.number)
                return true;
        return false;
    };
    bool registered = false, done = false, client_ended = false;
    const auto limit = Clock::now() + std::chrono::milliseconds(kHostLimitMs);
    while (!done && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHostFrameMs));
        netgame_snapshot();
        netgame_frame_sync(-1);
        other.poll();
        Clock::time_point asked;
        if (link.asked(&asked) && Clock::now() >= asked + kOtherAsksAfter)
            other.ask(false);
        if (other.joined && !registered) {
            other.register_hero(type_path);
            registered = true;
        }
        client_ended = client.ended();
        const std::vector<int32_t> owners = hero_owners();
        done = other_hero(owners) && (in_time ? client_hero(owners) : client_ended);
        if (in_time && client_ended)
            break;
    }
    const std::vector<int32_t> owners = hero_owners();
    client.kill_now();
    const std::string story = "\nclient:\n" + client.output();
    EXPECT_TRUE(other_hero(owners)) << "the other peer's hero was not made" << story;
    if (in_time) {
        EXPECT_FALSE(client_ended) << "the client's process ended: it was let go, or gave up" << story;
        EXPECT_TRUE(client_hero(owners)) << "the client's hero was not made" << story;
    } else {
        EXPECT_TRUE(client_ended && client.exited_with_zero()) << "the client did not see its connection gone"
                                                               << story;
        EXPECT_FALSE(client_hero(owners)) << "the client's hero was made" << story;
    }
}

TEST(SlowLink, AJoinerBehindASlowLinkKeepsItsIndexWithinTheBound)
{
    const std::string dir = test_temp_dir();
    std::vector<std::unique_ptr<TestChild>> cases;
    for (int hold_ms : kHoldsMs) {
        TestChild::Start start =
            test_self_start("SlowLinkCase.CaseRole", {"BRIMHOLT_SLOW_LINK_HOLD_MS=" + std::to_string(hold_ms)});
        start.output = dir + "/hold_" + std::to_string(hold_ms) + ".txt";
        cases.emplace_back(new TestChild(start));
        ASSERT_TRUE(cases.back()->started());
    }
    const auto limit = Clock::now() + std::chrono::milliseconds(kCaseLimitMs);
    for (size_t k = 0; k < cases.size(); k++) {
        TestChild &c = *cases[k];
        EXPECT_TRUE(c.wait_end(limit)) << "a hold of " << kHoldsMs[k] << " ms hung\n" << c.output();
        EXPECT_TRUE(c.exited_with_zero()) << "a hold of " << kHoldsMs[k] << " ms\n" << c.output();
    }
}

} // namespace
