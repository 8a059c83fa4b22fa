// libFuzzer target for the session's frame reader and message handling, with
// no socket: the input is a stream of steps, each a selector byte and then a
// frame. The selector picks the arrival connection, or makes the step a
// receive thread's LOGOUT or the arrival of a new connection instead. The
// first byte picks a host (with or without direct mode) or a client session.
// After every step the tables must still hold together.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/net_internal.h"
#include "net/net_session.h"
#include "support/fuzz_seeds.h"

namespace {

uint8_t take_or_leave(NetDelivery *d)
{
    // Declines a message whose first byte is odd, so re-delivery is covered.
    return (d->payload[0] & 1) ? 0 : 1;
}

void add_connection(NetSession *s, int peer)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    if (s->connection_count >= NET_MAX_CONNECTIONS)
        return;
    SOCKADDR_IN address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = 0x0100007f;
    Connection &c = s->connections[s->connection_count++];
    net_connection_init(&c, INVALID_SOCKET, address, s->own_number);
    if (peer >= 0 && s->is_host) {
        c.logged_in = true;
        c.assigned_number = peer;
        c.peer_number = peer;
    }
}

void check(NetSession *s)
{
    std::lock_guard<std::mutex> g(s->outgoing_lock);
    if (s->connection_count < 0 || s->connection_count > NET_MAX_CONNECTIONS)
        abort();
    if (s->player_count < 0 || s->player_count > NET_MAX_PLAYERS)
        abort();
    for (const PlayerEntry &p : s->players)
        if (!std::memchr(p.name, 0, NET_NAME_SIZE))
            abort();
    for (NetMessageNode *n = s->outgoing.first; n; n = n->next)
        if (n->value.length < 0 || n->value.length > NET_MAX_PAYLOAD)
            abort();
    // A host counts itself and every client it numbered, nobody else.
    if (s->is_host && !s->direct_mode) {
        int counted = 1;
        for (int k = 0; k < s->connection_count; k++)
            counted += s->connections[k].logged_in ? 1 : 0;
        if (counted != s->player_count)
            abort();
    }
}

FuzzSeeds make_seeds()
{
    auto frame = [](int type, std::vector<uint8_t> payload) {
        NetMessage m;
        std::memset(&m, 0, sizeof m);
        m.type = static_cast<int16_t>(type);
        m.length = static_cast<int16_t>(payload.size());
        if (!payload.empty())
            std::memcpy(m.payload, payload.data(), payload.size());
        uint8_t out[NET_MAX_FRAME];
        int n = net_frame_encode(&m, out);
        return std::vector<uint8_t>(out, out + n);
    };
    auto i32 = [](int32_t v) {
        std::vector<uint8_t> b(4);
        net_put_i32(b.data(), v);
        return b;
    };
    auto step = [](std::vector<uint8_t> &into, uint8_t selector, const std::vector<uint8_t> &f) {
        into.push_back(selector);
        into.insert(into.end(), f.begin(), f.end());
    };
    FuzzSeeds seeds;
    for (uint8_t mode : {0, 1, 2}) {
        std::vector<uint8_t> s = {mode};
        step(s, 0x10, frame(NET_LOGIN, {}));
        step(s, 0, frame(NET_LOGIN, {}));
        step(s, 1, frame(NET_GETSET_NAME, i32(2)));
        step(s, 0, frame(NET_REQUEST_NAMES, {}));
        step(s, 0, frame(NET_GETSET_CONNECTION_NUMBER, [&] { auto a = i32(1); auto b = i32(0); a.insert(a.end(), b.begin(), b.end()); return a; }()));
        step(s, 0, frame(NET_GETSET_NUMBER_OF_CONNECTED, i32(3)));
        step(s, 1, frame(NET_MSG_DATAS_CSC, {2, 3, 4}));
        step(s, 0, frame(NET_MSGTO, {1, 0, 0, 0, 9}));
        step(s, 1, frame(NET_MSG_EXCEPT, {0, 0, 0, 0, 8}));
        step(s, 2, frame(NET_WAIT_MESSAGE, {}));
        step(s, 0, frame(NET_GETSET_STATUS, i32(1)));
        step(s, 0, frame(NET_DISABLE, i32(1)));
        step(s, 0, frame(NET_NEWSERVER, {'a', 0}));
        step(s, 0x08, {});
        step(s, 0, frame(NET_MSG, {1}));
        seeds.push_back(s);
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    NetSession *s = new NetSession;
    s->on_message = take_or_leave;
    const int mode = data[0] % 3;   // 0 host, 1 host in direct mode, 2 client
    {
        std::lock_guard<std::mutex> g(s->outgoing_lock);
        s->is_host = mode < 2;
        s->direct_mode = mode == 1;
        s->own_number = mode < 2 ? 0 : 1;
        s->player_count = mode < 2 ? 3 : 2;
        for (int i = 0; i < 3; i++)
            net_set_player_name(&s->players[i], i == 2 ? NET_NAME_UNKNOWN : "someone", 127);
    }
    if (mode < 2) {
        add_connection(s, 1);
        add_connection(s, 2);
    } else {
        add_connection(s, -1);
        std::lock_guard<std::mutex> g(s->outgoing_lock);
        s->connections[0].peer_number = 0;
        s->connections[0].local_number = 1;
        s->numbered = 1;
    }
    size_t at = 1;
    for (int steps = 0; at < size && steps < 256; steps++) {
        const uint8_t selector = data[at++];
        NetMessage m;
        std::memset(&m, 0, sizeof m);
        if (selector & 0x10) {
            add_connection(s, -1);
            continue;
        }
        if (selector & 0x08) {
            m.type = NET_LOGOUT;
            m.own = true;
        } else {
            size_t used = 0;
            if (net_frame_decode(data + at, size - at, &m, &used) != NET_FRAME_OK)
                break;   // a receive thread ends its connection here
            at += used;
        }
        m.connection = static_cast<int16_t>(selector & 0x07);
        {
            std::lock_guard<std::mutex> in(s->incoming_lock);
            *list_netmsg_append(&s->incoming) = m;
            net_handle_queued_messages(s);
            // A change of host needs sockets; it is taken but not carried out.
            s->host_change_pending = false;
        }
        if (!s->is_host)
            net_client_upkeep(s);
        check(s);
        std::lock_guard<std::mutex> g(s->outgoing_lock);
        list_netmsg_clear(&s->outgoing);
        for (Connection &c : s->connections)
            c.queued = 0;
    }
    delete s;
    return 0;
}
