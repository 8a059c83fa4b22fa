// The main thread's side of the lock step: what the dispatcher queued for the
// live world, the client's exchange, pushes, object events, the blending of
// bodies and remote characters toward their snapshots, and drops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/app_state.h"
#include "base/log.h"
#include "base/vec3.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "net/net_session.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "world/fireballs.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_break.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kHitBursts = 8;
constexpr float kHitReach = 4.0f;
constexpr float kHitDrain = 0.1f;

int32_t live_count() { return std::max(0, std::min(character_count, NETGAME_CHARACTER_LIMIT)); }
int32_t object_count() { return std::max(0, std::min(scene.second_count, NETGAME_OBJECT_LIMIT)); }

CharacterInstance *live_character(int32_t i)
{
    return i >= 0 && i < live_count() ? character_instances[i] : nullptr;
}

bool live_object(int32_t i) { return i >= 0 && i < object_count() && scene.second_set[i]; }

static_assert(NETGAME_CARRIED_KINDS == CHAR_CARRIED_TYPES, "the messages carry every carried kind");

// The server level's client-hero marker text, under netgame_lock.
std::string client_hero_marker;
bool has_client_hero_marker = false;

// The step of the blending: frame time over the exchange length.
float blend_step()
{
    const float dt = netgame_net_dt.load();
    return dt != 0.0f ? frame_time / dt : 0.0f;
}

// ---- The world queue ----

void add_fireball(const ProjectileRecord &p)
{
    if (fireball_count < 0 || fireball_count >= FIREBALL_CAPACITY)
        return;
    Fireball &f = fireballs[fireball_count++];
    float d[3] = {p.end[0], p.end[1], p.end[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++) {
        f.position[i] = p.start[i];
        f.direction[i] = length > 0.0f ? d[i] / length : 0.0f;
    }
    // As a cast one: kind 0, strength 10, owned by the caster.
    f.strength = 10.0f;
    f.owner = p.caster;
    f.kind = 0;
}

// What each character has in flight here, for the dispatcher's bound: the
// list of the world queue has just been applied, so all of it is live.
void count_projectiles_in_flight_locked()
{
    std::fill(std::begin(netgame_fireballs_in_flight), std::end(netgame_fireballs_in_flight), 0);
    std::fill(std::begin(netgame_arcs_in_flight), std::end(netgame_arcs_in_flight), 0);
    for (int32_t k = 0; k < std::min(fireball_count, FIREBALL_CAPACITY); k++)
        if (fireballs[k].owner >= 0 && fireballs[k].owner < NETGAME_CHARACTER_LIMIT)
            netgame_fireballs_in_flight[fireballs[k].owner]++;
    for (int32_t k = 0; k < std::min(bolt_arcs.count, static_cast<int32_t>(BOLT_MAX_ARCS)); k++)
        if (bolt_arcs.arcs[k].owner >= 0 && bolt_arcs.arcs[k].owner < NETGAME_CHARACTER_LIMIT)
            netgame_arcs_in_flight[bolt_arcs.arcs[k].owner]++;
}

// Whether a projectile received from another machine may fly here: its
// caster lives here and another machine plays it (this machine casts for the
// characters it plays itself).
bool cast_elsewhere(const ProjectileRecord &p)
{
    const CharacterInstance *c = live_character(p.caster);
    return c && !c->counted;
}

// Fireballs and arcs that other machines cast.
void apply_projectiles_locked(const NetgameWorldQueue &queue)
{
    for (const ProjectileRecord &p : queue.fireballs)
        if (cast_elsewhere(p))
            add_fireball(p);
    for (const ProjectileRecord &p : queue.arcs)
        if (cast_elsewhere(p))
            bolt_add_returning_offset(p.start, p.end, p.caster);
    count_projectiles_in_flight_locked();
}

void relay_registration(const RegistrationRecord &r)
{
    RegistrationRecord relayed = r;
    relayed.id = CS_ID_BOT_REGISTRATION;
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    netgame_write_registration(relayed, wire);
    netgame_transport.send_all_except(r.sender, wire);
}

// ---- Client exchange ----

void client_exchange_locked()
{
    const int32_t local = netgame_thread_mode.load();
    if (local < 0 || netgame_exchanges.load() < netgame_exchanges_sent)
        return;
    netgame_near_count = 0;
    const CharacterInstance *me = live_character(local) ? &character_snapshots[local] : nullptr;
    for (int32_t i = 0; me && i < live_count() && netgame_near_count < NETGAME_NEAR_LIST_LIMIT; i++) {
        if (i == local || !character_instances[i])
            continue;
        const Vec3 &a = character_snapshots[i].self.Coo, &b = me->self.Coo;
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < NETGAME_NEAR_CLIENT)
            netgame_near_list[netgame_near_count++] = i;
    }
    // The update goes with every acknowledgement, also while received
    // messages wait: the server answers only a player whose update slot is
    // filled, so an acknowledgement alone would get no answer and the
    // exchange would wait out NETGAME_GIVE_UP_FRAMES.
    netgame_queue_bot_update(0, local, false);
    if (netgame_transport.player_count() >= 2) {
        uint8_t wire[NETGAME_MAX_PAYLOAD];
        const size_t length = netgame_write_update_ok(netgame_near_list, netgame_near_count, wire);
        netgame_transport.send_to(0, wire, static_cast<int>(length));
        netgame_note_answer_awaited_locked();
    }
    netgame_exchanges_sent++;
}

// ---- Pushes ----

// The game actions run below send messages of their own, which may append
// to the very list being applied: each list is taken out first, and what the
// actions add waits for the next frame.
template <typename Record>
std::vector<Record> take(std::vector<Record> &list)
{
    std::vector<Record> taken;
    taken.swap(list);
    return taken;
}

void apply_pushmoves_locked()
{
    for (const PushMoveRecord &p : netgame_take_shared(netgame_pushmoves, netgame_pushmove_shares)) {
        CharacterInstance *c = live_character(p.character);
        if (p.pending && c && live_object(p.object))
            wo_process_tags(c, p.object, WO_TAGS_ACTION);
    }
}

// A received push is given at a point of the level and no harder than the
// hardest push of the game (a fireball's or a character's, about 20): a
// push from outside could otherwise send a body beyond any finite position.
void apply_instant_pushes_locked()
{
    for (const InstantPushRecord &p : netgame_take_shared(netgame_instant_pushes, netgame_instant_push_shares)) {
        if (!live_object(p.object))
            continue;
        Vec3 push = vec3::from(p.first);
        const double x = push.x, y = push.y, z = push.z, length = std::sqrt(x * x + y * y + z * z);
        if (length > NETGAME_PUSH_LIMIT)
            push = vec3::scale(push, static_cast<float>(NETGAME_PUSH_LIMIT / length));
        const Vec3 at = netgame_hold_to_level_locked(vec3::from(p.second));
        const float first[3] = {push.x, push.y, push.z}, second[3] = {at.x, at.y, at.z};
        wo_apply_push_2(p.object, first, second);
    }
}

// ---- Object events ----

void resync_object_snapshots_locked()
{
    for (int32_t i = 0; i < object_count(); i++) {
        const PhysicsBody &live = wo_bodies[i];
        PhysicsBody &s = wo_bodies_snapshot[i];
        s.position = s.predicted_position = s.position_start = live.position;
        s.orientation = s.orientation_copy = s.orientation_start = live.orientation;
        if (const Mesh *m = scene.second_set[i]) {
            netgame_zone_table[i] = m->zone;
            netgame_kind_table[i] = m->kind;
        }
    }
}

// Whether the event acts on this world: a live object, and a live character
// or none (a break only).
bool event_acts(const ObjectEventRecord &e)
{
    if (!live_object(e.object))
        return false;
    return e.character < 0 ? e.kind == NETGAME_EVENT_BREAK : live_character(e.character) != nullptr;
}

// A pick-up for the character's copy; true when it took the object. The
// server takes an object only while its body rests there. A client takes what
// the server took, whatever its own physics says: the body may still be
// falling here, or the pick-up may come with the break that spawned the
// object, in a joiner's history. A bubble, which a character collects by
// walking into it, is collected as in a game of one: without the message
// that a pick-up shows.
bool pick_up_locked(const ObjectEventRecord &e)
{
    CharacterInstance &copy = character_snapshots[e.character];
    const Mesh *m = scene.second_set[e.object];
    if (!netgame_is_server && m->class_id >= 0)
        wo_bodies[e.object].at_rest = 1;
    const int32_t before = scene.second_count;
    if (m->kind & WO_BUBBLE)
        wo_collect_for(e.object, &copy);
    else
        wo_pick_up(e.object, &copy);
    if (copy.counted)
        std::copy(copy.carried, copy.carried + CHAR_CARRIED_TYPES, live_character(e.character)->carried);
    return scene.second_count < before;
}

// Applies the events in order and returns those that took effect. The server
// keeps every one in the history, which a later joiner gets in parts with its
// answers (netgame_send_events_due_locked); a pick-up that found nothing to
// take there goes nowhere, so that no machine takes what the server kept.
std::vector<ObjectEventRecord> apply_object_events_locked(const std::vector<ObjectEventRecord> &events)
{
    std::vector<ObjectEventRecord> applied;
    if (events.empty())
        return applied;
    CharacterInstance *scratch = nullptr;
    for (const ObjectEventRecord &e : events) {
        if (!event_acts(e))
            continue;
        if (e.character < 0) {
            wo_break(e.object, nullptr);
        } else if (e.kind == NETGAME_EVENT_BREAK) {
            if (!scratch)
                scratch = char_instance_new();
            scratch->self.Angle = e.angle;
            scratch->self.Coo = netgame_hold_to_level_locked(vec3::from(e.position));
            scratch->move_dir = {e.move[0], e.move[1], e.move[2]};
            wo_break(e.object, scratch);
        } else if (!pick_up_locked(e)) {
            netgame_refuse_once("a pick-up of an object that could not be taken", e.id, -1);
            continue;
        }
        if (netgame_is_server)
            netgame_object_history.push_back(e);
        applied.push_back(e);
        netgame_object_events_applied++;
    }
    char_free_instance(scratch);
    netgame_restart_exchange_timing_locked();
    resync_object_snapshots_locked();
    return applied;
}

// ---- Bodies ----

Quaternion blend_orientation(const Quaternion &a, const Quaternion &b, float t)
{
    Quaternion q = {a.w * (1 - t) + b.w * t, a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t,
                    a.z * (1 - t) + b.z * t};
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (length > 0.0f) {
        q.w /= length, q.x /= length, q.y /= length, q.z /= length;
    }
    return q;
}

// The mark of a request of this machine's own (WO_TAKEN) stays the
// object's: the tables hold the flags as the snapshot before the frame took
// them, or as the host sent them, and either would take off a mark set in
// the frame (netgame_settle_requests_locked takes it off).
void take_mesh_state(int32_t i)
{
    Mesh *m = scene.second_set[i];
    m->zone = netgame_zone_table[i];
    m->kind = (netgame_kind_table[i] & ~WO_TAKEN) | (m->kind & WO_TAKEN);
}

void blend_client_body(int32_t i)
{
    PhysicsBody &live = wo_bodies[i];
    PhysicsBody &s = wo_bodies_snapshot[i];
    if ((netgame_kind_table[i] & 7) >= 2) {
        netgame_blend_body(i);
        return;
    }
    if (s.net_blend <= -1.0f)
        return;
    if (live.local_motion < 0.0f) {
        netgame_blend_body(i);
        return;
    }
    // This machine moves the body: once it rests it follows the network again.
    if (live.at_rest) {
        live.local_motion = -1.0f;
        s.net_blend = 1.0f;
    }
    s.position = s.predicted_position = s.position_start = live.position;
    s.orientation = s.orientation_copy = s.orientation_start = live.orientation;
    s.local_motion = live.local_motion;
    s.at_rest = live.at_rest;
}

void sync_client_bodies_locked()
{
    apply_object_events_locked(netgame_take_shared(netgame_object_events, netgame_object_event_shares));
    for (int32_t i = 0; i < object_count(); i++) {
        if (!scene.second_set[i])
            continue;
        wo_bodies[i].net_aux = wo_bodies_snapshot[i].net_aux;
        take_mesh_state(i);
        blend_client_body(i);
        scene.second_set[i]->position = wo_bodies[i].position;
    }
}

void sync_server_bodies_locked()
{
    for (int32_t i = 0; i < object_count(); i++) {
        if (!scene.second_set[i])
            continue;
        if ((netgame_kind_table[i] & 7) < 2 && wo_bodies_snapshot[i].net_blend > -1.0f) {
            take_mesh_state(i);
            netgame_blend_body(i);
        }
        scene.second_set[i]->position = wo_bodies[i].position;
        wo_bodies[i].net_aux = wo_bodies_snapshot[i].net_aux;
    }
    const std::vector<ObjectEventRecord> events =
        apply_object_events_locked(netgame_take_shared(netgame_object_events, netgame_object_event_shares));
    netgame_event_lists_applied++;
    // A player whose update waited for its events to be applied is answered.
    for (const UpdateRecord &slot : netgame_update_slots)
        if (slot.character != -1)
            netgame_ready = 1;
    // Unbounded beside the history: a player's list holds the part of the
    // history it has not been sent yet, and no more.
    const int players = std::min<int>(netgame_transport.player_count(), NETGAME_PLAYERS);
    for (int p = 1; p < players; p++)
        netgame_player_object_events[p].insert(netgame_player_object_events[p].end(), events.begin(), events.end());
}

// ---- Remote characters ----

void remote_hit(CharacterInstance *c, int32_t local)
{
    const CharacterThis &s = c->self;
    if (s.State != CHAR_HIT || c->anim_frame <= 3)
        return;
    const bool aimed = local < 0 ? s.Ennemi >= 0 : s.Ennemi == local;
    CharacterInstance *target = aimed ? live_character(s.Ennemi) : nullptr;
    if (!target)
        return;
    const float a = s.Angle * kPi / 180.0f;
    const float dx = target->self.Coo.x - s.Coo.x, dz = target->self.Coo.z - s.Coo.z;
    if (std::sin(a) * dz + std::cos(a) * dx <= 0.0f || std::sqrt(dx * dx + dz * dz) >= kHitReach)
        return;
    for (int i = 0; i < kHitBursts; i++)
        particle_spawn_burst(target->self.Coo.x, target->self.Coo.y - 1.5f, target->self.Coo.z);
    target->self.Vie -= frame_time * kHitDrain;
}

void follow_copy(CharacterInstance *c, CharacterInstance &s, int32_t local)
{
    std::copy(s.carried, s.carried + CHAR_CARRIED_TYPES, c->carried);
    c->net_float = s.net_float;
    c->self.Ennemi = s.self.Ennemi;
    c->self.Mode = s.self.Mode;
    c->self.Angle = s.self.Angle;
    c->fireball_charges = s.fireball_charges;
    c->thunder_charges = s.thunder_charges;
    c->frame_a = s.frame_a;
    c->frame_b = s.frame_b;
    c->move_dir = s.move_dir;
    c->room = s.room;
    c->self.Vie = s.self.Vie;
    c->weapon_shown = s.weapon_shown;
    c->room_light_1 = s.room_light_1;
    c->room_light_2 = s.room_light_2;
    c->room_light_3 = s.room_light_3;
    c->blend_direction = s.blend_direction;
    if (c->self.State != s.self.State) {
        c->anim_frame = 0;
        c->anim_phase = 0.0f;
        c->attack_done = 0;
    }
    c->self.State = s.self.State;

    c->anim_phase += c->anim_speed * frame_time;
    if (c->anim_phase > 1.0f) {
        c->anim_phase = 0.0f;
        c->anim_frame++;
    }
    char_select_keyframes(c);

    // Dead reckoning: t is not bounded, but the position stays in the level.
    const float t = s.net_step + blend_step();
    s.net_step = t;
    const Vec3 &from = s.net_prev_position, &to = s.net_next_position;
    c->self.Coo = netgame_hold_to_level_locked(
        {from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t, from.z * (1 - t) + to.z * t});
    c->self.Angle = s.net_prev_angle * (1 - t) + s.self.Angle * t;
    remote_hit(c, local);
}

void follow_remote_characters_locked(int32_t local)
{
    for (int32_t i = 0; i < live_count(); i++) {
        CharacterInstance *c = character_instances[i];
        if (c && !c->counted)
            follow_copy(c, character_snapshots[i], local);
    }
}

// ---- Drops ----

// Spawns one dropped pickable of kind k for the character, unless the live
// pickables of its drops, or of all drops, have reached their share of the
// world objects. Every machine counts the same objects for the same drop, so
// every machine spawns the same ones.
bool spawn_dropped(int32_t character, int k, const float at[3], int32_t owner)
{
    if (wo_dropped_count(character) >= NETGAME_DROPPED_PER_CHARACTER ||
        wo_dropped_count(-1) >= NETGAME_DROPPED_IN_ALL) {
        netgame_refuse_once("a drop beyond the live pickables that drops may hold", CS_ID_ADD_WOA_FROM_BOT, -1);
        return false;
    }
    const int32_t before = scene.second_count;
    wo_spawn_pickable(k, at, owner);
    if (scene.second_count > before)
        wo_mark_dropped(before, character);
    return true;
}

// Spawns what the character drops, kind by kind, as the counts say, and
// leaves it carrying nothing.
void drop_locked(int32_t character, const int32_t counts[CHAR_CARRIED_TYPES])
{
    CharacterInstance *c = live_character(character);
    if (!c)
        return;
    const int32_t owner = netgame_is_server ? 1 : -1;
    const float at[3] = {c->self.Coo.x, c->self.Coo.y, c->self.Coo.z};
    bool share_left = true;
    for (int k = 0; k < CHAR_CARRIED_TYPES; k++) {
        for (int32_t n = 0; share_left && n < counts[k]; n++)
            share_left = spawn_dropped(character, k, at, owner);
        c->carried[k] = 0;
        if (character_snapshots)
            character_snapshots[character].carried[k] = 0;
    }
}

// The drops whose counts the send step took come first: they arrived first.
// The bodies are copied into the snapshot once, after the last spawn.
void apply_drops_locked()
{
    const WoSpawnBatch batch;
    for (const NetgameCountedDrop &d : take(netgame_counted_drops))
        drop_locked(d.character, d.carried);
    for (const DropRecord &d : netgame_take_shared(netgame_drops, netgame_drop_shares)) {
        if (CharacterInstance *c = live_character(d.character)) {
            int32_t counts[CHAR_CARRIED_TYPES];
            std::copy(c->carried, c->carried + CHAR_CARRIED_TYPES, counts);
            drop_locked(d.character, counts);
        }
    }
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

} // namespace

void netgame_take_drop_counts_locked()
{
    if (netgame_is_server || !character_snapshots)
        return;
    for (const DropRecord &d : netgame_take_shared(netgame_drops, netgame_drop_shares)) {
        if (d.character < 0 || d.character >= NETGAME_CHARACTER_LIMIT)
            continue;
        NetgameCountedDrop counted;
        counted.character = d.character;
        int32_t *carried = character_snapshots[d.character].carried;
        std::copy(carried, carried + CHAR_CARRIED_TYPES, counted.carried);
        // The server left the character carrying nothing once it spawned the
        // drop: a second drop of it in the same answer spawns nothing more,
        // as there, until an update gives it counts again.
        std::fill(carried, carried + CHAR_CARRIED_TYPES, 0);
        netgame_append_bounded(netgame_counted_drops, counted, NETGAME_LIST_LIMIT, "drop list full");
    }
}

void netgame_blend_body(int32_t i)
{
    PhysicsBody &live = wo_bodies[i];
    PhysicsBody &s = wo_bodies_snapshot[i];
    const float t = s.net_blend + blend_step();
    s.net_blend = t;
    const Vec3 &a = s.position_start, &b = s.predicted_position;
    live.position =
        netgame_hold_to_level_locked({a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t});
    live.orientation = blend_orientation(s.orientation_start, s.orientation_copy, t);
    if (t > 1.0f)
        s.net_blend = 1.0f;
    live.at_rest = s.at_rest;
}

bool netgame_create_remote_locked(const RegistrationRecord &r)
{
    const int32_t index = r.character;
    // The server takes a player's hero at its next free index only. A client
    // takes the server's characters at the server's indices, which leave a
    // gap where a player who left had one; entries past the live count are
    // free.
    const bool placed = netgame_is_server ? index == character_count : index >= character_count;
    if (index < 0 || index >= NETGAME_CHARACTER_LIMIT || !placed) {
        netgame_refuse_once("registration at an index that holds a character or lies beyond the next free one",
                            r.id, r.sender);
        return false;
    }
    const int32_t count_before = character_count;
    for (int32_t i = character_count; i < index; i++)
        character_instances[i] = nullptr;
    character_count = index;   // char_create_remote takes the next free index
    CharacterInstance *c = char_instance_new();
    if (char_create_remote(r.path, c) != index) {
        char_free_instance(c);
        character_count = count_before;
        netgame_refuse_once("registration names no loaded character type", r.id, r.sender);
        return false;
    }
    CharacterInstance &copy = character_snapshots[index];
    for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
        c->carried[k] = copy.carried[k] = r.carried[k];
    c->slot_index = copy.slot_index = index;
    character_count = index + 1;
    return true;
}

void netgame_set_client_hero_marker(const char *tag_text)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    has_client_hero_marker = tag_text != nullptr;
    client_hero_marker = tag_text ? tag_text : "";
}

void netgame_remove_character_locked(int32_t index)
{
    if (index < 0 || index >= live_count() || !character_instances[index])
        return;
    if (current_character == character_instances[index])
        current_character = nullptr;
    char_free_instance(character_instances[index]);
    character_instances[index] = nullptr;
    // Its copy starts afresh for whoever takes the index next.
    CharacterInstance &copy = character_snapshots[index];
    copy.~CharacterInstance();
    char_instance_init(&copy);
    while (character_count > 0 && !character_instances[character_count - 1])
        character_count--;
}

void netgame_apply_world_queue_locked()
{
    NetgameWorldQueue queue;
    std::swap(queue, netgame_world_queue);
    // A player's drop that came just before it left was relayed to the
    // others, who spawn it: it is spawned here before its hero goes.
    if (!queue.departed.empty())
        apply_drops_locked();
    // Departures first: a later joiner's hero may take a departed one's index.
    for (int32_t c : queue.departed)
        netgame_remove_character_locked(c);
    for (RegistrationRecord r : queue.registrations) {
        if (!netgame_create_remote_locked(r))
            continue;
        if (netgame_is_server && r.id == CS_ID_PLAYER_REGISTRATION)
            bound_registration_locked(r);
        netgame_append_bounded(netgame_registrations, r, NETGAME_CHARACTER_LIMIT, "registration list full");
        if (netgame_is_server && r.id == CS_ID_PLAYER_REGISTRATION)
            relay_registration(r);
    }
    apply_projectiles_locked(queue);
}

void netgame_frame_sync(int32_t local)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    netgame_frame_count++;
    netgame_apply_world_queue_locked();
    client_exchange_locked();
    if (netgame_is_server)
        apply_pushmoves_locked();
    apply_instant_pushes_locked();
    if (netgame_is_server)
        sync_server_bodies_locked();
    else
        sync_client_bodies_locked();
    follow_remote_characters_locked(local);
    apply_drops_locked();
    netgame_settle_requests_locked();
}
