// Starting and stopping the network game on loopback: the waits of a client
// are bounded, a server that cannot listen says so, and shutdown ends the
// send thread.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "net/net_session.h"
#include "netgame/netgame_loop.h"
#include "physics/physics_body.h"
#include "platform/quit_request.h"
#include "platform/winsock.h"
#include "scene/scene_record.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/static_arrays.h"

namespace {

// A listening socket on a free loopback port that accepts nothing and says
// nothing: a host that never answers.
struct SilentHost {
    SOCKET s = INVALID_SOCKET;
    int port = 0;
    SilentHost()
    {
        s = socket(AF_INET, SOCK_STREAM, 0);
        SOCKADDR_IN a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(s, reinterpret_cast<SOCKADDR *>(&a), sizeof a) != 0 || listen(s, 4) != 0)
            return;
        int length = sizeof a;
        if (getsockname(s, reinterpret_cast<SOCKADDR *>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentHost() { closesocket(s); }
};

class NetgameStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        char_snapshots_init();
        character_count = 0;
        net_session.listen_host = "127.0.0.1";
        netgame_start_timeout_ms = 300;
        net_error = 0;
    }
    void TearDown() override
    {
        quit_request_clear();
        netgame_port = 6666;
        netgame_start_timeout_ms = 10000;
        net_session.listen_host = nullptr;
        netgame_state_reset();
        char_snapshots_release();
    }
};

TEST_F(NetgameStart, AClientGivesUpOnAHostThatIsNotThereOrNeverAnswers)
{
    struct Case {
        const char *name;
        bool listening;
    } cases[] = {{"nothing listens", false}, {"a host that never answers", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int port;
        {
            SilentHost probe;
            port = probe.port;
        }
        SilentHost host;
        netgame_port = k.listening ? host.port : port;
        ASSERT_GT(netgame_port, 0);
        net_error = 0;
        EXPECT_FALSE(netgame_start("127.0.0.1"));
        EXPECT_EQ(net_error.load(), 2);
        EXPECT_EQ(net_session.running.load(), 0);
        EXPECT_EQ(netgame_is_client.load(), 0);
    }
}

TEST_F(NetgameStart, AServerThatCannotListenFails)
{
    SilentHost taken;
    ASSERT_GT(taken.port, 0);
    netgame_port = taken.port;
    EXPECT_FALSE(netgame_start(nullptr));
    EXPECT_EQ(net_error.load(), 1);
    EXPECT_EQ(netgame_is_server.load(), 0);
}

TEST_F(NetgameStart, ALoneServerRunsItsSendThreadUntilShutdown)
{
    int port;
    {
        SilentHost probe;
        port = probe.port;
    }
    netgame_port = port;
    ASSERT_TRUE(netgame_start(nullptr));
    EXPECT_EQ(netgame_is_server.load(), 1);
    EXPECT_EQ(netgame_thread_mode.load(), -1);
    // The idle send thread completes exchanges with nobody.
    for (int i = 0; i < 5000 && netgame_exchanges.load() == 0 && netgame_net_dt.load() == 1.0f; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    netgame_shutdown();
    EXPECT_EQ(net_session.running.load(), 0);
    EXPECT_EQ(net_winsock_started.load(), 0);
    EXPECT_EQ(netgame_thread_mode.load(), -2);
}

// A host's frame synchronisation may come before its send thread's first
// step: the objects must stay where the level put them, whatever an earlier
// level (or nothing) left in their snapshot copies as the target of a move.
TEST_F(NetgameStart, AHostsObjectsStayWhereTheLevelPutThemBeforeTheFirstExchange)
{
    scene_record_construct();
    const Vec3 at = {-2.0f, -1.0f, 3.0f};
    Mesh *crate = mesh_new();
    crate->zone = -1;
    crate->position = at;
    scene.second_set[0] = crate;
    scene.second_count = 1;
    wo_bodies[0].position = at;
    wo_bodies[0].at_rest = 1;
    // What an earlier level's last exchange left: a move under way to the origin.
    wo_bodies_snapshot[0].net_blend = 0.0f;
    wo_bodies_snapshot[0].predicted_position = {0.0f, 0.0f, 0.0f};
    wo_bodies_snapshot[0].position_start = {0.0f, 0.0f, 0.0f};

    int port;
    {
        SilentHost probe;
        port = probe.port;
    }
    netgame_port = port;
    {
        // Held here, the lock keeps the send thread from its first step.
        std::lock_guard<std::recursive_mutex> hold(netgame_lock);
        ASSERT_TRUE(netgame_start(nullptr));
        for (int frame = 0; frame < 3; frame++) {
            netgame_snapshot();
            netgame_frame_sync(-1);
        }
        EXPECT_FLOAT_EQ(wo_bodies[0].position.x, at.x);
        EXPECT_FLOAT_EQ(wo_bodies[0].position.y, at.y);
        EXPECT_FLOAT_EQ(wo_bodies[0].position.z, at.z);
    }
    netgame_shutdown();
    netgame_test_free_world_objects();
}

TEST_F(NetgameStart, TheLevelStartWaitEndsOnTheSignalOrTheLimit)
{
    netgame_registered = 0;
    EXPECT_FALSE(netgame_wait_level_start(20));
    std::thread host([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        netgame_registered = 1;
    });
    EXPECT_TRUE(netgame_wait_level_start(NETGAME_LEVEL_START_WAIT_MS));
    host.join();
}

// Waits in 1 ms steps until the flag is set; false after a bound far below
// the waits under test, which run for a minute.
bool ends_soon(const std::atomic<bool> &ended)
{
    for (int i = 0; i < 20000 && !ended.load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ended.load();
}

// SIGTERM (the program's quit request) while a client waits for a host that
// never answers, and while it waits for the host's level start: each wait
// gives way to it instead of running to its limit.
TEST_F(NetgameStart, TheQuitRequestEndsAClientsWaitsForItsHost)
{
    netgame_start_timeout_ms = 60000;
    SilentHost host;
    ASSERT_GT(host.port, 0);
    netgame_port = host.port;
    std::atomic<bool> ended{false};
    bool started = true;
    std::thread client([&] {
        started = netgame_start("127.0.0.1");
        ended = true;
    });
    for (int i = 0; i < 20000 && !net_session.running.load() && !ended.load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    quit_request_set();
    EXPECT_TRUE(ends_soon(ended));
    client.join();
    EXPECT_FALSE(started);
    EXPECT_EQ(net_session.running.load(), 0);
    EXPECT_EQ(netgame_is_client.load(), 0);

    netgame_registered = 0;
    std::atomic<bool> level_ended{false};
    bool level_started = true;
    std::thread level([&] {
        level_started = netgame_wait_level_start(60000);
        level_ended = true;
    });
    EXPECT_TRUE(ends_soon(level_ended));
    level.join();
    EXPECT_FALSE(level_started);
}

} // namespace
