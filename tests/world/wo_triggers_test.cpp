// Proximity triggers and timed items: exits, bonuses, healing spots and
// fireball emitters tested against the hero.
#include <gtest/gtest.h>

#include "base/crt_rand.h"
#include "characters/character_exchange.h"
#include "tests/world/wo_fixture.h"
#include "world/fireballs.h"
#include "world/particles.h"

namespace {

using TriggersTest = WorldObjectTest;

// Height plays no part in the test: heroes 50 below and 30 above still count at a horizontal
// offset of 1.05, while 1.15 at equal height does not. Type 11 also stays shut until
// level_enemies_dead is set.
TEST_F(TriggersTest, TeleportEndsTheLevelWithinOneUnitHorizontally)
{
    struct Case {
        int32_t type;
        Vec3 hero;
        int32_t enemies_dead;
        int32_t end_code;
    } cases[] = {
        {7, {1.05f, -50, 0}, 0, 1},
        {7, {1.15f, 0, 0}, 0, 0},
        {7, {0, 30, 1.05f}, 0, 1},
        {11, {0.5f, 0, 0}, 0, 0},
        {11, {0.5f, 0, 0}, 1, 1},
    };
    for (const Case &c : cases) {
        // The end code of one case must not reach the next: the second expects 0 right after the
        // first produced 1.
        reset_globals();
        const float at[3] = {0, 0, 0};
        ASSERT_TRUE(game_add_timed_item(c.type, at));
        level_enemies_dead = c.enemies_dead;
        CharacterInstance *hero = add_character(c.hero);
        game_check_timed_items(hero);
        EXPECT_EQ(level_end_code, c.end_code) << c.type << " at " << c.hero.x;
        // Empties the list between cases; a type 7 item still in it would be in range of the type
        // 11 hero at 0.5.
        game_free_timed_items();
    }
    // The last case leaves this global at 1, so it is cleared for later tests.
    level_enemies_dead = 0;
}

TEST_F(TriggersTest, SpiritIsTakenOnceAndSpiritsHealsToMaxLife)
{
    const float far_away[3] = {100, 0, 0}, here[3] = {0, 0, 0};
    game_add_timed_item(8, here);
    game_add_timed_item(9, far_away);
    CharacterInstance *hero = add_character({3, 0, 0}, 90.0f);
    game_check_timed_items(hero);
    // The second check finds type 10 in the slot instead of 8, so max_life is not raised again.
    game_check_timed_items(hero);
    EXPECT_EQ(hero->max_life, 110.0f);
    EXPECT_EQ(timed_items[0].type, 10);
    hero->max_life = 100.0f;
    // Four units from the type 9 item at x = 100 and far from the used one at the origin. The
    // exact 100 expected below shows healing stopping at max_life.
    hero->self.Coo = {104, 0, 0};
    for (int k = 0; k < 15; ++k) game_check_timed_items(hero);
    EXPECT_EQ(hero->self.Vie, 100.0f);
}

TEST_F(TriggersTest, FireballEmitterFiresEveryPeriodFromBesideTheMarker)
{
    const float at[3] = {5, 0, 0}, along[3] = {-1, 0, 0};
    ASSERT_TRUE(game_add_fireball_emitter(at, along, 2));
    // The argument 2 becomes a period of 120, so 242 updates pass the second shot at 240 but stay
    // well short of a third at 360.
    EXPECT_EQ(timed_items[0].period, 120);
    EXPECT_EQ(timed_items[0].particles, nullptr);
    fireball_count = 0;
    for (int k = 0; k < 242; ++k) game_update_timed_items();
    ASSERT_EQ(fireball_count, 2);
    for (int k = 0; k < 2; ++k) {
        const Fireball &f = fireballs[k];
        // The shot starts one unit along the direction from the marker: 5 + (-1) = 4.
        EXPECT_EQ(f.position[0], 4.0f);
        EXPECT_EQ(f.direction[0], -1.0f);
        EXPECT_EQ(f.owner, -1);
        EXPECT_EQ(f.strength, 10.0f);
    }
    fireball_count = 0;
}

TEST_F(TriggersTest, ArrayRefusesItemsBeyondItsCapacity)
{
    const float at[3] = {0, 0, 0};
    for (int k = 0; k < TIMED_ITEM_CAPACITY; ++k) ASSERT_TRUE(game_add_timed_item(5, at));
    EXPECT_FALSE(game_add_timed_item(5, at));
    // Emitters share the array and its limit with the other timed items, and a refused add leaves
    // the count unchanged.
    EXPECT_FALSE(game_add_fireball_emitter(at, at, 1));
    EXPECT_EQ(timed_item_count, TIMED_ITEM_CAPACITY);
}

TEST_F(TriggersTest, TriggerRunsNearLinesForTheViewedCharacter)
{
    const int32_t marker = add_object("CONTEXT(1)\nTRIGGER\nCASE NEAR:SET ENDLEVEL\nCASE:INC FINAL\nCASE POS1 ACTION:SET ENDLEVEL3", {20, 0, 0}, "TAG");
    wo_add_trigger(marker);
    ASSERT_EQ(wo_triggers.count, 1);
    // The stored text starts right after the word TRIGGER, so the CONTEXT line is dropped and the
    // leading newline kept.
    EXPECT_STREQ(wo_triggers.first->value.text, "\nCASE NEAR:SET ENDLEVEL\nCASE:INC FINAL\nCASE POS1 ACTION:SET ENDLEVEL3");
    CharacterInstance *c = add_character({30.5f, 0, 0});
    wo_check_triggers(c);
    EXPECT_EQ(targets_reached, 0);  // 10.5 away: outside
    // At distance 5 the plain CASE runs but CASE NEAR does not.
    c->self.Coo = {25, 0, 0};
    wo_check_triggers(c);
    wo_check_triggers(c);
    EXPECT_EQ(targets_reached, 2);  // no memory: every frame counts
    EXPECT_EQ(level_end_code, 0);   // NEAR needs 4.0
    c->self.Coo = {23.9f, 0, 0};
    wo_check_triggers(c);
    EXPECT_EQ(level_end_code, 1);  // and ACTION never holds in a trigger
    EXPECT_EQ(wo_triggers.count, 1);
}

TEST_F(TriggersTest, CloudsDrawTheirPositionsFromTheSharedRandomSequence)
{
    const float at[3] = {0, 0, 0};
    game_add_timed_item(7, at);
    ASSERT_NE(timed_items[0].particles, nullptr);
    crt_srand(7);
    game_update_timed_items();
    EXPECT_NEAR(timed_items[0].rotation[1], 0.1f, 1e-6f);
    // Ten particles of three draws each: the next draw is the 31st.
    crt_srand(7);
    for (int k = 0; k < 30; ++k) crt_rand();
    const int32_t expected = crt_rand();
    crt_srand(7);
    game_update_timed_items();
    // Comparing the next draw proves how many values the update consumed, not how they were used.
    EXPECT_EQ(crt_rand(), expected);
}

// The first particles of each cloud, value by value, from the rand values
// 61, 17422, 15215, 7040, 15521, 6516 that follow crt_srand(7).
TEST_F(TriggersTest, CloudParticlesArePlacedFromTheirRandValuesInOrder)
{
    // For type 7, 61 gives (61 - 500) x 0.002 = -0.878. For type 8, x is 1.22 x (422 - 500) x
    // 0.002 = -0.19032, while y is (215 - 500) x 0.02 = -5.7, without the factor m.
    struct Case {
        int32_t type;
        float first[3], second[3];
        float colour[3];
        int32_t key;
    } cases[] = {
        // A: ((61 % 1000 - 500) x 0.002, (17422 % 1000 - 500) x 0.0066667, (15215 % 1000 - 500) x 0.002)
        {7, {-0.878f, -0.5200026f, -0.57f}, {-0.92f, 0.1400007f, 0.032f}, {1.0f, 0.85f, 0.3f}, 1022},
        {11, {-0.878f, -0.5200026f, -0.57f}, {-0.92f, 0.1400007f, 0.032f}, {1.0f, 0.85f, 0.3f}, 1022},
        // B: m = 61 x 0.02 = 1.22, then x, y, z from 17422, 15215, 7040
        {8, {-0.19032f, -5.7f, -1.1224f}, {}, {1.0f, 1.0f, 1.0f}, 2000},
        {10, {-0.19032f, -5.7f, -1.1224f}, {}, {1.0f, 1.0f, 1.0f}, 2000},
        // C: m = 61 x 0.005 = 0.305
        {9, {-0.04758f, -5.7f, -0.2806f}, {}, {1.0f, 1.0f, 1.0f}, 2000},
    };
    const float at[3] = {0, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        game_free_timed_items();
        ASSERT_TRUE(game_add_timed_item(c.type, at));
        ParticleSystem *system = timed_items[0].particles;
        ASSERT_NE(system, nullptr);
        // Seeded directly before the update, so that the first particle starts with the value 61.
        crt_srand(7);
        frame_time = 0.0f;  // placed, not yet moved by the update
        game_update_timed_items();
        // Restored ahead of the assertions, because a failing ASSERT returns at once and would
        // leave the global at 0.
        frame_time = 1.0f;
        ASSERT_EQ(system->count, 10);
        const Particle &p = system->items[0];
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.position[k], c.first[k], 1e-5f) << k;
            EXPECT_FLOAT_EQ(p.start_colour[k], c.colour[k]) << k;
        }
        EXPECT_EQ(p.texture_key, c.key);
        // The other types use four draws per particle, so their second one would need values
        // beyond the six listed; its empty entry is not compared.
        if (c.type == 7 || c.type == 11) {
            for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(system->items[1].position[k], c.second[k], 1e-5f) << k;
        }
    }
}

}  // namespace
