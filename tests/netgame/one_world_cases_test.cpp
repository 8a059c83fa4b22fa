// One world on every machine, case by case: the orders of events, drops,
// joins and departures that left honest machines holding different worlds,
// each played out on the machines of one process and checked once the
// traffic has settled; and the pick-up's message box, shown only on the
// machine of the player whose hero picked the item up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "characters/character_update.h"
#include "netgame/netgame_changes.h"
#include "netgame/netgame_history.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_messages.h"
#include "tests/netgame/one_world_fixture.h"
#include "world/wo_pickables.h"

namespace {

using one_world::RandomGame;
using game_machines::Machine;

// The harness level's objects and characters.
constexpr int32_t kCrate = 0, kItem = 5, kHero = 0, kBot = 1;

class OneWorldCases : public OneWorldLevel {};

// A game of a host and `clients` clients that have joined, whose characters
// do only what a case tells them.
struct Scripted {
    one_world::Draws draws{1};
    RandomGame game;
    explicit Scripted(const one_world::Level &level, int clients) : game(level, draws)
    {
        game.bots = 1;
        game.acting = false;
        game.quick_leavers = 0;   // a case's joiners leave only when it says
        game.start(0);
        // One at a time: each client's hero takes its index once the one
        // before has its own.
        for (int k = 0; k < clients; k++) {
            game.join();
            game.settle();
        }
    }
    Machine &host() { return game.game.host(); }
    Machine &client(int k) { return *game.game.machines[static_cast<size_t>(k)]; }
    // A client's exchange: its frame sends its update, which reaches the host.
    void client_asks(Machine &m)
    {
        game.frame(m);
        while (!m.to_host.empty())
            game.game.deliver_to_host(m);
    }
    // Whether a request to take an object is on its way to the host.
    static bool request_on_the_way(const Machine &m)
    {
        for (const game_machines::Packet &p : m.to_host) {
            int32_t id = 0;
            if (p.bytes.size() == NETGAME_OBJECT_EVENT_SIZE)
                std::memcpy(&id, p.bytes.data(), sizeof id);
            if (id == CS_ID_OBJECT_UPDATE && p.bytes[4] == NETGAME_EVENT_PICK_UP)
                return true;
        }
        return false;
    }
    // The client's character asks for the object. The request goes right
    // behind the client's next update: the client's frames go on, and the
    // host answers its updates, until it has gone; the update and the request
    // reach the host, which has not yet answered that update.
    void client_picks_up(Machine &m, int32_t character, int32_t object)
    {
        game.pick_up(m, character, object);
        for (int round = 0; round < 20 && !request_on_the_way(m); round++) {
            game.send_turn(m);
            game.frame(m);
            if (request_on_the_way(m))
                break;
            while (!m.to_host.empty())
                game.game.deliver_to_host(m);
            game.frame_body(host());
            game.send_turn(host());
            game.frame_sync(host());
            while (!m.from_host.empty())
                game.game.deliver_from_host(m);
        }
        EXPECT_TRUE(request_on_the_way(m)) << "the client never sent its request";
        while (!m.to_host.empty())
            game.game.deliver_to_host(m);
    }
    // The host's frame with what its characters do in it.
    void host_frame(const std::function<void()> &actions)
    {
        game.frame_body(host(), actions);
        game.frame_sync(host());
    }
    // The host answers (the next frame's snapshot holds what it applied) and
    // the answer reaches the client whole.
    void host_answers(Machine &m)
    {
        game.frame_body(host());
        game.send_turn(host());
        game.frame_sync(host());
        while (!m.from_host.empty())
            game.game.deliver_from_host(m);
    }
    // The test puts items into a character's bag on the machine that plays
    // it, and counts them as brought into the game.
    void give(Machine &m, int32_t character, int kind, int n)
    {
        game.game.on(m, [&] { character_instances[character]->carried[kind] += n; });
        game.items_brought += n;
    }
    // A joiner whose answer has come and whose registration is on its way
    // to the host, not yet delivered.
    Machine &registered_joiner(bool format_only = false)
    {
        Machine &j = *game.join();
        j.format_only = format_only;
        while (!j.to_host.empty())
            game.game.deliver_to_host(j);
        while (!j.from_host.empty())
            game.game.deliver_from_host(j);
        game.finish_joins();
        return j;
    }
    // A joiner that has taken the host's answer to its join as whole before
    // the answer's last message, its acknowledgement, came (the end of the
    // join comes just before it), and has registered its hero.
    Machine &joiner_acknowledged_late()
    {
        Machine &j = *game.join();
        while (!j.to_host.empty())
            game.game.deliver_to_host(j);
        while (j.from_host.size() > 1)
            game.game.deliver_from_host(j);
        game.finish_joins();
        int32_t last = 0;
        std::memcpy(&last, j.from_host.front().bytes.data(), sizeof last);
        EXPECT_EQ(last, CS_ID_UPDATE_OK) << "the answer to a join ends with an acknowledgement";
        game.game.deliver_from_host(j);
        while (!j.to_host.empty())
            game.game.deliver_to_host(j);
        host_frame(nullptr);
        return j;
    }
    // The slot of the level's bubble on the machine.
    int32_t bubble_slot(Machine &m)
    {
        int32_t slot = -1;
        game.game.on(m, [&] {
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && std::string(scene.second_set[i]->name) == "BUBBLE")
                    slot = i;
        });
        return slot;
    }
    // What the host's character carries of a kind.
    int32_t bag_of(int32_t character, int kind)
    {
        int32_t n = 0;
        game.game.on(host(), [&] { n = character_instances[character]->carried[kind]; });
        return n;
    }
    // The client sends the host a message of its own making.
    void client_sends(Machine &m, const uint8_t *bytes, size_t length)
    {
        game.game.on(m, [&] { netgame_transport.send_to(0, bytes, static_cast<int>(length)); });
    }
    // The differences once the traffic has settled (the game goes on).
    std::string check()
    {
        return game.settled_report();
    }
};

// The host's physics moves the crate (it slides, then rests): no message
// says so but the moves of the host's answers.
void host_slides_the_crate(Scripted &s, float by)
{
    s.host_frame([&] {
        wo_bodies[kCrate].position.x += by;
        scene.second_set[kCrate]->position = wo_bodies[kCrate].position;
    });
}

struct Case {
    const char *what;
    int clients;
    std::function<void(Scripted &)> play;
};

ObjectEventRecord pick_up_of(int32_t object, int32_t character)
{
    ObjectEventRecord e;
    e.kind = NETGAME_EVENT_PICK_UP;
    e.object = static_cast<int16_t>(object);
    e.character = static_cast<int16_t>(character);
    return e;
}

// The bot's bag, and the hero next to the crate and the items.
void give_the_bot_a_bag(Scripted &s)
{
    s.game.game.on(s.host(), [&] {
        int32_t *bag = character_instances[kBot]->carried;
        s.game.items_brought += (1 - bag[0]) + (2 - bag[2]);
        bag[0] = 1;
        bag[2] = 2;
    });
    s.game.settle();   // every machine knows what it carries
}

// Whether the message is the break of the object.
bool break_of(const game_machines::Packet &p, int32_t object)
{
    auto read = std::make_unique<NetgameMessage>();
    return netgame_read_message(p.bytes.data(), p.bytes.size(), read.get(), nullptr) &&
           read->id == CS_ID_OBJECT_UPDATE && read->object_event.kind == NETGAME_EVENT_BREAK &&
           read->object_event.object == object;
}

// The host answers the client, whose frame comes between the messages that
// reach it before the object's break (its place among them) and the break:
// in that frame its hero pushes the object, which its own physics moves.
void answer_with_a_push_before_the_break(Scripted &s, Machine &c, int32_t object)
{
    s.game.frame_body(s.host());
    s.game.send_turn(s.host());
    s.game.frame_sync(s.host());
    bool split = false;
    while (!c.from_host.empty()) {
        if (!split && break_of(c.from_host.front(), object)) {
            split = true;
            s.game.frame_body(c, [&] { s.game.push(c, c.hero, object); });
            s.game.frame_sync(c);
        }
        s.game.game.deliver_from_host(c);
    }
    EXPECT_TRUE(split) << "the answer brought no break";
}

TEST_F(OneWorldCases, EveryMachineEndsWithTheHostsWorld)
{
    const Case cases[] = {
        {"the bot dies in one host frame, the crate with gold breaks in the next, one answer brings both", 1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             Machine &c = s.client(1);
             s.client_asks(c);
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.host_frame([&] { s.game.strike(s.host(), kHero, kCrate); });
             s.host_answers(c);
         }},
        {"an answer leaves between the bot's death and the frame sync that applies the break before it", 1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             Machine &c = s.client(1);
             s.client_asks(c);
             s.game.frame_body(s.host(), [&] {
                 s.game.strike(s.host(), kHero, kCrate);
                 s.game.kill(s.host(), kBot);
             });
             s.game.send_turn(s.host());
             s.game.frame_sync(s.host());
         }},
        {"a player leaves in the frame in which the host's characters break the crate and die", 2,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             s.game.frame_body(s.host(), [&] {
                 s.game.strike(s.host(), kHero, kCrate);
                 s.game.kill(s.host(), kBot);
             });
             s.game.leave(s.client(2));
             s.game.frame_sync(s.host());
         }},
        {"the host's hero picks up an item and dies within one answer", 1,
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.client_asks(c);
             s.host_frame([&] { s.game.pick_up(s.host(), kHero, kItem); });
             s.host_frame([&] { s.game.kill(s.host(), kHero); });
             s.host_answers(c);
             // The client's send thread completes the exchange before its
             // next frame.
             s.game.send_turn(c);
         }},
        {"a client joins after the bot dropped its bag", 1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.game.settle();
             s.game.join();
         }},
        {"a client joins after a player who broke the crate and took an item has left", 2,
         [](Scripted &s) {
             // The other client stays: the joiner's hero takes a new index.
             Machine &c = s.client(1);
             s.game.strike(c, c.hero, kCrate);
             s.game.pick_up(c, c.hero, kItem);
             s.game.settle();
             s.game.leave(c);
             s.game.settle();
             s.game.join();
         }},
        {"the host's physics slides the crate away and its hero breaks it from where it stood before an answer "
         "tells the client; a client joins after",
         1,
         [](Scripted &s) {
             // The client's crate still lies where it stood, and a joiner's
             // where the level put it: each breaks it as the host's lay, not
             // struck from its own centre (which no plane cuts).
             Vec3 stood{};
             s.game.game.on(s.host(), [&] { stood = wo_bodies[kCrate].position; });
             host_slides_the_crate(s, 1.0f);
             s.host_frame([&] { character_instances[kHero]->self.Coo = stood; });
             s.host_frame([&] { s.game.strike(s.host(), kHero, kCrate); });
             s.game.settle();
             s.game.join();
         }},
        {"a client's hero pushes the crate, which its own physics carries farther than the host's, and the host's "
         "hero breaks the crate from where the client's copy lies",
         1,
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.game.frame_body(c, [&] { s.game.push(c, c.hero, kCrate); });
             s.game.frame_sync(c);
             s.client_asks(c);
             Vec3 copy{};
             s.game.game.on(c, [&] { copy = wo_bodies[kCrate].position; });
             s.host_frame([&] { character_instances[kHero]->self.Coo = copy; });
             s.host_frame([&] { s.game.strike(s.host(), kHero, kCrate); });
         }},
        {"the host's hero strikes the crate from its centre, which leaves it whole; the client's hero pushes its "
         "copy in the frame in which the crate's place arrives, and the break comes in the next",
         1,
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.client_asks(c);
             Vec3 at{};
             s.game.game.on(s.host(), [&] { at = wo_bodies[kCrate].position; });
             s.host_frame([&] { character_instances[kHero]->self.Coo = at; });
             s.host_frame([&] { s.game.strike(s.host(), kHero, kCrate); });
             answer_with_a_push_before_the_break(s, c, kCrate);
         }},
        {"a player leaves and a newcomer's hero takes its index", 2,
         [](Scripted &s) {
             s.game.leave(s.client(2));
             // Gone everywhere, before anybody takes its place.
             const std::string departed = s.check();
             s.game.join();
             s.game.note(departed.empty() ? "the departure left one world" : "after the departure:\n" + departed);
             EXPECT_EQ(departed, "");
         }},
        {"the first of three players leaves: the heroes above its own keep their indices", 3,
         [](Scripted &s) {
             Machine &first = s.client(1);
             s.game.pick_up(first, first.hero, kItem);
             s.game.settle();
             s.game.leave(first);
             const std::string departed = s.check();
             s.game.note(departed.empty() ? "the departure left one world" : "after the departure:\n" + departed);
             EXPECT_EQ(departed, "");
             s.game.join();
         }},
        {"a player leaves right after its hero's death, the others play on", 2,
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.game.pick_up(c, c.hero, kItem);
             s.game.settle();
             s.game.kill(c, c.hero);
             s.game.leave(c);
         }},
        {"the host's bot picks up an item and dies in one host frame", 1,
         [](Scripted &s) {
             s.host_frame([&] {
                 s.game.pick_up(s.host(), kBot, kItem);
                 s.game.kill(s.host(), kBot);
             });
         }},
        {"a client's hero is granted an item and dies before the pick-up reaches its machine", 1,
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.client_picks_up(c, c.hero, kItem);
             s.host_frame(nullptr);
             s.game.kill(c, c.hero);
             while (!c.to_host.empty())
                 s.game.game.deliver_to_host(c);
             s.host_frame(nullptr);
         }},
        {"a joiner's hero is granted an item; the player leaves after an update of its hero made before the pick-up "
         "reached its machine, while its join's acknowledgement came after the join's end",
         0,
         [](Scripted &s) {
             Machine &j = s.joiner_acknowledged_late();
             s.client_picks_up(j, j.hero, kItem);
             s.host_frame(nullptr);   // grants the item
             s.game.frame_body(s.host());
             s.game.send_turn(s.host());   // answers: the pick-up is on its way
             s.game.frame_sync(s.host());
             // The client's next frame, before that answer has come: it has
             // had no answer to its update and sends no other.
             s.game.send_turn(j);
             const size_t before = j.to_host.size();
             s.game.frame(j);
             EXPECT_EQ(j.to_host.size(), before) << "an update before the answer to the last one";
             s.client_asks(j);
             s.game.frame_body(s.host());
             s.game.send_turn(s.host());
             s.game.frame_sync(s.host());
             s.game.leave(j);
         }},
        {"the host's hero walks into the bubble in the frame whose list holds a client's pick-up below it", 1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.game.settle();   // the bot's items lie above the bubble
             Machine &c = s.client(1);
             s.client_picks_up(c, c.hero, kItem);
             const int32_t bubble = s.bubble_slot(s.host());
             ASSERT_GT(bubble, kItem);
             s.host_frame([&] {
                 CharacterInstance *was = current_character;
                 s.game.note("host: character " + std::to_string(kHero) + " walks into " +
                             one_world::object_line(bubble));
                 current_character = character_instances[kHero];
                 wo_collect(bubble);
                 current_character = was;
             });
             s.game.settle();
             EXPECT_EQ(s.bag_of(kHero, 0) + s.bag_of(kHero, 1), 0) << "the hero took an item it never walked into";
             EXPECT_EQ(s.bag_of(kHero, 2), 1) << "the hero took the bubble's gem";
         }},
        {"the host's hero picks up an item in the frame whose list holds a drop that makes room below it", 2,
         [](Scripted &s) {
             netgame_drop_room = 140;
             Machine &a = s.client(1), &b = s.client(2);
             s.give(a, a.hero, 0, 1);
             s.game.settle();
             s.game.kill(a, a.hero);
             s.game.settle();
             s.game.leave(a);   // its key is nobody's now
             s.give(s.host(), kBot, 1, 1 - s.bag_of(kBot, 1));
             s.give(s.host(), kBot, 2, 12 - s.bag_of(kBot, 2));
             s.give(s.host(), kBot, 0, -s.bag_of(kBot, 0));
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.give(b, b.hero, 0, 1);
             s.game.settle();   // the key, then the bot's gold and twelve gems
             // Full: the next drop takes the key out of the world first.
             netgame_drop_room = 14;   // a client's share: 1
             s.game.game.on(b, [&] { char_drop_carried(character_instances[b.hero]); });
             while (!b.to_host.empty())
                 s.game.game.deliver_to_host(b);
             int32_t gold = -1;
             s.host_frame([&] {
                 for (int32_t i = 0; i < scene.second_count && gold < 0; i++)
                     if (wo_dropped_mark(i) == kBot && scene.second_set[i]->class_id == 1)
                         gold = i;
                 ASSERT_GT(gold, 0);
                 ASSERT_EQ(wo_dropped_mark(gold - 1), WO_DROPPED_BY_NOBODY);
                 s.game.pick_up(s.host(), kHero, gold);
             });
             s.game.settle();
             EXPECT_EQ(s.bag_of(kHero, 1), 1) << "the hero took the gold it asked for";
             EXPECT_EQ(s.bag_of(kHero, 2), 0) << "the hero took no gem";
         }},
        {"a player registers and leaves before the host has applied its registration", 1,
         [](Scripted &s) {
             int32_t before = 0, after = 0;
             s.game.game.on(s.host(), [&] { before = character_count; });
             Machine &j = s.registered_joiner();
             s.game.leave(j);
             s.host_frame(nullptr);
             s.game.game.on(s.host(), [&] { after = character_count; });
             EXPECT_EQ(after, before) << "no hero of nobody";
         }},
        {"a player registers, drops 255 of every kind and leaves before the host has applied its registration", 1,
         [](Scripted &s) {
             Machine &j = s.registered_joiner();
             DropRecord d;
             d.character = j.hero;
             d.described = true;
             d.player = 1;
             std::fill(std::begin(d.carried), std::end(d.carried), 255);
             uint8_t wire[NETGAME_DROP_SIZE];
             s.client_sends(j, wire, netgame_write_drop(d, wire));
             s.game.leave(j);
             s.host_frame(nullptr);
         }},
        {"a departed player's drop meets a full world that holds fewer items of players who left than it drops", 3,
         [](Scripted &s) {
             netgame_drop_room = 140;   // the host's 70, a client's 10
             Machine &a = s.client(1), &b = s.client(2);
             s.give(s.host(), kBot, 1, 13);
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.give(a, a.hero, 0, 1);
             s.game.settle();
             s.game.kill(a, a.hero);
             s.game.leave(a);
             s.game.settle();   // 13 of the host's and 1 of nobody's
             s.give(b, b.hero, 0, 1);
             s.give(b, b.hero, 2, 1);
             s.game.settle();
             netgame_drop_room = 14;   // full: the host's 7, a client's 1
             s.game.kill(b, b.hero);
             s.game.leave(b);
         }},
        {"two peers built to the formats alone ask for the game together", 0,
         [](Scripted &s) {
             Machine &first = *s.game.join(), &second = *s.game.join();
             first.format_only = second.format_only = true;
             s.game.settle();
             int32_t count = 0;
             s.game.game.on(s.host(), [&] { count = character_count; });
             EXPECT_EQ(count, 4) << "the host's two characters and both heroes";
             EXPECT_NE(first.hero, second.hero);
         }},
        {"a client describes a drop of kinds its hero never carried, at the level box's corner", 1,
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.give(c, c.hero, 0, 1);
             s.game.settle();
             DropRecord d;
             d.character = c.hero;
             d.described = true;
             d.player = 1;
             for (int k = 1; k < NETGAME_CARRIED_KINDS; k++)
                 d.carried[k] = 255;
             uint8_t wire[NETGAME_DROP_SIZE];
             s.client_sends(c, wire, netgame_write_drop(d, wire));
             s.game.settle();
             // The one key the hero carried, where the host knew the hero.
             s.game.game.on(s.host(), [&] {
                 const Vec3 hero = character_snapshots[c.hero].self.Coo;
                 int32_t dropped = 0;
                 for (int32_t i = 0; i < scene.second_count; i++) {
                     if (wo_dropped_mark(i) == -1)
                         continue;
                     dropped++;
                     EXPECT_EQ(scene.second_set[i]->class_id, 0);
                     EXPECT_NEAR(scene.second_set[i]->position.x, hero.x, 0.1f);
                     EXPECT_NEAR(scene.second_set[i]->position.z, hero.z, 0.1f);
                 }
                 EXPECT_EQ(dropped, 1);
             });
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Scripted s(level, k.clients);
        k.play(s);
        EXPECT_EQ(s.check(), "");
        netgame_drop_room = NETGAME_DROPPED_IN_ALL;
    }
}

// The character walks into the bubble in slot `bubble` of the machine.
void walks_into(Scripted &s, Machine &m, int32_t character, int32_t bubble)
{
    s.game.game.on(m, [&] {
        s.game.note(m.name + ": character " + std::to_string(character) + " walks into " +
                    one_world::object_line(bubble));
        CharacterInstance *was = current_character;
        current_character = character_instances[character];
        wo_collect(bubble);
        current_character = was;
    });
}

// The client's exchange is done: its update has been answered and the
// answer applied, so that its next frame sends an update made with all the
// host has sent it.
void exchange_done(Scripted &s, Machine &c)
{
    s.client_asks(c);
    s.host_answers(c);
    s.game.send_turn(c);
}

// What a character carries, on the host, by kind.
std::vector<int32_t> bag_on_host(Scripted &s, int32_t character)
{
    std::vector<int32_t> bag;
    for (int k = 0; k < 3; k++)
        bag.push_back(s.bag_of(character, k));
    return bag;
}

// A client's pick-up names its object by slot, in the table as its player
// knew it; the host's table may have changed since (its hero took that
// object, or one below it and the last object moved into the hole, then a
// drop put new items at the end). The host takes the object the player saw
// in that slot, wherever it lies now, and nothing when it is gone; when it
// cannot tell which object the player saw there (a peer built to the formats
// alone asks at any time, and may or may not have applied the answer the
// host sent since its update), it takes nothing.
TEST_F(OneWorldCases, APickUpTakesTheObjectItsPlayerSawInTheSlot)
{
    struct PickCase {
        const char *what;
        int clients;
        std::function<void(Scripted &)> play;
    } cases[] = {
        {"the host's hero takes the bubble, with items above it; a client's hero then walks into its copy", 1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.game.settle();   // the bot's items lie above the bubble
             Machine &c = s.client(1);
             const int32_t bubble = s.bubble_slot(c);
             ASSERT_EQ(s.bubble_slot(s.host()), bubble);
             exchange_done(s, c);
             s.host_frame([&] { walks_into(s, s.host(), kHero, bubble); });
             // The host's answer with its pick-up has not reached the client.
             s.game.frame_body(c, [&] { walks_into(s, c, c.hero, bubble); });
             s.game.frame_sync(c);
             while (!c.to_host.empty())
                 s.game.game.deliver_to_host(c);
             s.host_frame(nullptr);
             s.game.settle();
             EXPECT_EQ(bag_on_host(s, c.hero), (std::vector<int32_t>{0, 0, 0}))
                 << "the client's hero took what it never walked into";
             EXPECT_EQ(bag_on_host(s, kHero)[2], 1) << "the host's hero has the bubble's gem";
         }},
        {"the host's hero takes an item, the items above it move down a slot and a drop fills the last slot; a "
         "client's hero then asks for the last item where it lay",
         1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);   // a key and two gems
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.give(s.host(), kHero, 1, 1 - s.bag_of(kHero, 1));
             s.game.settle();
             Machine &c = s.client(1);
             int32_t last = -1;
             s.game.game.on(c, [&] { last = scene.second_count - 1; });
             ASSERT_EQ(s.game.game.machines.size(), 2u);
             exchange_done(s, c);
             s.host_frame([&] { s.game.pick_up(s.host(), kHero, kItem); });   // the last gem moves down
             s.host_frame([&] { char_drop_carried(character_instances[kHero]); });   // its key and gold
             c.asked_to_pick_up = true;
             s.game.frame_body(c, [&] { s.game.pick_up(c, c.hero, last); });
             s.game.frame_sync(c);
             while (!c.to_host.empty())
                 s.game.game.deliver_to_host(c);
             s.host_frame(nullptr);
             s.game.settle();
             EXPECT_EQ(bag_on_host(s, c.hero), (std::vector<int32_t>{0, 0, 1})) << "the gem it asked for, and no other";
         }},
        {"a peer built to the formats alone asks for an item in a slot that the answer on its way changes, and for "
         "one in a slot it leaves as it was",
         1,
         [](Scripted &s) {
             give_the_bot_a_bag(s);
             s.give(s.host(), kBot, 1, -s.bag_of(kBot, 1));
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             s.game.settle();   // the bot's key, then its gems, above the level's items
             Machine &c = s.client(1);
             c.asked_to_pick_up = true;
             const int32_t key = s.bubble_slot(s.host()) + 1;
             s.client_asks(c);
             // The host's hero takes the bot's key (the gems move down a
             // slot), and the answer saying so is on its way.
             s.host_frame([&] { s.game.pick_up(s.host(), kHero, key); });
             s.game.frame_body(s.host());
             s.game.send_turn(s.host());
             s.game.frame_sync(s.host());
             ASSERT_FALSE(c.from_host.empty());
             auto asks = [&](int32_t object) {
                 s.game.note(c.name + ": its hero asks for " + one_world::object_line(object) + " on its own");
                 uint8_t wire[NETGAME_OBJECT_EVENT_SIZE];
                 s.client_sends(c, wire, netgame_write_object_event(pick_up_of(object, c.hero), wire));
                 while (!c.to_host.empty())
                     s.game.game.deliver_to_host(c);
                 s.host_frame(nullptr);
             };
             asks(key);
             EXPECT_EQ(bag_on_host(s, c.hero), (std::vector<int32_t>{0, 0, 0}))
                 << "the key it saw there, or the gem the answer tells of: the host cannot tell";
             asks(kItem + 1);
             EXPECT_EQ(bag_on_host(s, c.hero), (std::vector<int32_t>{0, 1, 0})) << "the gold, below what moved";
         }},
    };
    for (const PickCase &k : cases) {
        SCOPED_TRACE(k.what);
        Scripted s(level, k.clients);
        k.play(s);
        EXPECT_EQ(s.check(), "");
    }
}

// What one player's drops may put into the world is its one share, whenever
// the host applies them: also after the player has left, when what it asked
// for before leaving is applied in the frame of its departure. Each case
// plays its drops, settles and counts the dropped items by their marks on
// every machine that plays on; an honest player's drops within the share
// spawn whole, and a departing player's items never count in another's.
TEST_F(OneWorldCases, EverythingAPlayersDropsSpawnCountsInItsOneShare)
{
    // A mark and the dropped items that carry it on every machine.
    using Expected = std::vector<std::pair<int32_t, int32_t>>;
    struct DropCase {
        const char *what;
        std::function<Expected(Scripted &)> play;
    };
    // A peer whose updates report 255 of every kind.
    auto full_bag = [](Scripted &s, Machine &peer) {
        for (int k = 0; k < NETGAME_CARRIED_KINDS; k++)
            s.give(peer, peer.hero, k, 255);
        s.game.settle();
    };
    // Bare drops of its hero, on their way to the host.
    auto bare_drops = [](Scripted &s, Machine &peer, int n) {
        DropRecord d;
        d.character = peer.hero;
        uint8_t wire[NETGAME_DROP_SIZE];
        const size_t length = netgame_write_drop(d, wire);
        for (int k = 0; k < n; k++)
            s.client_sends(peer, wire, length);
    };
    const int32_t client_share = netgame_drop_share(1);
    const DropCase cases[] = {
        {"a peer with a bag reported full sends 14 bare drops in one burst and leaves at once",
         [&](Scripted &s) {
             Machine &peer = s.client(1);
             full_bag(s, peer);
             bare_drops(s, peer, 14);
             s.game.leave(peer);
             return Expected{{WO_DROPPED_BY_NOBODY, client_share}};
         }},
        {"the same peer sends the same burst and stays",
         [&](Scripted &s) {
             Machine &peer = s.client(1);
             full_bag(s, peer);
             bare_drops(s, peer, 14);
             return Expected{{peer.hero, client_share}};
         }},
        {"an honest player drops what its hero carries and stays",
         [&](Scripted &s) {
             Machine &c = s.client(1);
             s.give(c, c.hero, 0, 2);
             s.give(c, c.hero, 2, 1);
             s.game.settle();
             s.game.game.on(c, [&] { char_drop_carried(character_instances[c.hero]); });
             return Expected{{c.hero, 3}};
         }},
        {"an honest player's hero dies carrying three items and its player leaves at once",
         [&](Scripted &s) {
             Machine &c = s.client(1);
             s.give(c, c.hero, 0, 2);
             s.give(c, c.hero, 1, 1);
             s.game.settle();
             s.game.kill(c, c.hero);
             s.game.leave(c);
             return Expected{{WO_DROPPED_BY_NOBODY, 3}};
         }},
        {"a peer that has dropped its share sends a burst and leaves in the frame of the host's hero's drop",
         [&](Scripted &s) {
             netgame_drop_room = 140;   // the host's 70, a client's 10
             Machine &peer = s.client(1);
             s.game.game.on(s.host(), [&] {
                 int32_t *bag = character_instances[kBot]->carried;
                 for (int k = 0; k < CHAR_CARRIED_TYPES; k++)
                     s.game.items_brought -= std::exchange(bag[k], 0);
             });
             s.give(s.host(), kBot, 1, 65);
             s.host_frame([&] { s.game.kill(s.host(), kBot); });
             full_bag(s, peer);
             bare_drops(s, peer, 1);
             s.game.settle();
             s.give(s.host(), kHero, 0, 5);
             bare_drops(s, peer, 14);
             while (!peer.to_host.empty())
                 s.game.game.deliver_to_host(peer);
             // The host's drop waits between the peer's drops and its
             // departure.
             s.game.frame_body(s.host(), [&] { s.game.kill(s.host(), kHero); });
             s.game.leave(peer);
             s.game.frame_sync(s.host());
             return Expected{{WO_DROPPED_BY_NOBODY, 10}, {kBot, 65}, {kHero, 5}};
         }},
    };
    for (const DropCase &k : cases) {
        SCOPED_TRACE(k.what);
        Scripted s(level, 2);
        const Expected expected = k.play(s);
        s.game.settle();
        for (auto &m : s.game.game.machines) {
            if (!m->connected || !(m->host || m->joined))
                continue;
            s.game.game.on(*m, [&] {
                for (const auto &[mark, count] : expected)
                    EXPECT_EQ(wo_dropped_count(mark), count) << m->name << ", items marked " << mark;
            });
        }
        EXPECT_EQ(s.check(), "");
        netgame_drop_room = NETGAME_DROPPED_IN_ALL;
    }
}

// Every dead character that still carries something, on every machine that
// plays; empty when none does.
std::string items_in_dead_bags(Scripted &s)
{
    std::string found;
    for (auto &m : s.game.game.machines) {
        if (!m->connected || (!m->host && !m->joined))
            continue;
        s.game.game.on(*m, [&] {
            for (int32_t i = 0; i < character_count; i++) {
                const CharacterInstance *c = character_instances[i];
                if (c && c->self.Vie <= 0.0f &&
                    std::any_of(std::begin(c->carried), std::end(c->carried), [](int32_t n) { return n > 0; }))
                    found += m->name + ": dead " + one_world::character_line(i) + "\n";
            }
        });
    }
    s.game.game.put_away();
    return found;
}

// The host's frame in which its send thread answers the updates it holds.
void host_frame_answering(Scripted &s)
{
    s.game.frame_body(s.host());
    s.game.send_turn(s.host());
    s.game.frame_sync(s.host());
}

// The client's frames go by without the host's answer until it gives up
// waiting and sends its update again; the host takes that update and
// answers it, and the answer waits on the link with the others.
void client_gives_up(Scripted &s, Machine &c)
{
    int32_t sent = 0;
    s.game.game.on(c, [&] { sent = netgame_exchanges_sent; });
    int32_t now = sent;
    for (int f = 0; f <= NETGAME_GIVE_UP_FRAMES + 1 && now == sent; f++) {
        s.game.frame_body(c);
        s.game.send_turn(c);
        s.game.frame_sync(c);
        s.game.game.on(c, [&] { now = netgame_exchanges_sent; });
    }
    EXPECT_NE(now, sent) << "the client never gave up";
    s.game.note(c.name + " gives up waiting for the host's answer and sends again");
    while (!c.to_host.empty())
        s.game.game.deliver_to_host(c);
    s.host_frame(nullptr);
    host_frame_answering(s);
}

struct HeldAnswers {
    const char *what;
    int give_ups;                   // while the host's answers are held back
    bool let_through_before_death;  // the held answers reach the client before its hero dies
    bool host_hears_again;          // ... and the client's next update reaches the host first
};

// The client's hero carries a key and a gem, is granted the key at its feet,
// and dies; the host applies the death's drop. What became of the host's
// answers meanwhile, the case says.
void granted_then_dies(Scripted &s, Machine &c, const HeldAnswers &k)
{
    s.give(c, c.hero, 0, 1);
    s.give(c, c.hero, 2, 1);
    s.game.settle();   // the host holds the hero's bag of two
    s.client_picks_up(c, c.hero, kItem);
    s.host_frame(nullptr);     // the host grants the pick-up
    host_frame_answering(s);   // and answers: the answer waits on the link
    int64_t granted = 0;
    s.game.game.on(s.host(), [&] { granted = one_world::bag_on_host(c.hero); });
    s.game.game.put_away();
    EXPECT_EQ(granted, 3) << "the host granted no pick-up";
    for (int g = 0; g < k.give_ups; g++)
        client_gives_up(s, c);
    if (k.let_through_before_death) {
        while (!c.from_host.empty())
            s.game.game.deliver_from_host(c);
        // The client takes the item, and its send thread the answer: its
        // frame sends its update.
        s.game.frame_body(c);
        s.game.send_turn(c);
        s.game.frame_sync(c);
        if (k.host_hears_again) {
            while (!c.to_host.empty())
                s.game.game.deliver_to_host(c);
            host_frame_answering(s);
        }
    }
    s.game.kill(c, c.hero);
    while (!c.to_host.empty())
        s.game.game.deliver_to_host(c);
    s.host_frame(nullptr);   // the host applies the drop
}

// An item a client's hero carries when it dies lands in the world, once, on
// every machine, whatever became of the host's answers that granted it: the
// host's copy of the bag may lack the item when it applies the death's drop,
// since an update the client sends after giving up was made without the
// answers the host had sent before it.
TEST_F(OneWorldCases, AnItemAHeroCarriesWhenItDiesLandsInTheWorldOnce)
{
    const HeldAnswers cases[] = {
        {"the answers come in time", 0, true, true},
        {"the answers are held past two give-ups, then the hero dies", 2, false, false},
        {"the answers are held past one give-up, then the hero dies", 1, false, false},
        {"the answers held past two give-ups come, the host hears the client again, then the hero dies", 2, true,
         true},
        {"the answers held past two give-ups come and the hero dies before the host hears the client again", 2, true,
         false},
    };
    for (const HeldAnswers &k : cases) {
        SCOPED_TRACE(k.what);
        Scripted s(level, 1);
        Machine &c = s.client(1);
        granted_then_dies(s, c, k);
        EXPECT_EQ(s.check(), "");
        EXPECT_EQ(items_in_dead_bags(s), "") << s.game.story();
    }
}

// A client whose host was slow to answer gave up waiting and sent its update
// again, the host's answer to the earlier one crossing it on the way, or the
// host dropping it (its update slot still held the earlier one). The client
// still sends what its hero asks for from then on, and gets it.
TEST_F(OneWorldCases, AClientThatGaveUpWaitingStillGetsWhatItAsksFor)
{
    for (bool crossing : {true, false}) {
        SCOPED_TRACE(crossing ? "the answer crosses the update sent again" : "the host drops the update sent again");
        Scripted s(level, 1);
        Machine &c = s.client(1);
        exchange_done(s, c);
        s.client_asks(c);
        if (crossing)
            host_frame_answering(s);   // its answer waits on the link
        int32_t sent = 0, now = 0;
        s.game.game.on(c, [&] { sent = now = netgame_exchanges_sent; });
        for (int f = 0; f <= NETGAME_GIVE_UP_FRAMES + 1 && now == sent; f++) {
            s.game.frame_body(c);
            s.game.send_turn(c);
            s.game.frame_sync(c);
            s.game.game.on(c, [&] { now = netgame_exchanges_sent; });
        }
        ASSERT_NE(now, sent) << "the client never gave up";
        s.game.note(c.name + " gives up waiting for the host's answer and sends again");
        while (!c.to_host.empty())
            s.game.game.deliver_to_host(c);
        // The host answers what it holds; the answers reach the client one
        // by one, each with the client's frames between them.
        for (int round = 0; round < 4; round++) {
            host_frame_answering(s);
            while (!c.from_host.empty()) {
                s.game.game.deliver_from_host(c);
                s.game.send_turn(c);
                s.game.frame(c);
            }
            while (!c.to_host.empty())
                s.game.game.deliver_to_host(c);
        }
        c.asked_to_pick_up = true;
        s.client_picks_up(c, c.hero, kItem);
        s.game.settle();
        EXPECT_EQ(bag_on_host(s, c.hero), (std::vector<int32_t>{1, 0, 0})) << s.game.story();
        EXPECT_EQ(s.check(), "");
    }
}

// The drop requests on the client's way to the host.
int drops_on_the_way(const Machine &c)
{
    int n = 0;
    for (const game_machines::Packet &p : c.to_host) {
        int32_t id = 0;
        if (p.bytes.size() >= sizeof id)
            std::memcpy(&id, p.bytes.data(), sizeof id);
        n += id == CS_ID_ADD_WOA_FROM_BOT;
    }
    return n;
}

// A dead hero whose items do not all fit in its player's share of the world
// is dropped once more and no further: what does not fit stays in its bag,
// alike on every machine.
TEST_F(OneWorldCases, ADeadHerosBagIsDroppedAgainOnceWhenTheWorldIsFull)
{
    Scripted s(level, 1);
    Machine &c = s.client(1);
    netgame_drop_room = 14;   // a client's share is one item
    granted_then_dies(s, c, {"held past two give-ups", 2, false, false});
    int asked_again = 0;
    for (int round = 0; round < 40; round++) {
        s.game.frame_body(c);
        s.game.send_turn(c);
        s.game.frame_sync(c);
        host_frame_answering(s);
        asked_again += drops_on_the_way(c);
        s.game.deliver_everything();
    }
    EXPECT_EQ(asked_again, 1) << s.game.story();
    EXPECT_EQ(s.check(), "");
    int32_t left = 0;
    s.game.game.on(c, [&] {
        for (int32_t n : character_instances[c.hero]->carried)
            left += n;
    });
    s.game.game.put_away();
    EXPECT_EQ(left, 2) << "one of the three fits in the player's share";
    netgame_drop_room = NETGAME_DROPPED_IN_ALL;
}

// A long game full of changes: the host's hero takes an item and drops it
// again, hundreds of times, and a client drops its empty bag as often. The
// changes that changed nothing are none, the history keeps what the world is
// made of, not how long the game ran, and a player who joins then is sent no
// more than that and holds the host's world.
TEST_F(OneWorldCases, AJoinerOfALongGameIsSentTheWorldAsItIs)
{
    Scripted s(level, 1);
    Machine &c = s.client(1);
    size_t history_before = 0;
    s.game.game.on(s.host(), [&] { history_before = netgame_object_history.size(); });
    for (int n = 0; n < 100; n++)
        s.game.game.on(c, [&] { char_drop_carried(character_instances[c.hero]); });
    s.game.settle();
    s.game.game.on(s.host(), [&] { EXPECT_EQ(netgame_object_history.size(), history_before); });

    for (int n = 0; n < 400; n++) {
        s.host_frame([&] {
            int32_t item = -1;
            for (int32_t i = 0; i < scene.second_count; i++)
                if (scene.second_set[i] && std::string(scene.second_set[i]->name) == "PICKABLE")
                    item = i;
            ASSERT_GE(item, 0);
            s.game.pick_up(s.host(), kHero, item);
        });
        s.host_frame([&] { char_drop_carried(character_instances[kHero]); });
        if (n % 50 == 0)
            s.game.settle();
    }
    s.game.settle();
    int32_t objects = 0;
    size_t history = 0;
    s.game.game.on(s.host(), [&] {
        objects = scene.second_count;
        history = netgame_object_history.size();
    });
    EXPECT_LT(history, 800u) << "the history keeps no longer every change since the start";
    Machine &joiner = *s.game.join();
    s.game.settle();
    EXPECT_TRUE(joiner.joined);
    int64_t applied = 0;
    s.game.game.on(joiner, [&] { applied = netgame_object_events_applied; });
    EXPECT_LE(applied, static_cast<int64_t>(2 * objects)) << "what the joiner was sent follows the world's size";
    EXPECT_EQ(s.check(), "");
}

// Each machine plays with its own state, as a process of its own would: an
// answer that the host holds for its next snapshot wakes the host's send
// step, and completes no exchange of a client that nothing has answered.
TEST_F(OneWorldCases, AnAnswerTheHostHoldsWakesNoClient)
{
    Scripted s(level, 2);
    Machine &asker = s.client(1), &other = s.client(2);
    s.client_picks_up(asker, asker.hero, kItem);
    // The request is not yet applied: the answer to the asker waits.
    s.game.frame_body(s.host());
    s.game.send_turn(s.host());
    bool woken = true;
    s.game.game.on(other, [] { netgame_ready = 0; });
    s.game.frame_body(other);
    s.game.game.on(other, [&] { woken = netgame_ready.load() != 0; });
    EXPECT_FALSE(woken) << "a client's snapshot took the host's held answer for its own";
    s.game.frame_sync(s.host());
    s.game.frame_body(s.host());
    s.game.game.on(s.host(), [&] { woken = netgame_ready.load() != 0; });
    EXPECT_TRUE(woken) << "the host's next snapshot wakes its send step";
    s.game.frame_sync(s.host());
    EXPECT_EQ(s.check(), "");
}

// A pick-up shows its message box on the machine of the player whose hero
// picked the item up, and on no other.
TEST_F(OneWorldCases, ThePickUpBoxShowsOnlyOnThePickersMachine)
{
    Scripted s(level, 2);
    s.game.close_boxes();
    Machine &picker = s.client(1), &other = s.client(2);
    s.game.pick_up(picker, picker.hero, kItem);
    s.game.settle();
    EXPECT_TRUE(s.game.box_shown(picker));
    EXPECT_FALSE(s.game.box_shown(s.host()));
    EXPECT_FALSE(s.game.box_shown(other));

    // The item after it has taken its slot.
    s.game.close_boxes();
    s.game.pick_up(s.host(), kHero, kItem);
    s.game.settle();
    EXPECT_TRUE(s.game.box_shown(s.host()));
    EXPECT_FALSE(s.game.box_shown(picker));
    EXPECT_FALSE(s.game.box_shown(other));
}

// Where each client's bodies lie against the host's, now; empty when every
// client that holds the host's objects holds them where the host does.
std::string positions_apart(Scripted &s)
{
    one_world::Tables host;
    s.game.game.on(s.host(), [&] { host = one_world::tables_here(one_world::Level()); });
    std::vector<std::string> found;
    for (auto &m : s.game.game.machines) {
        if (m->host || !m->connected || !m->joined)
            continue;
        one_world::Tables t;
        s.game.game.on(*m, [&] { t = one_world::tables_here(one_world::Level()); });
        if (t.objects != host.objects)
            found.push_back(m->name + " holds other objects than the host");
        else
            RandomGame::compare_positions(m->name, host.positions, t.positions, &found);
    }
    s.game.game.put_away();
    std::string text;
    for (const std::string &f : found)
        text += f + "\n";
    return text.empty() ? text : text + "what happened:\n" + s.game.story();
}

// One exchange of the client's: its update reaches the host, the host's
// answer reaches it, and it plays `frames` frames.
void client_exchange(Scripted &s, Machine &c, int frames)
{
    s.client_asks(c);
    s.host_answers(c);
    s.game.send_turn(c);
    for (int f = 0; f < frames; f++)
        s.game.frame(c);
}

// However long a client's frames, and whatever a peer does meanwhile, its
// objects come to lie where the host's do within a few exchanges of the
// traffic settling: never beyond the host's place, never left to a physics
// that no longer steps, and never kept from it by changes still due.
TEST_F(OneWorldCases, ObjectsComeToLieWhereTheHostsDoWhateverTheFrames)
{
    struct PositionCase {
        const char *what;
        std::function<std::string(Scripted &)> play;   // what it found apart
    } cases[] = {
        {"the host's hero pushes a crate; a client whose frames are long takes no step of its physics",
         [](Scripted &s) {
             s.game.give_long_frames(s.client(1));
             s.host_frame([&] { s.game.push(s.host(), kHero, kCrate); });
             return s.check();
         }},
        {"the host's physics slides a crate; a client whose frames are long blends a unit of its exchange a frame",
         [](Scripted &s) {
             Machine &c = s.client(1);
             s.game.give_long_frames(c);
             host_slides_the_crate(s, 2.0f);
             for (int k = 0; k < 3; k++)
                 client_exchange(s, c, 1);
             return positions_apart(s);
         }},
        {"the host's physics slides a crate; a client plays three frames to an answer",
         [](Scripted &s) {
             Machine &c = s.client(1);
             host_slides_the_crate(s, 2.0f);
             for (int k = 0; k < 3; k++)
                 client_exchange(s, c, 3);
             return positions_apart(s);
         }},
        {"the host's bot drops and takes back its gem every frame, faster than a client's answers carry it; the "
         "host's physics slides a crate meanwhile",
         [](Scripted &s) {
             Machine &c = s.client(1);
             netgame_changes_per_answer = 1;
             s.game.game.on(s.host(), [&] {
                 s.game.items_brought += 1 - character_instances[kBot]->carried[2];
                 character_instances[kBot]->carried[2] = 1;
             });
             s.host().asked_to_pick_up = true;   // its box shows there
             // Each frame of the host's the bot drops what it carries, or
             // asks for the last object (what it dropped), once that rests.
             auto bot_plays = [&] {
                 s.game.frame_body(s.host(), [] {
                     CharacterInstance *bot = character_instances[kBot];
                     if (bot->carried[2] > 0)
                         char_drop_carried(bot);
                     else if (wo_bodies[scene.second_count - 1].at_rest)
                         wo_ask_to_take(scene.second_count - 1, bot);
                 });
                 s.game.frame_sync(s.host());
             };
             host_slides_the_crate(s, 2.0f);
             std::string apart;
             for (int k = 0; k < 4; k++) {
                 s.client_asks(c);
                 bot_plays();
                 bot_plays();
                 s.host_answers(c);
                 s.game.send_turn(c);
                 s.game.frame(c);
             }
             // Only the crate: the client is still behind the host's changes.
             Vec3 host_crate, client_crate;
             s.game.game.on(s.host(), [&] { host_crate = wo_bodies[kCrate].position; });
             s.game.game.on(c, [&] { client_crate = wo_bodies[kCrate].position; });
             s.game.game.put_away();
             if (RandomGame::distance(host_crate, client_crate) > 0.01f)
                 apart = "the client's crate lies at x " + std::to_string(client_crate.x) + ", the host's at x " +
                         std::to_string(host_crate.x) + "\n";
             netgame_changes_per_answer = NETGAME_EVENTS_PER_ANSWER;
             return apart + s.check();
         }},
    };
    for (const PositionCase &k : cases) {
        SCOPED_TRACE(k.what);
        Scripted s(level, 1);
        EXPECT_EQ(k.play(s), "");
    }
}

// A host built to the formats alone answers a player's update before its
// frame synchronisation has applied what the player asked for, with a bare
// acknowledgement: the client asks once all the same, while its hero goes on
// using the item at its feet, and the hero gets that item and no other.
TEST_F(OneWorldCases, AClientAsksOnceForAnItemWhateverTheHostsTiming)
{
    Scripted s(level, 1);
    s.game.game.host_acknowledges_bare = true;
    Machine &c = s.client(1);
    // The hero uses what lies at its feet every frame, as a player who holds
    // the key down.
    auto uses = [&] {
        CharacterInstance *hero = character_instances[c.hero];
        if (!(scene.second_set[kItem]->kind & WO_TAKEN))
            s.game.note(c.name + ": its hero uses " + one_world::object_line(kItem));
        c.asked_to_pick_up = true;
        wo_ask_to_take(kItem, hero);
    };
    // Several exchanges go by before the host's frame applies the request.
    int asked = 0;
    for (int k = 0; k < 6; k++) {
        s.game.frame_body(c, uses);
        s.game.frame_sync(c);
        while (!c.to_host.empty()) {
            asked += c.to_host.front().bytes.size() == NETGAME_OBJECT_EVENT_SIZE;
            s.game.game.deliver_to_host(c);
        }
        // The host answers before its frame applies the request.
        s.game.send_turn(s.host());
        while (!c.from_host.empty())
            s.game.game.deliver_from_host(c);
        s.game.send_turn(c);
    }
    s.host_frame(nullptr);
    EXPECT_EQ(asked, 1) << s.game.story();
    int32_t carried = 0;
    s.game.game.on(s.host(), [&] {
        for (int k = 0; k < 3; k++)
            carried += character_instances[c.hero]->carried[k];
    });
    s.game.game.put_away();
    EXPECT_EQ(carried, 1) << "the hero got what it never asked for\n" << s.game.story();
    EXPECT_EQ(s.check(), "");
}


// Where the machine's physics carries the objects that were pushed on it:
// out of the room, through its ceiling or a wall, into no room's world, where
// no physics steps them again and they never come to rest.
void flung_out(Scripted &s, Machine &m, const std::vector<std::pair<int32_t, Vec3>> &to)
{
    s.game.frame_body(m, [&] {
        for (const auto &[object, place] : to) {
            s.game.note(m.name + ": its physics flings " + one_world::object_line(object) + " out of the room");
            wo_bodies[object].position = place;
            wo_bodies[object].at_rest = 0;
            scene.second_set[object]->position = place;
        }
    });
    s.game.frame_sync(m);
}

// A peer floods pushes of the crate's gold and of a piece of the crate, and
// asks for the gold over and over. The pushes fling both out of the room on
// the host, and out of it elsewhere on another client's own physics: there
// they rest on no machine, the host's copies lying awake where they went,
// and that client's copies awake where its physics left them (the piece near
// its hero, also where the host's lies beyond the reach of that hero's
// answers). Once the flood stops, every client's copies come to lie where
// the host's do.
TEST_F(OneWorldCases, AfterAPeersFloodOfPushesAndPickUpsEveryClientHoldsTheHostsPlaces)
{
    for (float piece_flung : {11.0f, 26.0f}) {
    SCOPED_TRACE("the host's physics flings the piece " + std::to_string(piece_flung) + " units");
    Scripted s(level, 2);
    Machine &flooder = s.client(1), &other = s.client(2);
    int32_t gold = -1;
    s.game.game.on(s.host(), [&] { gold = scene.second_count; });   // what the break adds first
    s.host_frame([&] { s.game.strike(s.host(), kHero, kCrate); });
    s.game.settle();
    const int32_t piece = kCrate;   // a break leaves a piece in its object's slot
    Vec3 gold_at{}, piece_at{};
    s.game.game.on(s.host(), [&] {
        ASSERT_LT(gold, scene.second_count);
        ASSERT_STREQ(scene.second_set[gold]->name, "PICKABLE");
        gold_at = wo_bodies[gold].position;
        piece_at = wo_bodies[piece].position;
    });
    s.game.game.put_away();
    ASSERT_FALSE(HasFatalFailure());

    auto flood = [&](bool asks) {
        s.game.frame_body(flooder, [&] {
            s.game.push(flooder, flooder.hero, gold);
            s.game.push(flooder, flooder.hero, piece);
            if (asks) {
                s.game.note(flooder.name + ": its hero asks for " + one_world::object_line(gold));
                flooder.asked_to_pick_up = true;
                wo_ask_to_take(gold, character_instances[flooder.hero]);
            }
        });
        s.game.frame_sync(flooder);
        s.game.deliver_everything();
    };
    flood(false);
    s.host_frame(nullptr);   // the pushes reach the host's world
    flung_out(s, s.host(),
              {{gold, {gold_at.x, -4.0f, gold_at.z}}, {piece, {piece_at.x - piece_flung, 0.0f, piece_at.z}}});
    s.game.frame(other);     // and the other client's
    flung_out(s, other, {{gold, {gold_at.x + 1.5f, -4.5f, gold_at.z - 1.0f}}, {piece, {piece_at.x, 0.0f, 12.0f}}});
    // The flood goes on: the host takes no object that does not rest.
    for (int round = 0; round < 6; round++) {
        flood(true);
        for (Machine *m : {&s.host(), &other, &flooder}) {
            s.game.frame(*m);
            s.game.send_turn(*m);
        }
        s.game.deliver_everything();
    }
    // The flood is over.
    s.game.settle();
    for (int k = 0; k < NETGAME_HOST_STILL_MOVES + 2; k++)
        for (Machine *m : {&other, &flooder})
            client_exchange(s, *m, 1);
    EXPECT_EQ(positions_apart(s), "");
    }
}

} // namespace
