// Projectiles through a real server on loopback: three clients (sessions of
// their own, recording what reaches them) register their heroes with the
// server's network game, then cast. What a client casts reaches the others
// only once the server has taken it from that client: as its own hero's and
// within its hero's share of what may fly at once.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/app_state.h"
#include "characters/character_instance.h"
#include "net/net_session.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "scene/bolt_arcs.h"
#include "tests/net/session_fixture.h"
#include "tests/netgame/netgame_fixture.h"
#include "world/fireballs.h"

namespace {

using namespace net_fixture;

const char kGameTag[8] = {'Q', 'O', 'V', 0, 0, 0, 0, 0};

std::string wire_of_projectile(int32_t id, int32_t caster)
{
    ProjectileRecord p;
    p.id = id;
    p.caster = caster;
    p.end[0] = 1.0f;
    uint8_t wire[NETGAME_PROJECTILE_SIZE];
    netgame_write_projectile(p, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

// An instant push of an object the level does not have: every machine takes
// it and does nothing with it. Sent last, its arrival tells that the server
// has handled everything the client sent before.
std::string marker()
{
    InstantPushRecord push;
    push.object = NETGAME_OBJECT_LIMIT - 1;
    uint8_t wire[NETGAME_INSTANT_PUSH_SIZE];
    netgame_write_instant_push(push, wire);
    return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

int32_t i32_at(const std::string &payload, size_t offset)
{
    int32_t v = 0;
    if (payload.size() >= offset + 4)
        std::memcpy(&v, payload.data() + offset, 4);
    return v;
}

// The projectiles of an id that reached a client, for one caster.
int received(int client, int32_t id, int32_t caster)
{
    Recorder &r = recorders[client];
    std::lock_guard<std::mutex> g(r.lock);
    int n = 0;
    for (const Delivered &d : r.got)
        n += i32_at(d.payload, 0) == id && i32_at(d.payload, 4) == caster;
    return n;
}

class NetgameRelay : public netgame_fixture::HostedGame {
public:
    SessionGroup *group = nullptr;
    NetSession *client[4] = {};   // 1 to 3; client k plays hero k

    void before_start() override
    {
        fireball_count = 0;
        bolt_arcs.count = 0;
        frame_time = 1.0f;
    }
    void SetUp() override
    {
        HostedGame::SetUp();
        if (HasFatalFailure())
            return;
        group = new SessionGroup;
        for (int k = 1; k <= 3; k++) {
            client[k] = group->join(&net_session, k, ("player" + std::to_string(k)).c_str());
            RegistrationRecord r;
            r.character = static_cast<int16_t>(k);
            std::snprintf(r.path, sizeof r.path, "%s", type_path.c_str());
            uint8_t wire[NETGAME_REGISTRATION_SIZE];
            netgame_write_registration(r, wire);
            net_send_to(client[k], 0, wire, kGameTag, sizeof wire);
            ASSERT_TRUE(play_until([&] { return character_count == k + 1 && character_instances[k]; }))
                << "hero " << k << " was not made";
        }
    }
    void TearDown() override
    {
        delete group;
        fireball_count = 0;
        bolt_arcs.count = 0;
        HostedGame::TearDown();
    }

    // Frames of the fireballs' and arcs' own clock, until all have burnt out.
    static void burn_out()
    {
        frame_time = 20.0f;
        for (int f = 0; f < 6; f++) {
            game_fireballs_update();
            for (int32_t k = 0; k < bolt_arcs.count; k++)
                bolt_arcs.arcs[k].alpha -= frame_time * 0.01f;
            while (bolt_arcs.count > 0 && bolt_arcs.arcs[bolt_arcs.count - 1].alpha < 0.0f)
                bolt_arcs.count--;
        }
        frame_time = 1.0f;
        netgame_frame_sync(-1);
    }

    static void broadcast(NetSession *c, const std::string &payload)
    {
        net_broadcast(c, payload.data(), kGameTag, static_cast<int>(payload.size()));
    }
    // Sends the marker from client k and waits until every other client has
    // it: what the server relayed before it has reached them all.
    bool handled(int k)
    {
        int before[4] = {};
        for (int c = 1; c <= 3; c++)
            before[c] = received(c, CS_ID_INSTANT_PUSH_MOVE, NETGAME_OBJECT_LIMIT - 1);
        broadcast(client[k], marker());
        for (int c = 1; c <= 3; c++) {
            auto arrived = [&] { return received(c, CS_ID_INSTANT_PUSH_MOVE, NETGAME_OBJECT_LIMIT - 1) > before[c]; };
            if (c != k && !wait_until(arrived))
                return false;
        }
        return true;
    }
    // Fireballs and arcs of a caster in the server's world and queue.
    static int on_server(int32_t id, int32_t caster)
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        int n = 0;
        if (id == CS_ID_UPDATE_FIREBALLS) {
            for (int32_t k = 0; k < fireball_count; k++)
                n += fireballs[k].owner == caster;
            for (const ProjectileRecord &p : netgame_world_queue.fireballs)
                n += p.caster == caster;
        } else {
            for (int32_t k = 0; k < bolt_arcs.count; k++)
                n += bolt_arcs.arcs[k].owner == caster;
            for (const ProjectileRecord &p : netgame_world_queue.arcs)
                n += p.caster == caster;
        }
        return n;
    }
};

// Client 1 casts as its own hero without end; client 2 casts one honest
// fireball and thunderbolt meanwhile. The flood stops at the hero's share on
// the server and on client 3; client 2's casting reaches both; once the
// flood has burnt out, client 1 may cast again.
TEST_F(NetgameRelay, AFloodOfOwnHeroProjectilesStopsAtTheShareAndHonestCastingGoesOn)
{
    for (int i = 0; i < 500; i++)
        broadcast(client[1], wire_of_projectile(CS_ID_UPDATE_FIREBALLS, 1));
    for (int i = 0; i < 1000; i++)
        broadcast(client[1], wire_of_projectile(CS_ID_UPDATE_THUNDERS, 1));
    ASSERT_TRUE(handled(1));
    broadcast(client[2], wire_of_projectile(CS_ID_UPDATE_FIREBALLS, 2));
    broadcast(client[2], wire_of_projectile(CS_ID_UPDATE_THUNDERS, 2));
    ASSERT_TRUE(handled(2));

    EXPECT_EQ(received(3, CS_ID_UPDATE_FIREBALLS, 1), NETGAME_FIREBALL_SHARE);
    EXPECT_EQ(received(3, CS_ID_UPDATE_THUNDERS, 1), NETGAME_ARC_SHARE);
    EXPECT_EQ(received(3, CS_ID_UPDATE_FIREBALLS, 2), 1) << "the honest fireball reached client 3";
    EXPECT_EQ(received(3, CS_ID_UPDATE_THUNDERS, 2), 1) << "the honest arc reached client 3";
    EXPECT_EQ(received(1, CS_ID_UPDATE_FIREBALLS, 2), 1) << "and client 1";
    EXPECT_EQ(received(2, CS_ID_UPDATE_FIREBALLS, 2), 0) << "never back to its sender";

    netgame_frame_sync(-1);
    EXPECT_EQ(on_server(CS_ID_UPDATE_FIREBALLS, 1), NETGAME_FIREBALL_SHARE);
    EXPECT_EQ(on_server(CS_ID_UPDATE_THUNDERS, 1), NETGAME_ARC_SHARE);
    EXPECT_EQ(on_server(CS_ID_UPDATE_FIREBALLS, 2), 1) << "the honest fireball flies on the server";
    EXPECT_EQ(on_server(CS_ID_UPDATE_THUNDERS, 2), 1) << "the honest arc flies on the server";

    burn_out();
    EXPECT_EQ(on_server(CS_ID_UPDATE_FIREBALLS, 1), 0);
    broadcast(client[1], wire_of_projectile(CS_ID_UPDATE_FIREBALLS, 1));
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(received(3, CS_ID_UPDATE_FIREBALLS, 1), NETGAME_FIREBALL_SHARE + 1);
    EXPECT_EQ(on_server(CS_ID_UPDATE_FIREBALLS, 1), 1);
}

// What a client sends for another player's character, or for the server
// alone, reaches no other player by any route the session relays; what it
// sends for its own hero does.
TEST_F(NetgameRelay, OnlyWhatTheServerTakesFromAClientReachesTheOthers)
{
    struct Route {
        const char *name;
        std::function<void(const std::string &)> send;
    };
    uint8_t record[200];
    const Route routes[] = {
        {"to everyone", [&](const std::string &p) { broadcast(client[1], p); }},
        {"to player 3", [&](const std::string &p) { net_send_to(client[1], 3, p.data(), kGameTag, (int)p.size()); }},
        {"to all but the server",
         [&](const std::string &p) {
             std::memset(record, 0, sizeof record);
             std::memcpy(record, p.data(), p.size());
             net_send_all_except(client[1], 0, record);
         }},
        {"to all but player 2",
         [&](const std::string &p) {
             std::memset(record, 0, sizeof record);
             std::memcpy(record, p.data(), p.size());
             net_send_all_except(client[1], 2, record);
         }},
    };
    DropRecord d;
    d.character = 1;
    uint8_t drop[NETGAME_DROP_SIZE];
    netgame_write_drop(d, drop);
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        const int before_own = received(3, CS_ID_UPDATE_FIREBALLS, 1);
        for (int32_t other : {0, 2, 3}) {
            route.send(wire_of_projectile(CS_ID_UPDATE_FIREBALLS, other));
            route.send(wire_of_projectile(CS_ID_UPDATE_THUNDERS, other));
        }
        route.send(std::string(reinterpret_cast<char *>(drop), sizeof drop));
        route.send(wire_of_projectile(CS_ID_UPDATE_FIREBALLS, 1));
        ASSERT_TRUE(handled(1));
        for (int32_t other : {0, 2, 3}) {
            EXPECT_EQ(received(3, CS_ID_UPDATE_FIREBALLS, other), 0) << "caster " << other;
            EXPECT_EQ(received(3, CS_ID_UPDATE_THUNDERS, other), 0) << "caster " << other;
            EXPECT_EQ(on_server(CS_ID_UPDATE_FIREBALLS, other), 0) << "caster " << other;
        }
        EXPECT_EQ(received(3, CS_ID_ADD_WOA_FROM_BOT, 0), 0) << "the drop is the server's to send";
        EXPECT_EQ(received(3, CS_ID_UPDATE_FIREBALLS, 1), before_own + 1) << "its own hero's";
    }
    EXPECT_EQ(received(2, CS_ID_UPDATE_FIREBALLS, 0) + received(2, CS_ID_UPDATE_FIREBALLS, 3), 0);
}

} // namespace
