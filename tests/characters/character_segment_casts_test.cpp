// The characters' segment casts against rooms and added objects.
#include "characters/character_segment_casts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "base/vec3.h"
#include "characters/ai_navigation.h"
#include "geometry/mesh_contact.h"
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

// A moving box is passed over, without being placed, only where the cast could
// cross none of its faces: casts of every slant pass beside, over and through
// turned boxes of every size and proportion, and meet what placing and testing
// every box within 8.0 finds (the topmost first face crossed of each box).
TEST_F(SegmentCasts, ABoxBesideTheCastIsPassedOverOnlyWhereItsFacesCannotBeMet)
{
    uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) % 2001) / 1000.0f - 1.0f;  // -1 to 1
    };
    const Vec3 sizes[] = {{1, 1, 1}, {3, 0.06f, 0.06f}, {0.05f, 0.05f, 0.05f}, {2, 0.5f, 0.08f},
                          {0.3f, 2.5f, 0.3f}, {0.07f, 1.2f, 2.0f}};
    std::vector<int32_t> boxes;
    std::vector<ObbNode> roots(std::size(sizes) * 3);
    for (size_t n = 0; n < roots.size(); ++n) {
        const Vec3 size = sizes[n % std::size(sizes)];
        const Vec3 at = {next() * 4.0f, -1.5f + next(), next() * 4.0f};
        const int32_t i = add_object(at, size, n % 2 ? WO_CUBE : WO_LADDER);
        PhysicsBody &b = wo_bodies[i];
        const float q[4] = {next(), next(), next(), next()};
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        b.orientation = {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
        if (n % 3 == 0) {
            // A turned root box of its own size.
            ObbNode &root = roots[n];
            const float a = next() * 3.0f;
            root.axes[0] = {std::cos(a), 0, std::sin(a)};
            root.axes[1] = {0, 1, 0};
            root.axes[2] = {-std::sin(a), 0, std::cos(a)};
            root.half_extents = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
            root.centre = {next() * 0.2f, 0, 0};
            b.shape_tree = &root;
        }
        boxes.push_back(i);
    }
    int32_t hits = 0, misses = 0;
    for (int32_t n = 0; n < 1500; ++n) {
        const PhysicsBody &near = wo_bodies[boxes[size_t(n) % boxes.size()]];
        const float spread = 0.1f + float(n % 8) * 0.3f;
        const Vec3 top = {near.position.x + next() * spread, -4.0f, near.position.z + next() * spread};
        const Vec3 bottom = {top.x + next() * float(n % 3), -0.2f, top.z + next() * float(n % 3)};
        const Vec3 from = {top.x, -0.5f, top.z};
        // What placing and testing every box finds.
        const float s0[3] = {bottom.x, bottom.y, bottom.z}, s1[3] = {top.x, top.y, top.z};
        float best = 100000.0f;
        Vec3 best_point = {0, 0, 0};
        int32_t underfoot = -1;
        for (int32_t i : boxes) {
            if (vec3::distance(wo_bodies[i].position, from) > 8.0f)
                continue;
            Mesh *box = char_work_box_for_object(i);
            for (int32_t f = 0; f < box->face_count; ++f) {
                if (-box->faces[f].tnormal.y >= 0.0f || !mesh_face_segment_hit_margin(f, box, s0, s1))
                    continue;
                if (box->hit_point.y < best) {
                    best = box->hit_point.y;
                    best_point = box->hit_point;
                    underfoot = i;
                }
                break;
            }
        }
        c->object_underfoot = -7;
        const bool hit = ai_cast_segment(from, bottom, top);
        ASSERT_EQ(hit, underfoot >= 0) << "cast " << n;
        ASSERT_EQ(c->object_underfoot, underfoot) << "cast " << n;
        if (hit) {
            ASSERT_EQ(cast_hit_point.x, best_point.x) << "cast " << n;
            ASSERT_EQ(cast_hit_point.y, best_point.y) << "cast " << n;
            ASSERT_EQ(cast_hit_point.z, best_point.z) << "cast " << n;
        }
        (hit ? hits : misses)++;
    }
    for (int32_t i : boxes)
        wo_bodies[i].shape_tree = nullptr;
    // Both outcomes came up often enough to matter.
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
}

}  // namespace
