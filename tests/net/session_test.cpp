// Whole sessions on 127.0.0.1: a host and three clients numbering, naming,
// routing, departing and shutting down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "net/net_internal.h"
#include "net/net_session.h"
#include "tests/net/session_fixture.h"

namespace {

using namespace net_fixture;

// A host (recorder 0) and three clients (recorders 1 to 3) with all names
// known everywhere.
struct FourPlayers : ::testing::Test {
    SessionGroup group;
    NetSession *host = nullptr;
    NetSession *client[4] = {};

    void SetUp() override
    {
        host = group.host();
        ASSERT_TRUE(net_set_name(host, "hostmachine"));
        // One at a time, so the login order is the joining order.
        const char *names[4] = {nullptr, "alpha", "bravo-long-name", "charlie"};
        for (int i = 1; i <= 3; i++) {
            client[i] = group.join(host, i, names[i]);
            ASSERT_NE(client[i], nullptr);
        }
        // A client may hear ALL_CONNECTED, answered to another's request,
        // before its own names have come: wait for both.
        ASSERT_TRUE(wait_until([&] {
            for (int i = 0; i <= 3; i++) {
                NetSession *s = i == 0 ? host : client[i];
                if (!s->all_connected || s->player_count != 4)
                    return false;
                for (int p = 0; p < 4; p++)
                    if (name_of(s, p) == "UNKNOWN")
                        return false;
            }
            return true;
        }));
    }

    // Sends and waits until the expected sessions got the payload; then a
    // marker from the host to every client shows that nothing else arrived.
    void expect_route(const std::string &payload, std::initializer_list<int> receivers)
    {
        for (int r : receivers)
            EXPECT_TRUE(wait_until([&] { return recorders[r].has(payload); })) << payload << " at " << r;
        const std::string marker = "after " + payload;
        net_broadcast(host, marker.data(), nullptr, static_cast<int>(marker.size()));
        for (int r = 1; r <= 3; r++)
            ASSERT_TRUE(wait_until([&] { return recorders[r].has(marker); }));
        for (int r = 0; r <= 3; r++) {
            bool expected = false;
            for (int e : receivers)
                expected = expected || e == r;
            EXPECT_EQ(recorders[r].count(payload), expected ? 1 : 0) << payload << " at " << r;
        }
    }
};

TEST_F(FourPlayers, ClientsAreNumberedInLoginOrderAndLearnEveryName) {
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(own_number(client[i]), i);
        EXPECT_TRUE(client[i]->numbered);
        EXPECT_EQ(peer_number(host, i - 1), i);
    }
    // Names travel as their first 8 characters; each side keeps its own whole.
    const char *seen[4] = {"hostmach", "alpha", "bravo-lo", "charlie"};
    for (int s = 0; s <= 3; s++) {
        NetSession *session = s == 0 ? host : client[s];
        for (int p = 0; p <= 3; p++) {
            std::string expected = seen[p];
            if (p == s)
                expected = s == 0 ? "hostmachine" : s == 2 ? "bravo-long-name" : seen[p];
            EXPECT_EQ(name_of(session, p), expected) << "session " << s << " player " << p;
        }
    }
}

TEST_F(FourPlayers, EveryRouteReachesExactlyItsReceivers) {
    const uint8_t tag[8] = {'Q', 'O', 'V', 0, 1, 2, 3, 4};
    auto text = [](const char *s) { return std::string(s); };
    std::string p;

    p = text("host to all");
    net_broadcast(host, p.data(), tag, static_cast<int>(p.size()));
    expect_route(p, {1, 2, 3});
    EXPECT_TRUE(recorders[2].has(p, 0));

    p = text("client 1 to all");
    net_broadcast(client[1], p.data(), tag, static_cast<int>(p.size()));
    expect_route(p, {0, 2, 3});
    EXPECT_TRUE(recorders[0].has(p, 1));

    // The host's connection 0 holds player 1.
    p = text("client 2 to player 1");
    net_send_to(client[2], 1, p.data(), tag, static_cast<int>(p.size()));
    expect_route(p, {1});

    p = text("client 3 to player 0");
    net_send_to(client[3], 0, p.data(), tag, static_cast<int>(p.size()));
    expect_route(p, {0});
    EXPECT_TRUE(recorders[0].has(p, 3));

    p = text("host to player 3");
    net_send_to(host, 3, p.data(), tag, static_cast<int>(p.size()));
    expect_route(p, {3});

    net_send_to(host, 9, p.data(), tag, static_cast<int>(p.size()));   // nobody has 9: dropped

    char record[200] = {};
    std::strcpy(record, "client 2 all but 1");
    net_send_all_except(client[2], 1, record);
    expect_route(std::string(record, 200), {0, 2, 3});

    std::memset(record, 0, sizeof record);
    std::strcpy(record, "client 2 all but 0");
    net_send_all_except(client[2], 0, record);
    expect_route(std::string(record, 200), {1, 2, 3});

    std::memset(record, 0, sizeof record);
    std::strcpy(record, "host all but 2");
    net_send_all_except(host, 2, record);
    expect_route(std::string(record, 200), {1, 3});
    std::lock_guard<std::mutex> g(recorders[1].lock);
    for (const Delivered &d : recorders[1].got) {
        if (d.payload == std::string(record, 200)) {
            EXPECT_EQ(d.tag, std::string("QOV\0QOV\0", 8));
        }
    }
}

TEST_F(FourPlayers, TheGameCanAskForAMessageAgainWithoutItBeingRelayedTwice) {
    {
        std::lock_guard<std::mutex> g(recorders[0].lock);
        recorders[0].answer = 0;   // the host's game declines the next message once
    }
    const std::string p = "asked for again";
    net_broadcast(client[1], p.data(), nullptr, static_cast<int>(p.size()));
    expect_route(p, {0, 2, 3});
}

TEST_F(FourPlayers, AClientsDataLongerThanAMsgtoHoldsIsRefused) {
    char data[NET_MAX_PAYLOAD] = {};
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    net_send_to(client[1], 2, data, nullptr, NET_MAX_PAYLOAD - 3);
    log_set_sink(nullptr, nullptr);
    std::strcpy(data, "fits");
    net_send_to(client[1], 2, data, nullptr, NET_MAX_PAYLOAD - 4);
    EXPECT_TRUE(wait_until([&] { return recorders[2].size() == 1; }));
    std::lock_guard<std::mutex> g(recorders[2].lock);
    EXPECT_EQ(recorders[2].got[0].payload.size(), size_t(NET_MAX_PAYLOAD - 4));
}

TEST_F(FourPlayers, ADepartureShowsDisabledAndTheHostRenumbers) {
    net_shutdown(client[2]);
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 2; }));
    EXPECT_EQ(host->player_count, 3);
    // The former player 3 is number 2 on the host, and the host tells it so:
    // it takes its own name along to its new place.
    EXPECT_EQ(peer_number(host, 1), 2);
    EXPECT_TRUE(wait_until([&] { return own_number(client[3]) == 2; }));
    EXPECT_TRUE(wait_until([&] { return name_of(client[3], 2) == "charlie"; }));
    EXPECT_EQ(name_of(host, 2), "charlie");
    EXPECT_TRUE(wait_until([&] { return name_of(client[1], 2) == "Disabled"; }));
    EXPECT_EQ(own_number(client[1]), 1);

    // The game addresses players by the host's numbers.
    const std::string p = "to the host's player 2";
    net_send_to(host, 2, p.data(), nullptr, static_cast<int>(p.size()));
    EXPECT_TRUE(wait_until([&] { return recorders[3].has(p); }));
}

TEST_F(FourPlayers, ALostHostIsNoticedAndShutdownEndsEveryThread) {
    net_shutdown(host);
    EXPECT_EQ(host->running, 0);
    for (const ReceiveSlot &slot : host->receive_slots)
        EXPECT_EQ(slot.id.load(), -1);
    EXPECT_EQ(host->thread, nullptr);
    for (int i = 1; i <= 3; i++) {
        EXPECT_TRUE(wait_until([&] { return connection_count(client[i]) == 0; })) << i;
        net_shutdown(client[i]);
        EXPECT_EQ(client[i]->running, 0);
        for (const ReceiveSlot &slot : client[i]->receive_slots)
            EXPECT_EQ(slot.id.load(), -1);
    }
    // A stopped session queues nothing.
    net_broadcast(host, "x", nullptr, 1);
    std::lock_guard<std::mutex> g(host->outgoing_lock);
    EXPECT_EQ(host->outgoing.count, 0);
}

// A connection beyond the places waits to be accepted, its login unread,
// until a place is free; then it is numbered.
TEST(NetSession, AConnectionBeyondThePlacesWaitsForAPlace) {
    SessionGroup group;
    NetSession *host = group.host(3);   // the host and two clients
    group.join(host, 1, "one");
    NetSession *two = group.join(host, 2, "two");
    RawPeer third(host->port);
    third.send(NET_LOGIN);
    // The host's cycles go by: it takes nobody in beyond its places.
    for (int cycle = 0; cycle < 50; cycle++)
        Sleep(2);
    EXPECT_EQ(connection_count(host), 2);
    EXPECT_EQ(host->player_count, 3);
    net_shutdown(two);
    NetMessage m;
    ASSERT_TRUE(third.read_until(NET_GETSET_CONNECTION_NUMBER, &m)) << "never taken in once a place was free";
    EXPECT_TRUE(wait_until([&] { return host->player_count == 3 && connection_count(host) == 2; }));
}

// A host's game starts right after its session does. A visitor that connects
// meanwhile and never logs in clears the host's ALL_CONNECTED until somebody
// asks for the names; the host is taken in all the same, and so is an honest
// client that joins beside the silent visitor.
TEST(NetSession, ASilentVisitorHoldsUpNeitherTheHostNorAJoiningClient) {
    SessionGroup group;
    NetSession *host = group.host();
    ASSERT_TRUE(net_set_name(host, "hostmachine"));
    EXPECT_TRUE(net_taken_in(host));
    RawPeer silent(host->port);
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1 && !host->all_connected; }));
    EXPECT_TRUE(net_taken_in(host));

    NetSession *c = group.join(host, 1, "honest");
    EXPECT_TRUE(wait_until([&] { return net_taken_in(c); }));
    EXPECT_TRUE(net_taken_in(host));
}

TEST(NetSession, SetNameBeforeNumberingFailsAndSendsNothing) {
    // A host that never answers: a plain listener.
    SessionGroup group;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(bind(listener, reinterpret_cast<SOCKADDR *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 5), 0);
    int length = sizeof a;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<SOCKADDR *>(&a), &length), 0);

    NetSession *c = group.make(1);
    c->port = ntohs(a.sin_port);
    ASSERT_TRUE(net_session_start(c, "127.0.0.1"));
    EXPECT_FALSE(net_set_name(c, "early"));
    EXPECT_FALSE(net_taken_in(c));
    SOCKET peer = accept(listener, nullptr, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);
    RawPeer raw_view(peer, true);
    NetMessage m;
    ASSERT_TRUE(raw_view.read(&m));
    EXPECT_EQ(m.type, NET_LOGIN);
    EXPECT_FALSE(raw_view.read(&m, 200));   // no name followed
    net_shutdown(c);
    closesocket(listener);
}

TEST(NetSession, AnUnreachableHostFailsTheStart) {
    SessionGroup group;
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(bind(probe, reinterpret_cast<SOCKADDR *>(&a), sizeof a), 0);
    int length = sizeof a;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<SOCKADDR *>(&a), &length), 0);
    closesocket(probe);   // the port is now closed

    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    NetSession *c = group.make(1);
    c->port = ntohs(a.sin_port);
    EXPECT_FALSE(net_session_start(c, "127.0.0.1"));
    EXPECT_EQ(net_error.load(), 2);
    EXPECT_EQ(c->running, 0);

    // A name that does not resolve fails without an error word.
    EXPECT_FALSE(net_session_start(c, "no-such-host.invalid"));
    EXPECT_EQ(net_error.load(), 0);
    EXPECT_FALSE(net_session_start(c, "255.255.255.255"));
    log_set_sink(nullptr, nullptr);
}

TEST(NetSession, StartupAndAddresses) {
    EXPECT_TRUE(net_startup());
    EXPECT_EQ(net_winsock_started.load(), 1);
    NetSession s;
    net_session_reset(&s);
    EXPECT_EQ(net_winsock_started.load(), 0);
    EXPECT_EQ(s.port, 1111);
    EXPECT_EQ(s.slot_limit, 64);

    SOCKADDR_IN a;
    ASSERT_TRUE(net_resolve_address(nullptr, 6666, &a));
    EXPECT_EQ(a.sin_addr.s_addr, INADDR_ANY);
    EXPECT_EQ(a.sin_port, htons(6666));
    ASSERT_TRUE(net_resolve_address("localhost", 1, &a));
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&a.sin_addr.s_addr)[0], 127);
    EXPECT_FALSE(net_resolve_address("255.255.255.255", 1, &a));
}

} // namespace

namespace {

using namespace net_fixture;

TEST(NetSession, ADepartureRenumbersByPlayerNotByConnection) {
    SessionGroup group;
    NetSession *host = group.host();
    RawPeer first(host->port);
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1; }));
    RawPeer second(host->port);
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 2; }));
    // The second connection logs in first and is player 1; the first is 2.
    NetMessage m;
    second.send(NET_LOGIN);
    ASSERT_TRUE(second.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
    EXPECT_EQ(net_get_i32(m.payload), 1);
    first.send(NET_LOGIN);
    ASSERT_TRUE(first.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
    EXPECT_EQ(net_get_i32(m.payload), 2);
    first.close();
    ASSERT_TRUE(wait_until([&] { return connection_count(host) == 1; }));
    // Player 2 left; player 1 keeps its number and still gets its messages.
    EXPECT_EQ(peer_number(host, 0), 1);
    EXPECT_EQ(host->player_count, 2);
    ASSERT_TRUE(second.read_until(NET_DISABLE, &m));
    EXPECT_EQ(net_get_i32(m.payload), 2);
    net_send_to(host, 1, "still one", nullptr, 9);
    ASSERT_TRUE(second.read_until(NET_MSG, &m));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m.payload), m.length), "still one");
}

} // namespace
