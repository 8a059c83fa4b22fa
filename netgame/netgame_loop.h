// The networked level: start, the per-frame snapshot before the frame and
// synchronisation after Present, the lock-step send thread, and shutdown.
//
// Received states never reach the live world from another thread: the send
// step writes them into the snapshot copies (character_snapshots,
// wo_bodies_snapshot, the zone and kind tables) and the main thread blends
// the live characters and bodies toward them in netgame_frame_sync, where it
// also applies what the dispatcher queued for it (registrations, fireballs,
// arcs). Everything below is guarded by netgame_lock unless it is an atomic.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/vec3.h"
#include "netgame/netgame_dispatch.h"

struct CharacterInstance;
struct NetDelivery;

// -1 on the server; -2 on a client before its hero is registered; then the
// client's local player index.
extern std::atomic<int32_t> netgame_thread_mode;
// Set by each snapshot; cleared by the client's send thread after an exchange.
extern std::atomic<uint8_t> netgame_send_flag;
// Frames since the client's last completed exchange.
extern std::atomic<int32_t> netgame_frame_count;
// Exchanges completed by the send thread.
extern std::atomic<int32_t> netgame_exchanges;
// Exchanges whose player update the frame synchronisation has sent (main thread).
extern int32_t netgame_exchanges_sent;
// The smoothed length of one exchange in 1/60-second units.
extern std::atomic<float> netgame_net_dt;
extern float netgame_dt_smooth;   // under netgame_lock
// Set: the send thread ends.
extern std::atomic<int32_t> netgame_stop;
// The TCP port of the game (a setting).
constexpr int32_t NETGAME_DEFAULT_PORT = 6666;
extern int32_t netgame_port;  // the port in use: the default unless a test picks one
// The player whose move a world object received last in the exchange, -1 none.
extern int32_t netgame_last_mover[NETGAME_OBJECT_LIMIT];
// Object events this machine applied since its network game started (under
// netgame_lock): a joiner's count reaches the host's once it has the world.
extern int64_t netgame_object_events_applied;

// A drop that a client received, with the counts its character's copy held
// before the updates that came with it (under netgame_lock). The server sends
// the updates of an exchange before its drops, and they already carry the
// counts its own application of the drop set to 0: a client that applied
// them first would spawn nothing where every other machine spawned the bag.
struct NetgameCountedDrop {
    int32_t id = CS_ID_ADD_WOA_FROM_BOT;
    int32_t character = 0;
    int32_t carried[NETGAME_CARRIED_KINDS] = {};
};
extern std::vector<NetgameCountedDrop> netgame_counted_drops;
// The send step's first act on a client: the drops waiting in netgame_drops
// take their counts into netgame_counted_drops.
void netgame_take_drop_counts_locked();

// What the send thread and the dispatcher read of the main thread's world,
// copied by netgame_snapshot (and netgame_start).
extern float netgame_snapshot_frame_time;
extern int32_t netgame_snapshot_live_count;
extern int32_t netgame_snapshot_object_count;

// How long netgame_start waits for each answer of the host (milliseconds).
extern int32_t netgame_start_timeout_ms;
// How long netgame_shutdown waits for the send thread (milliseconds).
constexpr int32_t NETGAME_THREAD_JOIN_MS = 5000;
// How long a client's level load waits for the host's level-start signal.
constexpr int32_t NETGAME_LEVEL_START_WAIT_MS = 30000;
// Frames a client waits for the server's answer before it sends again.
constexpr int32_t NETGAME_GIVE_UP_FRAMES = 150;
// Distances of the lock step.
constexpr float NETGAME_NEAR_PLAYER = 20.0f;
constexpr float NETGAME_NEAR_CLIENT = 35.0f;

// Object events a player is sent with one answer. A joiner gets the history
// in parts of this size, one with each answer, after which its events follow
// as everyone's do: the joiner's queue never holds more than one part, and its
// dispatcher's event list (NETGAME_LIST_LIMIT) takes a part whole.
constexpr size_t NETGAME_EVENTS_PER_ANSWER = 512;
static_assert(NETGAME_EVENTS_PER_ANSWER * 2 <= NETGAME_LIST_LIMIT, "two parts fit a client's event list");
static_assert(NETGAME_EVENTS_PER_ANSWER + NETGAME_ANSWER_LIMIT + NETGAME_LIST_LIMIT < NET_MAX_QUEUED_PER_CONNECTION,
              "a part, the rest of an answer and a list of drops fit a joiner's queue");

// The live pickables that drops may hold in the world: those of one
// character's drops, and those of every drop together. A character that
// drops more than its share puts only its share into the world; the rest is
// lost with its bag. Every machine decides from its own world objects and the
// character's counts, which the lock step keeps the same everywhere.
constexpr int32_t NETGAME_DROPPED_PER_CHARACTER = 256;
constexpr int32_t NETGAME_DROPPED_IN_ALL = 1024;

// How far outside the level's rooms a received position may lie: at least
// this, or the level's own size when larger.
constexpr float NETGAME_LEVEL_MARGIN = 100.0f;
// The longest push that a received instant push gives.
constexpr float NETGAME_PUSH_LIMIT = 100.0f;

// Starts the network game after the level has loaded: a client (host name)
// connects, joins and creates the characters the server announced; a server
// (null) starts hosting. False, with net_error set, when the socket cannot
// listen or connect or the host does not answer within the time limit; the
// session is then shut down again.
bool netgame_start(const char *host_name);
// Before each frame body (main thread).
void netgame_snapshot();
// After each Present (main thread): the local player's index on a client, -1
// on the server.
void netgame_frame_sync(int32_t local);
void netgame_shutdown();
// One answer of the lock-step exchange; true when it ran.
bool netgame_send_step();
// The send thread's body; returns when netgame_stop is set.
void netgame_send_thread();
// The session's handlers.
uint8_t netgame_on_message(NetDelivery *delivery);
void netgame_on_became_host();

// A client's level load: waits (sleeping 1 ms) until the host's level-start
// signal (netgame_registered) is set or limit_ms of the real clock have
// passed. False on the limit: the level must end.
bool netgame_wait_level_start(int32_t limit_ms);

// The server's answer to a joining player: every registration, the first
// part of the object history (the rest waits in the player's event list for
// its next answers), every live character and world object, then the end of
// the registration and a plain acknowledgement. Caller holds netgame_lock.
void netgame_answer_new_player_locked(int player);
// Sends the player the next events of its list, at most
// NETGAME_EVENTS_PER_ANSWER, and takes them from the list. Caller holds
// netgame_lock.
void netgame_send_events_due_locked(int player);

// The level's box (its rooms', widened by the margin), taken at the start:
// received positions are held to it (caller holds netgame_lock).
void netgame_take_level_box();
Vec3 netgame_hold_to_level_locked(Vec3 p);

// On the server, after netgame_start: the tag text of the level's marker at
// which a client's hero starts (null: the level has none). A client's
// registration carries no more than that marker gives a hero.
void netgame_set_client_hero_marker(const char *tag_text);

// Main thread, caller holds netgame_lock: creates a remote character from a
// registration at its index. Refused (false, logged) when the index is not
// the next free one on the server, lies below it on a client (the live
// characters' indices), or the path names no loaded type.
bool netgame_create_remote_locked(const RegistrationRecord &r);
// Main thread, caller holds netgame_lock: frees the live character at index
// (a departed player's), and lowers the live count past the freed entries at
// its end.
void netgame_remove_character_locked(int32_t index);
// Main thread, caller holds netgame_lock: applies what the dispatcher queued
// for the live world (registrations, fireballs, arcs) and empties the queue.
void netgame_apply_world_queue_locked();
// Blends world object i's live body toward its snapshot as a moving body.
void netgame_blend_body(int32_t i);
// The exchange timing starts again (after object events changed the world).
void netgame_restart_exchange_timing_locked();
// Applying an update record to a character's snapshot copy.
void netgame_apply_update(const UpdateRecord &r, CharacterInstance *s);
