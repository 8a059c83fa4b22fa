// What the host relays of its clients' data is its game's to judge: a message
// the host hands to its game goes on to the other players once the game has
// taken it and left it relayable; a message it relays without handing it to
// its game (a MSGTO, a MSG EXCEPT that leaves the host out) goes on when the
// game's relay check lets it. Here the host's game refuses every payload that
// starts with "refuse" and takes the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/net_session.h"
#include "tests/net/session_fixture.h"

namespace {

using namespace net_fixture;

bool refused(const NetDelivery *d)
{
    return d->length >= 6 && std::memcmp(d->payload, "refuse", 6) == 0;
}

// The host's game: records everything handed to it (recorder 0), and keeps
// what it refuses from the other players.
uint8_t judging_game(NetDelivery *d)
{
    if (refused(d))
        d->relay = 0;
    return record_message<0>(d);
}

uint8_t relay_check(const NetDelivery *d) { return refused(d) ? 0 : 1; }

struct RelayVerdict : ::testing::Test {
    SessionGroup group;
    NetSession *host = nullptr;
    NetSession *client[4] = {};

    void SetUp() override
    {
        host = group.host();
        host->on_message = judging_game;
        host->on_relay_check = relay_check;
        for (int i = 1; i <= 3; i++) {
            client[i] = group.join(host, i, ("c" + std::to_string(i)).c_str());
            ASSERT_NE(client[i], nullptr);
        }
        ASSERT_TRUE(wait_until([&] { return host->player_count == 4; }));
    }

    // Client 1 sends `last`; once the host's game has had it, a marker from
    // the host reaches every client behind whatever the host relayed of the
    // messages before it.
    void settle(const std::string &last)
    {
        net_broadcast(client[1], last.data(), nullptr, static_cast<int>(last.size()));
        ASSERT_TRUE(wait_until([&] { return recorders[0].has(last); }));
        const std::string marker = "marker after " + last;
        net_broadcast(host, marker.data(), nullptr, static_cast<int>(marker.size()));
        for (int r = 1; r <= 3; r++)
            ASSERT_TRUE(wait_until([&] { return recorders[r].has(marker); }));
    }
    static std::string with_number(int32_t n, const std::string &data) { return i32(n) + data; }
};

TEST_F(RelayVerdict, ABroadcastGoesOnOnlyOnceTheHostsGameHasTakenIt)
{
    const std::string refuse = "refuse: as another player";
    const std::string take = "take: as its own";
    net_broadcast(client[1], refuse.data(), nullptr, static_cast<int>(refuse.size()));
    net_broadcast(client[1], take.data(), nullptr, static_cast<int>(take.size()));
    settle("last");
    EXPECT_TRUE(recorders[0].has(refuse, 1)) << "the host's game had it";
    for (int r = 1; r <= 3; r++) {
        EXPECT_FALSE(recorders[r].has(refuse)) << "at " << r;
        EXPECT_EQ(recorders[r].count(take), r == 1 ? 0 : 1) << "at " << r;
    }
}

// A message the host's game wants again later goes on once, when taken.
TEST_F(RelayVerdict, AMessageTheGameAsksForAgainGoesOnOnceWhenTaken)
{
    {
        std::lock_guard<std::mutex> g(recorders[0].lock);
        recorders[0].answer = 0;
    }
    const std::string again = "asked for again";
    net_broadcast(client[1], again.data(), nullptr, static_cast<int>(again.size()));
    // Asked for again, it goes behind what came after it.
    ASSERT_TRUE(wait_until([&] { return recorders[0].has(again); }));
    settle("last");
    EXPECT_EQ(recorders[0].count(again), 1);
    EXPECT_EQ(recorders[2].count(again), 1);
    EXPECT_EQ(recorders[3].count(again), 1);
}

TEST_F(RelayVerdict, WhatTheHostRelaysWithoutTakingItGoesOnWhenItsGameLetsIt)
{
    // To player 3 alone (MSGTO).
    net_queue_message(client[1], 0, NET_MSGTO, with_number(3, "refuse: to 3").data(), nullptr, 4 + 12);
    net_queue_message(client[1], 0, NET_MSGTO, with_number(3, "take: to 3").data(), nullptr, 4 + 10);
    // To all but the host (MSG EXCEPT 0), and to all but player 2.
    net_queue_message(client[1], 0, NET_MSG_EXCEPT, with_number(0, "refuse: not 0").data(), nullptr, 4 + 13);
    net_queue_message(client[1], 0, NET_MSG_EXCEPT, with_number(0, "take: not 0").data(), nullptr, 4 + 11);
    net_queue_message(client[1], 0, NET_MSG_EXCEPT, with_number(2, "refuse: not 2").data(), nullptr, 4 + 13);
    net_queue_message(client[1], 0, NET_MSG_EXCEPT, with_number(2, "take: not 2").data(), nullptr, 4 + 11);
    settle("last");

    EXPECT_TRUE(recorders[3].has("take: to 3"));
    EXPECT_FALSE(recorders[2].has("take: to 3"));
    for (int r = 1; r <= 3; r++) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(recorders[r].has("refuse: to 3"));
        EXPECT_FALSE(recorders[r].has("refuse: not 0"));
        EXPECT_FALSE(recorders[r].has("refuse: not 2"));
        EXPECT_TRUE(recorders[r].has("take: not 0"));
        EXPECT_EQ(recorders[r].has("take: not 2"), r != 2);
    }
    // The host's game has only what is for it: MSG EXCEPT 2.
    EXPECT_FALSE(recorders[0].has("take: to 3"));
    EXPECT_FALSE(recorders[0].has("take: not 0"));
    EXPECT_TRUE(recorders[0].has("refuse: not 2"));
    EXPECT_TRUE(recorders[0].has("take: not 2"));
}

// Without a relay check the host relays such messages as they come.
TEST_F(RelayVerdict, WithoutARelayCheckTheHostRelaysUnasked)
{
    host->on_relay_check = nullptr;
    net_queue_message(client[1], 0, NET_MSGTO, with_number(3, "refuse: to 3").data(), nullptr, 4 + 12);
    settle("last");
    EXPECT_TRUE(recorders[3].has("refuse: to 3"));
}

} // namespace
