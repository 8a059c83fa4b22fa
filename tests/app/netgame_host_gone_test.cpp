// A network game of two processes on 127.0.0.1 (the test driver, the whole
// program under a key script, as host and as client, each in its own copy of
// the generated data tree) whose host goes away while the client plays level
// 0: killed, or asked to quit (SIGTERM, which ends its level and its program
// as a closed window does). The client, which stays in its level on its own
// (it never walks, so it never leaves), says once that the connection to its
// host is gone, leaves its level for the menu, then quits through the menu
// and exits with status 0. Every wait is bounded; a process that outlives it
// is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/test_child.h"
#include "support/test_files.h"
#include "tests/app/netgame_driver_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using Driver = NetgameDriverProcess;

// Far longer than a run takes, even under the sanitizers on a loaded machine;
// only a process that hangs reaches them. Each step's limit counts from its
// beginning.
constexpr auto kStartLimit = std::chrono::seconds(480);
constexpr auto kStepLimit = std::chrono::seconds(300);

const char kGoneLine[] = "the connection to the host is gone (the host left the game, or let this player go): "
                         "back to the menu";

size_t count_of(const std::string &text, const std::string &line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        n++;
    return n;
}

TEST(NetgameHostGone, TheClientLeavesItsLevelForTheMenuAndQuits)
{
    const struct {
        const char *what;
        int signal_number;
    } cases[] = {
        {"the host is killed", SIGKILL},
        {"the host is asked to quit", SIGTERM},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string root = test_temp_dir();
        netgame_driver_trees(root);
        if (HasFatalFailure())
            return;
        const int port = test_free_port();
        ASSERT_NE(port, 0);
        const std::vector<std::string> port_var = {"BRIMHOLT_NETGAME_PORT=" + std::to_string(port)};
        Driver host(BRIMHOLT_NETGAME_DRIVER, "host", root + "/host", port_var);
        Driver client(BRIMHOLT_NETGAME_DRIVER, "client", root + "/client", port_var);
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(client.started());
        auto both = [&] { return "host:\n" + host.output() + "\nclient:\n" + client.output(); };

        ASSERT_TRUE(host.wait_for_line("level 0 loaded", Clock::now() + kStartLimit)) << both();
        client.touch("host_ready");
        // The client plays its level: it has seen the host's hero stand in
        // its place, and the host has seen the client's.
        ASSERT_TRUE(client.wait_for_line("the other hero settled", Clock::now() + kStartLimit)) << both();
        ASSERT_TRUE(host.wait_for_line("the other hero settled", Clock::now() + kStepLimit)) << both();

        host.send_signal(k.signal_number);
        const bool host_ended = host.wait_end(Clock::now() + kStepLimit);
        const bool client_ended = client.wait_end(Clock::now() + kStepLimit);
        ASSERT_TRUE(host_ended) << "the host hung\n" << both();
        ASSERT_TRUE(client_ended) << "the client hung\n" << both();
        if (k.signal_number != SIGKILL) {
            EXPECT_TRUE(host.exited_with_zero()) << both();
        }

        const std::string out = client.output();
        EXPECT_EQ(count_of(out, kGoneLine), 1u) << "said once\n" << both();
        const size_t gone = out.find(kGoneLine), menu = out.find("back at the menu");
        EXPECT_TRUE(gone != std::string::npos && menu != std::string::npos && gone < menu)
            << "it went back to the menu after the host went\n" << both();
        EXPECT_TRUE(client.exited_with_zero()) << both();
        EXPECT_EQ(client.value("summary", "level0"), 1.0) << both();
        EXPECT_EQ(client.value("summary", "menu"), 1.0) << both();
    }
}

} // namespace
