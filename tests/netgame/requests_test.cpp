// A machine's own requests to take an object, and its breaks: a host alone in
// its game takes and breaks as with players, a request that the host refused
// is asked again, one it took never is, and a request waits while an earlier
// one may still move its object to another slot.
#include <gtest/gtest.h>

#include <functional>

#include "characters/character_attacks.h"
#include "characters/character_natives_control.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_joins.h"
#include "tests/netgame/captured_game.h"
#include "world/wo_pickables.h"

namespace {

using namespace captured_game;

class PickUpRequests : public CapturedGame {
protected:
    // The character uses the object nearest to it, as its script's native.
    static void use(CharacterInstance *c)
    {
        current_character = c;
        EXPECT_EQ(char_use_nearest_object(c), 1);
        current_character = nullptr;
    }
    static bool marked(int32_t object) { return (scene.second_set[object]->kind & WO_TAKEN) != 0; }
    static int pick_ups_sent_to_host()
    {
        int n = 0;
        for (const ObjectEventRecord &e : events_sent_to(0))
            n += e.kind == NETGAME_EVENT_PICK_UP;
        return n;
    }
    // A frame of a client's: the snapshot, what its hero does (it uses the
    // object nearest to it `uses` times), the synchronisation.
    static void client_frame(CharacterInstance *hero, int uses)
    {
        netgame_snapshot();
        for (int u = 0; u < uses; u++)
            use(hero);
        netgame_frame_sync(1);
    }
    // The host's answer to the client's update that waits for one: its
    // events, then its acknowledgement; the client's send thread completes
    // the exchange.
    static void answer_to_client(const std::vector<ObjectEventRecord> &events, const std::function<void()> &acknowledge)
    {
        for (const ObjectEventRecord &e : events)
            receive_event(e, 0);
        acknowledge();
        ASSERT_TRUE(netgame_send_step());
        netgame_exchanges++;
    }
    // A frame of the host's: the snapshot, what its characters do, the
    // synchronisation.
    static void server_frame(const std::function<void()> &actions = [] {})
    {
        netgame_snapshot();
        actions();
        netgame_frame_sync(-1);
    }
};

// A host whose game nobody has joined yet breaks and picks up as with
// players: its own requests go into its own event list. A player who joins
// afterwards is sent both events.
TEST_F(PickUpRequests, AHostAloneInItsGameBreaksAndPicksUp)
{
    game_network_mode = 1;
    netgame_is_server = 1;
    player_count() = 1;
    CharacterInstance *hero = add_character({0, 0, 0}, true);
    const int32_t crate = add_object({1, 0, 0}, WO_KIND_PLAIN);
    char crate_tags[] = "INIT:GOLD";
    scene.second_set[crate]->tag_text = strdup(crate_tags);   // the mesh frees it

    // A blow breaks the crate (a bare mesh: only its gold comes out).
    hero->self.State = CHAR_HIT;
    hero->anim_frame = 3;
    hero->self.Mode = 0;
    hero->commanded = -1;
    hero->added_at_change = crate;
    server_frame([&] { char_attack_launch(hero); });
    ASSERT_EQ(netgame_object_history.size(), 1u) << "the break was not applied";
    ASSERT_EQ(kinds_of_objects(), (std::vector<int32_t>{-1, 1}));
    const int32_t gold = 1;

    // The gold is still falling when the frame applies the request: refused,
    // and asked again once it rests.
    server_frame([&] {
        wo_bodies[gold].at_rest = 1;
        use(hero);
        EXPECT_TRUE(marked(gold));
        wo_bodies[gold].at_rest = 0;
    });
    EXPECT_EQ(scene.second_count, 2);
    EXPECT_FALSE(marked(gold)) << "the refused request left its mark";
    wo_bodies[gold].at_rest = 1;
    server_frame([&] { use(hero); });
    EXPECT_EQ(scene.second_count, 1);
    EXPECT_EQ(hero->carried[1], 1);
    EXPECT_EQ(netgame_object_history.size(), 2u);

    // A player joins: the history is its part of the game.
    player_count() = 2;
    netgame_snapshot();   // as the next frame begins
    {
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_answer_new_player_locked(1);
    }
    const std::vector<ObjectEventRecord> events = events_sent_to(1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, NETGAME_EVENT_BREAK);
    EXPECT_EQ(events[0].object, crate);
    EXPECT_EQ(events[1].kind, NETGAME_EVENT_PICK_UP);
    EXPECT_EQ(events[1].object, gold);
}

// The host answers a player only once the events that the player sent
// before its update have been applied: the answer brings what became of
// them, a pick-up it took before the end of the answer, and nothing for one
// it refused.
TEST_F(PickUpRequests, TheHostAnswersAPlayerWithWhatBecameOfItsRequests)
{
    struct Case {
        const char *what;
        bool moving;
    } cases[] = {{"resting: taken", false}, {"still moving: refused", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        netgame_state_reset();
        netgame_test_free_world_objects();
        sent().clear();
        netgame_is_server = 1;
        if (character_count == 0) {
            add_character({10, 0, 0}, true);
            add_character({0, 0, 0}, false);
        }
        register_hero(1, 1);
        const int32_t item = add_item({0, 0, 0}, 0);
        wo_bodies[item].at_rest = k.moving ? 0 : 1;
        netgame_snapshot();
        netgame_fixture::players_joined({1});   // it asked for the game
        sent().clear();

        receive_event(pick_up(item, 1), 1);
        UpdateRecord u;
        u.character = 1;
        uint8_t wire[NETGAME_UPDATE_SIZE];
        receive(wire, netgame_write_update(u, wire), 1);
        receive_id(CS_ID_UPDATE_OK, 1);
        ASSERT_TRUE(netgame_send_step());
        EXPECT_TRUE(ids_sent_to(1).empty()) << "answered before the request was applied";

        netgame_frame_sync(-1);
        EXPECT_EQ(scene.second_count, k.moving ? 1 : 0);
        // The answer waits for the snapshot that holds what became of it.
        netgame_snapshot();
        ASSERT_TRUE(netgame_send_step());
        const std::vector<int32_t> ids = ids_sent_to(1);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.back(), CS_ID_UPDATE_OK);
        EXPECT_EQ(events_sent_to(1).size(), k.moving ? 0u : 1u);
        EXPECT_EQ(netgame_update_slots[1].character, -1);
    }
}

// A client's request is over when its object goes; one whose object is still
// there once a whole answer has come that the host sent after the request
// reached it was refused, and the object may be asked for again. Never
// before: an answer may have been on its way before the request, or bring
// only a part of the events due.
TEST_F(PickUpRequests, AClientAsksAgainOnlyOnceTheHostIsKnownToHaveRefused)
{
    game_network_mode = -1;
    netgame_is_client = 1;
    add_character({10, 0, 0}, false);   // the host's hero
    CharacterInstance *hero = add_character({0, 0, 0}, true);
    netgame_thread_mode = 1;
    const int32_t item = add_item({0, 0, 0}, 0);
    const int32_t other = add_object({5, 0, 0});

    auto frame = [&](int uses) { client_frame(hero, uses); };
    // The acknowledgement says whether older changes are still due.
    auto answer = [](const std::vector<ObjectEventRecord> &events, bool more_due = false) {
        answer_to_client(events, [more_due] {
            const int32_t more[1] = {more_due ? 1 : 0};
            uint8_t wire[8];
            receive(wire, netgame_write_update_ok(more, 1, wire), 0);
        });
    };
    frame(0);   // update 1 goes out
    frame(2);
    // The request waits for the client's next update, and goes right behind it.
    EXPECT_EQ(pick_ups_sent_to_host(), 0);
    EXPECT_TRUE(marked(item)) << "the frame took the request's mark off";
    answer({});
    frame(1);   // update 2, and the request
    EXPECT_EQ(pick_ups_sent_to_host(), 1);
    EXPECT_TRUE(marked(item));

    // The answer to update 2 may have left before the request came.
    answer({});
    frame(1);   // update 3
    EXPECT_TRUE(marked(item));
    // The answer to update 3 holds a part of the events due: more may come.
    answer(std::vector<ObjectEventRecord>(NETGAME_EVENTS_PER_ANSWER, break_of(other)), true);
    frame(1);   // update 4
    EXPECT_TRUE(marked(item));
    EXPECT_EQ(pick_ups_sent_to_host(), 1);
    // Everything due came, without the pick-up: refused.
    answer({});
    frame(0);
    EXPECT_FALSE(marked(item));
    frame(1);   // asked again, behind the next update
    answer({});
    frame(1);
    EXPECT_EQ(pick_ups_sent_to_host(), 2);

    // Taken: never asked a third time.
    answer({pick_up(item, 1)});
    frame(1);
    EXPECT_EQ(hero->carried[0], 1);
    EXPECT_EQ(kinds_of_objects(), (std::vector<int32_t>{-1}));
    EXPECT_EQ(pick_ups_sent_to_host(), 2);
}

// A host built to the formats alone acknowledges with the bare id and may
// answer before its frame has applied a request: its answers decide nothing,
// and the client asks once, however many come. The host's pick-up for the
// hero answers the request, whatever it took (such a host takes what lies in
// the slot by then): the item still here may then be asked for again.
TEST_F(PickUpRequests, AClientOfAHostThatSaysNothingOfWhatIsDueAsksOnceUntilItsPickUpComes)
{
    game_network_mode = -1;
    netgame_is_client = 1;
    add_character({10, 0, 0}, false);   // the host's hero
    CharacterInstance *hero = add_character({0, 0, 0}, true);
    netgame_thread_mode = 1;
    const int32_t other = add_item({30, 0, 0}, 1);   // beyond the hero's reach
    const int32_t item = add_item({0, 0, 0}, 0);
    {
        // As the start leaves them: no move has reached any body.
        std::lock_guard<std::recursive_mutex> g(netgame_lock);
        netgame_forget_moves_locked();
    }
    auto frame = [&](int uses) { client_frame(hero, uses); };
    auto bare_answer = [](const std::vector<ObjectEventRecord> &events) {
        answer_to_client(events, [] { receive_id(CS_ID_UPDATE_OK, 0); });
    };
    frame(0);
    frame(1);
    bare_answer({});
    frame(1);   // the request goes behind the update
    ASSERT_EQ(pick_ups_sent_to_host(), 1);
    for (int k = 0; k < 5; k++) {
        bare_answer({});
        frame(1);
    }
    EXPECT_TRUE(marked(item));
    EXPECT_EQ(pick_ups_sent_to_host(), 1) << "an answer was taken for a refusal";

    // The host's frame took the other item for the hero (what lay in the
    // slot by then): the request is over.
    bare_answer({pick_up(other, 1)});
    frame(0);
    EXPECT_EQ(hero->carried[1], 1);
    EXPECT_FALSE(marked(0)) << "the answered request kept its mark";
    frame(1);
    bare_answer({});
    frame(0);
    EXPECT_EQ(pick_ups_sent_to_host(), 2);
    // Taken this time.
    bare_answer({pick_up(0, 1)});
    frame(1);
    EXPECT_EQ(hero->carried[0], 1);
    EXPECT_EQ(scene.second_count, 0);
    EXPECT_EQ(netgame_requests_waiting(), 0);
    EXPECT_EQ(pick_ups_sent_to_host(), 2);
}

// Taking an object moves the ones above it down a slot, so a request waits
// while an earlier one may still take an object at or below its slot, and
// then names its object where it has gone. On the host, which takes both
// objects in turn, and on a client, which sends its requests behind its
// updates, the second once the first is taken.
TEST_F(PickUpRequests, ARequestWaitsWhileAnEarlierOneMayMoveItsObject)
{
    struct Case {
        const char *what;
        int32_t mode;
    } cases[] = {{"host", 1}, {"client", -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        netgame_state_reset();
        netgame_test_free_world_objects();
        sent().clear();
        game_network_mode = k.mode;
        netgame_is_server = k.mode > 0;
        netgame_is_client = k.mode < 0;
        player_count() = k.mode > 0 ? 1 : 2;
        if (character_count == 0)
            add_character({0, 0, 0}, true);
        CharacterInstance *hero = character_instances[0];
        hero->carried[0] = hero->carried[1] = hero->carried[2] = 0;
        // The key, the gold and the gem, in that order.
        for (int32_t t = 0; t < 3; t++)
            add_item({0, 0, float(t)}, t);
        netgame_thread_mode = k.mode > 0 ? -1 : 0;
        netgame_exchanges = netgame_exchanges_sent = 0;
        netgame_snapshot();
        wo_ask_to_take(1, hero);
        wo_ask_to_take(0, hero);   // below the first: goes with it
        wo_ask_to_take(2, hero);   // above it: waits
        EXPECT_TRUE(marked(0) && marked(1) && marked(2));
        // The host's answer to the client's update: the host took both
        // objects; its acknowledgement completes the exchange.
        auto answer = [] {
            receive_event(pick_up(1, 0), 0);
            receive_event(pick_up(0, 0), 0);
            receive_id(CS_ID_UPDATE_OK, 0);
            ASSERT_TRUE(netgame_send_step());
            netgame_exchanges++;
        };
        netgame_frame_sync(k.mode > 0 ? -1 : 0);
        if (k.mode < 0) {
            std::vector<ObjectEventRecord> asked = events_sent_to(0);
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[0].object, 1);
            EXPECT_EQ(asked[1].object, 0);
            answer();
            netgame_snapshot();
            netgame_frame_sync(0);
        }
        EXPECT_EQ(kinds_of_objects(), (std::vector<int32_t>{2}));
        EXPECT_TRUE(marked(0));
        if (k.mode < 0) {
            std::vector<ObjectEventRecord> asked = events_sent_to(0);
            ASSERT_EQ(asked.size(), 3u);
            EXPECT_EQ(asked[2].object, 0) << "the gem, now in slot 0";
            receive_event(pick_up(0, 0), 0);
        }
        netgame_snapshot();
        netgame_frame_sync(k.mode > 0 ? -1 : 0);
        EXPECT_EQ(scene.second_count, 0);
        EXPECT_EQ(hero->carried[0], 1);
        EXPECT_EQ(hero->carried[1], 1);
        EXPECT_EQ(hero->carried[2], 1);
        EXPECT_EQ(netgame_requests_waiting(), 0);
    }
}

} // namespace
