// The characters' segment casts against rooms and added objects.
#include "characters/character_segment_casts.h"

#include <gtest/gtest.h>

#include "characters/ai_navigation.h"
#include "tests/characters/character_level_fixture.h"

namespace {

class SegmentCasts : public CharacterLevelTest {
protected:
    int32_t hall = 0;
    CharacterInstance *c = nullptr;
    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        hall = add_room({-10, -10, -10}, {10, 0, 10});
        c = add_character({0, 0, 0});
        run_as(c);
    }
    bool down_at(float x, float z) { return ai_cast_segment({x, 0, z}, {x, -2, z}, {x, 5, z}); }
};

TEST_F(SegmentCasts, TheTopmostSurfaceWins)
{
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, 0.0f);
    EXPECT_EQ(c->object_underfoot, -1);

    const int32_t crate = add_object({0, -0.5f, 0}, {1, 1, 1}, 0);
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, -1.0f);
    EXPECT_EQ(c->object_underfoot, crate);

    struct Case {
        const char *name;
        int32_t kind;
        float body_x;
    };
    const Case ignored[] = {
        {"a bubble", WO_BUBBLE, 0},
        {"a dynamic chain object", WO_DYNAMIC_CHAIN, 0},
        {"the 666 word", 666, 0},
        {"a body beyond 8.0", 0, 8.5f},
    };
    for (const Case &k : ignored) {
        SCOPED_TRACE(k.name);
        scene.second_set[crate]->kind = k.kind;
        wo_bodies[crate].position.x = k.body_x;
        EXPECT_TRUE(down_at(0, 0));
        EXPECT_FLOAT_EQ(cast_hit_point.y, 0.0f);
        EXPECT_EQ(c->object_underfoot, -1);
    }
}

TEST_F(SegmentCasts, AMovingObjectIsCastAsItsBoxWhereItsBodyIs)
{
    // The mesh's own vertices lie far away; its body stands at the origin.
    const int32_t crate = add_object({50, -0.5f, 50}, {1, 1, 1}, WO_LADDER);
    wo_bodies[crate].position = {0, -0.5f, 0};
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, -1.0f);
    EXPECT_EQ(c->object_underfoot, crate);
    // The shape tree's root box, when there is one, sets the size.
    ObbNode root;
    root.axes[0] = {1, 0, 0};
    root.axes[1] = {0, 1, 0};
    root.axes[2] = {0, 0, 1};
    root.half_extents = {0.5f, 1.0f, 0.5f};
    wo_bodies[crate].shape_tree = &root;
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, -1.5f);
    // A root box lying on its side: its first axis is the vertical one.
    root.axes[0] = {0, 1, 0};
    root.axes[1] = {-1, 0, 0};
    root.half_extents = {1.25f, 0.5f, 0.5f};
    EXPECT_TRUE(down_at(0, 0));
    wo_bodies[crate].shape_tree = nullptr;
    EXPECT_FLOAT_EQ(cast_hit_point.y, -1.75f);
}

TEST_F(SegmentCasts, OpenGroundMarksItsRoomAndHiddenRoomsAreSkipped)
{
    scene.first_set[hall]->mark = 0;
    EXPECT_FALSE(down_at(0, 0));
    EXPECT_EQ(cast_hit_point.y, 100000.0f);
    const int32_t open = add_room({-10, -10, -10}, {10, 1, 10}, MESH_KIND_ZONE);
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, 1.0f);
    EXPECT_EQ(c->cast_mark, open);
}

TEST_F(SegmentCasts, AFloorTwoRoomsAwayCountsOnlyFromTheRoomBetween)
{
    // The hall's floor at 0; a higher floor of a room two links away at -1.
    const int32_t between = add_room({100, -10, 100}, {120, 0, 120});
    const int32_t far_room = add_room({-10, -10, -10}, {10, -1, 10});
    link(hall, between);
    link(between, far_room);
    EXPECT_EQ(ai_room_between(far_room, hall), between);
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, 0.0f);
    // Standing (1.3 up) inside the box of the room between, in x and y.
    Mesh *b = scene.first_set[between];
    b->box[0] = -1, b->box[1] = 1, b->box[2] = -5, b->box[3] = 0;
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, -1.0f);
    // A neighbour's floor always counts.
    link(hall, far_room);
    b->box[0] = 100, b->box[1] = 120;
    EXPECT_TRUE(down_at(0, 0));
    EXPECT_FLOAT_EQ(cast_hit_point.y, -1.0f);
}

TEST_F(SegmentCasts, WallsAreFacesThatStandUpright)
{
    EXPECT_TRUE(char_nearest_world_object_hit({9, -1, 0}, {11, -1, 0}));
    EXPECT_FLOAT_EQ(wall_hit_point.x, 10.0f);
    EXPECT_FALSE(char_nearest_world_object_hit({0, -1, 0}, {0, 1, 0}));  // the floor is no wall
    scene.first_set[hall]->mark = 0;
    EXPECT_FALSE(char_nearest_world_object_hit({9, -1, 0}, {11, -1, 0}));
    c->self.State = CHAR_SURF;  // a surfer meets the walls of every room
    EXPECT_TRUE(char_nearest_world_object_hit({9, -1, 0}, {11, -1, 0}));
}

}  // namespace
