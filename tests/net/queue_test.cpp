// The outgoing queue and its drain on real loopback sockets, the refusals of
// the queue, and the receive side's error count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "net/net_session.h"
#include "tests/net/session_fixture.h"

namespace {

using namespace net_fixture;

// A connected pair of loopback sockets.
struct Pair {
    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

    Pair()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        SOCKADDR_IN a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        EXPECT_EQ(bind(listener, reinterpret_cast<SOCKADDR *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 5), 0);
        int length = sizeof a;
        EXPECT_EQ(getsockname(listener, reinterpret_cast<SOCKADDR *>(&a), &length), 0);
        client = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<SOCKADDR *>(&a), sizeof a), 0);
        server = accept(listener, nullptr, nullptr);
        EXPECT_NE(server, INVALID_SOCKET);
    }
    ~Pair()
    {
        closesocket(client);
        closesocket(server);
        closesocket(listener);
    }
};

// Reads one whole frame from a blocking socket.
NetMessage read_frame(SOCKET s)
{
    uint8_t bytes[NET_MAX_FRAME];
    int got = 0;
    NetMessage m;
    std::memset(&m, 0, sizeof m);
    size_t used = 0;
    while (net_frame_decode(bytes, static_cast<size_t>(got), &m, &used) != NET_FRAME_OK) {
        int n = recv(s, reinterpret_cast<char *>(bytes) + got, 1, 0);
        if (n <= 0) {
            ADD_FAILURE() << "stream ended";
            break;
        }
        got += n;
    }
    return m;
}

std::string text_of(const NetMessage &m)
{
    return std::string(reinterpret_cast<const char *>(m.payload), m.length);
}

// A session record with connections on given sockets, not started.
struct Table {
    NetSession s;
    explicit Table(std::vector<SOCKET> sockets)
    {
        std::lock_guard<std::mutex> g(s.outgoing_lock);
        for (size_t k = 0; k < sockets.size(); k++) {
            s.connections[k].socket = sockets[k];
            s.connections[k].peer_number = static_cast<int>(k) + 1;
        }
        s.connection_count = static_cast<int>(sockets.size());
    }
    ~Table()
    {
        // The sockets belong to the test.
        for (Connection &c : s.connections)
            c.socket = INVALID_SOCKET;
    }
    void queue(int connection, const std::string &text)
    {
        ASSERT_TRUE(net_queue_message(&s, connection, NET_MSG, text.data(), nullptr, static_cast<int>(text.size())));
    }
    int waiting()
    {
        std::lock_guard<std::mutex> g(s.outgoing_lock);
        return s.outgoing.count;
    }
};

std::vector<std::string> log_lines;
void capture(const char *, const char *text, void *)
{
    log_lines.push_back(text);
}

TEST(NetQueue, TheDrainTakesEachConnectionsOldestMessageInTurn) {
    Pair p;
    // Both connections write into one stream, so the stream shows the order.
    Table t({p.client, p.client});
    t.queue(0, "A1");
    t.queue(1, "B1");
    t.queue(0, "A2");
    net_drain_outgoing(&t.s);
    EXPECT_EQ(t.waiting(), 0);
    EXPECT_EQ(text_of(read_frame(p.server)), "A1");
    EXPECT_EQ(text_of(read_frame(p.server)), "B1");
    EXPECT_EQ(text_of(read_frame(p.server)), "A2");
}

TEST(NetQueue, AMessageForAMissingConnectionIsDiscarded) {
    Pair p;
    Table t({p.client, p.client});
    t.queue(3, "lost");
    t.queue(-1, "lost too");
    t.queue(1, "kept");
    net_drain_outgoing(&t.s);
    EXPECT_EQ(t.waiting(), 0);
    EXPECT_EQ(text_of(read_frame(p.server)), "kept");

    // With no connection at all, the drain empties the queue.
    t.queue(0, "x");
    {
        std::lock_guard<std::mutex> g(t.s.outgoing_lock);
        t.s.connection_count = 0;
    }
    net_drain_outgoing(&t.s);
    EXPECT_EQ(t.waiting(), 0);
}

TEST(NetQueue, AFailingConnectionEndsOnlyItsOwnShare) {
    Pair p;
    log_set_sink(capture, nullptr);
    Table t({INVALID_SOCKET, p.client});
    t.queue(0, "dead 1");
    t.queue(0, "dead 2");
    t.queue(1, "live 1");
    t.queue(1, "live 2");
    net_drain_outgoing(&t.s);
    log_set_sink(nullptr, nullptr);
    EXPECT_EQ(text_of(read_frame(p.server)), "live 1");
    EXPECT_EQ(text_of(read_frame(p.server)), "live 2");
    EXPECT_EQ(t.waiting(), 0);   // the broken connection's messages went with it
    EXPECT_TRUE(t.s.connections[0].broken);
    // Nothing more is queued for it until its departure.
    EXPECT_FALSE(net_queue_message(&t.s, 0, NET_MSG, "x", nullptr, 1));
}

TEST(NetQueue, AFullStreamKeepsItsMessagesForTheNextCycle) {
    Pair full;
    Pair other;
    // Nobody reads `full`: fill it until it takes nothing more, down to the
    // byte, and again until a pause has made no room (the stream can grow its
    // buffers for a while after it first refuses).
    const char block[400] = {};
    for (bool took = true; took;) {
        took = false;
        while (winsock_send_whole(full.client, block, sizeof block, 20) != SOCKET_ERROR ||
               WSAGetLastError() != WSAEWOULDBLOCK)
            took = true;
        while (winsock_send_now(full.client, block, 1) > 0)
            took = true;
        Sleep(20);
        took = took || winsock_send_now(full.client, block, 1) > 0;
    }
    Table t({full.client, other.client});
    t.queue(0, "waits");
    t.queue(1, "goes");
    net_drain_outgoing(&t.s);
    EXPECT_EQ(text_of(read_frame(other.server)), "goes");
    EXPECT_EQ(t.waiting(), 1);
    EXPECT_FALSE(t.s.connections[0].broken);
}

// A peer that reads slowly: the stream takes a frame only in part. The drain
// does not wait for it; the rest goes out in later drains before any other
// frame, and the reader gets every frame whole and in order.
TEST(NetQueue, AFrameTheStreamTakesInPartIsFinishedInLaterDrains) {
    Pair p;
    Table t({p.client});
    int queued = 0;
    auto numbered = [](int n) {
        std::string text = std::to_string(n);
        return text + std::string(NET_MAX_PAYLOAD - text.size(), '.');
    };
    while (t.s.connections[0].unsent_size == 0 && queued < 200000) {
        for (int i = 0; i < 8; i++)
            t.queue(0, numbered(queued++));
        net_drain_outgoing(&t.s);
        ASSERT_FALSE(t.s.connections[0].broken);
    }
    ASSERT_GT(t.s.connections[0].unsent_size, 0) << "the stream took every frame whole";

    struct Reader {
        SOCKET s;
        int expected;
        std::atomic<int> got{0};
        std::atomic<bool> in_order{true};
    } reader{p.server, queued};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            Reader *r = static_cast<Reader *>(param);
            for (int n = 0; n < r->expected; n++) {
                NetMessage m;
                if (net_receive_frame(r->s, &m) != NET_RECEIVED_FRAME)
                    break;
                std::string text(reinterpret_cast<const char *>(m.payload), m.length);
                if (m.length != NET_MAX_PAYLOAD || std::atoi(text.c_str()) != n)
                    r->in_order = false;
                r->got++;
            }
            return 0;
        },
        &reader, 0, nullptr);
    ASSERT_TRUE(wait_until([&] {
        net_drain_outgoing(&t.s);
        return t.waiting() == 0 && t.s.connections[0].unsent_size == 0;
    }));
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(reader.got.load(), queued);
    EXPECT_TRUE(reader.in_order);
    EXPECT_FALSE(t.s.connections[0].broken);
}

TEST(NetQueue, RefusedMessagesAreLoggedAndNotQueued) {
    log_lines.clear();
    log_set_sink(capture, nullptr);
    Table t({INVALID_SOCKET});
    char big[NET_MAX_PAYLOAD + 1] = {};
    EXPECT_FALSE(net_queue_message(&t.s, 0, NET_MSG, big, nullptr, NET_MAX_PAYLOAD + 1));
    EXPECT_FALSE(net_queue_message(&t.s, 0, NET_MSG, big, nullptr, -1));
    EXPECT_TRUE(net_queue_message(&t.s, 0, NET_MSG, big, nullptr, NET_MAX_PAYLOAD));
    EXPECT_EQ(t.waiting(), 1);

    // A connection that lets 4,096 messages pile up is dropped.
    for (int i = 1; i < NET_MAX_QUEUED_PER_CONNECTION; i++)
        ASSERT_TRUE(net_queue_message(&t.s, 0, NET_MSG, big, nullptr, 1));
    EXPECT_FALSE(t.s.connections[0].broken);
    EXPECT_FALSE(net_queue_message(&t.s, 0, NET_MSG, big, nullptr, 1));
    EXPECT_TRUE(t.s.connections[0].broken);
    log_set_sink(nullptr, nullptr);
    EXPECT_EQ(log_lines.size(), 3u);
    net_drain_outgoing(&t.s);
    EXPECT_EQ(t.waiting(), 0);
}

TEST(NetQueue, ListOperations) {
    NetMessageList q;
    for (int i = 0; i < 3; i++)
        list_netmsg_append(&q)->type = static_cast<int16_t>(i + 1);
    EXPECT_EQ(q.first->value.length, 0);
    list_netmsg_remove_first(&q);
    EXPECT_EQ(q.first->value.type, 2);
    q.cursor = q.first;
    NetMessage *next = list_netmsg_remove_current(&q);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->type, 3);
    EXPECT_EQ(q.count, 1);
    list_netmsg_clear(&q);
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.first, nullptr);
}

// The receive side's count of failures in a row.
TEST(NetReceive, TheThirteenthFailureInARowQueuesALogout) {
    NetSession s;
    ReceiveSlot *slot = &s.receive_slots[0];
    slot->id = 2;
    slot->session = &s;
    auto logouts = [&] {
        std::lock_guard<std::mutex> g(s.incoming_lock);
        int n = 0;
        for (NetMessageNode *node = s.incoming.first; node; node = node->next)
            if (node->value.type == NET_LOGOUT) {
                EXPECT_TRUE(node->value.own);
                EXPECT_EQ(node->value.connection, 2);
                n++;
            }
        return n;
    };
    for (int i = 0; i < 12; i++)
        net_receive_failed(slot);
    EXPECT_EQ(logouts(), 0);
    // A good frame starts the count again.
    NetMessage frame;
    std::memset(&frame, 0, sizeof frame);
    frame.type = NET_MSG;
    ASSERT_TRUE(net_receive_append(slot, &frame));
    for (int i = 0; i < 12; i++)
        net_receive_failed(slot);
    EXPECT_EQ(logouts(), 0);
    net_receive_failed(slot);
    EXPECT_EQ(logouts(), 1);
    net_receive_failed(slot);
    EXPECT_EQ(logouts(), 2);   // and one more for every further failure
    // A slot told to stop queues nothing more.
    slot->stop = 1;
    net_receive_failed(slot);
    EXPECT_FALSE(net_receive_append(slot, &frame));
    EXPECT_EQ(logouts(), 2);
}

} // namespace

namespace {

TEST(NetReceive, FramesJoinedOrSplitOnTheStreamAreReadWhole) {
    Pair p;
    std::string two = RawPeer::frame(NET_MSG, "first") + RawPeer::frame(NET_GETSET_NAME, i32(3), "name1234");
    ASSERT_EQ(send(p.client, two.data(), static_cast<int>(two.size()), 0), static_cast<int>(two.size()));
    NetMessage m;
    ASSERT_EQ(net_receive_frame(p.server, &m), NET_RECEIVED_FRAME);
    EXPECT_EQ(text_of(m), "first");
    ASSERT_EQ(net_receive_frame(p.server, &m), NET_RECEIVED_FRAME);
    EXPECT_EQ(m.type, NET_GETSET_NAME);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m.tag), 8), "name1234");

    // One byte at a time, from another thread.
    struct Writer {
        SOCKET s;
        std::string bytes;
    } writer{p.client, RawPeer::frame(NET_MSG, std::string(480, 'z'))};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            Writer *w = static_cast<Writer *>(param);
            for (char c : w->bytes) {
                send(w->s, &c, 1, 0);
                Sleep(0);
            }
            return 0;
        },
        &writer, 0, nullptr);
    ASSERT_EQ(net_receive_frame(p.server, &m), NET_RECEIVED_FRAME);
    EXPECT_EQ(text_of(m), std::string(480, 'z'));
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// However the stream ends, the reader sees it end: also when a frame, or its
// length field, was cut short by the close.
TEST(NetReceive, EveryEndOfTheStreamIsSeenAsClosed) {
    struct Case {
        const char *what;
        std::string bytes;
    };
    const std::string whole = RawPeer::frame(NET_MSG, "whole");
    const std::vector<Case> cases = {
        {"nothing, then a close", ""},
        {"one byte of the length, then a close", std::string(1, '\x05')},
        {"a header without its payload", whole.substr(0, NET_FRAME_HEADER)},
        {"a frame missing its last byte", whole.substr(0, whole.size() - 1)},
        {"a length of 481", std::string("\xe1\x01", 2) + std::string(20, 'q')},
        {"a negative length", std::string("\xff\xff", 2) + std::string(20, 'q')},
    };
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        const std::string bytes = whole + c.bytes;
        ASSERT_EQ(send(p.client, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
        closesocket(p.client);
        p.client = INVALID_SOCKET;
        NetMessage m;
        ASSERT_EQ(net_receive_frame(p.server, &m), NET_RECEIVED_FRAME);
        EXPECT_EQ(text_of(m), "whole");
        EXPECT_EQ(net_receive_frame(p.server, &m), NET_RECEIVED_CLOSED);
    }
    log_set_sink(nullptr, nullptr);
}

TEST(NetReceive, StoppingAReceiverWakesJoinsAndClosesIt) {
    Pair p;
    NetSession s;
    {
        std::lock_guard<std::mutex> g(s.outgoing_lock);
        s.connections[0].socket = p.server;
        s.connection_count = 1;
    }
    p.server = INVALID_SOCKET;   // the receive slot owns it now
    ASSERT_TRUE(net_start_receive_thread(0, &s));
    const std::string f = RawPeer::frame(NET_MSG, "heard");
    ASSERT_EQ(send(p.client, f.data(), static_cast<int>(f.size()), 0), static_cast<int>(f.size()));
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(s.incoming_lock);
        return s.incoming.count == 1;
    }));
    // The thread now waits in its read; stopping it must not wait for data.
    net_stop_receiver(&s, 0);
    for (const ReceiveSlot &slot : s.receive_slots)
        EXPECT_EQ(slot.id.load(), -1);
    EXPECT_EQ(s.connections[0].socket, INVALID_SOCKET);
    char byte;
    EXPECT_EQ(recv(p.client, &byte, 1, 0), 0);   // its socket was closed
    std::lock_guard<std::mutex> g(s.incoming_lock);
    EXPECT_EQ(s.incoming.count, 1);   // a stopped receiver queues no LOGOUT
}

} // namespace
