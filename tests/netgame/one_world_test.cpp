// One world on every machine: random honest network games (a host and up to
// four clients in one process, see one_world_game.h), and after the traffic
// settles every client's world-object and character tables equal the
// host's, its objects lie where the host's do, every dropped item is one a
// hero can pick up, and no item is lost or made.
#include <gtest/gtest.h>

#include <cstdint>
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
// plays the games without the drawn timings and format-only joiners. An empty
// variable counts as unset; a value that names no seed, or both variables at
// once, is an error rather than some other game played in place of the one
// asked for.
struct SeedRange {
    uint64_t first = 1, last = kGames;  // wide: a last seed of 2^32-1 still ends the loop
    bool drawn = true;
    bool whole = false;   // every seed is played and every failure reported
    std::string error;    // why nothing is played
};

// A whole decimal number that fits a seed.
bool read_seed(const std::string &text, uint64_t *seed)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return false;
    *seed = std::strtoull(text.c_str(), nullptr, 10);
    return *seed <= UINT32_MAX;
}

// From the three variables' values; null for an unset one.
SeedRange seed_range_from(const char *one, const char *range, const char *timings)
{
    SeedRange r;
    const std::string seed = one ? one : "", seeds = range ? range : "", how = timings ? timings : "";
    if (!seed.empty() && !seeds.empty()) {
        r.error = "ONE_WORLD_SEED=" + seed + " and ONE_WORLD_SEEDS=" + seeds + " are both set: unset one";
    } else if (!seed.empty()) {
        if (!read_seed(seed, &r.first))
            r.error = "ONE_WORLD_SEED=" + seed + " is not a seed number";
        r.last = r.first;
    } else if (!seeds.empty()) {
        const size_t dash = seeds.find('-');
        if (!read_seed(seeds.substr(0, dash), &r.first) ||
            !read_seed(dash == std::string::npos ? seeds : seeds.substr(dash + 1), &r.last) || r.last < r.first)
            r.error = "ONE_WORLD_SEEDS=" + seeds + " is not a range first-last of seed numbers";
        r.whole = true;
    }
    if (how == "default")
        r.drawn = false;
    else if (!how.empty() && how != "drawn")
        r.error = "ONE_WORLD_TIMINGS=" + how + " is neither drawn nor default";
    return r;
}

SeedRange seed_range()
{
    return seed_range_from(std::getenv("ONE_WORLD_SEED"), std::getenv("ONE_WORLD_SEEDS"),
                           std::getenv("ONE_WORLD_TIMINGS"));
}

TEST(OneWorldSeedChoice, TheVariablesNameTheSeedsPlayedOrAnError)
{
    struct Case {
        const char *seed, *seeds, *timings;
        uint64_t first, last;
        bool drawn, whole, error;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1, kGames, true, false, false},
        {"", "", "", 1, kGames, true, false, false},
        {"17", nullptr, "default", 17, 17, false, false, false},
        {"4294967295", nullptr, "drawn", 4294967295u, 4294967295u, true, false, false},
        {"4294967296", nullptr, nullptr, 0, 0, true, false, true},
        {nullptr, "201-300", nullptr, 201, 300, true, true, false},
        {"", "42", nullptr, 42, 42, true, true, false},
        {"5", "1-100", nullptr, 0, 0, true, false, true},
        {"5x", nullptr, nullptr, 0, 0, true, false, true},
        {nullptr, "300-201", nullptr, 0, 0, true, true, true},
        {nullptr, "1-", nullptr, 0, 0, true, true, true},
        {nullptr, "-5", nullptr, 0, 0, true, true, true},
        {nullptr, "1-100", "Default", 0, 0, true, true, true},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.seed ? c.seed : "(unset)") + " / " + (c.seeds ? c.seeds : "(unset)") +
                                 " / " + (c.timings ? c.timings : "(unset)");
        const SeedRange r = seed_range_from(c.seed, c.seeds, c.timings);
        EXPECT_EQ(!r.error.empty(), c.error) << name << ": " << r.error;
        if (c.error)
            continue;
        EXPECT_EQ(r.first, c.first) << name;
        EXPECT_EQ(r.last, c.last) << name;
        EXPECT_EQ(r.drawn, c.drawn) << name;
        EXPECT_EQ(r.whole, c.whole) << name;
    }
}

TEST_F(OneWorld, RandomHonestGamesEndWithTheHostsWorldOnEveryMachine)
{
    const SeedRange range = seed_range();
    ASSERT_TRUE(range.error.empty()) << range.error;
    int failed = 0;
    for (uint64_t seed = range.first; seed <= range.last && (range.whole || failed < 3); seed++) {
        // A long run names the seed it plays before playing it, and again
        // once it is played, so that tools/one-world-seeds can tell which
        // game a crash ended and count the seeds really played; flushed,
        // since its output goes to a file and a crash loses what is buffered.
        const unsigned shown = static_cast<unsigned>(seed);
        if (range.whole) {
            std::printf("ONE_WORLD_PLAYING %u\n", shown);
            std::fflush(stdout);
        }
        const std::string problem = play(static_cast<uint32_t>(seed), 400, range.drawn);
        if (!problem.empty()) {
            ADD_FAILURE() << problem;
            std::printf("ONE_WORLD_FAILED_SEED %u\n", shown);
            std::fflush(stdout);
            failed++;
        }
        if (range.whole) {
            std::printf("ONE_WORLD_PLAYED %u\n", shown);
            std::fflush(stdout);
        }
    }
}

} // namespace
