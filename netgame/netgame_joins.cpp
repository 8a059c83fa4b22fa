#include "netgame/netgame_joins.h"

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "netgame/netgame_views.h"

static_assert((NETGAME_JOIN_HOLD_SECONDS + NETGAME_REGISTER_SECONDS) * 1000.0 < NETGAME_START_WAIT_MS,
              "a client waiting for a place outwaits the connections that hold it");

std::vector<NetgameHeldJoin> netgame_held_joins;
NetgamePlace netgame_places[NETGAME_PLAYERS];

namespace {

bool client_number(int32_t player) { return player > 0 && player < NETGAME_PLAYERS; }

// The index kept for a joiner that registers where it is kept: past every
// character the host has or has been asked to make, and past those kept for
// the other joiners.
int32_t index_past_everything()
{
    int32_t index = netgame_snapshot_live_count;
    for (const RegistrationRecord &r : netgame_registrations)
        index = std::max(index, r.character + 1);
    for (const NetgameArrival &a : netgame_arrivals)
        if (const RegistrationRecord *r = std::get_if<RegistrationRecord>(&a.record))
            index = std::max(index, r->character + 1);
    for (int32_t kept : netgame_reserved_hero)
        index = std::max(index, kept + 1);
    return index;
}

// Where a joiner that says nothing of where it registers will register: past
// every registration it is sent.
int32_t plain_index()
{
    int32_t index = 0;
    for (const RegistrationRecord &r : netgame_registrations)
        index = std::max(index, r.character + 1);
    return index;
}

bool registration_waits_at(int32_t index)
{
    for (const NetgameArrival &a : netgame_arrivals)
        if (const RegistrationRecord *r = std::get_if<RegistrationRecord>(&a.record); r && r->character == index)
            return true;
    return false;
}

// The awaited joiner whose kept index is `index` and whose registration
// there is still kept from others, -1 none.
int32_t keeper_of(int32_t index)
{
    for (int p = 1; p < NETGAME_PLAYERS; p++)
        if (netgame_reserved_hero[p] == index && netgame_join_awaited_locked(p) && !netgame_places[p].kept_open)
            return p;
    return -1;
}

// Notes, for every held joiner, since when joiners that said nothing of
// where they register (or those held before it, which will) have kept its
// plain index from it; a joiner that said where it registers keeps it until
// it registers, leaves or is let go, and counts for nothing here.
void note_plain_waits(double now)
{
    const int32_t keeper = keeper_of(plain_index());
    const bool kept_by_one_that_said = keeper >= 0 && netgame_places[keeper].registers_where_kept;
    for (NetgameHeldJoin &h : netgame_held_joins)
        if (kept_by_one_that_said)
            h.plain_wait_since = -1.0;
        else if (h.plain_wait_since < 0.0)
            h.plain_wait_since = now;
}

// Whether the held joiner may be answered now. One whose plain index has been
// kept from it by joiners that said nothing for NETGAME_JOIN_HOLD_SECONDS
// opens it: however many such joiners were answered before it and never
// register, it waits no longer; the first to register there keeps it, and
// the others' registrations are refused.
bool may_answer(const NetgameHeldJoin &h, double now)
{
    const int32_t index = plain_index();
    if (registration_waits_at(index))
        return false;   // the frame synchronisation makes that character first
    const int32_t keeper = keeper_of(index);
    if (keeper < 0)
        return true;
    if (netgame_places[keeper].registers_where_kept || now - h.plain_wait_since < NETGAME_JOIN_HOLD_SECONDS)
        return false;
    netgame_places[keeper].kept_open = true;
    return true;
}

bool registered(int32_t player)
{
    for (const RegistrationRecord &r : netgame_registrations)
        if (r.id == CS_ID_PLAYER_REGISTRATION && r.sender == player)
            return true;
    for (const NetgameArrival &a : netgame_arrivals)
        if (std::holds_alternative<RegistrationRecord>(a.record) && a.sender == player)
            return true;
    return false;
}

bool held(int32_t player)
{
    return std::any_of(netgame_held_joins.begin(), netgame_held_joins.end(),
                       [&](const NetgameHeldJoin &h) { return h.player == player; });
}

// Why the player's place is up, or null while it is not.
const char *time_up(int32_t player, double now)
{
    const NetgamePlace &place = netgame_places[player];
    if (place.let_go || registered(player) || held(player))
        return nullptr;
    if (netgame_player_joined[player])
        return place.answered_at >= 0.0 && now - place.answered_at > NETGAME_REGISTER_SECONDS
                   ? "did not register a hero in time after it was sent the game"
                   : nullptr;
    return place.numbered_at >= 0.0 && now - place.numbered_at > NETGAME_ASK_SECONDS
               ? "did not ask for the game in time after it logged in"
               : nullptr;
}

void let_go_idle_players()
{
    const double now = netgame_clock_seconds();
    const int players = std::min(netgame_transport.player_count(), NETGAME_PLAYERS);
    for (int p = 1; p < players; p++)
        if (const char *why = time_up(p, now))
            netgame_let_go_locked(p, why);
}

} // namespace

void netgame_answer_new_player_locked(int player)
{
    if (player <= 0 || player >= NETGAME_PLAYERS || netgame_player_joined[player]) {
        netgame_refuse_once("a player asks for the game twice", CS_ID_NEW_PLAYER, player);
        return;
    }
    netgame_send_registrations_locked(player);
    if (netgame_transport.player_count() < 2)
        return;
    // The player gets every change from now on, after the history of those
    // before; it applies the history without crediting anyone.
    NetgamePlace &place = netgame_places[player];
    netgame_player_joined[player] = true;
    place.answered_at = netgame_clock_seconds();
    place.kept_open = false;
    netgame_player_changes[player] = netgame_history_for_joiner_locked();
    netgame_view_start_locked(player);
    const int32_t history = static_cast<int32_t>(netgame_player_changes[player].size());
    const int32_t kept = place.registers_where_kept ? index_past_everything() : plain_index();
    netgame_reserved_hero[player] = kept < NETGAME_CHARACTER_LIMIT ? kept : -1;
    const bool drained = netgame_send_changes_due_locked(player);
    for (int32_t i = 0; i < netgame_snapshot_live_count; i++)
        netgame_queue_bot_update(player, i, true);
    netgame_flush_bot_updates(player);
    if (drained) {
        for (int32_t i = 0; i < netgame_snapshot_object_count; i++)
            netgame_queue_object_move(player, i);
        netgame_flush_object_moves(player);
    }
    uint8_t wire[NETGAME_END_OF_JOIN_SIZE];
    netgame_write_end_of_join(history, netgame_reserved_hero[player], wire);
    netgame_transport.send_to(player, wire, sizeof wire);
    netgame_send_answer_end_locked(player, !drained);
}

bool netgame_join_awaited_locked(int player)
{
    return client_number(player) && netgame_player_joined[player] && netgame_reserved_hero[player] >= 0 &&
           !netgame_places[player].let_go;
}

bool netgame_index_kept_for_another_locked(int32_t index, int32_t player)
{
    const int32_t keeper = keeper_of(index);
    return keeper >= 0 && keeper != player;
}

void netgame_ask_for_game_locked(int player, bool registers_where_kept)
{
    if (!client_number(player) || held(player) || netgame_player_joined[player]) {
        netgame_refuse_once("a player asks for the game twice", CS_ID_NEW_PLAYER, player);
        return;
    }
    netgame_places[player].registers_where_kept = registers_where_kept;
    // It takes an index past every other: nobody stands in its way.
    if (registers_where_kept) {
        netgame_answer_new_player_locked(player);
        return;
    }
    netgame_held_joins.push_back({player, netgame_clock_seconds()});
    netgame_answer_held_joins_locked();
}

void netgame_answer_held_joins_locked()
{
    // In the order they asked: each once its plain index is kept for nobody
    // else; the next one's plain index is then this one's kept index.
    const double now = netgame_clock_seconds();
    note_plain_waits(now);
    while (!netgame_held_joins.empty() && may_answer(netgame_held_joins.front(), now)) {
        const int32_t player = netgame_held_joins.front().player;
        netgame_held_joins.erase(netgame_held_joins.begin());
        netgame_answer_new_player_locked(player);
        note_plain_waits(now);
    }
    let_go_idle_players();
}

void netgame_note_player_numbered(int32_t player)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    if (!client_number(player))
        return;
    netgame_places[player] = NetgamePlace();
    netgame_places[player].numbered_at = netgame_clock_seconds();
}

void netgame_let_go_locked(int32_t player, const char *why)
{
    if (!client_number(player) || netgame_places[player].let_go)
        return;
    netgame_places[player].let_go = true;
    log_message("netgame", "player %d %s: it is let go", player, why);
    if (netgame_transport.let_go)
        netgame_transport.let_go(player);
}

void netgame_places_forget_player_locked(int32_t player)
{
    if (!client_number(player))
        return;
    for (int p = player; p + 1 < NETGAME_PLAYERS; p++)
        netgame_places[p] = netgame_places[p + 1];
    netgame_places[NETGAME_PLAYERS - 1] = NetgamePlace();
}

void netgame_places_clear_locked()
{
    std::fill(std::begin(netgame_places), std::end(netgame_places), NetgamePlace());
    netgame_held_joins.clear();
}
