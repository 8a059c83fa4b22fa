// The players' places in the host's game: asking for the game, the host's
// answer, the character index kept for each joiner's hero, and letting go
// the connections that never make a hero.
//
// A joiner registers its hero at a character index that every machine must
// agree on. This engine's client says in its ask that it registers at the
// index the end of the join keeps for it (NETGAME_ASK_FOR_GAME_SIZE); the
// host keeps it past every index it has given or kept, answers it at once,
// and keeps that index for it (no other player may register there) until it
// registers, leaves, or is let go. A peer built to the message formats alone
// says nothing and registers at the next index past every registration it is
// sent (its plain index): it is held until no other joiner's index is kept
// there. It waits for a joiner that said where it registers until that one
// registers or is let go; for one that said nothing, at most
// NETGAME_JOIN_HOLD_SECONDS from when that one first stood in its way, after
// which that one's index is open to it (however many connections asked
// before it and never register, such a joiner waits no longer than that
// after the last of those that said where they register is let go).
//
// A connection that never makes a hero must not hold a place for ever: one
// that has not asked for the game within NETGAME_ASK_SECONDS of its login,
// or not registered within NETGAME_REGISTER_SECONDS of its answer, is let go
// (its connection is closed and its place freed), and so is one whose
// registration the host refused (it would play a hero that no other machine
// shows). A joiner that the host holds is not let go: the host keeps it
// waiting, never longer than the holds above.
//
// Everything here is under netgame_lock, on the host's clock
// (netgame_clock_seconds).
#pragma once
#include <cstdint>
#include <vector>

#include "netgame/netgame_dispatch.h"

constexpr double NETGAME_JOIN_HOLD_SECONDS = 3.0;
// An honest client asks within a round trip of its login and registers
// within a round trip of its answer; the limits leave room for links that
// hold the traffic for seconds.
constexpr double NETGAME_ASK_SECONDS = 5.0;
constexpr double NETGAME_REGISTER_SECONDS = 8.0;

struct NetgameHeldJoin {
    int32_t player = 0;
    double asked_at = 0.0;
    // When a joiner that said nothing of where it registers first kept its
    // plain index from it, -1 while none does.
    double plain_wait_since = -1.0;
};
// The joiners held, in the order they asked (all of them said nothing of
// where they register).
extern std::vector<NetgameHeldJoin> netgame_held_joins;

// What the host knows of each player's place.
struct NetgamePlace {
    double numbered_at = -1.0;          // when the session numbered it (-1: unknown)
    double answered_at = -1.0;          // when it was sent the game (-1: not yet)
    bool registers_where_kept = false;  // its ask said so
    bool kept_open = false;             // its kept index is open to a later joiner
    bool let_go = false;                // the session was told to let it go
};
extern NetgamePlace netgame_places[NETGAME_PLAYERS];

// The server's answer to a joining player: every registration, the first
// part of the history of breaks, pick-ups and drops (the rest waits in the
// player's list for its next answers), every live character and, once the
// history it is sent reaches the snapshot, every world object, then the end
// of the join (the history's length and the index kept for the player's
// hero) and the acknowledgement.
void netgame_answer_new_player_locked(int player);
// A player asks for the game (CS_ID_NEW_PLAYER): answered at once, or held.
void netgame_ask_for_game_locked(int player, bool registers_where_kept);
// Answers the held joiners that may be answered now, in the order they
// asked, and lets go the players whose time is up: the host's frame
// synchronisation once it has applied what arrived, and its send step,
// every millisecond.
void netgame_answer_held_joins_locked();
// Whether the joiner's registration is awaited (it was answered and has not
// registered, left or been let go).
bool netgame_join_awaited_locked(int player);
// Whether the index is kept for a joiner other than `player`, whose
// registration is awaited there.
bool netgame_index_kept_for_another_locked(int32_t index, int32_t player);
// The session numbered the player (the host's session thread; takes
// netgame_lock).
void netgame_note_player_numbered(int32_t player);
// Lets the player go: its connection is closed (once), and its departure
// follows as any other's.
void netgame_let_go_locked(int32_t player, const char *why);
// The player left: the places above it move down one number.
void netgame_places_forget_player_locked(int32_t player);
void netgame_places_clear_locked();
