// The room graph and the navigation natives on small hand-made graphs: the
// first-hop table and its search quirks, the history ranks, the choice of
// the next room with its fallbacks, the arrival limits and the markers of
// update_moving_or_rest.
#include "characters/ai_navigation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/characters/ai_fixture.h"

namespace {

using Navigation = AiTest;

int32_t hop(int32_t from, int32_t to) { return room_next_hop_matrix[from + to * room_next_hop_count]; }

TEST_F(Navigation, NextHopsReachFourStepsAndNoFurther)
{
    add_chain(6);
    ai_build_room_next_hops();
    ASSERT_NE(room_next_hop_matrix, nullptr);
    struct Case {
        int32_t i, j, first, back;
    };
    const Case cases[] = {
        {0, 1, 1, 0},    // a neighbour: the way back is the start itself
        {0, 4, 1, 3},    // four steps
        {1, 5, 2, 4},
        {0, 5, -1, -1},  // five steps: out of the search's reach
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.i << " to " << k.j);
        EXPECT_EQ(hop(k.i, k.j), k.first);
        EXPECT_EQ(hop(k.j, k.i), k.back);
    }
    for (int32_t i = 0; i < 6; i++)
        EXPECT_EQ(hop(i, i), i);
}

TEST_F(Navigation, DepthTiesGoToTheFirstNeighbourAndTheWayBackToTheLastPath)
{
    // A diamond: 0 reaches 3 through 1 or through 2, both in two steps.
    for (int32_t i = 0; i < 4; i++)
        add_room_at(static_cast<float>(i) * 4.0f, 0.0f);
    set_neighbours(0, {1, 2});
    set_neighbours(1, {0, 3});
    set_neighbours(2, {0, 3});
    set_neighbours(3, {1, 2});
    ai_build_room_next_hops();
    EXPECT_EQ(hop(0, 3), 1);
    EXPECT_EQ(hop(3, 0), 2);  // the room before the target of the last path searched

    // The search itself returns the depth of the last child that arrived.
    EXPECT_EQ(ai_search_room_path(0, 4, -1, 0, 3), 2);
    set_neighbours(0, {2, 1});
    ai_build_room_next_hops();
    EXPECT_EQ(hop(0, 3), 2);
    EXPECT_EQ(hop(3, 0), 1);
}

TEST_F(Navigation, AdjacencyAndTheRoomBetween)
{
    add_chain(3);
    add_room_at(40.0f, 0.0f);  // room 3, no neighbours
    EXPECT_TRUE(ai_rooms_adjacent(0, 1));
    EXPECT_FALSE(ai_rooms_adjacent(0, 2));
    EXPECT_TRUE(ai_rooms_adjacent(-1, -1));
    EXPECT_TRUE(ai_rooms_adjacent(3, 3));
    EXPECT_FALSE(ai_rooms_adjacent(-1, 0));
    EXPECT_FALSE(ai_rooms_adjacent(0, 99));

    struct Case {
        int32_t a, b, expected;
    };
    const Case cases[] = {
        {0, 2, 1},   // linked through room 1
        {0, 1, -1},  // direct neighbours
        {1, 1, -1},  // the same room
        {0, 3, -1},  // b has no neighbours
        {3, 0, -1},  // nothing links them
        {0, 77, -1}, // b is no room
    };
    for (const Case &k : cases)
        EXPECT_EQ(ai_room_between(k.a, k.b), k.expected) << k.a << ", " << k.b;
}

TEST_F(Navigation, HistoryRanksEndAtPositionFifteen)
{
    add_chain(2);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    enter(c);
    for (int32_t r = 100; r < 117; r++)
        ai_push_recent_room(r);  // 116 newest .. 100 at position 16
    EXPECT_EQ(c->recent_rooms[0], 116);
    EXPECT_EQ(c->recent_rooms[16], 100);
    EXPECT_EQ(ai_room_recent_rank(116), 0);
    EXPECT_EQ(ai_room_recent_rank(101), 15);
    EXPECT_EQ(ai_room_recent_rank(100), AI_RANK_NOT_RECENT);
    EXPECT_EQ(ai_room_recent_rank(5), AI_RANK_NOT_RECENT);
    ai_push_recent_room(7);
    EXPECT_EQ(c->recent_rooms[16], 101);  // the oldest entry is lost
}

TEST_F(Navigation, GotoNextRoomPrefersTheRoomLeftLongestAgo)
{
    // Room 0 with neighbours 1, 2, 3 around it.
    add_room_at(0, 0);
    add_room_at(4, 0);
    add_room_at(0, 4);
    add_room_at(-4, 0);
    set_neighbours(0, {1, 2, 3});
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});

    struct Case {
        const char *name;
        std::vector<int32_t> history;  // oldest first
        int32_t prev1;
        int32_t expected;
    };
    const Case cases[] = {
        {"none visited: the last neighbour", {}, -1, 3},
        {"3 recent: 2 (never visited, later than 1)", {3}, -1, 2},
        {"2 then 3 visited, 1 never", {2, 3}, -1, 1},
        {"all visited: the oldest", {1, 3, 2}, -1, 1},
        {"the oldest is excluded as prev1", {1, 3, 2}, 1, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (int32_t &r : c->recent_rooms)
            r = -1;
        c->self.prev1 = k.prev1;
        enter(c);
        for (int32_t r : k.history)
            ai_push_recent_room(r);
        EXPECT_EQ(char_natives::goto_next_room(args), 1);
        EXPECT_EQ(NEXT_WO, k.expected);
        EXPECT_EQ(c->recent_rooms[0], k.expected);
        EXPECT_EQ(c->self.actual, 0);
        EXPECT_NEAR(std::hypot(Dir.x, Dir.z), 0.04f, 1e-6f);
        EXPECT_EQ(Dir.y, 0.0f);
    }
}

TEST_F(Navigation, RoomFiltersOfTheChoosers)
{
    add_room_at(0, 0);
    add_room({2, -1.7f, -2}, {6, 0, 2});  // room 1: too low for walking bots
    scene.first_set[1]->position.y = -0.2f;  // apart from its box centre
    add_room_at(0, 4, MESH_KIND_COLLISION);  // room 2: collision only
    set_neighbours(0, {1, 2});
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    c->previous_room = 2;
    enter(c);
    // goto_next_room finds no candidate and falls back on the previous room.
    EXPECT_EQ(char_natives::goto_next_room(args), 1);
    EXPECT_EQ(NEXT_WO, 2);
    // goto_nextroom has no height test.
    args[0].int_value = args[1].int_value = args[2].int_value = -1;
    EXPECT_EQ(char_natives::goto_nextroom(args), 1);
    EXPECT_EQ(NEXT_WO, 1);
    EXPECT_EQ(char_target_point.x, scene.first_set[1]->position.x);
    EXPECT_EQ(char_target_point.y, scene.first_set[1]->position.y);  // the position, not the box centre
    args[0].int_value = 1;
    EXPECT_EQ(char_natives::goto_nextroom(args), 0);
    EXPECT_EQ(Dir.x, 0.0f);
    EXPECT_EQ(Dir.z, 0.0f);
}

TEST_F(Navigation, RoomWithoutNeighboursFallsBack)
{
    add_room_at(0, 0);
    add_room_at(8, 0);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0.5f, 0, 0.5f});
    c->previous_room = 1;
    c->self.prev1 = c->self.prev2 = c->self.prev3 = 5;

    enter(c);
    EXPECT_EQ(char_natives::goto_next_room(args), 1);
    EXPECT_EQ(NEXT_WO, 1);

    enter(c, {0.04f, 0, 0});
    EXPECT_EQ(char_natives::goto_next_room_search(args), 0);
    EXPECT_EQ(c->self.actual, -1);
    EXPECT_EQ(NEXT_WO, 0);
    EXPECT_EQ(Dir.x, 0.0f);
    EXPECT_EQ(char_target_point.x, 0.5f);
    EXPECT_EQ(char_subtarget_point.z, 0.5f);

    enter(c, {0.04f, 0, 0});
    EXPECT_EQ(ai_wisp_next_room(), 0);
    EXPECT_EQ(c->self.prev1, -1);
    EXPECT_EQ(c->self.prev3, -1);

    enter(c);
    EXPECT_EQ(char_natives::goto_target_place(args), 0);  // no table outside a level
    EXPECT_EQ(ai_room_between(1, 0), -1);
}

TEST_F(Navigation, GotoTargetPlaceFollowsTheTable)
{
    add_chain(4);
    ai_build_room_next_hops();
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    c->self.target = 3;
    enter(c);
    EXPECT_EQ(char_natives::goto_target_place(args), 1);
    EXPECT_EQ(NEXT_WO, 1);
    EXPECT_EQ(c->self.actual, 0);
    EXPECT_GT(Dir.x, 0.0f);
}

TEST_F(Navigation, ArrivalLimitDependsOnTheRoomSpacing)
{
    struct Case {
        float spacing;  // between the previous room and the next one
        float away;     // of the character from the next room's position
        bool reached;
    };
    const Case cases[] = {
        {3.9f, 0.79f, true}, {3.9f, 0.81f, false}, {4.0f, 0.81f, true}, {4.0f, 1.59f, true}, {4.0f, 1.61f, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.spacing << " apart, " << k.away << " away");
        TearDown();
        SetUp();
        add_room_at(0, 0);
        add_room_at(k.spacing, 0);
        CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {k.spacing - k.away, 0, 0});
        c->previous_room = 0;
        c->next_room = 1;
        c->self.actual = 5;  // left the room it was in when it chose
        c->nav_point = c->nav_target = {100, 0, 100};
        enter(c);
        EXPECT_EQ(ai_next_room_reached(), k.reached);
    }
}

TEST_F(Navigation, UpdateMovingOrRestMarkers)
{
    add_chain(3);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {4, 0, 0}, 1);
    CharacterInstance *enemy = add_character(CHAR_KIND_PLAYER, {4, 0, 3}, 1);
    struct Case {
        const char *name;
        int32_t marker;
        bool with_enemy;
        Vec3 moving;
        int32_t state;
        int32_t next_room;
    };
    const Case cases[] = {
        {"666 turns back to the previous room", 666, false, {0.04f, 0, 0}, CHAR_WALK, 0},
        {"668 too", 668, false, {0.04f, 0, 0}, CHAR_WALK, 0},
        {"666 with an enemy aims at it", 666, true, {0.04f, 0, 0}, CHAR_WALK, 0},
        {"667 stops", 667, false, {0.04f, 0, 0}, CHAR_IDLE, 2},
        {"stuck stops", 0, false, {0.01f, 0, 0}, CHAR_IDLE, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        c->steering_marker = k.marker;
        c->move_dir = k.moving;
        c->previous_room = 0;
        c->next_room = 2;
        c->self.State = CHAR_WALK;
        c->self.Ennemi = k.with_enemy ? 1 : -1;
        c->self.prev1 = 7;
        c->self.prev2 = 8;
        c->nav_target = {8, 0, 0};
        c->nav_point = {8, 0, 0};
        for (int32_t &r : c->recent_rooms)
            r = -1;
        enter(c, k.moving);
        EXPECT_EQ(char_natives::update_moving_or_rest(args), 0);
        EXPECT_EQ(c->self.State, k.state);
        EXPECT_EQ(NEXT_WO, k.next_room);
        EXPECT_EQ(c->steering_marker, 0);
        EXPECT_EQ(c->self.prev1, 2);  // the room it gave up
        EXPECT_EQ(c->self.prev2, 7);
        EXPECT_EQ(c->self.prev3, 8);
        if (k.marker == 666 && k.with_enemy) {
            EXPECT_NEAR(Dir.z, 0.04f, 1e-6f);  // at the enemy
            EXPECT_EQ(c->recent_rooms[0], -1);
        } else if (k.marker == 666 || k.marker == 668) {
            EXPECT_LT(Dir.x, 0.0f);  // back to room 0
            EXPECT_EQ(c->recent_rooms[0], 1);
            EXPECT_EQ(char_target_point.x, 0.0f);
        } else if (k.marker == 667) {
            EXPECT_EQ(c->self.Ennemi, -1);
            EXPECT_EQ(c->self.actual, 2);
            EXPECT_EQ(c->recent_rooms[0], 1);
        }
    }
    (void)enemy;
}

TEST_F(Navigation, UpdateMovingOrRestReaimsAtTheTargetNearTheWaypoint)
{
    add_chain(2);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    c->move_dir = {0.04f, 0, 0};
    c->nav_target = {1, 0, 1};   // the waypoint, within 1.8
    c->nav_point = {0, 0, -5};  // the target
    c->nav_heading = 40.0f;
    enter(c, {0.04f, 0, 0});
    char_natives::update_moving_or_rest(args);
    EXPECT_EQ(char_subtarget_point.z, -5.0f);
    EXPECT_NEAR(Dir.z, -0.04f, 1e-6f);
    EXPECT_EQ(char_turn_total, 0.0f);
}

TEST_F(Navigation, SurfSetToZeroIsTakenLiterally)
{
    add_chain(2);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {4, 0, 0}, 1);
    c->previous_room = 0;
    c->steering_marker = 666;
    c->move_dir = {0.04f, 0, 0};
    char_code_surf = 0;
    enter(c, {0.04f, 0, 0});
    char_natives::update_moving_or_rest(args);
    EXPECT_EQ(c->self.State, 0);
}

TEST_F(Navigation, WaypointSlidesAlongTheLargerRoom)
{
    // A long hall (x 0..20) and a small room beside it at x 14.
    add_room({0, -3, 0}, {20, 0, 4});
    add_room({12, -3, 4}, {16, 0, 8});
    link(0, 1);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {2, 0, 2});
    c->nav_point = {14, -1.5f, 6};
    enter(c);
    const Vec3 w = ai_steer_to_room(1);
    // The hall's centre slid along x to the small room's centre: (14, -1.5, 2).
    EXPECT_NEAR(w.x, 0.95f * 14 + 0.04f * 14 + 0.01f * 2, 1e-4f);
    EXPECT_NEAR(w.z, 0.95f * 2 + 0.04f * 6 + 0.01f * 2, 1e-4f);
}

TEST_F(Navigation, NextRoomSearchAimsHalfWayToAnObject)
{
    add_chain(2);
    add_object({5, -1, 1}, {6, 0, 2}, WO_KIND_LOOSE, 1);
    CharacterInstance *c = add_character(CHAR_KIND_NON_PLAYER, {0, 0, 0});
    enter(c);
    EXPECT_EQ(char_natives::goto_next_room_search(args), 1);
    EXPECT_EQ(NEXT_WO, 1);
    const Vec3 &room = scene.first_set[1]->position, &object = scene.second_set[0]->position;
    EXPECT_FLOAT_EQ(char_target_point.x, (room.x + object.x) * 0.5f);
    EXPECT_FLOAT_EQ(char_target_point.z, (room.z + object.z) * 0.5f);
}

}  // namespace
