#include "netgame/netgame_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/app_state.h"
#include "base/log.h"
#include "base/vec3.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "net/net_session.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "netgame/netgame_views.h"
#include "platform/quit_request.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"

std::atomic<int32_t> netgame_thread_mode{-2};
std::atomic<uint8_t> netgame_send_flag{0};
std::atomic<int32_t> netgame_frame_count{0};
std::atomic<int32_t> netgame_exchanges{0};
int32_t netgame_exchanges_sent = 0;
std::atomic<float> netgame_net_dt{1.0f};
float netgame_dt_smooth = 1.0f;
std::atomic<int32_t> netgame_stop{0};
int32_t netgame_port = NETGAME_DEFAULT_PORT;
int32_t netgame_last_mover[NETGAME_OBJECT_LIMIT];
int64_t netgame_object_events_applied = 0;
int64_t netgame_room_steps_seen = 0;
bool netgame_answer_moves_open = false;
NetgameMovedLast netgame_moved_last;
bool netgame_answers_held = false;
float netgame_stepless_time = 0.0f;
size_t netgame_changes_per_answer = NETGAME_EVENTS_PER_ANSWER;
float netgame_snapshot_frame_time = 1.0f;
int32_t netgame_snapshot_live_count = 0;
int32_t netgame_snapshot_object_count = 0;
int32_t netgame_start_timeout_ms = NETGAME_START_WAIT_MS;

namespace {

using Clock = std::chrono::steady_clock;

std::thread send_thread;
std::atomic<bool> send_thread_ended{true};
// The start of the exchange being timed; under netgame_lock.
Clock::time_point exchange_started = Clock::now();

const char kPlayerName[] = "QOV";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits in 1 ms steps until ready() or the limit; false on the limit.
template <typename Ready> bool wait_for(Ready ready, int32_t limit_ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (!ready()) {
        if (Clock::now() >= end)
            return false;
        sleep_ms(1);
    }
    return true;
}

// A wait for the host, which the program's quit request also ends (false):
// a signal must not wait out the host's time limit.
template <typename Ready> bool wait_for_host(Ready ready, int32_t limit_ms)
{
    bool done = false;
    wait_for([&] { return (done = ready()) || quit_requested(); }, limit_ms);
    return done;
}

// Why a wait for the host ended without its answer.
void log_host_wait_failed(const char *what, const char *host_name, int32_t limit_ms)
{
    if (quit_requested())
        log_message("netgame", "the wait for %s ends: the program is asked to quit", host_name);
    else
        log_message("netgame", "%s did not %s within %d ms", host_name, what, limit_ms);
}

int32_t live_count() { return character_count < 0 ? 0 : std::min(character_count, NETGAME_CHARACTER_LIMIT); }

int32_t object_count() { return std::max(0, std::min(scene.second_count, NETGAME_OBJECT_LIMIT)); }

void take_world_counts_locked()
{
    netgame_snapshot_frame_time = frame_time;
    netgame_snapshot_live_count = live_count();
    netgame_snapshot_object_count = object_count();
}

// Measuring an exchange: its length in 1/60-second units, smoothed.
void measure_exchange()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - exchange_started).count();
    exchange_started = now;
    const float length = static_cast<float>(ms * 0.060024012);
    netgame_dt_smooth = 0.4f * length + 0.6f * netgame_dt_smooth;
    netgame_net_dt = netgame_dt_smooth;
}

bool stopping() { return netgame_stop.load() != 0; }

// ---- The send step's parts (under netgame_lock) ----

// A received orientation as a unit quaternion; one without a length the
// identity.
Quaternion unit_orientation(const float q[4])
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (!(length > 1e-12) || !std::isfinite(length))
        return {1.0f, 0.0f, 0.0f, 0.0f};
    return {static_cast<float>(w / length), static_cast<float>(x / length), static_cast<float>(y / length),
            static_cast<float>(z / length)};
}

// The kind flags travel in 16 bits: they replace the low 16 bits of the
// object's word, as they are, and the flags above stay the object's own (a
// bubble stays a bubble, a pending pick-up stays pending). Widening them
// with their sign would turn a ladder's 0x8000 into every flag above it.
int32_t received_kind(int32_t own, int16_t received)
{
    return (own & ~0xFFFF) | static_cast<int32_t>(static_cast<uint16_t>(received));
}

// Whether the body blends toward a move's target that it has not reached.
bool blend_under_way(const PhysicsBody &b) { return b.net_blend >= 0.0f && b.net_blend < 1.0f; }

// A body that this client moves itself counts, in its local_motion (0 or
// more while it does), the host's moves in a row that say the host's copy
// lies still: from NETGAME_HOST_STILL_MOVES on, it follows the host again
// (netgame_frame_sync). A copy lies still when it rests, or when it lies
// where the host's last move of it put it (`last`, the target that the
// frame synchronisation keeps while this client moves the body): one that
// the host's physics no longer steps (flung out of every room's world)
// never comes to rest there, and goes nowhere. Main thread (a client's
// frame synchronisation).
void note_host_copy_still(const ObjectMoveRecord &m, Vec3 at, Vec3 last)
{
    if (m.object >= scene.second_count)
        return;
    PhysicsBody &live = wo_bodies[m.object];
    const bool still = m.at_rest || vec3::distance(at, last) <= NETGAME_HOST_STILL_DISTANCE;
    if (live.local_motion >= 0.0f)
        live.local_motion = still ? live.local_motion + 1.0f : 1.0f;
}

// An update names a character and an enemy of this level, or it is not applied.
bool update_fits_level(const UpdateRecord &r)
{
    const int32_t count = netgame_snapshot_live_count;
    if (r.character < count && r.enemy < count)
        return true;
    netgame_refuse_once("update names a character the level lacks", r.id, -1);
    return false;
}

void apply_to_copy_locked(const UpdateRecord &r)
{
    if (update_fits_level(r))
        netgame_apply_update(r, &character_snapshots[r.character]);
}


// Whether the answer to the player waits: for the frame synchronisation to
// decide on what it asked for before its update, and for the snapshot to hold
// what that decided, so that the answer tells the player what became of it
// (netgame_requests.h).
bool answer_waits_locked(int p)
{
    return netgame_arrival_shares.waiting[p] > 0 || netgame_decided_at[p] > netgame_snapshot_changes;
}

// The host notes how far a client's hero went between two of its updates:
// no farther than a hero goes in the time between them, whatever the
// updates say.
void note_stride(const UpdateRecord &slot)
{
    if (slot.character < 0 || slot.character >= NETGAME_CHARACTER_LIMIT)
        return;
    const CharacterInstance &copy = character_snapshots[slot.character];
    NetgameStrides &s = netgame_strides[slot.character];
    const double now = netgame_clock_seconds(), since = s.updated_at < 0.0 ? 0.0 : std::max(0.0, now - s.updated_at);
    s.updated_at = now;
    if (!copy.net_placed)
        return;
    const float went = vec3::distance(copy.self.Coo, vec3::from(slot.position));
    s.last[s.next] = std::min(went, static_cast<float>(NETGAME_HERO_TOP_SPEED * since));
    s.next = (s.next + 1) % NETGAME_STRIDES;
}

// A client's update of its own hero: the bag it reports was made knowing the
// changes the player had been sent before this answer.
void take_update_of_own_hero(int p, const UpdateRecord &slot)
{
    int32_t held[NETGAME_CARRIED_KINDS] = {};
    if (slot.character >= 0 && slot.character < NETGAME_CHARACTER_LIMIT)
        std::copy(character_snapshots[slot.character].carried,
                  character_snapshots[slot.character].carried + NETGAME_CARRIED_KINDS, held);
    apply_to_copy_locked(slot);
    if (update_fits_level(slot))
        netgame_take_reported_bag_locked(slot.character, held, netgame_told_through[p]);
}

} // namespace

void netgame_send_answer_end_locked(int p, bool more_due)
{
    // A peer that reads a near list there reads two characters, and its own
    // near list replaces them.
    int32_t said[2] = {more_due ? 1 : 0, 0};
    if (p >= 0 && p < NETGAME_PLAYERS) {
        said[1] = std::min(netgame_updates_dropped[p], NETGAME_CHARACTER_LIMIT - 1);
        netgame_updates_dropped[p] -= said[1];
    }
    uint8_t wire[NETGAME_MAX_PAYLOAD];
    const size_t length = netgame_write_update_ok(said, 2, wire);
    netgame_transport.send_to(p, wire, static_cast<int>(length));
}

namespace {

// The slots whose moves an answer to the player may carry: the objects below
// every slot that a change not yet sent to it may have changed. The body
// copies the moves are read from hold every change applied so far (the
// frame synchronisation copies the bodies again after its changes), the
// player only those it has been sent; below those slots the two tables hold
// the same objects. So a player is sent moves whatever changes are still due
// to it: a peer that changes the world faster than a player's answers carry
// the changes cannot keep every object's place from it.
int32_t slots_shared_with_locked(int p)
{
    int32_t below = netgame_snapshot_object_count;
    for (const NetgameChange &c : netgame_player_changes[p])
        below = std::min(below, c.lowest_slot);
    return below;
}

// The identity of the object in slot i of the host's table, -1 when the
// history does not follow the table.
int32_t identity_at(int32_t i)
{
    const NetgameHistoryTable &t = netgame_history_table;
    return t.faithful && i >= 0 && static_cast<size_t>(i) < t.ids.size() ? t.ids[static_cast<size_t>(i)] : -1;
}

// Where the object of that identity lies now (`hint`: where it lay), -1 gone.
int32_t slot_of_identity(int32_t identity, int32_t hint)
{
    const std::vector<int32_t> &ids = netgame_history_table.ids;
    if (hint >= 0 && static_cast<size_t>(hint) < ids.size() && ids[static_cast<size_t>(hint)] == identity)
        return hint;
    const auto at = std::find(ids.begin(), ids.end(), identity);
    return at == ids.end() ? -1 : static_cast<int32_t>(at - ids.begin());
}

// The moves of an answer to player p, whose hero stands at `hero`: those of
// the objects near it, and those of the objects that lay near it and that
// the host's physics carried away, until the host's copy lies still
// (netgame_trails). Only slots that the player's table shares with the
// host's (slots_shared_with_locked): one that has left them waits.
void queue_object_moves_locked(int p, Vec3 hero)
{
    const int32_t shared = slots_shared_with_locked(p);
    std::vector<uint8_t> near(static_cast<size_t>(shared), 0);
    std::vector<NetgameTrail> trail;
    for (int32_t i = 0; i < shared; i++) {
        const PhysicsBody &b = wo_bodies_snapshot[i];
        if (vec3::distance(b.position, hero) >= NETGAME_NEAR_PLAYER)
            continue;
        near[static_cast<size_t>(i)] = 1;
        if (netgame_last_mover[i] != p)
            netgame_queue_object_move(p, i);
        if (const int32_t identity = identity_at(i); identity >= 0)
            trail.push_back({identity, i, 0, b.position, netgame_pushed[i]});
    }
    for (NetgameTrail t : netgame_trails[p]) {
        const int32_t at = slot_of_identity(t.identity, t.slot);
        if (at < 0 || (at < shared && near[static_cast<size_t>(at)]))
            continue;   // gone, or sent as a near one
        t.slot = at;
        if (at < shared) {
            const PhysicsBody &b = wo_bodies_snapshot[at];
            const bool still = netgame_pushed[at] == t.pushed &&
                               (b.at_rest || vec3::distance(b.position, t.last) <= NETGAME_HOST_STILL_DISTANCE);
            t.still = still ? t.still + 1 : 0;
            t.last = b.position;
            t.pushed = netgame_pushed[at];
            if (netgame_last_mover[at] != p)
                netgame_queue_object_move(p, at);
        }
        if (t.still <= NETGAME_HOST_STILL_MOVES)
            trail.push_back(t);
    }
    netgame_trails[p].swap(trail);
}

// Step 4 for the player p whose update slot is filled.
void answer_player_locked(int p)
{
    const UpdateRecord slot = netgame_update_slots[p];
    const int32_t count = netgame_snapshot_live_count;
    // A player moves its own hero only; the answer goes out all the same.
    if (netgame_registered_to_locked(p, slot.character)) {
        note_stride(slot);
        take_update_of_own_hero(p, slot);
    } else {
        netgame_refuse_once("update for a character the player did not register", slot.id, p);
    }
    // The changes first, then the state they led to.
    const bool drained = netgame_send_changes_due_locked(p);
    for (const RegistrationRecord &r : netgame_registrations) {
        if (r.character >= count)
            continue;
        CharacterInstance &copy = character_snapshots[r.character];
        copy.net_pending = 0;
        if (copy.counted && vec3::distance(copy.self.Coo, vec3::from(slot.position)) < NETGAME_NEAR_PLAYER) {
            copy.net_pending = 1;
            netgame_queue_bot_update(p, r.character, true);
        }
    }
    const NetgameNearList &near = netgame_near_lists[p];
    for (int i = 0; i < near.count; i++) {
        const int32_t c = near.list[i];
        if (c < count && character_snapshots[c].net_pending == 0)
            netgame_queue_bot_update(p, c, true);
    }
    netgame_flush_bot_updates(p);

    queue_object_moves_locked(p, vec3::from(slot.position));
    netgame_flush_object_moves(p);

    if (netgame_transport.player_count() >= 2)
        netgame_send_answer_end_locked(p, !drained);
    netgame_update_slots[p].character = -1;
    netgame_acknowledged[p] = false;
}

// ---- The level's box ----

// Under netgame_lock. Without rooms the level has no box: a wide one holds
// positions to finite values.
constexpr float kNoLevel = 1.0e6f;
Vec3 level_low = {-kNoLevel, -kNoLevel, -kNoLevel};
Vec3 level_high = {kNoLevel, kNoLevel, kNoLevel};

// ---- The start's steps ----

void clear_start_state()
{
    netgame_state_reset();
    wo_clear_dropped_marks();
    netgame_take_level_box();
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    netgame_object_events_applied = 0;
    netgame_room_steps_seen = wo_room_steps_taken;
    netgame_stepless_time = 0.0f;
    netgame_answer_moves_open = false;
    netgame_moved_last = NetgameMovedLast();
    netgame_answers_held = false;
    if (character_snapshots)
        for (int i = 0; i < CHAR_SNAPSHOT_COUNT; i++)
            character_snapshots[i].anim_phase = 0.0f;
    // No move has arrived yet: until the send thread's first step says the
    // same, the frame sync must not blend a body toward a target that an
    // earlier level, or nothing, left in its copy (on a host it would pull
    // every resting object toward it).
    for (int32_t i = 0; i < NETGAME_OBJECT_LIMIT; i++) {
        wo_bodies_snapshot[i].net_blend = -2.0f;
        netgame_last_mover[i] = -1;
    }
    take_world_counts_locked();
}

bool start_session(const char *host_name)
{
    net_session_reset(&net_session);
    net_session.on_message = netgame_on_message;
    net_session.on_relay_check = netgame_may_relay;
    net_session.on_became_host = netgame_on_became_host;
    net_session.on_player_left = netgame_forget_player;
    net_session.on_player_numbered = netgame_note_player_numbered;
    net_session.port = netgame_port;
    // Player numbers stay within the eight update slots and lists.
    net_session.slot_limit = NETGAME_PLAYERS;
    net_session.direct_mode = 0;
    if (!net_session_start(&net_session, host_name)) {
        log_message("netgame", host_name ? "cannot join the game hosted by %s" : "cannot host a game%s",
                    host_name ? host_name : "");
        return false;
    }
    return true;
}

bool join_session(const char *host_name)
{
    const int32_t limit = netgame_start_timeout_ms;
    if (!wait_for_host([] { return net_set_name(&net_session, kPlayerName); }, limit) ||
        !wait_for_host([] { return net_taken_in(&net_session); }, limit)) {
        log_host_wait_failed("take this player in", host_name ? host_name : "the session", limit);
        return false;
    }
    return true;
}

// Fails the start: the session is stopped and net_error tells why.
bool fail_start(int32_t error)
{
    if (net_error == 0)
        net_error = error;
    net_shutdown(&net_session);
    netgame_is_client = 0;
    netgame_is_server = 0;
    return false;
}

void copy_live_bodies_to_snapshots()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    for (int32_t i = 0; i < object_count(); i++) {
        const PhysicsBody &live = wo_bodies[i];
        PhysicsBody &s = wo_bodies_snapshot[i];
        s.position = s.predicted_position = s.position_start = live.position;
        s.orientation = s.orientation_copy = s.orientation_start = live.orientation;
    }
}

bool start_client(const char *host_name)
{
    netgame_is_client = 1;
    if (!start_session(host_name) || !join_session(host_name))
        return fail_start(2);
    netgame_ask_to_join();
    if (!wait_for_host([] { return netgame_registered.load() != 0; }, netgame_start_timeout_ms)) {
        log_host_wait_failed("send the game", host_name, netgame_start_timeout_ms);
        return fail_start(2);
    }
    netgame_joined();
    return true;
}

bool start_server()
{
    netgame_prepare_hosting();
    if (!start_session(nullptr))
        return fail_start(1);
    if (!join_session(nullptr))
        return fail_start(1);
    netgame_hosting_started();
    return true;
}

void run_send_thread()
{
    netgame_send_thread();
    send_thread_ended = true;
}

} // namespace

void netgame_clear_start_state() { clear_start_state(); }

void netgame_prepare_hosting()
{
    for (int32_t i = 0; i < object_count(); i++)
        wo_bodies_snapshot[i].at_rest = wo_bodies[i].at_rest;
    netgame_snapshot();
}

void netgame_hosting_started()
{
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_history_start_locked();
    }
    netgame_is_server = 1;
    for (int32_t i = 0; i < live_count(); i++)
        if (character_instances[i])
            netgame_register_local_character(character_instances[i], i);
    netgame_thread_mode = -1;
}

void netgame_ask_to_join()
{
    if (netgame_transport.player_count() < 2)
        return;
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    uint8_t wire[NETGAME_ASK_FOR_GAME_SIZE];
    netgame_transport.send_to(0, wire, static_cast<int>(netgame_write_ask_for_game(wire)));
    netgame_join_acknowledgement_due = true;
    netgame_note_answer_awaited_locked();
}

void netgame_joined()
{
    {
        // The characters, the history and the state the server sent with its
        // answer; whatever arrives later the frame synchronisation applies.
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        take_world_counts_locked();
        netgame_apply_arrivals_locked();
        // The hero takes the index the host keeps for it.
        const int32_t hero = netgame_hero_index;
        if (hero >= character_count && hero < NETGAME_CHARACTER_LIMIT) {
            for (int32_t i = character_count; i < hero; i++)
                character_instances[i] = nullptr;
            character_count = hero;
        }
        take_world_counts_locked();
    }
    netgame_is_server = 0;
    copy_live_bodies_to_snapshots();
    netgame_send_step();
    netgame_thread_mode = -2;
}

void netgame_apply_update_locked(const UpdateRecord &r) { apply_to_copy_locked(r); }

void netgame_forget_moves_locked()
{
    for (int32_t i = 0; i < NETGAME_OBJECT_LIMIT; i++) {
        wo_bodies_snapshot[i].net_blend = -2.0f;
        netgame_last_mover[i] = -1;
    }
}

bool netgame_receive_move_locked(const ObjectMoveRecord &m)
{
    if (!netgame_answer_moves_open)
        std::fill(std::begin(netgame_last_mover), std::end(netgame_last_mover), -1);
    netgame_answer_moves_open = true;
    return netgame_apply_move_locked(m, 0);
}

// The bodies that the answer left out received no move; those it moved are
// told apart by their mover only at its end, so that a move finds the blend
// toward the last one as that left it.
void netgame_end_answer_moves_locked()
{
    if (!netgame_answer_moves_open) {
        netgame_forget_moves_locked();
        return;
    }
    for (int32_t i = 0; i < NETGAME_OBJECT_LIMIT; i++)
        if (netgame_last_mover[i] == -1)
            wo_bodies_snapshot[i].net_blend = -2.0f;
    netgame_answer_moves_open = false;
}

bool netgame_apply_move_locked(const ObjectMoveRecord &m, int32_t sender)
{
    if (m.object >= netgame_snapshot_object_count || m.object >= scene.second_count || m.zone >= scene.first_count) {
        netgame_refuse_once("object move names an object or zone the level lacks", m.id, sender);
        return false;
    }
    PhysicsBody &b = wo_bodies_snapshot[m.object];
    netgame_last_mover[m.object] = sender;
    // A body that has not reached the last move's target yet goes on from
    // there: however few of a blend's steps the frames of an exchange take
    // (a long frame counts as one unit), the body is never more than one
    // move behind the host's.
    const bool under_way = blend_under_way(b);
    const Vec3 at = netgame_hold_to_level_locked(vec3::from(m.position));
    note_host_copy_still(m, at, b.predicted_position);
    b.position_start = under_way ? b.predicted_position : b.position;
    b.predicted_position = at;
    b.orientation_start = under_way ? b.orientation_copy : b.orientation;
    b.orientation_copy = unit_orientation(m.orientation);
    b.at_rest = m.at_rest;
    b.velocity = {m.velocity[0], m.velocity[1], m.velocity[2]};
    b.angular_velocity = {m.angular_velocity[0], m.angular_velocity[1], m.angular_velocity[2]};
    b.net_blend = 0.0f;
    netgame_zone_table[m.object] = m.zone;
    netgame_kind_table[m.object] = received_kind(netgame_kind_table[m.object], m.kind_flags);
    return true;
}

void netgame_take_level_box()
{
    Vec3 low = {kNoLevel, kNoLevel, kNoLevel}, high = {-kNoLevel, -kNoLevel, -kNoLevel};
    bool rooms = false;
    for (int32_t r = 0; r < scene.first_count && r < SCENE_MAX_OBJECTS; r++) {
        const Mesh *m = scene.first_set[r];
        if (!m)
            continue;
        rooms = true;
        low = {std::min(low.x, m->box[0]), std::min(low.y, m->box[2]), std::min(low.z, m->box[4])};
        high = {std::max(high.x, m->box[1]), std::max(high.y, m->box[3]), std::max(high.z, m->box[5])};
    }
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    if (!rooms) {
        level_low = {-kNoLevel, -kNoLevel, -kNoLevel};
        level_high = {kNoLevel, kNoLevel, kNoLevel};
        return;
    }
    const float margin =
        std::max({NETGAME_LEVEL_MARGIN, high.x - low.x, high.y - low.y, high.z - low.z});
    level_low = {low.x - margin, low.y - margin, low.z - margin};
    level_high = {high.x + margin, high.y + margin, high.z + margin};
}

void netgame_level_box_locked(Vec3 *low, Vec3 *high)
{
    *low = level_low;
    *high = level_high;
}

Vec3 netgame_hold_to_level_locked(Vec3 p)
{
    auto hold = [](float v, float low, float high) { return std::isfinite(v) ? std::clamp(v, low, high) : low; };
    return {hold(p.x, level_low.x, level_high.x), hold(p.y, level_low.y, level_high.y),
            hold(p.z, level_low.z, level_high.z)};
}

void netgame_restart_exchange_timing_locked()
{
    netgame_dt_smooth = 1.0f;
    exchange_started = Clock::now();
}

void netgame_apply_update(const UpdateRecord &r, CharacterInstance *s)
{
    const float dt = netgame_net_dt.load();
    s->net_step = dt != 0.0f ? netgame_snapshot_frame_time / dt : 0.0f;
    // A character's first update is where it starts: there is no earlier
    // position to reckon from.
    s->net_prev_position = s->net_placed ? s->self.Coo : netgame_hold_to_level_locked(vec3::from(r.position));
    s->net_placed = 1;
    s->net_prev_frame_a = s->frame_a;
    s->net_prev_frame_b = s->frame_b;
    s->net_prev_phase = s->anim_phase;
    s->net_prev_blend = s->blend_direction;
    s->net_prev_angle = s->self.Angle;

    s->slot_index = r.character;
    s->self.Coo = netgame_hold_to_level_locked(vec3::from(r.position));
    s->net_next_position = s->self.Coo;
    s->self.Mode = r.mode;
    s->fireball_charges = r.fireball_charges;
    s->thunder_charges = r.thunder_charges;
    s->move_dir = {r.velocity[0], r.velocity[1], r.velocity[2]};
    s->frame_a = r.frame_a;
    s->frame_b = r.frame_b;
    s->net_next_phase = r.anim_phase;
    s->blend_direction = r.blend;
    s->self.Angle = r.angle;
    s->net_float = static_cast<float>(r.speed_sign);
    s->anim_frame = r.anim_frame;
    s->room = r.room;
    s->self.Vie = r.life;
    s->self.State = r.state;
    s->self.Ennemi = r.enemy;
    s->weapon_shown = r.weapon;
    s->room_light_1 = r.lights[0];
    s->room_light_2 = r.lights[1];
    s->room_light_3 = r.lights[2];
    for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
        s->carried[k] = r.carried[k];
}

bool netgame_send_step()
{
    if (netgame_transport.player_count() < 2) {
        // Alone: nobody to answer; the step runs empty (sleeping outside the lock).
        sleep_ms(1);
        netgame_ready = 1;
    }
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    // The host's send thread comes here every millisecond: a held joiner is
    // answered when its hold is over however long the host's frames are.
    if (netgame_is_server)
        netgame_answer_held_joins_locked();
    if (!netgame_ready)
        return false;
    netgame_busy = true;
    // A client's step only completes its exchange: the frame synchronisation
    // applies what the host's answer brought, in order.
    if (netgame_is_server)
        for (int p = 0; p < NETGAME_PLAYERS; p++) {
            if (netgame_update_slots[p].character == -1 || !netgame_acknowledged[p])
                continue;
            if (answer_waits_locked(p))
                netgame_answers_held = true;
            else
                answer_player_locked(p);
        }
    netgame_ready = 0;
    netgame_busy = false;
    return true;
}

void netgame_send_thread()
{
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_dt_smooth = 1.0f;
        exchange_started = Clock::now();
    }
    while (!stopping()) {
        const int32_t mode = netgame_thread_mode.load();
        if (mode == -1) {
            while (!stopping() && !netgame_send_step())
                sleep_ms(1);
            measure_exchange();
        } else if (mode >= 0) {
            while (!stopping() && !netgame_send_flag.load())
                sleep_ms(1);
            if (stopping())
                break;
            while (!stopping() && !netgame_send_step() && netgame_frame_count.load() < NETGAME_GIVE_UP_FRAMES)
                sleep_ms(1);
            netgame_exchanges++;
            netgame_frame_count = 0;
            netgame_send_flag = 0;
            measure_exchange();
        } else {
            // Waiting for the hero's registration.
            sleep_ms(1);
        }
    }
}

void netgame_snapshot()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    const int32_t objects = object_count();
    for (int32_t i = 0; i < objects; i++) {
        const PhysicsBody &live = wo_bodies[i];
        PhysicsBody &s = wo_bodies_snapshot[i];
        s.position = live.position;
        s.velocity = live.velocity;
        s.local_motion = live.local_motion;
        s.net_aux = live.net_aux;
        s.orientation = live.orientation;
        s.angular_velocity = live.angular_velocity;
        s.at_rest = live.at_rest;
        if (const Mesh *m = scene.second_set[i]) {
            netgame_zone_table[i] = m->zone;
            netgame_kind_table[i] = m->kind;
        }
    }
    const int32_t count = live_count();
    for (int32_t i = 0; i < count && character_snapshots; i++) {
        const CharacterInstance *c = character_instances[i];
        if (!c)
            continue;
        CharacterInstance &s = character_snapshots[i];
        s.counted = c->counted;
        s.slot_index = i;
        if (!c->counted)
            continue;
        s.net_prev_position = s.self.Coo;
        for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
            s.carried[k] = c->carried[k];
        s.kind = c->kind;
        s.net_float = c->net_float;
        s.self.Mode = c->self.Mode;
        s.fireball_charges = c->fireball_charges;
        s.thunder_charges = c->thunder_charges;
        s.self.State = c->self.State;
        s.self.Ennemi = c->self.Ennemi;
        s.self.Coo = c->self.Coo;
        s.self.Angle = c->self.Angle;
        s.frame_a = c->frame_a;
        s.frame_b = c->frame_b;
        s.move_dir = c->move_dir;
        s.anim_frame = c->anim_frame;
        s.anim_phase = c->anim_phase;
        s.room = c->room;
        s.self.Vie = c->self.Vie;
        s.weapon_shown = c->weapon_shown;
        s.room_light_1 = c->room_light_1;
        s.room_light_2 = c->room_light_2;
        s.room_light_3 = c->room_light_3;
        s.blend_direction = c->blend_direction;
    }
    take_world_counts_locked();
    netgame_snapshot_changes = netgame_changes_applied;
    // An answer that waited for this snapshot may go now.
    if (netgame_answers_held) {
        netgame_answers_held = false;
        netgame_ready = 1;
    }
    netgame_send_flag = 1;
}

bool netgame_start(const char *host_name)
{
    netgame_install_world_hooks();
    netgame_is_client = 0;
    net_startup();
    clear_start_state();
    const bool ok = host_name ? start_client(host_name) : start_server();
    if (!ok)
        return false;
    netgame_stop = 0;
    netgame_frame_count = 0;
    netgame_exchanges = 0;
    netgame_exchanges_sent = 0;
    send_thread_ended = false;
    send_thread = std::thread(run_send_thread);
    return true;
}

void netgame_shutdown()
{
    netgame_stop = 1;
    sleep_ms(50);
    if (send_thread.joinable()) {
        if (wait_for([] { return send_thread_ended.load(); }, NETGAME_THREAD_JOIN_MS)) {
            send_thread.join();
        } else {
            log_message("netgame", "the send thread has not ended within %d ms", NETGAME_THREAD_JOIN_MS);
            send_thread.detach();
        }
    }
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_registrations.clear();
        netgame_take_shared(netgame_arrivals, netgame_arrival_shares);
    }
    net_shutdown(&net_session);
    if (net_winsock_started) {
        WSACleanup();
        net_winsock_started = 0;
    }
    netgame_thread_mode = -2;
    netgame_remove_world_hooks();
}

uint8_t netgame_on_message(NetDelivery *delivery)
{
    return netgame_take_delivery(delivery, net_session.player_count);
}

// Nothing sends the host-change messages; a machine that became the host has
// nothing of the game to take over.
void netgame_on_became_host() {}

bool netgame_host_gone() { return netgame_is_client && net_session.host_lost.load() != 0; }

bool netgame_wait_level_start(int32_t limit_ms)
{
    if (wait_for_host([] { return netgame_registered.load() != 0; }, limit_ms))
        return true;
    log_host_wait_failed("start the level", "the host", limit_ms);
    return false;
}

int32_t netgame_lowest_slot_changed(const NetgameRecord &record)
{
    // A pick-up moves the objects above its object down (or the last one into
    // its slot); a break puts a piece in its object's slot and adds the rest.
    if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&record))
        return std::max<int32_t>(0, e->object);
    // A drop has just added its items at the end of the table.
    if (const DropRecord *d = std::get_if<DropRecord>(&record)) {
        if (!d->described)
            return 0;
        int32_t spawned = 0;
        for (uint8_t n : d->carried)
            spawned += n;
        return std::max(0, object_count() - spawned);
    }
    return NETGAME_OBJECT_LIMIT;   // a registration or a departure: characters only
}

bool netgame_send_changes_due_locked(int player)
{
    if (player < 0 || player >= NETGAME_PLAYERS)
        return true;
    std::vector<NetgameChange> &due = netgame_player_changes[player];
    size_t n = 0;
    while (n < due.size() && n < netgame_changes_per_answer && due[n].number <= netgame_snapshot_changes)
        n++;
    for (size_t i = 0; i < n; i++) {
        if (due[i].broken_where)
            netgame_send_move_locked(player, *due[i].broken_where);
        netgame_send_change_locked(player, due[i].record);
        netgame_view_told_locked(player, due[i]);
    }
    if (n > 0)
        netgame_told_through[player] = due[n - 1].number;
    due.erase(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(n));
    return due.empty() || due.front().number > netgame_snapshot_changes;
}
