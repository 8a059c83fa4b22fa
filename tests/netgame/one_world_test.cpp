// One world on every machine: random honest network games (a host and up to
// four clients in one process, see one_world_game.h), and after the traffic
// settles every client's world-object and character tables equal the
// host's, its objects lie where the host's do, every dropped item is one a
// hero can pick up, and no item is lost or made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "netgame/netgame_changes.h"
#include "tests/netgame/one_world_fixture.h"

// Under the address sanitizer every game runs several times slower: fewer
// of them there, the same ones first.
#if defined(__SANITIZE_ADDRESS__)
#define ONE_WORLD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONE_WORLD_SANITIZED 1
#endif
#endif
#ifndef ONE_WORLD_SANITIZED
#define ONE_WORLD_SANITIZED 0
#endif

namespace {

constexpr uint32_t kGames = ONE_WORLD_SANITIZED ? 40 : 200;

class OneWorld : public OneWorldLevel {
protected:
    // Plays one seeded game; empty when every machine holds the host's world.
    std::string play(uint32_t seed, int steps)
    {
        one_world::Draws draws(seed);
        // A joiner's history in small parts, and a world whose room for
        // drops fills, in some of the games.
        netgame_changes_per_answer = draws.chance(50) ? 1 + draws.below(4) : NETGAME_EVENTS_PER_ANSWER;
        netgame_drop_room = draws.chance(50) ? 8 + draws.below(16) : NETGAME_DROPPED_IN_ALL;
        one_world::RandomGame game(level, draws);
        game.host_picks_up = draws.chance(50);
        // In some games a third of the joiners are built to the message
        // formats alone.
        game.format_only_joiners = draws.chance(30) ? 33 : 0;
        game.draw_timing();
        game.start(1 + draws.below(3));
        // Half way the traffic settles once and the machines are compared,
        // then the game goes on: a fault whose machine leaves later is seen.
        std::vector<std::string> found;
        for (int i = 0; i < steps; i++) {
            game.step();
            if (i == steps / 2 && found.empty()) {
                game.settle();
                found = game.disagreements();
            }
        }
        game.settle();
        if (found.empty())
            found = game.disagreements();
        if (found.empty())
            return std::string();
        std::string text = "seed " + std::to_string(seed) + ":\n";
        for (const std::string &f : found)
            text += f + "\n";
        return text + "what happened:\n" + game.story();
    }
};

// ONE_WORLD_SEED=n plays game n alone.
TEST_F(OneWorld, RandomHonestGamesEndWithTheHostsWorldOnEveryMachine)
{
    int failed = 0;
    const uint32_t first = std::getenv("ONE_WORLD_SEED") ? uint32_t(std::atoi(std::getenv("ONE_WORLD_SEED"))) : 1;
    const uint32_t last = std::getenv("ONE_WORLD_SEED") ? first : kGames;
    for (uint32_t seed = first; seed <= last && failed < 3; seed++) {
        const std::string problem = play(seed, 400);
        if (!problem.empty()) {
            ADD_FAILURE() << problem;
            failed++;
        }
    }
}

} // namespace
