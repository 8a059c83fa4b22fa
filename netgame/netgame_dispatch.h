// The receiving side of the game messages: the per-frame lists, the eight
// update slots and the flags that received messages fill, and the
// dispatcher that sorts each checked message into them. The dispatcher runs
// on the session thread and never touches the live world: registrations,
// fireballs and thunderbolt arcs wait in the world queue for the main thread.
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
#include <vector>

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

// Under netgame_lock.
extern UpdateRecord netgame_update_slots[NETGAME_PLAYERS];
extern std::vector<RegistrationRecord> netgame_registrations;
extern std::vector<ObjectEventRecord> netgame_object_events;
extern std::vector<ObjectEventRecord> netgame_object_history;
extern std::vector<ObjectEventRecord> netgame_player_object_events[NETGAME_PLAYERS];
extern std::vector<DropRecord> netgame_player_drops[NETGAME_PLAYERS];
extern std::vector<DropRecord> netgame_drops;
extern std::vector<InstantPushRecord> netgame_instant_pushes;
extern std::vector<PushMoveRecord> netgame_pushmoves;
extern std::vector<UpdateRecord> netgame_bot_updates;
extern std::vector<ObjectMoveRecord> netgame_object_moves;
extern int32_t netgame_near_list[NETGAME_NEAR_LIST_LIMIT];
extern int32_t netgame_near_count;

// Per character index, under netgame_lock: the fireballs and arcs it has in
// flight on this machine, as the frame synchronisation last counted them,
// plus those the dispatcher has queued since.
extern int32_t netgame_fireballs_in_flight[NETGAME_CHARACTER_LIMIT];
extern int32_t netgame_arcs_in_flight[NETGAME_CHARACTER_LIMIT];
// On a client, per character index, under netgame_lock: the player whose
// registration the host announced for it (0: the host's own), -1 none.
extern int32_t netgame_announced_player[NETGAME_CHARACTER_LIMIT];

// What only the main thread may apply to the live world.
struct NetgameWorldQueue {
    std::vector<RegistrationRecord> registrations;   // ids 1 (server) and 2
    std::vector<ProjectileRecord> fireballs;          // at most NETGAME_FIREBALL_LIMIT
    std::vector<ProjectileRecord> arcs;
    std::vector<int32_t> departed;   // characters of players who left (server)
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
extern NetgameShares netgame_object_event_shares;
extern NetgameShares netgame_pushmove_shares;
extern NetgameShares netgame_instant_push_shares;
extern NetgameShares netgame_drop_shares;
extern NetgameShares netgame_player_drop_shares[NETGAME_PLAYERS];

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
// A drop that player `sender` sent or made goes to the local drop list and
// to the drop list of every client below `players` (the host's), or nowhere:
// every machine spawns it, or none does.
bool netgame_append_drop_locked(const DropRecord &drop, int32_t sender, int32_t players);

// Under netgame_lock: whether the character was registered by the player
// (a client's hero that the server has made; player 0's are the server's own).
bool netgame_registered_to_locked(int32_t player, int32_t character);
// Under netgame_lock: the player that registered the character (0: the
// server's own), -1 for none.
int32_t netgame_registering_player_locked(int32_t character);

// Empties the lists, slots, near list and world queue; clears the flags.
void netgame_state_reset();

// The server's side of a player leaving the session (the session's
// on_player_left, on the session thread): the player's registrations are
// forgotten and its characters queued for the main thread to remove; the
// registrations, update slots and per-player lists of the players above it
// move down one number, as the session renumbers them.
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
