// Attacks and damage: the launch of thunders, fireballs, meteors and blows
// at objects; the damage a character takes from fireballs and arcs; the
// melee target and the blows that land; the death copy.
#include "characters/character_attacks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/crt_rand.h"
#include "characters/character_create.h"
#include "characters/character_projectiles.h"
#include "netgame/netgame_messages.h"
#include "scene/bolt_arcs.h"
#include "support/netgame_players.h"
#include "tests/characters/character_level_fixture.h"
#include "world/particles.h"
#include "world/world_network.h"

namespace {

// Calls the attack and damage functions directly on characters and objects placed in one
// box-shaped room, then reads the results from the global arrays of arcs, fireballs, bodies and
// projectiles. The attacker c stands at the origin with angle 0, which faces +x, and up is -y.
// Those globals outlive a test, so the counts are zeroed both before and after each one. The
// random generator is seeded before every test, so a test can seed it again after a launch and
// replay the same draws to compute the exact expected values.
class Attacks : public CharacterLevelTest {
protected:
    CharacterInstance *c = nullptr;
    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        add_room({-20, -10, -20}, {20, 0, 20});
        bolt_arcs.count = 0;
        fireball_count = 0;
        game_network_mode = 0;
        particle_system_init(&particle_global, 1024, nullptr);
        // The replaying tests reseed with this same 5. Their sequences line up only while nothing
        // between here and the launch draws a number, and that includes add_character.
        crt_srand(5);
        c = add_character({0, 0, 0});
        c->self.State = CHAR_HIT;
        c->anim_frame = 3;
        c->state_before_hurt = -1;
        // Fireballs leave at 0.04 of this scale above the feet, so 1000 gives a height of 40,
        // checked as y = -40.
        c->scale = 1000.0f;
        run_as(c);
    }
    void TearDown() override
    {
        particle_system_release(&particle_global);
        bolt_arcs.count = 0;
        fireball_count = 0;
        CharacterLevelTest::TearDown();
    }
    // Counts particles, not bursts: the tests expect 8 x 4 = 32 of them for each burst.
    int32_t bursts() const { return particle_global.count; }
};

TEST_F(Attacks, ThunderArcsLandAboutOneUnitAheadEvenWithAnEnemy)
{
    c->self.Mode = 2;
    c->thunder_charges = 2;
    // The enemy stands behind c, so arcs aimed at it would end at a negative x. The ends checked
    // below stay between x = 0.5 and 2.48 whatever the draws.
    c->self.Ennemi = add_character({-5, 0, 0})->slot_index;
    char_attack_launch(c);
    EXPECT_EQ(c->attack_done, 1);
    EXPECT_EQ(c->thunder_charges, 1);
    ASSERT_EQ(bolt_arcs.count, 32);
    // Replays the launch: each arc uses three draws, in the order x, y, z. A draw with remainder
    // 75 gives 75 x 0.02 - 1 = 0.5, so that arc ends at x = 2.0.
    crt_srand(5);
    for (int32_t k = 0; k < 32; k++) {
        const BoltArc &a = bolt_arcs.arcs[k];
        EXPECT_FLOAT_EQ(a.start[0], 0.5f);
        EXPECT_FLOAT_EQ(a.start[1], -1.7f);
        EXPECT_FLOAT_EQ(a.start[2], 0.0f);
        const float ox = static_cast<float>(crt_rand() % 100) * 0.02f - 1.0f;
        const float oy = static_cast<float>(crt_rand() % 100) * 0.02f - 1.0f;
        const float oz = static_cast<float>(crt_rand() % 100) * 0.02f - 1.0f;
        EXPECT_FLOAT_EQ(a.end[0], 1.5f + ox);
        EXPECT_FLOAT_EQ(a.end[1], -1.2f + oy);
        EXPECT_FLOAT_EQ(a.end[2], oz);
        EXPECT_EQ(a.owner, c->slot_index);
        EXPECT_EQ(a.harmless, 0.0f);
    }
}

TEST_F(Attacks, NoChargeLaunchesNothing)
{
    struct Case {
        int32_t mode, fireballs, thunders;
    };
    // Modes 1 and 3 need fireball charges and mode 2 thunder charges. In these rows only the other
    // counter is filled, so a check of the wrong counter would launch something. Modes 4 and 666
    // launch nothing even with both filled.
    const Case cases[] = {{1, 0, 5}, {2, 5, 0}, {3, 0, 5}, {4, 5, 5}, {666, 5, 5}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode);
        c->self.Mode = k.mode;
        c->fireball_charges = k.fireballs;
        c->thunder_charges = k.thunders;
        c->attack_done = 0;
        char_attack_launch(c);
        EXPECT_EQ(c->attack_done, 0);
        EXPECT_EQ(bolt_arcs.count, 0);
        EXPECT_EQ(fireball_count, 0);
    }
}

TEST_F(Attacks, AFireballLeavesAtChestHeight)
{
    c->self.Mode = 1;
    c->fireball_charges = 2;
    // Heading 90 points along +z, hence the direction z of 1 below.
    c->self.Angle = 90.0f;
    char_heading = 90.0f;
    char_attack_launch(c);
    EXPECT_EQ(c->attack_done, 1);
    EXPECT_EQ(c->fireball_charges, 1);
    ASSERT_EQ(fireball_count, 1);
    EXPECT_FLOAT_EQ(fireballs[0].position[1], -40.0f);  // scale 1000 x 0.04 above the feet
    EXPECT_NEAR(fireballs[0].direction[2], 1.0f, 1e-6f);
    EXPECT_EQ(fireballs[0].owner, c->slot_index);
}

TEST_F(Attacks, MeteorsFallForwardsFromTheSeededSequence)
{
    c->self.Mode = 3;
    c->fireball_charges = 1;
    char_attack_launch(c);
    EXPECT_EQ(c->attack_done, 1);
    EXPECT_EQ(c->fireball_charges, 0);
    ASSERT_EQ(fireball_count, 25);
    crt_srand(5);
    for (int32_t k = 0; k < 25; k++) {
        // Each meteor takes five draws: x offset, sideways offset, height, speed, kind. The second
        // has no visible effect here but must still be drawn, or all later values would shift.
        const int32_t r1 = crt_rand(), r2 = crt_rand(), r3 = crt_rand();
        const float ox = static_cast<float>(r1 % 400) * 0.01f + 1.0f;
        const float oy = static_cast<float>(r3 % 650) * -0.01f;
        (void)r2;  // the z offset is 0 along +x
        const float speed = static_cast<float>(crt_rand() % 100 + 100) * 0.01f;
        const int32_t kind = (crt_rand() & 1) + 1;
        const Fireball &f = fireballs[k];
        EXPECT_FLOAT_EQ(f.position[0], ox);
        EXPECT_FLOAT_EQ(f.position[1], oy);
        EXPECT_FLOAT_EQ(f.position[2], 0.0f);
        // The direction keeps the x part of the normalised offset, replaces the y part with a
        // fixed 0.5 downwards, and is normalised again before the speed is applied. For an offset
        // of (3, -4), kx = 0.6 and m = 1 / sqrt(0.36 + 0.25) = 1.280, giving (0.768, 0.640) times
        // the speed.
        const float kx = ox / std::sqrt(ox * ox + oy * oy);
        const float m = 1.0f / std::sqrt(kx * kx + 0.25f);
        EXPECT_NEAR(f.direction[0], kx * m * speed, 1e-5f);
        EXPECT_NEAR(f.direction[1], 0.5f * m * speed, 1e-5f);
        EXPECT_EQ(f.kind, kind);
        EXPECT_EQ(f.strength, 10.0f);
        EXPECT_EQ(f.owner, c->slot_index);
    }
    // Without a charge, nothing.
    char_spray_fireballs(c, c->self.Coo, {1, 0, 0});
    EXPECT_EQ(fireball_count, 25);
}

TEST_F(Attacks, ABlowAtAnObjectBreaksOrPushesIt)
{
    const int32_t vase = add_object({1, -0.5f, 0}, {1, 1, 1}, WO_KIND_PLAIN);
    const int32_t crate = add_object({1, -0.5f, 2}, {1, 1, 1}, WO_KIND_PUSHABLE);
    c->self.Mode = 0;
    c->commanded = -1;
    c->added_at_change = vase;
    c->self.Added = vase;

    // In a network game with others the server is asked; nothing breaks here.
    game_network_mode = -1;
    netgame_test_set_players(2);
    {
        // Must exist before the launch, as the single message read below is the one that launch
        // sends.
        const SentToServer sent;
        char_attack_launch(c);
        EXPECT_EQ(c->attack_done, 1);
        EXPECT_EQ(c->self.Added, -1);
        ASSERT_EQ(sent.messages().size(), 1u);
        EXPECT_EQ(sent.messages()[0].id, CS_ID_OBJECT_UPDATE);
        EXPECT_EQ(sent.messages()[0].object_event.kind, NETGAME_EVENT_BREAK);
        EXPECT_EQ(sent.messages()[0].object_event.object, vase);
        EXPECT_EQ(scene.second_count, 2);
        EXPECT_EQ(scene.second_set[vase]->kind, WO_KIND_PLAIN);
    }
    game_network_mode = 0;
    netgame_test_set_players(0);

    // Alone, the vase breaks into pieces: a loose one in its slot, the
    // others appended after the crate.
    c->attack_done = 0;
    // The networked blow reset Added to -1, so it is set again for this round; added_at_change
    // still names the vase.
    c->self.Added = vase;
    char_attack_launch(c);
    EXPECT_EQ(c->attack_done, 1);
    EXPECT_EQ(c->self.Added, -1);
    EXPECT_GT(scene.second_count, 2);
    EXPECT_EQ(mesh_kind_code(scene.second_set[vase]->kind), WO_KIND_LOOSE);
    EXPECT_EQ(scene.second_set[crate]->kind, WO_KIND_PUSHABLE);
    EXPECT_EQ(wo_bodies[crate].push_pending, 0);

    // Any other object is pushed ahead, from 1.3 above the feet.
    c->attack_done = 0;
    // Added is -1 by now and only added_at_change names the crate, so the push shows that the blow
    // takes its target from there.
    c->added_at_change = crate;
    c->self.Angle = 0.0f;
    char_attack_launch(c);
    const PhysicsBody &b = wo_bodies[crate];
    EXPECT_EQ(b.push_pending, 1);
    EXPECT_EQ(b.impulse_point.x, 0.0f);
    EXPECT_NEAR(b.impulse_point.y, -1.3f, 1e-6f);
    EXPECT_EQ(b.impulse_point.z, 0.0f);
    // Along (7.960, -0.796, 0), scaled by the crate's mass factor.
    const float n = std::sqrt(b.impulse.x * b.impulse.x + b.impulse.y * b.impulse.y);
    EXPECT_NEAR(b.impulse.x / n, 0.99504f, 1e-4f);
    EXPECT_NEAR(b.impulse.y / n, -0.09950f, 1e-4f);
    EXPECT_EQ(b.impulse.z, 0.0f);

    // A commanding character's blows hit no object.
    wo_bodies[crate].push_pending = 0;
    c->attack_done = 0;
    c->commanded = 2;
    char_attack_launch(c);
    EXPECT_EQ(c->attack_done, 0);
    EXPECT_EQ(wo_bodies[crate].push_pending, 0);
}

TEST_F(Attacks, FireballsAndArcsHurtOnceAndSubtractBoth)
{
    // This is the state that must be remembered in state_before_hurt when c turns to CHAR_HURT.
    c->self.State = CHAR_WALK;
    c->self.Vie = 10.0f;
    DT = 2.0f;
    const Vec3 b = {0, -1.5f, 0};
    const float near_b[3] = {0, -1.5f, 1.0f};
    CharacterInstance *caster = add_character({9, 0, 9}, CHAR_KIND_PLAYER);
    current_character = c;
    caster->fireball_charges = 1;
    game_fireball_add(caster, near_b, near_b);
    const float from[3] = {5, -1.5f, 0}, to[3] = {0, -1.5f, 1.4f};
    bolt_add_returning_offset(from, to, caster->slot_index);
    char_take_damage(c, b);
    // Both sources count in the same call, scaled by DT: 10 - 1.2 - 0.8 = 8.
    EXPECT_FLOAT_EQ(c->self.Vie, 10.0f - 2.0f * 0.6f - 2.0f * 0.4f);
    EXPECT_EQ(c->self.State, CHAR_HURT);
    EXPECT_EQ(c->state_before_hurt, CHAR_WALK);
    EXPECT_EQ(c->hurt_timer, 10.0f);
    EXPECT_EQ(bursts(), 2 * 8 * 4);

    // A friend takes nothing.
    c->friend_flag = 1;
    c->self.Vie = 10.0f;
    char_take_damage(c, b);
    EXPECT_EQ(c->self.Vie, 10.0f);
}

TEST_F(Attacks, BlowsReachBelowThreeUnitsAhead)
{
    c->commanded = -1;
    c->self.Vie = 100.0f;
    DT = 1.0f;
    struct Case {
        const char *name;
        Vec3 at;
        int32_t friend_flag;
        bool hit;
    };
    const Case cases[] = {
        {"2.99 straight ahead", {2.99f, 0, 0}, 0, true},
        {"exactly 3.0 ahead", {3.0f, 0, 0}, 0, false},
        {"too close for the cone", {0.5f, 0, 0}, 0, false},
        {"behind", {-2, 0, 0}, 0, false},
        {"a friend deals no blow", {2, 0, 0}, 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterInstance *e = add_character(k.at);
        e->self.Vie = 50.0f;
        e->state_before_hurt = -1;
        c->self.Ennemi = e->slot_index;
        c->friend_flag = k.friend_flag;
        // Every update from frame 4 until the attack ends.
        for (int32_t frame = 4; frame < 7; frame++) {
            c->anim_frame = frame;
            char_melee_blows(c);
        }
        // Three updates at a rate of 0.5, doubled for an attacker with health 100 and with DT at
        // 1, take 3 in total, so a hit leaves 47.
        EXPECT_FLOAT_EQ(e->self.Vie, k.hit ? 50.0f - 3 * 0.5f * 2.0f : 50.0f);
        EXPECT_EQ(e->self.State, k.hit ? CHAR_HURT : CHAR_IDLE);
        char_free_instance(e);
        // Works because e is the last character added, so the lowered count is its slot. Clearing
        // the entry leaves no pointer to the freed character for the next case.
        character_instances[--character_count] = nullptr;
    }
    // The weakest attacker still deals 0.75 of the rate.
    CharacterInstance *e = add_character({2, 0, 0});
    e->self.Vie = 50.0f;
    c->self.Ennemi = e->slot_index;
    c->friend_flag = 0;
    c->self.Vie = 1.0f;
    char_melee_blows(c);
    EXPECT_FLOAT_EQ(e->self.Vie, 50.0f - 0.5f * 0.75f);
}

TEST_F(Attacks, AFriendsBlowsAtADeadTargetStillBleed)
{
    CharacterInstance *dead = add_character({2, 0, 0});
    dead->self.Vie = -1.0f;
    c->friend_flag = 1;
    // The corpse is reached through dead_target, not Ennemi. The blow adds one burst of particles
    // but leaves the health at -1.
    c->dead_target = dead->slot_index;
    char_melee_blows(c);
    EXPECT_EQ(bursts(), 8 * 4);
    EXPECT_EQ(dead->self.Vie, -1.0f);
}

TEST_F(Attacks, TheMeleeTargetIsTheNearestHostileInFront)
{
    c->kind = CHAR_KIND_PLAYER;
    Dir = {1, 0, 0};
    WO = 0;
    CharacterInstance *far_one = add_character({3.5f, 0, 0});
    CharacterInstance *near_one = add_character({2, 0, 0});
    // At 1.4 it is nearer than the one at 2, so only the limit behind the attacker excludes it
    // until it moves to -1.2.
    CharacterInstance *behind = add_character({-1.4f, 0, 0});  // more than 1.3 behind
    CharacterInstance *friendly = add_character({1, 0, 0});
    friendly->friend_flag = 1;
    current_character = c;
    c->self.Added = 4;
    EXPECT_EQ(char_pick_melee_target(), 1);
    EXPECT_EQ(c->self.Ennemi, near_one->slot_index);
    EXPECT_EQ(c->self.Added, -1);
    near_one->self.Vie = 0.0f;
    EXPECT_EQ(char_pick_melee_target(), 1);
    EXPECT_EQ(c->self.Ennemi, far_one->slot_index);
    behind->self.Coo.x = -1.2f;  // nearer, and not too far behind
    EXPECT_EQ(char_pick_melee_target(), 1);
    EXPECT_EQ(c->self.Ennemi, behind->slot_index);
    behind->self.Vie = 0.0f;
    // Two bots ignore each other unless the other is a parasite.
    c->kind = CHAR_KIND_NON_PLAYER;
    c->self.Ennemi = -1;
    EXPECT_EQ(char_pick_melee_target(), 0);
    far_one->parasite = 1;
    EXPECT_EQ(char_pick_melee_target(), 1);
    // Entries past the live count are left over and gone: never a target.
    const int32_t live = character_count;
    // Valid indexes lie below the count, so this puts far_one just past the end although its
    // pointer is still in the array. The real count is restored afterwards.
    character_count = far_one->slot_index;
    EXPECT_EQ(char_pick_melee_target(), 0);
    character_count = live;
}

TEST_F(Attacks, TheDeathCopyFreezesTheDeathPose)
{
    char_clear_projectiles();
    Mesh *model = mesh_new();
    meshgen_box(model, 1, 1, 1);
    ASSERT_TRUE(mesh_alloc_frame(model, 0));
    ASSERT_TRUE(mesh_alloc_frame(model, 1));
    // Fills frame 1 with y = 7 and zeros elsewhere, six floats per vertex, so that the death frame
    // can be recognised in the model afterwards.
    for (int32_t v = 0; v < model->vertex_count; v++)
        for (int32_t k = 0; k < 6; k++)
            model->frames[1][v * 6 + k] = k == 1 ? 7.0f : 0.0f;
    c->model = model;
    c->anim_first_frames[FIRST_DEATH] = 1;
    c->self.Coo = {1, 2, 3};
    c->self.Angle = 45.0f;
    char_spawn_death_copy(c);
    ASSERT_EQ(character_projectile_count, 1);
    const CharacterProjectile &p = character_projectiles[0];
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.yaw, 45.0f);
    EXPECT_EQ(p.age, 0.0f);
    // The death frame has been written into the model's own vertices, so spawning a copy changes
    // the model itself.
    EXPECT_EQ(model->vertices[0].pos.y, 7.0f);
    ASSERT_NE(p.object, nullptr);
    EXPECT_EQ(p.object->vertex_count, model->vertex_count);

    // A model-less character leaves none.
    c->kind = CHAR_KIND_NO_MODEL;
    char_spawn_death_copy(c);
    EXPECT_EQ(character_projectile_count, 1);
    char_clear_projectiles();
    // Detached before the mesh is destroyed, so that c holds no dangling pointer when the fixture
    // is torn down.
    c->model = nullptr;
    mesh_destroy(model);
}

}  // namespace
