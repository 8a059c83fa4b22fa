// The session thread: the cycle, and the handling of every message type.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "net/net_internal.h"
#include "net/net_session.h"

namespace {

enum class Handled {
    done,       // remove the message
    again,      // on_message wants it later: to the tail, end the cycle
    end_cycle,  // remove it and end this cycle (a change of host follows)
};

constexpr DWORD kJoinInCycleMs = 2000;

int32_t arg(const NetMessage &m, int index)
{
    return net_get_i32(m.payload + 4 * index);
}

bool valid_player(int32_t p)
{
    return p >= 0 && p < NET_MAX_PLAYERS;
}

// A change of host that the host asks for is carried out only where this
// machine's own program has agreed to it: a client opens a listening socket
// as the new host only when its program lets it host (in direct mode it
// listens already), and moves only to the host it was started with (in
// direct mode it moves nowhere). Anything else would let one peer make a
// client take strangers' logins or connect wherever the peer names.
bool host_change_allowed(const NetSession *s, const NetMessage &m)
{
    if (s->direct_mode)
        return m.type == NET_SERVER_MIGRATED_HERE ||
               (m.length > 0 && std::memchr(m.payload, 0, static_cast<size_t>(m.length)) != nullptr);
    if (m.type == NET_SERVER_MIGRATED_HERE)
        return s->may_become_host != 0;
    const char *name = reinterpret_cast<const char *>(m.payload);
    return m.length > 0 && std::memchr(m.payload, 0, static_cast<size_t>(m.length)) != nullptr &&
           s->joined_host[0] != 0 && std::strcmp(name, s->joined_host) == 0;
}

// Length, role and mode checks a type needs before it is handled.
bool acceptable(const NetSession *s, const NetMessage &m)
{
    const bool host = s->is_host != 0;
    const bool from_host = !host && m.connection == 0;
    switch (m.type) {
    case NET_LOGIN:
    case NET_REQUEST_NAMES:
    case NET_WAIT_MESSAGE:
        return host;
    case NET_MSGTO:
    case NET_MSG_EXCEPT:
        return host && m.length >= 4;
    case NET_ALL_CONNECTED:
        return from_host;
    case NET_SERVER_MIGRATED_HERE:
    case NET_NEWSERVER:
        return from_host && host_change_allowed(s, m);
    case NET_GETSET_CONNECTION_NUMBER:
        return from_host && m.length >= 8;
    case NET_GETSET_NUMBER_OF_CONNECTED:
    case NET_DISABLE:
        return from_host && m.length >= 4;
    case NET_GETSET_CONNECTIONS:
        return from_host && s->direct_mode && m.length >= NET_PEER_LIST_SIZE;
    case NET_DATAS:
        return s->direct_mode != 0;
    case NET_RE_LOGIN:
        return m.length >= 8;
    case NET_GETSET_NAME:
    case NET_GETSET_STATUS:
        return m.length >= 4;
    case NET_MSG_DATAS_CSC:
    case NET_MSG:
        return true;
    default:
        return false;   // LOGOUT off the wire and unknown types
    }
}

// Caller holds incoming_lock: a login of connection c has been handled (taken
// or refused); it earns no more login time.
void login_handled_locked(NetSession *s, int c)
{
    for (ReceiveSlot &slot : s->receive_slots)
        if (slot.id.load() == c)
            slot.login_read_ms = -1;
}

// A refused change of host is logged once a session: a host that keeps
// asking cannot flood the log.
void note_refused_host_change(NetSession *s, const NetMessage &m)
{
    if ((m.type != NET_SERVER_MIGRATED_HERE && m.type != NET_NEWSERVER) || s->host_change_refused)
        return;
    s->host_change_refused = true;
    log_message("net", "refused a change of host (message %d): this machine was not set up to %s", m.type,
                m.type == NET_SERVER_MIGRATED_HERE ? "host" : "join that host");
}

// The message's data past its first `skip` bytes, as the game receives it.
void fill_delivery(const NetSession *s, const NetMessage &m, int skip, NetDelivery *d)
{
    d->tag = m.tag;
    d->length = m.length - skip;
    std::memcpy(d->payload, m.payload + skip, static_cast<size_t>(d->length));
    d->sender = s->connections[m.connection].peer_number;
    d->type = m.type;
    d->relay = 1;
}

// Hands a data message to the game: false when the game wants it again later.
// With relay, whether the game lets the message go on to the other players
// (a message without data goes on as it is).
bool deliver(NetSession *s, const NetMessage &m, int skip, bool *relay = nullptr)
{
    if (relay)
        *relay = true;
    if (!s->on_message || m.length - skip <= 0)
        return true;
    static thread_local NetDelivery d;
    fill_delivery(s, m, skip, &d);
    const bool taken = s->on_message(&d) != 0;
    if (relay)
        *relay = d.relay != 0;
    return taken;
}

// Whether the host's game lets a client's message that it does not take
// itself go on to the other players.
bool may_relay(NetSession *s, const NetMessage &m, int skip)
{
    if (!s->on_relay_check || m.length - skip <= 0)
        return true;
    static thread_local NetDelivery d;
    fill_delivery(s, m, skip, &d);
    return s->on_relay_check(&d) != 0;
}

// Removes queued messages of a connection that is gone and renumbers those of
// the connections behind it. keep is a node left alone (the one in hand).
// With origins (the outgoing queue), the origins are renumbered alike: traffic
// of a connection that is gone becomes nobody's.
void renumber_queue(NetMessageList *queue, int gone, int removed, NetMessageNode *keep, bool origins)
{
    for (NetMessageNode *node = queue->first; node;) {
        NetMessageNode *next = node->next;
        if (node != keep) {
            NetMessage &m = node->value;
            const int c = m.connection;
            if (c >= gone && c < gone + removed) {
                net_queue_unlink(queue, node);
                node = next;
                continue;
            }
            if (c >= gone + removed)
                m.connection = static_cast<int16_t>(c - removed);
            if (origins && m.origin >= gone)
                m.origin = static_cast<int16_t>(m.origin < gone + removed ? -1 : m.origin - removed);
        }
        node = next;
    }
}

// Takes connections [first, first + count) out of the table. Caller holds
// both locks. Their receive threads are told to stop; sockets without one are
// closed at once.
void remove_connections(NetSession *s, int first, int count, NetMessageNode *keep)
{
    for (int k = first; k < first + count; k++) {
        Connection &c = s->connections[k];
        if (!net_retire_receiver_locked(s, k) && c.socket != INVALID_SOCKET)
            closesocket(c.socket);
        c.socket = INVALID_SOCKET;
        net_connection_free_text(&c);
    }
    for (int k = first; k + count < s->connection_count; k++)
        s->connections[k] = s->connections[k + count];
    s->connection_count -= count;
    for (int k = s->connection_count; k < s->connection_count + count; k++) {
        std::memset(&s->connections[k], 0, sizeof(Connection));
        s->connections[k].socket = INVALID_SOCKET;
    }
    for (int i = 0; i < NET_RECEIVE_SLOTS; i++) {
        int id = s->receive_slots[i].id.load();
        if (id >= first + count)
            s->receive_slots[i].id = id - count;
    }
    // The gone connections' messages leave incoming below, with their counts.
    for (int k = first; k < NET_MAX_CONNECTIONS; k++)
        s->incoming_waiting[k] = k + count < NET_MAX_CONNECTIONS ? s->incoming_waiting[k + count] : 0;
    renumber_queue(&s->incoming, first, count, keep, false);
    renumber_queue(&s->outgoing, first, count, nullptr, true);
}

// A departure: the LOGOUT of connection c, which is the node in hand.
void depart(NetSession *s, int c, NetMessageNode *keep)
{
    int left = -1;
    {
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        if (c < 0 || c >= s->connection_count)
            return;
        const int p = s->connections[c].peer_number;
        // On the host only a client it numbered (LOGIN, or an allowed RE_LOGIN)
        // holds a player entry and counts: a connection that never logged in
        // takes nobody with it.
        const bool counted =
            valid_player(p) && (!s->is_host || (s->connections[c].logged_in && p > 0 && p < s->player_count));
        if (counted) {
            for (int i = p; i + 1 < NET_MAX_PLAYERS; i++)
                std::memcpy(s->players[i].name, s->players[i + 1].name, NET_NAME_SIZE);
            if (s->player_count > 0)
                s->player_count--;
        }
        remove_connections(s, c, 1, keep);
        bool moved[NET_MAX_CONNECTIONS] = {};
        if (counted) {
            // The players above p moved down one place.
            for (int k = 0; k < s->connection_count; k++) {
                Connection &o = s->connections[k];
                if (o.assigned_number > p) o.assigned_number--;
                if (o.local_number > p) o.local_number--;
                if (o.peer_number > p) {
                    o.peer_number--;
                    moved[k] = true;
                }
            }
        }
        if (!s->is_host) {
            s->host_lost = 1;
        } else if (counted && !s->direct_mode) {
            uint8_t payload[8];
            net_put_i32(payload, p);
            net_queue_to_all_locked(s, -1, NET_DISABLE, payload, nullptr, 4);
            // Each client that moved down learns its new number, after the
            // DISABLE, so it numbers itself as the host numbers it: the next
            // LOGIN gets a number that no client holds, whichever came first
            // of that LOGIN and this departure.
            for (int k = 0; k < s->connection_count; k++) {
                if (!moved[k])
                    continue;
                net_put_i32(payload, s->connections[k].peer_number);
                net_put_i32(payload + 4, s->own_number);
                net_queue_locked(s, k, NET_GETSET_CONNECTION_NUMBER, payload, nullptr, 8);
            }
        }
        if (counted && s->is_host)
            left = p;
    }
    // Outside outgoing_lock: the game's handler takes its own lock, which
    // comes before that one.
    if (left >= 0 && s->on_player_left)
        s->on_player_left(left);
}

// The player number given, -1 none.
int number_login_locked(NetSession *s, int c)
{
    Connection &conn = s->connections[c];
    const int n = s->player_count;
    if (conn.logged_in || !valid_player(n))
        return -1;
    conn.logged_in = true;
    conn.assigned_number = n;
    conn.peer_number = n;
    conn.local_number = s->own_number;
    uint8_t payload[NET_PEER_LIST_SIZE];
    net_put_i32(payload, n);
    net_put_i32(payload + 4, s->own_number);
    net_queue_locked(s, c, NET_GETSET_CONNECTION_NUMBER, payload, nullptr, 8);
    net_set_player_name(&s->players[n], NET_NAME_UNKNOWN, NET_NAME_SIZE - 1);
    s->players[n].ready = 1;
    net_put_i32(payload, n + 1);
    net_queue_to_all_locked(s, -1, NET_GETSET_NUMBER_OF_CONNECTED, payload, nullptr, 4);
    if (s->direct_mode) {
        std::memset(payload, 0, sizeof payload);
        net_put_i32(payload, n);
        for (int k = 0; k < n - 1 && k < NET_PEER_LIST_ENTRIES && k < s->connection_count; k++) {
            const char *text = s->connections[k].address_text;
            if (text)
                std::strncpy(reinterpret_cast<char *>(payload + 4 + 16 * k), text, 15);
            net_put_i32(payload + 132 + 4 * k, s->connections[k].peer_number);
        }
        net_queue_locked(s, c, NET_GETSET_CONNECTIONS, payload, nullptr, NET_PEER_LIST_SIZE);
    }
    s->player_count = n + 1;
    return n;
}

void handle_login(NetSession *s, int c)
{
    int numbered = -1;
    {
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        numbered = number_login_locked(s, c);
    }
    // Outside outgoing_lock: the game's handler takes its own lock, which
    // comes before that one.
    if (numbered >= 0 && s->is_host && s->on_player_numbered)
        s->on_player_numbered(numbered);
}

// RE_LOGIN brings back a player that this session counts already, on a new
// connection: on a host that became the host by a change of host (its clients
// come back to it), or between peers in direct mode. Anywhere else, or on a
// connection that has logged in already, it would give a number that was
// never counted, and that player's departure would count down someone else.
bool re_login_allowed(const NetSession *s, const Connection &conn, int32_t theirs)
{
    if (conn.logged_in)
        return false;
    if (s->direct_mode)
        return true;
    return s->is_host && s->host_changed && theirs > 0 && theirs < s->player_count;
}

void handle_re_login(NetSession *s, const NetMessage &m)
{
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    const int c = m.connection;
    int32_t mine = arg(m, 0);
    const int32_t theirs = arg(m, 1);
    if (mine == -1)
        mine = s->own_number;
    if (!valid_player(mine) || !valid_player(theirs) || theirs == s->own_number)
        return;
    for (int k = 0; k < s->connection_count; k++)
        if (k != c && s->connections[k].peer_number == theirs)
            return;
    Connection &conn = s->connections[c];
    if (!re_login_allowed(s, conn, theirs))
        return;
    conn.local_number = mine;
    conn.peer_number = theirs;
    conn.logged_in = true;
    uint8_t payload[8];
    net_put_i32(payload, theirs);
    net_put_i32(payload + 4, mine);
    net_queue_locked(s, c, NET_GETSET_CONNECTION_NUMBER, payload, nullptr, 8);
    s->players[theirs].ready = 1;
}

void handle_connection_number(NetSession *s, const NetMessage &m)
{
    const int32_t mine = arg(m, 0);
    const int32_t theirs = arg(m, 1);
    if (!valid_player(mine) || !valid_player(theirs))
        return;
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    Connection &conn = s->connections[m.connection];
    // A numbered client that the host moves down after a departure takes its
    // own entry along: it is the name it tells the host again.
    const int32_t before = s->own_number;
    if (s->numbered && before != mine && valid_player(before))
        s->players[mine] = s->players[before];
    s->own_number = mine;
    conn.assigned_number = mine;
    conn.local_number = mine;
    conn.peer_number = theirs;
    s->numbered = 1;
}

void handle_name(NetSession *s, const NetMessage &m)
{
    const int32_t p = arg(m, 0);
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    if (!valid_player(p) || (s->is_host && p != s->connections[m.connection].peer_number))
        return;
    char name[NET_TAG_SIZE + 1];
    std::memcpy(name, m.tag, NET_TAG_SIZE);
    name[NET_TAG_SIZE] = 0;
    net_set_player_name(&s->players[p], name, NET_TAG_SIZE);
    s->players[p].ready = 1;
    if (s->is_host)
        net_queue_to_all_locked(s, m.connection, NET_GETSET_NAME, m.payload, m.tag, m.length, m.connection);
}

// The host answers with the names it knows. A player whose name has not
// come yet is left out (the requester keeps asking for it, and the host
// relays the name when it arrives), so a client that never names itself holds
// up nobody else's ALL_CONNECTED.
void handle_request_names(NetSession *s, int c)
{
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    uint8_t payload[4];
    uint8_t tag[NET_TAG_SIZE];
    auto tell = [&](int p) {
        if (!valid_player(p) || std::strcmp(s->players[p].name, NET_NAME_UNKNOWN) == 0)
            return;
        net_put_i32(payload, p);
        net_name_tag(s->players[p].name, tag);
        net_queue_locked(s, c, NET_GETSET_NAME, payload, tag, 4, c);
    };
    for (int k = 0; k < s->connection_count; k++)
        if (k != c)
            tell(s->connections[k].peer_number);
    tell(s->own_number);
    net_queue_to_all_locked(s, -1, NET_ALL_CONNECTED, nullptr, nullptr, 0, c);
    s->all_connected = 1;
}

void handle_peer_list(NetSession *s, const NetMessage &m)
{
    const int32_t n = arg(m, 0);
    int own;
    {
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        own = s->own_number;
    }
    for (int k = 0; k < n - 1 && k < NET_PEER_LIST_ENTRIES; k++) {
        const uint8_t *text = m.payload + 4 + 16 * k;
        const int32_t number = net_get_i32(m.payload + 132 + 4 * k);
        if (!std::memchr(text, 0, 16) || !valid_player(number))
            continue;
        if (!net_connect_peer(reinterpret_cast<const char *>(text), s))
            continue;
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        Connection &conn = s->connections[s->connection_count - 1];
        conn.peer_number = number;
        conn.local_number = own;
        uint8_t payload[8];
        net_put_i32(payload, number);
        net_put_i32(payload + 4, own);
        net_queue_locked(s, s->connection_count - 1, NET_RE_LOGIN, payload, nullptr, 8);
    }
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    if (valid_player(own))
        s->players[own].ready = 1;
}

void handle_status(NetSession *s, const NetMessage &m)
{
    const int32_t p = arg(m, 0);
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    if (!valid_player(p) || (s->is_host && p != s->connections[m.connection].peer_number))
        return;
    s->players[p].ready = 1;
    if (!s->is_host)
        return;
    net_queue_to_all_locked(s, m.connection, NET_GETSET_STATUS, m.payload, nullptr, 4, m.connection);
    uint8_t payload[4];
    net_put_i32(payload, s->own_number);
    net_queue_locked(s, m.connection, NET_GETSET_STATUS, payload, nullptr, 4, m.connection);
}

void handle_disable(NetSession *s, const NetMessage &m)
{
    const int32_t p = arg(m, 0);
    if (!valid_player(p))
        return;
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    net_set_player_name(&s->players[p], NET_NAME_DISABLED, NET_NAME_SIZE - 1);
}

// Each connection counts once: the barrier follows a change of host, after
// which every client arrives on a new connection. A repeated WAIT MESSAGE is
// ignored, so no client can make the host pause again and again.
void handle_barrier(NetSession *s, int c)
{
    Connection &conn = s->connections[c];
    if (conn.at_barrier)
        return;
    conn.at_barrier = true;
    if (++s->barrier_count < s->connection_count)
        return;
    s->barrier_count = 0;
    Sleep(100);
    {
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        net_queue_to_all_locked(s, -1, NET_ALL_CONNECTED, nullptr, nullptr, 0);
    }
    Sleep(100);
}

// Relays a data message once, as MSG, to the chosen connections.
// Either all but one connection, or all but the excluded player's.
void relay_once(NetSession *s, NetMessage &m, int skip, int except_connection, bool by_player, int except_player)
{
    if (m.relayed)
        return;
    m.relayed = true;
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    for (int k = 0; k < s->connection_count; k++) {
        if (k == except_connection || (by_player && s->connections[k].peer_number == except_player))
            continue;
        net_queue_locked(s, k, NET_MSG, m.payload + skip, m.tag, m.length - skip, m.connection);
    }
}

Handled handle(NetSession *s, NetMessageNode *node)
{
    NetMessage &m = node->value;
    if (m.type == NET_LOGOUT) {
        if (m.own)
            depart(s, m.connection, node);
        return Handled::done;
    }
    if (m.type == NET_LOGIN || m.type == NET_RE_LOGIN)
        login_handled_locked(s, m.connection);
    if (m.connection < 0 || m.connection >= s->connection_count || !acceptable(s, m)) {
        note_refused_host_change(s, m);
        return Handled::done;
    }
    switch (m.type) {
    case NET_LOGIN:
        handle_login(s, m.connection);
        break;
    case NET_MSG_DATAS_CSC: {
        // The host relays what its game took from the sender, once taken, so
        // that a message it refuses reaches no other player.
        bool relay = false;
        if (!deliver(s, m, 0, &relay))
            return Handled::again;
        if (s->is_host && relay)
            relay_once(s, m, 0, m.connection, false, 0);
        return Handled::done;
    }
    case NET_SERVER_MIGRATED_HERE:
    case NET_NEWSERVER:
        s->host_change = m;
        s->host_change_pending = true;
        return Handled::end_cycle;
    case NET_RE_LOGIN:
        handle_re_login(s, m);
        break;
    case NET_GETSET_CONNECTION_NUMBER:
        handle_connection_number(s, m);
        break;
    case NET_GETSET_NAME:
        handle_name(s, m);
        break;
    case NET_GETSET_NUMBER_OF_CONNECTED: {
        const int32_t count = arg(m, 0);
        if (count >= 0 && count <= s->slot_limit && count <= NET_MAX_PLAYERS) {
            s->player_count = count;
            s->all_connected = 0;
            // A newcomer: its name and the new ALL_CONNECTED are asked for
            // soon again.
            s->name_request_pause = NET_NAME_REQUEST_PAUSE_MS;
            if (s->name_request_countdown > s->name_request_pause)
                s->name_request_countdown = s->name_request_pause;
        }
        break;
    }
    case NET_REQUEST_NAMES:
        handle_request_names(s, m.connection);
        break;
    case NET_MSGTO: {
        const int32_t target = arg(m, 0);
        if (!valid_player(target) || m.relayed || !may_relay(s, m, 4))
            break;
        m.relayed = true;
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        int k = net_connection_of_player_locked(s, target);
        if (k >= 0)
            net_queue_locked(s, k, NET_MSG, m.payload + 4, m.tag, m.length - 4, m.connection);
        break;
    }
    case NET_GETSET_CONNECTIONS:
        handle_peer_list(s, m);
        break;
    case NET_DATAS:
    case NET_MSG:
        return deliver(s, m, 0) ? Handled::done : Handled::again;
    case NET_ALL_CONNECTED:
        s->all_connected = 1;
        s->barrier_count = 0;
        break;
    case NET_GETSET_STATUS:
        handle_status(s, m);
        break;
    case NET_DISABLE:
        handle_disable(s, m);
        break;
    case NET_WAIT_MESSAGE:
        handle_barrier(s, m.connection);
        break;
    case NET_MSG_EXCEPT: {
        const int32_t excluded = arg(m, 0);
        if (excluded == 0) {
            // Not for the host's game, which still judges what goes on.
            if (may_relay(s, m, 4))
                relay_once(s, m, 4, -1, true, excluded);
            break;
        }
        bool relay = false;
        if (!deliver(s, m, 4, &relay))
            return Handled::again;
        if (relay)
            relay_once(s, m, 4, -1, true, excluded);
        return Handled::done;
    }
    default:
        break;
    }
    return Handled::done;
}

// The change of host taken from the queue, carried out outside incoming_lock:
// the old connections go (their threads joined, their sockets closed), then
// this machine listens as the new host or connects to the named one.
void change_host(NetSession *s)
{
    s->host_change_pending = false;
    const NetMessage m = s->host_change;
    const bool migrated = m.type == NET_SERVER_MIGRATED_HERE;
    int own_before;
    {
        std::lock_guard<std::mutex> in(s->incoming_lock);
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        if (s->connection_count < 1)
            return;
        own_before = s->own_number;
        // The names move down one place below, and this player's number with
        // them (the new host confirms it in its answer to RE_LOGIN).
        if (migrated)
            s->own_number = s->connections[0].local_number - 1;
        else if (!s->direct_mode && own_before > 0)
            s->own_number = own_before - 1;
        // Outside direct mode every old connection goes; in it, only the host's.
        const int gone = s->direct_mode ? 1 : s->connection_count;
        remove_connections(s, 0, gone, nullptr);
        for (int k = 0; k < s->connection_count; k++) {
            Connection &o = s->connections[k];
            o.assigned_number--;
            o.local_number--;
            o.peer_number--;
        }
        s->host_changed = 1;
        for (int i = 0; i + 1 < NET_MAX_PLAYERS; i++)
            std::memcpy(s->players[i].name, s->players[i + 1].name, NET_NAME_SIZE);
        if (migrated) {
            s->is_host = 1;
            if (s->player_count > 0)
                s->player_count--;
            for (int i = 0; i < s->player_count && i < NET_MAX_PLAYERS; i++)
                s->players[i].ready = 0;
            if (valid_player(s->own_number))
                s->players[s->own_number].ready = 1;
            if (!s->direct_mode)
                s->all_connected = 0;
        }
    }
    net_finish_stopped_receivers(s);
    if (migrated) {
        if (!s->direct_mode) {
            if (s->listen_socket != INVALID_SOCKET) {
                closesocket(s->listen_socket);
                s->listen_socket = INVALID_SOCKET;
            }
            net_listen(s);
        }
        if (s->on_became_host)
            s->on_became_host();
        s->barrier_count = 0;
        return;
    }
    if (!s->direct_mode) {
        const char *name = reinterpret_cast<const char *>(m.payload);
        if (net_connect(name, s)) {
            uint8_t payload[8];
            net_put_i32(payload, -1);
            net_put_i32(payload + 4, own_before - 1);
            net_queue_message(s, 0, NET_RE_LOGIN, payload, nullptr, 8);
        } else {
            log_message("net", "cannot reach the new host \"%s\"", name);
        }
    }
    {
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        if (s->player_count > 0)
            s->player_count--;
        s->is_host = 0;
        for (int i = 0; i < NET_MAX_PLAYERS; i++)
            s->players[i].ready = 0;
    }
    s->all_connected = 0;
    s->barrier_count = 1;
}

} // namespace

void net_handle_queued_messages(NetSession *s)
{
    NetMessageList &queue = s->incoming;
    // A bounded batch per cycle: the drain runs between batches, so a peer
    // flooding requests that are answered to every connection cannot fill an
    // honest connection's queue past its limit before anything is sent.
    int handled = 0;
    bool ended = false;
    while (queue.first && !s->stop && handled++ < NET_HANDLED_PER_CYCLE) {
        NetMessageNode *node = queue.first;
        // It stops waiting for its connection before it is handled: a
        // departure renumbers the connections and their counts.
        net_incoming_taken_locked(s, node->value);
        Handled h = handle(s, node);
        if (h == Handled::again) {
            // To the tail (a message alone stays where it is), waiting again.
            NetMessage later = node->value;
            list_remove_first(&queue);
            list_append(&queue, later);
            if (later.connection >= 0 && later.connection < NET_MAX_CONNECTIONS)
                s->incoming_waiting[later.connection]++;
            ended = true;
            break;
        }
        list_remove_first(&queue);
        if (h == Handled::end_cycle) {
            ended = true;
            break;
        }
    }
    s->incoming_count = queue.count;
    // A batch cut at its limit goes on in the next cycle at once.
    if (queue.first && !ended)
        net_wake(s);
}

void net_finish_stopped_receivers(NetSession *s)
{
    for (int i = 0; i < NET_RECEIVE_SLOTS; i++) {
        ReceiveSlot &slot = s->receive_slots[i];
        if (slot.id.load() != -2)
            continue;
        if (s->receiver_threads[i]) {
            if (WaitForSingleObject(s->receiver_threads[i], kJoinInCycleMs) != WAIT_OBJECT_0) {
                log_message("net", "receive thread %d has not ended yet", i);
                continue;
            }
            CloseHandle(s->receiver_threads[i]);
            s->receiver_threads[i] = nullptr;
        }
        if (s->receiver_sockets[i] != INVALID_SOCKET)
            closesocket(s->receiver_sockets[i]);
        s->receiver_sockets[i] = INVALID_SOCKET;
        slot.id = -1;
    }
}

void net_handle_incoming(NetSession *s)
{
    {
        std::lock_guard<std::mutex> guard(s->incoming_lock);
        net_handle_queued_messages(s);
    }
    net_finish_stopped_receivers(s);
    if (s->host_change_pending)
        change_host(s);
}

void net_accept_one(NetSession *s)
{
    if (s->listen_socket == INVALID_SOCKET)
        return;
    SOCKADDR_IN address;
    int length = sizeof address;
    const int k = s->connection_count;
    if (k + 1 >= s->slot_limit || k >= NET_MAX_CONNECTIONS)
        return;
    SOCKET socket = accept(s->listen_socket, reinterpret_cast<SOCKADDR *>(&address), &length);
    if (socket == INVALID_SOCKET)
        return;
    if (!net_start_receiver_on(s, k, socket)) {
        closesocket(socket);
        return;
    }
    net_set_no_delay(socket);
    {
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        net_connection_init(&s->connections[k], socket, address, s->own_number);
        s->connections[k].accepted = true;
        s->connections[k].accepted_ms = net_clock_ms();
        s->connection_count = k + 1;
    }
    s->all_connected = 0;
}

namespace {

// Caller holds incoming_lock, under which (or on the session thread, which
// calls this) slot ids change: the receive slot of connection k, null when it
// has none.
const ReceiveSlot *slot_of_locked(const NetSession *s, int k)
{
    for (const ReceiveSlot &slot : s->receive_slots)
        if (slot.id.load() == k)
            return &slot;
    return nullptr;
}

// Whether connection k's login time has run out: from when its receive
// thread began to read, and not while its first login waits to be handled.
bool login_late_locked(const NetSession *s, int k, int64_t now, int32_t limit)
{
    const ReceiveSlot *slot = slot_of_locked(s, k);
    if (!slot)
        return true;
    const int64_t listening = slot->listening_ms.load();
    return listening != 0 && now - listening > limit && slot->login_read_ms.load() <= 0;
}

} // namespace

void net_drop_late_logins(NetSession *s)
{
    const int64_t now = net_clock_ms();
    const int32_t limit = s->login_time_limit_ms.load();
    std::lock_guard<std::mutex> in(s->incoming_lock);
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    for (int k = 0; k < s->connection_count; k++) {
        Connection &c = s->connections[k];
        if (!c.accepted || c.logged_in || c.broken || now - c.accepted_ms <= limit)
            continue;
        if (!login_late_locked(s, k, now, limit))
            continue;
        log_message("net", "%s did not log in within %d ms: the connection is dropped",
                    c.address_text ? c.address_text : "a peer", limit);
        net_mark_broken_locked(s, k);
    }
}

void net_drop_stalled_frames(NetSession *s)
{
    const int64_t now = net_clock_ms();
    const int32_t limit = s->frame_time_limit_ms.load();
    // Slot ids change only under both locks: under outgoing_lock a slot's id
    // is its connection's.
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    for (const ReceiveSlot &slot : s->receive_slots) {
        const int k = slot.id.load();
        const int64_t started = slot.frame_started_ms.load();
        if (k < 0 || k >= s->connection_count || started == 0 || now - started <= limit ||
            s->connections[k].broken)
            continue;
        const Connection &c = s->connections[k];
        log_message("net", "%s did not finish a frame within %d ms: the connection is dropped",
                    c.address_text ? c.address_text : "a peer", limit);
        net_mark_broken_locked(s, k);
    }
}

void net_client_upkeep(NetSession *s)
{
    if (s->connection_count < 1)
        return;
    {
        std::lock_guard<std::mutex> guard(s->outgoing_lock);
        const Connection &host = s->connections[0];
        bool unknown = false;
        for (int i = 0; i < s->player_count && i < NET_MAX_PLAYERS; i++)
            if (std::strcmp(s->players[i].name, NET_NAME_UNKNOWN) == 0)
                unknown = true;
        bool waiting = false;
        if (unknown && s->name_request_countdown == 0)
            for (NetMessageNode *n = s->outgoing.first; n && !waiting; n = n->next)
                waiting = n->value.type == NET_REQUEST_NAMES;
        if (unknown && s->name_request_countdown == 0 && !waiting) {
            s->name_request_countdown = s->name_request_pause;
            s->name_request_pause = std::min(2 * s->name_request_pause, NET_NAME_REQUEST_PAUSE_MAX_MS);
            net_queue_locked(s, 0, NET_REQUEST_NAMES, nullptr, nullptr, 0);
            if (++s->name_requests > 2) {
                s->name_requests = 0;
                if (s->numbered && valid_player(host.local_number)) {
                    uint8_t payload[4];
                    uint8_t tag[NET_TAG_SIZE];
                    net_put_i32(payload, host.local_number);
                    net_name_tag(s->players[host.local_number].name, tag);
                    net_queue_locked(s, 0, NET_GETSET_NAME, payload, tag, 4);
                }
            }
        }
        bool anyone_ready = false;
        for (int i = 0; i < NET_MAX_PLAYERS; i++)
            anyone_ready = anyone_ready || s->players[i].ready;
        if (!anyone_ready && s->all_connected && valid_player(host.local_number)) {
            s->players[host.local_number].ready = 1;
            uint8_t payload[4];
            net_put_i32(payload, host.local_number);
            net_queue_locked(s, 0, NET_GETSET_STATUS, payload, nullptr, 4);
        }
    }
    if (s->barrier_count > 0 && !s->all_connected) {
        if (s->barrier_count == 1) {
            Sleep(100);
            net_queue_message(s, 0, NET_WAIT_MESSAGE, nullptr, nullptr, 0);
        }
        s->barrier_count = 0;
    }
}

void net_wait_for_work(NetSession *s)
{
    // Suspension of this thread takes effect here, as it did in a Sleep.
    win32_thread_checkpoint();
    std::unique_lock<std::mutex> lock(s->wake_lock);
    if (!s->wake_pending && !s->stop)
        s->wake_signal.wait_for(lock, std::chrono::milliseconds(1));
    s->wake_pending = false;
}

void net_session_cycle(NetSession *s)
{
    net_wait_for_work(s);
    // The countdown counts milliseconds, however often messages wake the
    // thread.
    const int64_t now = net_clock_ms();
    if (now > s->last_tick_ms) {
        const int64_t passed = now - s->last_tick_ms;
        s->name_request_countdown =
            passed >= s->name_request_countdown ? 0 : s->name_request_countdown - static_cast<int32_t>(passed);
        s->last_tick_ms = now;
    }
    net_drain_outgoing(s);
    if (s->is_host || s->direct_mode) {
        net_accept_one(s);
        net_drop_late_logins(s);
    }
    net_drop_stalled_frames(s);
    if (!s->is_host)
        net_client_upkeep(s);
    net_handle_incoming(s);
}

DWORD WINAPI net_session_thread(LPVOID param)
{
    NetSession *s = static_cast<NetSession *>(param);
    s->barrier_count = 0;
    s->last_tick_ms = net_clock_ms();
    while (!s->stop)
        net_session_cycle(s);
    return 0;
}
