// The dispatcher: what each received message leaves in the lists, slots and
// world queue, which party may send what, and that refused or overflowing
// messages write nothing beyond their bounds.
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/netgame/netgame_fixture.h"

#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"

namespace {

struct Wire {
    uint8_t bytes[480] = {};
    int32_t length = 0;
};

Wire update(int32_t id, int16_t character, int copies = 1)
{
    Wire w;
    UpdateRecord u;
    u.id = id;
    u.character = character;
    for (int i = 0; i < copies; i++)
        w.length += (int32_t)netgame_write_update(u, w.bytes + w.length);
    return w;
}

Wire event(int16_t kind, int16_t object)
{
    Wire w;
    ObjectEventRecord e;
    e.kind = kind;
    e.object = object;
    w.length = (int32_t)netgame_write_object_event(e, w.bytes);
    return w;
}

// A registration; `player` is the registering player that the server notes
// in the records it sends.
Wire registration(int32_t id, int16_t character, int16_t player = 0)
{
    Wire w;
    RegistrationRecord r;
    r.id = id;
    r.character = character;
    r.sender = player;
    std::strcpy(r.path, "data/characters/hero.txt");
    w.length = (int32_t)netgame_write_registration(r, w.bytes);
    return w;
}

Wire projectile(int32_t id, int32_t caster)
{
    Wire w;
    ProjectileRecord p;
    p.id = id;
    p.caster = caster;
    p.end[0] = 1.0f;
    w.length = (int32_t)netgame_write_projectile(p, w.bytes);
    return w;
}

Wire drop(int32_t character)
{
    Wire w;
    DropRecord d;
    d.character = character;
    w.length = (int32_t)netgame_write_drop(d, w.bytes);
    return w;
}

Wire pushmove(int16_t character)
{
    Wire w;
    PushMoveRecord p;
    p.object = 3;
    p.character = character;
    w.length = (int32_t)netgame_write_pushmove(p, w.bytes);
    return w;
}

Wire pick_up(int16_t character)
{
    Wire w;
    ObjectEventRecord e;
    e.kind = NETGAME_EVENT_PICK_UP;
    e.object = 3;
    e.character = character;
    w.length = (int32_t)netgame_write_object_event(e, w.bytes);
    return w;
}

Wire fireball(int16_t caster) { return projectile(CS_ID_UPDATE_FIREBALLS, caster); }
Wire thunder(int16_t caster) { return projectile(CS_ID_UPDATE_THUNDERS, caster); }

// What a message for one character queues, whatever its kind.
size_t queued()
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    size_t n = netgame_pushmoves.size() + netgame_world_queue.fireballs.size() + netgame_world_queue.arcs.size();
    for (const NetgameArrival &a : netgame_arrivals)
        n += !std::holds_alternative<RegistrationRecord>(a.record);
    return n;
}

// The messages a client sends that act for one character.
struct Acting {
    const char *name;
    Wire (*message)(int16_t);
};
const Acting kActing[] = {
    {"drop", [](int16_t c) { return drop(c); }},
    {"push-move", pushmove},
    {"pick-up", pick_up},
    {"fireball", fireball},
    {"thunderbolt", thunder},
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        netgame_state_reset();
        netgame_snapshot_object_count = 10;   // the level's objects
    }
    void TearDown() override
    {
        netgame_state_reset();
        netgame_snapshot_object_count = 0;
    }
    void as_server() { netgame_is_server = 1; }
    // The server anew: nobody registered, nothing queued.
    void fresh_server()
    {
        netgame_state_reset();
        as_server();
    }
    void receive(const Wire &w, int32_t sender, int32_t players = 3)
    {
        EXPECT_TRUE(netgame_dispatch(w.bytes, w.length, sender, players));
    }
    // Whether the message goes on to the other players.
    static bool relayed(const Wire &w, int32_t sender, NetgameRoute route = NETGAME_FROM_SENDER)
    {
        return netgame_receive(w.bytes, w.length, sender, 3, route);
    }
    // The player's hero at the index, as the server keeps it once made.
    static void own(int32_t player, int16_t character)
    {
        RegistrationRecord r;
        r.character = character;
        r.sender = static_cast<int16_t>(player);
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_registrations.push_back(r);
    }
};

TEST_F(Dispatch, BatchesAndTheNearList)
{
    Wire two = update(CS_ID_BOT_UPDATE, 4, 2);
    receive(two, 0);
    Wire cut = two;
    cut.length = 100;
    receive(cut, 0);
    EXPECT_EQ(netgame_fixture::arrived<UpdateRecord>().size(), 3u);

    // On a client the host's acknowledgement ends an answer; this engine's
    // host says in it whether older changes are still due, a host built to
    // the formats alone says nothing of it.
    Wire ok;
    const int32_t more[1] = {1};
    ok.length = (int32_t)netgame_write_update_ok(more, 1, ok.bytes);
    receive(ok, 0);
    EXPECT_EQ(netgame_ready.load(), 1);
    ok.length = (int32_t)netgame_write_id(CS_ID_UPDATE_OK, ok.bytes);
    receive(ok, 0);
    const std::vector<NetgameAnswerEnd> ends = netgame_fixture::arrived<NetgameAnswerEnd>();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].more_due);
    EXPECT_TRUE(ends[0].tells_due);
    EXPECT_FALSE(ends[1].more_due);
    EXPECT_FALSE(ends[1].tells_due);

    // On the server a client's acknowledgement carries its near list.
    as_server();
    int32_t near[3] = {1, 2, 3};
    ok.length = (int32_t)netgame_write_update_ok(near, 3, ok.bytes);
    receive(ok, 1);
    EXPECT_EQ(netgame_near_lists[1].count, 3);
    EXPECT_EQ(netgame_near_lists[2].count, 0) << "each player's own";
    ok.length = (int32_t)netgame_write_id(CS_ID_UPDATE_OK, ok.bytes);
    receive(ok, 1);
    EXPECT_EQ(netgame_near_lists[1].count, 0);
}

// The history takes an event only once the frame sync has applied it.
TEST_F(Dispatch, ObjectEventsOfOtherKindsOrForObjectsTheLevelLacksAreIgnored)
{
    as_server();
    receive(event(1, 5), 1);
    EXPECT_TRUE(netgame_arrivals.empty());
    for (int i = 0; i < 100; i++)
        receive(event(NETGAME_EVENT_BREAK, 10), 1);
    EXPECT_TRUE(netgame_arrivals.empty());
    receive(event(NETGAME_EVENT_PICK_UP, 9), 1);
    EXPECT_EQ(netgame_fixture::arrived<ObjectEventRecord>().size(), 1u);
    EXPECT_TRUE(netgame_object_history.empty());
}

TEST_F(Dispatch, PlayerUpdateFillsOnlyAFreeSlot)
{
    as_server();
    receive(update(CS_ID_PLAYER_UPDATE, 9), 2);
    receive(update(CS_ID_PLAYER_UPDATE, 10), 2);
    EXPECT_EQ(netgame_update_slots[2].character, 9);
    EXPECT_EQ(netgame_update_slots[1].character, -1);
}

TEST_F(Dispatch, RegistrationsAndProjectilesWaitForTheMainThread)
{
    as_server();
    receive(registration(CS_ID_PLAYER_REGISTRATION, 1), 2);
    // Known only once the main thread has created the character.
    EXPECT_TRUE(netgame_registrations.empty());
    const std::vector<RegistrationRecord> waiting = netgame_fixture::arrived<RegistrationRecord>();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].sender, 2);
    EXPECT_EQ(waiting[0].id, CS_ID_PLAYER_REGISTRATION);

    own(1, 3);
    own(2, 4);
    for (int i = 0; i < 10; i++)
        receive(fireball(3 + i % 2), 1 + i % 2);
    EXPECT_EQ(netgame_world_queue.fireballs.size(), 10u);
    receive(thunder(3), 1);
    EXPECT_EQ(netgame_world_queue.arcs.size(), 1u);
}

// A client's drop is a request: the server applies it in order with
// everything else, then passes on what it spawned.
TEST_F(Dispatch, AClientsDropWaitsForTheServersFrameSynchronisation)
{
    as_server();
    own(1, 7);
    receive(drop(7), 1, 3);
    ASSERT_EQ(netgame_fixture::arrived<DropRecord>().size(), 1u);
    EXPECT_EQ(netgame_arrivals[0].sender, 1);
    for (const std::vector<NetgameChange> &list : netgame_player_changes)
        EXPECT_TRUE(list.empty());
}

// Each row must leave every list, slot and queue empty.
TEST_F(Dispatch, RefusedMessagesWriteNothing)
{
    struct Row {
        const char *name;
        bool server;
        Wire wire;
        int32_t sender;
    };
    Wire nan_update = update(CS_ID_PLAYER_UPDATE, 1);
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan_update.bytes + 13, &nan, 4);
    Wire carried_300 = registration(CS_ID_PLAYER_REGISTRATION, 1);
    carried_300.bytes[136] = 0x2c, carried_300.bytes[137] = 1;
    Wire unterminated = registration(CS_ID_BOT_REGISTRATION, 1);
    std::memset(unterminated.bytes + 8, 'p', 128);
    std::vector<Row> rows = {
        {"update for character -1", true, update(CS_ID_PLAYER_UPDATE, -1), 1},
        {"update for character 256", true, update(CS_ID_PLAYER_UPDATE, 256), 1},
        {"update for character 32767", true, update(CS_ID_PLAYER_UPDATE, 32767), 1},
        {"event for object 2048", true, event(0, 2048), 1},
        {"NaN position", true, nan_update, 1},
        {"carried 300", true, carried_300, 1},
        {"unterminated path", false, unterminated, 0},
        {"player 8", true, update(CS_ID_PLAYER_UPDATE, 1), 8},
        {"server's own number sending a player update", true, update(CS_ID_PLAYER_UPDATE, 1), 0},
        {"bot update sent to the server", true, update(CS_ID_BOT_UPDATE, 1), 1},
        {"bot registration sent to the server", true, registration(CS_ID_BOT_REGISTRATION, 1), 1},
        {"a client's bot update from another client", false, update(CS_ID_BOT_UPDATE, 1), 2},
        {"a client's drop from another client", false, drop(1), 2},
        {"player update sent to a client", false, update(CS_ID_PLAYER_UPDATE, 1), 0},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        netgame_state_reset();
        netgame_is_server = row.server;
        receive(row.wire, row.sender);
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        for (const UpdateRecord &slot : netgame_update_slots)
            EXPECT_EQ(slot.character, -1);
        EXPECT_TRUE(netgame_registrations.empty());
        EXPECT_TRUE(netgame_arrivals.empty());
    }
}

// A client's messages act for the characters it registered and for no
// other: not the server's hero, not another player's, not a bot.
TEST_F(Dispatch, AClientActsOnlyForTheCharactersItRegistered)
{
    const struct {
        const char *whose;
        int16_t character;
    } others[] = {{"the server's hero", 0}, {"another player's hero", 6}, {"a bot", 9}, {"nobody's", 200}};
    for (const Acting &row : kActing) {
        SCOPED_TRACE(row.name);
        fresh_server();
        own(0, 0);
        own(1, 5);
        own(2, 6);
        for (const auto &other : others) {
            receive(row.message(other.character), 1);
            EXPECT_EQ(queued(), 0u) << other.whose;
        }
        receive(row.message(5), 1);
        EXPECT_EQ(queued(), 1u) << "its own hero";
    }
    // A tag action's break comes from no character.
    fresh_server();
    receive(event(NETGAME_EVENT_BREAK, 3), 1);
    EXPECT_EQ(queued(), 1u);
}

// A client registers its hero and plays at once: what the hero does before
// the server's main thread has made it (its next frame) is taken, in order
// behind the registration, not refused.
TEST_F(Dispatch, AHeroActsAsSoonAsItsRegistrationHasArrived)
{
    for (const Acting &row : kActing) {
        SCOPED_TRACE(row.name);
        fresh_server();
        own(0, 0);
        receive(registration(CS_ID_PLAYER_REGISTRATION, 1), 1);
        ASSERT_EQ(netgame_fixture::arrived<RegistrationRecord>().size(), 1u);
        receive(row.message(1), 1);
        EXPECT_EQ(queued(), 1u);
    }
}

// A registration that waits for the main thread makes its index its own
// player's only: not another player's, not when the index is held already
// (the main thread refuses it), not while another waiting registration names
// the same index (only one of them can be made).
TEST_F(Dispatch, AWaitingRegistrationActsOnlyForItsOwnPlayersNewCharacter)
{
    for (const Acting &row : kActing) {
        SCOPED_TRACE(row.name);
        fresh_server();
        own(0, 0);
        own(2, 1);
        receive(registration(CS_ID_PLAYER_REGISTRATION, 1), 3);   // player 2's hero's index
        receive(row.message(1), 3);
        EXPECT_EQ(queued(), 0u) << "an index held already";

        receive(registration(CS_ID_PLAYER_REGISTRATION, 2), 1);
        receive(row.message(2), 4);
        EXPECT_EQ(queued(), 0u) << "another player's waiting hero";

        receive(registration(CS_ID_PLAYER_REGISTRATION, 2), 4);
        receive(row.message(2), 1);
        receive(row.message(2), 4);
        EXPECT_EQ(queued(), 0u) << "an index that two registrations name";
    }
}

// On the server, a client's message goes on to the other players only when
// the server took it and it is one for every player: a refused one, or one
// for the server alone, reaches nobody else.
TEST_F(Dispatch, OnlyWhatTheServerTookForEveryPlayerGoesOn)
{
    as_server();
    own(0, 0);
    own(1, 5);
    InstantPushRecord push;
    push.object = 3;
    Wire instant;
    instant.length = (int32_t)netgame_write_instant_push(push, instant.bytes);
    EXPECT_TRUE(relayed(fireball(5), 1));
    EXPECT_TRUE(relayed(thunder(5), 1));
    EXPECT_TRUE(relayed(instant, 1));
    EXPECT_FALSE(relayed(fireball(0), 1)) << "the server's hero's";
    EXPECT_FALSE(relayed(thunder(6), 1)) << "nobody's";
    EXPECT_FALSE(relayed(drop(5), 1)) << "a drop is for the server";
    EXPECT_FALSE(relayed(pick_up(5), 1)) << "a pick-up is for the server";
    EXPECT_FALSE(relayed(update(CS_ID_PLAYER_UPDATE, 5), 1)) << "a player update is for the server";
    Wire unreadable = fireball(5);
    unreadable.length = 20;
    EXPECT_FALSE(relayed(unreadable, 1));
    // A client relays nothing.
    netgame_is_server = 0;
    receive(registration(CS_ID_PLAYER_REGISTRATION, 0, 0), 0);
    EXPECT_FALSE(relayed(fireball(0), 0));
}

// One character's projectiles in flight on a machine stop at its share: a
// client that casts as its own hero without end holds the others' room and
// frame time no longer, and another player's casting still comes through.
TEST_F(Dispatch, AFloodOfOwnHeroProjectilesStopsAtTheCastersShare)
{
    as_server();
    own(1, 5);
    own(2, 6);
    int fireballs_on = 0, arcs_on = 0;
    for (int i = 0; i < 1000; i++) {
        fireballs_on += relayed(fireball(5), 1);
        arcs_on += relayed(thunder(5), 1);
    }
    EXPECT_EQ(fireballs_on, NETGAME_FIREBALL_SHARE);
    EXPECT_EQ(arcs_on, NETGAME_ARC_SHARE);
    EXPECT_EQ(netgame_world_queue.fireballs.size(), size_t(NETGAME_FIREBALL_SHARE));
    EXPECT_EQ(netgame_world_queue.arcs.size(), size_t(NETGAME_ARC_SHARE));
    EXPECT_TRUE(relayed(fireball(6), 2)) << "another player's fireball";
    EXPECT_TRUE(relayed(thunder(6), 2)) << "another player's arc";
}

// A client takes a projectile only for a character of the player that sent
// it, as the server announced its characters: the host's broadcast for the
// host's own, a relay for another client's hero; and no more than the
// caster's share. A character it has not been told of is left to the frame
// synchronisation, which casts only for live characters of other machines.
TEST_F(Dispatch, AClientTakesProjectilesOnlyForCharactersOfThePlayerThatSentThem)
{
    receive(registration(CS_ID_PLAYER_REGISTRATION, 0, 0), 0);   // the host's hero
    receive(registration(CS_ID_PLAYER_REGISTRATION, 1, 0), 0);   // a bot of the host
    receive(registration(CS_ID_PLAYER_REGISTRATION, 2, 1), 0);   // player 1's hero
    receive(registration(CS_ID_BOT_REGISTRATION, 3, 3), 0);      // player 3's, joined later
    struct Row {
        const char *name;
        Wire wire;
        NetgameRoute route;
        bool taken;
    };
    const Row rows[] = {
        {"the host's hero, from the host", fireball(0), NETGAME_FROM_SENDER, true},
        {"the host's bot, from the host", thunder(1), NETGAME_FROM_SENDER, true},
        {"a client's hero, as the host's own", fireball(2), NETGAME_FROM_SENDER, false},
        {"a client's hero, relayed", fireball(2), NETGAME_RELAYED_BY_HOST, true},
        {"a later client's hero, relayed", thunder(3), NETGAME_RELAYED_BY_HOST, true},
        {"the host's hero, relayed", fireball(0), NETGAME_RELAYED_BY_HOST, false},
        {"one not told of, relayed", fireball(4), NETGAME_RELAYED_BY_HOST, true},
        {"one not told of, from the host", thunder(200), NETGAME_FROM_SENDER, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = queued();
        netgame_receive(row.wire.bytes, row.wire.length, 0, 3, row.route);
        EXPECT_EQ(queued(), before + (row.taken ? 1 : 0));
    }
    for (int i = 0; i < 1000; i++) {
        netgame_receive(fireball(2).bytes, NETGAME_PROJECTILE_SIZE, 0, 3, NETGAME_RELAYED_BY_HOST);
        netgame_receive(thunder(2).bytes, NETGAME_PROJECTILE_SIZE, 0, 3, NETGAME_RELAYED_BY_HOST);
    }
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    EXPECT_EQ(netgame_fireballs_in_flight[2], NETGAME_FIREBALL_SHARE);
    EXPECT_EQ(netgame_arcs_in_flight[2], NETGAME_ARC_SHARE);
}

// What the server relays without taking it itself (a MSGTO, a MSG EXCEPT
// that leaves it out) it judges as the same message taken from that client.
TEST_F(Dispatch, TheServerJudgesWhatItRelaysWithoutTakingIt)
{
    as_server();
    own(0, 0);
    own(1, 5);
    auto judged = [](const Wire &w, int32_t sender) {
        NetDelivery d;
        std::memcpy(d.payload, w.bytes, (size_t)w.length);
        d.length = w.length;
        d.sender = sender;
        d.type = NET_MSGTO;
        d.relay = 1;
        return netgame_may_relay(&d) != 0;
    };
    EXPECT_TRUE(judged(fireball(5), 1));
    EXPECT_TRUE(judged(thunder(5), 1));
    EXPECT_FALSE(judged(fireball(0), 1)) << "the server's hero's";
    EXPECT_FALSE(judged(drop(5), 1)) << "for the server alone";
    EXPECT_FALSE(judged(update(CS_ID_BOT_UPDATE, 5), 1)) << "the server's to send";
    EXPECT_TRUE(queued() == 0) << "judged, not taken";
    for (int i = 0; i < NETGAME_FIREBALL_SHARE; i++)
        relayed(fireball(5), 1);
    EXPECT_FALSE(judged(fireball(5), 1)) << "beyond the caster's share";
    netgame_is_server = 0;
    EXPECT_FALSE(judged(thunder(5), 1)) << "a client relays nothing";
}

// The dispatcher on another thread works under the lock beside a main thread
// that frees the slot as the send step does; every fireball lands in the
// queue for the main thread (ThreadSanitizer checks the sharing).
TEST_F(Dispatch, DispatcherOnAnotherThreadQueuesUnderTheLock)
{
    as_server();
    own(1, 2);
    std::thread session([] {
        for (int i = 0; i < NETGAME_FIREBALL_SHARE; i++) {
            Wire w = projectile(CS_ID_UPDATE_FIREBALLS, 2);
            netgame_dispatch(w.bytes, w.length, 1, 2);
            Wire u = update(CS_ID_PLAYER_UPDATE, 2);
            netgame_dispatch(u.bytes, u.length, 1, 2);
        }
    });
    size_t seen = 0;
    for (int i = 0; i < 1000; i++) {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        seen = netgame_world_queue.fireballs.size();
        netgame_update_slots[1].character = -1;   // as the send step frees it
    }
    session.join();
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    EXPECT_GE(netgame_world_queue.fireballs.size(), seen);
    EXPECT_EQ(netgame_world_queue.fireballs.size(), size_t(NETGAME_FIREBALL_SHARE));
}

} // namespace
