// Breaking objects: the split by a plane, blows from a character and from a
// tag action, the content pickable, the wake of neighbours, the kick of a
// missed plane and the frame-timer restart.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/crt_rand.h"
#include "geometry/mesh_primitives.h"
#include "netgame/netgame_loop.h"
#include "scene/scene_release.h"
#include "tests/world/wo_fixture.h"
#include "world/camera.h"
#include "world/wo_break.h"
#include "world/wo_chains.h"
#include "world/wo_physics.h"

namespace {

// Bytes the heap holds for the program: the arena's and the chunks of their own.
size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

class BreakTest : public WorldObjectTest {
protected:
    void SetUp() override
    {
        WorldObjectTest::SetUp();
        r = add_box(MESH_KIND_ZONE, {-20, -6, -20}, {20, 1, 20});
        crt_srand(7);
    }
    int32_t crate(Vec3 p, const char *text = "")
    {
        const int32_t i = add_object(text, p);
        Mesh *m = s->second_set[i];
        m->zone = r;
        m->bound_radius = mesh_bounding_radius(m);
        m->volume = mesh_box_volume(m);
        phys_body_set_euler(&wo_bodies[i], 0, 0, 0);
        wo_bodies[i].at_rest = 1;
        return i;
    }
    // The extent of a mesh's vertices along x (or y).
    static float width(const Mesh *m, bool vertical = false)
    {
        float lo = 1e9f, hi = -1e9f;
        for (int32_t v = 0; v < m->vertex_count; ++v) {
            const float p = vertical ? m->vertices[v].pos.y : m->vertices[v].pos.x;
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        return hi - lo;
    }
    int32_t r = 0;
};

TEST_F(BreakTest, SplittingAUnitBoxByAPlaneGivesAClosedHalf)
{
    Mesh *box = mesh_new();
    meshgen_box(box, 2, 2, 2);
    mesh_apply_own_transform(box);
    box->position = {10, 0, 0};
    Mesh *half = wo_split_object_by_plane(box, 1, 0, 0);
    ASSERT_NE(half, nullptr);
    EXPECT_GT(half->position.x, 10.1f);  // the half at x > 0, recentred on its vertices' mean
    EXPECT_LT(half->position.x, 11.0f);
    EXPECT_NEAR(width(half), 1.0f, 1e-3f);
    EXPECT_EQ(half->kind, WO_KIND_LOOSE);
    EXPECT_EQ(half->class_id, -1);
    // The cap closes it: every edge is shared by two faces, so its volume is
    // that of the half box.
    float volume = 0.0f;
    for (int32_t f = 0; f < half->face_count; ++f) {
        const MeshFace &face = half->faces[f];
        const Vec3 a = half->vertices[face.v[0]].pos, b = half->vertices[face.v[1]].pos,
                   c = half->vertices[face.v[2]].pos;
        volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6;
    }
    EXPECT_NEAR(std::fabs(volume), 4.0f, 1e-3f);
    mesh_destroy(half);
    // Nothing lies beyond x = 1 + 1: a plane through a shifted origin misses.
    for (int32_t v = 0; v < box->vertex_count; ++v) box->vertices[v].tpos.x += 3.0f;
    EXPECT_EQ(wo_split_object_by_plane(box, -1, 0, 0), nullptr);
    mesh_destroy(box);
}

TEST_F(BreakTest, ABlowFromTheWestGivesThreePiecesAndTheContentAboveTheCentre)
{
    set_types({{"GOLD", 0}});
    give_template(0);
    const int32_t i = crate({0, 0, 0}, "INIT:GOLD");
    CharacterInstance *c = add_character({-3, 0, 0});
    frame_time = 9.0f;
    wo_break(i, c);
    // Content first (slot 1), then the pieces C and D.
    ASSERT_EQ(s->second_count, 4);
    const Mesh *gold = s->second_set[1];
    EXPECT_STREQ(gold->name, "PICKABLE");
    EXPECT_EQ(gold->class_id, 0);
    EXPECT_LT(gold->position.y, 0.0f);  // above the old centre, up being -y
    for (int32_t k : {0, 2, 3}) {
        EXPECT_EQ(mesh_kind_code(s->second_set[k]->kind), WO_KIND_LOOSE) << k;
        EXPECT_EQ(wo_bodies[k].at_rest, 0) << k;
        EXPECT_EQ(wo_bodies[k].push_pending, 1) << k;
        EXPECT_EQ(wo_bodies[k].local_motion, -1.0f) << k;
        EXPECT_NEAR(wo_bodies[k].impulse_point.y, -1.3f, 1e-5f) << k;
    }
    EXPECT_LT(wo_bodies[2].impulse.y, 0.0f);  // C is thrown upwards
    EXPECT_EQ(frame_time, 1.0f);
}

TEST_F(BreakTest, TheSecondPlaneTurnsByARandomYawOfTwentyToThirtyFourDegrees)
{
    crt_srand(11);
    const int32_t yaw = crt_rand() % 15 + 20;
    crt_srand(11);
    const int32_t i = crate({0, 0, 0});
    CharacterInstance *c = add_character({-3, 0, 0});
    wo_break(i, c);
    ASSERT_EQ(s->second_count, 3);
    // A's push (-5 h.x, -2, -5 h.z) gives the horizontal h of the second
    // plane: the first normal, along z for a blow from the west, turned by the yaw.
    const Vec3 push = wo_bodies[0].impulse;
    const float angle = std::atan2(std::fabs(push.x), std::fabs(push.z)) * 180.0f / 3.14159265f;
    EXPECT_GE(yaw, 20);
    EXPECT_LE(yaw, 34);
    EXPECT_NEAR(angle, float(yaw), 1e-3f);
}

TEST_F(BreakTest, ATagBlowShrinksTiltsAndPushesEveryPieceDown)
{
    const int32_t i = crate({0, 0, 0});
    const int32_t neighbour = crate({2, 0, 0});
    const int32_t far = crate({9, 0, 0});
    const Mesh *before = s->second_set[i];
    const float full = width(before, true);
    wo_break(i, nullptr);
    ASSERT_EQ(s->second_count, 5);
    const int32_t a = i, cpart = 3, d = 4;
    EXPECT_EQ(s->second_set[a]->angles.x, 10.0f);
    EXPECT_EQ(s->second_set[d]->angles.x, -10.0f);
    EXPECT_EQ(s->second_set[cpart]->angles.x, 0.0f);
    for (int32_t k : {a, cpart, d}) {
        EXPECT_NEAR(width(s->second_set[k], true), full * 0.9f, 1e-3f) << k;
        EXPECT_EQ(wo_bodies[k].impulse.y, 100.0f) << k;
        EXPECT_NEAR(wo_bodies[k].impulse_point.x, wo_bodies[k].position.x + 1.0f, 1e-5f) << k;
    }
    // The neighbour within 4.0 falls under its own weight; the far one sleeps.
    EXPECT_EQ(wo_bodies[neighbour].at_rest, 0);
    EXPECT_NEAR(wo_bodies[neighbour].impulse.y, wo_bodies[neighbour].mass * 9.81f, 1e-3f);
    EXPECT_EQ(wo_bodies[far].at_rest, 1);
}

TEST_F(BreakTest, APlaneThatMissesKicksTheObjectWhole)
{
    const int32_t i = crate({0, 0, 0});
    Mesh *m = s->second_set[i];
    for (int32_t v = 0; v < m->vertex_count; ++v) m->vertices[v].pos.x += 3.0f;  // all east of the origin
    wo_break(i, nullptr);  // the blow from (0, -1, +1) cuts along x = 0
    EXPECT_EQ(s->second_count, 1);
    EXPECT_EQ(s->second_set[i], m);
    const Vec3 v = wo_bodies[i].velocity;
    EXPECT_TRUE(v.x != 0.0f || v.y != 0.0f || v.z != 0.0f);
    EXPECT_EQ(frame_time, 1.0f);
}

TEST_F(BreakTest, AnObjectWithoutRoomOnlySpawnsItsContent)
{
    set_types({{"GEM", 0}, {"GOLD", 0}});
    give_template(1);
    const int32_t i = crate({0, 0, 0}, "INIT:GEM\nINIT:GOLD\nINIT:LIGHT");
    EXPECT_EQ(wo_find_content_type(i), 1);  // the last line naming a type
    s->second_set[i]->zone = -1;
    wo_break(i, nullptr);
    EXPECT_EQ(s->second_count, 2);
    EXPECT_EQ(s->second_set[1]->class_id, 1);
    EXPECT_EQ(wo_bodies[1].impulse.y, -1.5f);
    EXPECT_EQ(wo_find_content_type(1), -1);
}

// An object that stays whole gives its item at the first blow only: later
// blows would otherwise make an item out of nothing each time.
TEST_F(BreakTest, AnObjectLeftWholeGivesItsContentOnce)
{
    struct Case {
        const char *name;
        void (*leave_whole)(Mesh *m);
    };
    const Case cases[] = {
        {"no room", [](Mesh *m) { m->zone = -1; }},
        {"the plane misses",
         [](Mesh *m) {
             for (int32_t v = 0; v < m->vertex_count; ++v) m->vertices[v].pos.x += 3.0f;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_types({{"GOLD", 0}});
        give_template(0);
        const int32_t count = s->second_count;
        const int32_t i = crate({0, 0, 0}, "INIT:GOLD");
        Mesh *m = s->second_set[i];
        c.leave_whole(m);
        wo_break(i, nullptr);
        ASSERT_EQ(s->second_count, count + 2);
        EXPECT_EQ(s->second_set[i], m);
        EXPECT_EQ(s->second_set[count + 1]->class_id, 0);
        wo_break(i, nullptr);
        wo_break(i, nullptr);
        EXPECT_EQ(s->second_count, count + 2);
        EXPECT_EQ(s->second_set[i], m);
    }
}

TEST_F(BreakTest, AtTheObjectLimitTheObjectStaysWhole)
{
    const int32_t i = crate({0, 0, 0});
    const int32_t count = s->second_count;
    s->second_count = SCENE_MAX_OBJECTS - 1;
    wo_break(i, nullptr);
    EXPECT_EQ(s->second_count, SCENE_MAX_OBJECTS - 1);
    EXPECT_NE(s->second_set[i], nullptr);
    EXPECT_EQ(mesh_kind_code(s->second_set[i]->kind), WO_KIND_PLAIN);
    s->second_count = count;
}

TEST_F(BreakTest, BreakingTheSameLargeSphereTwiceDoesNotGrowTheHeap)
{
    // A sphere of 7,936 faces struck by a tag action with this yaw: the cap of
    // the second cut is crossed by the planes of many nearly parallel faces,
    // whose cuts of it once multiplied without end. Every piece is released
    // after each break; the second break leaves the heap as the first did.
    auto break_sphere_once = [this] {
        crt_srand(2);
        const int32_t i = add_object(nullptr, {0, -2, 0});
        Mesh *m = s->second_set[i];
        mesh_free_arrays(m);
        meshgen_sphere(m, 1.0f, 64);
        m->position = {0.0f, -2.0f, 0.0f};
        mesh_apply_own_transform(m);
        m->bound_radius = mesh_bounding_radius(m);
        m->volume = mesh_box_volume(m);
        m->zone = r;
        wo_bodies[i].at_rest = 1;
        wo_break(i, nullptr);
        const int32_t pieces = s->second_count;
        wo_free_room_physics();
        for (int32_t k = 0; k < s->second_count; ++k) {
            phys_body_release(&wo_bodies[k]);
            scene_release_object_slot(k, s);
            wo_bodies[k] = PhysicsBody();
        }
        s->second_count = 0;
        return pieces;
    };
    ASSERT_EQ(break_sphere_once(), 3);
    const size_t after_first = heap_in_use();
    ASSERT_EQ(break_sphere_once(), 3);
    EXPECT_LE(heap_in_use(), after_first + 64 * 1024);
}

TEST_F(BreakTest, ABreakBeforeTheLevelStartsLeavesNoWorldBehind)
{
    // A level-start tag that breaks an object makes its pieces dynamic in a
    // new room world before the physics of the level starts; the start frees
    // that world (some 15 MB) instead of losing it. The first round fills
    // what breaking keeps for the next break; the second leaves the heap as
    // the first did.
    auto break_then_start = [this] {
        const int32_t i = crate({0, 0, 0});
        wo_break(i, nullptr);
        const bool made_world = s->second_count == 3 && room_physics_worlds[r] != nullptr;
        wo_physics_level_start();
        const bool freed = room_physics_worlds[r] == nullptr;
        for (int32_t k = 0; k < s->second_count; ++k) {
            phys_body_release(&wo_bodies[k]);
            scene_release_object_slot(k, s);
            wo_bodies[k] = PhysicsBody();
        }
        s->second_count = 0;
        wo_free_room_physics();
        return made_world && freed;
    };
    wo_physics_level_start();
    ASSERT_TRUE(break_then_start());
    const size_t after_first = heap_in_use();
    ASSERT_TRUE(break_then_start());
    EXPECT_LE(heap_in_use(), after_first + 64 * 1024);
}

// A bracket pinned by two SLINK lines, and a crate hung from its underside by
// a DLINK. Breaking either takes the broken object's joints with it: its
// pieces, in its slot and in new ones, are free bodies that no joint holds and
// fall to the floor, as does the crate of a broken bracket; an unbroken
// bracket stays pinned. A world made anew for the room from the level's links
// joints none of the pieces either.
TEST_F(BreakTest, BreakingAJointedObjectTakesItsJointsWithIt)
{
    s->first_set[r]->mark = 1;  // seen: its worlds are stepped
    view_far_distance = 1000.0f;
    view_target[0] = view_target[1] = view_target[2] = 0.0f;
    for (const bool break_bracket : {true, false}) {
        SCOPED_TRACE(break_bracket ? "bracket broken" : "crate broken");
        const int32_t bracket = crate({0, -3, 0}), hung = crate({0, -1, 0});
        char text[64];
        std::snprintf(text, sizeof text, "INIT:SLINK(2 3 6 7)\nINIT:DLINK[%d](0 1 4 5)", hung);
        free(s->second_set[bracket]->tag_text);
        s->second_set[bracket]->tag_text = strdup(text);
        wo_setup_chains_and_links(bracket);
        wo_physics_level_start();
        wo_make_dynamic(bracket, nullptr, 1);
        wo_make_dynamic(hung, nullptr, 1);
        Mesh *const bracket_mesh = s->second_set[bracket];
        ASSERT_EQ(jointed(), (std::set<const Mesh *>{bracket_mesh, s->second_set[hung]}));

        const int32_t broken = break_bracket ? bracket : hung, kept = break_bracket ? hung : bracket;
        const int32_t before = s->second_count;
        wo_break(broken, nullptr);
        ASSERT_GT(s->second_count, before) << "the object broke";
        std::vector<int32_t> falling = {broken};
        for (int32_t k = before; k < s->second_count; ++k) falling.push_back(k);
        if (break_bracket) falling.push_back(hung);
        const std::set<const Mesh *> held =
            break_bracket ? std::set<const Mesh *>{} : std::set<const Mesh *>{bracket_mesh};
        EXPECT_EQ(jointed(), held);
        for (int32_t k : falling) EXPECT_EQ(wo_bodies[k].kind, 0) << k;
        EXPECT_EQ(room_physics_worlds[r]->joint_chain_count, break_bracket ? 0 : 1);

        for (int32_t k = 0; k < 150; ++k) wo_room_physics_step(1.0f);
        for (int32_t k : falling) EXPECT_GT(wo_bodies[k].position.y, 0.0f) << k << " fell to the floor";
        if (!break_bracket) {
            EXPECT_NEAR(wo_bodies[kept].position.y, -3.0f, 0.05f) << "still pinned";
        }

        wo_free_room_physics();
        for (int32_t k = 0; k < s->second_count; ++k) wo_make_dynamic(k, nullptr, 1);
        EXPECT_EQ(jointed(), held) << "the world made anew";
        wo_free_room_physics();
        wo_release_links();
        for (int32_t k = 0; k < s->second_count; ++k) {
            phys_body_release(&wo_bodies[k]);
            scene_release_object_slot(k, s);
            wo_bodies[k] = PhysicsBody();
            phys_body_init(&wo_bodies[k]);
        }
        s->second_count = 0;
    }
}

}  // namespace

// A client's session flags outlive its network game (the next start clears
// them), yet the next game may be single-player: the world must not go on
// playing the client's side, whose woken objects wait for the server.
TEST_F(BreakTest, AfterANetworkGameTheWorldPlaysNoClientsSide)
{
    const int32_t i = crate({0, 0, 0});
    const int32_t j = crate({2, 0, 0});
    wo_bodies[j].local_motion = -1.0f;
    netgame_test_set_players(2);  // a client's game with the host
    netgame_is_client = 1;
    netgame_shutdown();
    wo_wake_neighbours(i);
    EXPECT_EQ(wo_bodies[j].at_rest, 0);
    EXPECT_EQ(wo_bodies[j].local_motion, -1.0f);
    netgame_is_client = 0;
    netgame_test_set_players(0);
}
