// Sessions on 127.0.0.1 for the tests: a host on a free port, clients joining
// it, recorders of what each session delivers to the game, raw peers that
// speak frames by hand, and bounded waits.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_internal.h"
#include "net/net_session.h"
#include "platform/winsock.h"

namespace net_fixture {

// Waits until the condition holds, checking every millisecond, for at most
// the limit; true when it held. The limits are generous: a wait that runs out
// is a failure, not a slow machine.
inline bool wait_until(const std::function<bool()> &condition, int limit_ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        Sleep(1);
    }
    return true;
}

struct Delivered {
    std::string payload;
    std::string tag;
    int sender;
};

// What a session handed to the game, in order. on_message is a plain
// function, so each recorder index has its own.
struct Recorder {
    std::mutex lock;
    std::vector<Delivered> got;
    uint8_t answer = 1;
    // Microseconds the game takes over each message (a game slower to read
    // than a flood is to write).
    std::atomic<int> delay_us{0};
    // While set, the game takes nothing: every message is to be delivered
    // again later.
    std::atomic<bool> holding{false};
    // Deliveries begun (counted before the delay).
    std::atomic<int> entered{0};
    // While set, the game does not return from the message it was given: it
    // holds the session thread there until the test lets it go.
    std::atomic<bool> stalled{false};

    bool has(const std::string &payload, int sender = -99)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const Delivered &d : got)
            if (d.payload == payload && (sender == -99 || d.sender == sender))
                return true;
        return false;
    }
    int count(const std::string &payload)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const Delivered &d : got)
            n += d.payload == payload;
        return n;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
};

inline Recorder recorders[8];

template <int N>
uint8_t record_message(NetDelivery *d)
{
    Recorder &r = recorders[N];
    r.entered++;
    while (r.stalled)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (r.holding)
        return 0;
    if (const int us = r.delay_us.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    std::lock_guard<std::mutex> g(r.lock);
    if (r.answer == 0) {
        r.answer = 1;   // asks for it again once
        return 0;
    }
    r.got.push_back(Delivered{std::string(reinterpret_cast<const char *>(d->payload), d->length),
                              std::string(reinterpret_cast<const char *>(d->tag), NET_TAG_SIZE), d->sender});
    return 1;
}

inline NetMessageHandler record_handler(int n)
{
    static const NetMessageHandler handlers[8] = {record_message<0>, record_message<1>, record_message<2>,
                                                  record_message<3>, record_message<4>, record_message<5>,
                                                  record_message<6>, record_message<7>};
    return handlers[n];
}

// Session state read from the test thread takes the lock that guards it.
inline std::string name_of(NetSession *s, int player)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    return s->players[player].name;
}
inline int own_number(NetSession *s)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    return s->own_number;
}
inline int connection_count(NetSession *s)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    return s->connection_count;
}
inline int peer_number(NetSession *s, int connection)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    return s->connections[connection].peer_number;
}

// A host on 127.0.0.1 at a free port, and clients joined to it.
struct SessionGroup {
    std::vector<std::unique_ptr<NetSession>> sessions;

    SessionGroup()
    {
        for (Recorder &r : recorders) {
            std::lock_guard<std::mutex> g(r.lock);
            r.got.clear();
            r.answer = 1;
            r.delay_us = 0;
            r.holding = false;
            r.entered = 0;
            r.stalled = false;
        }
    }
    ~SessionGroup()
    {
        // A test that ended while it held a session thread lets it go.
        for (Recorder &r : recorders)
            r.stalled = false;
        for (auto &s : sessions)
            net_shutdown(s.get());
    }

    NetSession *make(int index)
    {
        sessions.emplace_back(new NetSession);
        NetSession *s = sessions.back().get();
        net_session_reset(s);
        s->listen_host = "127.0.0.1";
        s->port = 0;
        s->on_message = record_handler(index);
        return s;
    }

    NetSession *host(int slot_limit = NET_MAX_PLAYERS)
    {
        NetSession *h = make(0);
        h->slot_limit = slot_limit;
        EXPECT_TRUE(net_session_start(h, nullptr));
        EXPECT_NE(h->port, 0);
        return h;
    }

    // Starts a client and waits until the host has numbered it and its name
    // is set; the session is recorded by recorders[index].
    NetSession *join(NetSession *host, int index, const char *name)
    {
        NetSession *c = make(index);
        c->port = host->port;
        EXPECT_TRUE(net_session_start(c, "127.0.0.1"));
        EXPECT_TRUE(wait_until([&] { return net_set_name(c, name); }));
        return c;
    }
};

// A raw peer: a plain socket that writes and reads frames by hand.
struct RawPeer {
    SOCKET socket = INVALID_SOCKET;

    // A peer that may find nobody listening (a host on its way out) says so
    // in `connected` instead of failing the test.
    explicit RawPeer(int port, bool must_connect = true)
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        SOCKADDR_IN a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        connected = connect(socket, reinterpret_cast<SOCKADDR *>(&a), sizeof a) == 0;
        if (must_connect) {
            EXPECT_TRUE(connected);
        }
    }
    bool connected = false;
    // Takes over a socket made elsewhere.
    RawPeer(SOCKET adopted, bool) : socket(adopted) {}
    ~RawPeer() { close(); }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;
    void close()
    {
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        socket = INVALID_SOCKET;
    }

    // Writes the bytes whole; false when the stream would not take them.
    bool send_now(const std::string &bytes)
    {
        return winsock_send_whole(socket, bytes.data(), static_cast<int>(bytes.size()), 10000) ==
               static_cast<int>(bytes.size());
    }
    void write(const std::string &bytes)
    {
        ASSERT_EQ(winsock_send_whole(socket, bytes.data(), static_cast<int>(bytes.size()), 10000),
                  static_cast<int>(bytes.size()));
    }
    static std::string frame(int type, const std::string &payload = "", const char *tag = nullptr)
    {
        NetMessage m;
        std::memset(&m, 0, sizeof m);
        m.type = static_cast<int16_t>(type);
        m.length = static_cast<int16_t>(payload.size());
        std::memcpy(m.payload, payload.data(), payload.size());
        if (tag)
            std::memcpy(m.tag, tag, NET_TAG_SIZE);
        uint8_t out[NET_MAX_FRAME];
        int n = net_frame_encode(&m, out);
        return std::string(reinterpret_cast<char *>(out), n);
    }
    void send(int type, const std::string &payload = "", const char *tag = nullptr)
    {
        write(frame(type, payload, tag));
    }
    // Reads one frame; false when the stream ended or the limit passed.
    bool read(NetMessage *out, int limit_ms = 20000)
    {
        std::string bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        unsigned long on = 1;
        ioctlsocket(socket, FIONBIO, &on);
        for (;;) {
            size_t used = 0;
            if (net_frame_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), out, &used) ==
                NET_FRAME_OK)
                break;
            char c;
            int n = recv(socket, &c, 1, 0);
            if (n == 1) {
                bytes.push_back(c);
                continue;
            }
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || std::chrono::steady_clock::now() > end) {
                on = 0;
                ioctlsocket(socket, FIONBIO, &on);
                return false;
            }
            Sleep(1);
        }
        on = 0;
        ioctlsocket(socket, FIONBIO, &on);
        return true;
    }
    // Reads frames until one of the type arrives; false when none does.
    bool read_until(int type, NetMessage *out, int limit_ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!read(out, limit_ms))
                return false;
            if (out->type == type)
                return true;
        }
        return false;
    }
    // True once the other side has closed the stream (within the limit).
    bool closed_by_peer(int limit_ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        unsigned long on = 1;
        ioctlsocket(socket, FIONBIO, &on);
        char buffer[4096];
        for (;;) {
            int n = recv(socket, buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
                return true;   // reset
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (n < 0)
                Sleep(1);
        }
    }
};

// A raw listener on a loopback address (port 0: a free one) that lets the port be bound
// again while its connections live on.
struct RawListener {
    SOCKET socket = INVALID_SOCKET;
    int port = 0;

    explicit RawListener(int wanted, const char *address = "127.0.0.1")
    {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on);
        SOCKADDR_IN a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(wanted));
        a.sin_addr.s_addr = inet_addr(address);
        EXPECT_EQ(bind(socket, reinterpret_cast<SOCKADDR *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(socket, 5), 0);
        int length = sizeof a;
        EXPECT_EQ(getsockname(socket, reinterpret_cast<SOCKADDR *>(&a), &length), 0);
        port = ntohs(a.sin_port);
    }
    ~RawListener() { close(); }
    void close()
    {
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        socket = INVALID_SOCKET;
    }
    std::unique_ptr<RawPeer> accept_peer()
    {
        SOCKET s = accept(socket, nullptr, nullptr);
        EXPECT_NE(s, INVALID_SOCKET);
        return std::unique_ptr<RawPeer>(new RawPeer(s, true));
    }
    // Connections waiting to be accepted now, each closed at once.
    int pending()
    {
        unsigned long on = 1;
        ioctlsocket(socket, FIONBIO, &on);
        int n = 0;
        for (SOCKET s; (s = accept(socket, nullptr, nullptr)) != INVALID_SOCKET; n++)
            closesocket(s);
        on = 0;
        ioctlsocket(socket, FIONBIO, &on);
        return n;
    }
};

inline std::string i32(int32_t v)
{
    uint8_t b[4];
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        b[i] = static_cast<uint8_t>(u >> (8 * i));
    return std::string(reinterpret_cast<char *>(b), 4);
}

// One short visit to a host: a silent connection that closes after
// `close_after_ms`, and `visitor_after_ms` after it opened, a visitor that
// logs in, waits up to `number_limit_ms` for its number, names itself and
// closes at once with the host's messages unread. A host that may not listen
// (`must_connect` false) fails nothing.
struct Visit {
    bool host_listened = false;   // the silent connection was taken
    int32_t number = -1;          // the visitor's number; -1: it got none
};

inline Visit visit_and_leave(int port, int close_after_ms, int visitor_after_ms, int number_limit_ms,
                             bool must_connect = true)
{
    Visit v;
    RawPeer silent(port, must_connect);
    v.host_listened = silent.connected;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(close_after_ms));
        silent.close();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(visitor_after_ms));
    {
        RawPeer visitor(port, must_connect);
        NetMessage m;
        if (visitor.connected && visitor.send_now(RawPeer::frame(NET_LOGIN)) &&
            visitor.read_until(NET_GETSET_CONNECTION_NUMBER, &m, number_limit_ms)) {
            const int32_t number = net_get_i32(m.payload);
            char tag[NET_TAG_SIZE] = "visitor";
            if (visitor.send_now(RawPeer::frame(NET_GETSET_NAME, i32(number), tag)))
                v.number = number;
        }
    }
    closer.join();
    return v;
}

} // namespace net_fixture
