// The TCP message session of the network game: one host, clients connected to
// it, frames queued in both directions, one session thread that sends, accepts
// and handles what arrives, and one receive thread per connection.
//
// Locks and who may touch what:
//  - outgoing_lock guards the outgoing queue, the connection table
//    (connections, connection_count), the player table, own_number and
//    is_host. Only the session thread (and start and shutdown, which run while
//    it does not) changes the connection table; the send operations look
//    connections up under the same lock, so a lookup never sees half a change.
//    net_set_name writes the local player's entry under it.
//  - incoming_lock guards the incoming queue and the receive slots' ids. A
//    receive thread takes it to append, checks its slot's stop right after
//    taking it, and reads its id inside it. on_message runs with it held.
//  - Order: incoming_lock, then the game's lock, then outgoing_lock. Nothing
//    takes incoming_lock while holding outgoing_lock.
//  - A receive thread is ended by setting its stop and shutting its socket
//    down; it is joined outside incoming_lock (it may be waiting for that
//    lock), with a time bound, and its socket is closed only once it has ended.
//
// Peers are outside input: every message is checked for its sender's role,
// its length and its numbers before it touches a table, and a bad frame ends
// only its own connection.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "net/net_frame.h"
#include "platform/win32.h"
#include "platform/winsock.h"

constexpr int NET_MAX_CONNECTIONS = 64;
constexpr int NET_RECEIVE_SLOTS = 64;
constexpr int NET_MAX_PLAYERS = 64;
constexpr int NET_NAME_SIZE = 128;
constexpr int NET_DELIVERY_SIZE = 4096;
// Messages that may wait for one connection; one more drops the connection.
constexpr int NET_MAX_QUEUED_PER_CONNECTION = 4096;
// Messages from one connection that may wait in incoming. A host drops a
// client that has this many waiting: it sends faster than the host handles
// its messages, and everything it sends would wait ahead of the other
// players' messages. A client stops reading its host while this many wait,
// until its session thread has handled some: the host's queue for it then
// fills, and the host drops whoever floods it (see net_queue_locked).
constexpr int NET_MAX_WAITING_PER_CONNECTION = 4096;
// Incoming messages the session thread handles in one cycle.
constexpr int NET_HANDLED_PER_CYCLE = 256;
// The peer list of direct mode: a count, 8 address texts, 8 numbers.
constexpr int NET_PEER_LIST_SIZE = 164;
constexpr int NET_PEER_LIST_ENTRIES = 8;
// Errors in a row after which a receive thread gives its connection up.
constexpr int NET_RECEIVE_ERROR_LIMIT = 12;
// How long an accepted connection may take to log in (LOGIN, or RE_LOGIN
// where that is allowed) before it is dropped and its slot freed. An honest
// client logs in within its first cycle; the limit only has to outlast a slow
// start of the peer's program.
constexpr int32_t NET_LOGIN_TIME_LIMIT_MS = 5000;
// How long a frame may take to arrive whole once its first byte has come, on
// any connection, logged in or not. An honest peer sends a frame in one piece
// and finishes a frame its stream took in part within NET_SEND_BOUND_MS; a
// peer that trickles a frame that never ends would hold its slot for ever.
constexpr int32_t NET_FRAME_TIME_LIMIT_MS = 5000;
// A client asks the host for the names it lacks after this pause, doubled
// after each request up to the longest pause while names stay unknown, and
// back to the first when the number of players changes: a player that never
// names itself costs the host a request now and then, not 40 a second.
constexpr int32_t NET_NAME_REQUEST_PAUSE_MS = 25;
constexpr int32_t NET_NAME_REQUEST_PAUSE_MAX_MS = 1600;

struct NetSession;

struct Connection {
    SOCKADDR_IN address;
    SOCKET socket;
    char *address_text;       // owned; freed when the connection is removed
    int32_t assigned_number;  // -1 until the peer is numbered
    int32_t local_number;
    int32_t peer_number;      // -1 until known
    // Bookkeeping of this engine beyond the wire protocol:
    bool logged_in;           // the host took this connection's LOGIN
    bool at_barrier;          // the host counted this client's WAIT MESSAGE
    bool broken;              // a send failed; its LOGOUT is on the way
    int32_t queued;           // messages waiting in outgoing for it
    int64_t last_progress_ms; // when its stream last took bytes (or it was made)
    bool accepted;            // this machine accepted it (it did not connect)
    int64_t accepted_ms;      // when, on net_clock_ms
    // The rest of a frame that the stream took only in part: it goes out
    // before any other frame on this connection, within NET_SEND_BOUND_MS of
    // the frame's start, or the connection is dropped. The session thread
    // never waits for a peer's stream.
    uint8_t unsent[NET_MAX_FRAME];
    int32_t unsent_offset;
    int32_t unsent_size;      // bytes left from unsent_offset; 0: none
    int64_t unsent_since_ms;  // when the frame started going out
};

struct ReceiveSlot {
    int32_t connection;
    std::atomic<int32_t> stop;
    // The connection number the thread tags its messages with: -1 free, -2 a
    // thread told to stop that has not been joined yet.
    std::atomic<int32_t> id;
    NetSession *session;
    int32_t error_count;      // only the slot's own thread touches it
    // Set when the session gives the connection up (net_mark_broken_locked):
    // the thread reads no further frame, queues its LOGOUT and ends, even
    // while the peer keeps sending.
    std::atomic<uint8_t> dropped;
    // When the first byte of the frame being read came, on net_clock_ms; 0
    // between frames. The session drops a connection whose frame takes
    // longer than its frame time limit.
    std::atomic<int64_t> frame_started_ms;
    // When the thread began to read its socket, on net_clock_ms; 0 before.
    // A connection's login time runs only from then: the time this machine
    // takes to start the thread is not the peer's.
    std::atomic<int64_t> listening_ms;
    // The peer's first LOGIN or RE_LOGIN: 0 none read yet; the time the
    // thread read it while it waits to be handled (it may wait for
    // incoming_lock in the thread's hands); -1 once the session thread has
    // handled one. A login read in time is not late, however long this
    // machine takes to handle it; later ones earn no more time.
    std::atomic<int64_t> login_read_ms;
};

struct PlayerEntry {
    char name[NET_NAME_SIZE];
    int32_t ready;
};

struct NetDelivery {
    const uint8_t *tag;
    uint8_t payload[NET_DELIVERY_SIZE];
    int32_t length;
    int32_t sender;
    // The session type the data came in: on a client, MSG_DATAS_CSC is the
    // host's own broadcast and MSG what the host relays or addresses to it.
    int32_t type;
    // Set by the session before on_message. On the host the game clears it
    // for a client's message that must reach no other player (one it refused
    // for its sender): the host then relays it to nobody.
    uint8_t relay;
};

typedef uint8_t (*NetMessageHandler)(NetDelivery *delivery);
// Called on the host's session thread, with incoming_lock held like
// on_message, for a client's data that the host relays without handing it to
// its own game (a MSGTO, a MSG EXCEPT that leaves the host out): nonzero when
// the message may go on to the other players.
typedef uint8_t (*NetRelayCheck)(const NetDelivery *delivery);
typedef void (*NetBecameHostHandler)();
// Called on the host's session thread, with incoming_lock held like
// on_message, when a player it had numbered leaves: the player's number, as
// it was before the players above it moved down one place.
typedef void (*NetPlayerLeftHandler)(int32_t player);
// Called on the host's session thread, with incoming_lock held like
// on_message, when it has numbered a player that logged in.
typedef void (*NetPlayerNumberedHandler)(int32_t player);

struct NetSession {
    int32_t port;
    uint8_t high_priority;
    uint8_t direct_mode;
    std::atomic<uint8_t> numbered;
    std::atomic<uint8_t> all_connected;
    std::atomic<uint8_t> running;
    NetMessageList outgoing;
    NetMessageList incoming;
    std::mutex outgoing_lock;
    std::mutex incoming_lock;
    std::atomic<int32_t> player_count;
    // Messages waiting in incoming, kept under incoming_lock: the game reads
    // it without taking that lock.
    std::atomic<int32_t> incoming_count;
    // Under incoming_lock: messages waiting in incoming per connection number
    // (renumbered with the connections).
    int32_t incoming_waiting[NET_MAX_CONNECTIONS];
    int32_t slot_limit;
    DWORD thread_id;
    HANDLE thread;
    std::atomic<int32_t> stop;
    NetMessageHandler on_message;
    // Null: the host relays such messages unasked.
    NetRelayCheck on_relay_check = nullptr;
    NetBecameHostHandler on_became_host;
    NetPlayerLeftHandler on_player_left;
    NetPlayerNumberedHandler on_player_numbered = nullptr;
    SOCKET receiver_sockets[NET_RECEIVE_SLOTS];
    DWORD receiver_thread_ids[NET_RECEIVE_SLOTS];
    HANDLE receiver_threads[NET_RECEIVE_SLOTS];
    ReceiveSlot receive_slots[NET_RECEIVE_SLOTS];
    int32_t name_request_countdown;
    int32_t name_requests;
    int32_t name_request_pause;   // the next countdown (session thread)
    PlayerEntry players[NET_MAX_PLAYERS];
    SOCKADDR_IN listen_address;
    SOCKET listen_socket;
    int32_t own_number;
    Connection connections[NET_MAX_CONNECTIONS];
    int32_t connection_count;
    int32_t is_host;
    char local_host_name[512];
    // Read by the game's main thread while the session thread sets it.
    std::atomic<uint8_t> host_lost;
    uint8_t host_changed;

    // Session-thread state.
    int32_t barrier_count;
    bool host_change_pending;
    NetMessage host_change;   // the SERVER_MIGRATED_HERE or NEWSERVER taken
    // Where the listener binds (dotted text or a name; null: any address).
    const char *listen_host;
    // A change of host moves a client only where this machine's own program
    // lets it, never on a peer's word alone. may_become_host: the program
    // lets this client listen for players as the new host when its host says
    // SERVER_MIGRATED_HERE (0 after a reset; the network game keeps it 0).
    // joined_host: the host name the client was started with, the one host a
    // NEWSERVER may send it to (empty on a host). Set before the start.
    uint8_t may_become_host;
    char joined_host[512];
    bool host_change_refused;   // a refusal was logged (session thread)
    // How long an accepted connection may take to log in; a reset sets
    // NET_LOGIN_TIME_LIMIT_MS.
    std::atomic<int32_t> login_time_limit_ms;
    // How long a begun frame may take to arrive whole; a reset sets
    // NET_FRAME_TIME_LIMIT_MS.
    std::atomic<int32_t> frame_time_limit_ms;
    // Wakes the session thread before its cycle's millisecond is over: a
    // message was queued in either direction. Guarded by wake_lock.
    std::mutex wake_lock;
    std::condition_variable wake_signal;
    bool wake_pending;
    int64_t last_tick_ms;     // session thread: the countdown's last tick

    NetSession();
    ~NetSession();
    NetSession(const NetSession &) = delete;
    NetSession &operator=(const NetSession &) = delete;
};

extern NetSession net_session;
// 1 listen failed, 2 connect failed, 4 the socket library did not start.
extern std::atomic<int32_t> net_error;
extern std::atomic<int32_t> net_error_2;
extern std::atomic<uint8_t> net_winsock_started;

// Milliseconds of a steady clock (never set back).
int64_t net_clock_ms();
// Wakes the session thread (any thread may call it, holding any lock).
void net_wake(NetSession *session);

// How long shutdown and the departure of a connection wait for a thread.
constexpr DWORD NET_THREAD_JOIN_MS = 10000;
// How long a frame that has started may take to go out whole.
constexpr int32_t NET_SEND_BOUND_MS = 2000;

// ---- Queues (outgoing_lock / incoming_lock taken inside) ----

// Queues one message for a connection. Refuses (false, logged) a length
// outside 0..480; drops the message when its connection is broken. When
// 4,096 messages already wait for the connection, it is dropped, unless it
// has been reading and one client's relayed traffic holds the most of what
// waits for it: then that client is dropped instead (see net_queue_locked).
bool net_queue_message(NetSession *session, int connection, int type, const void *payload, const void *tag,
                       int length);
NetMessage *list_netmsg_append(NetMessageList *queue);
void list_netmsg_clear(NetMessageList *queue);
void list_netmsg_remove_first(NetMessageList *queue);
NetMessage *list_netmsg_remove_current(NetMessageList *queue);

// Sends the message, an element of outgoing, on the connection; removes it
// from the queue once the stream has taken any of it (the rest, if any,
// waits in the connection's unsent bytes). Caller holds outgoing_lock. True
// when the frame went out whole. False when the connection takes nothing now
// (the message stays queued), took only part of it, is still finishing an
// earlier frame, or is broken (a hard error, or a frame not finished within
// NET_SEND_BOUND_MS: the connection is shut down and its LOGOUT follows).
// With `more`, another frame for the connection follows in this drain: the
// stream may join them into one segment.
bool net_send_frame(NetSession *session, int connection, NetMessage *message, bool more = false);
// Sends what the stream takes of the connection's unsent bytes; true when
// none are left. Caller holds outgoing_lock.
bool net_send_unsent_locked(NetSession *session, int connection);
// One drain of outgoing: in passes, each connection's oldest message in
// increasing connection order; a connection that cannot take more ends its own
// share only. Messages for missing connections are discarded.
void net_drain_outgoing(NetSession *session);

// ---- The session thread (net_thread.cpp) ----

DWORD WINAPI net_session_thread(LPVOID session);
// One cycle: wait up to 1 ms (less when a message is queued in either
// direction), drain, accept, client upkeep, handle incoming.
void net_session_cycle(NetSession *session);
// Waits until a message was queued or one millisecond has passed.
void net_wait_for_work(NetSession *session);
// Drops accepted connections that have not logged in within the time limit,
// counted from when their receive thread began to read. A connection whose
// first LOGIN (or RE_LOGIN) has been read and waits to be handled is not
// late: the time this machine takes to get to it is not the peer's.
void net_drop_late_logins(NetSession *session);
// Drops connections whose frame has not arrived whole within the frame time
// limit of its first byte.
void net_drop_stalled_frames(NetSession *session);
// Accepts at most one pending connection on the host's listener, and none
// while every place is taken: the connection waits to be accepted until a
// place is free (the peer waits for its number meanwhile).
void net_accept_one(NetSession *session);
// The client's names, status and barrier upkeep.
void net_client_upkeep(NetSession *session);
// Handles the incoming queue under incoming_lock (on_message may be called),
// then joins the receive threads that departures ended and carries out a
// change of host taken from the queue.
void net_handle_incoming(NetSession *session);
// The handling alone: what net_handle_incoming does under incoming_lock. A
// change of host is only recorded (host_change_pending).
void net_handle_queued_messages(NetSession *session);
// Joins receive threads told to stop, closes their sockets, frees their slots.
void net_finish_stopped_receivers(NetSession *session);

// ---- The API (net_api.cpp) ----

bool net_startup();
void net_session_reset(NetSession *session);
bool net_session_start(NetSession *session, const char *host_name);
bool net_resolve_address(const char *name, int port, SOCKADDR_IN *address);
bool net_listen(NetSession *session);
bool net_connect(const char *host_name, NetSession *session);
bool net_connect_peer(const char *address_text, NetSession *session);
bool net_start_receive_thread(int connection, NetSession *session);
DWORD WINAPI net_receive_thread(LPVOID slot);
// Ends the receive thread of a connection and frees its slot. The caller must
// not hold incoming_lock.
void net_stop_receiver(NetSession *session, int connection);

void net_send_to(NetSession *session, int player, const void *data, const void *tag, int length);
void net_send_all_except(NetSession *session, int player, const void *record200);
void net_broadcast(NetSession *session, const void *data, const void *tag, int length);
bool net_set_name(NetSession *session, const char *name);
// Whether this machine's place in the session is complete. A client's is
// once the host said ALL_CONNECTED. A host's is at once: its ALL_CONNECTED
// only says that every connection it accepted has asked for the names, and a
// visitor that connects while the host starts (and may never log in) must not
// hold up the host's own game.
bool net_taken_in(NetSession *session);
// On the host: closes the connection of the player it numbered `player`, so
// that its departure follows and its place is free; false when no
// connection holds that player. Takes outgoing_lock (any thread; the game's
// lock may be held).
bool net_let_go_player(NetSession *session, int player);
void net_shutdown(NetSession *session);

// The same on net_session.
void net_send_to(int player, const void *data, const void *tag, int length);
void net_send_all_except(int player, const void *record200);
void net_broadcast(const void *data, const void *tag, int length);
bool net_set_name(const char *name);
void net_shutdown();

// ---- Receiving, step by step (used by the receive thread; tests drive them) ----

enum NetReceiveResult {
    NET_RECEIVED_FRAME,    // a whole frame was read
    NET_RECEIVED_ERROR,    // the receive failed; nothing was consumed
    NET_RECEIVED_CLOSED,   // the peer closed, a bad length, or a frame cut short
};
// Reads one frame from the (blocking) socket into out, waiting until it is
// whole. The stream ending anywhere, also after part of a frame, is CLOSED.
// With started, the time the frame's first byte came is stored there while
// the rest is awaited (0 otherwise).
NetReceiveResult net_receive_frame(SOCKET s, NetMessage *out, std::atomic<int64_t> *started = nullptr);
// Appends a received frame to incoming with the slot's id; false when the
// slot was told to stop (nothing appended). When its connection already has
// NET_MAX_WAITING_PER_CONNECTION messages waiting, a client waits for room
// first; a host drops the connection instead (the slot is marked dropped,
// nothing is appended).
bool net_receive_append(ReceiveSlot *slot, const NetMessage *message);
// Counts one failed receive; from the 13th in a row on, queues a LOGOUT.
void net_receive_failed(ReceiveSlot *slot);
// Queues the slot's LOGOUT unless the slot was told to stop.
void net_receive_queue_logout(ReceiveSlot *slot);
