// The world's changes (registrations, departures, breaks, pick-ups, drops)
// applied on the main thread in one order on every machine: the host decides
// and publishes each change as it applied it (netgame_dispatch.h), and a
// client applies the host's changes in the host's order.
#pragma once
#include <cstdint>

#include "netgame/netgame_dispatch.h"

struct CharacterInstance;

// The dropped items that all drops together may keep in the world (a
// setting, for a test to lower): the host's own characters may fill half of
// it, each client an equal share of the other half. While the world is full,
// a drop within its player's share takes the room of an item whose player has
// left; a player beyond its share drops no more.
constexpr int32_t NETGAME_DROPPED_IN_ALL = 1024;
extern int32_t netgame_drop_room;
// The dropped items that player `player`'s characters may keep in the world.
int32_t netgame_drop_share(int32_t player);

// How far from a hero the host lets a client take or break an object: the
// reach of the game's own pick-ups and blows, some slack, and twice the
// longest step the hero made between its recent updates (the lag of an
// exchange).
constexpr float NETGAME_TAKE_REACH = 8.0f;
constexpr float NETGAME_REACH_SLACK = 2.0f;

// Applies one change (caller holds netgame_lock, main thread), from player
// `sender` on the host (0 its own game, -1 a player who has left) or from the
// host on a client. True when the world-object table may have changed.
// `scratch` is a character made once for the breaks of one frame (the caller
// frees it).
bool netgame_apply_change_locked(const NetgameRecord &record, int32_t sender, CharacterInstance **scratch);

// A drop of everything character c carries, at its position, as this
// engine's machines describe it (takes netgame_lock).
DropRecord netgame_described_drop(const CharacterInstance &c, int32_t character);

// On the server, after netgame_start: the tag text of the level's marker at
// which a client's hero starts (null: the level has none). A client's
// registration carries no more than that marker gives a hero.
void netgame_set_client_hero_marker(const char *tag_text);
