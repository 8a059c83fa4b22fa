// Game messages: writing and reading a full bot-update batch (five records)
// and a full object-move batch (seven), as the send step and the dispatcher
// do for every player each exchange. No peer library speaks this protocol.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "netgame/netgame_messages.h"

namespace {

void BM_BotBatchWriteRead(benchmark::State &state)
{
    uint8_t wire[NETGAME_MAX_PAYLOAD];
    UpdateRecord u;
    u.id = CS_ID_BOT_UPDATE;
    for (auto _ : state) {
        size_t n = 0;
        for (int i = 0; i < NETGAME_BOT_BATCH_LIMIT; i++) {
            u.character = static_cast<int16_t>(i);
            n += netgame_write_update(u, wire + n);
        }
        NetgameMessage m;
        bool ok = netgame_read_message(wire, n, &m, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.update_count);
    }
    state.SetItemsProcessed(state.iterations() * NETGAME_BOT_BATCH_LIMIT);
}
BENCHMARK(BM_BotBatchWriteRead);

void BM_MoveBatchWriteRead(benchmark::State &state)
{
    uint8_t wire[NETGAME_MAX_PAYLOAD];
    ObjectMoveRecord mv;
    for (auto _ : state) {
        size_t n = 0;
        for (int i = 0; i < NETGAME_MOVE_BATCH_LIMIT; i++) {
            mv.object = static_cast<int16_t>(i);
            n += netgame_write_object_move(mv, wire + n);
        }
        NetgameMessage m;
        bool ok = netgame_read_message(wire, n, &m, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.move_count);
    }
    state.SetItemsProcessed(state.iterations() * NETGAME_MOVE_BATCH_LIMIT);
}
BENCHMARK(BM_MoveBatchWriteRead);

} // namespace
BENCHMARK_MAIN();
