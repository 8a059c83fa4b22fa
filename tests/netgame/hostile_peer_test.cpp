// A network game server on loopback against peers that speak frames by hand:
// each case does what a hostile or broken peer might, and then an honest
// client must still join, get the game (the server's registrations and the
// end of the registration), have its hero made, and leave again with its hero
// gone. Between cases the server must be back where it started: no
// connection, one player, its own hero only.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/model.h"
#include "net/net_session.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "tests/net/session_fixture.h"
#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/world_objects_cleanup.h"
#include "world/static_arrays.h"

namespace {

using namespace net_fixture;

const char kGameTag[8] = {'Q', 'O', 'V', 0, 0, 0, 0, 0};
// The test's own login time limit: short, so that silent peers go quickly
// once a case is done with them. While a case connects its peers, and while
// the honest client joins, the limit is lifted: a loaded machine may take any
// time between a connection and its LOGIN, over the test's steps or before a
// client's new session thread first runs.
constexpr int32_t kLoginLimitMs = 300;
constexpr int32_t kLiftedLoginLimitMs = 3600 * 1000;
// How long the server may take to get back to idle after a case.
constexpr int kIdleLimitMs = 5000;

std::string id_only(int32_t id)
{
    uint8_t wire[NETGAME_ID_ONLY_SIZE];
    netgame_write_id(id, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

std::string registration(int16_t index, const std::string &path, int32_t each_kind = 0)
{
    RegistrationRecord r;
    r.character = index;
    for (int32_t &n : r.carried)
        n = each_kind;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    uint8_t wire[NETGAME_REGISTRATION_SIZE];
    netgame_write_registration(r, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

std::string wire_of(const UpdateRecord &u)
{
    uint8_t wire[NETGAME_UPDATE_SIZE];
    netgame_write_update(u, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

std::string player_update(int16_t character, float x, float life)
{
    UpdateRecord u;
    u.id = CS_ID_PLAYER_UPDATE;
    u.character = character;
    u.position[0] = x;
    u.life = life;
    return wire_of(u);
}

std::string drop_of(int32_t character)
{
    DropRecord d;
    d.character = character;
    uint8_t wire[NETGAME_DROP_SIZE];
    netgame_write_drop(d, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

std::string break_of(int16_t object)
{
    ObjectEventRecord e;
    e.kind = NETGAME_EVENT_BREAK;
    e.object = object;
    uint8_t wire[NETGAME_OBJECT_EVENT_SIZE];
    netgame_write_object_event(e, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

int32_t id_of(const std::string &payload)
{
    if (payload.size() < 4)
        return -1;
    int32_t id;
    std::memcpy(&id, payload.data(), 4);
    return id;
}

// A box as the pickable of every carried kind, so that drops spawn objects;
// the objects and the models go with it.
struct EveryKindDrops {
    EveryKindDrops()
    {
        for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
            netgame_fixture::give_box_template(k);
    }
    ~EveryKindDrops()
    {
        netgame_test_free_world_objects();
    }
};

// Peers that a case keeps connected while the honest client joins.
using Kept = std::vector<std::unique_ptr<RawPeer>>;

class NetgameHostilePeer : public netgame_fixture::HostedGame {
public:
    void SetUp() override
    {
        HostedGame::SetUp();
        if (HasFatalFailure())
            return;
        net_session.login_time_limit_ms = kLoginLimitMs;
    }

    int port() const { return net_session.port; }

    // Peers connected one at a time, each accepted before the next comes:
    // the listener's short backlog would hold a burst back for a second.
    Kept connect(int count)
    {
        net_session.login_time_limit_ms = kLiftedLoginLimitMs;
        Kept peers;
        for (int i = 0; i < count; i++) {
            peers.emplace_back(new RawPeer(port()));
            EXPECT_TRUE(play_until([&] { return connection_count(&net_session) == i + 1; }));
        }
        return peers;
    }

    // The server as it was before any peer came.
    static bool idle()
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        return connection_count(&net_session) == 0 && net_session.player_count == 1 && character_count == 1 &&
               netgame_registrations.size() == 1;
    }

    // A raw peer that logs in and names itself; its player number.
    static int log_in(RawPeer &raw, const char *name)
    {
        raw.send(NET_LOGIN);
        NetMessage m;
        EXPECT_TRUE(raw.read_until(NET_GETSET_CONNECTION_NUMBER, &m));
        int32_t number;
        std::memcpy(&number, m.payload, 4);
        if (name) {
            char tag[NET_TAG_SIZE] = {};
            std::strncpy(tag, name, sizeof tag);
            raw.send(NET_GETSET_NAME, i32(number), tag);
        }
        return number;
    }

    // Everything the raw peer sent before has been handled once the answer to
    // a names request comes back.
    static void wait_handled(RawPeer &raw)
    {
        raw.send(NET_REQUEST_NAMES);
        NetMessage m;
        ASSERT_TRUE(raw.read_until(NET_ALL_CONNECTED, &m));
    }

    // A raw peer that logs in and registers a hero at the next free index;
    // the index, once the server has made the hero.
    int join_with_hero(RawPeer &raw, const char *name)
    {
        log_in(raw, name);
        const int16_t index = static_cast<int16_t>(character_count);
        raw.send(NET_MSG, registration(index, type_path), kGameTag);
        EXPECT_TRUE(play_until([&] { return character_count == index + 1 && character_instances[index]; }));
        return index;
    }

    // Sends a game message and waits until the server's dispatcher has had it.
    static void send_game(RawPeer &raw, const std::string &payload)
    {
        raw.send(NET_MSG, payload, kGameTag);
        wait_handled(raw);
    }

    // Plays frames until the send step has answered the player's update.
    static bool answered(int player)
    {
        return play_until([&] {
            std::lock_guard<std::recursive_mutex> g(netgame_lock);
            return netgame_update_slots[player].character == -1;
        });
    }

    // An honest client joins, gets the game, registers its hero, and leaves.
    void honest_client_plays()
    {
        const int players = net_session.player_count, connections = connection_count(&net_session);
        SessionGroup group;
        NetSession *c = group.make(1);
        c->port = port();
        net_session.login_time_limit_ms = kLiftedLoginLimitMs;
        ASSERT_TRUE(net_session_start(c, "127.0.0.1"));
        ASSERT_TRUE(play_until([&] { return net_set_name(c, "honest"); })) << "the host never numbered it";
        net_session.login_time_limit_ms = kLoginLimitMs;
        ASSERT_TRUE(play_until([&] { return c->all_connected.load() != 0; })) << "it never heard ALL_CONNECTED";
        const std::string new_player = id_only(CS_ID_NEW_PLAYER);
        net_send_to(c, 0, new_player.data(), kGameTag, static_cast<int>(new_player.size()));
        auto got_game = [&] {
            std::lock_guard<std::mutex> g(recorders[1].lock);
            for (const Delivered &d : recorders[1].got)
                if (id_of(d.payload) == CS_ID_ENDRECV_REGISTRATION)
                    return true;
            return false;
        };
        ASSERT_TRUE(play_until(got_game)) << "the game never came";
        // Its hero takes the index after the server's characters.
        int16_t next = 0;
        bool server_hero = false;
        {
            std::lock_guard<std::mutex> g(recorders[1].lock);
            for (const Delivered &d : recorders[1].got) {
                if (id_of(d.payload) != CS_ID_PLAYER_REGISTRATION || d.payload.size() != NETGAME_REGISTRATION_SIZE)
                    continue;
                int16_t index;
                std::memcpy(&index, d.payload.data() + 4, 2);
                server_hero = server_hero || index == 0;
                next = std::max<int16_t>(next, static_cast<int16_t>(index + 1));
            }
        }
        EXPECT_TRUE(server_hero);
        const std::string hero_registration = registration(next, type_path);
        net_send_to(c, 0, hero_registration.data(), kGameTag, static_cast<int>(hero_registration.size()));
        ASSERT_TRUE(play_until([&] { return character_count == next + 1 && character_instances[next]; }))
            << "its hero was not made";
        // Its connection, by the port it connects from (the host may let the
        // case's idle peers go meanwhile, so the counts alone do not tell).
        SOCKADDR_IN own;
        int length = sizeof own;
        ASSERT_EQ(getsockname(c->connections[0].socket, reinterpret_cast<SOCKADDR *>(&own), &length), 0);
        auto still_held = [&] {
            std::lock_guard<std::mutex> g(net_session.outgoing_lock);
            for (int k = 0; k < net_session.connection_count; k++)
                if (net_session.connections[k].address.sin_port == own.sin_port)
                    return true;
            return false;
        };
        net_shutdown(c);
        EXPECT_TRUE(play_until(
            [&] {
                return character_count == 1 && net_session.player_count <= players && !still_held() &&
                       connection_count(&net_session) <= connections;
            },
            kIdleLimitMs))
            << "its hero or its connection stayed after it left";
    }
};

TEST_F(NetgameHostilePeer, AfterEveryHostilePeerAnHonestClientJoinsAndGetsTheGame)
{
    struct Case {
        const char *what;
        std::function<void(NetgameHostilePeer &, Kept &)> act;
        int held = 0;   // connections the host rightly keeps during the join
    };
    auto bytes_then_close = [](std::string bytes) {
        return [bytes](NetgameHostilePeer &t, Kept &) { t.connect(1)[0]->write(bytes); };
    };
    auto length_field = [](int16_t length) {
        const uint16_t u = static_cast<uint16_t>(length);
        return std::string{static_cast<char>(u & 0xff), static_cast<char>(u >> 8)} + std::string(40, 'x');
    };
    std::string random_bytes;
    uint32_t seed = 1;
    for (int i = 0; i < 3000; i++) {
        seed = seed * 214013u + 2531011u;
        random_bytes.push_back(static_cast<char>((seed >> 16) & 0xff));
    }
    const std::string whole = RawPeer::frame(NET_MSG, id_only(CS_ID_NEW_PLAYER));

    const std::vector<Case> cases = {
        {"one byte and a close, from seven peers",
         [](NetgameHostilePeer &t, Kept &) {
             Kept ghosts = t.connect(NETGAME_PLAYERS - 1);
             for (std::unique_ptr<RawPeer> &ghost : ghosts)
                 ghost->write(std::string(1, '\x05'));
         }},
        {"seven connections that never speak",
         [](NetgameHostilePeer &t, Kept &kept) { kept = t.connect(NETGAME_PLAYERS - 1); }},
        {"one byte of a frame, and silence",
         [](NetgameHostilePeer &t, Kept &kept) {
             kept = t.connect(1);
             kept.back()->write(std::string(1, '\x05'));
         }},
        {"a login that never sends its name",
         [](NetgameHostilePeer &t, Kept &kept) {
             kept = t.connect(1);
             EXPECT_EQ(log_in(*kept.back(), nullptr), 1);
         },
         1},
        {"three peers that ask for the game and never register a hero",
         [](NetgameHostilePeer &t, Kept &kept) {
             kept = t.connect(3);
             for (std::unique_ptr<RawPeer> &idle : kept) {
                 log_in(*idle, "idle");
                 send_game(*idle, id_only(CS_ID_NEW_PLAYER));
             }
         },
         3},
        {"RE_LOGIN without LOGIN, three times",
         [](NetgameHostilePeer &t, Kept &) {
             for (int round = 0; round < 3; round++) {
                 t.connect(1)[0]->send(NET_RE_LOGIN, i32(-1) + i32(5));
                 EXPECT_TRUE(play_until([] { return connection_count(&net_session) == 0; }));
             }
         }},
        {"256 registrations from one client",
         [](NetgameHostilePeer &t, Kept &) {
             Kept peers = t.connect(1);
             RawPeer &raw = *peers[0];
             log_in(raw, "filler");
             std::string flood;
             for (int i = 1; i <= 256; i++)
                 flood += RawPeer::frame(NET_MSG, registration(static_cast<int16_t>(i), t.type_path), kGameTag);
             raw.write(flood);
             wait_handled(raw);
             // Its one hero, and nothing more.
             EXPECT_TRUE(play_until([] { return character_count == 2 && character_instances[1]; }));
             for (int f = 0; f < 20; f++)
                 play_until([] { return true; });
             EXPECT_EQ(character_count, 2);
         }},
        {"requests for the game from a peer that reads none of them, the last cut short",
         [](NetgameHostilePeer &t, Kept &kept) {
             kept = t.connect(1);
             RawPeer &raw = *kept.back();
             log_in(raw, "flooder");
             std::string chunk;
             for (int i = 0; i < 1000; i++)
                 chunk += RawPeer::frame(NET_MSG, id_only(CS_ID_NEW_PLAYER), kGameTag);
             // Until the host gives it up, its answers unsent; the host may
             // stop taking the stream then.
             const int size = static_cast<int>(chunk.size());
             for (int k = 0; k < 100 && connection_count(&net_session) > 0; k++)
                 if (winsock_send_whole(raw.socket, chunk.data(), size, 2000) != size)
                     break;
             winsock_send_whole(raw.socket, "\x04", 1, 2000);
             // The host answers the first request only; the frame cut short
             // has the peer dropped, although it stays connected.
         }},
        {"a client that acts for another player's hero and for the server's",
         [](NetgameHostilePeer &t, Kept &) {
             Kept peers = t.connect(2);
             RawPeer &a = *peers[0], &b = *peers[1];
             const int a_hero = t.join_with_hero(a, "a");
             const int b_hero = t.join_with_hero(b, "b");
             CharacterInstance *other = character_instances[b_hero];
             t.hero->carried[0] = 3;
             const float time_before = frame_time;
             frame_time = 1.0f;   // remote heroes follow their updates frame by frame
             for (int f = 0; f < 5; f++)
                 play_until([] { return true; });
             const Vec3 other_at = other->self.Coo;
             const float other_life = other->self.Vie;

             // Player 1 moves and kills player 2's hero, and empties both
             // its bag and the server hero's.
             send_game(a, player_update(static_cast<int16_t>(b_hero), 50.0f, -1.0f));
             send_game(a, id_only(CS_ID_UPDATE_OK));
             send_game(a, drop_of(0));
             send_game(a, drop_of(b_hero));
             EXPECT_TRUE(answered(1));
             for (int f = 0; f < 5; f++)
                 play_until([] { return true; });
             EXPECT_EQ(t.hero->carried[0], 3) << "the server's hero kept its bag";
             EXPECT_FLOAT_EQ(other->self.Coo.x, other_at.x) << "the other hero stayed";
             EXPECT_FLOAT_EQ(other->self.Vie, other_life) << "the other hero kept its life";

             // Its own hero it moves.
             send_game(a, player_update(static_cast<int16_t>(a_hero), 7.0f, 1.0f));
             send_game(a, id_only(CS_ID_UPDATE_OK));
             EXPECT_TRUE(answered(1));
             {
                 std::lock_guard<std::recursive_mutex> g(netgame_lock);
                 EXPECT_FLOAT_EQ(character_snapshots[a_hero].self.Coo.x, 7.0f);
             }
             t.hero->carried[0] = 0;
             frame_time = time_before;
         }},
        {"a registration with 255 of every kind, then updates that claim as much, and drops",
         [](NetgameHostilePeer &t, Kept &) {
             const EveryKindDrops drops;
             Kept peers = t.connect(1);
             RawPeer &raw = *peers[0];
             log_in(raw, "hoarder");
             const int16_t index = static_cast<int16_t>(character_count);
             raw.send(NET_MSG, registration(index, t.type_path, 255), kGameTag);
             ASSERT_TRUE(play_until([&] { return character_count == index + 1 && character_instances[index]; }));
             const int32_t objects = scene.second_count;
             for (int round = 0; round < 3; round++) {
                 UpdateRecord u;
                 u.character = index;
                 for (uint8_t &n : u.carried)
                     n = 255;
                 send_game(raw, wire_of(u));
                 send_game(raw, id_only(CS_ID_UPDATE_OK));
                 EXPECT_TRUE(answered(1));
                 send_game(raw, drop_of(index));
                 for (int f = 0; f < 5; f++)
                     play_until([] { return true; });
             }
             // The level has no start marker for a client's hero: it joins
             // with nothing; what its updates claim it drops, up to its share
             // of the world's dropped items and no further.
             EXPECT_EQ(scene.second_count, objects + netgame_drop_share(1));
         }},
        {"4,200 breaks of an object the level does not have",
         [](NetgameHostilePeer &t, Kept &) {
             Kept peers = t.connect(1);
             RawPeer &raw = *peers[0];
             log_in(raw, "breaker");
             const size_t history = [] {
                 std::lock_guard<std::recursive_mutex> g(netgame_lock);
                 return netgame_object_history.size();
             }();
             // In two halves, each handled before the next: the whole at once
             // would have more messages waiting than the host lets one
             // connection have, and on a loaded machine the host drops it.
             std::string flood;
             for (int i = 0; i < 2100; i++)
                 flood += RawPeer::frame(NET_MSG, break_of(NETGAME_OBJECT_LIMIT - 1), kGameTag);
             for (int half = 0; half < 2; half++) {
                 raw.write(flood);
                 wait_handled(raw);
             }
             for (int f = 0; f < 20; f++)
                 play_until([] { return true; });
             std::lock_guard<std::recursive_mutex> g(netgame_lock);
             EXPECT_EQ(netgame_object_history.size(), history);
         }},
        {"a length of -1", bytes_then_close(length_field(-1))},
        {"a length of 481", bytes_then_close(length_field(481))},
        {"a length of 32767", bytes_then_close(length_field(32767))},
        {"a truncated frame", bytes_then_close(whole.substr(0, whole.size() - 3))},
        {"3,000 random bytes", bytes_then_close(random_bytes)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);

        Kept kept;
        c.act(*this, kept);
        net_session.login_time_limit_ms = kLoginLimitMs;
        // What the peers left behind is gone, closed or not.
        ASSERT_TRUE(play_until([&] { return connection_count(&net_session) == c.held; },
                               NET_FRAME_TIME_LIMIT_MS + kIdleLimitMs))
            << "the host still holds " << connection_count(&net_session) << " connections";
        honest_client_plays();
        kept.clear();
        EXPECT_TRUE(play_until(idle, kIdleLimitMs))
            << "players " << net_session.player_count << ", characters " << character_count;
    }
}

// A long object history: a joiner gets the game with its first part, and is
// not dropped for it.
TEST_F(NetgameHostilePeer, AJoinerGetsTheGameWithALongHistory)
{
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_object_history.assign(3 * NET_MAX_QUEUED_PER_CONNECTION, NetgameHistoryEntry{0, ObjectEventRecord(), -1, {}});
    }
    honest_client_plays();
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    netgame_object_history.clear();
}

} // namespace
