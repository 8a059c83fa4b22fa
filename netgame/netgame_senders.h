// The sending side of the game messages: records built from the snapshot
// copies, and the bot-update and object-move batches. Messages leave through
// netgame_transport, which is the session by default (a test puts its own).
#pragma once
#include <cstdint>
#include <vector>

#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_messages.h"

struct CharacterInstance;

struct NetgameTransport {
    void (*send_to)(int player, const void *data, int length);
    void (*broadcast)(const void *data, int length);
    int (*player_count)();
    // A 200-byte registration to every player but one.
    void (*send_all_except)(int player, const void *record200);
    // On the host: closes the player's connection (its departure follows);
    // null where nothing can be closed.
    void (*let_go)(int player) = nullptr;
};
// Where messages leave: the session by default, a test's own otherwise.
extern NetgameTransport netgame_transport;
// The session's transport, with the game tag on every message.
NetgameTransport netgame_session_transport();

// Each world object's zone and kind flags as last snapshotted or received.
extern int32_t netgame_zone_table[NETGAME_OBJECT_LIMIT];
extern int32_t netgame_kind_table[NETGAME_OBJECT_LIMIT];

// The state of a character's snapshot copy as an update record of id 3 or 4.
UpdateRecord netgame_update_from_snapshot(const CharacterInstance &c, int32_t id);
// A world object's snapshot body as an object-move record.
ObjectMoveRecord netgame_move_from_snapshot(int object);
// A world object's live body as an object-move record (main thread).
ObjectMoveRecord netgame_move_from_body(int object);

// Callers hold netgame_lock.
void netgame_queue_bot_update(int player, int character, bool batch);
void netgame_flush_bot_updates(int player);
void netgame_queue_object_move(int player, int object);
// To everyone when the player is negative.
void netgame_flush_object_moves(int player);
int netgame_bot_batch_count();
int netgame_move_batch_count();

// The senders the game calls. Each takes netgame_lock while it touches a list
// or a batch, so none may be called with the lock held; the send side's own
// forms (ending in _locked) run under it.
//
// A client's registration of its hero (index `player`, character c): the
// client's send thread starts exchanging for that index.
void netgame_send_player_registration(int32_t player, const CharacterInstance *c);
// The server keeps a registration of its own live character c at index.
void netgame_register_local_character(const CharacterInstance *c, int32_t index);
void netgame_send_registrations_locked(int player);
// A change of the world as its message to the player.
void netgame_send_change_locked(int player, const NetgameRecord &record);
// One object move on its own to the player (a broken object's place, right
// before its break).
void netgame_send_move_locked(int player, const ObjectMoveRecord &m);
// A message of the id alone (4 bytes) to the player.
void netgame_send_id(int player, int32_t id);
// A break (kind 0) or a pick-up (kind 3) of world object `object` by a
// character (-1 none): on the server into the event list and the history, on
// a client to the server.
void netgame_send_object_update(int32_t character, int32_t object);
void netgame_send_object_update_kind3(int32_t character, int32_t object);
// Either of the two by its kind; false when it went nowhere (an object beyond
// the table, or the server's list holds all that its own game may add).
bool netgame_send_object_event(int16_t kind, int32_t character, int32_t object);
void netgame_send_pushmove(int32_t character, int32_t object, const float vector[3]);
void netgame_send_update_fireballs(int32_t caster, const float start[3], const float direction[3]);
void netgame_send_update_thunders(int32_t caster, const float start[3], const float end[3]);
void netgame_send_instant_push_move(int32_t object, const float first[3], const float second[3]);
// A drop of everything the character carries, naming the character alone:
// to one player (a client's to the host), or with a negative player into the
// host's own list of requests; the host's frame synchronisation spawns what
// it holds for the character and passes on to every player what it spawned.
// A client watches the drops it sends until the host has decided them
// (netgame_requests.h).
void netgame_send_add_woa_from_bot(int32_t character, int32_t player);
// The same drop, not watched (under netgame_lock).
void netgame_send_drop_locked(int32_t character, int32_t player);
// Players in the session; the senders send nothing below two.
int32_t netgame_connection_count();

// The senders above as the world's send hooks (world/world_network.h):
// installed while a network game runs, so that the world objects and the
// characters reach them without knowing the network game.
void netgame_install_world_hooks();
void netgame_remove_world_hooks();
