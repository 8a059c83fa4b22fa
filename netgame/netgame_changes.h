// The world's changes (registrations, departures, breaks, pick-ups, drops)
// applied on the main thread in one order on every machine: the host decides
// and publishes each change as it applied it (netgame_dispatch.h), and a
// client applies the host's changes in the host's order.
#pragma once
#include <cstdint>
#include <vector>

#include "netgame/netgame_dispatch.h"

struct CharacterInstance;

// The dropped items that all drops together may keep in the world (a
// setting, for a test to lower): the host's own characters may fill half of
// it, each client an equal share of the other half. While the world is full,
// a drop within its player's share takes the room of an item whose player has
// left; what does not fit (beyond the share, or with no such item left) stays
// in the character's bag.
constexpr int32_t NETGAME_DROPPED_IN_ALL = 1024;
extern int32_t netgame_drop_room;
// The dropped items that player `player`'s characters may keep in the world.
int32_t netgame_drop_share(int32_t player);

// How far from a hero the host lets a client take or break an object: the
// reach of the game's own pick-ups and blows, some slack, and twice the
// longest step the hero made between its recent updates (the lag of an
// exchange). A step counts no longer than a hero can go in the time between
// the two updates, by the host's clock, at a pace well above any hero's own
// (walking is walk_speed, 0.04 units a frame) with room for a fall.
constexpr float NETGAME_TAKE_REACH = 8.0f;
constexpr float NETGAME_REACH_SLACK = 2.0f;
constexpr float NETGAME_HERO_TOP_SPEED = 60.0f;   // units per second
// The host's clock for the time between a hero's updates (seconds; a test
// sets its own).
extern double (*netgame_clock_seconds)();

// Applies one change (caller holds netgame_lock, main thread), from player
// `arrival.sender` on the host (0 its own game, -1 a player who has left) or
// from the host on a client. True when the world-object table may have
// changed. `scratch` is a character made once for the breaks of one frame
// (the caller frees it).
bool netgame_apply_change_locked(const NetgameArrival &arrival, CharacterInstance **scratch);

// ---- A client hero's bag on the host ----
//
// The host holds each client hero's bag in its copy: what the hero's updates
// report, and what the host has since given or taken itself (a pick-up it
// granted, a drop it spawned). An update was made before its player knew of
// the host's latest changes, so what it reports is taken with those changes
// played on it again; a drop then spawns what the host holds. An update sent
// after its player gave up waiting for an answer knew less than it had been
// sent, which no message tells: the client asks again for the drop of a
// dead hero that kept what the host's copy lacked (netgame_requests.h).
struct NetgameBagStep {
    int64_t number = 0;   // the change
    int16_t delta[NETGAME_CARRIED_KINDS] = {};
};
struct NetgameBag {
    std::vector<NetgameBagStep> steps;   // after what the hero's player was last told
    int64_t trust_from = 0;              // an update made knowing less is not taken
};
// By character index; under netgame_lock.
extern std::vector<NetgameBag> netgame_bags;
void netgame_forget_bags_locked();
// After an update of a client's hero was applied to its copy (its bag as
// the update reports it; `held`, the bag before): the bag the host holds,
// from that report and the changes made after `known`, the last change the
// player had been sent.
void netgame_take_reported_bag_locked(int32_t character, const int32_t held[NETGAME_CARRIED_KINDS], int64_t known);

// On the server, after netgame_start: the tag text of the level's marker at
// which a client's hero starts (null: the level has none). A client's
// registration carries no more than that marker gives a hero.
void netgame_set_client_hero_marker(const char *tag_text);
