// A peer that speaks frames by hand against a host with one honest client:
// malformed frames end only the sender's connection, refused messages leave
// the host's tables as they were, and the honest client is served throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "net/net_session.h"
#include "tests/net/session_fixture.h"

namespace {

using namespace net_fixture;

// What a refused message must leave unchanged on the host.
struct HostTables {
    int player_count;
    int own_number;
    int is_host;
    int connection_count;
    std::vector<std::string> names;
    std::vector<int> peers;

    bool operator==(const HostTables &o) const
    {
        return player_count == o.player_count && own_number == o.own_number && is_host == o.is_host &&
               connection_count == o.connection_count && names == o.names && peers == o.peers;
    }
};

HostTables tables_of(NetSession *s)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    HostTables t{s->player_count, s->own_number, s->is_host, s->connection_count, {}, {}};
    for (const PlayerEntry &p : s->players)
        t.names.push_back(p.name);
    for (int k = 0; k < s->connection_count; k++) {
        t.peers.push_back(s->connections[k].assigned_number);
        t.peers.push_back(s->connections[k].local_number);
        t.peers.push_back(s->connections[k].peer_number);
    }
    return t;
}

struct HostilePeer : ::testing::Test {
    SessionGroup group;
    NetSession *host = nullptr;
    NetSession *honest = nullptr;
    int sentinel = 0;

    void SetUp() override
    {
        log_set_sink([](const char *, const char *, void *) {}, nullptr);
        host = group.host();
        ASSERT_TRUE(net_set_name(host, "host"));
        honest = group.join(host, 1, "honest");
        ASSERT_TRUE(wait_until([&] { return name_of(host, 1) == "honest"; }));
    }
    void TearDown() override { log_set_sink(nullptr, nullptr); }

    // Connects a raw peer and logs it in as player 2.
    std::unique_ptr<RawPeer> logged_in_peer()
    {
        std::unique_ptr<RawPeer> raw(new RawPeer(host->port));
        raw->send(NET_LOGIN);
        NetMessage m;
        EXPECT_TRUE(raw->read_until(NET_GETSET_CONNECTION_NUMBER, &m));
        EXPECT_EQ(net_get_i32_test(m.payload), 2);
        EXPECT_TRUE(wait_until([&] { return host->player_count == 3; }));
        return raw;
    }
    static int32_t net_get_i32_test(const uint8_t *p)
    {
        return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }

    // Everything the raw peer sent before has been handled once the host
    // delivers a data message sent after it.
    void wait_handled(RawPeer &raw)
    {
        const std::string s = "sentinel " + std::to_string(sentinel++);
        raw.send(NET_MSG, s);
        ASSERT_TRUE(wait_until([&] { return recorders[0].has(s); }));
    }

    // The honest client still reaches the host and hears from it.
    void expect_honest_served()
    {
        const std::string down = "to honest " + std::to_string(sentinel++);
        net_send_to(host, 1, down.data(), nullptr, static_cast<int>(down.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[1].has(down); }));
        const std::string up = "from honest " + std::to_string(sentinel++);
        net_send_to(honest, 0, up.data(), nullptr, static_cast<int>(up.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[0].has(up, 1); }));
    }

    // After a hostile peer: the honest client is still served, and a client
    // that joins now is numbered, hears ALL_CONNECTED, plays with the host
    // and the honest client under the number it was given, and leaves again.
    void expect_newcomer_plays()
    {
        expect_honest_served();
        const int players = host->player_count;
        NetSession *newcomer = group.join(host, 2, "newcomer");
        ASSERT_TRUE(wait_until([&] { return newcomer->numbered && newcomer->all_connected; }));
        const int number = own_number(newcomer);
        auto text = [&](const char *what) { return std::string(what) + " " + std::to_string(sentinel++); };
        const std::string down = text("host to newcomer");
        net_send_to(host, number, down.data(), nullptr, static_cast<int>(down.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[2].has(down, 0); }));
        const std::string up = text("newcomer to host");
        net_send_to(newcomer, 0, up.data(), nullptr, static_cast<int>(up.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[0].has(up, number); }));
        const std::string across = text("honest to newcomer");
        net_send_to(honest, number, across.data(), nullptr, static_cast<int>(across.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[2].has(across); }));
        const std::string back = text("newcomer to all");
        net_broadcast(newcomer, back.data(), nullptr, static_cast<int>(back.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[1].has(back) && recorders[0].has(back, number); }));
        EXPECT_EQ(connection_count(honest), 1);
        net_shutdown(newcomer);
        EXPECT_TRUE(wait_until([&] { return host->player_count == players; }));
        expect_honest_served();
    }
};

std::string raw_length(int16_t length)
{
    std::string f(12, '\0');
    f[0] = static_cast<char>(static_cast<uint16_t>(length) & 0xff);
    f[1] = static_cast<char>(static_cast<uint16_t>(length) >> 8);
    f[2] = NET_MSG;
    return f + std::string(40, 'x');
}

TEST_F(HostilePeer, AMalformedFrameEndsOnlyItsConnection) {
    struct Case {
        const char *what;
        std::string bytes;
        bool then_close;
    };
    const std::string whole = RawPeer::frame(NET_MSG, std::string(100, 'y'));
    const std::vector<Case> cases = {
        {"length -1", raw_length(-1), false},
        {"length 481", raw_length(481), false},
        {"length 32767", raw_length(32767), false},
        {"a truncated frame, then a close", whole.substr(0, 60), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HostTables before = tables_of(host);
        std::unique_ptr<RawPeer> raw = logged_in_peer();
        raw->write(c.bytes);
        if (c.then_close)
            raw->close();
        else
            EXPECT_TRUE(raw->closed_by_peer());
        ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1 && host->player_count == 2; }));
        EXPECT_EQ(recorders[0].count(std::string(100, 'y')), 0);
        const HostTables after = tables_of(host);
        EXPECT_EQ(after.player_count, before.player_count);
        EXPECT_EQ(after.peers, before.peers);
        expect_honest_served();
    }
}

TEST_F(HostilePeer, RefusedMessagesLeaveTheTablesUnchanged) {
    std::unique_ptr<RawPeer> raw = logged_in_peer();
    wait_handled(*raw);
    const HostTables before = tables_of(host);
    struct Case {
        const char *what;
        int type;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"type 0", 0, i32(1)},
        {"type 20", 20, i32(1)},
        {"a negative type", -3, ""},
        {"LOGOUT off the wire", NET_LOGOUT, ""},
        {"LOGOUT naming the honest client", NET_LOGOUT, i32(1)},
        {"a second LOGIN", NET_LOGIN, ""},
        {"short GETSET_NAME", NET_GETSET_NAME, "\x02"},
        {"short GETSET_STATUS", NET_GETSET_STATUS, std::string("\x02\0\0", 3)},
        {"short MSGTO", NET_MSGTO, std::string("\x01\0", 2)},
        {"short MSG EXCEPT", NET_MSG_EXCEPT, "\x01"},
        {"short RE_LOGIN", NET_RE_LOGIN, i32(5)},
        {"SERVER_MIGRATED_HERE from a client", NET_SERVER_MIGRATED_HERE, ""},
        {"NEWSERVER from a client", NET_NEWSERVER, std::string("127.0.0.1\0", 10)},
        {"GETSET_CONNECTION_NUMBER from a client", NET_GETSET_CONNECTION_NUMBER, i32(0) + i32(0)},
        {"GETSET_NUMBER_OF_CONNECTED from a client", NET_GETSET_NUMBER_OF_CONNECTED, i32(1)},
        {"ALL_CONNECTED from a client", NET_ALL_CONNECTED, ""},
        {"GETSET_CONNECTIONS from a client", NET_GETSET_CONNECTIONS, std::string(164, '\0')},
        {"DATAS outside direct mode", NET_DATAS, "direct data"},
        {"RE_LOGIN as the host's own number", NET_RE_LOGIN, i32(-1) + i32(0)},
        {"RE_LOGIN as the honest client's number", NET_RE_LOGIN, i32(-1) + i32(1)},
        {"RE_LOGIN with numbers out of range", NET_RE_LOGIN, i32(70) + i32(-4)},
    };
    for (const Case &c : cases)
        raw->send(c.type, c.payload);
    for (int p : {-1, 64, 1000, 1}) {
        raw->send(NET_GETSET_NAME, i32(p), "intruder");
        raw->send(NET_GETSET_STATUS, i32(p));
        raw->send(NET_DISABLE, i32(p));
    }
    wait_handled(*raw);
    EXPECT_TRUE(tables_of(host) == before);
    EXPECT_EQ(recorders[0].count("direct data"), 0);
    EXPECT_EQ(name_of(host, 1), "honest");
    expect_honest_served();
    EXPECT_EQ(name_of(honest, 2), "UNKNOWN");   // nothing was relayed for the intruder
}

TEST_F(HostilePeer, MessagesAddressedOutOfRangeAreDropped) {
    std::unique_ptr<RawPeer> raw = logged_in_peer();
    for (int p : {-1, 64, 1000, 7})
        raw->send(NET_MSGTO, i32(p) + "nowhere");
    raw->send(NET_MSGTO, i32(1) + "to honest");
    wait_handled(*raw);
    EXPECT_TRUE(wait_until([&] { return recorders[1].has("to honest"); }));
    EXPECT_EQ(recorders[1].count("nowhere"), 0);
}

TEST_F(HostilePeer, AFloodOfBarrierMessagesCountsTheSenderOnce) {
    std::unique_ptr<RawPeer> raw = logged_in_peer();
    // Named, so that the honest client stops asking for names: the host's
    // answers to those requests carry an ALL_CONNECTED of their own.
    raw->send(NET_GETSET_NAME, i32(2), "flooder");
    ASSERT_TRUE(wait_until([&] { return name_of(honest, 2) == "flooder"; }));
    NetMessage earlier;
    while (raw->read(&earlier, 300)) {
    }
    std::string flood;
    for (int i = 0; i < 50; i++)
        flood += RawPeer::frame(NET_WAIT_MESSAGE);
    raw->write(flood);
    wait_handled(*raw);
    // The barrier needs both clients; the honest one never arrived, so no
    // ALL_CONNECTED came of the flood.
    NetMessage m;
    for (int i = 0; i < 100 && raw->read(&m, 100); i++)
        EXPECT_NE(m.type, NET_ALL_CONNECTED);
    expect_honest_served();
}

TEST(HostilePeerAlone, AFloodOfBarrierMessagesCompletesTheBarrierOnce) {
    SessionGroup group;
    NetSession *host = group.host();
    RawPeer raw(host->port);
    raw.send(NET_LOGIN);
    NetMessage m;
    ASSERT_TRUE(raw.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
    std::string flood;
    for (int i = 0; i < 50; i++)
        flood += RawPeer::frame(NET_WAIT_MESSAGE);
    raw.write(flood);
    raw.send(NET_MSG, "after the flood");
    ASSERT_TRUE(wait_until([&] { return recorders[0].has("after the flood"); }));
    // Each completion would hold the host up for 200 ms: it comes once.
    int all_connected = 0;
    for (int i = 0; i < 200 && raw.read(&m, 300); i++)
        all_connected += m.type == NET_ALL_CONNECTED;
    EXPECT_EQ(all_connected, 1);
}

TEST_F(HostilePeer, APeerThatSaysNothingHoldsNobodyUp) {
    const HostTables before = tables_of(host);
    {
        RawPeer silent(host->port);
        ASSERT_TRUE(wait_until([&] { return connection_count(host) == 2; }));
        expect_honest_served();
    }
    // It leaves without having logged in: nobody's number or name moves.
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1; }));
    EXPECT_TRUE(tables_of(host) == before);
    expect_honest_served();

    // A silent peer's receive thread waits in its read; shutdown wakes and
    // joins it.
    RawPeer silent(host->port);
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 2; }));
    net_shutdown(host);
    EXPECT_EQ(host->running, 0);
    for (const ReceiveSlot &slot : host->receive_slots)
        EXPECT_EQ(slot.id.load(), -1);
    EXPECT_TRUE(silent.closed_by_peer());
}

TEST_F(HostilePeer, APeerThatNeverReadsIsDroppedAndTheOthersStayServed) {
    std::unique_ptr<RawPeer> raw = logged_in_peer();
    // The raw peer reads nothing from here on; the host keeps broadcasting.
    const std::string big(NET_MAX_PAYLOAD, 'b');
    const size_t before = recorders[1].size();
    size_t sent = 0;
    bool dropped = false;
    for (int round = 0; round < 400 && !dropped; round++) {
        for (int i = 0; i < 100; i++)
            net_broadcast(host, big.data(), nullptr, NET_MAX_PAYLOAD);
        sent += 100;
        // The honest client keeps up: the host's queue for it stays short.
        ASSERT_TRUE(wait_until([&] { return recorders[1].size() == before + sent; }));
        dropped = connection_count(host) == 1;
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(wait_until([&] { return host->player_count == 2; }));
    expect_honest_served();
}

} // namespace

namespace {

using namespace net_fixture;

TEST_F(HostilePeer, AFloodOfRequestsThatMakeTheHostTalkToEveryoneDropsNobodyElse) {
    std::unique_ptr<RawPeer> raw = logged_in_peer();
    raw->send(NET_GETSET_NAME, i32(2), "flooder");
    ASSERT_TRUE(wait_until([&] { return name_of(host, 2) == "flooder"; }));
    // Every answered request sends ALL_CONNECTED to every connection.
    std::string flood;
    for (int i = 0; i < 20000; i++)
        flood += RawPeer::frame(NET_REQUEST_NAMES);
    raw->write(flood);
    // The flooder reads none of its answers and may be dropped for it; the
    // honest client stays and is served.
    for (int round = 0; round < 5; round++)
        expect_honest_served();
    EXPECT_GE(connection_count(host), 1);
    EXPECT_EQ(peer_number(host, 0), 1);
}

} // namespace

namespace {

using namespace net_fixture;

using Clock = std::chrono::steady_clock;

// One client writes relayed data at full speed and reads nothing, while the
// honest client's game takes its time over each message: the host queues the
// copies for the honest client faster than it reads them. The host drops the
// flooder, not the client that reads.
TEST_F(HostilePeer, AClientThatFloodsRelayedDataIsDroppedNotTheOneThatReads) {
    std::unique_ptr<RawPeer> flooder = logged_in_peer();
    recorders[1].delay_us = 200;
    std::string burst;
    for (int i = 0; i < 256; i++)
        burst += RawPeer::frame(NET_MSG_DATAS_CSC, std::string(100, 'f'));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    bool refused = false;
    while (!refused && Clock::now() < end && connection_count(honest) == 1) {
        const int sent = winsock_send_whole(flooder->socket, burst.data(), static_cast<int>(burst.size()), 5000);
        if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            Sleep(1);
        else
            refused = sent != static_cast<int>(burst.size());
    }
    recorders[1].delay_us = 0;
    EXPECT_TRUE(refused);
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1 && host->player_count == 2; }));
    EXPECT_EQ(peer_number(host, 0), 1);
    EXPECT_EQ(connection_count(honest), 1);
    expect_newcomer_plays();
}

// A player that never names itself, or names itself "UNKNOWN", leaves a name
// unknown on every client for as long as it stays. The clients ask the host
// for the names now and then, not 40 times a second: the peer counts the
// ALL_CONNECTED that the host sends everyone for each request.
TEST_F(HostilePeer, ANamelessPlayerMakesTheClientsAskForNamesOnlyNowAndThen) {
    for (const char *name : {static_cast<const char *>(nullptr), "UNKNOWN"}) {
        SCOPED_TRACE(name ? name : "no name");
        std::unique_ptr<RawPeer> raw = logged_in_peer();
        if (name)
            raw->send(NET_GETSET_NAME, i32(2), "UNKNOWN");
        int answers = 0;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
        NetMessage m;
        while (Clock::now() < end)
            if (raw->read(&m, 50) && m.type == NET_ALL_CONNECTED)
                answers++;
        // About 8 requests in these 3 s as the pauses grow from 25 ms to
        // 1.6 s; 120 at one every 25 ms.
        EXPECT_LE(answers, 20);
        EXPECT_GE(answers, 1);
        raw.reset();
        ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1 && host->player_count == 2; }));
        expect_newcomer_plays();
    }
}

// A client numbered while a departing client was still counted (the host
// takes its LOGIN before it has counted the departure): the departure moves
// it down one place on the host, and the host tells it so. The next client
// to log in is then told a number that no other client holds, and each acts
// under the host's number for it.
TEST_F(HostilePeer, AClientMovedDownByADepartureIsToldItsNewNumber) {
    std::unique_ptr<RawPeer> leaving = logged_in_peer();
    NetSession *late = group.join(host, 2, "late");
    ASSERT_EQ(own_number(late), 3);
    // It leaves with data unread.
    const std::string unread(NET_MAX_PAYLOAD, 'u');
    for (int i = 0; i < 8; i++)
        net_send_to(host, 2, unread.data(), nullptr, NET_MAX_PAYLOAD);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(host->outgoing_lock);
        return host->outgoing.count == 0;
    }));
    leaving->close();
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 2 && host->player_count == 3; }));
    EXPECT_EQ(peer_number(host, 1), 2);
    EXPECT_TRUE(wait_until([&] { return own_number(late) == 2; }));
    EXPECT_EQ(name_of(late, 2), "late");   // its own entry moved along

    NetSession *next = group.join(host, 3, "next");
    ASSERT_TRUE(wait_until([&] { return next->numbered && next->all_connected; }));
    EXPECT_EQ(own_number(next), 3);
    EXPECT_EQ(own_number(late), 2);
    for (int p : {2, 3}) {
        const std::string text = "to player " + std::to_string(p);
        net_send_to(host, p, text.data(), nullptr, static_cast<int>(text.size()));
        EXPECT_TRUE(wait_until([&] { return recorders[p].has(text); }));
        EXPECT_EQ(recorders[5 - p].count(text), 0);
    }
    // It names itself under its new number, and the host takes the name.
    ASSERT_TRUE(net_set_name(late, "renamed"));
    EXPECT_TRUE(wait_until([&] { return name_of(host, 2) == "renamed"; }));
    EXPECT_EQ(name_of(late, 2), "renamed");
    // The newcomer names itself once numbered, and may be told ALL_CONNECTED
    // before its name has reached the host.
    EXPECT_TRUE(wait_until([&] { return name_of(host, 3) == "next"; }));
    expect_honest_served();
}

// Seven clients of a game of eight take every slot and trickle, a byte at a
// time, a frame that never ends; one of them never even logs in. Each is
// dropped at the frame time limit, and an honest client then joins and plays.
TEST(HostilePeerSlots, PeersThatNeverFinishAFrameAreDroppedLoggedInOrNot) {
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    SessionGroup group;
    NetSession *host = group.host(8);
    ASSERT_TRUE(net_set_name(host, "host"));
    host->frame_time_limit_ms = 300;
    host->login_time_limit_ms = 60000;   // only the frame limit can end the one that does not log in
    std::vector<std::unique_ptr<RawPeer>> peers;
    NetMessage m;
    for (int i = 0; i < 7; i++) {
        peers.emplace_back(new RawPeer(host->port));
        if (i == 6)
            continue;
        peers.back()->send(NET_LOGIN);
        ASSERT_TRUE(peers.back()->read_until(NET_GETSET_CONNECTION_NUMBER, &m));
    }
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 7 && host->player_count == 7; }));

    // A frame of 492 bytes, fed a byte at a time: it is never whole here.
    const std::string frame = RawPeer::frame(NET_MSG, std::string(NET_MAX_PAYLOAD, 't'));
    size_t fed = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (connection_count(host) > 0 && Clock::now() < end && fed < frame.size()) {
        for (auto &peer : peers)
            send(peer->socket, &frame[fed], 1, 0);
        fed++;
        Sleep(50);
    }
    ASSERT_EQ(connection_count(host), 0);
    EXPECT_EQ(host->player_count, 1);
    for (auto &peer : peers)
        EXPECT_TRUE(peer->closed_by_peer());

    NetSession *honest = group.join(host, 1, "honest");
    ASSERT_TRUE(wait_until([&] { return honest->numbered && honest->all_connected; }));
    EXPECT_EQ(own_number(honest), 1);
    const std::string down = "host to honest";
    net_send_to(host, 1, down.data(), nullptr, static_cast<int>(down.size()));
    EXPECT_TRUE(wait_until([&] { return recorders[1].has(down, 0); }));
    const std::string up = "honest to host";
    net_send_to(honest, 0, up.data(), nullptr, static_cast<int>(up.size()));
    EXPECT_TRUE(wait_until([&] { return recorders[0].has(up, 1); }));
    EXPECT_EQ(connection_count(honest), 1);
    log_set_sink(nullptr, nullptr);
}

} // namespace

namespace {

using namespace net_fixture;

using Clock = std::chrono::steady_clock;

// What waits in incoming for any connection, under the lock that guards it.
int most_waiting(NetSession *s)
{
    std::lock_guard<std::mutex> g(s->incoming_lock);
    int most = 0;
    for (int k = 0; k < NET_MAX_CONNECTIONS; k++)
        most = std::max(most, s->incoming_waiting[k]);
    return most;
}

// What waits in incoming for one connection, under the lock that guards it.
int waiting_for(NetSession *s, int connection)
{
    std::lock_guard<std::mutex> g(s->incoming_lock);
    return s->incoming_waiting[connection];
}

bool broken(NetSession *s, int connection)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    return connection < s->connection_count && s->connections[connection].broken;
}

// While the host's game takes nothing for a while (it asks for each message
// again later), everything a client sends waits. A client that sends faster
// than the host handles its messages reaches the most that may wait for one
// connection: it keeps its connection with that many waiting, and with one
// more the host drops it, and what it sent that still waits goes unhandled.
// The honest client, whose burst (far above what the game sends at once)
// waits too, keeps its connection, and once the game takes again it gets
// every message of the burst, once.
TEST_F(HostilePeer, AClientWithTheMostMessagesThatMayWaitIsDroppedAtTheNext) {
    constexpr int kMost = NET_MAX_WAITING_PER_CONNECTION;
    constexpr int kBurst = 1000;
    std::unique_ptr<RawPeer> flooder = logged_in_peer();
    ASSERT_EQ(connection_count(host), 2);
    // Named, so that the honest client has no name to ask for while it waits.
    flooder->send(NET_GETSET_NAME, i32(2), "flooder");
    ASSERT_TRUE(wait_until([&] { return name_of(honest, 2) == "flooder"; }));
    recorders[0].holding = true;
    for (int i = 0; i < kBurst; i++) {
        const std::string burst = "burst " + std::to_string(i);
        net_send_to(honest, 0, burst.data(), nullptr, static_cast<int>(burst.size()));
    }
    ASSERT_TRUE(wait_until([&] { return waiting_for(host, 0) == kBurst; }));

    const std::string one = RawPeer::frame(NET_MSG_DATAS_CSC, std::string(NET_MAX_PAYLOAD, 'f'));
    std::string all;
    for (int i = 0; i < kMost; i++)
        all += one;
    flooder->write(all);
    ASSERT_TRUE(wait_until([&] { return waiting_for(host, 1) == kMost; }));
    EXPECT_FALSE(broken(host, 1)) << "dropped with no more than the most that may wait";
    EXPECT_EQ(connection_count(host), 2);

    flooder->write(one);
    EXPECT_TRUE(flooder->closed_by_peer()) << "one more than the most that may wait";
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1 && host->player_count == 2; }));
    EXPECT_EQ(peer_number(host, 0), 1);
    EXPECT_EQ(connection_count(honest), 1);
    EXPECT_EQ(waiting_for(host, 1), 0) << "the flooder's messages went";
    EXPECT_GE(waiting_for(host, 0), kBurst) << "the honest client's wait on";

    // Each message asked for again went to the tail: the burst comes in
    // another order.
    recorders[0].holding = false;
    const auto bursts = [] {
        std::lock_guard<std::mutex> g(recorders[0].lock);
        return std::count_if(recorders[0].got.begin(), recorders[0].got.end(),
                             [](const Delivered &d) { return d.payload.rfind("burst ", 0) == 0 && d.sender == 1; });
    };
    ASSERT_TRUE(wait_until([&] { return bursts() == kBurst; }));
    int not_once = 0;
    for (int i = 0; i < kBurst; i++)
        not_once += recorders[0].count("burst " + std::to_string(i)) != 1;
    EXPECT_EQ(not_once, 0) << "messages of the burst not handled exactly once";
    EXPECT_EQ(recorders[0].count(std::string(NET_MAX_PAYLOAD, 'f')), 0) << "a message of the dropped flooder";
    expect_newcomer_plays();
    EXPECT_TRUE(wait_until([&] { return most_waiting(host) == 0; }));
}

// A host that sends while its client's game takes nothing for a while (it
// asks for each message again later): the client stops reading once the most
// that may wait for one connection wait, and reads on when its game takes
// them again. It keeps its host, and gets every message once.
TEST(HostilePeerHost, AClientStopsReadingWhileItsGameTakesNothing) {
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    SessionGroup group;
    RawListener raw_host(0);
    NetSession *client = group.make(1);
    client->port = raw_host.port;
    ASSERT_TRUE(net_session_start(client, "127.0.0.1"));
    std::unique_ptr<RawPeer> link = raw_host.accept_peer();
    NetMessage m;
    ASSERT_TRUE(link->read_until(NET_LOGIN, &m));
    link->send(NET_GETSET_CONNECTION_NUMBER, i32(1) + i32(0));
    link->send(NET_GETSET_NUMBER_OF_CONNECTED, i32(2));
    ASSERT_TRUE(wait_until([&] { return client->numbered && client->player_count == 2; }));
    recorders[1].holding = true;

    constexpr int kMessages = 3 * NET_MAX_WAITING_PER_CONNECTION;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::string all;
        for (int i = 0; i < kMessages; i++)
            all += RawPeer::frame(NET_MSG, "m" + std::to_string(i));
        written = winsock_send_whole(link->socket, all.data(), static_cast<int>(all.size()), 120000) ==
                  static_cast<int>(all.size());
    });
    // The client reads up to the bound and no further while its game holds.
    ASSERT_TRUE(wait_until([&] { return most_waiting(client) >= NET_MAX_WAITING_PER_CONNECTION; }));
    int most = 0;
    for (int i = 0; i < 500; i++) {
        most = std::max(most, most_waiting(client));
        Sleep(1);
    }
    EXPECT_EQ(most, NET_MAX_WAITING_PER_CONNECTION);

    recorders[1].holding = false;
    ASSERT_TRUE(wait_until([&] { return recorders[1].size() == static_cast<size_t>(kMessages); }, 120000));
    writer.join();
    EXPECT_TRUE(written.load());
    {
        // A message the game asks for again goes to the tail: the order is
        // the queue's, each message comes once.
        std::lock_guard<std::mutex> g(recorders[1].lock);
        std::vector<bool> seen(kMessages, false);
        for (const Delivered &d : recorders[1].got) {
            const int i = std::stoi(d.payload.substr(1));
            ASSERT_FALSE(seen[i]) << d.payload;
            seen[i] = true;
        }
    }
    EXPECT_EQ(connection_count(client), 1);
    link->send(NET_MSG, "after");
    EXPECT_TRUE(wait_until([&] { return recorders[1].has("after", 0); }));
    log_set_sink(nullptr, nullptr);
}

} // namespace

namespace {

using namespace net_fixture;

// When the receive thread of connection k began to read (0: not yet), and
// whether it has read the peer's first LOGIN; false while it has no thread.
bool login_read(NetSession *s, int k, int64_t *listening)
{
    for (const ReceiveSlot &slot : s->receive_slots)
        if (slot.id.load() == k) {
            *listening = slot.listening_ms.load();
            return slot.login_read_ms.load() > 0;
        }
    return false;
}

// A peer that connects and says nothing is dropped at the login time limit;
// right after its close an honest peer connects and logs in, while the host's
// own game holds the session thread past that limit (it takes its time over
// a message and asks for it again later). The LOGIN has come in time: it is
// answered, however long the host itself took to get to it.
// The test keeps the limit's clock, as a loaded machine may take any time
// over its own steps: the limit is lifted while the peer connects and sends
// its LOGIN, put back once the host has read the LOGIN, and the host is held
// until the limit has run out.
// Repeated, as the sequence that dropped the honest connection did so only
// now and then.
TEST_F(HostilePeer, ALoginThatCameInTimeIsAnsweredHoweverLongTheHostTakes) {
    constexpr int kLimitMs = 100;
    constexpr int kLiftedMs = 3600 * 1000;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        host->login_time_limit_ms = kLimitMs;
        {
            RawPeer silent(host->port);
            EXPECT_TRUE(silent.closed_by_peer());
        }
        ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1; }));
        host->login_time_limit_ms = kLiftedMs;
        RawPeer late(host->port);
        ASSERT_TRUE(wait_until([&] { return connection_count(host) == 2; }));
        // The host's game holds the session thread.
        const int entered = recorders[0].entered;
        {
            std::lock_guard<std::mutex> g(recorders[0].lock);
            recorders[0].answer = 0;
        }
        recorders[0].stalled = true;
        const std::string hold = "hold " + std::to_string(round);
        net_send_to(honest, 0, hold.data(), nullptr, static_cast<int>(hold.size()));
        ASSERT_TRUE(wait_until([&] { return recorders[0].entered > entered; }));
        late.send(NET_LOGIN);
        int64_t listening = 0;
        ASSERT_TRUE(wait_until([&] { return login_read(host, 1, &listening); }));
        // The limit runs out while the host is held.
        host->login_time_limit_ms = kLimitMs;
        ASSERT_TRUE(wait_until([&] { return net_clock_ms() - listening > kLimitMs; }));
        recorders[0].stalled = false;
        NetMessage m;
        ASSERT_TRUE(late.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
        EXPECT_EQ(HostilePeer::net_get_i32_test(m.payload), 2);
        ASSERT_TRUE(wait_until([&] { return recorders[0].has(hold, 1); }));
        late.close();
        ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1 && host->player_count == 2; }));
    }
    expect_honest_served();
}

} // namespace
