// This engine's client, in a process of its own, joins a game on loopback
// whose every place idle connections hold: some only log in, some ask for the
// game as a peer built to the message formats alone does (the id alone) and
// some as this engine's client does (saying that they register where they
// are kept), and none ever registers a hero. The client's connection waits
// to be taken in until the host lets the idle ones go; then it gets the game
// and the host makes its hero. Once with the places held only by those, once
// with a new idle connection (one that only logs in) coming every second
// while the client joins, so that the places never stay free for long.
// Nothing here is timed but the generous limits of a hung process.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_messages.h"
#include "support/test_child.h"
#include "support/test_files.h"
#include "tests/net/session_fixture.h"
#include "tests/netgame/client_process.h"
#include "tests/netgame/netgame_fixture.h"

namespace {

using net_fixture::RawPeer;

constexpr int kHostFrameMs = 10;
constexpr int kHostLimitMs = 120000;
const char kGameTag[8] = {'Q', 'O', 'V', 0, 0, 0, 0, 0};
const char *const kRole = "client of a full host";

enum class Idle { logs_in, asks_with_the_id_alone, asks_saying_where_it_registers };

// Seven idle connections hold every place but the host's.
const Idle kHolders[] = {Idle::logs_in,
                         Idle::asks_with_the_id_alone,
                         Idle::asks_saying_where_it_registers,
                         Idle::logs_in,
                         Idle::asks_with_the_id_alone,
                         Idle::asks_saying_where_it_registers,
                         Idle::logs_in};
static_assert(sizeof kHolders / sizeof kHolders[0] == NETGAME_PLAYERS - 1, "every place of the host");

// The most idle connections of the stream that wait to be taken in at once:
// the host's listen backlog holds only a few, and the client's connection
// must find room in it.
constexpr int kStreamWaitingLimit = 3;

class FullHostClient : public netgame_fixture::LoopbackGame {};

TEST_F(FullHostClient, ClientRole)
{
    if (client_process::env("BRIMHOLT_NETGAME_ROLE") != kRole)
        GTEST_SKIP() << "run by FullHost's tests";
    client_process::play();
}

class FullHost : public netgame_fixture::HostedGame {
protected:
    std::vector<std::unique_ptr<RawPeer>> holders;

    int port() const { return net_session.port; }

    // The players that have asked for the game, answered or held.
    static int askers_seen()
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        int asked = static_cast<int>(netgame_held_joins.size());
        for (int p = 1; p < NETGAME_PLAYERS; p++)
            asked += netgame_player_joined[p];
        return asked;
    }

    // An idle connection that logs in, names itself and, as its kind says,
    // asks for the game (the host's game has the ask when this returns); it
    // never registers a hero.
    void hold_a_place(Idle kind)
    {
        holders.emplace_back(new RawPeer(port()));
        RawPeer &raw = *holders.back();
        raw.send(NET_LOGIN);
        NetMessage m;
        ASSERT_TRUE(raw.read_until(NET_GETSET_CONNECTION_NUMBER, &m)) << "never taken in";
        int32_t number;
        std::memcpy(&number, m.payload, 4);
        char name[NET_TAG_SIZE] = "idle";
        raw.send(NET_GETSET_NAME, net_fixture::i32(number), name);
        if (kind == Idle::logs_in)
            return;
        const int asked = askers_seen();
        uint8_t ask[NETGAME_ASK_FOR_GAME_SIZE];
        const size_t length = kind == Idle::asks_with_the_id_alone ? netgame_write_id(CS_ID_NEW_PLAYER, ask)
                                                                    : netgame_write_ask_for_game(ask);
        raw.send(NET_MSG, std::string(reinterpret_cast<char *>(ask), length), kGameTag);
        ASSERT_TRUE(play_until([&] { return askers_seen() > asked; })) << "its ask never reached the host's game";
    }

    // Every place is held, each by a connection that has logged in and, as
    // its kind says, asked for the game.
    void take_every_place()
    {
        for (Idle kind : kHolders) {
            hold_a_place(kind);
            if (HasFatalFailure())
                return;
        }
    }

    // A hero that a client registered: only the client's, since the idle
    // connections never register one.
    static bool client_hero_made()
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        for (int32_t i = 1; i < character_count; i++)
            if (character_instances[i] && netgame_registering_player_locked(i) > 0)
                return true;
        return false;
    }
};

// A connection of the stream, which only logs in: whether the host has taken
// it in yet, found by the port it connects from.
struct Streamed {
    std::unique_ptr<RawPeer> raw;
    uint16_t local_port = 0;
    bool taken_in = false;
};

bool host_holds(uint16_t local_port)
{
    std::lock_guard<std::mutex> g(net_session.outgoing_lock);
    for (int k = 0; k < net_session.connection_count; k++)
        if (net_session.connections[k].address.sin_port == local_port)
            return true;
    return false;
}

Streamed stream_one(int port)
{
    Streamed s;
    s.raw.reset(new RawPeer(port, false));
    SOCKADDR_IN own;
    int length = sizeof own;
    if (s.raw->connected && getsockname(s.raw->socket, reinterpret_cast<SOCKADDR *>(&own), &length) == 0 &&
        s.raw->send_now(RawPeer::frame(NET_LOGIN)))
        s.local_port = own.sin_port;
    return s;
}

TEST_F(FullHost, ThisEnginesClientIsTakenInOnceTheIdleConnectionsAreLetGo)
{
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "an idle connection coming every second" : "the places held by the seven alone");
        take_every_place();
        if (HasFatalFailure())
            return;
        const std::string dir = test_temp_dir();
        std::vector<std::string> vars = client_process::environment(port(), type_path);
        vars.push_back(std::string("BRIMHOLT_NETGAME_ROLE=") + kRole);
        TestChild::Start start = test_self_start("FullHostClient.ClientRole", vars);
        start.output = dir + "/client.txt";
        TestChild client(start);
        ASSERT_TRUE(client.started());

        std::vector<Streamed> streamed;
        auto next_stream = std::chrono::steady_clock::now();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostLimitMs);
        bool made = false;
        while (!made && !client.ended() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kHostFrameMs));
            netgame_snapshot();
            netgame_frame_sync(-1);
            made = client_hero_made();
            if (!stream)
                continue;
            int waiting = 0;
            for (Streamed &s : streamed) {
                s.taken_in = s.taken_in || (s.local_port != 0 && host_holds(s.local_port));
                waiting += s.local_port != 0 && !s.taken_in;
            }
            if (std::chrono::steady_clock::now() >= next_stream && waiting < kStreamWaitingLimit) {
                streamed.push_back(stream_one(port()));
                next_stream = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
        }
        client.kill_now();
        EXPECT_TRUE(made) << "the client's hero was not made\nclient:\n" << client.output();

        // The next case starts from an empty host: every connection gone,
        // and the client's hero with its player.
        holders.clear();
        streamed.clear();
        EXPECT_TRUE(play_until(
            [] {
                return net_fixture::connection_count(&net_session) == 0 && net_session.player_count == 1 &&
                       character_count == 1;
            },
            kHostLimitMs))
            << "the host did not get back to its own hero alone";
    }
}

} // namespace
