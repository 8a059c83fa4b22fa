// The lists that the host's dispatcher fills from its clients for the next
// frame: a client that sends more than its share in one frame has the
// surplus refused (and not passed on), while another client's messages of
// the same frame are all taken and applied.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "netgame/netgame_changes.h"
#include "world/wo_pickables.h"
#include "tests/netgame/captured_game.h"

namespace {

using namespace captured_game;

constexpr int16_t kFlooder = 1, kHonest = 2;   // players, and the heroes they registered

class PlayerShares : public CapturedGame {
public:
    int32_t door = -1, crate = -1, item = -1;

protected:
    void SetUp() override
    {
        CapturedGame::SetUp();
        game_network_mode = 1;
        netgame_is_server = 1;
        player_count() = 3;
        add_character({0, 0, 0}, true);   // the host's hero
        for (int16_t player : {kFlooder, kHonest}) {
            add_character({0, 0, 0}, false);
            register_hero(player, player);
        }
        char door_tags[] = "CASE ACTION:SET NONBLOCKING";
        door = add_object({3, 0, 0}, 3 | WO_BLOCKING);
        scene.second_set[door]->tag_text = strdup(door_tags);   // the mesh frees it
        crate = add_object({-3, 0, 0}, WO_KIND_PLAIN);
        item = add_item({0, 0, 3}, 0);
        netgame_snapshot();
        netgame_fixture::players_joined({kFlooder, kHonest});
    }
};

std::string wire_of_event(const ObjectEventRecord &e)
{
    uint8_t w[NETGAME_MAX_PAYLOAD];
    return std::string(reinterpret_cast<char *>(w), netgame_write_object_event(e, w));
}
std::string wire_of_pushmove(int32_t object, int16_t character)
{
    PushMoveRecord p;
    p.object = static_cast<int16_t>(object);
    p.pending = 1;
    p.character = character;
    uint8_t w[NETGAME_MAX_PAYLOAD];
    return std::string(reinterpret_cast<char *>(w), netgame_write_pushmove(p, w));
}
std::string wire_of_push(int32_t object)
{
    InstantPushRecord p;
    p.object = object;
    p.first[0] = 1.0f;
    uint8_t w[NETGAME_MAX_PAYLOAD];
    return std::string(reinterpret_cast<char *>(w), netgame_write_instant_push(p, w));
}
std::string wire_of_drop(int32_t character)
{
    DropRecord d;
    d.character = character;
    uint8_t w[NETGAME_MAX_PAYLOAD];
    return std::string(reinterpret_cast<char *>(w), netgame_write_drop(d, w));
}

bool receive_wire(const std::string &w, int32_t sender)
{
    return netgame_receive(reinterpret_cast<const uint8_t *>(w.data()), static_cast<int32_t>(w.size()), sender,
                           player_count(), NETGAME_FROM_SENDER);
}

// In one frame the flooder sends a whole list of one kind, then the honest
// client sends one message of that kind; a frame later the flooder sends as
// much again with the honest one's message in its middle.
TEST_F(PlayerShares, AFloodingClientLeavesEveryOtherPlayerItsShare)
{
    struct Case {
        const char *what;
        std::function<std::string(PlayerShares &)> flood, honest;
        bool relayed;
        std::function<bool(PlayerShares &)> honest_applied;
        size_t flood_taken;   // of the flooder's messages, per frame
    };
    const Case cases[] = {
        {"breaks and a pick-up",
         [](PlayerShares &t) { return wire_of_event(PlayerShares::break_of(t.crate, kFlooder)); },
         [](PlayerShares &t) { return wire_of_event(PlayerShares::pick_up(t.item, kHonest)); }, false,
         [](PlayerShares &) { return character_snapshots[kHonest].carried[0] == 1; }, NETGAME_PLAYER_SHARE},
        {"push-moves", [](PlayerShares &t) { return wire_of_pushmove(t.crate, kFlooder); },
         [](PlayerShares &t) { return wire_of_pushmove(t.door, kHonest); }, false,
         [](PlayerShares &t) { return !(scene.second_set[t.door]->kind & WO_BLOCKING); }, NETGAME_PLAYER_SHARE},
        {"instant pushes", [](PlayerShares &t) { return wire_of_push(t.crate); },
         [](PlayerShares &t) { return wire_of_push(t.item); }, true,
         [](PlayerShares &t) { return wo_bodies[t.item].impulse.x > 0.0f; }, NETGAME_PLAYER_SHARE},
        {"drops", [](PlayerShares &) { return wire_of_drop(kFlooder); },
         [](PlayerShares &) { return wire_of_drop(kHonest); }, false,
         [](PlayerShares &) { return scene.second_count == 5; }, NETGAME_PLAYER_SHARE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        for (int frame = 0; frame < 2; frame++) {
            SCOPED_TRACE(frame);
            TearDown();
            SetUp();
            // Its bag, as its updates tell it, for its drop.
            character_instances[kHonest]->carried[1] = character_snapshots[kHonest].carried[1] = 2;
            size_t taken = 0, relayed = 0;
            const std::string flood = k.flood(*this), honest = k.honest(*this);
            for (size_t n = 0; n < NETGAME_LIST_LIMIT; n++) {
                if (frame == 1 && n == NETGAME_LIST_LIMIT / 2) {
                    EXPECT_EQ(receive_wire(honest, kHonest), k.relayed);
                }
                const size_t before =
                    netgame_arrivals.size() + netgame_pushmoves.size() + netgame_instant_pushes.size();
                relayed += receive_wire(flood, kFlooder);
                taken += netgame_arrivals.size() + netgame_pushmoves.size() + netgame_instant_pushes.size() - before;
            }
            if (frame == 0) {
                EXPECT_EQ(receive_wire(honest, kHonest), k.relayed);
            }
            EXPECT_EQ(taken, k.flood_taken);
            EXPECT_EQ(relayed, k.relayed ? k.flood_taken : 0u) << "a refused message went on";
            netgame_snapshot();
            netgame_frame_sync(-1);
            EXPECT_TRUE(k.honest_applied(*this)) << "the honest client's message was not applied";
        }
    }
}

// A client's drops keep at most its share of the world's dropped items in
// the world, however much its updates say it carries; another client's drop
// still spawns all it carries, and every player that asked for the game is
// told what each drop spawned.
TEST_F(PlayerShares, ADropSpawnsWithinItsPlayersShare)
{
    for (int round = 0; round < 3; round++) {
        character_instances[kFlooder]->carried[0] = character_snapshots[kFlooder].carried[0] = 255;
        receive_wire(wire_of_drop(kFlooder), kFlooder);
        netgame_frame_sync(-1);
    }
    EXPECT_EQ(wo_dropped_count(kFlooder), netgame_drop_share(kFlooder));
    character_instances[kHonest]->carried[1] = character_snapshots[kHonest].carried[1] = 2;
    receive_wire(wire_of_drop(kHonest), kHonest);
    netgame_frame_sync(-1);
    EXPECT_EQ(wo_dropped_count(kHonest), 2);
    int32_t told = 0;
    for (const NetgameChange &change : netgame_player_changes[kHonest]) {
        const DropRecord *d = std::get_if<DropRecord>(&change.record);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->described);
        for (uint8_t n : d->carried)
            told += n;
    }
    // The flooder's later drops spawned nothing: they changed nothing and
    // were no changes.
    EXPECT_EQ(netgame_player_changes[kHonest].size(), 2u);
    EXPECT_EQ(told, netgame_drop_share(kFlooder) + 2);
}

} // namespace
