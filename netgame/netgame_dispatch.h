// The receiving side of the game messages: the lists, the eight update
// slots and the flags that received messages fill, the lists of the world's
// changes in the host's order, and the dispatcher that sorts each checked
// message into them. The dispatcher runs on the session thread and never
// touches the live world: what changes it waits in the lists for the main
// thread.
//
// Everything here is guarded by netgame_lock; lock order across the threads
// is the session's incoming_lock, then netgame_lock, then outgoing_lock.
// The lock is re-entrant: the frame sync holds it while it spawns, breaks,
// picks up and pushes objects, and those game actions take it again to send
// their messages or to copy the bodies into the snapshots.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "base/vec3.h"
#include "net/net_session.h"
#include "netgame/netgame_messages.h"
#include "scene/bolt_arcs.h"
#include "world/fireballs.h"

constexpr int NETGAME_PLAYERS = 8;
constexpr size_t NETGAME_LIST_LIMIT = 1024;
// The answer to a joining player, besides the object history, at its
// largest: every registration, the bot-update batches of every character,
// the move batches of every object, the end of the registration and the
// acknowledgement.
constexpr size_t NETGAME_ANSWER_LIMIT = NETGAME_CHARACTER_LIMIT +
                                        (NETGAME_CHARACTER_LIMIT + NETGAME_BOT_BATCH_LIMIT - 1) / NETGAME_BOT_BATCH_LIMIT +
                                        (NETGAME_OBJECT_LIMIT + NETGAME_MOVE_BATCH_LIMIT - 1) / NETGAME_MOVE_BATCH_LIMIT + 2;
constexpr size_t NETGAME_FIREBALL_LIMIT = 256;
// What one character may have in flight on a machine from the network, live
// or queued. Fireballs: a player's share of the fireball list (a client
// registers one hero), so that eight players at their share fill it and none
// takes another's room. Arcs: half the arc table, eight thunder attacks of 32
// arcs. The sample heroine casting as fast as her keys allow keeps at most 3
// fireballs, or 3 attacks' arcs, in flight (a cast every 40 frame units, a
// life of 100). The count of what is live is taken once a frame, so on a
// machine whose frames are slow it also holds what burns out during the
// frame: at a frame a second, an honest caster's arcs count as up to 160.
constexpr int32_t NETGAME_FIREBALL_SHARE = FIREBALL_CAPACITY / NETGAME_PLAYERS;
constexpr int32_t NETGAME_ARC_SHARE = BOLT_MAX_ARCS / 2;
// Characters a client may register on the server: its hero, which the game
// flow registers once after the start.
constexpr int NETGAME_CHARACTERS_PER_PLAYER = 1;
static_assert(NETGAME_CHARACTERS_PER_PLAYER == 1, "a player's share of the fireball list is its hero's");

// The lock of everything below.
extern std::recursive_mutex netgame_lock;
// Which side this process plays (both 0 outside a network game's start).
extern std::atomic<uint8_t> netgame_is_server;
extern std::atomic<uint8_t> netgame_is_client;
// A client's: the server has sent every registration; an exchange was answered.
extern std::atomic<uint8_t> netgame_registered;
extern std::atomic<uint8_t> netgame_ready;
extern bool netgame_busy;   // under netgame_lock, set while the send step runs
// A client's, under netgame_lock: the host's answer to its join ends with an
// acknowledgement, after the end of the join that lets the client make its
// characters; that acknowledgement answers none of its updates, and completes
// no exchange (set as it asks for the game, cleared as it comes).
extern bool netgame_join_acknowledgement_due;

// Under netgame_lock.
extern UpdateRecord netgame_update_slots[NETGAME_PLAYERS];
extern std::vector<RegistrationRecord> netgame_registrations;
extern std::vector<InstantPushRecord> netgame_instant_pushes;
extern std::vector<PushMoveRecord> netgame_pushmoves;
// The characters near a player, as its last acknowledgement listed them:
// on the host, each player's own, with which its answer goes out; on a
// client, the list it sends (entry 0).
struct NetgameNearList {
    int32_t list[NETGAME_NEAR_LIST_LIMIT] = {};
    int32_t count = 0;
};
extern NetgameNearList netgame_near_lists[NETGAME_PLAYERS];
// On the host, per player: the objects its answers have sent because they
// lay near its hero, by identity (netgame_history.h). One that the host's
// physics carries out of that region goes on being sent until the host's
// copy has lain still through NETGAME_HOST_STILL_MOVES answers more: the
// player's copy may lie where its own physics left it, near its hero, and
// only the host's moves bring it to where the host's lies.
// A push (which every machine applies, each its own physics moving the
// body) starts the count again: the player's copy follows the host's only
// once the host's has lain still through that many moves since.
struct NetgameTrail {
    int32_t identity = -1;
    int32_t slot = -1;       // where it lay at the last answer
    int32_t still = 0;       // answers in a row in which the host's copy lay still
    Vec3 last = {};          // where the last answer put it
    int64_t pushed = 0;      // the last push of it that the answers counted from
};
extern std::vector<NetgameTrail> netgame_trails[NETGAME_PLAYERS];
// On the host, per world-object slot: the number of the last push given to
// it (its own characters' and those the players sent), 0 none.
extern int64_t netgame_pushed[NETGAME_OBJECT_LIMIT];
void netgame_note_pushed_locked(int32_t object);

// ---- The world's changes, in one order on every machine ----
//
// Every change of the world-object or character tables (a registration, a
// departure, a break, a pick-up, a drop) is applied by the host first, in the
// order its frame synchronisation takes them, and by every client in that
// same order: the host puts each change it applied into the list of every
// player that has asked for the game, sends that list in order with its
// answers, and a client keeps everything the host sends it (with the
// character updates and object moves between the changes) in one list in
// arrival order, which its frame synchronisation applies in order. Objects
// are named by their slot, so a machine that applied the changes in another
// order would hold another object in that slot from then on.

// A host's answer ends here; more_due: changes older than the answer's moves
// wait for the next answer (a joiner's history in parts). tells_due: the
// host said so, as this engine's host does in its acknowledgement; a host
// built to the formats alone sends the bare id, and may answer before it
// has applied what the player asked for.
struct NetgameAnswerEnd {
    int32_t id = CS_ID_UPDATE_OK;
    bool more_due = false;
    bool tells_due = false;
    // This engine's host says too how many of the player's updates it
    // dropped since its last answer (they came while its update slot held
    // an earlier one): those get no answer of their own.
    int32_t dropped = 0;
};
using NetgameRecord = std::variant<RegistrationRecord, ObjectEventRecord, DropRecord, DepartureRecord,
                                   UpdateRecord, ObjectMoveRecord, NetgameAnswerEnd>;
// The id of a record.
int32_t netgame_record_id(const NetgameRecord &r);

// What the frame synchronisation applies, in arrival order. On the host:
// what the clients and its own game ask for (registrations, breaks,
// pick-ups, drops; player 0 its own game, -1 a player who has left since)
// and the departures the session reports. On a client: what the host sent.
struct NetgameArrival {
    int32_t sender = 0;
    NetgameRecord record;
    // On the host, a client's pick-up: the identity of the object its slot
    // names in the table as the player knew it (netgame_views.h), -1 when
    // the host cannot tell which object that is.
    int32_t named = -1;
};
extern std::vector<NetgameArrival> netgame_arrivals;
// What a client's list may hold: the largest answer (a part of the history
// and the rest of a join answer) and what several more answers bring.
constexpr size_t NETGAME_ARRIVAL_LIMIT = 16384;

// What one change did to the world-object table, by object identity (the
// host numbers every object it has held: netgame_history.h).
struct NetgameObjectStep {
    enum Kind : uint8_t { REPLACED, REMOVED_SHIFT, REMOVED_SWAP, APPENDED };
    Kind kind = APPENDED;
    int32_t object = -1;    // the identity it acts on (APPENDED: the new one)
    int32_t becomes = -1;   // REPLACED: the identity that takes the slot
    int32_t item = -1;      // APPENDED: the carried kind of a pickable, -1 other
};

// A change the host applied, numbered in the order it applied them.
struct NetgameChange {
    int64_t number = 0;
    NetgameRecord record;   // a registration (id 2), an object event, a drop or a departure
    // The lowest world-object slot that applying it may have given another
    // object or emptied (the objects below kept their slots), as the host
    // applied it; NETGAME_OBJECT_LIMIT for a change of the characters only.
    int32_t lowest_slot = 0;
    // A break: the object's body as it lay on the host when it broke, sent to
    // the player as a move right before the break. Where a blow meets an
    // object decides where it is cut, and whether at all; a player's copy
    // may lie elsewhere (its own physics, a blend not yet done, a joiner's
    // level as loaded), so every machine breaks it where the host did.
    std::optional<ObjectMoveRecord> broken_where = std::nullopt;
    // What it did to the table by identity, as a player that applies it
    // finds the table (a change of the characters does nothing to it);
    // steps_known is false when the host lost track of its table.
    std::vector<NetgameObjectStep> steps = {};
    bool steps_known = true;
};
// The lowest slot a change the host has just applied may have changed.
int32_t netgame_lowest_slot_changed(const NetgameRecord &record);
// The changes that may wait for one player: a player whose game takes no
// answer for that long is given no more (its world is lost to it).
constexpr size_t NETGAME_CHANGES_DUE_LIMIT = 1 << 16;
// The host's. Changes applied since the start, and the number of the last.
extern int64_t netgame_changes_applied;
// The changes applied when the send thread's snapshot was taken: the object
// moves of an answer describe the table after exactly these.
extern int64_t netgame_snapshot_changes;
// The changes due to each player, in order; only a player that has asked for
// the game (netgame_player_joined) gets any.
extern std::vector<NetgameChange> netgame_player_changes[NETGAME_PLAYERS];
extern bool netgame_player_joined[NETGAME_PLAYERS];
// The last change each player has been sent with an answer: an update the
// player sends next was made knowing every change up to it.
extern int64_t netgame_told_through[NETGAME_PLAYERS];
// Each player's acknowledgement has come since the host last answered it.
// The host answers a player's update once the acknowledgement that follows
// it has come: what the player sends between the two (this engine's client
// sends its requests there) reaches the host before it answers, so nothing
// is sent to the player between its update and its requests.
extern bool netgame_acknowledged[NETGAME_PLAYERS];
// The player's updates the host dropped since it last answered it (its
// update slot was filled), which its next answer reports.
extern int32_t netgame_updates_dropped[NETGAME_PLAYERS];
// A client's: its messages that the host answers (the join, each update)
// whose answers have not arrived, less those the host said it dropped. Its
// exchange is complete once the answer to its last update has arrived, not
// an answer to an earlier one that it gave up waiting for: from this
// engine's host, which says what it dropped (under netgame_lock).
extern int32_t netgame_answers_due;
// The character index the host keeps for each joiner's hero, -1 none.
extern int32_t netgame_reserved_hero[NETGAME_PLAYERS];
// The change at which each player's last request was decided: the host
// answers the player once the snapshot has it, so that the answer tells the
// player what became of what it asked before its update.
extern int64_t netgame_decided_at[NETGAME_PLAYERS];
// Each client hero's recent moves between its updates, as the host saw them
// (the room a request is given for the lag of an exchange).
constexpr int NETGAME_STRIDES = 4;
struct NetgameStrides {
    float last[NETGAME_STRIDES] = {};
    int next = 0;
    double updated_at = -1.0;   // the host's clock at the last update, seconds
};
extern NetgameStrides netgame_strides[NETGAME_CHARACTER_LIMIT];

// The client's. History entries (breaks, pick-ups, drops) still to apply:
// what the world held before the join, applied without crediting anyone.
extern int32_t netgame_history_left;
// The index the host keeps for this client's hero, -1 none said.
extern int32_t netgame_hero_index;

// Per character index, under netgame_lock: the fireballs and arcs it has in
// flight on this machine, as the frame synchronisation last counted them,
// plus those the dispatcher has queued since.
extern int32_t netgame_fireballs_in_flight[NETGAME_CHARACTER_LIMIT];
extern int32_t netgame_arcs_in_flight[NETGAME_CHARACTER_LIMIT];
// Per character index, under netgame_lock: the player whose registration
// announced it (0: the host's own), -1 none. The host keeps it for its
// registrations too.
extern int32_t netgame_announced_player[NETGAME_CHARACTER_LIMIT];

// Projectiles that only the main thread may add to the live world.
struct NetgameWorldQueue {
    std::vector<ProjectileRecord> fireballs;          // at most NETGAME_FIREBALL_LIMIT
    std::vector<ProjectileRecord> arcs;
};
// The queue the frame synchronisation empties.
extern NetgameWorldQueue netgame_world_queue;

// Logs each kind of refusal once, so a hostile peer cannot flood the log.
void netgame_refuse_once(const char *why, int32_t id, int32_t sender);

// Appends unless the list holds `limit` records already; the newest record is
// dropped with a message then (false).
template <typename T> bool netgame_append_bounded(std::vector<T> &list, const T &record, size_t limit, const char *name)
{
    if (list.size() >= limit) {
        netgame_refuse_once(name, record.id, -1);
        return false;
    }
    list.push_back(record);
    return true;
}

// What one player may have waiting at once in a list that the frame
// synchronisation or the answer to a player empties: a client its share, so
// that a client that sends more than its share leaves every other player
// theirs; the host's own game (player 0) the whole list. An honest client
// stays far below its share: in one frame its hero asks for a few objects
// at most, pushes what its fireballs and its steps hit, and drops its bag
// once when it dies.
constexpr size_t NETGAME_PLAYER_SHARE = NETGAME_LIST_LIMIT / NETGAME_PLAYERS;
// A list's waiting records by the player that sent them (under netgame_lock).
struct NetgameShares {
    int32_t waiting[NETGAME_PLAYERS] = {};
};
extern NetgameShares netgame_arrival_shares;
extern NetgameShares netgame_pushmove_shares;
extern NetgameShares netgame_instant_push_shares;

// Whether the player may add one more record to the list.
bool netgame_share_left(const NetgameShares &shares, int32_t sender);
// Appends a record that player `sender` sent, within its share; the record is
// dropped with a message otherwise (false).
template <typename T>
bool netgame_append_shared(std::vector<T> &list, NetgameShares &shares, int32_t sender, const T &record,
                           const char *name)
{
    if (!netgame_share_left(shares, sender)) {
        netgame_refuse_once(name, record.id, sender);
        return false;
    }
    list.push_back(record);
    shares.waiting[sender]++;
    return true;
}
// Empties the list and its shares; returns what it held.
template <typename T> std::vector<T> netgame_take_shared(std::vector<T> &list, NetgameShares &shares)
{
    std::vector<T> taken;
    taken.swap(list);
    shares = NetgameShares();
    return taken;
}
// On the host: a request of player `sender` (0 the host's own game) for the
// frame synchronisation, within the player's share (false when refused);
// `named`: what a client's pick-up names (NetgameArrival::named).
bool netgame_request_locked(const NetgameRecord &record, int32_t sender, int32_t named = -1);
// On the host, a change it has just applied: numbered, and put into the list
// of every player that has asked for the game, except `except` (-1 none), and
// into the history (netgame_history.h) when it is a break, a pick-up or a
// drop. Only what changed the world is a change. A break comes with where
// its object lay (NetgameChange::broken_where).
void netgame_publish_change_locked(const NetgameRecord &record, int32_t except,
                                   const std::optional<ObjectMoveRecord> &broken_where = std::nullopt);

// Under netgame_lock: whether the character was registered by the player
// (a client's hero that the server has made; player 0's are the server's own).
bool netgame_registered_to_locked(int32_t player, int32_t character);
// Under netgame_lock: the player that registered the character (0: the
// server's own), -1 for none.
int32_t netgame_registering_player_locked(int32_t character);

// Empties the lists, slots, near list and world queue; clears the flags.
void netgame_state_reset();

// The server's side of a player leaving the session (the session's
// on_player_left, on the session thread): the player's registration is
// forgotten and its departure queued for the frame synchronisation, which
// removes its character and tells every player; the registrations, update
// slots, lists and shares of the players above it, and the senders of what
// they asked for that still waits, move down one number, as the session
// renumbers them.
void netgame_forget_player(int32_t player);

// How a message reached this machine: from the sender's own game, or, on a
// client, relayed by the host from another client (which one, the relay does
// not tell).
enum NetgameRoute { NETGAME_FROM_SENDER, NETGAME_RELAYED_BY_HOST };

// Sorts one received payload from player `sender`. Refused payloads (bad
// records, the wrong party, a player number beyond the slots, a character the
// sender does not play, more projectiles in flight than a character's share)
// are dropped with one logged message per kind of fault. True when the
// message goes on to the other players: on the server, a client's message for
// every player (a projectile or an instant push) that it took.
bool netgame_receive(const uint8_t *payload, int32_t length, int32_t sender, int32_t player_count,
                     NetgameRoute route);
// netgame_receive from the sender's own game. Returns true: every message is
// taken.
bool netgame_dispatch(const uint8_t *payload, int32_t length, int32_t sender, int32_t player_count);
// The session's on_message: the route from the session type, and whether the
// host relays the message.
uint8_t netgame_take_delivery(NetDelivery *delivery, int32_t player_count);
// The session's on_relay_check, on the server: whether a client's message
// that the server does not take itself may go on to the other players, as one
// it would take from that client.
uint8_t netgame_may_relay(const NetDelivery *delivery);
