// The follow camera in the generated yard. The camera keeps a fixed place two
// units behind the viewed character's heading and three above its feet, and
// tests no walls: the yard's rooms are shaped so that, wherever the heroine
// walks, that place lies inside a room with nothing of the rooms between it
// and her. Played through the game's own level load and frame loop with the
// generated heroine and guard, keys pressed as a player presses them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamedata/game_definitions.h"
#include "geometry/mesh_contact.h"
#include "scene/scene_load.h"
#include "tests/game/level_play_fixture.h"
#include "tools/sample_data/sample_levels.h"
#include "world/camera.h"
#include "world/wo_tags.h"

namespace {

// What the camera showed over the frames it was checked.
struct Sight {
    int32_t checked = 0, outside = 0, hidden = 0;
    std::string first_fault;
};

bool inside_a_room(const float p[3]) {
    for (int32_t r = 0; r < scene.first_count; r++) {
        if (!scene.first_set[r]) continue;
        float b[6];
        mesh_tpos_bounds(scene.first_set[r], b);
        if (p[0] > b[0] && p[0] < b[1] && p[1] > b[2] && p[1] < b[3] && p[2] > b[4] && p[2] < b[5]) return true;
    }
    return false;
}

// No face of any room crosses the line from p to q.
bool clear_line(const float p[3], const float q[3]) {
    for (int32_t r = 0; r < scene.first_count; r++)
        if (scene.first_set[r] && mesh_segment_hit(scene.first_set[r], p, q, p)) return false;
    return true;
}

// The camera of the last frame against a character's chest, where the camera
// looks at the viewed one.
void look_at(Sight *s, const CharacterInstance *who, const char *what) {
    const float eye[3] = {camera_position[0], camera_position[1], camera_position[2]};
    const float chest[3] = {who->self.Coo.x, who->self.Coo.y - 1.5f, who->self.Coo.z};
    const bool inside = inside_a_room(eye), clear = clear_line(eye, chest);
    s->checked++;
    s->outside += !inside;
    s->hidden += !clear;
    if ((!inside || !clear) && s->first_fault.empty()) {
        char text[256];
        std::snprintf(text, sizeof text, "frame %d: camera (%.2f, %.2f, %.2f) %s %s at (%.2f, %.2f)",
                      level_test::frame, eye[0], eye[1], eye[2], inside ? "sees a wall before" : "is outside the rooms, looking at",
                      what, who->self.Coo.x, who->self.Coo.z);
        s->first_fault = text;
    }
}

void expect_seen(const Sight &s, int32_t least) {
    EXPECT_GE(s.checked, least);
    EXPECT_EQ(s.outside, 0) << s.first_fault;
    EXPECT_EQ(s.hidden, 0) << s.first_fault;
}

float heading_towards(const Vec3 &from, const Vec3 &to) {
    return std::atan2(to.z - from.z, to.x - from.x) * 180.0f / 3.14159265f;
}

float flat_distance(const Vec3 &a, const Vec3 &b) { return std::hypot(a.x - b.x, a.z - b.z); }

class YardCamera : public LevelPlay {
protected:
    void SetUp() override {
        LevelPlay::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(use_sample_yard());
        // Three frame units a frame: the heroine walks three times as far
        // as at 60 frames a second and the camera takes one smoothing step.
        level_test::clock_units = 3.0f;
    }
    void TearDown() override {
        game_set_definition_defaults();
        LevelPlay::TearDown();
    }
    static CharacterInstance *guard() {
        for (int32_t c = 0; c < character_count; c++)
            if (character_instances[c] && c != level_loop.hero) return character_instances[c];
        return nullptr;
    }
};

// Frames the camera takes to come from wherever it was to its place behind
// the heroine (0.85^40 of the way is left).
constexpr int32_t kSettle = 40;

// From her marker the heroine walks east over the gem to the closed door,
// the camera behind her all the way.
TEST_F(YardCamera, TheWayToTheGemAndTheDoor) {
    static Sight sight;
    static float door_gap;
    sight = Sight();
    door_gap = 100.0f;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        key_states[VK_UP] = f > kSettle ? 1 : 0;
        if (f > kSettle) look_at(&sight, hero(), "the heroine");
        door_gap = kSampleYardDoor.x - hero()->self.Coo.x;
        if (f == kSettle + 120) PostQuitMessage(0);
    });
    play();
    expect_seen(sight, 100);
    EXPECT_LT(door_gap, 1.0f) << "she reached the door";
}

// Through the opened door she walks towards the guard, which comes to fight
// her; she turns to face it, as a player does, and strikes. The camera shows
// her and the guard in front of her.
TEST_F(YardCamera, TheFightWithTheGuard) {
    static Sight on_her, on_guard;
    static int32_t fighting, over;
    on_her = on_guard = Sight();
    fighting = over = 0;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        if (f == 2) {
            const int32_t door = [] {
                for (int32_t i = 0; i < scene.second_count; i++)
                    if (scene.second_set[i]->tag_text && std::strstr(scene.second_set[i]->tag_text, "BLOCKING"))
                        return i;
                return -1;
            }();
            ASSERT_GE(door, 0);
            wo_process_tags(hero(), door, WO_TAGS_ACTION);
            hero()->self.Coo = {kSampleYardDoor.x - 1.0f, kSampleFloorY, kSampleYardDoor.z};
            hero()->self.Angle = 0.0f;
        }
        CharacterInstance *g = guard();
        // Once one of them has fallen, the death copy rises and fades before
        // the level ends.
        if (!over && (!g || g->self.Vie <= 0.0f || hero()->self.Vie <= 0.0f || f > 900)) over = f;
        if (over) {
            key_states[VK_UP] = key_states[VK_SPACE] = 0;
            if (f == over + 60) PostQuitMessage(0);
            return;
        }
        const bool engaged = g->self.Ennemi == level_loop.hero;
        fighting += engaged;
        // Up until the guard comes for her, then face it and strike.
        key_states[VK_UP] = f > 60 && !engaged ? 1 : 0;
        if (engaged) hero()->self.Angle = heading_towards(hero()->self.Coo, g->self.Coo);
        key_states[VK_SPACE] = engaged && f % 20 < 2 ? 1 : 0;
        if (f > 60) {
            look_at(&on_her, hero(), "the heroine");
            if (flat_distance(g->self.Coo, hero()->self.Coo) < 6.0f) look_at(&on_guard, g, "the guard");
        }
    });
    play();
    EXPECT_GT(fighting, 60) << "the guard came to fight";
    expect_seen(on_her, 200);
    expect_seen(on_guard, 60);
}

// Walking backwards, away from where she faces, the heroine comes to a stop
// against whatever edge the room has there; the camera, which stays behind
// her heading, must still be inside and see her. From the middle of each
// room, in eight directions.
class YardCameraBacking : public YardCamera, public ::testing::WithParamInterface<int32_t> {};

TEST_P(YardCameraBacking, IntoEveryWall) {
    const SampleRoomBox &room = kSampleYardRooms[GetParam()];
    static Vec3 middle;
    middle = {(room.x0 + room.x1) / 2, kSampleFloorY, (room.z0 + room.z1) / 2};
    static Sight sight;
    static int32_t heading, started, still;
    static Vec3 last;
    sight = Sight();
    heading = 0, started = 0, still = 0;
    after_arrival([this] {
        const int32_t f = level_test::frame;
        // The guard stays out of the way.
        if (CharacterInstance *g = guard()) g->self.Coo = {kSampleYardGuard.x, kSampleFloorY, kSampleYardGuard.z};
        if (heading == 8) {
            PostQuitMessage(0);
            return;
        }
        CharacterInstance *h = hero();
        if (started == 0) {
            started = f;
            still = 0;
            h->self.Coo = middle;
            h->self.Angle = 45.0f * heading;
            last = h->self.Coo;
        }
        key_states[VK_DOWN] = 1;
        still = flat_distance(h->self.Coo, last) < 1e-4f ? still + 1 : 0;
        last = h->self.Coo;
        if (still > kSettle) look_at(&sight, h, "the heroine");
        if (still > kSettle + 10) {
            heading++;
            started = 0;
        }
    });
    play();
    EXPECT_EQ(heading, 8) << "she stopped in every direction";
    expect_seen(sight, 8 * 10);
}

INSTANTIATE_TEST_SUITE_P(Rooms, YardCameraBacking, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                             return std::string("Room") + char('A' + info.param);
                         });

}  // namespace
