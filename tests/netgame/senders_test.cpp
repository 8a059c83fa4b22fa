// The senders: update records taken from the snapshot copies, and the two
// batches, which never grow past what one message carries.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_instance.h"
#include "netgame/netgame_senders.h"

namespace {

// One call made through the captured transport. The three kinds of destination share one int
// without clashing: leaving out player 0 gives -2, leaving out player 3 gives -5.
struct Sent {
    int player;   // -1 broadcast; -2 - p everyone but p
    std::vector<uint8_t> bytes;
};
// At namespace scope because the transport's lambdas capture nothing; SetUp resets both this and
// the player count for each test.
std::vector<Sent> sent;
int players = 2;

// Builds a transport that records instead of sending. The bytes are copied during the call, so a
// test can still read them after the sender has reused its buffer.
NetgameTransport capture()
{
    return {[](int player, const void *data, int length) {
                const uint8_t *p = static_cast<const uint8_t *>(data);
                sent.push_back({player, std::vector<uint8_t>(p, p + length)});
            },
            [](const void *data, int length) {
                const uint8_t *p = static_cast<const uint8_t *>(data);
                sent.push_back({-1, std::vector<uint8_t>(p, p + length)});
            },
            [] { return players; },
            [](int except, const void *data) {
                const uint8_t *p = static_cast<const uint8_t *>(data);
                // This callback is given no length, so it copies a fixed 200 bytes: whatever is
                // passed here must be at least that long.
                sent.push_back({-2 - except, std::vector<uint8_t>(p, p + 200)});
            }};
}

class Senders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char_snapshots_init();
        // Copies of characters 0 to 7, each in its own name.
        for (int i = 0; i < 8; i++)
            character_snapshots[i].slot_index = i;
        // Installed before the flushes below, so that records left in the batches by an earlier
        // test land in the capture and not in the real session.
        netgame_transport = capture();
        sent.clear();
        players = 2;
        netgame_flush_bot_updates(0);
        netgame_flush_object_moves(0);
        // Drops whatever those flushes sent, so each test counts its messages from zero.
        sent.clear();
    }
    void TearDown() override
    {
        netgame_transport = netgame_session_transport();
        char_snapshots_release();
    }
};

TEST_F(Senders, SixthBotUpdateSendsTheFiveFirst)
{
    // Updates 0 to 4 fill the batch; the sixth finds it full, sends those five to player 3 and
    // stays behind as the only one queued.
    for (int i = 0; i < 6; i++)
        netgame_queue_bot_update(3, i, true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].player, 3);
    EXPECT_EQ(sent[0].bytes.size(), 5 * NETGAME_UPDATE_SIZE);
    EXPECT_EQ(netgame_bot_batch_count(), 1);
    NetgameMessage m;
    ASSERT_TRUE(netgame_read_message(sent[0].bytes.data(), sent[0].bytes.size(), &m, nullptr));
    EXPECT_EQ(m.update_count, 5);

    netgame_flush_bot_updates(3);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes.size(), NETGAME_UPDATE_SIZE);
    EXPECT_EQ(netgame_bot_batch_count(), 0);

    // Alone in the session nothing goes out, and the batch is emptied anyway.
    players = 1;
    netgame_queue_bot_update(3, 1, true);
    netgame_flush_bot_updates(3);
    netgame_queue_bot_update(0, 1, false);
    // Still the two messages from above: neither the flush nor the last queued update added one.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(netgame_bot_batch_count(), 0);
}

TEST_F(Senders, EighthMoveSendsTheSevenFirstAndANegativePlayerMeansEveryone)
{
    // Objects 100 to 106 go out together when 107 arrives, and 107 waits for the flush.
    for (int i = 0; i < 8; i++)
        netgame_queue_object_move(-1, 100 + i);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].player, -1);
    EXPECT_EQ(sent[0].bytes.size(), 7 * NETGAME_OBJECT_MOVE_SIZE);
    netgame_flush_object_moves(2);
    ASSERT_EQ(sent.size(), 2u);
    // Object 107 was queued for everyone, yet it goes to player 2: the flush names the
    // destination.
    EXPECT_EQ(sent[1].player, 2);
    NetgameMessage m;
    ASSERT_TRUE(netgame_read_message(sent[1].bytes.data(), sent[1].bytes.size(), &m, nullptr));
    ASSERT_EQ(m.move_count, 1);
    EXPECT_EQ(m.moves[0].object, 107);
}

TEST_F(Senders, UpdateRecordsCarryMovementOnlyPastTheThreshold)
{
    CharacterInstance &c = character_snapshots[4];
    c.slot_index = 4;
    c.self.Coo = {10.0f, 0.0f, 5.0f};
    c.move_dir = {2.0f, 0.0f, -1.0f};
    c.kind = 0;
    struct {
        float moved;
        int32_t id;
        float expect_x;
    } rows[] = {
        {0.005f, CS_ID_PLAYER_UPDATE, 2.0f},   // past 0.001
        {0.005f, CS_ID_BOT_UPDATE, 0.0f},      // below 0.01
        {0.5f, CS_ID_BOT_UPDATE, 0.08f},       // scaled by 0.04
    };
    for (auto row : rows) {
        // Only x differs from the current position, so the distance moved is the row's value:
        // 9.995 to 10 for 0.005.
        c.net_prev_position = {10.0f - row.moved, 0.0f, 5.0f};
        UpdateRecord r = netgame_update_from_snapshot(c, row.id);
        EXPECT_EQ(r.character, 4);
        EXPECT_FLOAT_EQ(r.velocity[0], row.expect_x) << row.id << " " << row.moved;
    }
    // The previous position is still the last row's, 0.5 away and past the threshold. With this
    // kind the same bot update carries the full 2.0, not 0.08.
    c.kind = 3;
    UpdateRecord r = netgame_update_from_snapshot(c, CS_ID_BOT_UPDATE);
    EXPECT_FLOAT_EQ(r.velocity[0], 2.0f);
    EXPECT_EQ(r.speed_sign, 1);
}

} // namespace
