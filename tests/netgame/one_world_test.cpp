// One world on every machine: random honest network games (a host and up to
// four clients in one process, see one_world_game.h), and after the traffic
// settles every client's world-object and character tables equal the
// host's, its objects lie where the host's do, every dropped item is one a
// hero can pick up, and no item is lost or made.
#include <gtest/gtest.h>

#include <cstdio>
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
    // `drawn`: the timings (long client frames, a host answering as one
    // built to the formats alone) and the format-only joiners are drawn too;
    // otherwise they stay at their defaults, and the same seed plays another
    // game.
    std::string play(uint32_t seed, int steps, bool drawn = true)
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
        if (drawn) {
            game.format_only_joiners = draws.chance(30) ? 33 : 0;
            game.draw_timing();
        }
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

// The seeds a run plays: ONE_WORLD_SEED=n plays game n alone,
// ONE_WORLD_SEEDS=first-last a range (tools/one-world-seeds runs many such
// ranges side by side); by default the first kGames. ONE_WORLD_TIMINGS=default
// plays the games without the drawn timings and format-only joiners.
struct SeedRange {
    uint32_t first = 1, last = kGames;
    bool drawn = true;
    bool whole = false;   // every seed is played and every failure reported
};

SeedRange seed_range()
{
    SeedRange r;
    if (const char *one = std::getenv("ONE_WORLD_SEED")) {
        r.first = r.last = static_cast<uint32_t>(std::strtoul(one, nullptr, 10));
    } else if (const char *range = std::getenv("ONE_WORLD_SEEDS")) {
        char *end = nullptr;
        r.first = static_cast<uint32_t>(std::strtoul(range, &end, 10));
        r.last = *end == '-' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10)) : r.first;
        r.whole = true;
    }
    if (const char *timings = std::getenv("ONE_WORLD_TIMINGS"))
        r.drawn = std::string(timings) != "default";
    return r;
}

TEST_F(OneWorld, RandomHonestGamesEndWithTheHostsWorldOnEveryMachine)
{
    const SeedRange range = seed_range();
    int failed = 0;
    for (uint32_t seed = range.first; seed <= range.last && (range.whole || failed < 3); seed++) {
        // A long run names the seed it plays before playing it, so that
        // tools/one-world-seeds can tell which game a crash ended; flushed,
        // since its output goes to a file and a crash loses what is buffered.
        if (range.whole) {
            std::printf("ONE_WORLD_PLAYING %u\n", seed);
            std::fflush(stdout);
        }
        const std::string problem = play(seed, 400, range.drawn);
        if (!problem.empty()) {
            ADD_FAILURE() << problem;
            std::printf("ONE_WORLD_FAILED_SEED %u\n", seed);
            std::fflush(stdout);
            failed++;
        }
    }
}

} // namespace
