// The main thread's side of the lock step: what arrived, applied in order
// (the world's changes, and on a client the updates and moves between them),
// projectiles, the client's exchange, pushes, and the blending of bodies and
// remote characters toward their snapshots.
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
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "world/fireballs.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_break.h"
#include "world/wo_physics.h"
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

// ---- Client exchange ----

void client_exchange_locked()
{
    const int32_t local = netgame_thread_mode.load();
    if (local < 0 || netgame_exchanges.load() < netgame_exchanges_sent)
        return;
    NetgameNearList &near = netgame_near_lists[0];
    near.count = 0;
    const CharacterInstance *me = live_character(local) ? &character_snapshots[local] : nullptr;
    for (int32_t i = 0; me && i < live_count() && near.count < NETGAME_NEAR_LIST_LIMIT; i++) {
        if (i == local || !character_instances[i])
            continue;
        const Vec3 &a = character_snapshots[i].self.Coo, &b = me->self.Coo;
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < NETGAME_NEAR_CLIENT)
            near.list[near.count++] = i;
    }
    // An update made with every answer to what this machine sent before
    // applied: its requests follow it (netgame_requests.h).
    const bool in_step = netgame_unanswered == 0 || !netgame_host_reads_requests;
    // The update goes with every acknowledgement, also while received
    // messages wait: the server answers only a player whose update slot is
    // filled, so an acknowledgement alone would get no answer and the
    // exchange would wait out NETGAME_GIVE_UP_FRAMES.
    netgame_queue_bot_update(0, local, false);
    if (netgame_transport.player_count() >= 2) {
        netgame_note_answer_awaited_locked();
        if (in_step)
            netgame_send_kept_requests_locked();
        uint8_t wire[NETGAME_MAX_PAYLOAD];
        const size_t length = netgame_write_update_ok(near.list, near.count, wire);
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
        netgame_note_pushed_locked(p.object);
    }
}

// ---- What arrived ----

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

// A client's requests that a change of the host's answers (the history of
// the world before the join answers none).
void note_requests_answered(const NetgameRecord &record, bool history)
{
    if (netgame_is_server || history)
        return;
    if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&record))
        netgame_note_host_pick_up_locked(*e);
}

// A client breaks an object where the host did, turned as the host's was:
// where a blow meets an object decides where it is cut, and whether at all,
// and this machine's copy may lie elsewhere (moved by its own physics, a
// blend not yet done, or, for a joiner, where the level put it). This
// engine's host sends the object's place as a move right before the break.
// Returns the object's slot, -1 for a break that came without its place.
int32_t lay_where_the_host_broke(const NetgameRecord &record)
{
    const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&record);
    if (netgame_is_server || !e || e->kind != NETGAME_EVENT_BREAK || e->object != netgame_moved_last.object ||
        !live_object(e->object))
        return -1;
    PhysicsBody &live = wo_bodies[e->object];
    live.position = netgame_moved_last.position;
    live.orientation = netgame_moved_last.orientation;
    scene.second_set[e->object]->position = live.position;
    return e->object;
}

// Applies the arrivals in order. An object move describes the host's table
// after the changes before it, so the body copies and the tables are taken
// again from the live world after changes and before moves; an answer whose
// moves leave a body out says that the body received none.
void apply_arrivals_in_order_locked(std::vector<NetgameArrival> &arrivals)
{
    CharacterInstance *scratch = nullptr;
    bool changed = false, any_change = false;
    // The spawns of a run of changes copy the bodies into the snapshots once,
    // at its end, before the moves that follow it.
    bool spawning = false;
    auto end_spawns = [&] {
        if (spawning)
            wo_end_spawns();
        spawning = false;
    };
    for (const NetgameArrival &a : arrivals) {
        if (const ObjectMoveRecord *m = std::get_if<ObjectMoveRecord>(&a.record)) {
            end_spawns();
            if (changed)
                resync_object_snapshots_locked();
            changed = false;
            netgame_moved_last = NetgameMovedLast();
            if (netgame_receive_move_locked(*m)) {
                const PhysicsBody &told = wo_bodies_snapshot[m->object];
                netgame_moved_last = {m->object, told.predicted_position, told.orientation_copy};
            }
            continue;
        }
        const int32_t laid = lay_where_the_host_broke(a.record);
        netgame_moved_last = NetgameMovedLast();
        if (const UpdateRecord *u = std::get_if<UpdateRecord>(&a.record)) {
            netgame_apply_update_locked(*u);
        } else if (const NetgameAnswerEnd *end = std::get_if<NetgameAnswerEnd>(&a.record)) {
            netgame_end_answer_moves_locked();
            netgame_note_answer_locked(*end);
        } else {
            const int32_t id = netgame_record_id(a.record);
            if (!spawning)
                wo_begin_spawns();
            spawning = true;
            const bool before_join = netgame_history_left > 0;
            if (netgame_apply_change_locked(a, &scratch))
                changed = any_change = true;
            // The move was the broken object's: the answer moved none of
            // what took its slot.
            if (laid >= 0)
                netgame_last_mover[laid] = -1;
            note_requests_answered(a.record, before_join);
            // The host counts what it published; a client what it applied of
            // that.
            if (netgame_is_server)
                netgame_object_events_applied = static_cast<int64_t>(netgame_object_history.size());
            else if (id == CS_ID_OBJECT_UPDATE || id == CS_ID_ADD_WOA_FROM_BOT)
                netgame_object_events_applied++;
            // A character removed or made: the live count the updates are
            // checked against follows.
            netgame_snapshot_live_count = live_count();
            netgame_snapshot_object_count = object_count();
        }
    }
    end_spawns();
    char_free_instance(scratch);
    if (changed)
        resync_object_snapshots_locked();
    if (any_change)
        netgame_restart_exchange_timing_locked();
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

// Whether this machine's physics has stopped moving what it moves itself: a
// frame of 15 units or more takes no step of it (and counts as one unit), so
// a body that it woke would never come to rest, and never follow the host
// again. Shorter frames that take no step in turn add up to a step before
// their time passes a unit.
bool physics_stalled_locked()
{
    if (wo_room_steps_taken != netgame_room_steps_seen) {
        netgame_room_steps_seen = wo_room_steps_taken;
        netgame_stepless_time = 0.0f;
        return false;
    }
    netgame_stepless_time += frame_time;
    return netgame_stepless_time >= 1.0f;
}

void blend_client_body(int32_t i, bool physics_stalled)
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
    // This machine moves the body: once it rests, once its physics no longer
    // steps, or once the host's copy has lain still for a while, it follows
    // the network again, from where it lies until the next move. Until then
    // the copy keeps the target of the host's last move: the next move tells
    // by it whether the host's copy went anywhere meanwhile.
    const bool follows = live.at_rest || physics_stalled || live.local_motion >= 1.0f + NETGAME_HOST_STILL_MOVES;
    if (follows) {
        live.local_motion = -1.0f;
        s.net_blend = 1.0f;
        s.predicted_position = live.position;
        s.orientation_copy = live.orientation;
    }
    s.position = s.position_start = live.position;
    s.orientation = s.orientation_start = live.orientation;
    s.local_motion = live.local_motion;
    s.at_rest = live.at_rest;
}

void sync_client_bodies_locked()
{
    const bool stalled = physics_stalled_locked();
    for (int32_t i = 0; i < object_count(); i++) {
        if (!scene.second_set[i])
            continue;
        wo_bodies[i].net_aux = wo_bodies_snapshot[i].net_aux;
        take_mesh_state(i);
        blend_client_body(i, stalled);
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
    // A copy made afresh reckons from and to its own (zero) position until
    // its first update places it.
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

} // namespace

void netgame_blend_body(int32_t i)
{
    PhysicsBody &live = wo_bodies[i];
    PhysicsBody &s = wo_bodies_snapshot[i];
    // The blend ends on the host's position and stays there: a frame past its
    // end that went on along the line would leave the body beyond it by the
    // frame's share of the move, every frame until the next move (after a
    // long frame against a short exchange, many times the move: the level's
    // edge). A body that received no move since it got there stays too.
    float t = 1.0f;
    if (s.net_blend > -1.0f) {
        t = std::min(1.0f, std::max(0.0f, s.net_blend + blend_step()));
        s.net_blend = t;
    }
    const Vec3 &a = s.position_start, &b = s.predicted_position;
    live.position =
        netgame_hold_to_level_locked({a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t});
    live.orientation = blend_orientation(s.orientation_start, s.orientation_copy, t);
    live.at_rest = s.at_rest;
}

bool netgame_create_remote_locked(const RegistrationRecord &r)
{
    const int32_t index = r.character;
    // A character takes the index the host gave it, which must be free here:
    // past the live ones, or a gap that a player who left has left.
    const bool free_here = index >= character_count || !character_instances[index];
    if (index < 0 || index >= NETGAME_CHARACTER_LIMIT || !free_here) {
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
    copy.~CharacterInstance();
    char_instance_init(&copy);
    for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
        c->carried[k] = copy.carried[k] = r.carried[k];
    c->slot_index = copy.slot_index = index;
    character_count = std::max(count_before, index + 1);
    return true;
}

void netgame_remove_character_locked(int32_t index)
{
    if (index < 0 || index >= live_count() || !character_instances[index])
        return;
    if (current_character == character_instances[index])
        current_character = nullptr;
    char_free_instance(character_instances[index]);
    character_instances[index] = nullptr;
    // Its copy starts afresh for whoever takes the index next, and is
    // nobody's until then.
    CharacterInstance &copy = character_snapshots[index];
    copy.~CharacterInstance();
    char_instance_init(&copy);
    copy.slot_index = -1;
    while (character_count > 0 && !character_instances[character_count - 1])
        character_count--;
}

void netgame_apply_arrivals_locked()
{
    NetgameWorldQueue queue;
    std::swap(queue, netgame_world_queue);
    std::vector<NetgameArrival> arrivals;
    arrivals.swap(netgame_arrivals);
    netgame_arrival_shares = NetgameShares();
    // What arrives while the changes are applied (their own messages on the
    // host) waits for the next frame.
    apply_arrivals_in_order_locked(arrivals);
    apply_projectiles_locked(queue);
    if (!netgame_is_server)
        return;
    netgame_event_lists_applied++;
    netgame_answer_held_joins_locked();
    // A player whose answer waited for its requests is answered once the
    // next snapshot holds them.
}

void netgame_frame_sync(int32_t local)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    netgame_frame_count++;
    netgame_apply_arrivals_locked();
    client_exchange_locked();
    if (netgame_is_server)
        apply_pushmoves_locked();
    apply_instant_pushes_locked();
    if (netgame_is_server)
        sync_server_bodies_locked();
    else
        sync_client_bodies_locked();
    follow_remote_characters_locked(local);
    netgame_settle_requests_locked();
}
