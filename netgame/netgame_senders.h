// The sending side of the game messages: records built from the snapshot
// copies, and the bot-update and object-move batches. Messages leave through
// netgame_transport, which is the session by default (a test puts its own).
#pragma once
#include <cstdint>

#include "netgame/netgame_messages.h"

struct CharacterInstance;

struct NetgameTransport {
    void (*send_to)(int player, const void *data, int length);
    void (*broadcast)(const void *data, int length);
    int (*player_count)();
};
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

// Callers hold netgame_lock.
void netgame_queue_bot_update(int player, int character, bool batch);
void netgame_flush_bot_updates(int player);
void netgame_queue_object_move(int player, int object);
// To everyone when the player is negative.
void netgame_flush_object_moves(int player);
int netgame_bot_batch_count();
int netgame_move_batch_count();
