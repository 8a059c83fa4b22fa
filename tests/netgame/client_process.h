// This engine's client in a process of its own, for the netgame tests that
// start their own program again (test_self_start) beside a host they play:
// it joins the game on the port that BRIMHOLT_NETGAME_PORT names, makes its
// hero of the type at BRIMHOLT_NETGAME_TYPE where the host keeps its place,
// and registers it there (or, with BRIMHOLT_NETGAME_REGISTER_AT="below kept",
// at the index just below, which the host keeps for the joiner before it).
// Then it plays until the host's test ends it or, with
// BRIMHOLT_NETGAME_UNTIL="host gone", until its connection to the host is
// gone, which it must see within the limit. It prints what it did, one line
// each, for the host's test to show when something fails.
//
// A process takes seconds to start, far more in the sanitizer build on a
// loaded machine, and the joiners of the host's test may not idle that long
// (the host lets go one that does not ask or register in time). With
// BRIMHOLT_NETGAME_GO_FILE set, the client says it is ready once loaded and
// joins only when that file exists: the host's test starts it, waits for
// `ready` (wait_until_ready), brings in its own joiners and then lets it go
// (go).
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_type.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "support/test_child.h"

namespace client_process {

// Far longer than a join takes, also while connections that never make a
// hero hold every place of the host: only a hung process reaches it.
constexpr int kLimitMs = 60000;
constexpr int kFrameMs = 4;

inline std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The variables that tell the client what to do.
inline std::vector<std::string> environment(int port, const std::string &type_path, bool until_host_gone = false,
                                            bool register_below_kept = false)
{
    std::vector<std::string> vars = {"BRIMHOLT_NETGAME_PORT=" + std::to_string(port),
                                     "BRIMHOLT_NETGAME_TYPE=" + type_path};
    if (until_host_gone)
        vars.push_back("BRIMHOLT_NETGAME_UNTIL=host gone");
    if (register_below_kept)
        vars.push_back("BRIMHOLT_NETGAME_REGISTER_AT=below kept");
    return vars;
}

inline void say(const std::string &line)
{
    std::printf("client: %s\n", line.c_str());
    std::fflush(stdout);
}

constexpr const char *kReady = "client: ready to join";

// The variable that has the client wait for the go file.
inline std::string go_variable(const std::string &go_file) { return "BRIMHOLT_NETGAME_GO_FILE=" + go_file; }

// The host's side: plays the host's frames (play_until, which plays them
// until a condition holds or its limit passes) until the client is ready to
// join; false when it ended or the limit passed first.
template <typename PlayUntil> bool wait_until_ready(TestChild &client, PlayUntil play_until)
{
    bool ready = false;
    play_until([&] {
        ready = client.output().find(kReady) != std::string::npos;
        return ready || client.ended();
    });
    return ready;
}

inline void go(const std::string &go_file) { std::ofstream(go_file) << "go\n"; }

// The client's side: waits for the go file, when one is named.
inline bool await_go()
{
    const std::string go_file = env("BRIMHOLT_NETGAME_GO_FILE");
    if (go_file.empty())
        return true;
    std::printf("%s\n", kReady);
    std::fflush(stdout);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    while (!std::ifstream(go_file).good()) {
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }
    return true;
}

// The client's whole run; its checks fail the test it runs in. The caller
// is a LoopbackGame fixture (the globals of a game on 127.0.0.1).
inline void play()
{
    const std::string type_path = env("BRIMHOLT_NETGAME_TYPE");
    ASSERT_TRUE(char_load_type(type_path.c_str()));
    ASSERT_TRUE(await_go()) << "the host's test never let it join";
    netgame_port = std::atoi(env("BRIMHOLT_NETGAME_PORT").c_str());
    netgame_start_timeout_ms = kLimitMs;
    ASSERT_TRUE(netgame_start("127.0.0.1")) << "never taken in, or never sent the game";
    struct Stop {
        ~Stop() { netgame_shutdown(); }
    } stop;
    say("got the game, its hero kept at " + std::to_string(netgame_hero_index));
    CharacterInstance *hero = char_instance_new();
    ASSERT_EQ(char_create_counted(type_path.c_str(), hero), netgame_hero_index) << "the index the host keeps for it";
    const bool below = env("BRIMHOLT_NETGAME_REGISTER_AT") == "below kept";
    const int32_t at = below ? hero->slot_index - 1 : hero->slot_index;
    netgame_send_player_registration(at, hero);
    say("registered its hero at " + std::to_string(at));
    const bool until_gone = env("BRIMHOLT_NETGAME_UNTIL") == "host gone";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    while (std::chrono::steady_clock::now() < limit && !(until_gone && netgame_host_gone())) {
        netgame_snapshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
        netgame_frame_sync(hero->slot_index);
    }
    if (until_gone) {
        EXPECT_TRUE(netgame_host_gone()) << "its connection to the host stayed";
        say(netgame_host_gone() ? "its connection to the host is gone" : "still connected to the host");
    }
}

} // namespace client_process
