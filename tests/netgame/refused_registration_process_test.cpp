// This engine's client, in a process of its own, registers a hero that the
// host refuses: one of a type the host never loaded, or one at the index the
// host keeps for the joiner that asked just before it. The host lets it go
// (no other machine would show the hero it plays) and the client sees its
// connection to the host gone. Beside it, the joiner whose index it tried to
// take registers there and has its hero made. Nothing here is timed but the
// generous limits of a hung process.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "support/test_child.h"
#include "support/test_files.h"
#include "tests/netgame/client_process.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/raw_joiner.h"

namespace {

constexpr int kHostFrameMs = 10;
constexpr int kHostLimitMs = 120000;
const char *const kRole = "client refused";

class RefusedClient : public netgame_fixture::LoopbackGame {};

TEST_F(RefusedClient, ClientRole)
{
    if (client_process::env("BRIMHOLT_NETGAME_ROLE") != kRole)
        GTEST_SKIP() << "run by RefusedRegistration's tests";
    client_process::play();
}

class RefusedRegistration : public netgame_fixture::HostedGame {
protected:
    // Plays the host's frames until the condition holds or the limit passes.
    template <typename Condition> static bool frames_until(Condition condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostLimitMs);
        while (!condition() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kHostFrameMs));
            netgame_snapshot();
            netgame_frame_sync(-1);
        }
        return condition();
    }
    // The characters that clients registered.
    static int client_heroes()
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        int n = 0;
        for (int32_t i = 1; i < character_count; i++)
            n += character_instances[i] && netgame_registering_player_locked(i) > 0;
        return n;
    }
};

TEST_F(RefusedRegistration, TheHostLetsTheClientGoAndTheClientSeesItsConnectionGone)
{
    const struct {
        const char *what;
        bool stranger_type;   // a type the host never loaded
        bool below_kept;      // at the index kept for the joiner before it
    } cases[] = {
        {"a hero of a type the host never loaded", true, false},
        {"a hero at the index kept for the joiner before it", false, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string type =
            k.stranger_type ? write_definition("stranger", "NON_PLAYER=666\n") : type_path;
        const std::string go_file = test_temp_dir() + "/go";   // a new folder each time
        std::vector<std::string> vars = client_process::environment(net_session.port, type, true, k.below_kept);
        vars.push_back(std::string("BRIMHOLT_NETGAME_ROLE=") + kRole);
        vars.push_back(client_process::go_variable(go_file));
        TestChild::Start start = test_self_start("RefusedClient.ClientRole", vars);
        start.output = test_temp_dir() + "/client.txt";
        TestChild client(start);
        ASSERT_TRUE(client.started());
        ASSERT_TRUE(client_process::wait_until_ready(client, [](const std::function<bool()> &condition) {
            return frames_until(condition);
        })) << "client:\n" << client.output();

        // The joiner before it says where it registers: the host keeps index
        // 1 for it, and 2 for the client, which joins right after (the joiner
        // before it must register in time, however long the client's process
        // took to start).
        raw_joiner::RawJoiner before(net_session.port);
        ASSERT_TRUE(frames_until([&] {
            before.ask(true);
            return before.joined;
        })) << "the joiner before it never got the game";
        ASSERT_EQ(before.kept, 1);
        client_process::go(go_file);
        const bool ended = frames_until([&] {
            before.poll();
            return client.ended();
        });
        client.kill_now();
        ASSERT_TRUE(ended) << "the client was not let go\nclient:\n" << client.output();
        EXPECT_TRUE(client.exited_with_zero()) << "client:\n" << client.output();
        EXPECT_TRUE(frames_until([] { return net_session.player_count == 2; })) << "its place was not freed";
        EXPECT_EQ(client_heroes(), 0) << "its hero was made";

        // The joiner before it registers where it is kept, and plays.
        before.register_hero(type_path);
        EXPECT_TRUE(frames_until([] { return client_heroes() == 1; })) << "the other joiner's hero was not made";
        {
            std::lock_guard<std::recursive_mutex> g(netgame_lock);
            EXPECT_TRUE(character_instances[1] && netgame_registering_player_locked(1) == 1);
        }

        before.raw.close();
        EXPECT_TRUE(frames_until([] {
            return net_fixture::connection_count(&net_session) == 0 && net_session.player_count == 1 &&
                   character_count == 1;
        })) << "the host did not get back to its own hero alone";
    }
}

} // namespace
