// The LAN beacon over unicast loopback: what the listener records from each
// kind of datagram, and that its thread ends on the stop datagram or flag.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net/net_session.h"
#include "netgame/beacon.h"

namespace {

// Polls until cond holds or a generous bound passes.
template <typename Cond> bool wait_for(Cond cond, int seconds = 5)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Listener {
    BeaconRecord record;
    SOCKET sender = INVALID_SOCKET;
    SOCKADDR_IN to = {};
    std::thread thread;

    Listener()
    {
        beacon_reset(&record);
        EXPECT_TRUE(beacon_open_listener(&record, INADDR_LOOPBACK, 0));
        to.sin_family = AF_INET;
        to.sin_port = htons(beacon_listen_port(&record));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        thread = std::thread([this] { beacon_thread(&record); });
    }
    ~Listener()
    {
        record.stop = 1;
        if (thread.joinable())
            thread.join();
        closesocket(sender);
        beacon_close(&record);
    }
    void send(std::initializer_list<uint8_t> bytes)
    {
        uint8_t data[16] = {};
        size_t n = 0;
        for (uint8_t b : bytes)
            data[n++] = b;
        ASSERT_EQ(sendto(sender, reinterpret_cast<const char *>(data), static_cast<int>(n), 0,
                         reinterpret_cast<const SOCKADDR *>(&to), sizeof to),
                  static_cast<int>(n));
    }
};

TEST(Beacon, ListenerNotesAServerIgnoresOtherBytesAndEndsOnStop)
{
    Listener l;
    l.send({7, 0, 0, 0});                        // any other first byte
    l.send({2, 0, 0, 0, 0, 0, 0, 0, 0, 0});      // too long: ignored, even though it says stop
    l.send({12, 0, 0, 0});
    ASSERT_TRUE(wait_for([&] { return l.record.found.load() == 1; }));
    // Datagrams are taken in order: the two before the server's changed nothing.
    EXPECT_EQ(beacon_found_address(&l.record), "127.0.0.1");
    EXPECT_EQ(l.record.ended.load(), 0);
    EXPECT_EQ(l.record.stop.load(), 0);

    l.send({2, 0, 0, 0});
    l.thread.join();
    EXPECT_EQ(l.record.ended.load(), 1);
    EXPECT_EQ(beacon_found_address(&l.record), "127.0.0.1");
}

TEST(Beacon, StopFlagEndsAListenerThatHearsNothing)
{
    Listener l;
    l.record.stop = 1;
    l.thread.join();
    EXPECT_EQ(l.record.found.load(), 0);
    EXPECT_EQ(l.record.ended.load(), 0);
}

TEST(Beacon, AnnouncerIsHeardAndResetForgetsTheAddress)
{
    Listener l;
    BeaconRecord announcer;
    beacon_reset(&announcer);
    announcer.role = 1;
    ASSERT_TRUE(beacon_open_announcer(&announcer, INADDR_LOOPBACK, beacon_listen_port(&l.record)));
    std::thread a([&] { beacon_thread(&announcer); });
    bool heard = wait_for([&] { return l.record.found.load() == 1; });
    announcer.stop = 1;
    a.join();
    beacon_close(&announcer);
    ASSERT_TRUE(heard);
    EXPECT_EQ(beacon_found_address(&l.record), "127.0.0.1");

    l.record.stop = 1;
    l.thread.join();
    net_error_2 = 5;
    beacon_reset(&l.record);
    EXPECT_EQ(l.record.stop.load(), 0);
    EXPECT_EQ(beacon_found_address(&l.record), "");
    EXPECT_EQ(net_error_2.load(), 0);
}

// Junk datagrams keep coming, far more often than one per listening pause,
// while a machine announces itself every three seconds: the listener reads
// past the junk and hears the announcement.
TEST(Beacon, AListenerHearsAnAnnouncementThroughAFloodOfJunk)
{
    Listener l;
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        // About 20 datagrams a millisecond, of another first byte or too long.
        const uint8_t other[4] = {7, 0, 0, 0};
        const uint8_t too_long[9] = {12, 0, 0, 0, 0, 0, 0, 0, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (flooding.load() && std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 10; i++) {
                sendto(l.sender, reinterpret_cast<const char *>(other), sizeof other, 0,
                       reinterpret_cast<const SOCKADDR *>(&l.to), sizeof l.to);
                sendto(l.sender, reinterpret_cast<const char *>(too_long), sizeof too_long, 0,
                       reinterpret_cast<const SOCKADDR *>(&l.to), sizeof l.to);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the flood is on first

    BeaconRecord announcer;
    beacon_reset(&announcer);
    announcer.role = 1;
    ASSERT_TRUE(beacon_open_announcer(&announcer, INADDR_LOOPBACK, beacon_listen_port(&l.record)));
    std::thread a([&] { beacon_thread(&announcer); });
    const bool heard = wait_for([&] { return l.record.found.load() == 1; }, 10);
    announcer.stop = 1;
    a.join();
    beacon_close(&announcer);
    flooding = false;
    flood.join();
    ASSERT_TRUE(heard);
    EXPECT_EQ(beacon_found_address(&l.record), "127.0.0.1");
    EXPECT_EQ(l.record.ended.load(), 0);

    // The stop datagram still ends it.
    l.send({2, 0, 0, 0});
    l.thread.join();
    EXPECT_EQ(l.record.ended.load(), 1);
}

} // namespace
