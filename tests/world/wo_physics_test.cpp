// Dynamic objects in their rooms' physics worlds, stepped by the real physics:
// falling and resting, the release of idle worlds, re-filing between rooms,
// the kind-2 rule, and the wind on chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/sound_device.h"
#include "base/crt_rand.h"
#include "game/frame_loop.h"
#include "gamedata/game_definitions.h"
#include "gamerender/view_state.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "tests/world/wo_fixture.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/wo_chains.h"
#include "world/wo_pickables.h"

namespace {

// A sound buffer that only counts the plays asked of it.
struct CountingBuffer final : IDirectSoundBuffer8 {
    int32_t plays = 0;
    HRESULT QueryInterface(const IID &, void **) override { return DSERR_GENERIC; }
    DWORD AddRef() override { return 1; }
    DWORD Release() override { return 1; }
    HRESULT GetCurrentPosition(DWORD *, DWORD *) override { return DS_OK; }
    HRESULT GetFormat(WAVEFORMATEX *, DWORD, DWORD *) override { return DS_OK; }
    HRESULT GetVolume(LONG *) override { return DS_OK; }
    HRESULT GetPan(LONG *) override { return DS_OK; }
    HRESULT GetFrequency(DWORD *) override { return DS_OK; }
    HRESULT GetStatus(DWORD *status) override { return *status = 0, DS_OK; }
    HRESULT Lock(DWORD, DWORD, void **, DWORD *, void **, DWORD *, DWORD) override { return DSERR_GENERIC; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return ++plays, DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DS_OK; }
    HRESULT SetVolume(LONG) override { return DS_OK; }
    HRESULT SetPan(LONG) override { return DS_OK; }
    HRESULT SetFrequency(DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(void *, DWORD, void *, DWORD) override { return DS_OK; }
    HRESULT Restore() override { return DS_OK; }
};

class PhysicsRoomTest : public WorldObjectTest {
protected:
    void SetUp() override
    {
        WorldObjectTest::SetUp();
        room_world_linger_frames = 2;
        room_world_substeps = 12;
        view_far_distance = 1000.0f;
        view_target[0] = view_target[1] = view_target[2] = 0.0f;
        physics_wind = {0.0f, 0.0f, 0.0f};
    }
    void TearDown() override
    {
        physics_wind = {0.0f, 0.0f, 0.0f};
        wo_release_links();
        WorldObjectTest::TearDown();
    }
    // An open room (a zone whose walls face inwards) from lo to hi, seen.
    int32_t room(Vec3 lo, Vec3 hi, int32_t kind = MESH_KIND_ZONE)
    {
        const int32_t r = add_box(kind, lo, hi);
        s->first_set[r]->mark = 1;
        return r;
    }
    // A crate of the given size at p.
    int32_t crate(Vec3 p, float size = 1.0f, const char *text = nullptr)
    {
        const int32_t i = add_object(text, p);
        Mesh *m = s->second_set[i];
        const float h = size * 0.5f;
        if (size != 1.0f) {
            mesh_free_arrays(m);
            meshgen_box(m, size, size, size);
            m->tag_text = text ? strdup(text) : nullptr;
        }
        m->box[0] = p.x - h, m->box[1] = p.x + h, m->box[2] = p.y - h, m->box[3] = p.y + h;
        m->box[4] = p.z - h, m->box[5] = p.z + h;
        m->bound_radius = mesh_bounding_radius(m);
        m->volume = mesh_box_volume(m);
        m->draw_param = -1.0f;
        return i;
    }
    // A small push downwards wakes the body as a blow would.
    static void wake(int32_t i)
    {
        const Vec3 p = wo_bodies[i].position;
        const float push[3] = {0.0f, 20.0f, 0.0f}, at[3] = {p.x, p.y, p.z};
        wo_apply_push(i, push, at);
    }
    static void step(int32_t times)
    {
        for (int32_t k = 0; k < times; ++k) wo_room_physics_step(1.0f);
    }
};

TEST_F(PhysicsRoomTest, ACrateFallsInItsRoomWorldAndComesToRest)
{
    const int32_t r = room({-5, -6, -5}, {5, 1, 5});
    const int32_t i = crate({0, -2, 0});
    wo_physics_level_start();
    EXPECT_EQ(room_physics_worlds[r], nullptr);
    EXPECT_EQ(wo_bodies[i].at_rest, 1);
    EXPECT_EQ(s->second_set[i]->zone, r);

    wo_make_dynamic(i, nullptr, 1);
    PhysicsWorld *w = room_physics_worlds[r];
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(phys_find_body(w, &wo_bodies[i]));
    EXPECT_EQ(w->substeps, 12);
    EXPECT_EQ(w->substep_ceiling, 4);
    ASSERT_NE(room_collision_meshes[r], nullptr);
    wake(i);
    int32_t frames = 0;
    while (!wo_bodies[i].at_rest && frames < 600) step(1), ++frames;
    EXPECT_TRUE(wo_bodies[i].at_rest) << "still moving after 600 steps";
    // Fell (up being -y) and stopped above the floor at y = 1.
    const float rested = wo_bodies[i].position.y;
    EXPECT_GT(rested, -1.0f);
    EXPECT_LT(rested, 1.0f);
    step(3);
    EXPECT_NEAR(wo_bodies[i].position.y, rested, 0.01f);
    EXPECT_NEAR(s->second_set[i]->position.y, rested, 0.01f);  // the mesh follows its body
}

TEST_F(PhysicsRoomTest, AnIdleWorldIsReleasedAfterItsCountdownAndRemadeWithFreshJoints)
{
    const int32_t r = room({-5, -6, -5}, {5, 1, 5});
    const int32_t i = crate({0, 0.5f, 0}, 1.0f, "INIT:SLINK(0 1)");
    wo_setup_chains_and_links(i);
    wo_physics_level_start();
    wo_make_dynamic(i, nullptr, 1);
    ASSERT_NE(room_physics_worlds[r], nullptr);
    const PhysicsJoint *pin = s->second_set[i]->joint_ref;
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(wo_bodies[i].axial_damping, 0.005f);
    // The pin point in world space, and in the frame of the object's own body.
    const WoLink &link = s->object_links.first->value;
    EXPECT_EQ(pin->anchor_point.x, link.a[0]);
    EXPECT_NEAR(pin->point_a.y, link.a[1] - wo_bodies[i].position.y, 1e-5f);
    EXPECT_NEAR(pin->point_a.x, link.a[0] - wo_bodies[i].position.x, 1e-5f);
    wo_bodies[i].at_rest = 1;
    // linger 2: two idle calls count down, the third releases.
    step(2);
    EXPECT_NE(room_physics_worlds[r], nullptr);
    EXPECT_EQ(room_world_countdowns[r], 0);
    step(1);
    EXPECT_EQ(room_physics_worlds[r], nullptr);
    EXPECT_EQ(room_collision_meshes[r], nullptr);
    EXPECT_EQ(s->second_set[i]->joint_ref, nullptr);

    wo_make_dynamic(i, nullptr, 1);
    ASSERT_NE(room_physics_worlds[r], nullptr);
    EXPECT_NE(s->second_set[i]->joint_ref, nullptr);
    EXPECT_EQ(room_physics_worlds[r]->joint_chain_count, 1);
}

TEST_F(PhysicsRoomTest, ABodyEnteringAnotherRoomChangesWorldsAndWakesThatRoom)
{
    const int32_t a = room({-10, -6, -5}, {0, 1, 5});
    const int32_t b = room({0, -6, -5}, {10, 1, 5});
    const int32_t mover = crate({-5, 0.5f, 0});
    const int32_t sleeper = crate({5, 0.5f, 0});
    wo_physics_level_start();
    ASSERT_EQ(s->second_set[sleeper]->zone, b);
    wo_make_dynamic(mover, nullptr, 1);
    wo_bodies[mover].at_rest = 0;
    ASSERT_TRUE(phys_find_body(room_physics_worlds[a], &wo_bodies[mover]));
    wo_bodies[mover].position = {5, -3, 3};  // carried over the wall
    step(1);
    EXPECT_EQ(s->second_set[mover]->zone, b);
    EXPECT_FALSE(phys_find_body(room_physics_worlds[a], &wo_bodies[mover]));
    ASSERT_NE(room_physics_worlds[b], nullptr);
    EXPECT_TRUE(phys_find_body(room_physics_worlds[b], &wo_bodies[mover]));
    EXPECT_TRUE(phys_find_body(room_physics_worlds[b], &wo_bodies[sleeper]));
    EXPECT_EQ(wo_bodies[sleeper].just_activated, 1);
}

TEST_F(PhysicsRoomTest, AnOpenRoomStepsOnlyWhileTheViewTargetIsInAnOpenRoom)
{
    const int32_t open = room({-5, -6, -5}, {5, 1, 5});
    room({20, -6, -5}, {30, 1, 5}, MESH_KIND_ORDINARY);
    const int32_t i = crate({0, -2, 0});
    wo_physics_level_start();
    wo_make_dynamic(i, nullptr, 1);
    ASSERT_NE(room_physics_worlds[open], nullptr);
    wake(i);
    view_target[0] = 25.0f;  // in the closed room, though the open one is near
    step(5);
    EXPECT_EQ(wo_bodies[i].position.y, -2.0f);
    view_target[0] = 0.0f;
    step(5);
    EXPECT_GT(wo_bodies[i].position.y, -2.0f);
}

TEST_F(PhysicsRoomTest, MassFollowsTheBoxVolumeAndShapeTheBreakStage)
{
    // No rooms: every object gets its mass and shape but no world.
    const struct {
        float volume;
        float mass;
    } masses[] = {{0.0f, 10.0f}, {15.0f, 10.0f}, {60.0f, 20.0f}, {3375.0f, 150.0f}, {1e6f, 150.0f}};
    for (const auto &c : masses) {
        const int32_t i = crate({0, 0, 0});
        s->second_set[i]->volume = c.volume;
        wo_make_dynamic(i, nullptr, 1);
        EXPECT_FLOAT_EQ(wo_bodies[i].mass, c.mass) << c.volume;
        EXPECT_EQ(wo_bodies[i].restitution, 0.15f);
        EXPECT_EQ(s->second_set[i]->zone, -1);
    }
    for (PhysicsWorld *w : room_physics_worlds) EXPECT_EQ(w, nullptr);

    const struct {
        uint8_t stage;
        int32_t shape;
        uint8_t stage_after;
        bool mesh_pairs;
    } shapes[] = {{0, PHYS_SHAPE_BOX_TREE, 0, false},
                  {4, PHYS_SHAPE_BOX_TREE, 0, false},
                  {5, PHYS_SHAPE_MESH_BOX_TREE, 5, false},
                  {6, PHYS_SHAPE_MESH_BOX_TREE, 6, true}};
    for (const auto &c : shapes) {
        const int32_t i = crate({0, 0, 0});
        wo_break_stage[i] = c.stage;
        wo_build_physics_shape(i);
        EXPECT_EQ(wo_bodies[i].shape_type, c.shape) << int(c.stage);
        EXPECT_EQ(wo_break_stage[i], c.stage_after);
        EXPECT_EQ(wo_bodies[i].mesh_collision != 0, c.mesh_pairs);
        EXPECT_NE(wo_bodies[i].shape_tree, nullptr);
        EXPECT_EQ(wo_bodies[i].attached_mesh, c.stage >= 5 ? s->second_set[i] : nullptr);
        EXPECT_EQ(wo_bodies[i].cell_grid, nullptr);  // 12 faces
    }
    const int32_t round = crate({0, 0, 0});
    Mesh *m = s->second_set[round];
    mesh_free_arrays(m);
    meshgen_sphere(m, 0.5f, 6);
    wo_break_stage[round] = 6;
    wo_build_physics_shape(round);
    EXPECT_NE(wo_bodies[round].cell_grid, nullptr);
}

TEST_F(PhysicsRoomTest, TheLowerBonesOfAWindChainSwayWithTheRealPhysics)
{
    const int32_t r = room({-5, -6, -5}, {5, 1, 5});
    const int32_t o = crate({0, -3, 0}, 1.0f, "INIT:WIND");
    Mesh *m = s->second_set[o];
    mesh_free_arrays(m);  // the tag text goes with the arrays
    meshgen_box(m, 3, 2, 0.1f);
    m->tag_text = strdup("INIT:WIND");
    wo_setup_chains_and_links(o);
    const int32_t c = m->scene_index;
    ASSERT_EQ(c, o + 1);
    wo_physics_level_start();
    ASSERT_NE(room_linked_worlds[r], nullptr);
    EXPECT_EQ(room_linked_worlds[r]->joint_chain_count, 3);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(wo_bodies[c + k].at_rest, 0) << k;
    Vec3 start[6];
    for (int32_t k = 0; k < 6; ++k) start[k] = wo_bodies[c + k].position;
    step(60);
    float moved = 0.0f;
    for (int32_t k = 3; k < 6; ++k) moved = std::max(moved, std::fabs(wo_bodies[c + k].position.z - start[k].z));
    EXPECT_GT(moved, 0.01f);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(s->second_set[c + k]->zone, r);
}

// An object pinned by two SLINK lines (both ends of its top edge; the game
// puts both pins, and the DLINK of an object it carries, in one joint chain)
// is held fast by them; the crate hung from its underside by a DLINK swings
// when pushed, the pins holding the bracket where it is.
TEST_F(PhysicsRoomTest, ACrateHungFromAnObjectPinnedAtTwoPointsSwingsWhenPushed)
{
    room({-5, -6, -5}, {5, 1, 5});
    const int32_t bracket = crate({0, -3, 0}, 1.0f, nullptr);
    const int32_t hung = crate({0, -1, 0});
    char text[64];
    std::snprintf(text, sizeof text, "INIT:SLINK(2 3)\nINIT:SLINK(6 7)\nINIT:DLINK[%d](0 1 4 5)", hung);
    s->second_set[bracket]->tag_text = strdup(text);
    wo_setup_chains_and_links(bracket);
    EXPECT_EQ(s->object_links.count, 3);
    wo_physics_level_start();
    wo_make_dynamic(bracket, nullptr, 1);
    wo_make_dynamic(hung, nullptr, 1);
    const PhysicsJoint *chain = s->second_set[bracket]->joint_ref;
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->next, nullptr);
    ASSERT_NE(chain->next->next, nullptr) << "both pins and the link in one chain";
    const Vec3 held = wo_bodies[bracket].position, start = wo_bodies[hung].position;
    const float push[3] = {30.0f, 0.0f, 0.0f}, at[3] = {start.x, start.y, start.z};
    wo_apply_push(hung, push, at);
    float swing = 0.0f, bracket_moved = 0.0f;
    for (int32_t k = 0; k < 30; ++k) {
        step(1);
        const Vec3 p = wo_bodies[hung].position, q = wo_bodies[bracket].position;
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(q.x)) << k;
        swing = std::max(swing, std::fabs(p.x - start.x));
        bracket_moved = std::max(bracket_moved, std::fabs(q.x - held.x) + std::fabs(q.y - held.y));
    }
    EXPECT_GT(swing, 0.05f) << "a chain that stood still would not move";
    EXPECT_LT(bracket_moved, 0.01f);
    // The crate still hangs from the bracket's underside (the joint point,
    // 1.5 above its centre).
    const Vec3 p = wo_bodies[hung].position;
    EXPECT_NEAR(std::sqrt(p.x * p.x + (p.y + 2.5f) * (p.y + 2.5f) + p.z * p.z), 1.5f, 0.05f);
}

// A swaying WIND chain adds its push to the wind; the steps give the wind to
// every body that feels it (here a pinned lamp with the wind byte in another
// room), as an impulse in each sub-step. The frame loop clears the wind every
// frame, as here.
TEST_F(PhysicsRoomTest, ASwayingChainRaisesTheWindThatPushesTheBodiesThatFeelIt)
{
    const int32_t a = room({-5, -6, -5}, {5, 1, 5});
    room({20, -6, -5}, {30, 1, 5});
    const int32_t banner = crate({0, -3, 0}, 1.0f, "INIT:WIND");
    Mesh *m = s->second_set[banner];
    mesh_free_arrays(m);  // the tag text goes with the arrays
    meshgen_box(m, 3, 2, 0.1f);
    m->tag_text = strdup("INIT:WIND");
    const int32_t lamp = crate({25, -2, 0}, 1.0f, "INIT:SLINK(2 3 6 7)");  // over its centre
    wo_setup_chains_and_links(banner);
    wo_setup_chains_and_links(lamp);
    wo_bodies[lamp].accumulate_impulse = 1;  // the wind byte
    wo_physics_level_start();
    ASSERT_NE(room_linked_worlds[a], nullptr);
    wo_make_dynamic(lamp, nullptr, 1);
    const Vec3 start = wo_bodies[lamp].position;
    float strongest = 0.0f;
    for (int32_t k = 0; k < 30; ++k) {
        physics_wind = {0.0f, 0.0f, 0.0f};
        step(1);
        EXPECT_EQ(physics_wind.x, 0.0f);
        EXPECT_GE(physics_wind.z, 0.0f) << "the chains push along +z";
        strongest = std::max(strongest, physics_wind.z);
    }
    EXPECT_GT(strongest, 0.0f);
    EXPECT_GT(wo_bodies[lamp].position.z - start.z, 0.01f) << "blown along the wind";
}

// The wind is as strong at 15 frames a second as at 60: each step raises the
// wind of its own length, whether it is its frame's only step (60 frames a
// second: one step of 1 unit) or one of three (15: steps of 2, 1 and 1). The
// frame loop clears the wind once a frame, as here; the gusts are drawn alike
// for every step.
TEST_F(PhysicsRoomTest, TheWindPerUnitOfTimeIsTheSameAtFifteenAndSixtyFramesASecond)
{
    room({-5, -6, -5}, {5, 1, 5});
    const int32_t banner = crate({0, -3, 0}, 1.0f, "INIT:WIND");
    Mesh *m = s->second_set[banner];
    mesh_free_arrays(m);  // the tag text goes with the arrays
    meshgen_box(m, 3, 2, 0.1f);
    m->tag_text = strdup("INIT:WIND");
    wo_setup_chains_and_links(banner);
    wo_physics_level_start();
    level_wind_phase = 0.0f;
    std::vector<float> per_unit;
    for (const float frame_units : {1.0f, 4.0f}) {
        float accumulator = 0.0f;
        for (int32_t frame = 0; frame < 4; ++frame) {
            physics_wind = {0.0f, 0.0f, 0.0f};
            float units = frame_units;
            int32_t steps[16];
            const int32_t n = level_physics_steps(&accumulator, &units, steps, 16);
            for (int32_t k = 0; k < n; ++k) {
                crt_srand(7);
                wo_room_physics_step(static_cast<float>(steps[k]));
                per_unit.push_back(physics_wind.z / static_cast<float>(steps[k]));
            }
        }
    }
    ASSERT_EQ(per_unit.size(), 4u + 12u) << "four frames of one step, four of three";
    ASSERT_GT(per_unit[0], 0.0f);
    for (size_t k = 1; k < per_unit.size(); ++k)
        EXPECT_NEAR(per_unit[k], per_unit[0], per_unit[0] * 1e-4f) << "step " << k;
}

// Dropped items have mesh-shaped bodies, and an item model stands on its
// origin: whichever way up an item lands, its origin may lie on the floor.
TEST_F(PhysicsRoomTest, ADroppedItemComesToRestOnTheFloorWhicheverWayUp)
{
    const int32_t r = room({-5, -6, -5}, {5, 1, 5});  // floor at y = 1
    set_types({{"COIN", 0}});
    for (const float lift : {-0.2f, 0.2f}) {  // the model above its origin, or below it
        Model &model = pickable_items[0];
        model_free_objects(&model);
        Mesh *coin = mesh_new();
        meshgen_box(coin, 2.0f, 0.4f, 2.0f);
        for (int32_t v = 0; v < coin->vertex_count; ++v) coin->vertices[v].pos.y += lift;
        model_object_set_mesh(model_object_append(&model.objects, 0), coin);
        const float at[3] = {0.0f, -1.0f, 0.0f};
        wo_spawn_pickable(0, at, 1);
        const int32_t i = s->second_count - 1;
        ASSERT_EQ(wo_bodies[i].shape_type, PHYS_SHAPE_MESH_BOX_TREE);
        wo_bodies[i].velocity = {0.0f, 3.0f, 0.0f};  // thrown down: it would rest in the air at once
        int32_t frames = 0;
        while (!wo_bodies[i].at_rest && frames < 600) step(1), ++frames;
        step(100);
        const Mesh *lying = wo_bodies[i].attached_mesh;
        ASSERT_NE(lying, nullptr);
        float lowest = -1e9f;
        for (int32_t v = 0; v < lying->vertex_count; ++v) lowest = std::max(lowest, lying->vertices[v].tpos.y);
        EXPECT_EQ(wo_bodies[i].at_rest, 1) << lift;
        EXPECT_EQ(s->second_set[i]->zone, r) << lift;
        EXPECT_NEAR(lowest, 1.0f, 0.02f) << lift << ": lies on the floor";
    }
}

// A room world steps at most PHYS_MAX_STEPPED_BODIES bodies. Items dropped
// beyond that stay where they were dropped, at rest (so they can be picked
// up), not awake outside every world, where no step would ever bring them to
// rest and every step would look up their room again. The items the world
// took fall and land as ever.
TEST_F(PhysicsRoomTest, ItemsDroppedIntoAFullRoomWorldStayAtRest)
{
    const int32_t r = room({-20, -6, -20}, {20, 1, 20});  // floor at y = 1
    set_types({{"COIN", 0}});
    Model &model = pickable_items[0];
    model_free_objects(&model);
    Mesh *coin = mesh_new();
    meshgen_box(coin, 2.0f, 0.4f, 2.0f);
    model_object_set_mesh(model_object_append(&model.objects, 0), coin);
    constexpr int32_t dropped = PHYS_MAX_STEPPED_BODIES + 6;
    for (int32_t k = 0; k < dropped; ++k) {
        const float at[3] = {float(k % 10) * 3.0f - 14.0f, -1.0f, float(k / 10) * 3.0f - 14.0f};
        wo_spawn_pickable(0, at, 1);
    }
    PhysicsWorld *w = room_physics_worlds[r];
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->body_count, PHYS_MAX_STEPPED_BODIES);
    const int32_t first = s->second_count - dropped;
    // Thrown down: in this room a dropped item would rest in the air at once.
    for (int32_t k = 0; k < dropped; ++k) wo_bodies[first + k].velocity = {0.0f, 3.0f, 0.0f};
    step(1);
    for (int32_t k = PHYS_MAX_STEPPED_BODIES; k < dropped; ++k) {
        const PhysicsBody &b = wo_bodies[first + k];
        EXPECT_FALSE(phys_find_body(w, &b)) << k;
        EXPECT_EQ(b.at_rest, 1) << k << ": awake outside every world";
        EXPECT_NEAR(b.position.y, -1.15f, 1e-4f) << k;
    }
    int32_t frames = 0;
    while (!wo_bodies[first].at_rest && frames < 600) step(1), ++frames;
    step(100);
    for (int32_t k = 0; k < PHYS_MAX_STEPPED_BODIES; ++k) {
        EXPECT_EQ(wo_bodies[first + k].at_rest, 1) << k;
        EXPECT_GT(wo_bodies[first + k].position.y, 0.5f) << k << ": landed on the floor";
    }
}

TEST_F(PhysicsRoomTest, AHardLandingKnocksOncePerWorldAndStep)
{
    // Two crates land side by side in one room at the same step, a third
    // alone in another room: two knocks in that step, one per world.
    const int32_t a = room({-10, -6, -5}, {0, 1, 5});
    const int32_t b = room({20, -6, -5}, {30, 1, 5});
    const int32_t pair[2] = {crate({-7, -4, 0}), crate({-3, -4, 0})};
    const int32_t alone = crate({25, -4, 0});
    wo_physics_level_start();
    for (int32_t i : {pair[0], pair[1], alone}) {
        wo_make_dynamic(i, nullptr, 1);
        wo_bodies[i].at_rest = 0;
        wo_bodies[i].velocity = {0.0f, 30.0f, 0.0f};  // down, fast
    }
    ASSERT_NE(room_physics_worlds[a], nullptr);
    ASSERT_NE(room_physics_worlds[b], nullptr);

    CountingBuffer buffer;
    SoundHandle tok;
    tok.buffer8 = &buffer;
    const int32_t ready = snd_ready;
    snd_ready = 1;
    sound_type_tok = 5;
    sound_handles[5] = &tok;
    sound_on = 1;
    std::vector<int32_t> plays;  // per step
    for (int32_t k = 0; k < 40; ++k) {
        const int32_t before = buffer.plays;
        step(1);
        plays.push_back(buffer.plays - before);
    }
    const int32_t heard = buffer.plays;
    // Silent with sound off.
    sound_on = 0;
    for (int32_t i : {pair[0], pair[1], alone}) {
        wo_bodies[i].position.y = -4.0f;
        wo_bodies[i].at_rest = 0;
        wo_bodies[i].velocity = {0.0f, 30.0f, 0.0f};
    }
    step(40);
    const int32_t heard_off = buffer.plays - heard;
    sound_handles[5] = nullptr;
    sound_type_tok = 0;
    snd_ready = ready;

    EXPECT_GT(heard, 0);
    EXPECT_EQ(heard_off, 0);
    for (size_t k = 0; k < plays.size(); ++k) EXPECT_LE(plays[k], 2) << "step " << k;
    EXPECT_GT(std::count(plays.begin(), plays.end(), 2), 0) << "both worlds knocked in one step";
}

}  // namespace
