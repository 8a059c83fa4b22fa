// A network game of two processes on 127.0.0.1: the test driver (the whole
// program under a key script) runs once as host and once as client, each in
// its own copy of the generated data tree. Both play level 0, each walks its
// hero and sees the other's hero move, both leave the level with Escape, go
// back to the menu, quit and exit with status 0. The game's port is fixed, so
// this test runs alone; every wait is bounded and a process that outlives it
// is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/test_files.h"
#include "tests/app/netgame_driver_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than a run takes, even under the sanitizers on a machine loaded
// several times over (a sanitizer start-up took more than 90 s there); only a
// process that hangs reaches them.
constexpr auto kHostLevelLimit = std::chrono::seconds(200);
constexpr auto kRunLimit = std::chrono::seconds(320);

using Driver = NetgameDriverProcess;

TEST(NetgameTwoProcess, HostAndClientSeeEachOthersHeroWalkAndQuit)
{
    const std::string root = test_temp_dir();
    netgame_driver_trees(root);
    if (HasFatalFailure())
        return;

    const auto start = Clock::now();
    Driver host(BRIMHOLT_NETGAME_DRIVER, "host", root + "/host");
    Driver client(BRIMHOLT_NETGAME_DRIVER, "client", root + "/client");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(client.started());
    // The host listens once its level has loaded; the client, waiting in its
    // menu until then, joins after that.
    ASSERT_TRUE(host.wait_for_line("level 0 loaded", start + kHostLevelLimit)) << host.output();
    client.touch("host_ready");
    // The client walks once the host has seen its hero stand in its place.
    ASSERT_TRUE(host.wait_for_line("the other hero settled", start + kRunLimit)) << host.output();
    client.touch("walk");

    const bool client_ended = client.wait_end(start + kRunLimit);
    const bool host_ended = host.wait_end(start + kRunLimit);
    const std::string both = "host:\n" + host.output() + "\nclient:\n" + client.output();
    ASSERT_TRUE(client_ended) << "the client hung\n" << both;
    ASSERT_TRUE(host_ended) << "the host hung\n" << both;

    for (const Driver *d : {&host, &client}) {
        const char *who = d == &host ? "host" : "client";
        EXPECT_TRUE(d->exited_with_zero()) << who << "\n" << both;
        EXPECT_EQ(d->value("summary", "level0"), 1.0) << who << " reached level 0\n" << both;
        EXPECT_EQ(d->value("summary", "registered"), 1.0) << who << ": the client registered\n" << both;
        EXPECT_GT(d->value("summary", "own_moved"), 1.0) << who << " walked its hero\n" << both;
        EXPECT_GT(d->value("summary", "other_moved"), 1.0) << who << " saw the other hero move\n" << both;
        EXPECT_EQ(d->value("summary", "menu"), 1.0) << who << " went back to the menu\n" << both;
    }
}

} // namespace
