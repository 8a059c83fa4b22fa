// The room adjacency built at scene load, on boxes placed straight into the
// scene record: touching rooms, nesting rooms, open rooms joined by ground or
// not, and the fallback for a room left alone.
#include "scene/scene_room_adjacency.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/scene/scene_box_fixture.h"

namespace {

class RoomAdjacencyTest : public SceneBoxTest {
protected:
    std::vector<int32_t> neighbours(int32_t r) const
    {
        const RoomAdjacency &a = room_adjacency[r];
        return std::vector<int32_t>(a.rooms, a.rooms + a.count);
    }
};

using List = std::vector<int32_t>;

TEST_F(RoomAdjacencyTest, TouchingAndNestingRoomsAreNeighbours)
{
    add_box(0, {0, -3, 0}, {4, 0, 4});      // 0
    add_box(0, {4, -3, 0}, {8, 0, 4});      // 1 touches 0
    add_box(0, {20, -6, 0}, {30, 0, 10});   // 2 holds 3
    add_box(0, {24, -2, 4}, {26, -1, 6});   // 3 inside 2, not touching
    add_box(0, {50, -3, 0}, {54, 0, 4});    // 4 alone
    scene_build_room_adjacency(s);
    EXPECT_EQ(neighbours(0), List({1}));
    EXPECT_EQ(neighbours(1), List({0}));
    EXPECT_EQ(neighbours(2), List({3}));
    EXPECT_EQ(neighbours(3), List({2}));
    EXPECT_EQ(neighbours(4), List({4, 4}));  // an isolated room lists itself twice
}

TEST_F(RoomAdjacencyTest, OnlyTheOuterRoomSeesANestedCentre)
{
    add_box(0, {24, -2, 4}, {26, -1, 6});   // 0 inside 1: 1's centre is not inside 0
    add_box(0, {20, -6, 0}, {30, 0, 10});   // 1
    add_box(1, {21, -5, 1}, {29, -0.5f, 9});  // 2: a collision room, nested too
    scene_build_room_adjacency(s);
    // Room 0 is left alone, then linked with the rooms around its centre
    // (itself first), but never with a collision room.
    EXPECT_EQ(neighbours(0), List({0, 0, 1}));
    EXPECT_EQ(neighbours(1), List({2, 0}));
}

TEST_F(RoomAdjacencyTest, OpenRoomsNeedGroundBetweenThem)
{
    add_box(2, {0, -3, 0}, {4, 0, 4});        // 0, open
    add_box(2, {3.95f, -3, 0}, {8, 0, 4});    // 1, open, overlapping 0 a little: ground all along
    add_box(2, {4, -3, 3.95f}, {8, 0, 12});   // 2, open, touching 0 only near a corner
    scene_build_room_adjacency(s);
    EXPECT_EQ(neighbours(0), List({1}));
    EXPECT_EQ(neighbours(1), List({0, 2}));
    EXPECT_EQ(neighbours(2), List({1}));
}

}  // namespace
