// What the host lets a client take and break: only what the game's own
// senders could have asked for. A blow breaks a breakable object within the
// hero's reach, a tag an object some tag of the level breaks, a hero takes an
// item or a bubble within its reach; the reach has room for the lag of an
// exchange, measured by how far the hero went between its updates, so that
// an honest client on a slow link is never refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "tests/netgame/captured_game.h"
#include "world/wo_setup.h"
#include "world/wo_triggers.h"

namespace {

using namespace captured_game;

constexpr int16_t kPlayer = 1, kHero = 1;

class RequestChecks : public CapturedGame {
public:
    int32_t crate = -1, door = -1, lamp = -1, item = -1, bubble = -1, wall = -1;

protected:
    void SetUp() override
    {
        CapturedGame::SetUp();
        game_network_mode = 1;
        netgame_is_server = 1;
        add_character({0, 0, 0}, true);    // the host's hero
        add_character({0, 0, 0}, false);   // the client's
        register_hero(kHero, kPlayer);
        crate = add_object({2, 0, 0}, WO_KIND_PLAIN);
        door = add_object({2, 0, 1}, 3 | WO_BLOCKING);
        lamp = add_object({2, 0, -1}, 5);
        item = add_item({1, 0, 1}, 0);
        bubble = add_object({1, 0, -1}, WO_WORD_BUBBLE);
        scene.second_set[bubble]->class_id = 2;
        wall = add_object({3, 0, 0}, WO_KIND_PLAIN);
        // A lever's tag breaks the wall (scene index 7).
        std::fill(std::begin(wo_index_map), std::end(wo_index_map), -1);
        wo_index_map[7] = wall;
        char lever_tags[] = "CASE ACTION:HIT_ADDED 7";
        scene.second_set[door]->tag_text = strdup(lever_tags);   // the mesh frees it
        netgame_snapshot();
        netgame_fixture::players_joined({kPlayer});
    }
    void TearDown() override
    {
        std::fill(std::begin(wo_index_map), std::end(wo_index_map), -1);
        netgame_clock_seconds = kept_clock;
        CapturedGame::TearDown();
    }

    // The host's clock, which the updates below move on.
    double (*kept_clock)() = netgame_clock_seconds;
    static double &now()
    {
        static double seconds = 0.0;
        return seconds;
    }
    static double clock() { return now(); }

    // The client's hero as the host knows it: its updates at the points, in
    // order (the first places it), `apart` seconds after each other.
    static void hero_went(std::initializer_list<Vec3> points, double apart = 1.0)
    {
        netgame_clock_seconds = clock;
        for (const Vec3 &p : points) {
            now() += apart;
            UpdateRecord u;
            u.id = CS_ID_PLAYER_UPDATE;
            u.character = kHero;
            u.position[0] = p.x, u.position[1] = p.y, u.position[2] = p.z;
            uint8_t wire[NETGAME_UPDATE_SIZE];
            receive(wire, netgame_write_update(u, wire), kPlayer);
            receive_id(CS_ID_UPDATE_OK, kPlayer);
            netgame_snapshot();
            EXPECT_TRUE(netgame_send_step());
        }
    }
    // The client asks; true when the host applied it and told every player.
    static bool granted(const ObjectEventRecord &e)
    {
        const size_t told = netgame_object_history.size();
        receive_event(e, kPlayer);
        netgame_frame_sync(-1);
        return netgame_object_history.size() > told;
    }
};

TEST_F(RequestChecks, TheHostTakesOnlyWhatTheGamesOwnSendersAskFor)
{
    struct Row {
        const char *what;
        Vec3 hero;   // where the host last knew the hero
        std::function<ObjectEventRecord(RequestChecks &)> request;
        bool taken;
    };
    const Vec3 beside = {0, 0, 0}, far = {25, 0, 0};
    const Row rows[] = {
        {"a pick-up of an item within reach", beside, [](RequestChecks &t) { return pick_up(t.item, kHero); }, true},
        {"a bubble walked into", beside, [](RequestChecks &t) { return pick_up(t.bubble, kHero); }, true},
        {"a blow at a crate", beside, [](RequestChecks &t) { return break_of(t.crate, kHero); }, true},
        {"a tag's break of what the lever breaks", beside, [](RequestChecks &t) { return break_of(t.wall); }, true},
        {"a pick-up from 25 units away", far, [](RequestChecks &t) { return pick_up(t.item, kHero); }, false},
        {"a bubble from 25 units away", far, [](RequestChecks &t) { return pick_up(t.bubble, kHero); }, false},
        {"a blow at a crate 25 units away", far, [](RequestChecks &t) { return break_of(t.crate, kHero); }, false},
        {"a blow at the door, which no blow breaks", beside, [](RequestChecks &t) { return break_of(t.door, kHero); },
         false},
        {"a blow at the lamp", beside, [](RequestChecks &t) { return break_of(t.lamp, kHero); }, false},
        {"a tag's break of the lamp, which no tag names", beside, [](RequestChecks &t) { return break_of(t.lamp); },
         false},
        {"a pick-up of the door", beside, [](RequestChecks &t) { return pick_up(t.door, kHero); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        hero_went({row.hero});
        EXPECT_EQ(granted(row.request(*this)), row.taken);
    }
}

// A hero on a slow link runs 10 units between two of its updates: the host
// knows it 10 units behind where it asks for an item at the end of its reach.
// The honest request is taken; the same request from a hero that stood still
// is refused.
TEST_F(RequestChecks, AnHonestClientOnASlowLinkIsNeverRefused)
{
    const float reach = NETGAME_TAKE_REACH;
    wo_bodies[item].position = {10.0f + reach, 0, 0};
    hero_went({{-10, 0, 0}, {0, 0, 0}});
    EXPECT_TRUE(granted(pick_up(item, kHero)));

    TearDown();
    SetUp();
    wo_bodies[item].position = {10.0f + reach, 0, 0};
    hero_went({{0, 0, 0}, {0, 0, 0}});
    EXPECT_FALSE(granted(pick_up(item, kHero)));
}

// The room for the lag follows the time between a hero's updates, not what
// they say: a client that reports its hero 61 units away and back within a
// frame's time does not reach from anywhere; the same steps a second apart,
// which a hero could have run, give the room.
TEST_F(RequestChecks, TheRoomForTheLagIsWhatAHeroCanGoBetweenItsUpdates)
{
    const struct {
        const char *what;
        double apart;
        bool taken;
    } rows[] = {
        {"61 units out and back, a frame apart", 1.0 / 60.0, false},
        {"61 units out and back, a second apart", 1.0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        wo_bodies[item].position = {50.0f, 0, 0};
        hero_went({{0, 0, 0}, {61, 0, 0}, {0, 0, 0}}, row.apart);
        EXPECT_EQ(granted(pick_up(item, kHero)), row.taken);
    }
}

} // namespace
