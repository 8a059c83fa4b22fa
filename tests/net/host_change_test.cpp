// A change of host, told to a client by its host (played by hand): the old
// connection is closed, and the client listens as the new host or joins the
// named one on the same port, where its own program has agreed to it; on the
// host's word alone it neither listens nor connects anywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/log.h"
#include "net/net_internal.h"
#include "net/net_session.h"
#include "tests/net/session_fixture.h"

namespace {

using namespace net_fixture;

// Whether anything listens on 127.0.0.1 at the port.
bool can_connect(int port)
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    const bool connected = connect(s, reinterpret_cast<SOCKADDR *>(&a), sizeof a) == 0;
    closesocket(s);
    return connected;
}

std::atomic<int> became_host{0};

// Whether the session has handled a login (taken or refused) of every
// connection it holds.
bool every_login_handled(NetSession *s)
{
    const int count = connection_count(s);
    int handled = 0;
    for (const ReceiveSlot &slot : s->receive_slots) {
        const int k = slot.id.load();
        handled += k >= 0 && k < count && slot.login_read_ms.load() == -1;
    }
    return handled == count;
}

struct HostChange : ::testing::Test {
    SessionGroup group;
    RawListener old_host{0};
    std::unique_ptr<RawPeer> link;
    NetSession *client = nullptr;
    int sentinel = 0;

    // A program that lets its client take over as host, as one that offers
    // host changes would; the network game does not.
    virtual bool may_host() const { return true; }

    void SetUp() override
    {
        log_set_sink([](const char *, const char *, void *) {}, nullptr);
        became_host = 0;
        client = group.make(1);
        client->port = old_host.port;
        client->may_become_host = may_host() ? 1 : 0;
        client->on_became_host = [] { became_host++; };
        ASSERT_TRUE(net_session_start(client, "127.0.0.1"));
        link = old_host.accept_peer();
        NetMessage m;
        ASSERT_TRUE(link->read_until(NET_LOGIN, &m));
        // Player 1 of two.
        link->send(NET_GETSET_CONNECTION_NUMBER, i32(1) + i32(0));
        link->send(NET_GETSET_NUMBER_OF_CONNECTED, i32(2));
        ASSERT_TRUE(wait_until([&] { return client->numbered && client->player_count == 2; }));
    }
    void TearDown() override { log_set_sink(nullptr, nullptr); }

    bool host_changed()
    {
        std::lock_guard<std::mutex> g(client->outgoing_lock);
        return client->host_changed != 0;
    }

    // Everything the host sent before has been handled once the client
    // delivers a data message sent after it.
    void wait_handled()
    {
        const std::string s = "sentinel " + std::to_string(sentinel++);
        link->send(NET_MSG, s);
        ASSERT_TRUE(wait_until([&] { return recorders[1].has(s); }));
    }

    // The client is still the old host's client, unchanged.
    void expect_still_joined()
    {
        EXPECT_FALSE(host_changed());
        EXPECT_EQ(connection_count(client), 1);
        EXPECT_EQ(became_host.load(), 0);
        EXPECT_EQ(client->player_count, 2);
        std::lock_guard<std::mutex> g(client->outgoing_lock);
        EXPECT_EQ(client->is_host, 0);
        EXPECT_EQ(client->own_number, 1);
        EXPECT_EQ(client->listen_socket, INVALID_SOCKET);
    }
};

// The network game's own start: a reset leaves the client unable to host.
struct HostChangeUnasked : HostChange {
    bool may_host() const override { return false; }
};

TEST_F(HostChange, MigratedHereMakesTheClientTheHost) {
    old_host.close();   // the port is free for the new host
    link->send(NET_SERVER_MIGRATED_HERE);
    ASSERT_TRUE(wait_until([&] { return became_host.load() == 1; }));
    EXPECT_TRUE(link->closed_by_peer());   // the old connection is closed
    {
        std::lock_guard<std::mutex> g(client->outgoing_lock);
        EXPECT_EQ(client->is_host, 1);
        EXPECT_EQ(client->own_number, 0);
        EXPECT_EQ(client->connection_count, 0);
        EXPECT_EQ(client->host_changed, 1);
    }
    EXPECT_EQ(client->player_count, 1);
    EXPECT_EQ(net_error.load(), 0);
    for (const ReceiveSlot &slot : client->receive_slots)
        EXPECT_EQ(slot.id.load(), -1);   // the old receive thread was joined

    // It now numbers newcomers on the same port.
    RawPeer newcomer(old_host.port);
    newcomer.send(NET_LOGIN);
    NetMessage m;
    ASSERT_TRUE(newcomer.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
    EXPECT_EQ(net_get_i32(m.payload), 1);
    EXPECT_EQ(net_get_i32(m.payload + 4), 0);
}

TEST_F(HostChange, NewServerMovesTheClientToTheNamedHost) {
    old_host.close();
    RawListener new_host(old_host.port);
    link->send(NET_NEWSERVER, std::string("127.0.0.1\0", 10));
    std::unique_ptr<RawPeer> moved = new_host.accept_peer();
    NetMessage m;
    ASSERT_TRUE(moved->read_until(NET_RE_LOGIN, &m));
    EXPECT_EQ(net_get_i32(m.payload), -1);
    EXPECT_EQ(net_get_i32(m.payload + 4), 0);   // its number before, less one
    EXPECT_TRUE(link->closed_by_peer());
    ASSERT_TRUE(wait_until([&] { return host_changed(); }));
    EXPECT_EQ(connection_count(client), 1);
    EXPECT_EQ(client->player_count, 1);
    EXPECT_EQ(became_host.load(), 0);
}

// Its clients come back to the new host with RE_LOGIN under the numbers it
// counts; a number it does not count, or a second RE_LOGIN, gets no answer.
TEST_F(HostChange, AMigratedHostTakesBackOnlyThePlayersItCounts) {
    link->send(NET_GETSET_NUMBER_OF_CONNECTED, i32(3));   // the old host, this client, one more
    ASSERT_TRUE(wait_until([&] { return client->player_count == 3; }));
    old_host.close();
    link->send(NET_SERVER_MIGRATED_HERE);
    ASSERT_TRUE(wait_until([&] { return became_host.load() == 1; }));
    EXPECT_EQ(client->player_count, 2);

    // The login time limit is lifted while the two connect and log in: a
    // loaded machine may take any time over the test's steps and the host's.
    client->login_time_limit_ms = 3600 * 1000;
    RawPeer stranger(old_host.port);
    stranger.send(NET_RE_LOGIN, i32(-1) + i32(2));   // beyond the players it counts
    RawPeer back(old_host.port);
    back.send(NET_RE_LOGIN, i32(-1) + i32(1));   // the former player 2, now 1
    NetMessage m;
    ASSERT_TRUE(back.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
    EXPECT_EQ(net_get_i32(m.payload), 1);
    EXPECT_EQ(net_get_i32(m.payload + 4), 0);
    // Its second RE_LOGIN is handled before the names it asks for next.
    back.send(NET_RE_LOGIN, i32(-1) + i32(1));
    back.send(NET_REQUEST_NAMES);
    while (back.read(&m) && m.type != NET_ALL_CONNECTED)
        EXPECT_NE(m.type, NET_GETSET_CONNECTION_NUMBER);
    EXPECT_EQ(m.type, NET_ALL_CONNECTED);

    // Once its RE_LOGIN has been refused, the stranger stays unnumbered and
    // goes at the login time limit, now short.
    ASSERT_TRUE(wait_until([&] { return connection_count(client) == 2 && every_login_handled(client); }));
    client->login_time_limit_ms = 200;
    bool numbered = false;
    while (stranger.read(&m, 5000))
        numbered = numbered || m.type == NET_GETSET_CONNECTION_NUMBER;
    EXPECT_FALSE(numbered);
    ASSERT_TRUE(wait_until([&] { return connection_count(client) == 1; }));
    EXPECT_EQ(client->player_count, 2);
    // The player that came back is counted once when it leaves.
    back.close();
    ASSERT_TRUE(wait_until([&] { return connection_count(client) == 0; }));
    EXPECT_EQ(client->player_count, 1);
}

TEST_F(HostChange, AMalformedOrMisplacedChangeIsIgnored) {
    // A host name that does not end inside the payload.
    link->send(NET_NEWSERVER, "127.0.0.1");
    link->send(NET_MSG, "after");
    ASSERT_TRUE(wait_until([&] { return recorders[1].has("after"); }));
    EXPECT_FALSE(host_changed());
    EXPECT_EQ(connection_count(client), 1);
    EXPECT_EQ(became_host.load(), 0);
}

// On its host's word alone a client does not listen: it stays its host's
// client, and nobody can log in to it.
TEST_F(HostChangeUnasked, AClientThatMayNotHostNeverListens) {
    old_host.close();   // the port is free
    for (int i = 0; i < 50; i++)
        link->send(NET_SERVER_MIGRATED_HERE);
    wait_handled();
    expect_still_joined();
    EXPECT_FALSE(can_connect(old_host.port));
    // The host it has is still served.
    const std::string up = "to the host";
    net_send_to(client, 0, up.data(), nullptr, static_cast<int>(up.size()));
    NetMessage m;
    ASSERT_TRUE(link->read_until(NET_MSG, &m));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m.payload), m.length), up);
}

// A NEWSERVER naming any host but the one the client was started with moves
// it nowhere, however often it comes: no connection is made.
TEST_F(HostChange, NewServerMovesOnlyToTheHostTheClientJoined) {
    RawListener elsewhere(old_host.port, "127.0.0.2");
    for (const char *name : {"127.0.0.2", "localhost", "127.0.0.1 ", "0.0.0.0"}) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 50; i++)
            link->send(NET_NEWSERVER, std::string(name) + '\0');
        wait_handled();
        expect_still_joined();
    }
    EXPECT_EQ(elsewhere.pending(), 0);
    EXPECT_EQ(old_host.pending(), 0);
}

} // namespace
