// The session's handling of queued messages on a table without sockets: what
// it answers, in which frames, to whom.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_internal.h"
#include "net/net_session.h"

namespace {

// A host in direct mode with logged-in connections that have no socket.
struct DirectHost {
    NetSession s;
    // Connection k gets address 10.0.0.(k+1), and all but the last are logged in as player k+1,
    // since number 0 is the host's own. DirectHost(2) thus has players 0 to 2, a player_count of
    // 3, and connection 2 still waiting to log in.
    explicit DirectHost(int clients)
    {
        std::lock_guard<std::mutex> g(s.outgoing_lock);
        s.is_host = 1;
        s.direct_mode = 1;
        s.own_number = 0;
        s.player_count = 1 + clients;
        for (int k = 0; k < clients + 1; k++) {
            SOCKADDR_IN a;
            std::memset(&a, 0, sizeof a);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = inet_addr(("10.0.0." + std::to_string(k + 1)).c_str());
            net_connection_init(&s.connections[k], INVALID_SOCKET, a, 0);
            if (k < clients) {
                s.connections[k].logged_in = true;
                s.connections[k].assigned_number = k + 1;
                s.connections[k].peer_number = k + 1;
            }
        }
        s.connection_count = clients + 1;   // the last one is new
    }
    // The message is handled on the calling thread with incoming_lock held throughout, so whatever
    // it answers is already in the outgoing queue when this returns.
    void arrive(int connection, int type)
    {
        std::lock_guard<std::mutex> in(s.incoming_lock);
        NetMessage *m = list_netmsg_append(&s.incoming);
        m->connection = static_cast<int16_t>(connection);
        m->type = static_cast<int16_t>(type);
        net_handle_queued_messages(&s);
    }
    // Copies the messages in queue order and removes none, so answers to earlier arrivals are
    // still counted in later calls.
    std::vector<NetMessage> queued_for(int connection)
    {
        std::lock_guard<std::mutex> g(s.outgoing_lock);
        std::vector<NetMessage> out;
        for (NetMessageNode *n = s.outgoing.first; n; n = n->next)
            if (n->value.connection == connection)
                out.push_back(n->value);
        return out;
    }
};

TEST(NetHandling, ALoginInDirectModeAnswersWithTheListOfPeers) {
    DirectHost h(2);
    h.arrive(2, NET_LOGIN);
    std::vector<NetMessage> sent = h.queued_for(2);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, NET_GETSET_CONNECTION_NUMBER);
    // The host and two clients hold 0 to 2, so the newcomer becomes player 3 and the count rises
    // to 4.
    EXPECT_EQ(net_get_i32(sent[0].payload), 3);
    EXPECT_EQ(sent[1].type, NET_GETSET_NUMBER_OF_CONNECTED);
    EXPECT_EQ(net_get_i32(sent[1].payload), 4);
    const NetMessage &list = sent[2];
    ASSERT_EQ(list.type, NET_GETSET_CONNECTIONS);
    ASSERT_EQ(list.length, NET_PEER_LIST_SIZE);
    EXPECT_EQ(net_get_i32(list.payload), 3);   // the count before the newcomer
    // Addresses take 16 bytes each from offset 4, room for eight, so the player numbers start at 4
    // + 8 * 16 = 132, four bytes each.
    EXPECT_STREQ(reinterpret_cast<const char *>(list.payload + 4), "10.0.0.1");
    EXPECT_STREQ(reinterpret_cast<const char *>(list.payload + 20), "10.0.0.2");
    EXPECT_EQ(net_get_i32(list.payload + 132), 1);
    EXPECT_EQ(net_get_i32(list.payload + 136), 2);
    EXPECT_EQ(list.payload[36], 0);   // no third entry
    EXPECT_EQ(h.s.player_count, 4);
    // The others hear the new count, and a second LOGIN changes nothing.
    EXPECT_EQ(h.queued_for(0).size(), 1u);
    h.arrive(2, NET_LOGIN);
    // Still the three answers to the first LOGIN, as nothing drains the queue here.
    EXPECT_EQ(h.queued_for(2).size(), 3u);
    EXPECT_EQ(h.s.player_count, 4);
}

TEST(NetHandling, ThePeerListHoldsAtMostEightEntries) {
    DirectHost h(12);
    h.arrive(12, NET_LOGIN);
    std::vector<NetMessage> sent = h.queued_for(12);
    ASSERT_EQ(sent.back().type, NET_GETSET_CONNECTIONS);
    const uint8_t *p = sent.back().payload;
    // The count is not cut to the eight entries: it tells of 13 players, the host and twelve
    // clients.
    EXPECT_EQ(net_get_i32(p), 13);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 4 + 16 * 7), "10.0.0.8");
    EXPECT_EQ(net_get_i32(p + 132 + 4 * 7), 8);
}

} // namespace
