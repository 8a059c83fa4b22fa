// The server's send step at full load: 8 players (7 clients whose update
// slots are filled), 256 characters and 2,048 world objects spread over a
// level, answering every client with the characters and objects near it.
// Messages go to a transport that only counts their bytes, so the figure is
// the step itself, not the sockets. No peer library speaks this protocol.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "characters/character_instance.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "netgame/netgame_views.h"
#include "physics/physics_records.h"
#include "world/static_arrays.h"

namespace {

constexpr int kPlayers = NETGAME_PLAYERS;
constexpr int32_t kCharacters = 256;
constexpr int32_t kObjects = 2048;
constexpr float kLevelSide = 120.0f;   // a square level; a player sees about a tenth of it
constexpr int kChangesPerStep = 32;    // breaks and pick-ups the host applied since the last step

int64_t bytes_sent = 0;
Vec3 heroes[kPlayers];   // where each client's hero stands; its updates keep it there

NetgameTransport counting_transport()
{
    return {[](int, const void *, int length) { bytes_sent += length; },
            [](const void *, int length) { bytes_sent += length; }, [] { return kPlayers; },
            [](int, const void *) { bytes_sent += NETGAME_REGISTRATION_SIZE; }};
}

// A fixed spread of points over the level (a linear congruential walk).
struct Spread {
    uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * kLevelSide;
    }
};

void fill_world()
{
    netgame_state_reset();
    netgame_transport = counting_transport();
    char_snapshots_init();
    Spread spread;
    for (int32_t i = 0; i < kCharacters; i++) {
        CharacterInstance &s = character_snapshots[i];
        s.slot_index = i;
        s.counted = 1;
        s.self.Ennemi = -1;
        s.self.Coo = {spread.next(), 0.0f, spread.next()};
        RegistrationRecord r;
        r.id = CS_ID_PLAYER_REGISTRATION;
        r.character = static_cast<int16_t>(i);
        netgame_registrations.push_back(r);
    }
    for (int32_t i = 0; i < kObjects; i++) {
        PhysicsBody &b = wo_bodies_snapshot[i];
        b.position = {spread.next(), -0.5f, spread.next()};
        b.orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    }
    for (int p = 0; p < kPlayers; p++)
        heroes[p] = character_snapshots[p].self.Coo;
    netgame_is_server = 1;
    for (int p = 1; p < kPlayers; p++)
        netgame_player_joined[p] = true;
    netgame_snapshot_live_count = kCharacters;
    netgame_snapshot_object_count = kObjects;
    netgame_snapshot_frame_time = 1.0f;
    netgame_net_dt = 6.0f;
}

// What the clients' dispatcher and the host's frames leave before each step:
// every client's update in its slot (its hero is character p) and the changes
// the host applied, due to every player.
void receive_from_clients(Spread &spread)
{
    for (int p = 1; p < kPlayers; p++) {
        UpdateRecord &u = netgame_update_slots[p];
        const Vec3 &at = heroes[p];
        u.id = CS_ID_PLAYER_UPDATE;
        u.character = static_cast<int16_t>(p);
        u.enemy = -1;
        u.position[0] = at.x, u.position[1] = at.y, u.position[2] = at.z;
        netgame_acknowledged[p] = true;   // its acknowledgement followed the update
    }
    for (int k = 0; k < kChangesPerStep; k++) {
        ObjectEventRecord e;
        e.object = static_cast<int16_t>(static_cast<int32_t>(spread.next() * 17.0f) % kObjects);
        e.character = static_cast<int16_t>(1 + k % (kPlayers - 1));
        netgame_publish_change_locked(e, -1);
    }
    netgame_snapshot_changes = netgame_changes_applied;
    netgame_object_history.clear();   // a joiner's, which no step here sends
    netgame_ready = 1;
}

void BM_ServerSendStep(benchmark::State &state)
{
    fill_world();
    Spread spread;
    bytes_sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        receive_from_clients(spread);
        state.ResumeTiming();
        const bool answered = netgame_send_step();
        benchmark::DoNotOptimize(answered);
    }
    state.counters["bytes_per_step"] =
        benchmark::Counter(static_cast<double>(bytes_sent) / static_cast<double>(state.iterations()));
    netgame_state_reset();
    netgame_transport = netgame_session_transport();
    char_snapshots_release();
}
BENCHMARK(BM_ServerSendStep)->Unit(benchmark::kMicrosecond);

// What the host keeps of its players' tables for one step of the load above:
// the 32 changes told to each of the 7 clients (each takes an object out of
// a table of 2,048 and a drop puts one at its end), and each client's update
// coming in.
void BM_PlayerViewsOfAStep(benchmark::State &state)
{
    netgame_state_reset();
    NetgameView fresh;
    fresh.known = fresh.known_at_update = true;
    for (int32_t i = 0; i < kObjects; i++)
        fresh.told.push_back(i);
    for (int p = 1; p < kPlayers; p++)
        netgame_views[p] = fresh;
    Spread spread;
    int32_t next_id = kObjects;
    for (auto _ : state) {
        for (int k = 0; k < kChangesPerStep; k++) {
            NetgameChange taken, dropped;
            ObjectEventRecord e;
            e.kind = NETGAME_EVENT_PICK_UP;
            e.object = static_cast<int16_t>(static_cast<int32_t>(spread.next() * 17.0f) % kObjects);
            taken.record = e;
            NetgameObjectStep out;
            out.kind = NetgameObjectStep::REMOVED_SHIFT;
            out.object = netgame_views[1].told[static_cast<size_t>(e.object)];
            taken.steps = {out};
            NetgameObjectStep in;
            in.object = next_id++;
            dropped.record = DropRecord();
            dropped.steps = {in};
            for (int p = 1; p < kPlayers; p++) {
                netgame_view_told_locked(p, taken);
                netgame_view_told_locked(p, dropped);
            }
        }
        for (int p = 1; p < kPlayers; p++)
            netgame_view_update_came_locked(p);
        benchmark::DoNotOptimize(netgame_views[1].told.data());
    }
    netgame_state_reset();
}
BENCHMARK(BM_PlayerViewsOfAStep)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
