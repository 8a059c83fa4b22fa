// Which room holds a point or a world object, on rooms made of boxes. Open
// rooms have the kind word 2; up is -Y, so a floor lies at a box's max y.
#include "world/room_lookup.h"

#include <gtest/gtest.h>

#include "tests/scene/scene_box_fixture.h"
#include "world/static_arrays.h"

namespace {

constexpr int32_t CLOSED = 0;
constexpr int32_t OPEN = 2;

class RoomLookupTest : public SceneBoxTest {
protected:
    void TearDown() override
    {
        for (int32_t i = 0; i < s->second_count; ++i)
            wo_bodies[i] = PhysicsBody();
        SceneBoxTest::TearDown();
    }
    // An added object at p with its body there too.
    int32_t add_object(Vec3 p, int32_t room_key = -1)
    {
        const int32_t i = add_second({p.x - 0.1f, p.y - 0.1f, p.z - 0.1f}, {p.x + 0.1f, p.y + 0.1f, p.z + 0.1f});
        s->second_set[i]->zone = room_key;
        s->second_set[i]->link = 0;
        wo_bodies[i].position = p;
        wo_bodies[i].at_rest = 0;
        wo_bodies[i].kind = 0;
        return i;
    }
};

TEST_F(RoomLookupTest, PointPassesInTheirOrder)
{
    EXPECT_EQ(wo_find_room_at_point(0, 0, 0), -1);   // no rooms at all
    add_box(CLOSED, {0, 0, 0}, {10, 2, 10});          // 0: a low room, floor at y = 2
    add_box(CLOSED, {0, -10, 0}, {10, 2, 10});        // 1: a tall room over the same floor
    add_box(OPEN, {20, 0, 0}, {30, 2, 10});           // 2
    add_box(OPEN, {19, 0, 0}, {31, 2, 10});           // 3: wider than 2
    add_box(CLOSED, {100, 0, 100}, {104, 2, 104});    // 4
    struct Case {
        Vec3 p;
        int32_t room;
        const char *why;
    } cases[] = {
        {{5, 1, 5}, 1, "both closed rooms hold it: the last wins"},
        {{5, -1.5f, 5}, 1, "3.5 above the low room's floor is still in it, and the last wins"},
        {{5, -9, 5}, 1, "only the tall room reaches 11 above its floor"},
        {{10, 1, 5}, 0, "on the closed rooms' face: outside them; the nearest centre"},
        {{32.5f, 1, 5}, 3, "only room 3 within 2.5"},
        {{17.5f, 1, 5}, 3, "room 2 is 2.5 away (not strictly inside), room 3 within 2.5"},
        {{33.8f, 1, 5}, 2, "within 4.0: the first open room"},
        {{101, 50, 101}, 4, "nothing holds it: the nearest centre"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wo_find_room_at_point(c.p.x, c.p.y, c.p.z), c.room) << c.why;
}

TEST_F(RoomLookupTest, LowClosedRoomReachesFourUnitsAboveItsFloor)
{
    add_box(CLOSED, {0, 0, 0}, {10, 2, 10});
    add_box(CLOSED, {50, 0, 50}, {60, 2, 60});  // far away: catches the nearest-centre pass
    EXPECT_EQ(wo_find_room_at_point(5, 2 - 3.5f, 5), 0);
    EXPECT_EQ(wo_find_room_at_point(5, 2 - 4.5f, 5), 0);  // outside, but still the nearest centre
    EXPECT_EQ(wo_find_room_at_point(55, 2 - 4.5f, 55), 1);
}

TEST_F(RoomLookupTest, RestingAndHangingObjectsKeepTheirStoredRooms)
{
    add_box(CLOSED, {0, 0, 0}, {10, 4, 10});
    add_box(CLOSED, {20, 0, 0}, {30, 4, 10});
    const int32_t resting = add_object({25, 2, 5}, 0);
    wo_bodies[resting].at_rest = 1;
    EXPECT_EQ(wo_find_object_room(resting), 0);
    EXPECT_EQ(wo_find_object_room_forced(resting), 1);

    const int32_t owner = add_object({5, 2, 5}, 7);
    const int32_t hanging = add_object({25, 2, 5}, 1);
    s->second_set[hanging]->link = -1 - owner;
    EXPECT_EQ(wo_find_object_room(hanging), 7);
    EXPECT_EQ(wo_find_object_room(-1), -1);
    EXPECT_EQ(wo_find_object_room(s->second_count), -1);
}

TEST_F(RoomLookupTest, ObjectPassesInTheirOrder)
{
    add_box(CLOSED, {0, -10, 0}, {10, 4, 10});   // 0: tall, floor at 4
    add_box(CLOSED, {0, -2, 0}, {10, 2, 10});    // 1: inside it, floor at 2
    add_box(OPEN, {40, 0, 0}, {50, 4, 10});      // 2
    add_box(OPEN, {40, 0, 0}, {50, 6, 10});      // 3: same area, surface lower (y 6)
    add_box(CLOSED, {70, 0, 0}, {80, 4, 10});    // 4
    add_box(OPEN, {100, 0, 0}, {110, 4, 10});    // 5
    struct Case {
        Vec3 p;
        uint8_t jointed;
        int32_t room;
        const char *why;
    } cases[] = {
        {{5, 0, 5}, 0, 0, "two closed rooms hold it: the lowest floor"},
        {{5, 4.2f, 5}, 0, 0, "up to 0.25 below a closed floor"},
        {{45, 2, 5}, 0, 2, "free: the highest surface under it"},
        {{45, 2, 5}, 1, 2, "jointed: the nearest centre"},
        {{80.5f, 2, 5}, 0, 4, "within 1.0 of a closed room"},
        {{115.5f, 2, 5}, 0, 5, "within 6.0 of an open room"},
        {{115.5f, 200, 5}, 0, 5, "within 6.0 in x and z, whatever y"},
        {{117, 2, 5}, 0, -1, "nothing answers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const int32_t i = add_object(c.p);
        wo_bodies[i].kind = c.jointed;
        EXPECT_EQ(wo_find_object_room(i), c.room);
    }
}

TEST_F(RoomLookupTest, AFreeObjectBetweenOpenRoomsTakesTheHighestSurfaceUnderIt)
{
    add_box(OPEN, {9, 0, 4}, {10, 2, 5});   // 0: floor area 1, never tested for a surface
    add_box(OPEN, {0, 0, 0}, {10, 8, 10});  // 1: faces at y 0 and 8
    add_box(OPEN, {6, 3, 0}, {16, 10, 10}); // 2: faces at y 3 and 10, both lower
    add_box(OPEN, {9, 0, 6}, {10, 2, 7});   // 3: the last room within 4.0
    const int32_t i = add_object({8, 1, 5});
    EXPECT_EQ(wo_find_object_room(i), 1);
}

} // namespace
