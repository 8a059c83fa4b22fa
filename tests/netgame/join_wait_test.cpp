// How long a joiner waits for the game. Connections that ask for the game
// and never register a hero (a burst of them just before the joiner, or one
// every 2 s all along) keep no joiner waiting for ever: a joiner that says
// where it registers (this engine's client) is answered at once, its index
// past every one kept; one built to the message formats alone, which
// registers at the next free index it knows, waits while that index is kept
// for another joiner: for one that said where it registers, until the host
// lets it go (NETGAME_REGISTER_SECONDS after its answer); for one that said
// nothing, NETGAME_JOIN_HOLD_SECONDS at most. Every joiner's hero is made,
// well within the time it waits before it gives up. Played on the machines
// of one process by the host's own clock (netgame_clock_seconds), a host
// frame every 1/30 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_joins.h"
#include "netgame/netgame_loop.h"
#include "tests/netgame/one_world_fixture.h"

namespace {

using game_machines::Machine;
using one_world::RandomGame;

// The host frames that pass before the host sees that a hold is over.
constexpr double kFrames = 0.25;
// What this engine's client waits for the game before it gives up; a peer
// built to the formats alone waits on.
constexpr double kJoinerGivesUp = NETGAME_START_WAIT_MS / 1000.0;

class JoinWait : public OneWorldLevel {};

// A host with its hero and a bot, whose frames follow each other; joiners
// come as a case says.
struct Hosting {
    one_world::Draws draws{1};
    RandomGame game;
    explicit Hosting(const one_world::Level &level) : game(level, draws)
    {
        game.bots = 1;
        game.acting = false;
        game.quick_leavers = 0;
        game.max_clients = NETGAME_PLAYERS - 1;
        game.start(0);
    }
    static double now() { return one_world::harness_seconds(); }
    Machine &host() { return game.game.host(); }

    // Asks for the game; the ask reaches the host at once. Null (a failure)
    // when the host's places are all taken.
    Machine *joiner(bool format_only, bool never_registers)
    {
        Machine *joined = game.join();
        if (!joined) {
            ADD_FAILURE() << "every place of the host is taken\n" << game.story();
            return nullptr;
        }
        Machine &m = *joined;
        m.format_only = format_only;
        m.never_registers = never_registers;
        game.note(m.name + (never_registers ? " asks for the game and will never register"
                                            : format_only ? " is built to the formats alone" : " is this engine's"));
        deliver();
        return &m;
    }
    // Links a case holds: what a machine sends (its ask, its registration), or
    // what the host sends it (its answer), waits there until the case lets it
    // through, as a link that holds the traffic for seconds would.
    std::vector<const Machine *> holding_sent, holding_received;
    static bool held(const std::vector<const Machine *> &list, const Machine *m)
    {
        return std::find(list.begin(), list.end(), m) != list.end();
    }
    void deliver()
    {
        for (bool moved = true; moved;) {
            moved = false;
            for (auto &m : game.game.machines) {
                for (; !m->to_host.empty() && !held(holding_sent, m.get()); moved = true)
                    game.game.deliver_to_host(*m);
                for (; !m->from_host.empty() && !held(holding_received, m.get()); moved = true)
                    game.game.deliver_from_host(*m);
            }
        }
        game.finish_joins();
    }
    // Lets a held link through.
    void release(const Machine &m)
    {
        holding_sent.erase(std::remove(holding_sent.begin(), holding_sent.end(), &m), holding_sent.end());
        holding_received.erase(std::remove(holding_received.begin(), holding_received.end(), &m),
                               holding_received.end());
        deliver();
    }
    // Host frames until the host's clock has gone `seconds` past `from`.
    void frames_until(double from, double seconds)
    {
        while (now() - from < seconds)
            host_frame();
    }
    // One host frame, its send thread's turn and what the links carry.
    void host_frame()
    {
        game.frame_body(host());
        game.send_turn(host());
        game.frame_sync(host());
        deliver();
    }
    // Host frames until the joiner has the game or would have given up;
    // how long it waited.
    double wait_for_game(const Machine &m, double asked)
    {
        while (!m.joined && now() - asked < kJoinerGivesUp)
            host_frame();
        return now() - asked;
    }
    // The player that registered the joiner's hero on the host, -1 none.
    int32_t hero_registered_by(const Machine &m)
    {
        int32_t by = -1;
        game.game.on(host(), [&] {
            std::lock_guard<std::recursive_mutex> g(netgame_lock);
            by = m.hero >= 0 ? netgame_registering_player_locked(m.hero) : -1;
        });
        return by;
    }
    // The differences from the host's world once the traffic has settled.
    std::string check()
    {
        return game.settled_report();
    }
};

const char *kind_of(bool format_only) { return format_only ? "built to the formats alone" : "this engine's"; }

// The longest the joiner may wait behind idle askers of a kind.
double wait_limit(bool idle_format_only, bool joiner_format_only)
{
    if (!joiner_format_only)
        return kFrames;   // at once
    return (idle_format_only ? NETGAME_JOIN_HOLD_SECONDS : NETGAME_REGISTER_SECONDS) + kFrames;
}

TEST_F(JoinWait, IdleAskersJustBeforeAJoinerKeepItWaitingNoLongerThanTheirBound)
{
    for (int idle : {3, 5})
        for (bool idle_format_only : {false, true})
            for (bool format_only : {false, true}) {
                SCOPED_TRACE(std::to_string(idle) + " idle askers " + kind_of(idle_format_only) +
                             ", then a joiner " + kind_of(format_only));
                Hosting h(level);
                for (int k = 0; k < idle; k++)
                    h.joiner(idle_format_only, true);
                const double asked = Hosting::now();
                Machine *joiner = h.joiner(format_only, false);
                ASSERT_NE(joiner, nullptr);
                Machine &j = *joiner;
                const double waited = h.wait_for_game(j, asked);
                if (!j.joined) {
                    ADD_FAILURE() << "the joiner gave up after " << waited << " s\n" << h.game.story();
                    continue;
                }
                EXPECT_LE(waited, wait_limit(idle_format_only, format_only));
                EXPECT_EQ(h.check(), "");
                EXPECT_EQ(h.hero_registered_by(j), j.number) << "its hero, character " << j.hero << ", was not made";
            }
}

// One idle asker every 2 s, each staying until the host lets it go; the
// joiner (this engine's, then, in a game of its own, one built to the
// formats alone) asks in the midst of them.
TEST_F(JoinWait, AStreamOfIdleAskersKeepsAJoinerWaitingNoLongerThanTheirBound)
{
    for (bool idle_format_only : {false, true})
        for (bool format_only : {false, true}) {
            SCOPED_TRACE(std::string("idle askers ") + kind_of(idle_format_only) + ", a joiner " +
                         kind_of(format_only));
            Hosting h(level);
            constexpr int kFramesApart = 60;
            Machine *j = nullptr;
            double asked = 0.0;
            for (int frame = 0; frame < 2000 && !(j && j->joined); frame++) {
                if (frame % kFramesApart == 0)
                    h.joiner(idle_format_only, true);
                if (frame == 13 * 30 + 1) {
                    asked = Hosting::now();
                    j = h.joiner(format_only, false);
                    ASSERT_NE(j, nullptr);
                }
                h.host_frame();
            }
            ASSERT_NE(j, nullptr);
            if (!j->joined) {
                ADD_FAILURE() << "the joiner never got the game\n" << h.game.story();
                continue;
            }
            EXPECT_LE(Hosting::now() - asked, wait_limit(idle_format_only, format_only));
            EXPECT_EQ(h.check(), "");
            EXPECT_EQ(h.hero_registered_by(*j), j->number) << "its hero, character " << j->hero << ", was not made";
        }
}

// A peer built to the formats alone, which registers at the next free index
// it knows, waits while that index is kept for a joiner that said where it
// registers: for a slow one until it registers, for an idle one until the
// host lets it go; then it gets its hero at the index kept for the idle one.
TEST_F(JoinWait, APeerBuiltToTheFormatsTakesTheIndexKeptForAnIdleAskerOnceTheHostLetsItGo)
{
    Hosting h(level);
    const double start = Hosting::now();
    auto frames_until = [&](double t) {
        while (Hosting::now() - start < t)
            h.host_frame();
    };
    Machine *slow_joiner = h.joiner(false, true);   // registers 2 s after its answer
    frames_until(0.5);
    Machine *idle_joiner = h.joiner(false, true);
    frames_until(1.0);
    Machine *joiner = h.joiner(true, false);
    ASSERT_TRUE(slow_joiner && idle_joiner && joiner);
    Machine &slow = *slow_joiner, &idle = *idle_joiner, &j = *joiner;
    frames_until(2.0);
    slow.never_registers = false;
    h.deliver();
    int32_t kept_for_idle = -1;
    while (!j.joined && Hosting::now() - start < kJoinerGivesUp) {
        h.host_frame();
        h.game.game.on(h.host(), [&] {
            if (kept_for_idle < 0)
                kept_for_idle = netgame_reserved_hero[idle.number];
        });
    }
    ASSERT_TRUE(j.joined) << h.game.story();
    EXPECT_EQ(j.hero, kept_for_idle) << "the case: the joiner registers at the index kept for the idle asker";
    EXPECT_EQ(h.check(), "");
    EXPECT_EQ(h.hero_registered_by(slow), slow.number);
    EXPECT_EQ(h.hero_registered_by(j), j.number) << "its hero, character " << j.hero << ", was not made";
}

// A host whose frames are long (4.5 s): its send thread, which runs
// between them, answers a joiner built to the formats alone once the hold
// for the idle askers before it is over.
TEST_F(JoinWait, AHostWithLongFramesAnswersFromItsSendThreadOnceTheHoldIsOver)
{
    Hosting h(level);
    for (int k = 0; k < 3; k++)
        h.joiner(true, true);
    Machine *joiner = h.joiner(true, false);
    ASSERT_NE(joiner, nullptr);
    Machine &j = *joiner;
    h.game.frame_body(h.host());
    one_world::harness_seconds() += NETGAME_JOIN_HOLD_SECONDS;
    h.game.send_turn(h.host());
    h.deliver();
    EXPECT_TRUE(j.joined) << "the joiner waits for the end of the host's frame";
    h.game.frame_sync(h.host());
    EXPECT_EQ(h.check(), "");
    EXPECT_EQ(h.hero_registered_by(j), j.number) << "its hero, character " << j.hero << ", was not made";
}

// A joiner whose answer a link holds for seconds after it asked (a lag
// spike, or its process stopped) keeps the index the host kept for it while
// it is connected and within NETGAME_REGISTER_SECONDS of its answer: a peer
// built to the formats alone that asks 0.3 s after it waits until it has
// registered, then takes the next index; a peer that registers at the index
// kept for it is refused and let go. Just past the bound the host lets the
// slow joiner go, and the other takes the index that was kept for it.
TEST_F(JoinWait, AJoinerSlowToRegisterKeepsItsIndexWhileItMay)
{
    const struct {
        const char *what;
        double lag;        // from its ask to its answer's coming, by the host's clock
        bool second_format_only;
        bool squatter;     // a third player registers at the index kept for the slow one
    } cases[] = {
        {"a lag of 3 s", 3.0, true, false},
        {"a lag of 3.5 s", 3.5, true, false},
        {"a lag of 6 s", 6.0, true, false},
        {"a lag of 6 s, this engine's joiner after it", 6.0, false, false},
        {"a lag just under the bound", NETGAME_REGISTER_SECONDS - 0.2, true, false},
        {"a lag of 6 s and a squatter at its index", 6.0, true, true},
        {"a lag just over the bound", NETGAME_REGISTER_SECONDS + 0.2, true, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Hosting h(level);
        Machine &slow = *h.game.join();
        h.holding_received.push_back(&slow);
        h.deliver();
        const double asked = Hosting::now();
        h.frames_until(asked, 0.3);
        Machine *second_joiner = h.joiner(k.second_format_only, false);
        ASSERT_NE(second_joiner, nullptr);
        Machine &second = *second_joiner;
        Machine *squatter = nullptr;
        if (k.squatter) {
            h.frames_until(asked, 3.5);
            squatter = h.joiner(false, true);
            ASSERT_NE(squatter, nullptr);
            int32_t kept = -1;
            h.game.game.on(h.host(), [&] { kept = netgame_reserved_hero[slow.number]; });
            ASSERT_GE(kept, 0);
            h.game.game.on(*squatter, [&] {
                RegistrationRecord r;
                r.character = static_cast<int16_t>(kept);
                std::snprintf(r.path, sizeof r.path, "%s", level.character_type.c_str());
                uint8_t wire[NETGAME_REGISTRATION_SIZE];
                netgame_transport.send_to(0, wire, static_cast<int>(netgame_write_registration(r, wire)));
            });
            h.game.note(squatter->name + " registers at the index kept for " + slow.name);
            h.frames_until(asked, 3.6);
            EXPECT_FALSE(squatter->connected) << "the squatter is not let go";
        }
        h.frames_until(asked, k.lag);
        h.release(slow);
        h.frames_until(asked, k.lag + 0.5);
        const bool in_time = k.lag < NETGAME_REGISTER_SECONDS;
        EXPECT_EQ(slow.connected, in_time) << h.game.story();
        if (in_time) {
            EXPECT_EQ(h.hero_registered_by(slow), slow.number) << "the slow joiner's hero was not made";
        }
        h.wait_for_game(second, asked);
        ASSERT_TRUE(second.joined) << h.game.story();
        EXPECT_EQ(h.hero_registered_by(second), second.number) << "its hero, character " << second.hero
                                                               << ", was not made";
        EXPECT_EQ(h.check(), "");
    }
}

// A connection that logs in and does not ask for the game within
// NETGAME_ASK_SECONDS of its login is let go, its place free; one whose ask
// comes just within the bound is answered and plays.
TEST_F(JoinWait, ALoginThatDoesNotAskForTheGameInTimeIsLetGo)
{
    for (double late : {NETGAME_ASK_SECONDS - 0.2, NETGAME_ASK_SECONDS + 0.2, 1000.0}) {
        SCOPED_TRACE("its ask comes " + std::to_string(late) + " s after its login");
        Hosting h(level);
        const double logged_in = Hosting::now();
        Machine &m = *h.game.join();
        h.holding_sent.push_back(&m);
        h.frames_until(logged_in, std::min(late, NETGAME_ASK_SECONDS + 1.0));
        if (late <= NETGAME_ASK_SECONDS)
            h.release(m);
        h.frames_until(logged_in, NETGAME_ASK_SECONDS + 1.0);
        const bool in_time = late < NETGAME_ASK_SECONDS;
        EXPECT_EQ(m.connected, in_time) << h.game.story();
        if (in_time) {
            h.wait_for_game(m, logged_in);
            EXPECT_TRUE(m.joined);
            EXPECT_EQ(h.hero_registered_by(m), m.number);
        }
        int players = 0;
        h.game.game.on(h.host(), [&] { players = netgame_transport.player_count(); });
        EXPECT_EQ(players, in_time ? 2 : 1) << "its place is not free";
        EXPECT_EQ(h.check(), "");
    }
}

} // namespace
