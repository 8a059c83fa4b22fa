// The main thread's side of the lock step: what the dispatcher queued for the
// live world, the client's exchange, pushes, object events, the blending of
// bodies and remote characters toward their snapshots, and drops.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/app_state.h"
#include "base/log.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "geometry/mesh.h"
#include "net/net_session.h"
#include "netgame/netgame_loop.h"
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

// On the server, whether the character is a client's hero.
bool client_hero_locked(int32_t character)
{
    return netgame_is_server && netgame_registering_player_locked(character) > 0;
}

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
    for (const PushMoveRecord &p : take(netgame_pushmoves)) {
        CharacterInstance *c = live_character(p.character);
        if (p.pending && c && live_object(p.object))
            wo_process_tags(c, p.object, WO_TAGS_ACTION);
    }
}

void apply_instant_pushes_locked()
{
    for (const InstantPushRecord &p : take(netgame_instant_pushes))
        if (live_object(p.object))
            wo_apply_push_2(p.object, p.first, p.second);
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

// Applies the events in order and returns those that acted. The server keeps
// each in the history for later joiners; once the history is full it takes
// no more, so that every machine, a later joiner's too, sees the same world.
std::vector<ObjectEventRecord> apply_object_events_locked(const std::vector<ObjectEventRecord> &events)
{
    std::vector<ObjectEventRecord> applied;
    if (events.empty())
        return applied;
    CharacterInstance *scratch = nullptr;
    for (const ObjectEventRecord &e : events) {
        if (!event_acts(e))
            continue;
        if (netgame_is_server) {
            if (netgame_object_history.size() >= NETGAME_HISTORY_LIMIT) {
                netgame_refuse_once("object history full", e.id, -1);
                continue;
            }
            netgame_object_history.push_back(e);
        }
        applied.push_back(e);
        if (e.character < 0) {
            wo_break(e.object, nullptr);
            continue;
        }
        CharacterInstance *c = live_character(e.character);
        if (e.kind == NETGAME_EVENT_BREAK) {
            if (!scratch)
                scratch = char_instance_new();
            scratch->self.Angle = e.angle;
            scratch->self.Coo = {e.position[0], e.position[1], e.position[2]};
            scratch->move_dir = {e.move[0], e.move[1], e.move[2]};
            wo_break(e.object, scratch);
            continue;
        }
        CharacterInstance &copy = character_snapshots[e.character];
        int32_t held[CHAR_CARRIED_TYPES];
        std::copy(copy.carried, copy.carried + CHAR_CARRIED_TYPES, held);
        wo_pick_up(e.object, &copy);
        if (client_hero_locked(e.character))
            for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
                netgame_carry_allowance[e.character][k] += std::max(0, copy.carried[k] - held[k]);
        if (copy.counted)
            std::copy(copy.carried, copy.carried + CHAR_CARRIED_TYPES, c->carried);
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

void take_mesh_state(int32_t i)
{
    Mesh *m = scene.second_set[i];
    m->zone = netgame_zone_table[i];
    m->kind = netgame_kind_table[i];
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
    apply_object_events_locked(take(netgame_object_events));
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
    const std::vector<ObjectEventRecord> events = apply_object_events_locked(take(netgame_object_events));
    const int players = std::min<int>(netgame_transport.player_count(), NETGAME_PLAYERS);
    for (const ObjectEventRecord &e : events)
        for (int p = 1; p < players; p++)
            netgame_append_bounded(netgame_player_object_events[p], e, NETGAME_LIST_LIMIT,
                                   "player object event list full");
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

    // Dead reckoning: t is not bounded.
    const float t = s.net_step + blend_step();
    s.net_step = t;
    const Vec3 &from = s.net_prev_position, &to = s.net_next_position;
    c->self.Coo = {from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t, from.z * (1 - t) + to.z * t};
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

void apply_drops_locked()
{
    const int32_t owner = netgame_is_server ? 1 : -1;
    for (const DropRecord &d : take(netgame_drops)) {
        CharacterInstance *c = live_character(d.character);
        if (!c)
            continue;
        const bool client_hero = client_hero_locked(d.character);
        for (int k = 0; k < CHAR_CARRIED_TYPES; k++) {
            const float at[3] = {c->self.Coo.x, c->self.Coo.y, c->self.Coo.z};
            for (int32_t n = 0; n < c->carried[k]; n++)
                wo_spawn_pickable(k, at, owner);
            if (client_hero) {
                int32_t &allowance = netgame_carry_allowance[d.character][k];
                allowance = std::max(0, allowance - std::max(0, c->carried[k]));
            }
            c->carried[k] = 0;
            character_snapshots[d.character].carried[k] = 0;
        }
    }
}

// ---- Registrations ----

// A client's hero, just made from its registration, joins with what its start
// marker gives a hero of its life, and no more; that is also its allowance.
// The record kept for later joiners and relayed carries the same counts.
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
        r.carried[k] = c->carried[k] = copy.carried[k] = netgame_carry_allowance[r.character][k] = held;
    }
}

} // namespace

void netgame_blend_body(int32_t i)
{
    PhysicsBody &live = wo_bodies[i];
    PhysicsBody &s = wo_bodies_snapshot[i];
    const float t = s.net_blend + blend_step();
    s.net_blend = t;
    const Vec3 &a = s.position_start, &b = s.predicted_position;
    live.position = {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t};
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
    std::fill(std::begin(netgame_carry_allowance[index]), std::end(netgame_carry_allowance[index]), 0);
    while (character_count > 0 && !character_instances[character_count - 1])
        character_count--;
}

void netgame_apply_world_queue_locked()
{
    NetgameWorldQueue queue;
    std::swap(queue, netgame_world_queue);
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
    for (const ProjectileRecord &p : queue.fireballs)
        add_fireball(p);
    for (const ProjectileRecord &p : queue.arcs)
        if (live_character(p.caster))
            bolt_add_returning_offset(p.start, p.end, p.caster);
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
}
