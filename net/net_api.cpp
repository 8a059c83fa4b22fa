// Starting and stopping the session, its sockets and receive threads, and the
// operations the game sends through.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "net/net_internal.h"
#include "net/net_session.h"

// The session that the overloads without a session argument, at the end of the file, work on.
NetSession net_session;
// 0 when no error is recorded, 1 when listening failed, 2 when a connect or the start of its
// receiver failed, 4 when the socket library could not be started. net_session_start clears it and
// later reads it to decide whether the start succeeded.
std::atomic<int32_t> net_error{0};
std::atomic<int32_t> net_error_2{0};
std::atomic<uint8_t> net_winsock_started{0};

const char NET_NAME_UNKNOWN[] = "UNKNOWN";
const char NET_NAME_DISABLED[] = "Disabled";

namespace {

constexpr int kListenBacklog = 5;
// The tag that net_send_all_except puts on its records, as its callers pass none.
const uint8_t kGameTag[NET_TAG_SIZE] = {'Q', 'O', 'V', 0, 'Q', 'O', 'V', 0};

void clear_connection(Connection *c)
{
    // This also zeroes address_text without freeing it, so a connection that owns a text needs
    // net_connection_free_text first, as net_session_start does.
    std::memset(c, 0, sizeof *c);
    c->socket = INVALID_SOCKET;
    // Zero is a real player number, that of the host, so an unassigned number has to be -1.
    c->assigned_number = -1;
    c->local_number = -1;
    c->peer_number = -1;
}

bool running(const NetSession *s)
{
    return s->running.load() != 0;
}

// Stops every receive thread and closes every socket of the session. Runs
// while the session thread does not.
void release_all(NetSession *s)
{
    {
        // Wherever both locks are held, incoming_lock is taken before outgoing_lock. Taking them
        // the other way round could deadlock with a thread that already holds the first.
        std::lock_guard<std::mutex> in(s->incoming_lock);
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        for (int i = 0; i < NET_RECEIVE_SLOTS; i++) {
            const int id = s->receive_slots[i].id.load();
            if (id < 0)
                continue;
            // Socket ownership moves to the receive slot here. Without this the loop further down
            // would close the same handle a second time.
            if (id < NET_MAX_CONNECTIONS && s->connections[id].socket == s->receiver_sockets[i])
                s->connections[id].socket = INVALID_SOCKET;   // the slot closes it
            net_retire_receiver_locked(s, id);
        }
    }
    // Both locks are released by now, because a receive thread may need incoming_lock in
    // net_receive_append or net_receive_queue_logout before it can end.
    net_finish_stopped_receivers(s);
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    // What is left are sockets that no receive slot took over, plus the address texts.
    for (int k = 0; k < NET_MAX_CONNECTIONS; k++) {
        Connection &c = s->connections[k];
        if (c.socket != INVALID_SOCKET)
            closesocket(c.socket);
        c.socket = INVALID_SOCKET;
        net_connection_free_text(&c);
    }
    if (s->listen_socket != INVALID_SOCKET)
        closesocket(s->listen_socket);
    s->listen_socket = INVALID_SOCKET;
}

} // namespace

// Builds an idle session: no socket is opened and no thread started. Port 1111 and the other
// settings can be changed before net_session_start, which keeps them.
NetSession::NetSession()
    : port(1111), high_priority(1), direct_mode(0), numbered(0), all_connected(0), running(0), player_count(0), incoming_count(0),
      slot_limit(NET_MAX_PLAYERS), thread_id(0), thread(nullptr), stop(0), on_message(nullptr),
      on_became_host(nullptr), on_player_left(nullptr), name_request_countdown(0), name_requests(0),
      name_request_pause(NET_NAME_REQUEST_PAUSE_MS),
      listen_socket(INVALID_SOCKET), own_number(0), connection_count(0), is_host(0), host_lost(0), host_changed(0),
      barrier_count(0), host_change_pending(false), listen_host(nullptr), may_become_host(0),
      host_change_refused(false),
      login_time_limit_ms(NET_LOGIN_TIME_LIMIT_MS), frame_time_limit_ms(NET_FRAME_TIME_LIMIT_MS),
      wake_pending(false), last_tick_ms(0)
{
    for (int i = 0; i < NET_RECEIVE_SLOTS; i++) {
        receiver_sockets[i] = INVALID_SOCKET;
        receiver_thread_ids[i] = 0;
        receiver_threads[i] = nullptr;
        ReceiveSlot &slot = receive_slots[i];
        // A slot id of 0 or more names the connection being read, -1 marks a free slot and -2 a
        // retired one whose thread has not been joined yet. Only -1 may be reused.
        slot.connection = -1;
        slot.stop = 0;
        slot.dropped = 0;
        slot.frame_started_ms = 0;
        slot.listening_ms = 0;
        slot.login_read_ms = 0;
        slot.id = -1;
        // A receive thread is handed nothing but the address of its slot and reaches the session
        // through this pointer.
        slot.session = this;
        slot.error_count = 0;
    }
    for (PlayerEntry &p : players) {
        net_set_player_name(&p, NET_NAME_UNKNOWN, NET_NAME_SIZE - 1);
        p.ready = 0;
    }
    std::memset(&listen_address, 0, sizeof listen_address);
    for (Connection &c : connections)
        clear_connection(&c);
    std::memset(local_host_name, 0, sizeof local_host_name);
    std::memset(&host_change, 0, sizeof host_change);
    std::memset(joined_host, 0, sizeof joined_host);
    std::memset(incoming_waiting, 0, sizeof incoming_waiting);
}

NetSession::~NetSession()
{
    // A session still running at exit keeps what its threads may touch.
    if (running.load())
        return;
    // The lists are cleared without their locks, so no thread of the session may be using them by
    // this point.
    list_clear(&outgoing);
    list_clear(&incoming);
    for (Connection &c : connections)
        net_connection_free_text(&c);
}

// ---- Helpers ----

int64_t net_clock_ms()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so differences between two
    // readings are reliable time spans. A single reading means nothing outside this process.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void net_wake(NetSession *s)
{
    {
        std::lock_guard<std::mutex> guard(s->wake_lock);
        if (s->wake_pending)
            return;   // the thread has been woken already
        // The flag keeps a wake that comes while the session thread is busy rather than waiting,
        // and it merges several wakes into one.
        s->wake_pending = true;
    }
    // Signalled after the lock is released, so that the woken thread does not at once block on it.
    s->wake_signal.notify_one();
}

void net_put_i32(uint8_t *p, int32_t v)
{
    // The bytes go out lowest first whatever the host's byte order: 300 becomes 44, 1, 0, 0, and
    // -1 becomes four times 255. Going through unsigned keeps the shifts well defined for negative
    // values.
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t net_get_i32(const uint8_t *p)
{
    // Each byte is widened to 32 unsigned bits before it is shifted; a promoted int would overflow
    // when a top byte of 128 or more moves up by 24.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void net_name_tag(const char *name, uint8_t tag[NET_TAG_SIZE])
{
    std::memset(tag, 0, NET_TAG_SIZE);
    // A name of NET_TAG_SIZE characters or more fills the tag without a terminator, so a tag must
    // not be handled as a C string.
    for (int i = 0; i < NET_TAG_SIZE && name[i]; i++)
        tag[i] = static_cast<uint8_t>(name[i]);
}

void net_set_player_name(PlayerEntry *player, const char *name, size_t max_chars)
{
    size_t n = 0;
    // The limits are tested before name[n] is read, so a source without a terminator is fine as
    // long as max_chars characters can be read.
    while (n < max_chars && n + 1 < NET_NAME_SIZE && name[n])
        n++;
    std::memcpy(player->name, name, n);
    // n is at most NET_NAME_SIZE - 1, so at least one zero follows the name. Clearing the whole
    // tail also removes the rest of a longer earlier name.
    std::memset(player->name + n, 0, NET_NAME_SIZE - n);
}

void net_connection_init(Connection *c, SOCKET socket, const SOCKADDR_IN &address, int own_number)
{
    // The old text pointer is lost here, so the entry must not own an address text when it is
    // passed in.
    clear_connection(c);
    c->address = address;
    c->socket = socket;
    c->local_number = own_number;
    c->last_progress_ms = net_clock_ms();
    c->address_text = new char[64];
    // The address is kept in network byte order, so its bytes in memory are already in the order
    // of the dotted notation. The longest text, 15 characters, fits easily.
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&address.sin_addr.s_addr);
    std::snprintf(c->address_text, 64, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

void net_set_no_delay(SOCKET socket_)
{
    // Turns off the delay that TCP uses to gather small writes, so short frames leave at once. The
    // result is ignored, because the connection works without the option too.
    int on = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

void net_connection_free_text(Connection *c)
{
    delete[] c->address_text;
    c->address_text = nullptr;
}

// Caller holds outgoing_lock. An except_connection of -1 matches no index, so the message is
// queued for every connection.
void net_queue_to_all_locked(NetSession *s, int except_connection, int type, const void *payload, const void *tag,
                             int length, int origin)
{
    for (int k = 0; k < s->connection_count; k++)
        if (k != except_connection)
            net_queue_locked(s, k, type, payload, tag, length, origin);
}

int net_connection_of_player_locked(const NetSession *s, int player)
{
    // Connections without a player number carry -1 as peer_number, so without this test a search
    // for -1 would find one of them.
    if (player < 0)
        return -1;
    for (int k = 0; k < s->connection_count; k++)
        if (s->connections[k].peer_number == player)
            return k;
    return -1;
}

// ---- Start-up, reset, start ----

bool net_startup()
{
    net_winsock_started = 1;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0 || data.wVersion != MAKEWORD(1, 1)) {
        // Also needed when the start-up itself succeeded but offered another version than 1.1, as
        // that success has to be undone.
        WSACleanup();
        net_error = 4;
        net_error_2 = 4;
        net_winsock_started = 0;
        log_message("net", "the socket library cannot be started");
        return false;
    }
    return true;
}

// Puts the settings back to their defaults and empties the queues, but ends no thread and closes
// no socket, so it belongs after net_shutdown. Settings such as port or direct_mode have to be
// made after this call, not before.
void net_session_reset(NetSession *s)
{
    s->port = 1111;
    s->high_priority = 1;
    s->direct_mode = 0;
    s->may_become_host = 0;
    s->numbered = 0;
    s->all_connected = 0;
    s->running = 0;
    {
        std::lock_guard<std::mutex> in(s->incoming_lock);
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        list_netmsg_clear(&s->outgoing);
        list_netmsg_clear(&s->incoming);
        s->incoming_count = 0;
        // The waiting counters describe the messages in incoming and have to drop to zero together
        // with the list. Stale counts would make incoming_full_locked report a full queue too
        // early.
        std::memset(s->incoming_waiting, 0, sizeof s->incoming_waiting);
        s->slot_limit = NET_MAX_PLAYERS;
        s->connection_count = 0;
        s->is_host = 0;
        for (ReceiveSlot &slot : s->receive_slots) {
            // A slot whose thread has not been joined stays taken.
            if (slot.id.load() == -2)
                continue;
            slot.stop = 0;
            slot.id = -1;
        }
    }
    s->stop = 0;
    s->host_lost = 0;
    s->host_changed = 0;
    s->login_time_limit_ms = NET_LOGIN_TIME_LIMIT_MS;
    s->frame_time_limit_ms = NET_FRAME_TIME_LIMIT_MS;
    net_winsock_started = 0;
}

// A null host_name starts a host, which listens; a name starts a client, which connects and queues
// its LOGIN. All state of an earlier session is cleared before the first socket is opened, and the
// session thread is created last, when the tables and sockets are in place.
bool net_session_start(NetSession *s, const char *host_name)
{
    s->host_lost = 0;
    s->host_changed = 0;
    net_error = 0;
    s->all_connected = 0;
    s->host_change_pending = false;
    s->host_change_refused = false;
    std::snprintf(s->joined_host, sizeof s->joined_host, "%s", host_name ? host_name : "");
    s->barrier_count = 0;
    s->name_request_countdown = 0;
    s->name_requests = 0;
    s->name_request_pause = NET_NAME_REQUEST_PAUSE_MS;
    {
        std::lock_guard<std::mutex> in(s->incoming_lock);
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        // A limit set by the caller is kept when it lies in 1 to NET_MAX_PLAYERS; other values
        // mean the maximum.
        if (s->slot_limit < 1 || s->slot_limit > NET_MAX_PLAYERS)
            s->slot_limit = NET_MAX_PLAYERS;
        for (ReceiveSlot &slot : s->receive_slots) {
            // A retired slot still belongs to a thread that has not been joined. Freeing it here
            // would let a new connection overwrite what that thread reads.
            if (slot.id.load() == -2)
                continue;
            slot.stop = 0;
            slot.id = -1;
            slot.session = s;
        }
        list_netmsg_clear(&s->outgoing);
        list_netmsg_clear(&s->incoming);
        s->incoming_count = 0;
        std::memset(s->incoming_waiting, 0, sizeof s->incoming_waiting);
        for (int i = 0; i < s->slot_limit; i++) {
            net_set_player_name(&s->players[i], NET_NAME_UNKNOWN, NET_NAME_SIZE - 1);
            s->players[i].ready = 0;
        }
        for (Connection &c : s->connections) {
            net_connection_free_text(&c);
            clear_connection(&c);
        }
        s->connection_count = 0;
    }
    s->stop = 0;
    s->numbered = 0;

    bool ok;
    if (!host_name) {
        {
            std::lock_guard<std::mutex> out(s->outgoing_lock);
            // The host is player 0 of its own session and ready from the start, so the count
            // begins at 1. A client begins at 0.
            s->player_count = 1;
            s->is_host = 1;
            s->own_number = 0;
            s->players[0].ready = 1;
        }
        ok = net_listen(s);
        s->all_connected = 1;
    } else {
        {
            std::lock_guard<std::mutex> out(s->outgoing_lock);
            s->player_count = 0;
            s->own_number = 0;
            s->is_host = 0;
        }
        ok = net_connect(host_name, s);
        // In direct mode messages go straight between players instead of through the host, so a
        // client opens a listening socket as well.
        if (ok && s->direct_mode)
            ok = net_listen(s);
        // Queued while no session thread exists yet and after the lists were emptied, so the LOGIN
        // stands at the head of the outgoing queue.
        net_queue_message(s, 0, NET_LOGIN, nullptr, nullptr, 0);
    }
    // net_error was cleared at the top, so a non-zero value here reports a failure since then,
    // even where the calls returned true.
    if (ok && net_error == 0) {
        s->thread = CreateThread(nullptr, 0, net_session_thread, s, 0, &s->thread_id);
        if (s->thread && s->high_priority)
            SetThreadPriority(s->thread, THREAD_PRIORITY_HIGHEST);
    }
    const bool result = ok && net_error == 0 && s->thread;
    if (!result)
        release_all(s);   // a half-made start leaves no thread or socket behind
    // Set only after the thread exists. Until then net_send_to, net_send_all_except and
    // net_broadcast return without queuing anything.
    s->running = result ? 1 : 0;
    return result;
}

// ---- Addresses, listening, connecting ----

bool net_resolve_address(const char *name, int port, SOCKADDR_IN *address)
{
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    if (!name) {
        // Without a name the address stands for all local interfaces, which is what net_listen
        // gets when listen_host is null.
        address->sin_addr.s_addr = INADDR_ANY;
        return true;
    }
    // Dotted addresses are converted directly; only text that is not one goes through the slower
    // name lookup.
    uint32_t ip = inet_addr(name);
    if (ip == INADDR_NONE) {
        ADDRINFOA hints;
        std::memset(&hints, 0, sizeof hints);
        // Restricting the lookup to IPv4 is what allows the first result to be copied as a
        // SOCKADDR_IN below.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        ADDRINFOA *found = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
            return false;
        SOCKADDR_IN in;
        // Copied out before freeaddrinfo releases the list. Only the first address found is used.
        std::memcpy(&in, found->ai_addr, sizeof in);
        freeaddrinfo(found);
        ip = in.sin_addr.s_addr;
    }
    if (ip == INADDR_NONE)
        return false;
    address->sin_addr.s_addr = ip;
    return true;
}

bool net_listen(NetSession *s)
{
    SOCKET socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == INVALID_SOCKET)
        return false;
    int on = 1;
    // The option affects bind and therefore has to be set before it.
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on);
    if (!net_resolve_address(s->listen_host, s->port, &s->listen_address) ||
        bind(socket_, reinterpret_cast<const SOCKADDR *>(&s->listen_address), sizeof s->listen_address) != 0 ||
        listen(socket_, kListenBacklog) != 0) {
        // The error code is read before closesocket, which could replace it.
        log_message("net", "cannot listen on port %d (error %d)", s->port, WSAGetLastError());
        net_error = 1;
        closesocket(socket_);
        return false;
    }
    // Port 0 lets the system choose a free port. The chosen number is read back so that s->port
    // holds the one that peers have to use.
    if (s->port == 0) {
        SOCKADDR_IN bound;
        int length = sizeof bound;
        if (getsockname(socket_, reinterpret_cast<SOCKADDR *>(&bound), &length) == 0)
            s->port = ntohs(bound.sin_port);
    }
    gethostname(s->local_host_name, static_cast<int>(sizeof s->local_host_name));
    // A non-blocking listening socket makes accept return at once when nobody is waiting, so the
    // thread that polls it can go on with its other work.
    unsigned long non_blocking = 1;
    ioctlsocket(socket_, FIONBIO, &non_blocking);
    // Stored only after everything that can fail, so the session never holds a listening socket
    // that was closed on an error path.
    s->listen_socket = socket_;
    return true;
}

namespace {

// Resolves and connects a new socket; INVALID_SOCKET (net_error 2 when the
// connect itself failed) otherwise.
SOCKET connect_to(const SOCKADDR_IN &address)
{
    SOCKET socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == INVALID_SOCKET)
        return INVALID_SOCKET;
    // The socket is still blocking here, so the call returns only when the peer answers or the
    // system gives up.
    if (connect(socket_, reinterpret_cast<const SOCKADDR *>(&address), sizeof address) != 0) {
        net_error = 2;
        closesocket(socket_);
        return INVALID_SOCKET;
    }
    net_set_no_delay(socket_);
    return socket_;
}

// Takes a connected socket into the table as the next connection.
bool add_connected(NetSession *s, int k, SOCKET socket_, const SOCKADDR_IN &address, const char *text)
{
    // The receiver may run before the table entry below is filled in. That works because the
    // thread takes its socket from receiver_sockets and not from the connection. If it cannot
    // start, the socket is closed here, so callers do not close it themselves.
    if (!net_start_receiver_on(s, k, socket_)) {
        net_error = 2;
        closesocket(socket_);
        return false;
    }
    gethostname(s->local_host_name, static_cast<int>(sizeof s->local_host_name));
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    Connection &c = s->connections[k];
    clear_connection(&c);
    c.address = address;
    c.socket = socket_;
    c.last_progress_ms = net_clock_ms();
    c.address_text = new char[512];
    std::snprintf(c.address_text, 512, "%s", text);
    // The count only grows: net_connect has already set it to 1 for index 0, while a peer taken in
    // at index 3 raises it from 3 to 4.
    if (s->connection_count < k + 1)
        s->connection_count = k + 1;
    return true;
}

} // namespace

bool net_connect(const char *host_name, NetSession *s)
{
    SOCKADDR_IN address;
    if (!host_name || !net_resolve_address(host_name, s->port, &address)) {
        log_message("net", "cannot resolve the host name \"%s\"", host_name ? host_name : "");
        return false;
    }
    {
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        net_connection_free_text(&s->connections[0]);
        clear_connection(&s->connections[0]);
        s->connections[0].address = address;
        // The host always gets index 0 on the client side, and the functions that send to the host
        // rely on that.
        s->connection_count = 1;
    }
    SOCKET socket_ = connect_to(address);
    if (socket_ == INVALID_SOCKET) {
        log_message("net", "cannot connect to \"%s\" on port %d (error %d)", host_name, s->port, WSAGetLastError());
        return false;
    }
    return add_connected(s, 0, socket_, address, host_name);
}

bool net_connect_peer(const char *address_text, NetSession *s)
{
    // The next free index is the present count, so a failed attempt leaves the table as it was and
    // the index can be tried again.
    const int k = s->connection_count;
    SOCKADDR_IN address;
    if (k >= NET_MAX_CONNECTIONS || !net_resolve_address(address_text, s->port, &address))
        return false;
    SOCKET socket_ = connect_to(address);
    if (socket_ == INVALID_SOCKET)
        return false;
    return add_connected(s, k, socket_, address, address_text);
}

// ---- Receive threads ----

bool net_start_receiver_on(NetSession *s, int connection, SOCKET socket_)
{
    for (int i = 0; i < NET_RECEIVE_SLOTS; i++) {
        ReceiveSlot &slot = s->receive_slots[i];
        // A slot with -2 is passed over as well, because its old thread may still be reading it.
        if (slot.id.load() != -1)
            continue;
        slot.connection = connection;
        slot.stop = 0;
        slot.dropped = 0;
        slot.frame_started_ms = 0;
        slot.listening_ms = 0;
        slot.login_read_ms = 0;
        slot.session = s;
        slot.error_count = 0;
        slot.id = connection;
        // Has to be stored before the thread is created, since the thread copies its socket from
        // here as one of its first steps.
        s->receiver_sockets[i] = socket_;
        s->receiver_threads[i] = CreateThread(nullptr, 0, net_receive_thread, &slot, 0, &s->receiver_thread_ids[i]);
        if (!s->receiver_threads[i]) {
            // Gives the slot back. The socket itself stays open and remains the caller's to close.
            slot.id = -1;
            s->receiver_sockets[i] = INVALID_SOCKET;
            return false;
        }
        if (s->high_priority)
            SetThreadPriority(s->receiver_threads[i], THREAD_PRIORITY_HIGHEST);
        return true;
    }
    log_message("net", "no free receive slot for connection %d", connection);
    return false;
}

bool net_start_receive_thread(int connection, NetSession *s)
{
    if (connection < 0 || connection >= NET_MAX_CONNECTIONS)
        return false;
    return net_start_receiver_on(s, connection, s->connections[connection].socket);
}

bool net_retire_receiver_locked(NetSession *s, int connection)
{
    for (int i = 0; i < NET_RECEIVE_SLOTS; i++) {
        ReceiveSlot &slot = s->receive_slots[i];
        if (slot.id.load() != connection)
            continue;
        // The flag is raised before the shutdown wakes the thread, so that it finds the flag set
        // and ends without queuing a LOGOUT for a connection the session is ending itself.
        slot.stop = 1;
        // The shutdown makes a blocked recv return while the handle stays valid. Closing it at
        // this point could let the system give the same number to a new socket while the thread
        // still uses it.
        if (s->receiver_sockets[i] != INVALID_SOCKET)
            shutdown(s->receiver_sockets[i], SD_BOTH);
        // From now on a search by connection number no longer finds the slot, so the connection
        // index can get another receiver before the old thread has ended.
        slot.id = -2;
        return true;
    }
    return false;
}

void net_stop_receiver(NetSession *s, int connection)
{
    bool found;
    {
        std::lock_guard<std::mutex> in(s->incoming_lock);
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        found = net_retire_receiver_locked(s, connection);
        // The slot closes the socket once its thread has ended.
        if (found && connection >= 0 && connection < NET_MAX_CONNECTIONS)
            s->connections[connection].socket = INVALID_SOCKET;
    }
    // Done outside the block above so that neither lock is held while the thread ends.
    if (found)
        net_finish_stopped_receivers(s);
}

namespace {

// Reads until `bytes` holds `want` bytes, `have` of them there already;
// false when the stream ends or fails first.
bool read_up_to(SOCKET s, uint8_t *bytes, int have, int want)
{
    while (have < want) {
        // TCP may deliver any part of what was asked for. With 1 of 2 bytes present the call asks
        // for the 1 that is missing. A result of 0 is the end of the stream, a negative one an
        // error.
        const int n = recv(s, reinterpret_cast<char *>(bytes) + have, want - have, 0);
        if (n <= 0)
            return false;
        have += n;
    }
    return true;
}

} // namespace

namespace {

// Marks the frame being read from its first byte until it ends, however it
// ends.
struct FrameTiming {
    std::atomic<int64_t> *started;
    explicit FrameTiming(std::atomic<int64_t> *s) : started(s) {}
    // Runs on every return path of net_receive_frame, so a started time other than 0 means that a
    // frame is half read right now.
    ~FrameTiming()
    {
        if (started)
            started->store(0);
    }
    void begin()
    {
        if (started)
            started->store(net_clock_ms());
    }
};

} // namespace

NetReceiveResult net_receive_frame(SOCKET s, NetMessage *out, std::atomic<int64_t> *started)
{
    FrameTiming timing(started);
    uint8_t frame[NET_MAX_FRAME];
    // The length field is read, not peeked at: a peek that finds one byte
    // cannot tell a frame still arriving from a stream that ends after that
    // byte, and would report "not yet" for ever. A blocking read waits for the
    // rest or sees the end.
    const int first = recv(s, reinterpret_cast<char *>(frame), 2, 0);
    // An error before the first byte has taken nothing from the stream, so the caller may try
    // again. After that byte each failure counts as closed, because the start of the next frame
    // could no longer be found.
    if (first < 0)
        return NET_RECEIVED_ERROR;
    if (first == 0)
        return NET_RECEIVED_CLOSED;
    // The clock starts after the first byte has arrived, so a quiet connection that sends nothing
    // is not measured as a slow frame.
    timing.begin();
    if (!read_up_to(s, frame, first, 2))
        return NET_RECEIVED_CLOSED;   // the stream ends inside a frame
    const int16_t length = net_frame_length(frame);
    // The length is signed 16-bit and comes from the peer, so negative values are possible. It is
    // checked before it determines how many bytes are read into frame.
    if (length < 0 || length > NET_MAX_PAYLOAD) {
        log_message("net", "a peer sent a frame of %d bytes (at most %d): the connection is dropped", length,
                    NET_MAX_PAYLOAD);
        return NET_RECEIVED_CLOSED;
    }
    const int total = NET_FRAME_HEADER + length;
    // Two bytes are already there, so this fetches the rest of the header and the payload. With a
    // length of 10 the frame is NET_FRAME_HEADER + 10 bytes long.
    if (!read_up_to(s, frame, 2, total))
        return NET_RECEIVED_CLOSED;
    size_t used = 0;
    return net_frame_decode(frame, static_cast<size_t>(total), out, &used) == NET_FRAME_OK ? NET_RECEIVED_FRAME
                                                                                          : NET_RECEIVED_CLOSED;
}

namespace {

// Caller holds incoming_lock. Appends a message to incoming for a connection
// and counts it as waiting for that connection.
NetMessage *append_incoming_locked(NetSession *s, int connection)
{
    NetMessage *m = list_netmsg_append(&s->incoming);
    s->incoming_count = s->incoming.count;
    m->connection = static_cast<int16_t>(connection);
    // Each increment is matched by net_incoming_taken_locked when the message is taken out, or by
    // the reset to zero when a client is dropped.
    if (connection >= 0 && connection < NET_MAX_CONNECTIONS)
        s->incoming_waiting[connection]++;
    return m;
}

bool incoming_full_locked(const NetSession *s, int connection)
{
    return connection >= 0 && connection < NET_MAX_CONNECTIONS &&
           s->incoming_waiting[connection] >= NET_MAX_WAITING_PER_CONNECTION;
}

// Caller holds incoming_lock: a host gives up a client that sends faster
// than it handles, and what it sent that still waits goes unhandled. Its
// receive thread queues the LOGOUT.
void drop_flooding_client_locked(NetSession *s, int connection)
{
    {
        // incoming_lock is held already, so this keeps the common order of the two locks.
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        // A connection already marked broken is left alone, so it is neither logged nor marked a
        // second time.
        if (connection < 0 || connection >= s->connection_count || s->connections[connection].broken)
            return;
        log_message("net", "connection %d has %d messages waiting to be handled: it sends faster than this host "
                           "handles them and is dropped",
                    connection, NET_MAX_WAITING_PER_CONNECTION);
        net_mark_broken_locked(s, connection);
    }
    for (NetMessageNode *node = s->incoming.first; node;) {
        // The successor is saved first, since the node must not be read after it has been
        // unlinked.
        NetMessageNode *next = node->next;
        if (node->value.connection == connection)
            net_queue_unlink(&s->incoming, node);
        node = next;
    }
    // Unlinking does not go through net_incoming_taken_locked, so the counter is corrected in one
    // step here.
    s->incoming_waiting[connection] = 0;
    s->incoming_count = s->incoming.count;
}

} // namespace

void net_incoming_taken_locked(NetSession *s, const NetMessage &m)
{
    if (m.connection >= 0 && m.connection < NET_MAX_CONNECTIONS && s->incoming_waiting[m.connection] > 0)
        s->incoming_waiting[m.connection]--;
}

bool net_receive_append(ReceiveSlot *slot, const NetMessage *message)
{
    NetSession *s = slot->session;
    for (;;) {
        {
            // The lock is taken anew on each round and released before the sleep; otherwise the
            // session thread could not take messages out and the wait would never end.
            std::lock_guard<std::mutex> in(s->incoming_lock);
            if (slot->stop)
                return false;
            const int id = slot->id.load();
            if (!incoming_full_locked(s, id)) {
                NetMessage *m = append_incoming_locked(s, id);
                *m = *message;
                // The copy replaced the connection number that append_incoming_locked had set, so
                // it is written again. The number comes from the slot, not from the message.
                m->connection = static_cast<int16_t>(id);
                m->own = false;
                m->relayed = false;
                // A delivered frame ends a run of errors, so net_receive_failed counts only
                // failures in a row.
                slot->error_count = 0;
                net_wake(s);
                return true;
            }
            if (s->is_host) {
                drop_flooding_client_locked(s, id);
                // The result is true although the message was discarded: false is kept for a
                // stopped slot, where the thread has to end without a LOGOUT.
                return true;
            }
        }
        // A client waits until its session thread has handled some of what
        // its host sent; the host is never given up for what it sends.
        if (slot->dropped)
            return true;
        // While the thread waits here it does not read its socket, so the buffers fill up and TCP
        // itself slows the sender down.
        Sleep(1);
    }
}

void net_receive_queue_logout(ReceiveSlot *slot)
{
    NetSession *s = slot->session;
    std::lock_guard<std::mutex> in(s->incoming_lock);
    if (slot->stop)
        return;
    // No limit is tested here, so the LOGOUT gets into the list even when the connection has used
    // up its share of waiting messages.
    NetMessage *m = append_incoming_locked(s, slot->id.load());
    m->type = NET_LOGOUT;
    // Separates this message, made by the session itself, from a LOGOUT that a peer sent, which
    // net_receive_append stores with own false.
    m->own = true;
    net_wake(s);
}

void net_receive_failed(ReceiveSlot *slot)
{
    // NET_RECEIVE_ERROR_LIMIT failures in a row are tolerated; the next one queues the LOGOUT.
    if (++slot->error_count > NET_RECEIVE_ERROR_LIMIT)
        net_receive_queue_logout(slot);
}

DWORD WINAPI net_receive_thread(LPVOID param)
{
    ReceiveSlot *slot = static_cast<ReceiveSlot *>(param);
    NetSession *s = slot->session;
    // The distance of the slot from the start of the array is its index, which also selects its
    // socket.
    const SOCKET socket_ = s->receiver_sockets[slot - s->receive_slots];
    slot->error_count = 0;
    slot->listening_ms = net_clock_ms();
    NetMessage message;
    while (!slot->stop) {
        const NetReceiveResult result = net_receive_frame(socket_, &message, &slot->frame_started_ms);
        // Tested before the result is looked at, so a frame that arrived after the connection was
        // given up is not handed on.
        if (slot->dropped) {
            // The session gave the connection up: what the peer still sends
            // is not read.
            net_receive_queue_logout(slot);
            return 0;
        }
        switch (result) {
        case NET_RECEIVED_FRAME:
            if (message.type == NET_LOGIN || message.type == NET_RE_LOGIN) {
                int64_t none = 0;
                // The exchange succeeds only while the stored time is 0, so the time of the first
                // login stays and repeated logins cannot move it. The expected value is declared
                // afresh each time because a failed exchange overwrites it.
                slot->login_read_ms.compare_exchange_strong(none, net_clock_ms());
            }
            if (!net_receive_append(slot, &message))
                return 0;
            // The connection may have been given up while net_receive_append waited or refused the
            // message, so the flag is tested again before the next blocking read.
            if (slot->dropped) {
                net_receive_queue_logout(slot);
                return 0;
            }
            break;
        case NET_RECEIVED_ERROR:
            net_receive_failed(slot);
            // Keeps a socket that fails at once from turning the loop into a busy one.
            Sleep(1);
            break;
        case NET_RECEIVED_CLOSED:
            net_receive_queue_logout(slot);
            return 0;
        }
    }
    return 0;
}

// ---- Sending ----

void net_send_to(NetSession *s, int player, const void *data, const void *tag, int length)
{
    if (!running(s))
        return;
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    if (s->direct_mode || s->is_host) {
        // A host, and each player in direct mode, has a connection of its own to the receiver. A
        // player without one is skipped silently.
        const int k = net_connection_of_player_locked(s, player);
        if (k >= 0)
            net_queue_locked(s, k, s->direct_mode ? NET_DATAS : NET_MSG, data, tag, length);
        return;
    }
    if (s->connection_count < 1)
        return;
    if (player == 0) {
        net_queue_locked(s, 0, NET_MSG, data, tag, length);
        return;
    }
    // A message from a client to another player travels through the host and needs 4 bytes for the
    // player number, which lowers the limit by 4. The test also protects the copy into the fixed
    // buffer below.
    if (length < 0 || length > NET_MAX_PAYLOAD - 4) {
        log_message("net", "refused a message of %d bytes to player %d (at most %d)", length, player,
                    NET_MAX_PAYLOAD - 4);
        return;
    }
    uint8_t payload[NET_MAX_PAYLOAD];
    // The number comes first and the data from byte 4 on, so 10 bytes of data make a payload of
    // 14. Null data is sent as zeros of the given length.
    net_put_i32(payload, player);
    if (data && length > 0)
        std::memcpy(payload + 4, data, static_cast<size_t>(length));
    else
        std::memset(payload + 4, 0, static_cast<size_t>(length));
    net_queue_locked(s, 0, NET_MSGTO, payload, tag, length + 4);
}

void net_send_all_except(NetSession *s, int player, const void *record200)
{
    if (!running(s))
        return;
    // No length is passed in, so the caller must supply a record of at least 200 readable bytes.
    constexpr int kRecord = 200;
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    if (s->direct_mode) {
        // If the player has no connection this is -1, which equals no index, and everyone gets the
        // record.
        const int excluded = net_connection_of_player_locked(s, player);
        for (int k = 0; k < s->connection_count; k++)
            if (k != excluded)
                net_queue_locked(s, k, NET_DATAS, record200, kGameTag, kRecord);
    } else if (s->is_host) {
        for (int k = 0; k < s->connection_count; k++)
            if (s->connections[k].peer_number != player)
                net_queue_locked(s, k, NET_MSG, record200, kGameTag, kRecord);
    } else if (s->connection_count >= 1) {
        uint8_t payload[4 + kRecord];
        // A client has only its link to the host, so it sends one frame of 204 bytes with the
        // excluded number in front of the record.
        net_put_i32(payload, player);
        std::memcpy(payload + 4, record200, kRecord);
        net_queue_locked(s, 0, NET_MSG_EXCEPT, payload, kGameTag, 4 + kRecord);
    }
}

void net_broadcast(NetSession *s, const void *data, const void *tag, int length)
{
    if (!running(s))
        return;
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    // On a client outside direct mode the only connection is the one to the host, so the same call
    // queues a single message there.
    net_queue_to_all_locked(s, -1, s->direct_mode ? NET_DATAS : NET_MSG_DATAS_CSC, data, tag, length);
}

bool net_set_name(NetSession *s, const char *name)
{
    if (!name)
        return false;
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    uint8_t payload[4];
    uint8_t tag[NET_TAG_SIZE];
    net_name_tag(name, tag);
    if (!s->is_host) {
        // Until the host has assigned a number the message could not say whose name it carries, so
        // the name is refused and the caller has to try again later.
        if (!s->numbered || s->connection_count < 1)
            return false;
        const int local = s->connections[0].local_number;
        if (local < 0 || local >= NET_MAX_PLAYERS)
            return false;
        net_set_player_name(&s->players[local], name, NET_NAME_SIZE - 1);
        // The payload holds just the number; the name travels in the tag and is cut to
        // NET_TAG_SIZE characters, while the local table keeps the longer form.
        net_put_i32(payload, local);
        net_queue_locked(s, 0, NET_GETSET_NAME, payload, tag, 4);
        return true;
    }
    net_set_player_name(&s->players[0], name, NET_NAME_SIZE - 1);
    net_put_i32(payload, s->own_number);
    net_queue_to_all_locked(s, -1, NET_GETSET_NAME, payload, tag, 4);
    return true;
}

bool net_let_go_player(NetSession *s, int player)
{
    std::lock_guard<std::mutex> guard(s->outgoing_lock);
    // Number 0 is the host itself and negative numbers are unassigned, so neither can be let go.
    if (!s->is_host || player <= 0)
        return false;
    for (int k = 0; k < s->connection_count; k++) {
        const Connection &c = s->connections[k];
        if (c.logged_in && c.peer_number == player) {
            // The connection is only marked here and the session thread is woken to act on it, so
            // the player may still be in the tables when this returns true.
            net_mark_broken_locked(s, k);
            net_wake(s);
            return true;
        }
    }
    return false;
}

bool net_taken_in(NetSession *s)
{
    {
        std::lock_guard<std::mutex> out(s->outgoing_lock);
        if (s->is_host)
            return true;
    }
    // A client counts as taken in once all_connected is set; net_session_start clears that flag
    // before it connects.
    return s->all_connected.load() != 0;
}

void net_shutdown(NetSession *s)
{
    if (running(s)) {
        // The flag is set before the wake, so that the woken thread sees it instead of going back
        // to waiting.
        s->stop = 1;
        net_wake(s);
        if (s->thread) {
            if (WaitForSingleObject(s->thread, NET_THREAD_JOIN_MS) != WAIT_OBJECT_0) {
                // Its sockets stay open rather than be closed under it.
                log_message("net", "the session thread has not ended within %u ms", NET_THREAD_JOIN_MS);
                s->running = 0;
                return;
            }
            CloseHandle(s->thread);
            s->thread = nullptr;
        }
        // Has to follow the end of the session thread, because release_all closes sockets that
        // this thread works with.
        release_all(s);
        s->running = 0;
    }
    // Also reached when the session was not running, so a shutdown after a failed start, or a
    // second one, just clears the count.
    std::lock_guard<std::mutex> out(s->outgoing_lock);
    s->connection_count = 0;
}

void net_send_to(int player, const void *data, const void *tag, int length)
{
    net_send_to(&net_session, player, data, tag, length);
}

void net_send_all_except(int player, const void *record200)
{
    net_send_all_except(&net_session, player, record200);
}

void net_broadcast(const void *data, const void *tag, int length)
{
    net_broadcast(&net_session, data, tag, length);
}

bool net_set_name(const char *name)
{
    return net_set_name(&net_session, name);
}

void net_shutdown()
{
    net_shutdown(&net_session);
}
