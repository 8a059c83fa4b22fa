// Game messages: writing and reading a full bot-update batch (five records)
// and a full object-move batch (seven), as the send step and the dispatcher
// do for every player each exchange. No peer library speaks this protocol.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "netgame/netgame_messages.h"

namespace {

// Writes `count` copies of `record`, numbered 0.. through `number`, into one
// message and reads the message back; `received` is the count it reads.
template <typename Record>
void batch_write_read(benchmark::State &state, Record record, int16_t Record::*number, int count,
                      size_t (*write)(const Record &, uint8_t *), int NetgameMessage::*received)
{
    uint8_t wire[NETGAME_MAX_PAYLOAD];
    for (auto _ : state) {
        size_t n = 0;
        for (int i = 0; i < count; i++) {
            record.*number = static_cast<int16_t>(i);
            n += write(record, wire + n);
        }
        NetgameMessage m;
        bool ok = netgame_read_message(wire, n, &m, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.*received);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_BotBatchWriteRead(benchmark::State &state)
{
    UpdateRecord u;
    u.id = CS_ID_BOT_UPDATE;
    batch_write_read(state, u, &UpdateRecord::character, NETGAME_BOT_BATCH_LIMIT, netgame_write_update,
                     &NetgameMessage::update_count);
}
BENCHMARK(BM_BotBatchWriteRead);

void BM_MoveBatchWriteRead(benchmark::State &state)
{
    batch_write_read(state, ObjectMoveRecord{}, &ObjectMoveRecord::object, NETGAME_MOVE_BATCH_LIMIT,
                     netgame_write_object_move, &NetgameMessage::move_count);
}
BENCHMARK(BM_MoveBatchWriteRead);

} // namespace
BENCHMARK_MAIN();
