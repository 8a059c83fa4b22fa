// The world's changes applied on the main thread, in one order on every
// machine: registrations, departures, breaks, pick-ups and drops. The host
// decides what each change does (it checks what a client asks for, bounds
// what drops may put into the world) and publishes the change as it applied
// it; a client applies what the host published, in the host's order, with
// the character updates and object moves that came between the changes.
#include "netgame/netgame_changes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/vec3.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "netgame/netgame_views.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"
#include "world/wo_actions.h"
#include "world/wo_break.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"

int32_t netgame_drop_room = NETGAME_DROPPED_IN_ALL;
std::vector<NetgameBag> netgame_bags;

namespace {
double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

double (*netgame_clock_seconds)() = steady_seconds;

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

// A character made or gone: what the host noted of the bag of the one
// before it at that index is no longer anybody's.
void forget_bag(int32_t character)
{
    if (character >= 0 && static_cast<size_t>(character) < netgame_bags.size())
        netgame_bags[static_cast<size_t>(character)] = NetgameBag();
}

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
// its player when it asked for the game, or a free one up to that (up to the
// next free one for a player that was kept none) that is not kept for
// another joiner (netgame_joins.h). A peer built to the message formats alone
// reads no kept index and registers at the next free index it knows: the
// kept one when nobody came or went since its join, a lower one when players
// left meanwhile.
bool index_for_player(int32_t index, int32_t player)
{
    const int32_t kept = player >= 0 && player < NETGAME_PLAYERS ? netgame_reserved_hero[player] : -1;
    if (kept >= 0 && index == kept && !netgame_index_kept_for_another_locked(index, player))
        return true;
    const bool free = index >= 0 && (index >= character_count || !character_instances[index]);
    const int32_t last = kept >= 0 ? std::max(kept, character_count) : character_count;
    return free && index <= last && !netgame_index_kept_for_another_locked(index, player);
}

void apply_registration_on_server(RegistrationRecord r, int32_t sender)
{
    // A player who left before its registration was applied brought nothing
    // that stays: no hero is made for nobody.
    if (sender < 0) {
        netgame_refuse_once("registration of a player who has left", r.id, sender);
        return;
    }
    // Refused, the player would play a hero that no other machine shows: it
    // is let go.
    if (!index_for_player(r.character, sender)) {
        netgame_refuse_once("registration at an index that holds a character or lies beyond the next free one",
                            r.id, sender);
        netgame_let_go_locked(sender, "registered its hero at an index it may not take");
        return;
    }
    if (!netgame_create_remote_locked(r)) {
        netgame_let_go_locked(sender, "registered a hero that cannot be made");
        return;
    }
    forget_bag(r.character);
    bound_registration_locked(r);
    r.sender = static_cast<int16_t>(sender);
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
    forget_bag(d.character);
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

// The copy of a character that another machine plays here, or null.
CharacterInstance *remote_copy(int32_t character)
{
    const CharacterInstance *c = live_character(character);
    return c && !c->counted && character_snapshots ? &character_snapshots[character] : nullptr;
}

NetgameBag *bag_book(int32_t character)
{
    if (character < 0 || character >= NETGAME_CHARACTER_LIMIT)
        return nullptr;
    if (netgame_bags.size() <= static_cast<size_t>(character))
        netgame_bags.resize(static_cast<size_t>(character) + 1);
    return &netgame_bags[static_cast<size_t>(character)];
}

// The host notes what it changed in a client hero's bag, as the change it
// has just published.
constexpr size_t kBagStepsKept = 256;
void note_bag_change(int32_t character, const int32_t before[CHAR_CARRIED_TYPES])
{
    const CharacterInstance *copy = netgame_is_server ? remote_copy(character) : nullptr;
    NetgameBag *book = copy ? bag_book(character) : nullptr;
    if (!book)
        return;
    NetgameBagStep step;
    step.number = netgame_changes_applied;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
        step.delta[k] = static_cast<int16_t>(std::clamp(copy->carried[k] - before[k], -32768, 32767));
    if (book->steps.size() >= kBagStepsKept) {
        // A player that sends no update for that long is not believed until
        // it has been told all of these.
        book->trust_from = book->steps.back().number;
        book->steps.clear();
    }
    book->steps.push_back(step);
}

// The copy and the live character of a remote character carry the same.
void live_follows_copy(int32_t character)
{
    if (CharacterInstance *c = live_character(character); c && character_snapshots && c != &character_snapshots[character])
        std::copy(std::begin(character_snapshots[character].carried), std::end(character_snapshots[character].carried),
                  c->carried);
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
    // A hero this machine plays reports its bag from its copy: the update
    // sent right after this change already carries what it took.
    if (c && c->counted && character_snapshots && c->slot_index >= 0 && c->slot_index < NETGAME_CHARACTER_LIMIT)
        std::copy(std::begin(c->carried), std::end(c->carried), character_snapshots[c->slot_index].carried);
    return scene.second_count < before;
}

// The distance between two points.
float distance(Vec3 a, Vec3 b) { return vec3::distance(a, b); }

// How far a client's hero may have gone between the update the server knows
// and its request: twice the longest of its last steps between updates (each
// counted no longer than a hero goes in the time between them).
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
// registered it; the server's own characters are player 0's. A character
// that another machine played and that no player registers any more is a
// player's who has left and whose departure is still to be applied (-1):
// its items count in that player's share alone, never in the server's.
int32_t player_of(int32_t character)
{
    const int32_t p = netgame_registering_player_locked(character);
    if (p >= 0)
        return p;
    const CharacterInstance *c = live_character(character);
    return c && !c->counted ? -1 : 0;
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

// Takes what a drop spawned out of the character's bag, here and in its
// copy; what did not fit in the world stays in the bag.
void take_from_bag(int32_t character, const uint8_t spawned[CHAR_CARRIED_TYPES])
{
    CharacterInstance *c = live_character(character);
    if (!c)
        return;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++) {
        c->carried[k] = std::max(0, c->carried[k] - spawned[k]);
        if (character_snapshots)
            character_snapshots[character].carried[k] =
                std::max(0, character_snapshots[character].carried[k] - spawned[k]);
    }
}

// The character drops everything it carried (a drop that does not say what
// it spawned, from a host built to the message formats alone).
void empty_bag(int32_t character)
{
    if (CharacterInstance *c = live_character(character)) {
        std::fill(std::begin(c->carried), std::end(c->carried), 0);
        if (character_snapshots)
            std::fill(std::begin(character_snapshots[character].carried),
                      std::end(character_snapshots[character].carried), 0);
    }
}

// Where the host last knew a character: its own where it stands, another
// machine's where its last update put it.
Vec3 last_known_place(int32_t character)
{
    const CharacterInstance *copy = remote_copy(character);
    if (copy && copy->net_placed)
        return copy->self.Coo;
    return live_character(character)->self.Coo;
}

// How many of a drop's items may spawn: what its player's share has left,
// and what room the world has once every item of a player who has left has
// made room. A drop its player sent before leaving counts in the one share
// that player had: every drop of its character, before it left or after,
// marks its items as the character's until the departure, which comes later
// in the order, so each counts what the ones before it spawned.
int32_t items_that_fit(int32_t character, int32_t player, int32_t wanted)
{
    const int32_t share_left = player < 0 ? share_of(1) - wo_dropped_count(character)
                                          : share_of(player) - dropped_by_player(player);
    const int32_t room = netgame_drop_room - wo_dropped_count(-1) + wo_dropped_count(WO_DROPPED_BY_NOBODY);
    return std::max(0, std::min({wanted, share_left, room}));
}

// Makes room for n items: the lowest items of players who have left go
// first, each published as nobody's pick-up before the drop, so every
// machine takes the same items out before it spawns the drop's.
void evict_for(int32_t n)
{
    for (int32_t all = wo_dropped_count(-1); all + n > netgame_drop_room; all--) {
        const int32_t orphan = first_orphan();
        if (orphan < 0)
            return;
        ObjectEventRecord gone;
        gone.kind = NETGAME_EVENT_PICK_UP;
        gone.character = -1;
        gone.object = static_cast<int16_t>(orphan);
        wo_discard_object(orphan);
        netgame_publish_change_locked(gone, -1);
    }
}

// The server spawns what it holds for the character, where it last knew it,
// within the player's share of the world, and publishes what it spawned.
// What does not fit stays in the character's bag. A drop that spawns
// nothing changes nothing and is no change.
void apply_drop_on_server(const DropRecord &asked, int32_t sender)
{
    CharacterInstance *held = credited(asked.character, false);
    if (!held)
        return;
    DropRecord d;
    d.character = asked.character;
    d.described = true;
    place_to_record(last_known_place(asked.character), &d);
    const Vec3 at = place_of_record(d);
    const int32_t player = sender < 0 ? -1 : player_of(asked.character);
    d.player = static_cast<int8_t>(player);
    int32_t wanted[CHAR_CARRIED_TYPES], total = 0;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
        total += wanted[k] = std::clamp(held->carried[k], 0, 255);
    const int32_t fit = items_that_fit(asked.character, player, total);
    evict_for(fit);
    // The items are the character's until its player's departure makes them
    // nobody's, also when that player has left already: the drops after this
    // one count them in its share.
    int32_t spawned = 0;
    for (int k = 0; k < CHAR_CARRIED_TYPES && spawned < fit; k++)
        for (int32_t n = 0; n < wanted[k] && spawned < fit; n++) {
            const int32_t before = scene.second_count;
            spawn_dropped(asked.character, k, at);
            if (scene.second_count == before)
                break;   // the world-object table is full
            d.carried[k]++;
            spawned++;
        }
    if (spawned < total)
        netgame_refuse_once("a drop beyond its player's share of the world", CS_ID_ADD_WOA_FROM_BOT, sender);
    if (spawned == 0)
        return;
    int32_t before[CHAR_CARRIED_TYPES];
    std::copy(std::begin(held->carried), std::end(held->carried), before);
    take_from_bag(asked.character, d.carried);
    netgame_publish_change_locked(d, -1);
    note_bag_change(asked.character, before);
}

// A client spawns what the server spawned and takes it from the bag. A drop
// from a server that does not say what it spawned takes the counts the
// client knows of the character, and empties its bag.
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
    if (history)
        return;
    if (d.described)
        take_from_bag(d.character, d.carried);
    else
        empty_bag(d.character);
}

// A client's pick-up names its object by its slot in the table as the
// player knew it: the request goes for that object, in its slot here. False
// when the host cannot tell which object the player saw there, or it is
// gone since.
bool find_what_the_player_named(ObjectEventRecord *e, int32_t named)
{
    if (named < 0) {
        netgame_refuse_once("a pick-up naming a slot whose object the host cannot tell", e->id, -1);
        return false;
    }
    const int32_t slot = netgame_view_slot_now_locked(named);
    if (slot < 0) {
        netgame_refuse_once("a pick-up of an object gone since its player saw it", e->id, -1);
        return false;
    }
    e->object = static_cast<int16_t>(slot);
    return true;
}

// The server applies a request to break or take an object: its own game's
// as it asks, a client's once checked. What a player who has left still
// had waiting goes with it.
bool apply_event_on_server(ObjectEventRecord e, int32_t sender, int32_t named, CharacterInstance **scratch)
{
    if (sender < 0) {
        netgame_refuse_once("a request of a player who has left", e.id, sender);
        return false;
    }
    if (sender > 0 && e.kind == NETGAME_EVENT_PICK_UP && !find_what_the_player_named(&e, named)) {
        if (sender < NETGAME_PLAYERS)
            netgame_decided_at[sender] = netgame_changes_applied;
        return false;
    }
    CharacterInstance *credit = credited(e.character, false);
    int32_t before[CHAR_CARRIED_TYPES] = {};
    if (credit)
        std::copy(std::begin(credit->carried), std::end(credit->carried), before);
    std::optional<ObjectMoveRecord> broken_where;
    if (e.kind == NETGAME_EVENT_BREAK && live_object(e.object))
        broken_where = netgame_move_from_body(e.object);
    const bool changed = live_object(e.object) && (e.character < 0 || live_character(e.character)) &&
                         (sender == 0 || honest_request(e)) && apply_event(e, credit, scratch);
    if (changed) {
        netgame_publish_change_locked(e, -1, broken_where);
        if (credit && e.kind == NETGAME_EVENT_PICK_UP)
            note_bag_change(e.character, before);
    } else if (e.kind == NETGAME_EVENT_PICK_UP) {
        netgame_refuse_once("a pick-up of an object that could not be taken", e.id, sender);
    }
    if (sender < NETGAME_PLAYERS)
        netgame_decided_at[sender] = netgame_changes_applied;
    return changed;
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

void netgame_forget_bags_locked() { netgame_bags.clear(); }

void netgame_take_reported_bag_locked(int32_t character, const int32_t held[NETGAME_CARRIED_KINDS], int64_t known)
{
    CharacterInstance *copy = remote_copy(character);
    NetgameBag *book = copy ? bag_book(character) : nullptr;
    if (!book)
        return;
    auto told = std::find_if(book->steps.begin(), book->steps.end(),
                             [&](const NetgameBagStep &s) { return s.number > known; });
    book->steps.erase(book->steps.begin(), told);
    if (known < book->trust_from) {
        // Made before its player knew of changes the host no longer lists:
        // the bag stays as the host holds it.
        std::copy(held, held + NETGAME_CARRIED_KINDS, copy->carried);
        live_follows_copy(character);
        return;
    }
    for (const NetgameBagStep &s : book->steps)
        for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
            copy->carried[k] = std::max(0, copy->carried[k] + s.delta[k]);
    live_follows_copy(character);
}

bool netgame_apply_change_locked(const NetgameArrival &arrival, CharacterInstance **scratch)
{
    const NetgameRecord &record = arrival.record;
    const int32_t sender = arrival.sender;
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
        if (server)
            return apply_event_on_server(*e, sender, arrival.named, scratch);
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
