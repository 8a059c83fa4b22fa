// Several machines of one network game in one process. Each machine's world
// (its world objects and their bodies, its characters and their copies, the
// shared random sequence, the level message) and its network game (lists,
// slots, flags, requests, counters) live in the program's globals while that
// machine plays, and in the machine's own record while another one does.
// Messages leave through a transport that queues them on the link they take,
// a FIFO per direction between the host and each client as over TCP, and the
// test delivers them in whatever order the links allow.
//
// The machines play the network game's own code: the senders, the
// dispatcher, the send step and the frame synchronisation; the test plays
// the session (numbering, relaying, departures) and the send thread's turns.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_update.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_requests.h"
#include "netgame/netgame_senders.h"
#include "netgame/netgame_views.h"
#include "physics/physics_body.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "world/fireballs.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/wo_motions.h"
#include "world/wo_physics.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace game_machines {

// The world-object slots a machine owns: the harness levels stay below it.
constexpr int kSlots = 256;
// The characters the harness games reach, at most.
constexpr int kCharacters = 64;

// Everything of one machine that the globals hold while it plays.
struct MachineState {
    // World objects.
    int32_t second_count = 0;
    std::vector<Mesh *> second_set = std::vector<Mesh *>(kSlots, nullptr);
    std::vector<RenderObject *> robj_lit = std::vector<RenderObject *>(kSlots, nullptr);
    std::vector<RenderObject *> robj_plain = std::vector<RenderObject *>(kSlots, nullptr);
    std::vector<RenderObject *> robj_alt = std::vector<RenderObject *>(kSlots, nullptr);
    std::vector<RenderObject *> robj_volume = std::vector<RenderObject *>(kSlots, nullptr);
    std::vector<uint8_t> second_flag = std::vector<uint8_t>(kSlots, 0);
    std::vector<std::array<SideVectors *, SCENE_SIDE_VECTOR_SETS>> buffers =
        std::vector<std::array<SideVectors *, SCENE_SIDE_VECTOR_SETS>>(kSlots);
    std::vector<std::array<int32_t, SCENE_OBJECT_LIGHTS>> object_lights =
        std::vector<std::array<int32_t, SCENE_OBJECT_LIGHTS>>(kSlots);
    std::vector<std::array<int32_t, SCENE_OBJECT_LIGHTS>> object_light_keys =
        std::vector<std::array<int32_t, SCENE_OBJECT_LIGHTS>>(kSlots);
    std::vector<int32_t> object_light_count = std::vector<int32_t>(kSlots, 0);
    List<WoLink> object_links{};
    std::vector<PhysicsBody> bodies = std::vector<PhysicsBody>(kSlots);
    std::vector<PhysicsBody> body_copies = std::vector<PhysicsBody>(kSlots);
    std::vector<uint8_t> break_stage = std::vector<uint8_t>(kSlots, 0);
    std::vector<int32_t> motion_count = std::vector<int32_t>(kSlots, 0);
    std::vector<int32_t> dropped_by = std::vector<int32_t>(kSlots, 0);
    List<WoMotion> motions{};
    std::vector<int32_t> bubbles = std::vector<int32_t>(kSlots, -1);
    int32_t bubble_count = 0;
    uint32_t random_state = 1;
    int32_t fireball_count = 0;
    int32_t targets_reached = 0;
    // The level message and the keys it takes.
    std::string message_text;
    int32_t message_shown = 0;
    int32_t key_return = 0, key_space = 0;

    // Characters.
    std::vector<CharacterInstance *> characters = std::vector<CharacterInstance *>(CHAR_MAX_LIVE, nullptr);
    int32_t character_count = 0;
    CharacterInstance *snapshots = nullptr;
    CharacterInstance *current = nullptr;
    int32_t network_mode = 0;

    // The network game.
    uint8_t is_server = 0, is_client = 0, registered = 0, ready = 0;
    bool busy = false, join_acknowledgement_due = false;
    std::vector<UpdateRecord> update_slots = std::vector<UpdateRecord>(NETGAME_PLAYERS);
    std::vector<RegistrationRecord> registrations;
    std::vector<NetgameArrival> arrivals;
    int64_t changes_applied = 0, snapshot_changes = 0;
    std::vector<std::vector<NetgameChange>> player_changes = std::vector<std::vector<NetgameChange>>(NETGAME_PLAYERS);
    std::vector<uint8_t> player_joined = std::vector<uint8_t>(NETGAME_PLAYERS, 0);
    std::vector<NetgameHistoryEntry> object_history;
    NetgameHistoryTable history_table;
    std::vector<NetgameView> views = std::vector<NetgameView>(NETGAME_PLAYERS);
    std::vector<int64_t> told_through = std::vector<int64_t>(NETGAME_PLAYERS, 0);
    std::vector<uint8_t> acknowledged = std::vector<uint8_t>(NETGAME_PLAYERS, 0);
    std::vector<int32_t> updates_dropped = std::vector<int32_t>(NETGAME_PLAYERS, 0);
    int32_t answers_due = 0;
    bool host_reads_requests = false;
    std::vector<NetgameHeldJoin> held_joins;
    std::vector<NetgamePlace> places = std::vector<NetgamePlace>(NETGAME_PLAYERS);
    std::vector<NetgameBag> bags;
    std::vector<int32_t> reserved_hero = std::vector<int32_t>(NETGAME_PLAYERS, -1);
    std::vector<int64_t> decided_at = std::vector<int64_t>(NETGAME_PLAYERS, 0);
    std::vector<NetgameStrides> strides = std::vector<NetgameStrides>(kCharacters);
    int32_t history_left = 0, hero_index = -1;
    std::vector<InstantPushRecord> instant_pushes;
    std::vector<PushMoveRecord> pushmoves;
    std::vector<NetgameNearList> near_lists = std::vector<NetgameNearList>(NETGAME_PLAYERS);
    std::vector<std::vector<NetgameTrail>> trails = std::vector<std::vector<NetgameTrail>>(NETGAME_PLAYERS);
    std::vector<int64_t> pushed = std::vector<int64_t>(kSlots, 0);
    std::vector<int32_t> fireballs_in_flight = std::vector<int32_t>(kCharacters, 0);
    std::vector<int32_t> arcs_in_flight = std::vector<int32_t>(kCharacters, 0);
    std::vector<int32_t> announced = std::vector<int32_t>(kCharacters, -1);
    NetgameWorldQueue world_queue;
    NetgameShares arrival_shares, pushmove_shares, instant_push_shares;
    int32_t thread_mode = -2;
    uint8_t send_flag = 0;
    int32_t frame_count = 0, exchanges = 0, exchanges_sent = 0;
    float net_dt = 1.0f, dt_smooth = 1.0f;
    std::vector<int32_t> last_mover = std::vector<int32_t>(kSlots, -1);
    int64_t events_applied = 0;
    float snapshot_frame_time = 1.0f;
    int32_t snapshot_live_count = 0, snapshot_object_count = 0;
    std::vector<int32_t> zone_table = std::vector<int32_t>(kSlots, 0);
    std::vector<int32_t> kind_table = std::vector<int32_t>(kSlots, 0);
    std::vector<NetgameRequest> requests;
    std::vector<NetgameDropWatch> drop_watches;
    int64_t event_lists_applied = 0, answers_received = 0, last_drained_answer = 0;
    int32_t unanswered = 0;
    // The machine's physics steps, and what its frame synchronisation saw of them.
    int64_t room_steps = 0, room_steps_seen = 0;
    float stepless_time = 0.0f;
    bool answer_moves_open = false;
    NetgameMovedLast moved_last;
    bool answers_held = false;
};

// Swaps n records of plain data as bytes: a machine's state moves many
// times a game, and record by record (unoptimised, under the sanitizers) it
// cost most of the test's time.
template <typename T> void swap_bytes(T *a, T *b, size_t n)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain records only");
    static unsigned char scratch[1 << 16];
    unsigned char *x = reinterpret_cast<unsigned char *>(a), *y = reinterpret_cast<unsigned char *>(b);
    for (size_t left = n * sizeof(T); left > 0;) {
        const size_t k = std::min(left, sizeof scratch);
        std::memcpy(scratch, x, k);
        std::memcpy(x, y, k);
        std::memcpy(y, scratch, k);
        x += k, y += k, left -= k;
    }
}
template <typename T, typename A> void swap_prefix(T *global, std::vector<T, A> &mine)
{
    if constexpr (std::is_trivially_copyable<T>::value && !std::is_same<T, bool>::value)
        swap_bytes(global, mine.data(), mine.size());
    else
        std::swap_ranges(mine.begin(), mine.end(), global);
}
// The first n entries only: past both machines' object counts every entry is
// empty on both sides.
template <typename T, typename A> void swap_first(T *global, std::vector<T, A> &mine, size_t n)
{
    n = std::min(n, mine.size());
    if constexpr (std::is_trivially_copyable<T>::value)
        swap_bytes(global, mine.data(), n);
    else
        std::swap_ranges(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(n), global);
}
template <typename T> void swap_atomic(std::atomic<T> &global, T &mine)
{
    const T was = global.load();
    global.store(mine);
    mine = was;
}
template <typename T, size_t N> void swap_array_rows(T (*global)[N], std::vector<std::array<T, N>> &mine, size_t n)
{
    static_assert(sizeof(std::array<T, N>) == sizeof(T[N]), "rows of the same layout");
    swap_bytes(&global[0][0], mine.data()->data(), N * std::min(n, mine.size()));
}

// Character copies for the machines: made once and used again, the entries
// the harness games reach made afresh each time.
struct CopiesPool {
    std::vector<CharacterInstance *> copies;
    ~CopiesPool()
    {
        CharacterInstance *own = character_snapshots;
        for (CharacterInstance *c : copies) {
            character_snapshots = c;
            char_snapshots_release();
        }
        character_snapshots = own;
    }
};
inline std::vector<CharacterInstance *> &copies_pool()
{
    static CopiesPool pool;
    return pool.copies;
}
// Gives the playing machine its character copies.
inline void take_character_copies()
{
    std::vector<CharacterInstance *> &pool = copies_pool();
    if (pool.empty()) {
        char_snapshots_init();
        return;
    }
    character_snapshots = pool.back();
    pool.pop_back();
    for (int i = 0; i < kCharacters; i++) {
        character_snapshots[i].~CharacterInstance();
        char_instance_init(&character_snapshots[i]);
    }
}
inline void give_back_character_copies()
{
    if (character_snapshots)
        copies_pool().push_back(character_snapshots);
    character_snapshots = nullptr;
}
inline void release_character_copies()
{
    for (CharacterInstance *copies : copies_pool()) {
        character_snapshots = copies;
        char_snapshots_release();
    }
    copies_pool().clear();
}

// Swaps the machine's record with the globals: called once to let the
// machine play, and once more to put it away.
inline void exchange(MachineState &m)
{
    const size_t n = static_cast<size_t>(std::max(scene.second_count, m.second_count));
    std::swap(scene.second_count, m.second_count);
    swap_first(scene.second_set, m.second_set, n);
    swap_first(scene.second_robj_lit, m.robj_lit, n);
    swap_first(scene.second_robj_plain, m.robj_plain, n);
    swap_first(scene.second_robj_alt, m.robj_alt, n);
    swap_first(scene.second_robj_volume, m.robj_volume, n);
    swap_first(scene.second_flag, m.second_flag, n);
    swap_array_rows(scene.second_buffers, m.buffers, n);
    swap_array_rows(scene.object_lights, m.object_lights, n);
    swap_array_rows(scene.object_light_keys, m.object_light_keys, n);
    swap_first(scene.object_light_count, m.object_light_count, n);
    std::swap(scene.object_links, m.object_links);
    swap_first(wo_bodies, m.bodies, n);
    swap_first(wo_bodies_snapshot, m.body_copies, n);
    swap_first(wo_break_stage, m.break_stage, n);
    swap_first(wo_motion_count, m.motion_count, n);
    swap_first(wo_dropped_by, m.dropped_by, n);
    std::swap(wo_motions, m.motions);
    swap_first(bubble_objects, m.bubbles, static_cast<size_t>(std::max(bubble_count, m.bubble_count)));
    std::swap(bubble_count, m.bubble_count);
    {
        const uint32_t was = crt_rand_state();
        crt_srand(m.random_state);
        m.random_state = was;
    }
    std::swap(fireball_count, m.fireball_count);
    std::swap(targets_reached, m.targets_reached);
    {
        const std::string was = level_message_text;
        std::snprintf(level_message_text, sizeof level_message_text, "%s", m.message_text.c_str());
        m.message_text = was;
    }
    std::swap(level_message_shown, m.message_shown);
    std::swap(key_states[13], m.key_return);
    std::swap(key_states[32], m.key_space);

    swap_prefix(character_instances, m.characters);
    std::swap(character_count, m.character_count);
    std::swap(character_snapshots, m.snapshots);
    std::swap(current_character, m.current);
    std::swap(game_network_mode, m.network_mode);

    swap_atomic(netgame_is_server, m.is_server);
    swap_atomic(netgame_is_client, m.is_client);
    swap_atomic(netgame_registered, m.registered);
    swap_atomic(netgame_ready, m.ready);
    std::swap(netgame_busy, m.busy);
    std::swap(netgame_join_acknowledgement_due, m.join_acknowledgement_due);
    swap_prefix(netgame_update_slots, m.update_slots);
    std::swap(netgame_registrations, m.registrations);
    std::swap(netgame_arrivals, m.arrivals);
    std::swap(netgame_changes_applied, m.changes_applied);
    std::swap(netgame_snapshot_changes, m.snapshot_changes);
    swap_prefix(netgame_player_changes, m.player_changes);
    for (int p = 0; p < NETGAME_PLAYERS; p++) {
        const bool was = netgame_player_joined[p];
        netgame_player_joined[p] = m.player_joined[p] != 0;
        m.player_joined[p] = was;
    }
    std::swap(netgame_object_history, m.object_history);
    std::swap(netgame_history_table, m.history_table);
    swap_prefix(netgame_views, m.views);
    swap_prefix(netgame_told_through, m.told_through);
    for (int p = 0; p < NETGAME_PLAYERS; p++) {
        const bool was = netgame_acknowledged[p];
        netgame_acknowledged[p] = m.acknowledged[p] != 0;
        m.acknowledged[p] = was;
    }
    std::swap(netgame_held_joins, m.held_joins);
    swap_prefix(netgame_places, m.places);
    std::swap(netgame_bags, m.bags);
    swap_prefix(netgame_reserved_hero, m.reserved_hero);
    swap_prefix(netgame_decided_at, m.decided_at);
    swap_prefix(netgame_strides, m.strides);
    std::swap(netgame_history_left, m.history_left);
    std::swap(netgame_hero_index, m.hero_index);
    std::swap(netgame_instant_pushes, m.instant_pushes);
    std::swap(netgame_pushmoves, m.pushmoves);
    for (int p = 0; p < NETGAME_PLAYERS; p++) {
        NetgameNearList &here = netgame_near_lists[p], &mine = m.near_lists[p];
        std::swap_ranges(here.list, here.list + std::max(here.count, mine.count), mine.list);
        std::swap(here.count, mine.count);
    }
    swap_prefix(netgame_trails, m.trails);
    swap_first(netgame_pushed, m.pushed, n);
    swap_prefix(netgame_fireballs_in_flight, m.fireballs_in_flight);
    swap_prefix(netgame_arcs_in_flight, m.arcs_in_flight);
    swap_prefix(netgame_announced_player, m.announced);
    std::swap(netgame_world_queue, m.world_queue);
    std::swap(netgame_arrival_shares, m.arrival_shares);
    std::swap(netgame_pushmove_shares, m.pushmove_shares);
    std::swap(netgame_instant_push_shares, m.instant_push_shares);
    swap_atomic(netgame_thread_mode, m.thread_mode);
    swap_atomic(netgame_send_flag, m.send_flag);
    swap_atomic(netgame_frame_count, m.frame_count);
    swap_atomic(netgame_exchanges, m.exchanges);
    std::swap(netgame_exchanges_sent, m.exchanges_sent);
    swap_atomic(netgame_net_dt, m.net_dt);
    std::swap(netgame_dt_smooth, m.dt_smooth);
    swap_first(netgame_last_mover, m.last_mover, n);
    std::swap(netgame_object_events_applied, m.events_applied);
    std::swap(netgame_snapshot_frame_time, m.snapshot_frame_time);
    std::swap(netgame_snapshot_live_count, m.snapshot_live_count);
    std::swap(netgame_snapshot_object_count, m.snapshot_object_count);
    swap_first(netgame_zone_table, m.zone_table, n);
    swap_first(netgame_kind_table, m.kind_table, n);
    std::swap(netgame_requests, m.requests);
    std::swap(netgame_drop_watches, m.drop_watches);
    std::swap(netgame_event_lists_applied, m.event_lists_applied);
    std::swap(netgame_answers_received, m.answers_received);
    std::swap(netgame_last_drained_answer, m.last_drained_answer);
    std::swap(netgame_unanswered, m.unanswered);
    swap_prefix(netgame_updates_dropped, m.updates_dropped);
    std::swap(netgame_answers_due, m.answers_due);
    std::swap(netgame_host_reads_requests, m.host_reads_requests);
    std::swap(wo_room_steps_taken, m.room_steps);
    std::swap(netgame_room_steps_seen, m.room_steps_seen);
    std::swap(netgame_stepless_time, m.stepless_time);
    std::swap(netgame_answer_moves_open, m.answer_moves_open);
    std::swap(netgame_moved_last, m.moved_last);
    std::swap(netgame_answers_held, m.answers_held);
}

// A message on its link: what the session would carry, and whether a client
// sent it to everyone (the host passes on what it takes of it) or the host
// relays it from another client.
struct Packet {
    std::vector<uint8_t> bytes;
    bool everyone = false;
    NetgameRoute route = NETGAME_FROM_SENDER;
};

struct Machine {
    std::string name;
    bool host = false;
    bool connected = true;   // false once it has left
    bool joined = false;     // the host's answer came and its hero is made
    // A peer built to the message formats alone: it reads no kept index from
    // the end of its join and registers its hero at the next free index it
    // knows.
    bool format_only = false;
    // A connection that asks for the game and never registers a hero.
    bool never_registers = false;
    int number = 0;          // its player number, as the session numbers it now
    int32_t hero = -1;       // its hero's character index
    bool asked_to_pick_up = false;   // one of its characters asked for an item
    std::deque<Packet> to_host;     // a client's link to the host
    std::deque<Packet> from_host;   // the host's link to a client
    MachineState state;
};

// The machines of one game and the links between them. One game at a time:
// the transport reaches it through `current`.
class Game {
public:
    std::vector<std::unique_ptr<Machine>> machines;
    Machine *active = nullptr;
    // The host plays a host built to the formats alone: its acknowledgements
    // are the bare id (send_step_of_a_host_built_to_the_formats answers as
    // such a host does).
    bool host_acknowledges_bare = false;
    static Game *&current()
    {
        static Game *game = nullptr;
        return game;
    }

    Game() { current() = this; }
    ~Game() { current() = nullptr; }
    Game(const Game &) = delete;
    Game &operator=(const Game &) = delete;

    Machine &host() { return *machines.front(); }

    // Lets the machine play (its record goes into the globals) and runs f.
    template <typename F> void on(Machine &m, F f)
    {
        activate(&m);
        f();
    }
    // Puts the playing machine away: the globals hold what they held before.
    void put_away() { activate(nullptr); }

    Machine &add(const std::string &name, bool host)
    {
        const int number = host ? 0 : players();
        machines.push_back(std::make_unique<Machine>());
        Machine &m = *machines.back();
        m.name = name;
        m.host = host;
        m.number = number;
        // The host's session numbers the client as it logs in.
        if (!host)
            on(this->host(), [&] { netgame_note_player_numbered(number); });
        return m;
    }

    // The clients the host's game told its session to let go, in order; the
    // test makes them leave (as the session does once it has closed them).
    std::vector<Machine *> let_go;

    // Players in the session: the host and the clients it numbered.
    int players() const
    {
        int n = 0;
        for (const auto &m : machines)
            n += m->connected;
        return n;
    }
    Machine *client_numbered(int number)
    {
        for (auto &m : machines)
            if (!m->host && m->connected && m->number == number)
                return m.get();
        return nullptr;
    }

    // The transport each machine's network game sends through.
    static NetgameTransport transport()
    {
        return {[](int player, const void *data, int length) { current()->send_to(player, data, length); },
                [](const void *data, int length) { current()->broadcast(data, length); },
                [] { return current()->players(); },
                [](int player, const void *record) {
                    current()->send_all_except(player, record, static_cast<int>(NETGAME_REGISTRATION_SIZE));
                },
                [](int player) {
                    if (Machine *m = current()->client_numbered(player))
                        current()->let_go.push_back(m);
                }};
    }

    // Delivers the oldest message of the link, on the machine at its end.
    void deliver_to_host(Machine &from)
    {
        Packet p = std::move(from.to_host.front());
        from.to_host.pop_front();
        const int sender = from.number;
        // A peer built to the formats alone asks for the game with the id alone.
        if (from.format_only && p.bytes.size() == NETGAME_ASK_FOR_GAME_SIZE && read_id(p.bytes.data()) == CS_ID_NEW_PLAYER)
            p.bytes.resize(NETGAME_ID_ONLY_SIZE);

        bool passed_on = false;
        on(host(), [&] {
            passed_on = netgame_receive(p.bytes.data(), static_cast<int32_t>(p.bytes.size()), sender, players(),
                                        NETGAME_FROM_SENDER);
        });
        if (!passed_on || !p.everyone)
            return;
        for (auto &m : machines)
            if (!m->host && m->connected && m.get() != &from)
                m->from_host.push_back({p.bytes, false, NETGAME_RELAYED_BY_HOST});
    }
    void deliver_from_host(Machine &to)
    {
        Packet p = std::move(to.from_host.front());
        to.from_host.pop_front();

        on(to, [&] {
            netgame_receive(p.bytes.data(), static_cast<int32_t>(p.bytes.size()), 0, players(), p.route);
        });
    }
    bool links_empty() const
    {
        for (const auto &m : machines)
            if (!m->to_host.empty() || !m->from_host.empty())
                return false;
        return true;
    }

    // The client leaves: what it sent reaches the host first (its receive
    // thread queues its departure after its last message), then the host's
    // session tells the game and numbers the players above it down.
    void leave(Machine &m)
    {
        if (!m.connected)
            return;
        while (!m.to_host.empty())
            deliver_to_host(m);
        m.from_host.clear();
        const int number = m.number;
        on(host(), [&] { netgame_forget_player(number); });
        m.connected = false;
        for (auto &other : machines)
            if (!other->host && other->connected && other->number > number)
                other->number--;
    }

private:
    void activate(Machine *m)
    {
        if (active == m)
            return;
        if (active)
            exchange(active->state);
        active = m;
        if (active)
            exchange(active->state);
    }
    static std::vector<uint8_t> bytes_of(const void *data, int length)
    {
        const uint8_t *b = static_cast<const uint8_t *>(data);
        return std::vector<uint8_t>(b, b + length);
    }
    void send_to(int player, const void *data, int length)
    {
        if (!active->host) {
            if (player == 0)
                active->to_host.push_back({bytes_of(data, length), false, NETGAME_FROM_SENDER});
            return;
        }
        if (host_acknowledges_bare && length > 4 && read_id(data) == CS_ID_UPDATE_OK)
            length = 4;
        if (Machine *to = client_numbered(player))
            to->from_host.push_back({bytes_of(data, length), false, NETGAME_FROM_SENDER});
    }
    static int32_t read_id(const void *data)
    {
        int32_t id = 0;
        std::memcpy(&id, data, sizeof id);
        return id;
    }
    void broadcast(const void *data, int length)
    {
        if (!active->host) {
            active->to_host.push_back({bytes_of(data, length), true, NETGAME_FROM_SENDER});
            return;
        }
        for (auto &m : machines)
            if (!m->host && m->connected)
                m->from_host.push_back({bytes_of(data, length), false, NETGAME_FROM_SENDER});
    }
    void send_all_except(int player, const void *data, int length)
    {
        for (auto &m : machines)
            if (!m->host && m->connected && m->number != player)
                m->from_host.push_back({bytes_of(data, length), false, NETGAME_FROM_SENDER});
    }
};

// The host's send step as a host built to the formats alone takes it: every
// update is answered at once, whether or not the frame synchronisation has
// applied what the player asked for before it, or the player's
// acknowledgement has come.
inline bool send_step_of_a_host_built_to_the_formats()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    for (int p = 0; p < NETGAME_PLAYERS; p++)
        netgame_acknowledged[p] = netgame_acknowledged[p] || netgame_update_slots[p].character != -1;
    const NetgameShares waiting = netgame_arrival_shares;
    int64_t decided[NETGAME_PLAYERS];
    std::copy(std::begin(netgame_decided_at), std::end(netgame_decided_at), decided);
    netgame_arrival_shares = NetgameShares();
    std::fill(std::begin(netgame_decided_at), std::end(netgame_decided_at), 0);
    const bool ran = netgame_send_step();
    netgame_arrival_shares = waiting;
    std::copy(decided, decided + NETGAME_PLAYERS, netgame_decided_at);
    return ran;
}

} // namespace game_machines
