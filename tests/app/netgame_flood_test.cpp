// A network game of two processes on 127.0.0.1 (the flood driver, the whole
// program under a key script, as host and as client, each in its own copy of
// the generated data tree) and a third peer, played by this test, that logs
// in and then writes relayed data at full speed and reads nothing. Both heroes
// turn on the spot all along, so that every exchange of the lock step brings
// the other side a new angle. Honest play first: each side sees the other's
// updates. Then the flood, for more frames than a stall of the lock step may
// last, and play after it: the two players keep their connection and the
// lock step goes on; no stretch of frames as long as the give-up passes
// without an update. Whether and when the host drops the flooder depends on
// how fast its game takes the flood's messages, which is the machine's
// speed: the test only reports it (the drop rule itself is tested in
// tests/net, where the host's game can be made to take nothing). Every wait
// is bounded; a process that outlives the test is killed.
#include <gtest/gtest.h>

#include <atomic>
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
// only a process that hangs reaches them. The host's start-up to its level
// took more than 240 s once, under the sanitizers on two cores that other
// work kept busy; each later step has a limit of its own, counted from its
// beginning, so that a slow start leaves the steps after it their whole time.
constexpr auto kStartLimit = std::chrono::seconds(480);
constexpr auto kStepLimit = std::chrono::seconds(300);
// Level frames each phase lasts, counted by each side on its own.
constexpr long kHonestFrames = 60;
constexpr long kFloodFrames = 150;
constexpr long kAfterFloodFrames = 120;
// The most frames in a row without an update of the other hero that a side
// may see: a lost exchange waits out the give-up, NETGAME_GIVE_UP_FRAMES.
constexpr long kGapLimit = NETGAME_GIVE_UP_FRAMES * 2 / 3;
// A stall that the flood causes, even one that begins as it ends, reaches
// the limit within the phases.
static_assert(kFloodFrames > kGapLimit && kAfterFloodFrames > kGapLimit, "a stall shows within its phase");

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
// stream takes them, and reads nothing, until the host closes the stream on
// it or the test tells it to stop.
class Flooder {
public:
    explicit Flooder(int port) : thread_([this, port] { flood(port); }) {}
    ~Flooder() { stop(); }
    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    // Ends the flood, if the host has not; waits for the writer.
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool connected() const { return connected_; }
    bool dropped() const { return dropped_; }
    // How long it wrote before the host dropped it.
    long dropped_after_ms() const { return dropped_after_ms_; }

private:
    void flood(int port)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        SOCKADDR_IN a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<SOCKADDR *>(&a), sizeof a) != 0) {
            closesocket(s);
            return;
        }
        connected_ = true;
        const Clock::time_point start = Clock::now();
        const std::string login = frame(NET_LOGIN, "");
        winsock_send_whole(s, login.data(), static_cast<int>(login.size()), 5000);
        std::string push(NET_MAX_PAYLOAD, '\0');
        push[0] = static_cast<char>(CS_ID_INSTANT_PUSH_MOVE);
        std::string burst;
        for (int i = 0; i < 64; i++)
            burst += frame(NET_MSG_DATAS_CSC, push);
        size_t offset = 0;
        while (!stop_) {
            const int sent = winsock_send_now(s, burst.data() + offset, static_cast<int>(burst.size() - offset));
            if (sent == SOCKET_ERROR) {
                dropped_after_ms_ =
                    static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
                dropped_ = true;
                break;
            }
            if (sent == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                offset = (offset + static_cast<size_t>(sent)) % burst.size();
        }
        closesocket(s);
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<long> dropped_after_ms_{0};
    std::thread thread_;
};

// Waits until each side has played `frames` more level frames than it had.
void wait_for_frames(Driver &host, Driver &client, long frames, const std::string &phase)
{
    const Clock::time_point limit = Clock::now() + kStepLimit;
    const long host_from = status(host, "frames");
    const long client_from = status(client, "frames");
    ASSERT_TRUE(host.wait_for([&] { return status(host, "frames") >= host_from + frames; }, limit))
        << phase << ": the host\n" << "host:\n" << host.output() << "\nclient:\n" << client.output();
    ASSERT_TRUE(client.wait_for([&] { return status(client, "frames") >= client_from + frames; }, limit))
        << phase << ": the client\n" << "host:\n" << host.output() << "\nclient:\n" << client.output();
}

// Both players hold each other and no run of frames has passed without an
// update.
void expect_play_goes_on(const Driver &host, const Driver &client, const std::string &phase)
{
    for (const Driver *d : {&host, &client}) {
        const char *who = d == &host ? "host" : "client";
        EXPECT_EQ(status(*d, "connected"), 1)
            << phase << ": the " << who << " kept the other player\nhost:\n" << host.output() << "\nclient:\n"
            << client.output();
        EXPECT_LT(status(*d, "longest_gap"), kGapLimit)
            << phase << ": the " << who << " saw the lock step go on\nhost:\n" << host.output() << "\nclient:\n"
            << client.output();
    }
}

TEST(NetgameFlood, TwoPlayersKeepTheirGameWhileAThirdPeerFloodsTheHost)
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
        ASSERT_TRUE(d->wait_for([&] { return status(*d, "updates") >= 10; }, Clock::now() + kStepLimit)) << both();
    host.touch("watch");
    client.touch("watch");
    wait_for_frames(host, client, kHonestFrames, "honest play");
    if (HasFatalFailure())
        return;
    expect_play_goes_on(host, client, "honest play");
    const long host_updates = status(host, "updates");
    const long client_updates = status(client, "updates");

    // The flood, for as long as each side plays kFloodFrames frames (or less,
    // when the host drops the flooder first); the game goes on through it.
    Flooder flooder(port);
    wait_for_frames(host, client, kFloodFrames, "the flood");
    flooder.stop();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(flooder.connected()) << "the flooder reached the host";
    expect_play_goes_on(host, client, "the flood");
    const long host_flood_updates = status(host, "updates");
    const long client_flood_updates = status(client, "updates");
    EXPECT_GT(host_flood_updates, host_updates) << both();
    EXPECT_GT(client_flood_updates, client_updates) << both();

    // And after it.
    wait_for_frames(host, client, kAfterFloodFrames, "after the flood");
    if (HasFatalFailure())
        return;
    expect_play_goes_on(host, client, "after the flood");
    EXPECT_GT(status(host, "updates"), host_flood_updates) << both();
    EXPECT_GT(status(client, "updates"), client_flood_updates) << both();
    // What the flood cost each side's play, and what the host did with the
    // flooder, for whoever measures it.
    for (const Driver *d : {&host, &client})
        std::printf("%s: longest run without the other's update %ld frames, %ld ms\n",
                    d == &host ? "host" : "client", status(*d, "longest_gap"), status(*d, "longest_ms"));
    if (flooder.dropped())
        std::printf("the host dropped the flooder after %ld ms\n", flooder.dropped_after_ms());
    else
        std::printf("the host had not dropped the flooder when the flood ended\n");

    host.touch("leave");
    client.touch("leave");
    const bool client_ended = client.wait_end(Clock::now() + kStepLimit);
    const bool host_ended = host.wait_end(Clock::now() + kStepLimit);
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
