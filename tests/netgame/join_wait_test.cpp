// How long a joiner waits for the game. Connections that ask for the game
// and never register a hero (a burst of them just before the joiner, or one
// every 2 s all along) keep no joiner waiting longer than the host's hold
// from its own ask, well within the time it waits before it gives up; and
// its hero is made, whether it registers at the index the host keeps for it
// (this engine's client) or, built to the message formats alone, at the next
// free index it knows. Played on the machines of one process by the host's
// own clock (netgame_clock_seconds), a host frame every 1/30 s.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "tests/netgame/one_world_fixture.h"

namespace {

using game_machines::Machine;
using one_world::RandomGame;

// The longest a joiner may wait, by the host's clock: the hold, and the
// host frames that pass before the host sees that it is over.
constexpr double kWaitLimit = NETGAME_JOIN_HOLD_SECONDS + 0.25;
// What this engine's client waits for the game before it gives up
// (netgame_start_timeout_ms).
constexpr double kJoinerGivesUp = 10.0;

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

    // Asks for the game; the ask reaches the host at once.
    Machine &joiner(bool format_only, bool never_registers)
    {
        Machine &m = *game.join();
        m.format_only = format_only;
        m.never_registers = never_registers;
        game.note(m.name + (never_registers ? " asks for the game and will never register"
                                            : format_only ? " is built to the formats alone" : " is this engine's"));
        deliver();
        return m;
    }
    void deliver()
    {
        game.deliver_everything();
        game.finish_joins();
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

TEST_F(JoinWait, IdleAskersJustBeforeAJoinerKeepItWaitingNoLongerThanTheHold)
{
    for (int idle : {3, 5})
        for (bool format_only : {false, true}) {
            SCOPED_TRACE(std::to_string(idle) + " idle askers, then a joiner " + kind_of(format_only));
            Hosting h(level);
            for (int k = 0; k < idle; k++)
                h.joiner(false, true);
            const double asked = Hosting::now();
            Machine &j = h.joiner(format_only, false);
            const double waited = h.wait_for_game(j, asked);
            if (!j.joined) {
                ADD_FAILURE() << "the joiner gave up after " << waited << " s\n" << h.game.story();
                continue;
            }
            EXPECT_LE(waited, kWaitLimit);
            EXPECT_EQ(h.check(), "");
            EXPECT_EQ(h.hero_registered_by(j), j.number) << "its hero, character " << j.hero << ", was not made";
        }
}

// One idle asker every 2 s, each staying 12 s; the joiner (this engine's,
// then, in a game of its own, one built to the formats alone) asks in the
// midst of them.
TEST_F(JoinWait, AStreamOfIdleAskersKeepsAJoinerWaitingNoLongerThanTheHold)
{
    for (bool format_only : {false, true}) {
        SCOPED_TRACE(std::string("a joiner ") + kind_of(format_only));
        Hosting h(level);
        constexpr int kFramesApart = 60, kFramesStaying = 360;
        std::vector<std::pair<Machine *, int>> idle;   // and the frame it came in
        Machine *j = nullptr;
        double asked = 0.0;
        for (int frame = 0; frame < 2000 && !(j && j->joined); frame++) {
            for (auto it = idle.begin(); it != idle.end();)
                if (frame - it->second >= kFramesStaying) {
                    h.game.leave(*it->first);
                    it = idle.erase(it);
                } else {
                    ++it;
                }
            if (frame % kFramesApart == 0)
                idle.push_back({&h.joiner(false, true), frame});
            if (frame == 13 * 30 + 1) {
                asked = Hosting::now();
                j = &h.joiner(format_only, false);
            }
            h.host_frame();
        }
        ASSERT_NE(j, nullptr);
        if (!j->joined) {
            ADD_FAILURE() << "the joiner never got the game\n" << h.game.story();
            continue;
        }
        EXPECT_LE(Hosting::now() - asked, kWaitLimit);
        EXPECT_EQ(h.check(), "");
        EXPECT_EQ(h.hero_registered_by(*j), j->number) << "its hero, character " << j->hero << ", was not made";
    }
}

// A joiner that has waited the hold is answered although the one answered
// just before it (once an earlier joiner had registered) is still awaited;
// that one is awaited no longer, and a peer built to the formats alone,
// which registers at the next free index it knows, the one kept for the
// other, gets its hero there.
TEST_F(JoinWait, AJoinerThatHasWaitedTheHoldMayTakeTheIndexKeptForTheOneAnsweredBeforeIt)
{
    Hosting h(level);
    const double start = Hosting::now();
    auto frames_until = [&](double t) {
        while (Hosting::now() - start < t)
            h.host_frame();
    };
    Machine &slow = h.joiner(false, true);   // registers 2 s after its answer
    frames_until(0.5);
    Machine &idle = h.joiner(false, true);
    frames_until(1.0);
    Machine &j = h.joiner(true, false);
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
// between them, answers the joiner once the hold is over.
TEST_F(JoinWait, AHostWithLongFramesAnswersFromItsSendThreadOnceTheHoldIsOver)
{
    Hosting h(level);
    for (int k = 0; k < 3; k++)
        h.joiner(false, true);
    Machine &j = h.joiner(false, false);
    h.game.frame_body(h.host());
    one_world::harness_seconds() += NETGAME_JOIN_HOLD_SECONDS;
    h.game.send_turn(h.host());
    h.deliver();
    EXPECT_TRUE(j.joined) << "the joiner waits for the end of the host's frame";
    h.game.frame_sync(h.host());
    EXPECT_EQ(h.check(), "");
    EXPECT_EQ(h.hero_registered_by(j), j.number) << "its hero, character " << j.hero << ", was not made";
}

} // namespace
