// This engine's client, in a process of its own, joins a game on loopback
// that three connections asked for just before it (as peers built to the
// message formats alone ask) and never registered a hero in: it gets the
// game, its hero takes the index the host keeps for it, past those kept for
// the three, and the host makes it there. The host's frames are slow (a
// quarter of a second), so the host's send thread answers the held joins.
// Nothing here is timed but the generous limits of a hung process: the
// client waits for the game far longer than the game's own
// NETGAME_START_WAIT_MS.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "support/test_child.h"
#include "tests/net/session_fixture.h"
#include "tests/netgame/netgame_fixture.h"

namespace {

constexpr int kIdleAskers = 3;
constexpr int kHostFrameMs = 250;
constexpr int kClientLimitMs = 60000;
constexpr int kHostLimitMs = 120000;
const char kGameTag[8] = {'Q', 'O', 'V', 0, 0, 0, 0, 0};

const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

bool is_client() { return std::string(env("BRIMHOLT_NETGAME_ROLE")) == "client after idle askers"; }

// The client: joins, makes its hero where the host keeps its place and
// registers it, and plays on until the host's test ends it.
class IdleAskersClient : public netgame_fixture::LoopbackGame {};

TEST_F(IdleAskersClient, ClientRole)
{
    if (!is_client())
        GTEST_SKIP() << "run by IdleAskersHost.ThisEnginesClientJoinsAfterThem";
    const std::string type_path = env("BRIMHOLT_NETGAME_TYPE");
    ASSERT_TRUE(char_load_type(type_path.c_str()));
    netgame_port = std::atoi(env("BRIMHOLT_NETGAME_PORT"));
    netgame_start_timeout_ms = kClientLimitMs;
    ASSERT_TRUE(netgame_start("127.0.0.1"));
    struct Stop {
        ~Stop() { netgame_shutdown(); }
    } stop;
    CharacterInstance *hero = char_instance_new();
    ASSERT_GE(netgame_hero_index, 2) << "past the host's hero and the index kept for the three";
    ASSERT_EQ(char_create_counted(type_path.c_str(), hero), netgame_hero_index) << "the index the host keeps for it";
    netgame_send_player_registration(hero->slot_index, hero);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientLimitMs);
    while (std::chrono::steady_clock::now() < limit) {
        netgame_snapshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        netgame_frame_sync(hero->slot_index);
    }
}

class IdleAskersHost : public netgame_fixture::HostedGame {};

TEST_F(IdleAskersHost, ThisEnginesClientJoinsAfterThem)
{
    if (is_client())
        GTEST_SKIP() << "the host's side";
    const int port = net_session.port;
    std::vector<std::unique_ptr<net_fixture::RawPeer>> idle;
    for (int k = 0; k < kIdleAskers; k++) {
        idle.emplace_back(new net_fixture::RawPeer(port));
        net_fixture::RawPeer &raw = *idle.back();
        raw.send(NET_LOGIN);
        NetMessage m;
        ASSERT_TRUE(raw.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
        int32_t number;
        std::memcpy(&number, m.payload, 4);
        char name[NET_TAG_SIZE] = "idle";
        raw.send(NET_GETSET_NAME, net_fixture::i32(number), name);
        uint8_t ask[NETGAME_ID_ONLY_SIZE];
        netgame_write_id(CS_ID_NEW_PLAYER, ask);
        raw.send(NET_MSG, std::string(reinterpret_cast<char *>(ask), sizeof ask), kGameTag);
    }
    // Every ask has reached the host's game before the client comes.
    ASSERT_TRUE(play_until([] {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        int asked = 0;
        for (int p = 1; p < NETGAME_PLAYERS; p++)
            asked += netgame_player_joined[p];
        return asked + static_cast<int>(netgame_held_joins.size()) == kIdleAskers;
    }));

    TestChild client(test_self_start("IdleAskersClient.ClientRole",
                                     {"BRIMHOLT_NETGAME_ROLE=client after idle askers",
                                      "BRIMHOLT_NETGAME_PORT=" + std::to_string(port),
                                      "BRIMHOLT_NETGAME_TYPE=" + type_path}));
    ASSERT_TRUE(client.started());
    const int32_t player = 1 + kIdleAskers;
    int32_t kept = -1;
    auto hero_made = [&] {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        if (netgame_reserved_hero[player] >= 0)
            kept = netgame_reserved_hero[player];
        for (int32_t i = 0; i < character_count; i++)
            if (character_instances[i] && netgame_registering_player_locked(i) == player) {
                EXPECT_TRUE(kept < 0 || i == kept) << "made at " << i << ", kept " << kept;
                return true;
            }
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostLimitMs);
    bool made = false;
    while (!made && !client.ended() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHostFrameMs));
        netgame_snapshot();
        netgame_frame_sync(-1);
        made = hero_made();
    }
    client.kill_now();
    EXPECT_TRUE(made) << "the client's hero was not made at index " << kept << "\nclient:\n" << client.output();
}

} // namespace
