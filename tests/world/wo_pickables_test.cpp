// Pickables and bubbles: spawning, collecting (the last object fills the
// hole), picking up (later objects move down), every holder of an object
// index kept true, and the pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "gamedata/interface_texts.h"
#include "netgame/netgame_dispatch.h"
#include "physics/physics_records.h"
#include "physics/physics_world.h"
#include "tests/world/wo_fixture.h"
#include "world/camera.h"
#include "world/wo_break.h"
#include "world/wo_chains.h"

namespace {

class PickablesTest : public WorldObjectTest {
protected:
    void SetUp() override
    {
        WorldObjectTest::SetUp();
        set_types({{"GOLD", 0}, {"GEM", 0}});
        give_template(0);
        give_template(1);
        r = add_box(MESH_KIND_ZONE, {-20, -6, -20}, {20, 1, 20});
    }
    void TearDown() override
    {
        wo_release_links();
        current_character = nullptr;
        WorldObjectTest::TearDown();
    }
    // n resting pickables of type 1 along x.
    void resting_items(int32_t n)
    {
        for (int32_t k = 0; k < n; ++k) {
            const float at[3] = {float(k), 0, 0};
            wo_spawn_pickable(1, at, 1);
            wo_bodies[s->second_count - 1].at_rest = 1;
        }
    }
    int32_t r = 0;
};

TEST_F(PickablesTest, ASpawnedPickablePopsUpInItsRoomWorld)
{
    const float at[3] = {2, 0, 3};
    wo_spawn_pickable(0, at, -1);
    ASSERT_EQ(s->second_count, 1);
    const Mesh *m = s->second_set[0];
    EXPECT_STREQ(m->name, "PICKABLE");
    EXPECT_EQ(m->kind, WO_WORD_PICKABLE_ITEM);
    EXPECT_EQ(m->class_id, 0);
    EXPECT_FLOAT_EQ(m->position.y, -0.15f);
    float reach = 0.0f;
    for (int32_t v = 0; v < m->vertex_count; ++v) reach = std::max(reach, std::fabs(m->vertices[v].pos.x));
    EXPECT_NEAR(reach, 0.075f, 1e-5f);  // the unit template scaled by 0.15
    const PhysicsBody &b = wo_bodies[0];
    EXPECT_EQ(b.impulse.y, -1.5f);  // upwards
    EXPECT_EQ(b.at_rest, 0);
    EXPECT_EQ(b.local_motion, -1.0f);
    EXPECT_EQ(wo_break_stage[0], 5);
    EXPECT_EQ(b.shape_type, PHYS_SHAPE_MESH_BOX_TREE);
    ASSERT_NE(room_physics_worlds[r], nullptr);
    EXPECT_TRUE(phys_find_body(room_physics_worlds[r], &b));
}

TEST_F(PickablesTest, CollectingMovesTheLastObjectIntoTheHoleAndKeepsEveryIndexTrue)
{
    CharacterInstance *c = add_character({0, 0, 0});
    current_character = c;
    resting_items(10);
    PhysicsWorld *w = room_physics_worlds[r];
    ASSERT_NE(w, nullptr);
    Mesh *nine = s->second_set[9];
    s->second_set[4]->link = -1 - 9;  // hangs from object 9
    wo_index_map[30] = 9;
    bubble_objects[bubble_count++] = 9;
    bubble_objects[bubble_count++] = 3;
    c->self.Added = 9;
    c->object_underfoot = 9;
    c->added_at_change = 3;
    WoLink link = {};
    link.first = 9, link.second = 3, link.owner = 9, link.kind = 1;
    list_append(&s->object_links, link);

    wo_collect(3);
    EXPECT_EQ(c->carried[1], 1);
    ASSERT_EQ(s->second_count, 9);
    EXPECT_EQ(s->second_set[3], nine);
    EXPECT_EQ(s->second_set[9], nullptr);
    EXPECT_TRUE(phys_find_body(w, &wo_bodies[3]));
    EXPECT_FALSE(phys_find_body(w, &wo_bodies[9]));
    EXPECT_EQ(s->second_set[4]->link, -1 - 3);
    EXPECT_EQ(wo_index_map[30], 3);
    EXPECT_EQ(bubble_objects[0], 3);
    EXPECT_EQ(bubble_objects[1], -1);
    EXPECT_EQ(c->self.Added, 3);
    EXPECT_EQ(c->object_underfoot, 3);
    EXPECT_EQ(c->added_at_change, -1);
    EXPECT_EQ(s->object_links.first->value.first, 3);
    EXPECT_EQ(s->object_links.first->value.second, -1);

    // The last object: nothing moves.
    Mesh *seven = s->second_set[7];
    wo_collect(8);
    EXPECT_EQ(s->second_count, 8);
    EXPECT_EQ(s->second_set[7], seven);
    EXPECT_EQ(c->carried[1], 2);
}

// A collection made on one machine alone would leave the object on the
// others and renumber this machine's objects: in a network game the host is
// asked, once, and the object stays until the host's pick-up comes back.
TEST_F(PickablesTest, InANetworkGameCollectingAsksTheHostOnce)
{
    CharacterInstance *c = add_character({0, 0, 0});
    c->slot_index = 4;
    current_character = c;
    wo_spawn_bubble(1, 0, 0, 0);
    wo_bodies[0].at_rest = 1;
    char_snapshots_init();   // a request names its character from the copies
    for (int32_t mode : {-1, 1}) {
        SCOPED_TRACE(mode);
        s->second_set[0]->kind &= ~WO_TAKEN;
        netgame_state_reset();
        netgame_is_server = mode > 0 ? 1 : 0;
        game_network_mode = mode;
        netgame_test_set_players(mode > 0 ? 1 : 2);   // a host alone asks itself too
        wo_collect(0);
        wo_collect(0);
        EXPECT_EQ(s->second_count, 1);
        EXPECT_EQ(c->carried[1], 0);
        EXPECT_TRUE(s->second_set[0]->kind & WO_TAKEN);
        if (mode > 0) {
            ASSERT_EQ(netgame_arrivals.size(), 1u) << "the host's own request waits for its frame sync";
            const ObjectEventRecord &e = std::get<ObjectEventRecord>(netgame_arrivals[0].record);
            EXPECT_EQ(e.kind, NETGAME_EVENT_PICK_UP);
            EXPECT_EQ(e.character, 4);
            EXPECT_EQ(e.object, 0);
        }
    }
    netgame_state_reset();
    char_snapshots_release();
}

// In a network game every spawn copies all the bodies into the snapshot of
// the send thread. A drop of 256 items spawned in one batch copies them once,
// at its end, into the snapshot that a copy after each spawn leaves.
TEST_F(PickablesTest, ADropCopiesTheBodiesOnceIntoTheSnapshotThatEachSpawnsCopyLeaves)
{
    constexpr int32_t kItems = 256;
    auto drop = [] {
        const float at[3] = {1, -2, 3};
        for (int32_t k = 0; k < kItems; ++k) wo_spawn_pickable(k % 2, at, 1);
    };
    // The part of a body that the copies carry (no shape data).
    struct Copied {
        Vec3 position, predicted, start, velocity, angular, impulse, impulse_point;
        Quaternion orientation;
        float mass, local_motion, net_aux, net_blend;
        int32_t at_rest, rest_countdown, push_pending;
        bool operator==(const Copied &o) const
        {
            auto same = [](const Vec3 &a, const Vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
            return same(position, o.position) && same(predicted, o.predicted) && same(start, o.start) &&
                   same(velocity, o.velocity) && same(angular, o.angular) && same(impulse, o.impulse) &&
                   same(impulse_point, o.impulse_point) && orientation.w == o.orientation.w &&
                   orientation.x == o.orientation.x && orientation.y == o.orientation.y &&
                   orientation.z == o.orientation.z && mass == o.mass && local_motion == o.local_motion &&
                   net_aux == o.net_aux && net_blend == o.net_blend && at_rest == o.at_rest &&
                   rest_countdown == o.rest_countdown && push_pending == o.push_pending;
        }
    };
    auto snapshot = [] {
        std::vector<Copied> copies;
        for (const PhysicsBody &b : wo_bodies_snapshot)
            copies.push_back({b.position, b.predicted_position, b.position_start, b.velocity, b.angular_velocity,
                              b.impulse, b.impulse_point, b.orientation, b.mass, b.local_motion, b.net_aux,
                              b.net_blend, b.at_rest, b.rest_countdown, b.push_pending});
        return copies;
    };

    game_network_mode = 1;
    int64_t before = wo_body_snapshot_copies;
    drop();
    EXPECT_EQ(wo_body_snapshot_copies - before, kItems);
    const std::vector<Copied> each = snapshot();

    TearDown();
    SetUp();
    game_network_mode = 1;
    for (PhysicsBody &b : wo_bodies_snapshot) b = PhysicsBody();
    before = wo_body_snapshot_copies;
    {
        const WoSpawnBatch batch;
        drop();
        EXPECT_EQ(wo_body_snapshot_copies, before) << "a spawn of the batch copied the bodies";
    }
    EXPECT_EQ(wo_body_snapshot_copies - before, 1);
    ASSERT_EQ(s->second_count, kItems);
    const std::vector<Copied> once = snapshot();
    for (int32_t k = 0; k < WO_BODY_COUNT; ++k) EXPECT_TRUE(once[k] == each[k]) << k;
}

TEST_F(PickablesTest, AnAwakePickableIsNeitherCollectedNorPickedUp)
{
    CharacterInstance *c = add_character({0, 0, 0});
    current_character = c;
    const float at[3] = {0, 0, 0};
    wo_spawn_pickable(1, at, 1);  // still popping up
    wo_collect(0);
    wo_pick_up(0, c);
    EXPECT_EQ(s->second_count, 1);
    EXPECT_EQ(c->carried[1], 0);
    EXPECT_EQ(level_message_shown, 0);
}

TEST_F(PickablesTest, PickingUpKeepsTheOrderRenumbersAndShowsTheMessage)
{
    CharacterInstance *c = add_character({0, 0, 0});
    char line[] = "Vous avez :";
    char *saved = interface_texts[22];
    interface_texts[22] = line;
    resting_items(5);
    Mesh *three = s->second_set[3], *four = s->second_set[4];
    s->second_set[4]->link = -1 - 3;
    c->self.Added = 4;
    key_states[13] = key_states[32] = 1;
    wo_pick_up(1, c);
    interface_texts[22] = saved;
    ASSERT_EQ(s->second_count, 4);
    EXPECT_EQ(s->second_set[2], three);
    EXPECT_EQ(s->second_set[3], four);
    EXPECT_EQ(four->link, -1 - 2);
    EXPECT_EQ(c->self.Added, 3);
    EXPECT_EQ(c->carried[1], 1);
    EXPECT_STREQ(level_message_text, "Vous avez : GEM");
    EXPECT_EQ(level_message_shown, 1);
    EXPECT_EQ(key_states[13], 0);
    EXPECT_EQ(key_states[32], 0);
    PhysicsWorld *w = room_physics_worlds[r];
    for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(phys_find_body(w, &wo_bodies[k])) << k;
    EXPECT_EQ(w->body_count, 4);
}

TEST_F(PickablesTest, BubblesHaveNoPhysicsAndAreListed)
{
    wo_spawn_bubble(1, 1, 2, 3);
    ASSERT_EQ(bubble_count, 1);
    EXPECT_EQ(bubble_objects[0], 0);
    const Mesh *m = s->second_set[0];
    EXPECT_STREQ(m->name, "BUBBLE");
    EXPECT_EQ(m->kind, WO_WORD_BUBBLE);
    EXPECT_EQ(wo_bodies[0].shape_tree, nullptr);
    EXPECT_EQ(room_physics_worlds[r], nullptr);
}

TEST_F(PickablesTest, TheObjectLimitRefusesSpawns)
{
    s->second_count = SCENE_MAX_OBJECTS;
    const float at[3] = {0, 0, 0};
    wo_spawn_pickable(0, at, 1);
    wo_spawn_bubble(0, 0, 0, 0);
    EXPECT_EQ(s->second_count, SCENE_MAX_OBJECTS);
    EXPECT_EQ(bubble_count, 0);
    EXPECT_FALSE(messages.empty());
    s->second_count = 0;
}

TEST_F(PickablesTest, PushFactorsByMassAndJoint)
{
    const struct {
        float mass;
        uint8_t jointed;
        float factor;
    } cases[] = {{10.0f, 0, 5.0f}, {150.0f, 0, 5.0f}, {5.0f, 0, 5.0f * std::pow(0.5f, 1.2f)}, {10.0f, 1, 2.5f}};
    for (const auto &c : cases) {
        const int32_t i = add_object("", {0, 0, 0});
        PhysicsBody &b = wo_bodies[i];
        b.mass = c.mass;
        b.kind = c.jointed;
        b.at_rest = 0;  // awake: the mass stays as set
        const float push[3] = {0, 2, 0}, at[3] = {1, 2, 3};
        wo_apply_push_2(i, push, at);
        EXPECT_NEAR(b.impulse.y, 2 * c.factor, 1e-5f) << c.mass;
        EXPECT_EQ(b.impulse_point.z, 3.0f);
        EXPECT_EQ(b.push_pending, 1);
        if (!c.jointed) {
            EXPECT_NEAR(wo_piece_push_factor(i), c.factor, 1e-5f);
        }
    }
    // A bubble is not movable.
    wo_spawn_bubble(0, 0, 0, 0);
    const int32_t bubble = s->second_count - 1;
    const float push[3] = {0, 2, 0}, at[3] = {0, 0, 0};
    EXPECT_EQ(wo_apply_push(bubble, push, at), WO_KIND_CHAIN);
    EXPECT_EQ(wo_bodies[bubble].impulse.y, 0.0f);
}

TEST_F(PickablesTest, APushOnABoneWakesAllSixAndMovesOne)
{
    const int32_t o = add_object("INIT:DYNAMIC", {0, -2, 0});
    Mesh *m = s->second_set[o];
    mesh_free_arrays(m);
    meshgen_box(m, 3, 2, 0.5f);
    m->tag_text = strdup("INIT:DYNAMIC");
    m->zone = r;
    wo_setup_chains_and_links(o);
    const int32_t c = m->scene_index;
    ASSERT_GT(c, 0);
    for (int32_t k = 0; k < 6; ++k) s->second_set[c + k]->zone = r;
    const float push[3] = {0, 0, 10}, at[3] = {0, 0, 0};
    wo_apply_push(c + 4, push, at);
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(wo_bodies[c + k].at_rest, 0) << k;
        if (k != 4) {
            EXPECT_EQ(wo_bodies[c + k].impulse.z, 0.0f) << k;
        }
    }
    const float f = wo_piece_push_factor(c + 4);
    EXPECT_NEAR(wo_bodies[c + 4].impulse.z, 10 * 0.2f * f, 1e-5f);
    ASSERT_NE(room_linked_worlds[r], nullptr);
    EXPECT_EQ(room_linked_worlds[r]->body_count, 6);
}

// Items removed from below jointed objects: a banner's chain (six bones in
// one block of slots, held by the joints of its room's Linked world) or an
// object hung by a DLINK (a joint of the room's Env world). Whatever moves,
// the joints hold the same objects' bodies in their new slots, and the next
// item spawned falls to the floor instead of hanging where a joint held the
// slot it takes.
class JointedNeighbourTest : public PickablesTest {
protected:
    void SetUp() override
    {
        PickablesTest::SetUp();
        s->first_set[r]->mark = 1;  // seen: its worlds are stepped
        view_far_distance = 1000.0f;
        view_target[0] = view_target[1] = view_target[2] = 0.0f;
        current_character = add_character({0, 0, 0});
    }
    // The item below the jointed objects: a bubble the hero collects, or a
    // resting pickable it picks up.
    void add_item(bool bubble)
    {
        if (bubble) {
            wo_spawn_bubble(1, 4, 0, 0);
            return;
        }
        const float at[3] = {4, 0, 0};
        wo_spawn_pickable(1, at, 1);
        wo_bodies[s->second_count - 1].at_rest = 1;
    }
    void remove_item(bool bubble, int32_t i)
    {
        if (bubble)
            wo_collect(i);
        else
            wo_pick_up(i, current_character);
        ASSERT_EQ(current_character->carried[1], 1);
    }
    static void step(int32_t frames)
    {
        for (int32_t k = 0; k < frames; ++k) wo_room_physics_step(1.0f);
    }
    // A new item dropped at x = -4 away from everything: it lands on the
    // floor (y = 1, up being -y) in its room.
    void expect_next_item_falls()
    {
        const float at[3] = {-4, -3, 0};
        wo_spawn_pickable(0, at, 1);
        const int32_t item = s->second_count - 1;
        wo_bodies[item].velocity = {0.0f, 3.0f, 0.0f};  // thrown down: it would rest in the air at once
        EXPECT_TRUE(jointed().count(s->second_set[item]) == 0) << "no joint holds the new item";
        step(150);
        EXPECT_EQ(s->second_set[item]->zone, r);
        EXPECT_GT(wo_bodies[item].position.y, 0.5f) << "fell to the floor";
    }
};

class ChainNeighbourTest : public JointedNeighbourTest, public testing::WithParamInterface<bool> {};

TEST_P(ChainNeighbourTest, RemovingAnItemBelowAChainKeepsTheChainWhole)
{
    const bool bubble = GetParam();
    add_item(bubble);
    const int32_t head = add_object("INIT:WIND", {0, -3, 0});
    Mesh *banner = s->second_set[head];
    mesh_free_arrays(banner);  // the tag text goes with the arrays
    meshgen_box(banner, 3, 2, 0.1f);
    banner->tag_text = strdup("INIT:WIND");
    wo_setup_chains_and_links(head);
    ASSERT_EQ(banner->scene_index, head + 1);
    ASSERT_EQ(s->second_count, head + 7);
    wo_physics_level_start();
    PhysicsWorld *linked = room_linked_worlds[r];
    ASSERT_NE(linked, nullptr);
    step(5);
    const Mesh *bones[6];
    for (int32_t k = 0; k < 6; ++k) bones[k] = s->second_set[head + 1 + k];
    const std::set<const Mesh *> held = jointed();
    ASSERT_EQ(held, std::set<const Mesh *>(bones, bones + 6));

    remove_item(bubble, 0);
    ASSERT_EQ(s->second_count, 7);
    ASSERT_EQ(s->second_set[0], banner);
    const int32_t c = banner->scene_index;
    ASSERT_EQ(c, 1) << "the bones moved down as one block";
    EXPECT_EQ(banner->depth, c) << "the bone palette starts at the first bone";
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(s->second_set[c + k], bones[k]) << k;
        EXPECT_EQ(bones[k]->link, -1) << k;  // owned by object 0
        EXPECT_TRUE(phys_find_body(linked, &wo_bodies[c + k])) << k;
    }
    EXPECT_EQ(jointed(), held) << "the joints hold the same bones";
    EXPECT_EQ(linked->body_count, 6);

    expect_next_item_falls();
    // The banner still hangs from its three pins (0.5 above its top row of
    // bones), each lower bone 1.0 below the bone above it, however the wind
    // has turned it.
    const WoLink &chain = s->object_links.first->value;
    const float *pins[3] = {chain.b, chain.a, chain.c};
    auto apart = [](Vec3 p, Vec3 q) {
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    };
    for (int32_t k = 0; k < 3; ++k) {
        const Vec3 top = wo_bodies[c + k].position, below = wo_bodies[c + k + 3].position;
        EXPECT_NEAR(apart(top, {pins[k][0], pins[k][1], pins[k][2]}), 0.5f, 0.1f) << k;
        EXPECT_NEAR(apart(top, below), 1.0f, 0.1f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(CollectOrPickUp, ChainNeighbourTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "CollectABubble" : "PickUpAnItem");
                         });

TEST_F(JointedNeighbourTest, CollectingMovesAHungObjectWithItsJoint)
{
    add_item(true);
    const int32_t bracket = add_object(nullptr, {0, -3, 0});
    const int32_t crate = add_object(nullptr, {0, -1, 0});
    char text[64];
    std::snprintf(text, sizeof text, "INIT:SLINK(2 3 6 7)\nINIT:DLINK[%d](0 1 4 5)", crate);
    s->second_set[bracket]->tag_text = strdup(text);
    wo_setup_chains_and_links(bracket);
    wo_physics_level_start();
    wo_make_dynamic(bracket, nullptr, 1);
    wo_make_dynamic(crate, nullptr, 1);
    Mesh *hung = s->second_set[crate];
    const std::set<const Mesh *> held = jointed();
    ASSERT_EQ(held, (std::set<const Mesh *>{s->second_set[bracket], hung}));

    wo_collect(0);  // the hung crate, the last object, moves into slot 0
    ASSERT_EQ(s->second_set[0], hung);
    EXPECT_EQ(jointed(), held);
    EXPECT_EQ(s->object_links.last->value.second, 0);
    expect_next_item_falls();
}

// A hung item, removed, takes its joint with it: the object that takes its
// slot (the last object when collected, the next one when picked up) is held
// by no joint and falls when woken, and a world made anew for the room gives
// the slot no joint either. The bracket the item hung from stays pinned.
class HungItemTest : public JointedNeighbourTest, public testing::WithParamInterface<bool> {};

TEST_P(HungItemTest, RemovingAHungItemDropsItsJoint)
{
    const bool collect = GetParam();
    const int32_t bracket = add_object(nullptr, {0, -3, 0});
    const float below[3] = {0, -1.85f, 0};
    wo_spawn_pickable(1, below, 1);
    const int32_t item = s->second_count - 1;
    const int32_t crate = add_object(nullptr, {-4, -2, 0});
    Mesh *crate_mesh = s->second_set[crate];
    crate_mesh->bound_radius = mesh_bounding_radius(crate_mesh);
    crate_mesh->volume = mesh_box_volume(crate_mesh);
    char text[64];
    std::snprintf(text, sizeof text, "INIT:SLINK(2 3 6 7)\nINIT:DLINK[%d](0 1 4 5)", item);
    s->second_set[bracket]->tag_text = strdup(text);
    wo_setup_chains_and_links(bracket);
    wo_physics_level_start();
    for (int32_t i : {bracket, item, crate}) wo_make_dynamic(i, nullptr, 1);
    ASSERT_EQ(jointed(), (std::set<const Mesh *>{s->second_set[bracket], s->second_set[item]}));
    PhysicsWorld *w = room_physics_worlds[r];
    ASSERT_NE(w, nullptr);
    wo_bodies[item].at_rest = 1;

    remove_item(collect, item);
    ASSERT_EQ(s->second_set[item], crate_mesh) << "the crate took the item's slot";
    EXPECT_EQ(jointed(), std::set<const Mesh *>{s->second_set[bracket]}) << "only the bracket's pin is left";
    EXPECT_EQ(w->joint_chain_count, 1);
    EXPECT_EQ(wo_bodies[item].kind, 0) << "the crate is a free body";
    EXPECT_EQ(wo_bodies[bracket].kind, 1);

    const float push[3] = {0, 20, 0}, at[3] = {-4, -2, 0};
    wo_apply_push(item, push, at);
    step(150);
    EXPECT_GT(wo_bodies[item].position.y, -1.0f) << "the crate fell to the floor";
    EXPECT_NEAR(wo_bodies[bracket].position.y, -3.0f, 0.05f) << "the bracket stays pinned";

    // The room's world made anew from the level's links.
    wo_free_room_physics();
    wo_make_dynamic(bracket, nullptr, 1);
    wo_make_dynamic(item, nullptr, 1);
    EXPECT_EQ(jointed(), std::set<const Mesh *>{s->second_set[bracket]});
}

INSTANTIATE_TEST_SUITE_P(CollectOrPickUp, HungItemTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Collect" : "PickUp");
                         });

}  // namespace
