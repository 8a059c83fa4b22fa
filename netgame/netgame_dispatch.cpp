#include "netgame/netgame_dispatch.h"

#include <algorithm>

#include "base/log.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_views.h"

std::recursive_mutex netgame_lock;
std::atomic<uint8_t> netgame_is_server{0};
std::atomic<uint8_t> netgame_is_client{0};
std::atomic<uint8_t> netgame_registered{0};
std::atomic<uint8_t> netgame_ready{0};
bool netgame_join_acknowledgement_due = false;
bool netgame_busy = false;

UpdateRecord netgame_update_slots[NETGAME_PLAYERS];
std::vector<RegistrationRecord> netgame_registrations;
std::vector<InstantPushRecord> netgame_instant_pushes;
std::vector<PushMoveRecord> netgame_pushmoves;
NetgameNearList netgame_near_lists[NETGAME_PLAYERS];
std::vector<NetgameTrail> netgame_trails[NETGAME_PLAYERS];
int64_t netgame_pushed[NETGAME_OBJECT_LIMIT];
namespace {
int64_t pushes_given = 0;
}

void netgame_note_pushed_locked(int32_t object)
{
    if (netgame_is_server && object >= 0 && object < NETGAME_OBJECT_LIMIT)
        netgame_pushed[object] = ++pushes_given;
}
std::vector<NetgameArrival> netgame_arrivals;
int64_t netgame_changes_applied = 0;
int64_t netgame_snapshot_changes = 0;
std::vector<NetgameChange> netgame_player_changes[NETGAME_PLAYERS];
bool netgame_player_joined[NETGAME_PLAYERS];
int64_t netgame_told_through[NETGAME_PLAYERS];
bool netgame_acknowledged[NETGAME_PLAYERS];
int32_t netgame_updates_dropped[NETGAME_PLAYERS];
int32_t netgame_answers_due = 0;
int32_t netgame_reserved_hero[NETGAME_PLAYERS];
int64_t netgame_decided_at[NETGAME_PLAYERS];
NetgameStrides netgame_strides[NETGAME_CHARACTER_LIMIT];
int32_t netgame_history_left = 0;
int32_t netgame_hero_index = -1;
int32_t netgame_fireballs_in_flight[NETGAME_CHARACTER_LIMIT];
int32_t netgame_arcs_in_flight[NETGAME_CHARACTER_LIMIT];
int32_t netgame_announced_player[NETGAME_CHARACTER_LIMIT];
NetgameWorldQueue netgame_world_queue;
NetgameShares netgame_arrival_shares;
NetgameShares netgame_pushmove_shares;
NetgameShares netgame_instant_push_shares;

void netgame_refuse_once(const char *why, int32_t id, int32_t sender)
{
    static std::mutex logged_lock;
    static std::vector<const char *> logged;
    std::lock_guard<std::mutex> g(logged_lock);
    if (std::find(logged.begin(), logged.end(), why) != logged.end())
        return;
    logged.push_back(why);
    log_message("netgame", "refused message %d from player %d: %s", id, sender, why);
}

bool netgame_share_left(const NetgameShares &shares, int32_t sender)
{
    if (sender < 0 || sender >= NETGAME_PLAYERS)
        return false;
    const size_t limit = sender == 0 ? NETGAME_LIST_LIMIT : NETGAME_PLAYER_SHARE;
    return static_cast<size_t>(shares.waiting[sender]) < limit;
}

int32_t netgame_record_id(const NetgameRecord &r)
{
    return std::visit([](const auto &record) { return static_cast<int32_t>(record.id); }, r);
}

bool netgame_request_locked(const NetgameRecord &record, int32_t sender, int32_t named)
{
    if (!netgame_share_left(netgame_arrival_shares, sender)) {
        netgame_refuse_once("request list full", netgame_record_id(record), sender);
        return false;
    }
    netgame_arrivals.push_back({sender, record, named});
    netgame_arrival_shares.waiting[sender]++;
    return true;
}

void netgame_publish_change_locked(const NetgameRecord &record, int32_t except,
                                   const std::optional<ObjectMoveRecord> &broken_where)
{
    NetgameChange change{++netgame_changes_applied, record, netgame_lowest_slot_changed(record), broken_where};
    const int32_t id = netgame_record_id(record);
    if (id == CS_ID_OBJECT_UPDATE || id == CS_ID_ADD_WOA_FROM_BOT)
        netgame_history_add_locked(change);
    for (int p = 1; p < NETGAME_PLAYERS; p++) {
        if (!netgame_player_joined[p] || p == except)
            continue;
        if (netgame_player_changes[p].size() >= NETGAME_CHANGES_DUE_LIMIT) {
            netgame_refuse_once("a player that takes no answer has too many changes due", netgame_record_id(record), p);
            netgame_view_lost_locked(p);
            continue;
        }
        netgame_player_changes[p].push_back(change);
    }
}

namespace {

// What every machine sends to every other: projectiles and instant pushes. A
// client sends everything else to the server alone.
bool for_every_player(int32_t id)
{
    return id == CS_ID_UPDATE_FIREBALLS || id == CS_ID_UPDATE_THUNDERS || id == CS_ID_INSTANT_PUSH_MOVE;
}

// Which party may send an id: on the server only clients send these, on a
// client only the server (player 0); what goes to every player comes from
// anyone.
bool sent_by_right_party(int32_t id, int32_t sender, bool server)
{
    if (for_every_player(id))
        return true;
    if (server) {
        switch (id) {
        case CS_ID_PLAYER_REGISTRATION:
        case CS_ID_PLAYER_UPDATE:
        case CS_ID_OBJECT_UPDATE:
        case CS_ID_NEW_PLAYER:
        case CS_ID_UPDATE_OK:
        case CS_ID_PUSHMOVE:
        case CS_ID_ADD_WOA_FROM_BOT:
            return sender != 0;
        default:
            return false;
        }
    }
    switch (id) {
    case CS_ID_PLAYER_REGISTRATION:
    case CS_ID_BOT_REGISTRATION:
    case CS_ID_BOT_UPDATE:
    case CS_ID_OBJECT_UPDATE:
    case CS_ID_ENDRECV_REGISTRATION:
    case CS_ID_OBJECT_UPDATE_MOVE:
    case CS_ID_UPDATE_OK:
    case CS_ID_ADD_WOA_FROM_BOT:
    case CS_ID_PLAYER_LEFT:
        return sender == 0;
    default:
        return false;
    }
}

// The registrations waiting in the arrival list.
template <typename F> void for_each_waiting_registration(F f)
{
    for (const NetgameArrival &a : netgame_arrivals)
        if (const RegistrationRecord *r = std::get_if<RegistrationRecord>(&a.record))
            f(*r, a.sender);
}

// Registrations of the player's own characters that the server keeps or
// has queued for the main thread.
int registrations_of(int32_t player)
{
    int n = 0;
    for (const RegistrationRecord &r : netgame_registrations)
        n += r.id == CS_ID_PLAYER_REGISTRATION && r.sender == player;
    for_each_waiting_registration([&](const RegistrationRecord &, int32_t sender) { n += sender == player; });
    return n;
}

// The character a message acts for; false for a message that acts for none.
bool acting_character(const NetgameMessage &m, int32_t *character)
{
    switch (m.id) {
    case CS_ID_OBJECT_UPDATE:
        // A tag action's break comes from no character.
        *character = m.object_event.character;
        return *character != -1;
    case CS_ID_PUSHMOVE:
        *character = m.pushmove.character;
        return true;
    case CS_ID_UPDATE_FIREBALLS:
    case CS_ID_UPDATE_THUNDERS:
        *character = m.projectile.caster;
        return true;
    case CS_ID_ADD_WOA_FROM_BOT:
        *character = m.drop.character;
        return true;
    default:
        return false;
    }
}

// The player's registration of the character, waiting for the main thread,
// when no other registration kept or waiting names that character: the main
// thread makes the character from it at its next frame synchronisation,
// before it applies anything that the player's messages queued meanwhile.
// Refused there, it leaves no character at that index to act for.
bool waiting_registration_of(int32_t player, int32_t character)
{
    if (netgame_registering_player_locked(character) != -1)
        return false;
    int named = 0;
    bool players = false;
    for_each_waiting_registration([&](const RegistrationRecord &r, int32_t sender) {
        if (r.character != character)
            return;
        named++;
        players = sender == player;
    });
    return named == 1 && players;
}

// A client acts only for the characters it registered: a message naming any
// other (another player's hero, a bot, the server's own hero) would change
// its bag or act and cast in its name. Its hero counts from the arrival of
// its registration, so that what the hero does before the next frame sync
// is not refused. A player update goes to the sender's slot and is checked
// where the send step applies it, since it may come before the main thread
// has made the hero it names.
bool acts_for_own_character(const NetgameMessage &m, int32_t sender)
{
    int32_t character = -1;
    return !acting_character(m, &character) || netgame_registered_to_locked(sender, character) ||
           waiting_registration_of(sender, character);
}

// On a client: a projectile's caster is a character of the player that sent
// it. The host's own broadcast names one of its own characters; what the host
// relays names another client's hero, never one of the host's. A character
// this machine has not been told of passes here: the host may relay what a
// joining hero cast before the registration it relays of that hero. The
// frame synchronisation casts only for live characters that another machine
// plays, never for this machine's own.
bool cast_by_sender(int32_t caster, int32_t sender, NetgameRoute route)
{
    const int32_t player = netgame_announced_player[caster];
    if (player < 0)
        return true;
    return route == NETGAME_RELAYED_BY_HOST ? player > 0 : player == sender;
}

// The count of the projectile's kind in flight for its caster.
int32_t &in_flight(const ProjectileRecord &p)
{
    return p.id == CS_ID_UPDATE_FIREBALLS ? netgame_fireballs_in_flight[p.caster] : netgame_arcs_in_flight[p.caster];
}

bool within_share(const ProjectileRecord &p)
{
    const int32_t share = p.id == CS_ID_UPDATE_FIREBALLS ? NETGAME_FIREBALL_SHARE : NETGAME_ARC_SHARE;
    return in_flight(p) < share;
}

// What the game checks of a message beyond its record and its sender's role,
// under netgame_lock; false with the reason when it is refused.
bool acceptable_locked(const NetgameMessage &m, int32_t sender, bool server, NetgameRoute route, const char **why)
{
    if (server && sender != 0 && !acts_for_own_character(m, sender))
        return *why = "message for a character the player did not register", false;
    if (m.id != CS_ID_UPDATE_FIREBALLS && m.id != CS_ID_UPDATE_THUNDERS)
        return true;
    if (!server && !cast_by_sender(m.projectile.caster, sender, route))
        return *why = "projectile for a character that is not the sending player's", false;
    if (!within_share(m.projectile))
        return *why = "more projectiles in flight than a character's share", false;
    return true;
}

// Removes the player's registrations from the list, renumbers the players'
// above it, and returns the removed ones' characters.
std::vector<int32_t> forget_registrations(std::vector<RegistrationRecord> &list, int32_t player)
{
    std::vector<int32_t> characters;
    std::vector<RegistrationRecord> kept;
    for (RegistrationRecord r : list) {
        if (r.id == CS_ID_PLAYER_REGISTRATION && r.sender == player) {
            characters.push_back(r.character);
            continue;
        }
        if (r.id == CS_ID_PLAYER_REGISTRATION && r.sender > player)
            r.sender--;
        kept.push_back(r);
    }
    list.swap(kept);
    return characters;
}

// Moves the entries of players above `player` down one place.
template <typename T> void shift_down(T (&per_player)[NETGAME_PLAYERS], int32_t player, const T &empty)
{
    for (int p = player; p + 1 < NETGAME_PLAYERS; p++)
        per_player[p] = per_player[p + 1];
    per_player[NETGAME_PLAYERS - 1] = empty;
}

// A client keeps what the host sends, in order, for its frame
// synchronisation; a host that sends more than a client applies in several
// frames gets the rest refused.
bool arrive(const NetgameRecord &record)
{
    if (netgame_arrivals.size() >= NETGAME_ARRIVAL_LIMIT) {
        netgame_refuse_once("arrival list full", netgame_record_id(record), 0);
        return false;
    }
    netgame_arrivals.push_back({0, record});
    return true;
}

// History entries the client holds already: a host that does not say how
// many it sends sent the whole history before the end of the join.
int32_t changes_waiting()
{
    int32_t n = 0;
    for (const NetgameArrival &a : netgame_arrivals) {
        const int32_t id = netgame_record_id(a.record);
        n += id == CS_ID_OBJECT_UPDATE || id == CS_ID_ADD_WOA_FROM_BOT;
    }
    return n;
}

bool sort_for_server(const NetgameMessage &m, int32_t sender)
{
    switch (m.id) {
    case CS_ID_PLAYER_REGISTRATION: {
        // A client registers its own hero and nothing more: every other
        // registration would make the server build one more character.
        if (registrations_of(sender) >= NETGAME_CHARACTERS_PER_PLAYER) {
            netgame_refuse_once("a player registers one character", m.id, sender);
            return false;
        }
        RegistrationRecord r = m.registration;
        r.sender = static_cast<int16_t>(sender);
        return netgame_request_locked(r, sender);
    }
    case CS_ID_PLAYER_UPDATE:
        if (netgame_update_slots[sender].character != -1) {
            netgame_updates_dropped[sender]++;
            return false;
        }
        netgame_update_slots[sender] = m.updates[0];
        netgame_view_update_came_locked(sender);
        return true;
    case CS_ID_OBJECT_UPDATE:
        if (m.object_event.kind != NETGAME_EVENT_BREAK && m.object_event.kind != NETGAME_EVENT_PICK_UP)
            return false;
        // The server keeps the events it applies for later joiners; one for
        // an object its level lacks would only fill that history.
        if (m.object_event.object >= netgame_snapshot_object_count) {
            netgame_refuse_once("object event names an object the level lacks", m.id, sender);
            return false;
        }
        // A pick-up takes the object the player knew in that slot.
        return netgame_request_locked(m.object_event, sender,
                                      m.object_event.kind == NETGAME_EVENT_PICK_UP
                                          ? netgame_view_named_locked(sender, m.object_event.object)
                                          : -1);
    case CS_ID_NEW_PLAYER:
        netgame_ask_for_game_locked(sender, m.registers_where_kept);
        return true;
    case CS_ID_UPDATE_OK:
        netgame_ready = 1;
        netgame_acknowledged[sender] = true;
        std::copy(m.near, m.near + m.near_count, netgame_near_lists[sender].list);
        netgame_near_lists[sender].count = m.near_count;
        return true;
    case CS_ID_PUSHMOVE:
        return netgame_append_shared(netgame_pushmoves, netgame_pushmove_shares, sender, m.pushmove,
                                     "push-move list full");
    case CS_ID_ADD_WOA_FROM_BOT:
        return netgame_request_locked(m.drop, sender);
    default:
        return false;
    }
}

bool sort_for_client(const NetgameMessage &m)
{
    switch (m.id) {
    case CS_ID_PLAYER_REGISTRATION:
    case CS_ID_BOT_REGISTRATION:
        // The client keeps the player the server noted, to tell whose
        // character casts what it receives.
        netgame_announced_player[m.registration.character] = m.registration.sender;
        return arrive(m.registration);
    case CS_ID_BOT_UPDATE:
        for (int i = 0; i < m.update_count; i++) {
            arrive(m.updates[i]);
        }
        return true;
    case CS_ID_OBJECT_UPDATE:
        if (m.object_event.kind != NETGAME_EVENT_BREAK && m.object_event.kind != NETGAME_EVENT_PICK_UP)
            return false;
        return arrive(m.object_event);
    case CS_ID_ENDRECV_REGISTRATION:
        netgame_history_left = m.history_entries >= 0 ? m.history_entries : changes_waiting();
        netgame_hero_index = m.hero_index;
        netgame_registered = 1;
        return true;
    case CS_ID_OBJECT_UPDATE_MOVE:
        for (int i = 0; i < m.move_count; i++)
            arrive(m.moves[i]);
        return true;
    case CS_ID_UPDATE_OK: {
        // The host's acknowledgement ends its answer; this engine's host says
        // in it whether changes older than the answer's moves still wait.
        // The join's may come after the client has made its characters and
        // sent its first update: taken as the answer to that update, it would
        // have the client send each update before the answer to the one
        // before, so that the host would take what an update reports as made
        // knowing changes the client had not yet applied.
        // An answer to an update sent before the client gave up waiting for
        // it completes no exchange either: the client would send each update
        // before the answer to the last from then on, and never one made
        // with every answer applied (netgame_requests.h). Only this engine's
        // host says which updates it dropped; from another, each answer
        // completes an exchange.
        NetgameAnswerEnd end;
        end.tells_due = m.near_count > 0;
        end.more_due = end.tells_due && m.near[0] != 0;
        end.dropped = end.tells_due && m.near_count > 1 ? m.near[1] : 0;
        netgame_answers_due = std::max(0, netgame_answers_due - 1 - end.dropped);
        if (netgame_join_acknowledgement_due)
            netgame_join_acknowledgement_due = false;
        else if (!end.tells_due || netgame_answers_due == 0)
            netgame_ready = 1;
        return arrive(end);
    }
    case CS_ID_ADD_WOA_FROM_BOT:
        return arrive(m.drop);
    case CS_ID_PLAYER_LEFT:
        return arrive(m.departure);
    default:
        return false;
    }
}

// Sorts a checked message into its list; false when it was not taken (a
// full list, a kind of event the game ignores).
bool sort_message(const NetgameMessage &m, int32_t sender, bool server)
{
    switch (m.id) {
    case CS_ID_UPDATE_FIREBALLS:
    case CS_ID_UPDATE_THUNDERS: {
        const bool fireball = m.id == CS_ID_UPDATE_FIREBALLS;
        const bool taken =
            fireball ? netgame_append_bounded(netgame_world_queue.fireballs, m.projectile, NETGAME_FIREBALL_LIMIT,
                                              "fireball list full")
                     : netgame_append_bounded(netgame_world_queue.arcs, m.projectile, NETGAME_LIST_LIMIT,
                                              "arc queue full");
        if (taken)
            in_flight(m.projectile)++;
        return taken;
    }
    case CS_ID_INSTANT_PUSH_MOVE:
        return netgame_append_shared(netgame_instant_pushes, netgame_instant_push_shares, sender, m.instant_push,
                                     "instant push list full");
    default:
        return server ? sort_for_server(m, sender) : sort_for_client(m);
    }
}

// Reads a payload and checks its sender's role; false (logged) when refused.
bool read_from_right_party(const uint8_t *payload, int32_t length, int32_t sender, bool server, NetgameMessage *m)
{
    if (length < 0 || sender < 0 || sender >= NETGAME_PLAYERS) {
        netgame_refuse_once("sender outside the eight player slots", -1, sender);
        return false;
    }
    const char *why = nullptr;
    if (!netgame_read_message(payload, static_cast<size_t>(length), m, &why)) {
        netgame_refuse_once(why, length >= 4 ? payload[0] : -1, sender);
        return false;
    }
    if (m->id > CS_ID_NULL && m->id <= CS_ID_ADD_WOA_FROM_BOT && !sent_by_right_party(m->id, sender, server)) {
        netgame_refuse_once("message sent by the wrong party", m->id, sender);
        return false;
    }
    return true;
}

} // namespace

bool netgame_registered_to_locked(int32_t player, int32_t character)
{
    for (const RegistrationRecord &r : netgame_registrations)
        if (r.id == CS_ID_PLAYER_REGISTRATION && r.sender == player && r.character == character)
            return true;
    return false;
}

int32_t netgame_registering_player_locked(int32_t character)
{
    for (const RegistrationRecord &r : netgame_registrations)
        if (r.id == CS_ID_PLAYER_REGISTRATION && r.character == character)
            return r.sender;
    return -1;
}

void netgame_state_reset()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    netgame_is_server = 0;
    netgame_is_client = 0;
    netgame_registered = 0;
    netgame_ready = 0;
    netgame_busy = false;
    netgame_join_acknowledgement_due = false;
    for (UpdateRecord &slot : netgame_update_slots)
        slot.character = -1;
    netgame_registrations.clear();
    netgame_instant_pushes.clear();
    netgame_pushmoves.clear();
    netgame_arrivals.clear();
    netgame_changes_applied = 0;
    netgame_snapshot_changes = 0;
    for (int p = 0; p < NETGAME_PLAYERS; p++) {
        netgame_player_changes[p].clear();
        netgame_player_joined[p] = false;
        netgame_reserved_hero[p] = -1;
        netgame_decided_at[p] = 0;
        netgame_told_through[p] = 0;
        netgame_acknowledged[p] = false;
        netgame_updates_dropped[p] = 0;
        netgame_trails[p].clear();
    }
    netgame_answers_due = 0;
    std::fill(std::begin(netgame_pushed), std::end(netgame_pushed), 0);
    pushes_given = 0;
    netgame_history_clear_locked();
    netgame_views_clear_locked();
    netgame_places_clear_locked();
    netgame_forget_bags_locked();
    std::fill(std::begin(netgame_strides), std::end(netgame_strides), NetgameStrides());
    netgame_history_left = 0;
    netgame_hero_index = -1;
    netgame_arrival_shares = netgame_pushmove_shares = netgame_instant_push_shares = NetgameShares();
    netgame_forget_requests_locked();
    std::fill(std::begin(netgame_near_lists), std::end(netgame_near_lists), NetgameNearList());
    std::fill(std::begin(netgame_fireballs_in_flight), std::end(netgame_fireballs_in_flight), 0);
    std::fill(std::begin(netgame_arcs_in_flight), std::end(netgame_arcs_in_flight), 0);
    std::fill(std::begin(netgame_announced_player), std::end(netgame_announced_player), -1);
    netgame_world_queue = NetgameWorldQueue();
}

void netgame_forget_player(int32_t player)
{
    if (player <= 0)
        return;   // the server's own number never leaves
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    if (!netgame_is_server)
        return;
    const std::vector<int32_t> characters = forget_registrations(netgame_registrations, player);
    for (int32_t &announced : netgame_announced_player)
        announced = announced == player ? -1 : announced > player ? announced - 1 : announced;
    // What the player and those above it asked for and still waits keeps its
    // place in the order; its senders follow the new numbers (-1: gone).
    for (NetgameArrival &a : netgame_arrivals)
        a.sender = a.sender == player ? -1 : a.sender > player ? a.sender - 1 : a.sender;
    DepartureRecord departure;
    departure.player = player;
    departure.character = characters.empty() ? -1 : characters.front();
    netgame_arrivals.push_back({-1, departure});
    if (player >= NETGAME_PLAYERS)
        return;
    UpdateRecord free_slot;
    free_slot.character = -1;
    shift_down(netgame_update_slots, player, free_slot);
    shift_down(netgame_player_changes, player, std::vector<NetgameChange>());
    shift_down(netgame_player_joined, player, false);
    shift_down(netgame_reserved_hero, player, -1);
    netgame_places_forget_player_locked(player);
    shift_down(netgame_decided_at, player, int64_t{0});
    shift_down(netgame_told_through, player, int64_t{0});
    shift_down(netgame_acknowledged, player, false);
    shift_down(netgame_updates_dropped, player, 0);
    netgame_views_forget_player_locked(player);
    // A joiner still waiting for its answer leaves the queue; those above it
    // keep their place under their new numbers.
    std::vector<NetgameHeldJoin> held;
    for (NetgameHeldJoin h : netgame_held_joins)
        if (h.player != player) {
            h.player = h.player > player ? h.player - 1 : h.player;
            held.push_back(h);
        }
    netgame_held_joins.swap(held);
    shift_down(netgame_near_lists, player, NetgameNearList());
    shift_down(netgame_trails, player, std::vector<NetgameTrail>());
    for (NetgameShares *shares : {&netgame_arrival_shares, &netgame_pushmove_shares, &netgame_instant_push_shares})
        shift_down(shares->waiting, player, 0);
}

bool netgame_receive(const uint8_t *payload, int32_t length, int32_t sender, int32_t player_count,
                     NetgameRoute route)
{
    const bool server = netgame_is_server != 0;
    NetgameMessage m;
    if (!read_from_right_party(payload, length, sender, server, &m))
        return false;
    // Waits on the lock itself while the send step runs: the send step sets
    // netgame_busy only while it holds the lock, so it is clear here.
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    const char *why = nullptr;
    if (!acceptable_locked(m, sender, server, route, &why)) {
        netgame_refuse_once(why, m.id, sender);
        return false;
    }
    (void)player_count;
    return sort_message(m, sender, server) && server && sender != 0 && for_every_player(m.id);
}

bool netgame_dispatch(const uint8_t *payload, int32_t length, int32_t sender, int32_t player_count)
{
    netgame_receive(payload, length, sender, player_count, NETGAME_FROM_SENDER);
    return true;
}

uint8_t netgame_take_delivery(NetDelivery *d, int32_t player_count)
{
    // On a client, MSG is what the host relays from another client (or
    // addresses to this one); MSG_DATAS_CSC its own broadcast.
    const NetgameRoute route =
        !netgame_is_server && d->type == NET_MSG ? NETGAME_RELAYED_BY_HOST : NETGAME_FROM_SENDER;
    d->relay = netgame_receive(d->payload, d->length, d->sender, player_count, route) ? 1 : 0;
    return 1;
}

uint8_t netgame_may_relay(const NetDelivery *d)
{
    if (!netgame_is_server)
        return 0;
    NetgameMessage m;
    if (!read_from_right_party(d->payload, d->length, d->sender, true, &m))
        return 0;
    if (!for_every_player(m.id)) {
        netgame_refuse_once("a client's message for the server alone, addressed to other players", m.id, d->sender);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    const char *why = nullptr;
    if (!acceptable_locked(m, d->sender, true, NETGAME_FROM_SENDER, &why)) {
        netgame_refuse_once(why, m.id, d->sender);
        return 0;
    }
    return 1;
}
