// Two processes play one level over loopback: this test is the server and
// starts the same executable again as the client (selected by the
// environment). The world is a harness: one world object and characters of a
// type without a model. The client walks its hero and pushes the object; the
// server walks its own hero once it has seen the client's hero at the end of
// its walk, and the client plays until it sees the server's hero at the end
// of the server's: each side ends its wait on what it checks. The client's
// hero leaves the server's world with the client.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "support/test_child.h"
#include "tests/netgame/netgame_fixture.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"

namespace {

constexpr int kWalkFrames = 50;           // the heroes stop walking after these
constexpr float kClientWalk = 0.06f;      // per frame along x: the client's hero ends at 3
constexpr float kServerWalk = -0.04f;     // the server's hero ends at -2
constexpr float kNear = 0.05f;            // how near the end of a walk a hero is seen
constexpr int kPushFrame = 30;
constexpr int kFrameMs = 4;
// Far longer than a run takes, also under the sanitizers on a loaded machine.
constexpr int kClientLimitMs = 40000;
constexpr int kServerLimitMs = 60000;

const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

bool is_client() { return std::string(env("BRIMHOLT_NETGAME_ROLE")) == "client"; }

class TwoProcess : public netgame_fixture::LoopbackGame {
protected:
    std::string type_path;

    void SetUp() override
    {
        LoopbackGame::SetUp();
        // The client loads the server's type file, so both name one path.
        type_path = is_client() ? env("BRIMHOLT_NETGAME_TYPE") : write_definition("wisp", "NON_PLAYER=666\n");
        ASSERT_TRUE(char_load_type(type_path.c_str()));
        Mesh *m = mesh_new();
        m->zone = -1;
        scene.second_set[0] = m;
        scene.second_count = 1;
        wo_bodies[0].position = {0, 0, 0};
        wo_bodies[0].local_motion = -1.0f;
        wo_bodies[0].at_rest = 1;
        netgame_port = std::atoi(env("BRIMHOLT_NETGAME_PORT"));
        netgame_start_timeout_ms = 10000;
    }
    void TearDown() override
    {
        netgame_fixture::free_characters();
        mesh_destroy(scene.second_set[0]);
        scene.second_set[0] = nullptr;
        scene.second_count = 0;
        LoopbackGame::TearDown();
    }

    CharacterInstance *create_hero()
    {
        CharacterInstance *c = char_instance_new();
        if (char_create_counted(type_path.c_str(), c) < 0) {
            char_free_instance(c);
            return nullptr;
        }
        c->self.Coo = {0, 0, 0};
        return c;
    }

    // A frame in which the hero takes step `step` of its walk (none past its end).
    static void frame(CharacterInstance *hero, int step, float walk, int32_t local)
    {
        netgame_snapshot();
        if (step < kWalkFrames)
            hero->self.Coo.x += walk;
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
        netgame_frame_sync(local);
    }
    // Whether the character is seen at the end of a walk of that step.
    static bool at_walk_end(int32_t character, float walk)
    {
        return character < character_count && character_instances[character] &&
               std::fabs(character_instances[character]->self.Coo.x - walk * kWalkFrames) < kNear;
    }
};

// The client: joins, walks its hero, pushes the object once, and plays on
// until it sees the server's hero at the end of its walk, which the server
// takes only once it has seen the client's; its exit status says whether it
// saw that.
TEST_F(TwoProcess, ClientRole)
{
    if (!is_client())
        GTEST_SKIP() << "run by TwoProcess.ServerAndClientPlayOneLevel";
    ASSERT_TRUE(netgame_start("127.0.0.1"));
    ASSERT_EQ(character_count, 1);   // the server's hero, made from its registration
    CharacterInstance *hero = create_hero();
    ASSERT_NE(hero, nullptr);
    const int32_t me = hero->slot_index;
    ASSERT_EQ(me, 1);
    netgame_send_player_registration(me, hero);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientLimitMs);
    bool server_walked = false;
    for (int f = 0; !server_walked && std::chrono::steady_clock::now() < limit; f++) {
        if (f == kPushFrame) {
            const float push[3] = {1.0f, 0.0f, 0.0f}, point[3] = {0.0f, 0.0f, 0.0f};
            netgame_send_instant_push_move(0, push, point);
        }
        frame(hero, f, kClientWalk, me);
        server_walked = f > kPushFrame && at_walk_end(0, kServerWalk);
    }
    const float server_hero_x = character_instances[0]->self.Coo.x;
    netgame_shutdown();
    EXPECT_TRUE(server_walked) << "the server's hero is at x " << server_hero_x;
}

TEST_F(TwoProcess, ServerAndClientPlayOneLevel)
{
    if (is_client())
        GTEST_SKIP() << "the server's side";
    const int port = test_free_port();
    ASSERT_GT(port, 0);
    netgame_port = port;
    CharacterInstance *hero = create_hero();
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(netgame_start(nullptr));

    TestChild client(test_self_start("TwoProcess.ClientRole", {"BRIMHOLT_NETGAME_ROLE=client",
                                                                "BRIMHOLT_NETGAME_PORT=" + std::to_string(port),
                                                                "BRIMHOLT_NETGAME_TYPE=" + type_path}));
    ASSERT_TRUE(client.started());

    bool ended = false;
    // The client's hero as last seen while the client played.
    int32_t most_live = 0;
    float client_hero_x = -100.0f;
    int client_hero_counted = 1;
    auto watch_client_hero = [&] {
        most_live = std::max(most_live, character_count);
        if (character_count > 1 && character_instances[1]) {
            client_hero_x = character_instances[1]->self.Coo.x;
            client_hero_counted = character_instances[1]->counted;
        }
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerLimitMs);
    // The server's hero walks once the client's hero is seen at the end of its
    // own walk: the client, which ends once it sees the server's hero at the
    // end of its walk, has by then shown this server all it checks.
    int step = -1;   // -1 until it walks
    while (!ended && std::chrono::steady_clock::now() < limit) {
        if (step < 0 && at_walk_end(1, kClientWalk))
            step = 0;
        frame(hero, step < 0 ? kWalkFrames : step, kServerWalk, -1);
        if (step >= 0)
            step = std::min(step + 1, kWalkFrames);
        watch_client_hero();
        ended = client.ended();
    }
    client.kill_now();
    // The client has gone: its hero goes with it within a few frames.
    for (int f = 0; f < 2000 && character_count > 1; f++) {
        frame(hero, kWalkFrames, 0.0f, -1);
        watch_client_hero();
    }
    const int32_t live_after = character_count;
    netgame_shutdown();

    ASSERT_TRUE(ended) << "the client did not end within " << kServerLimitMs << " ms";
    EXPECT_TRUE(client.exited_with_zero()) << "the client's checks failed";
    ASSERT_EQ(most_live, 2);
    EXPECT_EQ(client_hero_counted, 0);
    EXPECT_NEAR(client_hero_x, kClientWalk * kWalkFrames, 0.05f);
    EXPECT_GT(wo_bodies[0].impulse.x, 0.0f) << "the client's push reached object 0";
    EXPECT_EQ(live_after, 1);
}

} // namespace
