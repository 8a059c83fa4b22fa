// A network game of two processes on 127.0.0.1 (the flood driver, the whole
// program under a key script, as host and as client, each in its own copy of
// the generated data tree) and a third peer, played by this test, that logs
// in and then writes relayed data at full speed and reads nothing. Both heroes
// turn on the spot all along, so that every exchange of the lock step brings
// the other side a new angle. Honest play first: each side sees the other's
// updates. Then the flood: the host drops the flooder, the two players keep
// their connection, and the lock step goes on; no stretch of frames as long
// as the exchange's give-up passes without an update. Every wait is bounded;
// a process that outlives the test is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/net_frame.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_messages.h"
#include "platform/winsock.h"
#include "support/test_child.h"
#include "support/test_files.h"
#include "tests/app/netgame_driver_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than a run takes, even under the sanitizers on a loaded machine;
// only a process that hangs reaches them.
constexpr auto kStartLimit = std::chrono::seconds(240);
constexpr auto kRunLimit = std::chrono::seconds(600);
// How long the flooder keeps writing before it counts as not dropped.
constexpr auto kFloodLimit = std::chrono::seconds(60);
// Level frames each phase lasts, counted by each side on its own.
constexpr long kHonestFrames = 60;
constexpr long kAfterFloodFrames = 200;
// The most frames in a row without an update of the other hero that a side
// may see: a lost exchange waits out the give-up, NETGAME_GIVE_UP_FRAMES.
constexpr long kGapLimit = NETGAME_GIVE_UP_FRAMES * 2 / 3;
static_assert(kAfterFloodFrames > NETGAME_GIVE_UP_FRAMES, "a lost exchange shows within the phase");

using Driver = NetgameDriverProcess;

long status(const Driver &d, const std::string &key) { return static_cast<long>(d.value("status", key)); }

std::string frame(int type, const std::string &payload)
{
    NetMessage m;
    std::memset(&m, 0, sizeof m);
    m.type = static_cast<int16_t>(type);
    m.length = static_cast<int16_t>(payload.size());
    std::memcpy(m.tag, "QOV\0QOV", NET_TAG_SIZE);
    std::memcpy(m.payload, payload.data(), payload.size());
    uint8_t out[NET_MAX_FRAME];
    const int n = net_frame_encode(&m, out);
    return std::string(reinterpret_cast<char *>(out), n);
}

// The peer that floods: it logs in, then writes 492-byte frames of relayed
// data (a push of nothing for object 0, padded to the largest payload, which
// every game takes and the host relays to the other player) as fast as the
// stream takes them, and reads nothing. True once the host has closed the
// stream on it, false when it could write until the limit.
bool flood_until_dropped(int port, Clock::time_point limit)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<SOCKADDR *>(&a), sizeof a) != 0) {
        closesocket(s);
        return false;
    }
    const std::string login = frame(NET_LOGIN, "");
    winsock_send_whole(s, login.data(), static_cast<int>(login.size()), 5000);
    std::string push(NET_MAX_PAYLOAD, '\0');
    push[0] = static_cast<char>(CS_ID_INSTANT_PUSH_MOVE);
    std::string burst;
    for (int i = 0; i < 64; i++)
        burst += frame(NET_MSG_DATAS_CSC, push);
    bool dropped = false;
    size_t offset = 0;
    while (!dropped && Clock::now() < limit) {
        const int sent = winsock_send_now(s, burst.data() + offset, static_cast<int>(burst.size() - offset));
        if (sent == SOCKET_ERROR)
            dropped = true;
        else if (sent == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            offset = (offset + static_cast<size_t>(sent)) % burst.size();
    }
    closesocket(s);
    return dropped;
}

TEST(NetgameFlood, TheHostDropsAFlooderAndTheTwoPlayersPlayOn)
{
    const std::string root = test_temp_dir();
    netgame_driver_trees(root);
    if (HasFatalFailure())
        return;
    const int port = test_free_port();
    ASSERT_NE(port, 0);

    const auto start = Clock::now();
    const std::vector<std::string> port_var = {"BRIMHOLT_NETGAME_PORT=" + std::to_string(port)};
    Driver host(BRIMHOLT_NETGAME_FLOOD_DRIVER, "host", root + "/host", port_var);
    Driver client(BRIMHOLT_NETGAME_FLOOD_DRIVER, "client", root + "/client", port_var);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(client.started());
    auto both = [&] { return "host:\n" + host.output() + "\nclient:\n" + client.output(); };
    ASSERT_TRUE(host.wait_for_line("level 0 loaded", start + kStartLimit)) << both();
    client.touch("host_ready");

    // Honest play: each side sees the other hero's updates, and no run of
    // frames passes without one.
    for (Driver *d : {&host, &client})
        ASSERT_TRUE(d->wait_for([&] { return status(*d, "updates") >= 10; }, start + kRunLimit)) << both();
    host.touch("watch");
    client.touch("watch");
    for (Driver *d : {&host, &client}) {
        const long from = status(*d, "frames");
        ASSERT_TRUE(d->wait_for([&] { return status(*d, "frames") >= from + kHonestFrames; }, start + kRunLimit))
            << both();
        EXPECT_LT(status(*d, "longest_gap"), kGapLimit) << both();
    }
    const long host_updates = status(host, "updates");
    const long client_updates = status(client, "updates");
    const long host_frames = status(host, "frames");
    const long client_frames = status(client, "frames");

    // The flood: the host drops the flooder.
    EXPECT_TRUE(flood_until_dropped(port, Clock::now() + kFloodLimit)) << both();

    // The game goes on, on both sides, without a lost exchange.
    ASSERT_TRUE(host.wait_for([&] { return status(host, "frames") >= host_frames + kAfterFloodFrames; },
                              start + kRunLimit))
        << both();
    ASSERT_TRUE(client.wait_for([&] { return status(client, "frames") >= client_frames + kAfterFloodFrames; },
                                start + kRunLimit))
        << both();
    for (const Driver *d : {&host, &client}) {
        const char *who = d == &host ? "host" : "client";
        EXPECT_EQ(status(*d, "connected"), 1) << who << " kept the other player\n" << both();
        EXPECT_LT(status(*d, "longest_gap"), kGapLimit) << who << " saw the lock step go on\n" << both();
        // What the flood cost this side's play, for whoever measures it.
        std::printf("%s: longest run without the other's update %ld frames, %ld ms\n", who,
                    status(*d, "longest_gap"), status(*d, "longest_ms"));
    }
    EXPECT_GT(status(host, "updates"), host_updates);
    EXPECT_GT(status(client, "updates"), client_updates);

    host.touch("leave");
    client.touch("leave");
    const bool client_ended = client.wait_end(start + kRunLimit);
    const bool host_ended = host.wait_end(start + kRunLimit);
    ASSERT_TRUE(client_ended) << "the client hung\n" << both();
    ASSERT_TRUE(host_ended) << "the host hung\n" << both();
    for (const Driver *d : {&host, &client}) {
        const char *who = d == &host ? "host" : "client";
        EXPECT_TRUE(d->exited_with_zero()) << who << "\n" << both();
        EXPECT_EQ(d->value("summary", "level0"), 1.0) << who << "\n" << both();
        EXPECT_EQ(d->value("summary", "menu"), 1.0) << who << " went back to the menu\n" << both();
    }
}

} // namespace
