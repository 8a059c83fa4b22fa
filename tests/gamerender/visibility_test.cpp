// The view tests, the zone lookups, the per-frame visibility walk, the plane
// groups, the fog quad, the room particles and the keyed buckets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/matrix.h"
#include "gamerender/draw_globals.h"
#include "gamerender/visibility.h"
#include "scene/scene_room_adjacency.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/static_arrays.h"

namespace {

class VisibilityTest : public GameRenderTest {
  protected:
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        s->near_z = 0.1f;
        s->far_z = 3000.0f;
        look({0, 0, 0}, {0, 0, 1});
        view_far_distance = 75.0f;
        weather_layers_on = 1;
        level_settings = LevelSettings{};
    }
    void TearDown() override {
        level.clear();
        draw_clear_plane_groups();
        particle_release_room_emitters();
        room_adjacency = nullptr;
        level_settings = LevelSettings{};
        view_far_distance = 75.0f;
        view_interior = view_open = 0;
        weather_layers_on = 1;
        draw_pass_code = 0;
        GameRenderTest::TearDown();
    }
    // The camera, the view window from the projection (as the frame driver
    // sets it), and the eye and target of the game.
    void look(Vec3 eye, Vec3 target, float fov = 60.0f) {
        camera(eye, target, fov);
        const float right = 1.0f / s->projection.m[0], top = 1.0f / s->projection.m[5];
        view_window[0] = -right, view_window[1] = right, view_window[2] = -top, view_window[3] = top;
        camera_position[0] = eye.x, camera_position[1] = eye.y, camera_position[2] = eye.z;
        view_target[0] = target.x, view_target[1] = target.y, view_target[2] = target.z;
    }
    int32_t zone_mark(int32_t i) const { return scene.first_set[i]->mark; }
    int32_t object_mark(int32_t i) const { return scene.second_set[i]->mark; }

    LevelBuilder level;
};

// ---- View tests ----

TEST_F(VisibilityTest, PointTest) {
    struct Case {
        Vec3 p;
        bool visible;
    } cases[] = {
        {{0, 0, 5}, true},
        {{0, 0, -0.5f}, true},    // its sphere of 0.8 reaches in front of the eye
        {{0, 0, -0.9f}, false},
        {{0, 0, 75.7f}, true},    // the sphere reaches back inside the far limit
        {{0, 0, 75.9f}, false},
        {{100, 0, 10}, false},    // far to the side
        // At 60 degrees the view's edge lies 5.77 to the side at depth 10.
        {{6.4f, 0, 10}, true},    // its centre outside the view, its radius reaches in
        {{6.7f, 0, 10}, false},
        {{0, -100, 10}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(draw_point_in_view(c.p.x, c.p.y, c.p.z), c.visible) << c.p.x << ", " << c.p.y << ", " << c.p.z;
}

// Zone boxes: every corner behind the near distance hides the box, even one
// around the eye; one corner in front shows it.
TEST_F(VisibilityTest, SceneBoxTest) {
    const int32_t around = level.box_zone({-1, -1, -1}, {1, 1, 0.05f}, 0);
    const int32_t ahead = level.box_zone({-1, -1, 5}, {1, 1, 6}, 0);
    const int32_t aside = level.box_zone({50, -1, 5}, {51, 1, 6}, 0);
    const int32_t corner = level.box_zone({-1, -1, -1}, {0.2f, 0.2f, 0.05f}, 0);
    EXPECT_FALSE(draw_scene_object_box_in_view(around));
    EXPECT_TRUE(draw_scene_object_box_in_view(ahead));
    EXPECT_FALSE(draw_scene_object_box_in_view(aside));
    EXPECT_FALSE(draw_scene_object_box_in_view(corner));  // looking along +z every corner is behind
    // Looking along (1, 1, 1) only the corner (0.2, 0.2, 0.05) is in front.
    look({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(draw_scene_object_box_in_view(corner));
    EXPECT_FALSE(draw_scene_object_box_in_view(-1));
}

// World-object boxes through their body's placement; an object in an open
// zone is seen out to twice the far limit.
TEST_F(VisibilityTest, ObjectBoxTestAndOpenZoneReach) {
    const int32_t room = level.box_zone({-10, -10, -10}, {10, 10, 10}, 0);
    const int32_t open = level.box_zone({-10, -10, 10}, {10, 10, 300}, 2);
    struct Case {
        float depth;
        int32_t zone;
        bool visible;
    } cases[] = {
        {10, room, true}, {74, room, true}, {80, room, false}, {80, open, true}, {148, open, true},
        {152, open, false},
    };
    for (const Case &c : cases) {
        const int32_t i = level.world_object({0, 0, c.depth}, {1, 1, 1}, c.zone);
        EXPECT_EQ(draw_object_box_in_view(i), c.visible) << c.depth << " zone " << c.zone;
    }
    const int32_t behind = level.world_object({0, 0, -5}, {1, 1, 1}, room);
    EXPECT_FALSE(draw_object_box_in_view(behind));
    // The box turns with its body: a long thin box placed beside the view,
    // turned by 90 degrees, reaches into it.
    const int32_t turned = level.world_object({60, 0, 60}, {0.1f, 0.1f, 30}, room);
    EXPECT_FALSE(draw_object_box_in_view(turned));
    mat4_identity(&wo_bodies[turned].world_matrix);
    mat4_rotate_euler_deg(&wo_bodies[turned].world_matrix, 0, 90, 0);
    mat4_translate(&wo_bodies[turned].world_matrix, 60, 0, 60);
    EXPECT_TRUE(draw_object_box_in_view(turned));
}

// The view's edges are the picture's at any field of view: a point's sphere or
// a thin object box that reaches just over an edge is seen, one that stops
// just short of it is not, on all four sides.
TEST_F(VisibilityTest, ViewEdgesFollowTheFieldOfView) {
    const int32_t room = level.box_zone({-100, -100, -100}, {100, 100, 100}, 0);
    const float depth = 10.0f, margin = 0.1f;
    const float radius = 0.8f;  // a point's sphere
    const float half = 0.5f;    // the box's half width and height; it is 0.02 deep
    for (float fov : {40.0f, 60.0f, 110.0f}) {
        look({0, 0, 0}, {0, 0, 1}, fov);
        // Half the width and half the height of the view at the depth.
        const float edge[2] = {depth / s->projection.m[0], depth / s->projection.m[5]};
        for (int axis = 0; axis < 2; axis++)
            for (float side : {-1.0f, 1.0f})
                for (bool inside : {true, false}) {
                    const float over = inside ? -margin : margin;
                    Vec3 point = {0, 0, depth}, box = {0, 0, depth};
                    (axis == 0 ? point.x : point.y) = side * (edge[axis] + radius + over);
                    (axis == 0 ? box.x : box.y) = side * (edge[axis] + half + over);
                    const int32_t object = level.world_object(box, {half, half, 0.01f}, room);
                    EXPECT_EQ(draw_point_in_view(point.x, point.y, point.z), inside)
                        << fov << " degrees, axis " << axis << ", side " << side;
                    EXPECT_EQ(draw_object_box_in_view(object), inside)
                        << fov << " degrees, axis " << axis << ", side " << side;
                }
    }
}

// ---- Lookups ----

// Rooms 3 and 6 units tall (floor at y = 0, up is -y): the low one accepts an
// eye up to 4 units above its floor, the tall one only inside its box.
TEST_F(VisibilityTest, CameraRoomRule) {
    const int32_t low = level.box_zone({0, -3, 0}, {10, 0, 10}, 0);
    const int32_t tall = level.box_zone({20, -6, 0}, {30, 0, 10}, 0);
    const int32_t open = level.box_zone({40, -5, 0}, {50, 5, 10}, 2);
    const int32_t open_near = level.box_zone({60, -5, 0}, {70, 5, 10}, 2);
    struct Case {
        Vec3 eye;
        int32_t zone;
    } cases[] = {
        {{5, -3.5f, 5}, low},        // above the low room's box, within 4 of its floor
        {{25, -5, 5}, tall},
        {{45, 0, 5}, open},
        {{52, 0, 5}, open},          // widened by 2.5
        {{57, 0, 5}, open_near},     // 3 outside both: the first widened by 4.0... is open_near at 3
        {{54, 0, 5}, open},          // 4 outside open, 6 outside open_near: the 4.0 widening
        {{25, -7, 5}, tall},         // outside everything: the nearest position
        {{5, -4.5f, 5}, low},        // nearest position again
    };
    for (const Case &c : cases) {
        camera_position[0] = c.eye.x, camera_position[1] = c.eye.y, camera_position[2] = c.eye.z;
        EXPECT_EQ(draw_find_camera_room(), c.zone) << c.eye.x << ", " << c.eye.y;
    }
    // The drawn marks take the visible marks.
    scene.first_set[tall]->mark = 1;
    scene.first_set[tall]->drawn = 0;
    draw_find_camera_room();
    EXPECT_EQ(scene.first_set[tall]->drawn, 1);
    level.clear();
    EXPECT_EQ(draw_find_camera_room(), -1);
}

// Rooms (kind 0, and other kinds with 4 units of margin below), never kind 1;
// open zones with y free; the nearest box centre among several.
TEST_F(VisibilityTest, ZoneAtPoint) {
    const int32_t room = level.box_zone({0, -3, 0}, {10, 0, 10}, 0);
    const int32_t inner = level.box_zone({3, -3, 3}, {6, 0, 6}, 0);
    level.box_zone({20, -3, 0}, {30, 0, 10}, 1);  // a collision zone is never taken
    const int32_t shiny = level.box_zone({40, -3, 0}, {50, 0, 10}, 4);
    const int32_t open = level.box_zone({60, -3, 0}, {70, 0, 10}, 2);
    struct Case {
        Vec3 p;
        int32_t zone;
    } cases[] = {
        {{2, -1, 2}, room},
        {{4, -1.5f, 4}, inner},  // both hold it: the nearer box centre
        {{6.5f, -1.5f, 6.5f}, room},
        {{2, 0.4f, 2}, room},    // up to 0.5 below the floor
        {{2, -3.5f, 2}, -1},     // above a kind-0 room
        {{45, -6.5f, 5}, shiny}, // other kinds reach 4 units higher
        {{25, -1, 5}, -1},
        {{65, -100, 5}, open},   // open zones: y free
    };
    for (const Case &c : cases)
        EXPECT_EQ(draw_find_zone_at_point(c.p.x, c.p.y, c.p.z), c.zone) << c.p.x << ", " << c.p.y;
}

// ---- The walk ----

// Zone-matrix branch: the rows of the target's and the eye's zones.
TEST_F(VisibilityTest, WalkZoneMatrixBranch) {
    const int32_t a = level.box_zone({-5, -3, -5}, {5, 0, 5}, 0);
    const int32_t b = level.box_zone({5, -3, -5}, {15, 0, 5}, 0);
    const int32_t c = level.box_zone({-5, -3, 5}, {5, 0, 15}, 0);
    const int32_t far_room = level.box_zone({100, -3, 0}, {110, 0, 10}, 0);
    level.sees(a, {a, b});
    level.sees(c, {far_room});
    look({0, -1.5f, 8}, {0, -1.5f, 0});  // eye in c, target in a
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(a), 1);
    EXPECT_EQ(zone_mark(b), 1);
    EXPECT_EQ(zone_mark(c), 0);
    EXPECT_EQ(zone_mark(far_room), 1);  // through the eye's row
    EXPECT_EQ(view_interior, 1);
    EXPECT_EQ(view_open, 0);
}

// A far open zone in the matrix clears view_interior; a near one does not.
TEST_F(VisibilityTest, WalkFarOpenZoneClearsInterior) {
    view_far_distance = 200.0f;  // no box cull of open zones
    const int32_t room = level.box_zone({-5, -3, -5}, {5, 0, 5}, 0);
    const int32_t near_open = level.box_zone({-5, -3, 5}, {5, 0, 50}, 2);       // centre 27.5 away
    const int32_t far_open = level.box_zone({-5, -3, 200}, {5, 0, 250}, 2);     // centre 225 away
    level.sees(room, {room, near_open});
    look({0, -1.5f, -3}, {0, -1.5f, 0});
    draw_compute_visible_objects();
    EXPECT_EQ(view_interior, 1);
    level.sees(room, {far_open});
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(far_open), 1);
    EXPECT_EQ(view_interior, 0);
}

// Distance branch: a target whose nearest zone is open sees open zones within
// R = (NIGHT x 0.5 + a) x F and rooms only within 15.
TEST_F(VisibilityTest, WalkDistanceBranch) {
    view_far_distance = 200.0f;
    const int32_t open = level.box_zone({-10, -3, -10}, {10, 0, 10}, 2);
    const int32_t room_near = level.box_zone({10, -3, 0}, {14, 0, 4}, 0);     // 14.4 away
    const int32_t room_far = level.box_zone({14, -3, 0}, {18, 0, 4}, 0);      // 16.3 away
    const int32_t open_far = level.box_zone({-10, -3, 380}, {10, 0, 400}, 2); // 390 away
    look({0, -1.5f, -5}, {0, -1.5f, 0});
    struct Case {
        int32_t night, pass;
        bool far_open_seen;
    } cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}};  // R = 350, 500, 450
    for (const Case &c : cases) {
        level_settings.night = c.night;
        draw_pass_code = c.pass;
        draw_compute_visible_objects();
        EXPECT_EQ(view_open, 1);
        EXPECT_EQ(view_interior, 0);
        EXPECT_EQ(zone_mark(open), 1);
        EXPECT_EQ(zone_mark(room_near), 1);
        EXPECT_EQ(zone_mark(room_far), 0);
        EXPECT_EQ(zone_mark(open_far), c.far_open_seen ? 1 : 0) << c.night << " " << c.pass;
    }
}

// Below F 100 open zones outside the view box are unmarked; from 100 on they
// stay.
TEST_F(VisibilityTest, WalkOpenZoneBoxCullBelowHundred) {
    const int32_t room = level.box_zone({-5, -3, -5}, {5, 0, 5}, 0);
    const int32_t behind = level.box_zone({-5, -3, -40}, {5, 0, -20}, 2);
    level.sees(room, {room, behind});
    look({0, -1.5f, 0}, {0, -1.5f, 1});
    for (float far : {99.0f, 100.0f}) {
        view_far_distance = far;
        draw_compute_visible_objects();
        EXPECT_EQ(zone_mark(behind), far < 100.0f ? 0 : 1) << far;
    }
}

// World objects: no zone is hidden; others by their box.
TEST_F(VisibilityTest, WalkMarksWorldObjects) {
    const int32_t room = level.box_zone({-50, -3, -50}, {50, 0, 50}, 0);
    level.sees(room, {room});
    look({0, -1.5f, -10}, {0, -1.5f, 0});
    const int32_t seen = level.world_object({0, -1, 5}, {1, 1, 1}, room);
    const int32_t zoneless = level.world_object({0, -1, 5}, {1, 1, 1}, -1);
    const int32_t behind = level.world_object({0, -1, -30}, {1, 1, 1}, room);
    draw_compute_visible_objects();
    EXPECT_EQ(object_mark(seen), 1);
    EXPECT_EQ(object_mark(zoneless), 0);
    EXPECT_EQ(object_mark(behind), 0);
}

// Portals: a closed portal hides the open zones beyond it, an open one
// restores them, and the target's zone and its neighbours stay marked.
TEST_F(VisibilityTest, WalkPortals) {
    view_far_distance = 200.0f;
    const int32_t hall = level.box_zone({-5, -3, -5}, {5, 0, 5}, 0);
    const int32_t yard = level.box_zone({-50, -3, 5}, {50, 0, 100}, 2);
    const int32_t side = level.box_zone({5, -3, -5}, {15, 0, 5}, 0);
    level.sees(hall, {hall, yard, side});
    look({0, -1.5f, -4}, {0, -1.5f, 0});
    // The door stands between the hall and the yard, listed for the hall;
    // placed behind the eye so that it is not itself in view.
    const int32_t door = level.world_object({0, -1.5f, -20}, {1, 1, 0.1f}, hall, WO_ZONE_SWITCH);
    scene.second_set[door]->slots[0] = hall;
    scene.second_set[door]->slots[1] = -1;
    std::vector<RoomAdjacency> adjacency(3);
    adjacency[hall].rooms[0] = side;
    adjacency[hall].count = 1;
    room_adjacency = adjacency.data();

    level_settings.portal = 0;
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(yard), 1) << "no portal step without PORTAL";

    level_settings.portal = 1;
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(yard), 0) << "the closed door hides the yard";
    EXPECT_EQ(zone_mark(hall), 1);
    EXPECT_EQ(zone_mark(side), 1);

    // An open door in view restores the yard.
    mat4_identity(&wo_bodies[door].world_matrix);
    mat4_translate(&wo_bodies[door].world_matrix, 0, -1.5f, 4.5f);
    scene.second_set[door]->kind |= WO_ACTIVE;
    draw_compute_visible_objects();
    EXPECT_EQ(object_mark(door), 1);
    EXPECT_EQ(zone_mark(yard), 1);

    // From the yard, a closed door hides the zones of its list; the
    // neighbours of the target's zone come back.
    scene.second_set[door]->kind &= ~WO_ACTIVE;
    mat4_identity(&wo_bodies[door].world_matrix);
    mat4_translate(&wo_bodies[door].world_matrix, 0, -1.5f, -200.0f);
    scene.second_set[door]->slots[0] = side;
    adjacency.resize(3);
    // The target in the yard: the distance branch marks the rooms within 15.
    look({3, -1.5f, 7}, {3, -1.5f, 8});
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(side), 0);
    EXPECT_EQ(zone_mark(hall), 1);
    adjacency[yard].rooms[0] = side;
    adjacency[yard].count = 1;
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(side), 1) << "a neighbour of the target's zone";

    // A visible object in a hidden zone is hidden too.
    const int32_t crate = level.world_object({3, -1.5f, 30}, {1, 1, 1}, hall);
    adjacency[yard].count = 0;
    scene.second_set[door]->slots[0] = hall;
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(hall), 0);
    EXPECT_EQ(object_mark(crate), 0);
}

// A portal list without a negative end is read within its 16 entries.
TEST_F(VisibilityTest, PortalListWithoutEndStaysInsideItsSlots) {
    const int32_t yard = level.box_zone({-50, -3, -50}, {50, 0, 50}, 2);
    level.sees(yard, {yard});
    look({0, -1.5f, -4}, {0, -1.5f, 0});
    level_settings.portal = 1;
    const int32_t door = level.world_object({0, -1.5f, -40}, {1, 1, 1}, yard, WO_ZONE_SWITCH);
    for (int32_t &slot : scene.second_set[door]->slots)
        slot = 1000;  // no zone 1000, no end
    draw_compute_visible_objects();
    EXPECT_EQ(zone_mark(yard), 1);
}

// Characters in view get their matrices: rotation by Angle, then Coo.
TEST_F(VisibilityTest, WalkCharactersInView) {
    const int32_t room = level.box_zone({-50, -3, -50}, {50, 0, 50}, 0);
    const int32_t hidden_room = level.box_zone({100, -3, 100}, {110, 0, 110}, 0);
    level.sees(room, {room});
    look({0, -1.5f, -10}, {0, -1.5f, 0});
    CharacterInstance *hero = level.character({1, 0, 5}, room, 90.0f);
    CharacterInstance *behind = level.character({0, 0, -30}, room);
    CharacterInstance *elsewhere = level.character({105, 0, 105}, hidden_room);
    CharacterInstance *lost = level.character({0, 0, 5}, -1);
    behind->visible = elsewhere->visible = lost->visible = 1;
    draw_compute_visible_objects();
    EXPECT_EQ(hero->visible, 1);
    EXPECT_EQ(behind->visible, 0);
    EXPECT_EQ(elsewhere->visible, 0);
    EXPECT_EQ(lost->visible, 0);
    Matrix4 rotation;
    mat4_identity(&rotation);
    mat4_rotate_euler_deg(&rotation, 0, 90, 0);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(hero->second_matrix.m[k], rotation.m[k], 1e-6) << k;
    EXPECT_EQ(hero->world_matrix.m[12], 1.0f);
    EXPECT_EQ(hero->world_matrix.m[14], 5.0f);
    EXPECT_NEAR(hero->world_matrix.m[0], rotation.m[0], 1e-6);
    EXPECT_EQ(hero->point_test, 0);  // in a room
}

// ---- Plane groups ----

TEST_F(VisibilityTest, FacingPlanesShareAGroup) {
    auto plane_zone = [&](float nx, float ny, float nz, float d, int32_t kind = 0) {
        const int32_t i = level.box_zone({0, 0, 0}, {1, 1, 1}, kind);
        float *p = scene.first_set[i]->planes[0];
        p[0] = nx, p[1] = ny, p[2] = nz, p[3] = d;
        scene.first_set[i]->plane_count = 1;
        return i;
    };
    const int32_t a = plane_zone(0, -1, 0, 2.0f);
    const int32_t b = plane_zone(0, 1, 0, -1.95f);   // facing a at the same place
    const int32_t c = plane_zone(0, -1, 0, 2.5f);    // parallel, elsewhere
    plane_zone(0, -1, 0, 2.0f, 2);                   // an open zone is not grouped
    const int32_t e = plane_zone(1, 0, 0, 2.0f);
    level.box_zone({0, 0, 0}, {1, 1, 1}, 0);         // no plane
    draw_build_plane_groups();
    ASSERT_EQ(plane_group_count, 3);
    auto members = [](int g) {
        std::vector<int32_t> out;
        for (IntListNode *n = plane_groups[g].zones.first; n; n = n->next)
            out.push_back(n->value);
        return out;
    };
    EXPECT_EQ(members(0), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(members(1), (std::vector<int32_t>{c}));
    EXPECT_EQ(members(2), (std::vector<int32_t>{e}));
    draw_clear_plane_groups();
    EXPECT_EQ(plane_group_count, 0);
    EXPECT_EQ(plane_groups[0].zones.count, 0);
}

// 130 distinct planes: 128 groups, one message, nothing past the table.
TEST_F(VisibilityTest, PlaneGroupsOverflowIsReported) {
    for (int i = 0; i < 130; i++) {
        const int32_t z = level.box_zone({0, 0, 0}, {1, 1, 1}, 0);
        float *p = scene.first_set[z]->planes[0];
        p[1] = -1.0f;
        p[3] = (float)i;
        scene.first_set[z]->plane_count = 1;
    }
    std::vector<std::string> messages;
    log_set_sink([](const char *, const char *text, void *user) {
        static_cast<std::vector<std::string> *>(user)->push_back(text);
    }, &messages);
    draw_build_plane_groups();
    log_set_sink(nullptr, nullptr);
    EXPECT_EQ(plane_group_count, 128);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(plane_groups[127].zones.count, 1);
}

// ---- Drawing ----

TEST_F(VisibilityTest, FogQuadColourAndSwitch) {
    level_settings.fog[0] = 40, level_settings.fog[1] = 60, level_settings.fog[2] = 80;
    level_settings.interior_fog[0] = 20, level_settings.interior_fog[1] = 0, level_settings.interior_fog[2] = 100;
    struct Case {
        int32_t interior, interior_r;
        uint32_t rgb;
    } cases[] = {
        {0, 20, 0x6699CC},   // (0.4, 0.6, 0.8)
        {1, 20, 0x3300FF},   // (0.2, 0, 1)
        {1, -1, 0x6699CC},   // a negative INTERIOR_FOG_R takes the FOG values
    };
    for (const Case &c : cases) {
        view_interior = c.interior;
        level_settings.interior_fog[0] = c.interior_r;
        begin();
        record();
        draw_quad_at_projected_point(142.5f, 64.0f, 64.0f);
        stop();
        end();
        ASSERT_EQ(rec.quads.size(), 1u);
        const RecordedQuad &q = rec.quads[0];
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR((int)((q.colour >> shift) & 0xFF), (int)((c.rgb >> shift) & 0xFF), 1)
                << c.interior << " " << c.interior_r;
        EXPECT_EQ(q.colour >> 24, 63u);  // alpha 0.25
        EXPECT_EQ(q.w, 64.0f);
        EXPECT_EQ(q.u1, 0.01f);
        const float n = s->near_z, f = s->far_z, d = 142.5f;
        EXPECT_NEAR(q.z, f / (f - n) - n * f / ((f - n) * d), 1e-5);
    }
    weather_layers_on = 0;
    record();
    draw_quad_at_projected_point(142.5f, 64.0f, 64.0f);
    stop();
    EXPECT_TRUE(rec.quads.empty());
}

TEST_F(VisibilityTest, RoomParticlesOfVisibleZonesOnly) {
    level.texture(3, 3, 0x0111);
    const int32_t a = level.triangle_zone({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, {-1, -1, -1}, {2, 1, 2});
    const int32_t b = level.triangle_zone({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, {-1, -1, -1}, {2, 1, 2});
    scene.renderer = s;
    particle_build_room_emitters();
    scene.renderer = nullptr;
    texture(1022, 0xFFFFFFFFu);
    for (int32_t z : {a, b}) {
        particle_room_systems[z]->renderer = s;
        Particle p{};
        p.kind = PARTICLE_FOG;
        p.position[2] = 5.0f;
        p.size = 1.0f;
        p.texture_key = 1022;
        particle_room_systems[z]->items[particle_room_systems[z]->count++] = p;
    }
    particle_room_systems[b]->items[0].position[0] = 0.5f;
    scene.first_set[a]->mark = 1;
    scene.first_set[b]->mark = 0;
    begin();
    record();
    draw_room_particles(64.0f);
    stop();
    end();
    ASSERT_EQ(rec.quads.size(), 1u);
    EXPECT_NEAR(rec.quads[0].x + rec.quads[0].w / 2, 32.0f, 1e-3);  // zone a's particle
}

TEST(KeyedBucketTest, AppendsEmptyBucketsAtTheTail) {
    List<KeyedBucket> list;
    list_keyed_bucket_append(&list, 7);
    ListNode<KeyedBucket> *second = list_keyed_bucket_append(&list, 3);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.first->value.key, 7);
    EXPECT_EQ(list.last, second);
    EXPECT_EQ(second->prev, list.first);
    EXPECT_EQ(second->value.items.count, 0);
    EXPECT_EQ(second->value.items.cached_index, -1);
    list_clear(&list);
}

TEST_F(VisibilityTest, BoxCentreInside) {
    const int32_t small = level.box_zone({1, 1, 1}, {2, 2, 2}, 0);
    const int32_t big = level.box_zone({0, 0, 0}, {10, 10, 10}, 0);
    const int32_t edge = level.box_zone({-0.05f, 0, 0}, {1.45f, 3, 3}, 0);
    EXPECT_TRUE(draw_box_centre_inside(small, big));
    EXPECT_FALSE(draw_box_centre_inside(big, small));
    EXPECT_FALSE(draw_box_centre_inside(big, big));
    // small's centre (1.5, 1.5, 1.5) lies 0.05 beyond edge's max x: inside the 0.1 widening.
    EXPECT_TRUE(draw_box_centre_inside(small, edge));
    EXPECT_FALSE(draw_box_centre_inside(small, 99));
}

}  // namespace
