// Steering on small rooms: turning away from walls and characters, the
// 180-degree cap, obstacle objects, ledges, objects thrown at a bot, the
// engage part of ia_basic_stuffs and the side steps.
#include "characters/ai_steering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/physics_body.h"
#include "physics/physics_obb_tree.h"
#include "physics/physics_world.h"
#include "tests/characters/ai_fixture.h"
#include "world/static_arrays.h"

namespace {

using Steering = AiTest;

// ai_rotate_dir works on the global Dir, so Dir is saved and put back; the result under test is
// still there when it is compared with the value returned here.
Vec3 rotated(Vec3 v, float degrees)
{
    const Vec3 saved = Dir;
    Dir = v;
    ai_rotate_dir(degrees);
    const Vec3 out = Dir;
    Dir = saved;
    return out;
}

// The walls stand at z -0.5 and 0.5. At z 0.1 the gaps are 0.4 and 0.6, so the bot turns 5 degrees
// in the sense -1, away from the wall at 0.5. Equal gaps at z 0 also give -1.
TEST_F(Steering, WallsOnBothSidesTurnTheBotAwayFromTheNearer)
{
    add_room({-10, -3, -0.5f}, {10, 0, 0.5f});  // a corridor one unit wide
    struct Case {
        float z;       // across the corridor
        int32_t turn;  // expected sense
    };
    const Case cases[] = {{0.1f, -1}, {-0.1f, 1}, {0.0f, -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "at z " << k.z);
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, k.z});
        c->steering_marker = 0;
        enter(c, {0.04f, 0, 0});
        EXPECT_EQ(char_natives::adjust_orientation(args), 0);
        const Vec3 expected = rotated({0.04f, 0, 0}, 5.0f * static_cast<float>(k.turn));
        EXPECT_NEAR(Dir.x, expected.x, 1e-6f);
        EXPECT_NEAR(Dir.z, expected.z, 1e-6f);
        EXPECT_EQ(c->steering_marker, k.turn);
        // The rows share one scene, and a living bot left in the corridor would be steered around
        // as another character. A life below 0 prevents that.
        c->self.Vie = -1.0f;  // out of the next case's way
    }
}

TEST_F(Steering, NoWallCloseLeavesTheWayAndClearsTheMarker)
{
    add_room({-10, -3, -10}, {10, 0, 10});
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    // A leftover nonzero marker, so that the 0 at the end proves the call cleared it.
    c->steering_marker = 667;
    enter(c, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::adjust_orientation(args), 0);
    EXPECT_EQ(Dir.x, 0.04f);
    EXPECT_EQ(Dir.z, 0.0f);
    EXPECT_EQ(c->steering_marker, 0);
}

TEST_F(Steering, KeepingOnTurningPastHalfACircleSendsTheBotBack)
{
    add_chain(2);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {4, 0, 0}, 1);
    CharacterInstance *other = add_character(CHAR_KIND_NON_PLAYER, {5, 0, 0.2f}, 1);
    other->next_room = 1;
    c->previous_room = 0;
    c->next_room = 0;
    // With 178 degrees already turned, one more step of 5 makes 183. That is past 180, so the bot
    // is marked as blocked.
    c->nav_heading = 178.0f;
    c->move_dir = {0.04f, 0, 0};
    enter(c, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::adjust_orientation(args), 1);  // turned from the other bot
    EXPECT_EQ(char_turn_total, 183.0f);
    EXPECT_EQ(c->steering_marker, AI_MARKER_BLOCKED);
    // This has to run after adjust_orientation, whose marker it acts on: the blocked bot at x 4 is
    // sent walking back to room 0 at x 0.
    char_natives::update_moving_or_rest(args);
    EXPECT_EQ(NEXT_WO, 0);
    EXPECT_LT(Dir.x, 0.0f);  // heading back to room 0
    EXPECT_EQ(c->self.State, CHAR_WALK);
}

TEST_F(Steering, AnotherBotGoingTheSameWayMakesTheBotStay)
{
    add_chain(2);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0}, 0);
    CharacterInstance *other = add_character(CHAR_KIND_NON_PLAYER, {1, 0, -0.3f}, 0);
    // Both bots are bound for room 1. That shared goal sets this case apart from the test above,
    // where the two had different next rooms and the turn was 5 degrees instead of 3.
    other->next_room = 1;
    c->next_room = 1;
    other->self.State = CHAR_IDLE;
    enter(c, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::adjust_orientation(args), 1);
    // The other stands on the left (negative across): turn +1 by the small step.
    const Vec3 expected = rotated({0.04f, 0, 0}, 3.0f);
    EXPECT_NEAR(Dir.z, expected.z, 1e-6f);
    // NEXT_WO names the bot's own room 0 and not its goal 1, which is how staying is expressed.
    EXPECT_EQ(NEXT_WO, 0);
    EXPECT_EQ(c->steering_marker, AI_MARKER_BLOCKED);
}

TEST_F(Steering, ObstacleObjectsInFrontSetTheirMarker)
{
    struct Case {
        const char *name;
        float x;
        int32_t kind;
        int32_t marker;
    };
    const Case cases[] = {
        {"blocking in front", 2.0f, WO_BLOCKING, AI_MARKER_OBSTACLE},
        {"loose in front", 2.0f, WO_KIND_LOOSE, AI_MARKER_OBSTACLE},
        {"plain object", 2.0f, WO_KIND_PLAIN, 0},
        {"behind", -2.0f, WO_BLOCKING, 0},
        {"too far", 3.6f, WO_BLOCKING, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh scene in each row keeps the object of the row before from setting the marker.
        TearDown();
        SetUp();
        add_room({-10, -3, -10}, {10, 0, 10});
        // The box is 0.2 wide, centred on k.x, and stands on the floor at y 0.
        add_object({k.x - 0.1f, -0.2f, -0.1f}, {k.x + 0.1f, 0.0f, 0.1f}, k.kind, 0);
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0.1f, 0});
        enter(c, {0.04f, 0, 0});
        char_natives::adjust_orientation(args);
        EXPECT_EQ(c->steering_marker, k.marker);
    }
}

TEST_F(Steering, LedgeTurnsTheBotBack)
{
    add_room({-10, -3, -10}, {2, 0, 10});  // the floor ends at x 2
    struct Case {
        const char *name;
        float x;
        Vec3 dir;
        float angle;
        Vec3 expected;
        int32_t marker;
    };
    // Angle 0 is +x and 180 is -x. Without a Dir the heading supplies one of length 1, which is
    // reversed if it leads over the edge. The last two rows therefore end with the same Dir, and
    // the marker tells them apart.
    const Case cases[] = {
        {"floor ahead", 0.0f, {0.04f, 0, 0}, 0, {0.04f, 0, 0}, 0},
        {"ledge ahead", 1.0f, {0.04f, 0, 0}, 0, {-0.04f, 0, 0}, AI_MARKER_LEDGE},
        {"no Dir: the heading leads to the ledge", 1.0f, {0, 0, 0}, 0, {-1, 0, 0}, AI_MARKER_LEDGE},
        {"no Dir: the heading leads back", 1.0f, {0, 0, 0}, 180, {-1, 0, 0}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {k.x, 0, 0});
        c->self.Angle = k.angle;
        // A running hurt timer is cancelled to -1 when the ledge turns the bot, and left at 5
        // otherwise.
        c->hurt_timer = 5.0f;
        enter(c, k.dir);
        char_natives::rest_prevent_fall(args);
        EXPECT_NEAR(Dir.x, k.expected.x, 1e-5f);
        EXPECT_NEAR(Dir.z, k.expected.z, 1e-5f);
        EXPECT_EQ(c->steering_marker, k.marker);
        EXPECT_EQ(c->hurt_timer, k.marker ? -1.0f : 5.0f);
    }
}

// The native under test borrows the static physics world for its contact check, so that world has
// to be up for the whole test. The fixture owns the box tree that the thrown body points to.
class ThrownObjects : public AiTest {
protected:
    ObbNode *tree = nullptr;
    void SetUp() override
    {
        AiTest::SetUp();
        phys_static_world_startup();
    }
    void TearDown() override
    {
        // The rows also call TearDown by hand, the first time before a box exists, so the tree may
        // be null here. Resetting the pointer keeps a later call from freeing the same tree twice.
        phys_free_shape_tree(tree);
        tree = nullptr;
        wo_bodies[0] = PhysicsBody();
        phys_static_world_shutdown();
        AiTest::TearDown();
    }
    // A one-unit box object whose body is a one-leaf box tree at the point.
    void throw_box(Vec3 at, float speed, float mass)
    {
        const int32_t i = add_object({at.x - 0.5f, at.y - 0.5f, at.z - 0.5f}, {at.x + 0.5f, at.y + 0.5f, at.z + 0.5f},
                                     WO_KIND_PLAIN, 0);
        Mesh *m = scene.second_set[i];
        // The tree is built with the mesh at the origin because the body's own position carries
        // the place; otherwise the offset would count twice.
        m->position = {0, 0, 0};
        mesh_apply_own_transform(m);
        ObbBuildContext context;
        tree = phys_obb_tree_build(&context, m, 0, 0);
        PhysicsBody *b = &wo_bodies[i];
        // The init comes before the assignments below, which it would otherwise overwrite.
        phys_body_init(b);
        b->position = at;
        // 0.9 encloses the unit box, whose half diagonal is about 0.87.
        b->radius = 0.9f;
        b->shape_type = PHYS_SHAPE_SPHERE;
        b->shape_tree = tree;
        b->velocity = {speed, 0, 0};
        b->mass = mass;
        phys_body_set_euler(b, 0, 0, 0);
    }
};

TEST_F(ThrownObjects, OnlyFastObjectsHurtByMassTimesSpeed)
{
    struct Case {
        const char *name;
        Vec3 at;
        float speed, mass, life;
    };
    // The loss is mass times speed: 10 * 2 = 20 leaves 80. At 0.8 the same rule would cost 8, but
    // the object is too slow to hurt, so life stays at 100.
    const Case cases[] = {
        {"touching at 0.8", {0.5f, -1.25f, 0}, 0.8f, 10.0f, 100.0f},
        {"touching at 2, mass 10", {0.5f, -1.25f, 0}, 2.0f, 10.0f, 80.0f},
        {"far away at 2", {6.0f, -1.25f, 0}, 2.0f, 10.0f, 100.0f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        add_room({-10, -3, -10}, {10, 0, 10});
        throw_box(k.at, k.speed, k.mass);
        ASSERT_NE(tree, nullptr);
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
        c->self.Vie = 100.0f;
        enter(c);
        char_natives::test_throw_objects(args);
        EXPECT_FLOAT_EQ(c->self.Vie, k.life);
        // The check may change the body's shape and add it to the static world while it runs;
        // afterwards both must be as before.
        EXPECT_EQ(wo_bodies[0].shape_type, PHYS_SHAPE_SPHERE);  // its own shape back
        EXPECT_EQ(physics_world_static.body_count, 0);
    }
}

TEST_F(Steering, EngageTakesTheNearestOpponentInFront)
{
    add_chain(2);
    struct Case {
        const char *name;
        int32_t kind, parasite, friend_flag;
        Vec3 at;
        bool found;
    };
    // The friend row uses the player kind, so the flag alone excludes it. Behind the bot the limit
    // lies between 1.2 and 1.4 units.
    const Case cases[] = {
        {"the hero in front", CHAR_KIND_PLAYER, 0, 0, {3, 0, 0}, true},
        {"a parasite", CHAR_KIND_NON_PLAYER, 1, 0, {3, 0, 0}, true},
        {"another bot", CHAR_KIND_NON_PLAYER, 0, 0, {3, 0, 0}, false},
        {"a friend", CHAR_KIND_PLAYER, 0, 1, {3, 0, 0}, false},
        {"slightly behind", CHAR_KIND_PLAYER, 0, 0, {-1.2f, 0, 0}, true},
        {"behind", CHAR_KIND_PLAYER, 0, 0, {-1.4f, 0, 0}, false},
        {"too far", CHAR_KIND_PLAYER, 0, 0, {8.1f, 0, 0}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        add_chain(3);
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
        // Even the opponent at x 8.1 is filed under room 1, next to the bot's room, so that row
        // fails on distance and not on the room.
        CharacterInstance *p = add_character(k.kind, k.at, k.at.x > 2 ? 1 : 0);
        p->parasite = k.parasite;
        p->friend_flag = k.friend_flag;
        c->self.Added = 4;
        // The heading is +z while Dir is +x, so a Dir along z afterwards can be seen to come from
        // the heading.
        c->self.Angle = 90.0f;
        enter(c, {0.04f, 0, 0});
        args[0].int_value = 1;
        char_natives::ia_basic_stuffs(args);
        EXPECT_EQ(c->self.Ennemi, k.found ? 1 : -1);
        if (k.found) {
            EXPECT_EQ(c->self.Added, -1);
            EXPECT_NEAR(Dir.z, 0.04f, 1e-6f);  // along the heading, walking speed
        }
    }
}

TEST_F(Steering, SideStepsMoveOnlyOverGround)
{
    struct Case {
        const char *name;
        float floor_end;  // the floor reaches x up to here
        int32_t side;
        Vec3 moved;
    };
    // In the second row a step of 0.04 would still end on the floor, which reaches 0.1, yet the
    // bot stays put: the ground is probed farther out than the step. Side 2 adds 0.02 away from
    // the target at z 5.
    const Case cases[] = {
        {"ground aside", 10.0f, 1, {0.04f, 0, 0}},
        {"no ground aside", 0.1f, 1, {0, 0, 0}},
        {"aside and back", 10.0f, 2, {0.04f, 0, -0.02f}},
        {"other side", 10.0f, -1, {-0.04f, 0, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        add_room({-10, -3, -10}, {k.floor_end, 0, 10});
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
        add_character(CHAR_KIND_PLAYER, {0, 0, 5});
        c->self.Ennemi = 1;
        c->recoil_time = 35.0f;
        c->recoil_side = k.side;
        enter(c);
        EXPECT_EQ(ai_side_step_around_target(), 1);
        EXPECT_NEAR(Dir.z, 0.04f, 1e-6f);
        EXPECT_NEAR(c->self.Coo.x, k.moved.x, 1e-6f);
        EXPECT_NEAR(c->self.Coo.z, k.moved.z, 1e-6f);
        // The timer counts down by one even when missing ground prevented the step.
        EXPECT_EQ(c->recoil_time, 34.0f);
    }
    // This bot was given neither an enemy nor a hero, so both side steps have nothing to circle
    // and return 0.
    CharacterInstance *lone = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    enter(lone);
    EXPECT_EQ(ai_side_step_around_target(), 0);
    EXPECT_EQ(ai_side_step_around_hero(), 0);
}

}  // namespace
