// The world's changes applied on the main thread, in one order on every
// machine: registrations, departures, breaks, pick-ups and drops. The host
// decides what each change does (it checks what a client asks for, bounds
// what drops may put into the world) and publishes the change as it applied
// it; a client applies what the host published, in the host's order, with
// the character updates and object moves that came between the changes.
#include "netgame/netgame_changes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"
#include "base/vec3.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"
#include "world/wo_actions.h"
#include "world/wo_break.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"

int32_t netgame_drop_room = NETGAME_DROPPED_IN_ALL;

namespace {

// Half the side of the box a drop's place is given in when the level's own is
// larger (a level without rooms): 65,536 steps across it are 1/16 unit.
constexpr float NETGAME_DROP_BOX = 2048.0f;

int32_t live_count() { return std::max(0, std::min(character_count, NETGAME_CHARACTER_LIMIT)); }
int32_t object_count() { return std::max(0, std::min(scene.second_count, NETGAME_OBJECT_LIMIT)); }

CharacterInstance *live_character(int32_t i)
{
    return i >= 0 && i < live_count() ? character_instances[i] : nullptr;
}

bool live_object(int32_t i) { return i >= 0 && i < object_count() && scene.second_set[i]; }

// The server level's client-hero marker text, under netgame_lock.
std::string client_hero_marker;
bool has_client_hero_marker = false;

// ---- Registrations ----

// A client's hero, just made from its registration, joins with what its start
// marker gives a hero of its life, and no more. The record kept for later
// joiners and relayed carries the same counts. What the hero carries later
// (a previous level's bag, bubbles, its scripts) its updates tell.
void bound_registration_locked(RegistrationRecord &r)
{
    CharacterInstance *c = character_instances[r.character];
    CharacterInstance &copy = character_snapshots[r.character];
    int32_t equipment[CHAR_CARRIED_TYPES];
    wo_marker_equipment(has_client_hero_marker ? client_hero_marker.c_str() : nullptr, c->self.Vie, equipment);
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++) {
        if (r.carried[k] > equipment[k])
            netgame_refuse_once("registration carries more than the hero's start marker gives", r.id, r.sender);
        const int32_t held = std::max(0, std::min(r.carried[k], equipment[k]));
        r.carried[k] = c->carried[k] = copy.carried[k] = held;
    }
}

// The index a client's registration may take on the server: the one kept for
// its player when it asked for the game, or, for a player that was kept none,
// the next free one.
bool index_for_player(int32_t index, int32_t player)
{
    if (player >= 0 && player < NETGAME_PLAYERS && netgame_reserved_hero[player] >= 0)
        return index == netgame_reserved_hero[player];
    return index == character_count;
}

void apply_registration_on_server(RegistrationRecord r, int32_t sender)
{
    if (!index_for_player(r.character, sender)) {
        netgame_refuse_once("registration at an index that holds a character or lies beyond the next free one",
                            r.id, sender);
        return;
    }
    if (!netgame_create_remote_locked(r))
        return;
    bound_registration_locked(r);
    // A player that left meanwhile keeps nobody's number.
    r.sender = static_cast<int16_t>(std::max(sender, 0));
    netgame_append_bounded(netgame_registrations, r, NETGAME_CHARACTER_LIMIT, "registration list full");
    netgame_announced_player[r.character] = sender;
    if (sender > 0 && sender < NETGAME_PLAYERS)
        netgame_reserved_hero[sender] = -1;
    RegistrationRecord relayed = r;
    relayed.id = CS_ID_BOT_REGISTRATION;
    netgame_publish_change_locked(relayed, sender);
}

void apply_registration_on_client(const RegistrationRecord &r)
{
    if (!netgame_create_remote_locked(r))
        return;
    netgame_append_bounded(netgame_registrations, r, NETGAME_CHARACTER_LIMIT, "registration list full");
    netgame_announced_player[r.character] = r.sender;
}

// ---- Departures ----

void apply_departure(const DepartureRecord &d)
{
    if (CharacterInstance *c = live_character(d.character); c && !(netgame_is_client && c->counted))
        netgame_remove_character_locked(d.character);
    wo_orphan_dropped(d.character);
    if (d.character >= 0 && d.character < NETGAME_CHARACTER_LIMIT)
        netgame_strides[d.character] = NetgameStrides();
    if (netgame_is_server) {
        netgame_publish_change_locked(d, -1);
        return;
    }
    for (int32_t &announced : netgame_announced_player)
        announced = announced == d.player ? -1 : announced > d.player ? announced - 1 : announced;
    std::vector<RegistrationRecord> kept;
    for (const RegistrationRecord &r : netgame_registrations)
        if (r.character != d.character)
            kept.push_back(r);
    netgame_registrations.swap(kept);
}

// ---- Object events ----

// The character whose pick-up is credited, or null: on the host, the
// character's copy (for its own characters, the live one follows); on a
// client, its own hero live, another machine's character in its copy, and
// nobody while the history of the world before its join is applied.
CharacterInstance *credited(int32_t character, bool history)
{
    CharacterInstance *c = live_character(character);
    if (!c || history)
        return nullptr;
    return c->counted || !character_snapshots ? c : &character_snapshots[character];
}

// Takes object o for the character (null: for nobody); true when it went.
// The server takes an object only while its body rests there. A client takes
// what the server took, whatever its own physics says. A bubble, which a
// character collects by walking into it, is collected as in a game of one:
// without the message that a pick-up shows; a pick-up shows its message (and
// takes the keys that close it) only on the machine that plays the
// character, as in a game of one.
bool take_object(int32_t o, CharacterInstance *c)
{
    const Mesh *m = scene.second_set[o];
    if (!netgame_is_server && m->class_id >= 0)
        wo_bodies[o].at_rest = 1;
    const int32_t before = scene.second_count;
    if (m->kind & WO_BUBBLE)
        wo_collect_for(o, c);
    else
        wo_pick_up(o, c, c && c->counted);
    return scene.second_count < before;
}

// The distance between two points.
float distance(Vec3 a, Vec3 b) { return vec3::distance(a, b); }

// How far a client's hero may have gone between the update the server knows
// and its request: twice the longest of its last steps between updates.
float lag_room(int32_t character)
{
    const NetgameStrides &s = netgame_strides[character];
    return 2.0f * *std::max_element(std::begin(s.last), std::end(s.last));
}

// A client's request, checked against what the game's own senders ask for:
// a blow breaks only a breakable object, a tag only an object some tag of
// the level breaks, and a hero takes or breaks only what lies within its
// reach, with room for the lag of an exchange.
bool honest_request(const ObjectEventRecord &e)
{
    const Mesh *m = scene.second_set[e.object];
    if (e.character < 0) {
        if (e.kind == NETGAME_EVENT_BREAK && wo_tag_may_break(e.object))
            return true;
        netgame_refuse_once("a break without a character of an object no tag breaks", e.id, -1);
        return false;
    }
    if (e.kind == NETGAME_EVENT_BREAK && mesh_kind_code(m->kind) != WO_KIND_PLAIN) {
        netgame_refuse_once("a break of an object that no blow breaks", e.id, -1);
        return false;
    }
    if (e.kind == NETGAME_EVENT_PICK_UP && m->class_id < 0) {
        netgame_refuse_once("a pick-up of an object that is no item", e.id, -1);
        return false;
    }
    // Where the host last knew the hero; a hero that has sent no update yet
    // (it registered and acted at once) is where its request says.
    const CharacterInstance *copy = character_snapshots ? &character_snapshots[e.character] : nullptr;
    const Vec3 hero =
        copy && copy->net_placed ? copy->self.Coo : netgame_hold_to_level_locked(vec3::from(e.position));
    const float room = NETGAME_TAKE_REACH + NETGAME_REACH_SLACK + lag_room(e.character);
    if (distance(hero, wo_bodies[e.object].position) <= room)
        return true;
    netgame_refuse_once("a request for an object beyond the hero's reach", e.id, -1);
    return false;
}

// Applies the event; true when it changed the world. `credit` is the
// character a pick-up counts for (null: nobody).
bool apply_event(const ObjectEventRecord &e, CharacterInstance *credit, CharacterInstance **scratch)
{
    if (!live_object(e.object))
        return false;
    if (e.kind == NETGAME_EVENT_BREAK) {
        CharacterInstance *by = nullptr;
        if (e.character >= 0) {
            if (!*scratch)
                *scratch = char_instance_new();
            (*scratch)->self.Angle = e.angle;
            (*scratch)->self.Coo = netgame_hold_to_level_locked(vec3::from(e.position));
            (*scratch)->move_dir = {e.move[0], e.move[1], e.move[2]};
            by = *scratch;
        }
        wo_break(e.object, by);
        return true;
    }
    if (e.character < 0) {
        // Nobody's pick-up: the server took the object out of the world.
        wo_discard_object(e.object);
        return true;
    }
    return take_object(e.object, credit);
}

// ---- Drops ----

uint16_t place_step(float v, float low, float high)
{
    const float t = high > low ? (v - low) / (high - low) : 0.0f;
    return static_cast<uint16_t>(std::lround(std::clamp(t, 0.0f, 1.0f) * 65535.0f));
}

float from_step(uint16_t q, float low, float high) { return low + (high - low) * (q / 65535.0f); }

// The box a drop's place is given in: the level's, or, for a level without
// rooms, one around the origin as large as the places the game gives.
void drop_box(Vec3 *low, Vec3 *high)
{
    netgame_level_box_locked(low, high);
    if (high->x - low->x > 2.0f * NETGAME_DROP_BOX || high->y - low->y > 2.0f * NETGAME_DROP_BOX ||
        high->z - low->z > 2.0f * NETGAME_DROP_BOX) {
        *low = {-NETGAME_DROP_BOX, -NETGAME_DROP_BOX, -NETGAME_DROP_BOX};
        *high = {NETGAME_DROP_BOX, NETGAME_DROP_BOX, NETGAME_DROP_BOX};
    }
}

void place_to_record(Vec3 p, DropRecord *d)
{
    Vec3 low, high;
    drop_box(&low, &high);
    d->place[0] = place_step(p.x, low.x, high.x);
    d->place[1] = place_step(p.y, low.y, high.y);
    d->place[2] = place_step(p.z, low.z, high.z);
}

Vec3 place_of_record(const DropRecord &d)
{
    Vec3 low, high;
    drop_box(&low, &high);
    return {from_step(d.place[0], low.x, high.x), from_step(d.place[1], low.y, high.y),
            from_step(d.place[2], low.z, high.z)};
}

// The player whose share a character's drops count in: the one that
// registered it (the server's own characters are player 0's).
int32_t player_of(int32_t character)
{
    const int32_t p = netgame_registering_player_locked(character);
    return p < 0 ? 0 : p;
}

int32_t share_of(int32_t player) { return netgame_drop_share(player); }

// The dropped items lying in the world by the player whose share they count in.
int32_t dropped_by_player(int32_t player)
{
    int32_t n = 0;
    for (int32_t i = 0; i < object_count(); i++) {
        const int32_t mark = wo_dropped_mark(i);
        if (mark >= 0 && player_of(mark) == player)
            n++;
    }
    return n;
}

// The lowest slot of a dropped item whose player has left, -1 none.
int32_t first_orphan()
{
    for (int32_t i = 0; i < object_count(); i++)
        if (wo_dropped_mark(i) == WO_DROPPED_BY_NOBODY)
            return i;
    return -1;
}

void spawn_dropped(int32_t character, int32_t kind, Vec3 at)
{
    const float where[3] = {at.x, at.y, at.z};
    const int32_t before = scene.second_count;
    wo_spawn_pickable(kind, where, netgame_is_server ? 1 : -1);
    if (scene.second_count > before)
        wo_mark_dropped(before, character);
}

// The character drops what it carried: its counts are 0 from now on, here
// and in its copy.
void empty_bag(int32_t character)
{
    if (CharacterInstance *c = live_character(character)) {
        std::fill(std::begin(c->carried), std::end(c->carried), 0);
        if (character_snapshots)
            std::fill(std::begin(character_snapshots[character].carried),
                      std::end(character_snapshots[character].carried), 0);
    }
}

// The server spawns a drop within its player's share. While all drops
// together fill the world's room, an item of a player that has left goes
// first (published as nobody's pick-up), so that a player within its share
// always drops its items; a player beyond its share drops no more.
void apply_drop_on_server(const DropRecord &asked, int32_t sender)
{
    const CharacterInstance *c = live_character(asked.character);
    DropRecord d;
    d.character = asked.character;
    d.described = true;
    Vec3 at;
    if (asked.described) {
        at = netgame_hold_to_level_locked(place_of_record(asked));
    } else if (c) {
        at = c->self.Coo;
    } else {
        return;
    }
    place_to_record(at, &d);
    at = place_of_record(d);
    // A drop that its player sent before leaving counts in nobody's share.
    const int32_t player = sender < 0 ? -1 : player_of(asked.character);
    d.player = static_cast<int8_t>(player);
    const int32_t mark = player < 0 ? WO_DROPPED_BY_NOBODY : asked.character;
    int32_t mine = player < 0 ? 0 : dropped_by_player(player);
    int32_t all = wo_dropped_count(-1);
    bool refused = false;
    for (int k = 0; k < CHAR_CARRIED_TYPES && !refused; k++) {
        const int32_t wanted = asked.described ? asked.carried[k] : (c ? std::min(c->carried[k], 255) : 0);
        for (int32_t n = 0; n < wanted && !refused; n++) {
            if (player >= 0 && mine >= share_of(player)) {
                refused = true;
                break;
            }
            if (all >= netgame_drop_room) {
                const int32_t orphan = first_orphan();
                if (orphan < 0) {
                    refused = true;
                    break;
                }
                ObjectEventRecord gone;
                gone.kind = NETGAME_EVENT_PICK_UP;
                gone.character = -1;
                gone.object = static_cast<int16_t>(orphan);
                wo_discard_object(orphan);
                netgame_publish_change_locked(gone, -1);
                all--;
            }
            const int32_t before = scene.second_count;
            spawn_dropped(mark, k, at);
            if (scene.second_count == before) {
                refused = true;   // the world-object table is full
                break;
            }
            d.carried[k]++;
            mine++;
            all++;
        }
    }
    if (refused)
        netgame_refuse_once("a drop beyond its player's share of the world", CS_ID_ADD_WOA_FROM_BOT, sender);
    empty_bag(asked.character);
    netgame_publish_change_locked(d, -1);
}

// A client spawns what the server spawned. A drop from a server that does
// not say what it spawned takes the counts the client knows of the character.
void apply_drop_on_client(const DropRecord &d, bool history)
{
    const CharacterInstance *c = live_character(d.character);
    int32_t counts[CHAR_CARRIED_TYPES] = {};
    Vec3 at;
    if (d.described) {
        std::copy(std::begin(d.carried), std::end(d.carried), counts);
        at = place_of_record(d);
    } else if (c) {
        std::copy(std::begin(c->carried), std::end(c->carried), counts);
        at = c->self.Coo;
    } else {
        return;
    }
    // The server's share of the world bounds what it may ask for too.
    int32_t all = wo_dropped_count(-1);
    const int32_t mark = d.described && d.player < 0 ? WO_DROPPED_BY_NOBODY : d.character;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
        for (int32_t n = 0; n < counts[k] && all < netgame_drop_room; n++, all++)
            spawn_dropped(mark, k, at);
    if (!history)
        empty_bag(d.character);
}

} // namespace

int32_t netgame_drop_share(int32_t player)
{
    const int32_t room = std::max(0, netgame_drop_room);
    return player == 0 ? room / 2 : room / 2 / (NETGAME_PLAYERS - 1);
}

void netgame_set_client_hero_marker(const char *tag_text)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    has_client_hero_marker = tag_text != nullptr;
    client_hero_marker = tag_text ? tag_text : "";
}

DropRecord netgame_described_drop(const CharacterInstance &c, int32_t character)
{
    DropRecord d;
    d.character = character;
    d.described = true;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
        d.carried[k] = static_cast<uint8_t>(std::clamp(c.carried[k], 0, 255));
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    place_to_record(c.self.Coo, &d);
    return d;
}

bool netgame_apply_change_locked(const NetgameRecord &record, int32_t sender, CharacterInstance **scratch)
{
    const bool server = netgame_is_server != 0;
    if (const RegistrationRecord *r = std::get_if<RegistrationRecord>(&record)) {
        if (server)
            apply_registration_on_server(*r, sender);
        else
            apply_registration_on_client(*r);
        return false;
    }
    if (const DepartureRecord *d = std::get_if<DepartureRecord>(&record)) {
        apply_departure(*d);
        return false;
    }
    if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&record)) {
        if (server) {
            const bool changed = live_object(e->object) && (e->character < 0 || live_character(e->character)) &&
                                 (sender == 0 || honest_request(*e)) && apply_event(*e, credited(e->character, false), scratch);
            if (changed)
                netgame_publish_change_locked(*e, -1);
            else if (e->kind == NETGAME_EVENT_PICK_UP)
                netgame_refuse_once("a pick-up of an object that could not be taken", e->id, sender);
            if (sender >= 0 && sender < NETGAME_PLAYERS)
                netgame_decided_at[sender] = netgame_changes_applied;
            return changed;
        }
        const bool history = netgame_history_left > 0;
        if (history)
            netgame_history_left--;
        return apply_event(*e, credited(e->character, history), scratch);
    }
    if (const DropRecord *d = std::get_if<DropRecord>(&record)) {
        if (server) {
            apply_drop_on_server(*d, sender);
            return true;
        }
        const bool history = netgame_history_left > 0;
        if (history)
            netgame_history_left--;
        apply_drop_on_client(*d, history);
        return true;
    }
    return false;
}
