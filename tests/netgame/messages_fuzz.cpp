// libFuzzer target for the game-message reader, the dispatcher and the send
// step: any payload must either be refused with a reason or read into records
// that hold within their ranges, and the step applies it within its tables.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "characters/character_instance.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_messages.h"
#include "netgame/netgame_senders.h"
#include "support/fuzz_seeds.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

FuzzSeeds make_seeds()
{
    FuzzSeeds seeds;
    uint8_t buf[480];
    RegistrationRecord reg;
    std::strcpy(reg.path, "data/characters/hero.txt");
    seeds.emplace_back(buf, buf + netgame_write_registration(reg, buf));
    UpdateRecord up;
    up.character = 3;
    up.id = CS_ID_BOT_UPDATE;
    size_t n = netgame_write_update(up, buf);
    n += netgame_write_update(up, buf + n);
    seeds.emplace_back(buf, buf + n);
    ObjectMoveRecord mv;
    seeds.emplace_back(buf, buf + netgame_write_object_move(mv, buf));
    ObjectEventRecord ev;
    seeds.emplace_back(buf, buf + netgame_write_object_event(ev, buf));
    int32_t near[2] = {1, 2};
    seeds.emplace_back(buf, buf + netgame_write_update_ok(near, 2, buf));
    ProjectileRecord pr;
    seeds.emplace_back(buf, buf + netgame_write_projectile(pr, buf));
    DropRecord dr;
    seeds.emplace_back(buf, buf + netgame_write_drop(dr, buf));
    dr.described = true;
    dr.carried[1] = 3;
    dr.player = 2;
    seeds.emplace_back(buf, buf + netgame_write_drop(dr, buf));
    DepartureRecord dp;
    dp.player = 2;
    dp.character = 4;
    seeds.emplace_back(buf, buf + netgame_write_departure(dp, buf));
    seeds.emplace_back(buf, buf + netgame_write_end_of_join(12, 3, buf));
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_seed_corpus(argc, argv, make_seeds);
    // The send step answers from the snapshots of a small world with two
    // players; what it sends goes nowhere.
    char_snapshots_init();
    netgame_snapshot_live_count = 4;
    netgame_snapshot_object_count = 8;
    netgame_transport = {[](int, const void *, int) {}, [](const void *, int) {}, [] { return 2; },
                         [](int, const void *) {}};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > NETGAME_MAX_PAYLOAD)
        size = NETGAME_MAX_PAYLOAD;
    // The dispatcher takes the same payload from a player picked by its length,
    // on a server or a client by its last byte; its lists stay bounded.
    static int runs = 0;
    if (++runs % 4096 == 0)
        netgame_state_reset();
    netgame_is_server = size > 0 && (data[size - 1] & 1);
    netgame_dispatch(data, static_cast<int32_t>(size), static_cast<int32_t>(size % 9), 1 + static_cast<int32_t>(size % 8));
    check(netgame_world_queue.fireballs.size() <= NETGAME_FIREBALL_LIMIT);
    for (const NetgameNearList &near : netgame_near_lists)
        check(near.count >= 0 && near.count <= NETGAME_NEAR_LIST_LIMIT);
    // What waits for the frame synchronisation stays bounded, however many
    // messages come between two of them.
    netgame_send_step();
    check(netgame_arrivals.size() <= NETGAME_ARRIVAL_LIMIT + NETGAME_LIST_LIMIT);
    if (netgame_arrivals.size() > NETGAME_ARRIVAL_LIMIT / 2)
        netgame_arrivals.clear();

    NetgameMessage m;
    const char *why = nullptr;
    if (!netgame_read_message(data, size, &m, &why)) {
        check(why && *why);
        return 0;
    }
    check(m.update_count >= 0 && m.update_count <= NETGAME_BOT_BATCH_LIMIT);
    check(m.move_count >= 0 && m.move_count <= NETGAME_MOVE_BATCH_LIMIT);
    check(m.near_count >= 0 && m.near_count <= NETGAME_NEAR_LIST_LIMIT);
    for (int i = 0; i < m.update_count; i++) {
        check(m.updates[i].character >= 0 && m.updates[i].character < NETGAME_CHARACTER_LIMIT);
        check(std::isfinite(m.updates[i].position[0]) && std::isfinite(m.updates[i].life));
    }
    for (int i = 0; i < m.move_count; i++)
        check(m.moves[i].object >= 0 && m.moves[i].object < NETGAME_OBJECT_LIMIT);
    if (m.id == CS_ID_PLAYER_REGISTRATION || m.id == CS_ID_BOT_REGISTRATION)
        check(std::memchr(m.registration.path, 0, sizeof m.registration.path) != nullptr);
    if (m.id == CS_ID_ADD_WOA_FROM_BOT)
        check(!m.drop.described || (m.drop.player >= -1 && m.drop.player < 8));
    // A record read back writes the same wire bytes it came from.
    if (m.id == CS_ID_ADD_WOA_FROM_BOT && m.drop.described) {
        uint8_t again[NETGAME_DROP_SIZE];
        netgame_write_drop(m.drop, again);
        // Bytes 4 to 7 are a zero the reader does not look at.
        check(std::memcmp(again, data, 4) == 0 && std::memcmp(again + 8, data + 8, NETGAME_DROP_SIZE - 8) == 0);
    }
    if (m.id == CS_ID_PLAYER_UPDATE) {
        uint8_t again[NETGAME_UPDATE_SIZE];
        netgame_write_update(m.updates[0], again);
        check(std::memcmp(again, data, NETGAME_UPDATE_SIZE) == 0);
    }
    return 0;
}
