// A network game of two processes on 127.0.0.1: the test driver (the whole
// program under a key script) runs once as host and once as client, each in
// its own copy of the generated data tree. Both play level 0, each walks its
// hero and sees the other's hero move, both leave the level with Escape, go
// back to the menu, quit and exit with status 0. They play on a free port
// while another listener holds the game's own, as a second checkout's test
// or game on the same machine would; every wait is bounded and a process
// that outlives it is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "netgame/netgame_loop.h"
#include "platform/winsock.h"
#include "support/test_child.h"
#include "support/test_files.h"
#include "tests/app/netgame_driver_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than a run takes, even under the sanitizers on a machine loaded
// several times over (a sanitizer start-up took more than 90 s there); only a
// process that hangs reaches them.
constexpr auto kHostLevelLimit = std::chrono::seconds(200);
constexpr auto kRunLimit = std::chrono::seconds(420);

using Driver = NetgameDriverProcess;

// A listener on the game's own port on 127.0.0.1 for as long as it lives,
// when the port is free; when it is not, someone else holds it, which serves
// as well.
class HeldPort {
public:
    explicit HeldPort(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        SOCKADDR_IN a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(socket_, reinterpret_cast<SOCKADDR *>(&a), sizeof a) != 0 || listen(socket_, 1) != 0) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    ~HeldPort()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

private:
    SOCKET socket_;
};

TEST(NetgameTwoProcess, HostAndClientSeeEachOthersHeroWalkAndQuit)
{
    const std::string root = test_temp_dir();
    netgame_driver_trees(root);
    if (HasFatalFailure())
        return;

    const HeldPort game_port(NETGAME_DEFAULT_PORT);
    const int port = test_free_port();
    ASSERT_NE(port, 0);
    ASSERT_NE(port, NETGAME_DEFAULT_PORT);

    const auto start = Clock::now();
    const std::vector<std::string> port_var = {"BRIMHOLT_NETGAME_PORT=" + std::to_string(port)};
    Driver host(BRIMHOLT_NETGAME_DRIVER, "host", root + "/host", port_var);
    Driver client(BRIMHOLT_NETGAME_DRIVER, "client", root + "/client", port_var);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(client.started());
    // The host listens once its level has loaded; the client, waiting in its
    // menu until then, joins after that.
    ASSERT_TRUE(host.wait_for_line("level 0 loaded", start + kHostLevelLimit)) << host.output();
    client.touch("host_ready");
    // The client walks once the host has seen its hero stand in its place.
    ASSERT_TRUE(host.wait_for_line("the other hero settled", start + kRunLimit)) << host.output();
    client.touch("walk");
    // The host leaves once the client has seen its hero move: each side's
    // check is then in its summary.
    ASSERT_TRUE(client.wait_for_line("the other hero moved", start + kRunLimit))
        << "host:\n" << host.output() << "\nclient:\n" << client.output();
    host.touch("client_saw");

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
