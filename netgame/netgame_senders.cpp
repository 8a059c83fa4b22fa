/*
 * Turns character and world-object state into wire records and hands them to the function table in
 * netgame_transport. Bot updates and object moves are collected in two static buffers, where a
 * queue call appends a record and a flush sends the lot and empties the buffer, so whoever queues
 * must also flush the tail. Object events and drops take one of two roads: on the host they enter
 * its own request list, on a client they travel to player 0. The last part offers these senders to
 * the world code as a table of hooks.
 */
#include "netgame/netgame_senders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "net/net_session.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"
#include "world/world_network.h"

// Both tables are read with wo_bodies_snapshot at the same index when a move record is built, so
// the three must describe the same object in a slot.
int32_t netgame_zone_table[NETGAME_OBJECT_LIMIT];
int32_t netgame_kind_table[NETGAME_OBJECT_LIMIT];

namespace {

const char kGameTag[8] = {'Q', 'O', 'V', 0, 0, 0, 0, 0};

// The transport holds plain function pointers without a context argument, so these wrappers supply
// the game tag and the session object.
void session_send_to(int player, const void *data, int length) { net_send_to(player, data, kGameTag, length); }
void session_broadcast(const void *data, int length) { net_broadcast(data, kGameTag, length); }
int session_player_count() { return net_session.player_count; }
void session_send_all_except(int player, const void *record200) { net_send_all_except(player, record200); }
void session_let_go(int player) { net_let_go_player(&net_session, player); }

// Records lie back to back and the counts are in records, not bytes: the next free byte is count *
// record size. Neither batch remembers a recipient. Whatever is pending goes to the player named
// at the flush, so flush before queueing for another one.
uint8_t bot_batch[NETGAME_BOT_BATCH_LIMIT * NETGAME_UPDATE_SIZE];
int bot_batch_count = 0;
uint8_t move_batch[NETGAME_MOVE_BATCH_LIMIT * NETGAME_OBJECT_MOVE_SIZE];
int move_batch_count = 0;

// Compares x and z separately and ignores y, so a purely vertical move does not count. With
// threshold 0.01, a step of 0.008 on both axes is still no movement, though the distance is about
// 0.011.
bool moved_beyond(const CharacterInstance &c, float threshold)
{
    return std::fabs(c.self.Coo.x - c.net_prev_position.x) > threshold ||
           std::fabs(c.self.Coo.z - c.net_prev_position.z) > threshold;
}

} // namespace

NetgameTransport netgame_session_transport()
{
    return {session_send_to, session_broadcast, session_player_count, session_send_all_except, session_let_go};
}
// The initialiser follows the field order of NetgameTransport and has to stay in step with
// netgame_session_transport, which hands out the same five functions.
NetgameTransport netgame_transport = {session_send_to, session_broadcast, session_player_count,
                                      session_send_all_except, session_let_go};

// The id, not the character, decides whether the bot rules apply below. The velocity is filled in
// only after a movement; otherwise it keeps the record's initial value.
UpdateRecord netgame_update_from_snapshot(const CharacterInstance &c, int32_t id)
{
    UpdateRecord r;
    r.id = id;
    r.character = static_cast<int16_t>(c.slot_index);
    r.state = static_cast<uint8_t>(c.self.State);
    r.enemy = static_cast<int16_t>(c.self.Ennemi);
    r.angle = c.self.Angle;
    r.position[0] = c.self.Coo.x, r.position[1] = c.self.Coo.y, r.position[2] = c.self.Coo.z;
    r.frame_a = c.frame_a;
    r.frame_b = c.frame_b;
    r.anim_phase = c.anim_phase;
    bool bot = id == CS_ID_BOT_UPDATE;
    // A new character's value is not a number until the movement sets it.
    const float sign = std::isfinite(c.net_float) ? std::max(-128.0f, std::min(127.0f, c.net_float)) : 0.0f;
    // The clamp comes before the cast because converting a float outside the int8_t range is
    // undefined. 300.0 becomes 127, and -1.7 is cut to -1.
    r.speed_sign = static_cast<int8_t>(sign);
    // A step of 0.005 along x gives a player's update a velocity but leaves a bot's without one.
    if (moved_beyond(c, bot ? 0.01f : 0.001f)) {
        // A bot's movement travels scaled, except for a character that is not
        // a plain one, whose vector goes as it is with its sign byte 1.
        float scale = (bot && c.kind == 0) ? 0.04f : 1.0f;
        // For a bot of kind 0, a move_dir.x of 5 is written as 0.2; in the other cases it is
        // written as 5.
        r.velocity[0] = c.move_dir.x * scale, r.velocity[1] = c.move_dir.y * scale, r.velocity[2] = c.move_dir.z * scale;
        // Replaces the sign taken from net_float, but only on a movement: a bot of another kind
        // that stands still keeps the clamped value.
        if (bot && c.kind != 0)
            r.speed_sign = 1;
    }
    r.life = c.self.Vie;
    r.anim_frame = static_cast<int16_t>(c.anim_frame);
    r.room = static_cast<int16_t>(c.room);
    r.lights[0] = static_cast<int16_t>(c.room_light_1);
    r.lights[1] = static_cast<int16_t>(c.room_light_2);
    r.lights[2] = static_cast<int16_t>(c.room_light_3);
    r.weapon = static_cast<uint8_t>(c.weapon_shown);
    r.blend = c.blend_direction;
    r.mode = static_cast<uint8_t>(c.self.Mode);
    r.fireball_charges = static_cast<int16_t>(c.fireball_charges);
    r.thunder_charges = static_cast<int16_t>(c.thunder_charges);
    for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
        r.carried[k] = static_cast<uint8_t>(c.carried[k]);
    return r;
}

namespace {

// Zone and kind are parameters because the two callers take them from different places: the
// snapshot tables or the live mesh.
ObjectMoveRecord move_of(const PhysicsBody &b, int object, int32_t zone, int32_t kind)
{
    ObjectMoveRecord m;
    m.object = static_cast<int16_t>(object);
    m.zone = static_cast<int16_t>(zone);
    m.position[0] = b.position.x, m.position[1] = b.position.y, m.position[2] = b.position.z;
    // A resting body leaves both velocities at the record's initial values, and at_rest is written
    // further down.
    if (!b.at_rest) {
        m.velocity[0] = b.velocity.x, m.velocity[1] = b.velocity.y, m.velocity[2] = b.velocity.z;
        m.angular_velocity[0] = b.angular_velocity.x, m.angular_velocity[1] = b.angular_velocity.y;
        m.angular_velocity[2] = b.angular_velocity.z;
    }
    // The scalar part goes first: w, x, y, z.
    m.orientation[0] = b.orientation.w, m.orientation[1] = b.orientation.x;
    m.orientation[2] = b.orientation.y, m.orientation[3] = b.orientation.z;
    m.at_rest = b.at_rest;
    m.kind_flags = static_cast<int16_t>(kind);
    m.sender = 0;
    return m;
}

} // namespace

// The index is not checked here; netgame_queue_object_move does that before it calls.
ObjectMoveRecord netgame_move_from_snapshot(int object)
{
    return move_of(wo_bodies_snapshot[object], object, netgame_zone_table[object], netgame_kind_table[object]);
}

ObjectMoveRecord netgame_move_from_body(int object)
{
    // The slot must hold a mesh, since the pointer is read without a check.
    const Mesh *m = scene.second_set[object];
    return move_of(wo_bodies[object], object, m->zone, m->kind);
}

void netgame_flush_bot_updates(int player)
{
    if (bot_batch_count > 0 && netgame_transport.player_count() >= 2)
        netgame_transport.send_to(player, bot_batch, bot_batch_count * static_cast<int>(NETGAME_UPDATE_SIZE));
    // The batch is emptied even when nothing was sent, so records made while alone in the session
    // are dropped rather than delivered late to someone who joins.
    bot_batch_count = 0;
}

// With batch false the update leaves at once under the player-update id and does not touch the
// pending batch. With batch true it waits under the bot-update id until the batch is full or
// flushed.
void netgame_queue_bot_update(int player, int character, bool batch)
{
    if (character < 0 || character >= NETGAME_CHARACTER_LIMIT || !character_snapshots)
        return;
    const CharacterInstance &c = character_snapshots[character];
    // A copy that is no character's (one whose character left, or an index
    // nobody holds) would go out in another character's name.
    if (c.slot_index != character)
        return;
    if (!batch) {
        if (netgame_transport.player_count() < 2)
            return;
        uint8_t wire[NETGAME_UPDATE_SIZE];
        netgame_write_update(netgame_update_from_snapshot(c, CS_ID_PLAYER_UPDATE), wire);
        netgame_transport.send_to(player, wire, sizeof wire);
        return;
    }
    // A full batch has to leave before the write below, which would otherwise land past the end of
    // the buffer. The flush sets the count to 0, so the new record becomes the first of the next
    // batch.
    if (bot_batch_count == NETGAME_BOT_BATCH_LIMIT)
        netgame_flush_bot_updates(player);
    netgame_write_update(netgame_update_from_snapshot(c, CS_ID_BOT_UPDATE),
                         bot_batch + bot_batch_count * NETGAME_UPDATE_SIZE);
    bot_batch_count++;
}

void netgame_flush_object_moves(int player)
{
    // Alone in the session nobody is there to take it.
    if (move_batch_count > 0 && netgame_transport.player_count() >= 2) {
        int length = move_batch_count * static_cast<int>(NETGAME_OBJECT_MOVE_SIZE);
        if (player < 0)
            netgame_transport.broadcast(move_batch, length);
        else
            netgame_transport.send_to(player, move_batch, length);
    }
    // Reset whether or not the moves were sent, as in the bot batch.
    move_batch_count = 0;
}

void netgame_queue_object_move(int player, int object)
{
    if (object < 0 || object >= NETGAME_OBJECT_LIMIT)
        return;
    if (move_batch_count == NETGAME_MOVE_BATCH_LIMIT)
        netgame_flush_object_moves(player);
    // The record is serialised now, so later changes to the snapshot do not reach a move already
    // queued.
    netgame_write_object_move(netgame_move_from_snapshot(object), move_batch + move_batch_count * NETGAME_OBJECT_MOVE_SIZE);
    move_batch_count++;
}

int netgame_bot_batch_count() { return bot_batch_count; }
int netgame_move_batch_count() { return move_batch_count; }

// ---- The senders the game calls ----

namespace {

// Used both for the message a client sends and for the list the host keeps, so the two have the
// same form.
RegistrationRecord registration_of(const CharacterInstance &c, int32_t index)
{
    RegistrationRecord r;
    r.id = CS_ID_PLAYER_REGISTRATION;
    r.character = static_cast<int16_t>(index);
    r.sender = 0;
    // snprintf cuts a name that is too long and still ends it with a zero byte. Without a name the
    // path keeps its initial value.
    if (c.name)
        std::snprintf(r.path, sizeof r.path, "%s", c.name);
    // The counts are limited to the range of a byte: -5 becomes 0 and 300 becomes 255.
    for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
        r.carried[k] = c.carried[k] < 0 ? 0 : (c.carried[k] > 255 ? 255 : c.carried[k]);
    return r;
}

// The character fields of an object event come from the character's
// snapshot copy; without a character they stay zero.
ObjectEventRecord object_event(int16_t kind, int32_t character, int32_t object)
{
    ObjectEventRecord e;
    e.kind = kind;
    e.object = static_cast<int16_t>(object);
    // Stays -1 when the index is out of range or there are no snapshots: the event is then built
    // without a character, not refused.
    e.character = -1;
    if (character >= 0 && character < NETGAME_CHARACTER_LIMIT && character_snapshots) {
        const CharacterInstance &s = character_snapshots[character];
        e.character = static_cast<int16_t>(character);
        e.angle = s.self.Angle;
        e.position[0] = s.self.Coo.x, e.position[1] = s.self.Coo.y, e.position[2] = s.self.Coo.z;
        e.move[0] = s.move_dir.x, e.move[1] = s.move_dir.y, e.move[2] = s.move_dir.z;
    }
    return e;
}

// The meaning of `end` depends on the id: fireballs put a direction there, thunders an end point.
void broadcast_projectile(int32_t id, int32_t caster, const float start[3], const float end[3])
{
    if (netgame_transport.player_count() < 2)
        return;
    ProjectileRecord p;
    p.id = id;
    p.caster = caster;
    for (int i = 0; i < 3; i++)
        p.start[i] = start[i], p.end[i] = end[i];
    uint8_t wire[NETGAME_PROJECTILE_SIZE];
    netgame_write_projectile(p, wire);
    netgame_transport.broadcast(wire, sizeof wire);
}

} // namespace

bool netgame_send_object_event(int16_t kind, int32_t character, int32_t object)
{
    if (object < 0 || object >= NETGAME_OBJECT_LIMIT)
        return false;
    // Held from reading the snapshot copy until the event is queued or sent, so the role and
    // history checks belong to the same state.
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    const ObjectEventRecord e = object_event(kind, character, object);
    if (netgame_is_server) {
        // Applied, kept in the history and passed on by the frame sync.
        return netgame_request_locked(e, 0);
    }
    // A client still taking the history of the world before its join names
    // objects by slots that are not yet the host's.
    if (netgame_history_left > 0)
        return false;
    uint8_t wire[NETGAME_OBJECT_EVENT_SIZE];
    netgame_write_object_event(e, wire);
    netgame_transport.send_to(0, wire, sizeof wire);
    // True on a client means only that the message was handed to the transport, not that the host
    // accepted the event.
    return true;
}

int32_t netgame_connection_count() { return netgame_transport.player_count(); }

void netgame_send_player_registration(int32_t player, const CharacterInstance *c)
{
    // Set before the checks, so it takes effect even when no registration is sent.
    netgame_thread_mode = player;
    if (!c || player < 0 || player >= NETGAME_CHARACTER_LIMIT || netgame_transport.player_count() < 2)
        return;
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    netgame_write_registration(registration_of(*c, player), wire);
    // `player` is the index being registered; the message itself goes to player 0, the host.
    netgame_transport.send_to(0, wire, sizeof wire);
}

void netgame_register_local_character(const CharacterInstance *c, int32_t index)
{
    if (!c || index < 0 || index >= NETGAME_CHARACTER_LIMIT)
        return;
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    // Nothing is sent here: netgame_send_registrations_locked later sends the stored list, one
    // message per entry.
    netgame_append_bounded(netgame_registrations, registration_of(*c, index), NETGAME_CHARACTER_LIMIT,
                           "registration list full");
}

void netgame_send_registrations_locked(int player)
{
    if (netgame_transport.player_count() < 2)
        return;
    for (const RegistrationRecord &r : netgame_registrations) {
        uint8_t wire[NETGAME_REGISTRATION_SIZE];
        netgame_write_registration(r, wire);
        netgame_transport.send_to(player, wire, sizeof wire);
    }
}

void netgame_send_change_locked(int player, const NetgameRecord &record)
{
    // One buffer serves all four kinds, so each of them must fit in the size of a registration.
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    size_t length = 0;
    if (const RegistrationRecord *r = std::get_if<RegistrationRecord>(&record))
        length = netgame_write_registration(*r, wire);
    else if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&record))
        length = netgame_write_object_event(*e, wire);
    else if (const DropRecord *d = std::get_if<DropRecord>(&record))
        length = netgame_write_drop(*d, wire);
    else if (const DepartureRecord *l = std::get_if<DepartureRecord>(&record))
        length = netgame_write_departure(*l, wire);
    // A record of none of the kinds above leaves the length at 0 and sends nothing.
    if (length > 0)
        netgame_transport.send_to(player, wire, static_cast<int>(length));
}

// Leaves at once, outside the move batch, and does not look at the player count.
void netgame_send_move_locked(int player, const ObjectMoveRecord &m)
{
    uint8_t wire[NETGAME_OBJECT_MOVE_SIZE];
    netgame_write_object_move(m, wire);
    netgame_transport.send_to(player, wire, sizeof wire);
}

void netgame_send_id(int player, int32_t id)
{
    uint8_t wire[NETGAME_ID_ONLY_SIZE];
    netgame_write_id(id, wire);
    netgame_transport.send_to(player, wire, sizeof wire);
}

void netgame_send_object_update(int32_t character, int32_t object)
{
    netgame_send_object_event(NETGAME_EVENT_BREAK, character, object);
}

void netgame_send_object_update_kind3(int32_t character, int32_t object)
{
    netgame_send_object_event(NETGAME_EVENT_PICK_UP, character, object);
}

void netgame_send_pushmove(int32_t character, int32_t object, const float vector[3])
{
    PushMoveRecord p;
    for (int i = 0; i < 3; i++)
        p.vector[i] = vector[i];
    p.object = static_cast<int16_t>(object);
    p.pending = 1;
    p.character = static_cast<int16_t>(character);
    uint8_t wire[NETGAME_PUSHMOVE_SIZE];
    netgame_write_pushmove(p, wire);
    // Needs no lock, as the record and its bytes live on this call's stack.
    netgame_transport.send_to(0, wire, sizeof wire);
}

void netgame_send_update_fireballs(int32_t caster, const float start[3], const float direction[3])
{
    // The direction travels in the record's end field.
    broadcast_projectile(CS_ID_UPDATE_FIREBALLS, caster, start, direction);
}

void netgame_send_update_thunders(int32_t caster, const float start[3], const float end[3])
{
    broadcast_projectile(CS_ID_UPDATE_THUNDERS, caster, start, end);
}

void netgame_send_instant_push_move(int32_t object, const float first[3], const float second[3])
{
    {
        // The object is noted as pushed before the message leaves, and the lock is released before
        // the broadcast.
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_note_pushed_locked(object);
    }
    InstantPushRecord p;
    p.object = object;
    for (int i = 0; i < 3; i++)
        p.first[i] = first[i], p.second[i] = second[i];
    uint8_t wire[NETGAME_INSTANT_PUSH_SIZE];
    netgame_write_instant_push(p, wire);
    netgame_transport.broadcast(wire, sizeof wire);
}

void netgame_send_drop_locked(int32_t character, int32_t player)
{
    // The host says what a drop spawns, from what it holds when it applies
    // the drop: the request names the character alone.
    DropRecord d;
    d.character = character;
    if (player < 0) {
        // The host applies its own drops in order with everything else.
        netgame_request_locked(d, 0);
        return;
    }
    uint8_t wire[NETGAME_DROP_SIZE];
    netgame_write_drop(d, wire);
    netgame_transport.send_to(player, wire, sizeof wire);
}

void netgame_send_add_woa_from_bot(int32_t character, int32_t player)
{
    // One lock spans all three steps, so no other holder can slip in between. A client dropping
    // through player 0 first forgets the character's unsent requests, then sends the drop, then
    // starts watching it. With player -1 only the middle step runs.
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    if (player == 0 && netgame_is_client)
        netgame_forget_unsent_requests_locked(character);
    netgame_send_drop_locked(character, player);
    if (player == 0 && netgame_is_client)
        netgame_watch_drop_locked(character);
}

namespace {

// The hook table wants functions returning bool, so these two read the shared role flags and
// convert them.
bool session_is_server() { return netgame_is_server.load() != 0; }
bool session_is_client() { return netgame_is_client.load() != 0; }

// The entries are matched to the fields of WorldSendHooks by position, so their order matters.
// Taking an object goes through netgame_ask_to_take and not through
// netgame_send_object_update_kind3. Static storage keeps the address handed out below valid for
// the whole run.
const WorldSendHooks world_hooks = {
    netgame_connection_count,
    session_is_server,
    session_is_client,
    &netgame_lock,
    netgame_send_object_update,
    netgame_ask_to_take,
    netgame_send_pushmove,
    netgame_send_update_fireballs,
    netgame_send_update_thunders,
    netgame_send_instant_push_move,
    netgame_send_add_woa_from_bot,
};

}  // namespace

void netgame_install_world_hooks() { world_set_send_hooks(&world_hooks); }

void netgame_remove_world_hooks() { world_set_send_hooks(nullptr); }
