// A client's side of the lock step while received messages wait: its update
// goes with every acknowledgement, so the server, which answers only a
// player whose update has come, answers each exchange. Every message is
// captured instead of sent.
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "tests/netgame/netgame_fixture.h"
#include "world/static_arrays.h"

namespace {

struct Captured {
    int player;
    int32_t id;
};
std::vector<Captured> captured;
std::mutex captured_lock;

void capture_to(int player, const void *data, int length)
{
    int32_t id = -1;
    if (length >= 4)
        std::memcpy(&id, data, 4);
    std::lock_guard<std::mutex> g(captured_lock);
    captured.push_back({player, id});
}

std::vector<int32_t> ids_to_server()
{
    std::lock_guard<std::mutex> g(captured_lock);
    std::vector<int32_t> ids;
    for (const Captured &c : captured)
        if (c.player == 0)
            ids.push_back(c.id);
    return ids;
}

class ClientExchange : public ::testing::Test {
protected:
    CharacterInstance *hero = nullptr;
    float frame_time_before = 0.0f;

    void SetUp() override
    {
        netgame_fixture::open_scene();
        netgame_transport = {capture_to, [](const void *, int) {}, [] { return 2; }, [](int, const void *) {}};
        captured.clear();
        frame_time_before = frame_time;
        frame_time = 1.0f;
        netgame_fixture::stop_lock_step();
        hero = char_instance_new();
        hero->slot_index = 0;
        hero->counted = 1;
        hero->self.Ennemi = -1;
        character_instances[0] = hero;
        character_count = 1;
        netgame_snapshot();
        netgame_thread_mode = 0;
    }
    void TearDown() override
    {
        set_waiting(0);
        netgame_thread_mode = -2;
        netgame_transport = netgame_session_transport();
        netgame_fixture::free_characters();
        frame_time = frame_time_before;
        netgame_fixture::close_scene();
    }
    // Messages that wait for the session thread, as the game sees them.
    static void set_waiting(int32_t n)
    {
        std::lock_guard<std::mutex> g(net_session.incoming_lock);
        net_session.incoming_count = n;
    }
};

TEST_F(ClientExchange, TheUpdateGoesWithEveryAcknowledgementWhileMessagesWait)
{
    for (int32_t waiting : {0, 1, 300}) {
        SCOPED_TRACE(waiting);
        captured.clear();
        set_waiting(waiting);
        netgame_frame_sync(0);
        EXPECT_EQ(ids_to_server(), (std::vector<int32_t>{CS_ID_PLAYER_UPDATE, CS_ID_UPDATE_OK}));
        // Until the exchange completes, the following frames send nothing.
        netgame_snapshot();
        netgame_frame_sync(0);
        EXPECT_EQ(ids_to_server().size(), 2u);
        netgame_exchanges++;   // the server's answer came
    }
}

} // namespace
