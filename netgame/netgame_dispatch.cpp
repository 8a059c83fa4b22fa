#include "netgame/netgame_dispatch.h"

#include <algorithm>

#include "base/log.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"

std::recursive_mutex netgame_lock;
std::atomic<uint8_t> netgame_is_server{0};
std::atomic<uint8_t> netgame_is_client{0};
std::atomic<uint8_t> netgame_registered{0};
std::atomic<uint8_t> netgame_ready{0};
bool netgame_busy = false;

UpdateRecord netgame_update_slots[NETGAME_PLAYERS];
std::vector<RegistrationRecord> netgame_registrations;
std::vector<ObjectEventRecord> netgame_object_events;
std::vector<ObjectEventRecord> netgame_object_history;
std::vector<ObjectEventRecord> netgame_player_object_events[NETGAME_PLAYERS];
std::vector<DropRecord> netgame_player_drops[NETGAME_PLAYERS];
std::vector<DropRecord> netgame_drops;
std::vector<InstantPushRecord> netgame_instant_pushes;
std::vector<PushMoveRecord> netgame_pushmoves;
std::vector<UpdateRecord> netgame_bot_updates;
std::vector<ObjectMoveRecord> netgame_object_moves;
int32_t netgame_near_list[NETGAME_NEAR_LIST_LIMIT];
int32_t netgame_near_count = 0;
int32_t netgame_fireballs_in_flight[NETGAME_CHARACTER_LIMIT];
int32_t netgame_arcs_in_flight[NETGAME_CHARACTER_LIMIT];
int32_t netgame_announced_player[NETGAME_CHARACTER_LIMIT];
NetgameWorldQueue netgame_world_queue;
NetgameShares netgame_object_event_shares;
NetgameShares netgame_pushmove_shares;
NetgameShares netgame_instant_push_shares;
NetgameShares netgame_drop_shares;
NetgameShares netgame_player_drop_shares[NETGAME_PLAYERS];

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

bool netgame_append_drop_locked(const DropRecord &drop, int32_t sender, int32_t players)
{
    const int32_t lists = std::min(players, NETGAME_PLAYERS);
    bool room = netgame_share_left(netgame_drop_shares, sender);
    for (int p = 1; p < lists; p++)
        room = room && netgame_share_left(netgame_player_drop_shares[p], sender);
    if (!room) {
        netgame_refuse_once("drop list full", drop.id, sender);
        return false;
    }
    for (int p = 1; p < lists; p++)
        netgame_append_shared(netgame_player_drops[p], netgame_player_drop_shares[p], sender, drop,
                              "player drop list full");
    return netgame_append_shared(netgame_drops, netgame_drop_shares, sender, drop, "drop list full");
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
        return sender == 0;
    default:
        return false;
    }
}

// Registrations of the player's own characters that the server keeps or
// has queued for the main thread.
int registrations_of(int32_t player)
{
    int n = 0;
    auto count = [&](const std::vector<RegistrationRecord> &list) {
        for (const RegistrationRecord &r : list)
            n += r.id == CS_ID_PLAYER_REGISTRATION && r.sender == player;
    };
    count(netgame_registrations);
    count(netgame_world_queue.registrations);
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
    for (const RegistrationRecord &r : netgame_world_queue.registrations) {
        if (r.character != character)
            continue;
        named++;
        players = r.id == CS_ID_PLAYER_REGISTRATION && r.sender == player;
    }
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

// Sorts a checked message into its list; false when it was not taken (a
// full list, a kind of event the game ignores).
bool sort_message(const NetgameMessage &m, int32_t sender, int32_t player_count, bool server)
{
    switch (m.id) {
    case CS_ID_PLAYER_REGISTRATION:
    case CS_ID_BOT_REGISTRATION: {
        // A client registers its own hero and nothing more: every other
        // registration would make the server build one more character.
        if (server && registrations_of(sender) >= NETGAME_CHARACTERS_PER_PLAYER) {
            netgame_refuse_once("a player registers one character", m.id, sender);
            return false;
        }
        RegistrationRecord r = m.registration;
        // The server notes who registered; a client keeps the player the
        // server noted, to tell whose character casts what it receives.
        if (server && m.id == CS_ID_PLAYER_REGISTRATION)
            r.sender = static_cast<int16_t>(sender);
        // Creating the character (and, on the server, relaying it as id 2)
        // belongs to the main thread, which then keeps the registration.
        if (!netgame_append_bounded(netgame_world_queue.registrations, r, NETGAME_CHARACTER_LIMIT,
                                    "registration queue full"))
            return false;
        if (!server)
            netgame_announced_player[r.character] = r.sender;
        return true;
    }
    case CS_ID_PLAYER_UPDATE:
        if (netgame_update_slots[sender].character != -1)
            return false;
        netgame_update_slots[sender] = m.updates[0];
        return true;
    case CS_ID_BOT_UPDATE:
        for (int i = 0; i < m.update_count; i++)
            netgame_append_bounded(netgame_bot_updates, m.updates[i], NETGAME_LIST_LIMIT, "bot update list full");
        return true;
    case CS_ID_OBJECT_UPDATE:
        if (m.object_event.kind != NETGAME_EVENT_BREAK && m.object_event.kind != NETGAME_EVENT_PICK_UP)
            return false;
        // The server keeps the events it applies for later joiners; one for
        // an object its level lacks would only fill that history.
        if (server && m.object_event.object >= netgame_snapshot_object_count) {
            netgame_refuse_once("object event names an object the level lacks", m.id, sender);
            return false;
        }
        if (!server)
            netgame_note_answered_event_locked();
        return netgame_append_shared(netgame_object_events, netgame_object_event_shares, sender, m.object_event,
                                     "object event list full");
    case CS_ID_NEW_PLAYER:
        netgame_answer_new_player_locked(sender);
        return true;
    case CS_ID_ENDRECV_REGISTRATION:
        netgame_registered = 1;
        return true;
    case CS_ID_OBJECT_UPDATE_MOVE:
        for (int i = 0; i < m.move_count; i++) {
            ObjectMoveRecord move = m.moves[i];
            move.sender = static_cast<int16_t>(sender);
            netgame_append_bounded(netgame_object_moves, move, NETGAME_LIST_LIMIT, "object move list full");
        }
        return true;
    case CS_ID_UPDATE_OK:
        if (!server)
            netgame_note_answer_locked();
        netgame_ready = 1;
        std::copy(m.near, m.near + m.near_count, netgame_near_list);
        netgame_near_count = m.near_count;
        return true;
    case CS_ID_PUSHMOVE:
        return netgame_append_shared(netgame_pushmoves, netgame_pushmove_shares, sender, m.pushmove,
                                     "push-move list full");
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
    case CS_ID_ADD_WOA_FROM_BOT:
        return netgame_append_drop_locked(m.drop, sender, server ? player_count : 0);
    default:   // id 0 and unknown ids
        return false;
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
    for (UpdateRecord &slot : netgame_update_slots)
        slot.character = -1;
    netgame_registrations.clear();
    netgame_object_events.clear();
    netgame_object_history.clear();
    for (int p = 0; p < NETGAME_PLAYERS; p++) {
        netgame_player_object_events[p].clear();
        netgame_player_drops[p].clear();
    }
    netgame_drops.clear();
    netgame_instant_pushes.clear();
    netgame_pushmoves.clear();
    netgame_object_event_shares = netgame_pushmove_shares = NetgameShares();
    netgame_instant_push_shares = netgame_drop_shares = NetgameShares();
    for (NetgameShares &shares : netgame_player_drop_shares)
        shares = NetgameShares();
    netgame_forget_requests_locked();
    netgame_bot_updates.clear();
    netgame_object_moves.clear();
    netgame_near_count = 0;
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
    for (int32_t c : forget_registrations(netgame_registrations, player))
        netgame_world_queue.departed.push_back(c);
    // Not created yet: it only goes from the queue.
    forget_registrations(netgame_world_queue.registrations, player);
    if (player >= NETGAME_PLAYERS)
        return;
    UpdateRecord free_slot;
    free_slot.character = -1;
    shift_down(netgame_update_slots, player, free_slot);
    shift_down(netgame_player_object_events, player, std::vector<ObjectEventRecord>());
    shift_down(netgame_player_drops, player, std::vector<DropRecord>());
    shift_down(netgame_player_drop_shares, player, NetgameShares());
    // What the player sent waits on in the lists, counted for nobody; the
    // counts of the players above it follow their numbers.
    for (NetgameShares *shares : {&netgame_object_event_shares, &netgame_pushmove_shares,
                                  &netgame_instant_push_shares, &netgame_drop_shares})
        shift_down(shares->waiting, player, 0);
    for (NetgameShares &shares : netgame_player_drop_shares)
        shift_down(shares.waiting, player, 0);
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
    return sort_message(m, sender, player_count, server) && server && sender != 0 && for_every_player(m.id);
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
