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

#include "base/matrix.h"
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
// World changes this machine applied since its network game started (under
// netgame_lock): a joiner's count reaches the host's once it has the world.
extern int64_t netgame_object_events_applied;

// What the frame synchronisation knows of this machine's physics (main
// thread): the room steps taken at the last synchronisation, and the frame
// time since then that took none.
extern int64_t netgame_room_steps_seen;
extern float netgame_stepless_time;
// The host's: an answer waited for a later snapshot (under netgame_lock), and
// the next one wakes the send step. Only then, so that the host's steps, and
// the exchange length it measures from them, follow its players' exchanges.
extern bool netgame_answers_held;

// What the send thread and the dispatcher read of the main thread's world,
// copied by netgame_snapshot (and netgame_start).
extern float netgame_snapshot_frame_time;
extern int32_t netgame_snapshot_live_count;
extern int32_t netgame_snapshot_object_count;

// How long netgame_start waits for each answer of the host (milliseconds):
// to be taken in, which may wait for a place that connections that never
// make a hero hold until the host lets them go (NETGAME_REGISTER_SECONDS
// after their answer, which may come NETGAME_JOIN_HOLD_SECONDS after their
// ask), and for the game.
constexpr int32_t NETGAME_START_WAIT_MS = 15000;
extern int32_t netgame_start_timeout_ms;
// How long netgame_shutdown waits for the send thread (milliseconds).
constexpr int32_t NETGAME_THREAD_JOIN_MS = 5000;
// How long a client's level load waits for the host's level-start signal.
constexpr int32_t NETGAME_LEVEL_START_WAIT_MS = 30000;
// Frames a client waits for the server's answer before it sends again.
constexpr int32_t NETGAME_GIVE_UP_FRAMES = 150;
// The host's moves in a row that say its copy of a body lies still, after
// which a client that still moves the body itself follows the host again:
// its own physics may never bring the body to rest (a room it does not step,
// a body the host's physics stopped and its own does not), and the host's
// copy is the one that counts.
constexpr float NETGAME_HOST_STILL_MOVES = 8.0f;
// How far the host's copy may have gone since the host's last move of it
// and still count as lying still there.
constexpr float NETGAME_HOST_STILL_DISTANCE = 0.01f;
// Distances of the lock step.
constexpr float NETGAME_NEAR_PLAYER = 20.0f;
constexpr float NETGAME_NEAR_CLIENT = 35.0f;

// Changes a player is sent with one answer, at most (a setting, for a test
// to lower). A joiner gets the history in parts of this size, one with each
// answer, after which its changes follow as everyone's do: the joiner's
// queue never holds more than one part.
constexpr size_t NETGAME_EVENTS_PER_ANSWER = 512;
extern size_t netgame_changes_per_answer;
static_assert(NETGAME_EVENTS_PER_ANSWER + NETGAME_ANSWER_LIMIT + NETGAME_LIST_LIMIT < NET_MAX_QUEUED_PER_CONNECTION,
              "a part, the rest of an answer and a frame's changes fit a joiner's queue");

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
// The game's side of the start, around the session's: netgame_start runs
// them in this order, and a test that plays the session itself calls them.
// Everything a level's network game keeps is cleared (first of all).
void netgame_clear_start_state();
// A server: before the session starts, and once it hosts.
void netgame_prepare_hosting();
void netgame_hosting_started();
// A client numbered by the host: asks for the game; once the host's answer has
// come whole (netgame_registered), makes the characters it announced and
// takes the world as it is here for its snapshots.
void netgame_ask_to_join();
void netgame_joined();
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

// A client whose connection to its host is gone (the host left, or let this
// player go): its level ends.
bool netgame_host_gone();
// A client's level load: waits (sleeping 1 ms) until the host's level-start
// signal (netgame_registered) is set or limit_ms of the real clock have
// passed. False on the limit: the level must end.
bool netgame_wait_level_start(int32_t limit_ms);

// The host's acknowledgement that ends its answer to the player, with whether
// changes older than the answer's moves are still due, and how many of the
// player's updates it dropped since its last answer (a peer that reads a
// near list there ignores them). Caller holds netgame_lock.
void netgame_send_answer_end_locked(int player, bool more_due);
// Sends the player the changes due to it that the snapshot holds, at most
// netgame_changes_per_answer, and takes them from its list; true when none
// that the snapshot holds is left. Caller holds netgame_lock.
bool netgame_send_changes_due_locked(int player);

// The level's box (its rooms', widened by the margin), taken at the start:
// received positions are held to it (caller holds netgame_lock).
void netgame_take_level_box();
Vec3 netgame_hold_to_level_locked(Vec3 p);
void netgame_level_box_locked(Vec3 *low, Vec3 *high);

// Main thread, caller holds netgame_lock: creates a remote character from a
// registration at its index. Refused (false, logged) when that index holds a
// character or the path names no loaded type.
bool netgame_create_remote_locked(const RegistrationRecord &r);
// Main thread, caller holds netgame_lock: frees the live character at index
// (a departed player's), and lowers the live count past the freed entries at
// its end.
void netgame_remove_character_locked(int32_t index);
// Main thread, caller holds netgame_lock: applies what arrived, in order
// (the world's changes; on a client also the updates and moves between
// them), and the projectiles the dispatcher queued, and empties the lists.
void netgame_apply_arrivals_locked();
// Blends world object i's live body toward its snapshot as a moving body.
void netgame_blend_body(int32_t i);
// The exchange timing starts again (after object events changed the world).
void netgame_restart_exchange_timing_locked();
// Applying an update record to a character's snapshot copy.
void netgame_apply_update(const UpdateRecord &r, CharacterInstance *s);
// Caller holds netgame_lock: an update applied to its character's copy when
// the character is one of the level's; an object move into its body's copy
// and the zone and kind tables (from player `sender`; false when refused);
// and every body copy marked as having received no move.
void netgame_apply_update_locked(const UpdateRecord &r);
bool netgame_apply_move_locked(const ObjectMoveRecord &m, int32_t sender);
void netgame_forget_moves_locked();
// A client, caller holds netgame_lock: a move of the host's answer being
// received, and the end of that answer, after which the bodies it moved
// blend toward its moves and every other body copy is marked as having
// received none. An answer's moves may be applied over several frame
// synchronisations.
bool netgame_receive_move_locked(const ObjectMoveRecord &m);
void netgame_end_answer_moves_locked();
// Whether the answer being received has brought moves (under netgame_lock).
extern bool netgame_answer_moves_open;
// A client's, under netgame_lock: the body that the host's last arrival
// moved, where and how turned that move placed it (object -1 when the last
// arrival was no move). This engine's host sends a broken object's place as
// a move right before its break; no other move comes right before a change
// (an answer's moves follow its changes, and its acknowledgement ends it).
// The place is kept here, not read back from the body's copy: the move and
// the break may arrive in different frames, and the frame synchronisation
// between them may take the copy's target from where this machine's
// physics left the body.
struct NetgameMovedLast {
    int32_t object = -1;
    Vec3 position = {};
    Quaternion orientation = {1.0f, 0.0f, 0.0f, 0.0f};
};
extern NetgameMovedLast netgame_moved_last;
