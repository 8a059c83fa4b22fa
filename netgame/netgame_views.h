// What each player has been told of the world-object table, on the host.
//
// A client's pick-up names its object by slot, in the table as its player
// knew it when it asked. The host's table may have changed since (a pick-up
// moves another object into the slot it empties, a drop or a break adds
// objects at the end), so the same slot may hold another object there: the
// host would give the hero what it never touched. The host therefore follows
// each player's table by object identity (netgame_history.h numbers every
// object), as the changes it sends the player change it, and reads a
// pick-up's slot in the player's table to find the object it names, which it
// then takes wherever that object lies in its own table.
//
// Which table a player knew: an update of the player's was made once it had
// applied everything the host had sent before the update came (it sends its
// next update once the answer to the last one has come), and this engine's
// client sends its requests right behind its update (netgame_requests.h).
// A peer built to the message formats alone may ask at any time, knowing
// more than that table (part of the answers sent since), so the host also
// notes the slots that what it sent since changed: a pick-up naming one of
// them may mean either object, and is refused. An update that a client sent
// after it gave up waiting for an answer was made knowing less than the host
// sent; this engine's client sends no request behind such an update.
//
// Everything here is under netgame_lock.
#pragma once
#include <cstdint>
#include <vector>

#include "netgame/netgame_dispatch.h"

struct NetgameView {
    // The views follow what the player was told (false: the host lost track
    // of its table, or a change was never sent to the player).
    bool known = false;
    // Each slot's identity after every change sent to the player.
    std::vector<int32_t> told;
    // The table as the player knew it when its last update came (at its join,
    // the level as loaded), and the slots whose identity a change sent since
    // has changed.
    bool known_at_update = false;
    std::vector<int32_t> at_update;
    std::vector<uint8_t> changed_since;
};
extern NetgameView netgame_views[NETGAME_PLAYERS];

// A joiner is answered: it holds the level as loaded until it applies what
// it is sent.
void netgame_view_start_locked(int player);
// A change goes to the player.
void netgame_view_told_locked(int player, const NetgameChange &change);
// A change the player will never be sent (its list of due changes was full).
void netgame_view_lost_locked(int player);
// The player's update has come (taken into its slot).
void netgame_view_update_came_locked(int player);
// The identity of the object that a pick-up of the player names by `slot`,
// -1 when the host cannot tell which object that is.
int32_t netgame_view_named_locked(int player, int32_t slot);
// Where the object of that identity lies in the host's table now, -1 when
// it is gone (or the host lost track of its table).
int32_t netgame_view_slot_now_locked(int32_t identity);
// The player left: the views of those above it move down one number.
void netgame_views_forget_player_locked(int player);
void netgame_views_clear_locked();
