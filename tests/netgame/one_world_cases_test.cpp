// One world on every machine, case by case: the orders of events, drops,
// joins and departures that left honest machines holding different worlds,
// each played out on the machines of one process and checked once the
// traffic has settled; and the pick-up's message box, shown only on the
// machine of the player whose hero picked the item up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/netgame/one_world_fixture.h"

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
    // The differences once the traffic has settled (the game goes on).
    std::string check()
    {
        game.settle();
        std::string text;
        for (const std::string &f : game.disagreements())
            text += f + "\n";
        return text.empty() ? text : text + "what happened:\n" + game.story();
    }
};

struct Case {
    const char *what;
    int clients;
    std::function<void(Scripted &)> play;
};

// The bot's bag, and the hero next to the crate and the items.
void give_the_bot_a_bag(Scripted &s)
{
    s.game.game.on(s.host(), [] {
        character_instances[kBot]->carried[0] = 1;
        character_instances[kBot]->carried[2] = 2;
    });
    s.game.settle();   // every machine knows what it carries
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
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Scripted s(level, k.clients);
        k.play(s);
        EXPECT_EQ(s.check(), "");
    }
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

} // namespace
