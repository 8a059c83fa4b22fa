// What an honest player puts in flight: the generated heroine in the sample
// yard, played through the game's own level load and frame loop, takes 25
// charges with the C key and casts fireballs, then thunderbolts, as fast as
// her keys allow (the attack key pressed again every other frame). What she
// has in flight at once stays well below what the network game lets one
// character have in flight on another machine.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gamedata/game_definitions.h"
#include "netgame/netgame_dispatch.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_load.h"
#include "tests/game/level_play_fixture.h"
#include "world/fireballs.h"

namespace {

class HonestCasting : public LevelPlay {
protected:
    void SetUp() override
    {
        LevelPlay::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(use_sample_yard());
        fireball_count = 0;
        bolt_arcs.count = 0;
    }
    void TearDown() override
    {
        fireball_count = 0;
        bolt_arcs.count = 0;
        last_key_code = 0;
        std::memset(key_states, 0, sizeof key_states);
        game_set_definition_defaults();
        LevelPlay::TearDown();
    }
};

struct Flight {
    int fireballs = 0, arcs = 0;         // the most in flight at once
    int fireball_casts = 0, thunder_casts = 0;
};
Flight flight;

int owned_fireballs(int32_t owner)
{
    int n = 0;
    for (int32_t k = 0; k < fireball_count; k++)
        n += fireballs[k].owner == owner;
    return n;
}

int owned_arcs(int32_t owner)
{
    int n = 0;
    for (int32_t k = 0; k < bolt_arcs.count; k++)
        n += bolt_arcs.arcs[k].owner == owner;
    return n;
}

constexpr int32_t kThundersFrom = 500;
constexpr int32_t kLastFrame = 1000;

TEST_F(HonestCasting, TheSampleHeroineCastingAsFastAsHerKeysAllowStaysWithinHerShare)
{
    flight = Flight();
    after_arrival([this] {
        const int32_t f = level_test::frame;
        CharacterInstance *h = hero();
        if (f == 2) {
            key_states[static_cast<int>('C')] = 1;
            return;
        }
        const int32_t fireball_charges = h->fireball_charges, thunder_charges = h->thunder_charges;
        // The attack's key (2 fireballs, 3 thunderbolts) and the action key,
        // pressed anew every other frame.
        last_key_code = '0' + (f < kThundersFrom ? 2 : 3);
        key_states[VK_SPACE] = f % 2;
        static int32_t charges_before[2];
        if (f > 3) {
            flight.fireball_casts += charges_before[0] - fireball_charges > 0;
            flight.thunder_casts += charges_before[1] - thunder_charges > 0;
        }
        charges_before[0] = fireball_charges;
        charges_before[1] = thunder_charges;
        flight.fireballs = std::max(flight.fireballs, owned_fireballs(h->slot_index));
        flight.arcs = std::max(flight.arcs, owned_arcs(h->slot_index));
        close_window_at(kLastFrame);
    });
    play();
    std::printf("in flight at most: %d fireballs of %d cast, %d arcs of %d thunder attacks\n", flight.fireballs,
                flight.fireball_casts, flight.arcs, flight.thunder_casts);
    // She did cast, again and again, with several in flight at once.
    EXPECT_GE(flight.fireball_casts, 5);
    EXPECT_GE(flight.thunder_casts, 5);
    EXPECT_GE(flight.fireballs, 2);
    EXPECT_GE(flight.arcs, 2 * 32);
    EXPECT_LT(flight.fireballs, NETGAME_FIREBALL_SHARE);
    EXPECT_LT(flight.arcs, NETGAME_ARC_SHARE);
}

} // namespace
