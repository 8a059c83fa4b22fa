// Motions of world objects between stored positions, and rotations.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/world/wo_fixture.h"
#include "world/wo_actions.h"

namespace {

using MotionsTest = WorldObjectTest;

// Advances the motions alone; tags are not processed, so no new motion starts between frames.
void run_frames(int n)
{
    for (int k = 0; k < n; ++k) wo_update_motions();
}

TEST_F(MotionsTest, LinearMoveArrivesAfterThirtyFourFrames)
{
    const int32_t i = add_object("", {0, 0, 0}, "OBJ", WO_POS1);
    store_pose(i, 1, {0, 0, 0});
    store_pose(i, 2, {10, -2, 0}, {0, 30, 0});
    wo_apply_action(-1, nullptr, i, "ANIM POS2");
    EXPECT_EQ(kind(i), WO_POS1 | WO_MOVING | WO_TOUCHED);
    run_frames(33);
    EXPECT_TRUE(kind(i) & WO_MOVING);
    // The weight grows by 0.03 a frame after it is used: 32 steps make 0.96, and 10 * 0.96 = 9.6.
    // The next frame ends the move.
    EXPECT_NEAR(wo_bodies[i].position.x, 9.6f, 1e-3f);  // weight 0.96 in the 33rd frame
    run_frames(1);
    EXPECT_EQ(kind(i), WO_POS2 | WO_TOUCHED);
    // Exact equality holds because arrival sets the stored pose itself and not a blend close to
    // it.
    EXPECT_EQ(wo_bodies[i].position.x, 10.0f);
    EXPECT_EQ(wo_bodies[i].position.y, -2.0f);
    EXPECT_EQ(s->second_set[i]->angles.y, 30.0f);
    EXPECT_EQ(wo_motions.count, 0);
}

TEST_F(MotionsTest, SmoothMovePassesItsMidpointHalfway)
{
    const int32_t i = add_object("", {0, 0, 0}, "OBJ", WO_POS1);
    store_pose(i, 1, {0, 0, 0});
    store_pose(i, 3, {0, 0, 8});
    wo_start_motion(i, 10);
    // At 0.02 a frame, 25 steps make 0.5, half of the way to z = 8. With the 25 frames further
    // down the move takes 51.
    run_frames(25);  // progress 0.5 is used by the 26th frame
    run_frames(1);
    EXPECT_NEAR(wo_bodies[i].position.z, 4.0f, 0.05f);
    run_frames(25);
    EXPECT_EQ(kind(i), WO_POS3);
}

TEST_F(MotionsTest, MoveToAMissingPositionStaysAndDropsTheStartBit)
{
    const int32_t i = add_object("", {1, 2, 3}, "OBJ", WO_POS1 | WO_DEACTIVATING);
    store_pose(i, 1, {1, 2, 3});
    wo_start_motion(i, 4);
    run_frames(40);
    // The start bit is dropped although there is no pose to reach, so the object is left at no
    // position at all.
    EXPECT_EQ(kind(i), 0);  // no POS bit, not moving, the DESACTIVE took effect
    EXPECT_EQ(wo_bodies[i].position.x, 1.0f);
    EXPECT_EQ(wo_bodies[i].position.z, 3.0f);
}

TEST_F(MotionsTest, RotationTurnsForEverAndWrapsOnce)
{
    const int32_t i = add_object("");
    s->second_set[i]->angles.y = 359.0f;
    wo_apply_action(-1, nullptr, i, "ROTATE Y 90");
    run_frames(1);
    // ROTATE Y 90 turns 9 degrees a frame here: 359 + 9 = 368, wrapped to 8. The next hundred
    // frames add 900, and 908 - 720 = 188.
    EXPECT_NEAR(s->second_set[i]->angles.y, 8.0f, 1e-4f);
    run_frames(100);
    EXPECT_NEAR(s->second_set[i]->angles.y, 8.0f + 900.0f - 720.0f, 1e-2f);
    EXPECT_TRUE(kind(i) & WO_MOVING);
    wo_apply_action(-1, nullptr, i, "ROTATE X 10");  // moving: no second rotation
    EXPECT_EQ(wo_motions.count, 1);
}

TEST_F(MotionsTest, MoveAndRotationTogetherKeepTheBitsRight)
{
    const int32_t i = add_object("", {0, 0, 0}, "OBJ", WO_POS1);
    store_pose(i, 1, {0, 0, 0});
    store_pose(i, 2, {0, -6, 0});
    wo_apply_action(-1, nullptr, i, "ANIM POS2 ROTATE Y 10");
    EXPECT_EQ(wo_motions.count, 2);
    EXPECT_EQ(kind(i), WO_POS1 | WO_MOVING | WO_TOUCHED);  // the bit is added once
    // Longer than the 34 frames of the move, so only the rotation is left and it alone keeps
    // WO_MOVING set.
    run_frames(40);
    EXPECT_EQ(kind(i), WO_POS2 | WO_MOVING | WO_TOUCHED);  // the rotation still runs
}

TEST_F(MotionsTest, CharacterOnTheObjectIsCarriedExactly)
{
    const int32_t i = add_object("", {0, 0, 0}, "OBJ", WO_POS1);
    store_pose(i, 1, {0, 0, 0});
    store_pose(i, 2, {3, -9, 6});
    CharacterInstance *rider = add_character({0.5f, -1, 0.5f});
    CharacterInstance *bystander = add_character({0.5f, -1, 0.5f});
    rider->object_underfoot = i;
    // Same place, other object underfoot: the index decides who is carried, not the position.
    bystander->object_underfoot = i + 1;
    wo_start_motion(i, 9);
    for (int k = 0; k < 60; ++k) {
        const Vec3 before = wo_bodies[i].position;
        const Vec3 rider_before = rider->self.Coo;
        wo_update_motions();
        const Vec3 after = wo_bodies[i].position;
        // Leaves before the comparison, as the rider need not follow the snap exactly; the wider
        // tolerance of 0.2 below allows for it.
        if (wo_motions.count == 0) break;  // the last frame snaps to the target
        EXPECT_NEAR(rider->self.Coo.x - rider_before.x, after.x - before.x, 1e-5f);
        EXPECT_NEAR(rider->self.Coo.y - rider_before.y, after.y - before.y, 1e-5f);
    }
    EXPECT_EQ(bystander->self.Coo.y, -1.0f);
    EXPECT_NEAR(rider->self.Coo.y, -1.0f - 9.0f, 0.2f);
}

// The frame loop's order on a lift: per-frame tags, then the motions.
TEST_F(MotionsTest, LiftGoesBackAndForthBetweenItsPositions)
{
    const int32_t lift = add_object("INIT:SET POS1\nCASE POS1:ANIM_SIN POS2\nCASE POS2:ANIM_SIN POS1", {7, 7, 7});
    store_pose(lift, 1, {0, 0, 0});
    store_pose(lift, 2, {0, -5, 0});
    const bool per_frame = wo_scan_tags(lift);
    ASSERT_TRUE(per_frame);
    wo_process_tags(nullptr, lift, WO_TAGS_LEVEL_START);
    EXPECT_EQ(wo_bodies[lift].position.y, 0.0f);  // placed at position 1
    // Each starts at the opposite end, so the checks below pass only if the lift really reaches
    // both.
    float lowest = 0.0f, highest = -5.0f;
    int arrivals_at_2 = 0, arrivals_at_1 = 0;
    for (int frame = 0; frame < 220; ++frame) {
        const int32_t before = kind(lift);
        wo_process_tags(nullptr, lift, 0);
        wo_update_motions();
        lowest = std::min(lowest, wo_bodies[lift].position.y);
        highest = std::max(highest, wo_bodies[lift].position.y);
        if (!(before & WO_POS2) && (kind(lift) & WO_POS2)) ++arrivals_at_2;
        if (!(before & WO_POS1) && (kind(lift) & WO_POS1)) ++arrivals_at_1;
        // The tags run every frame and the start's POS bit stays set during a trip, yet no second
        // motion may be added.
        EXPECT_EQ(wo_motions.count, (kind(lift) & WO_MOVING) ? 1 : 0);
    }
    EXPECT_EQ(lowest, -5.0f);
    EXPECT_EQ(highest, 0.0f);
    // Four trips of about 52 frames take 208 of the 220 frames, two to each end; a fifth would not
    // arrive in time.
    EXPECT_EQ(arrivals_at_2, 2);  // 51 frames a trip plus a frame at rest
    EXPECT_GE(arrivals_at_1, 2);
}

TEST_F(MotionsTest, LevelEndFreesMotionsAndTriggers)
{
    const int32_t i = add_object("");
    wo_start_rotation(i, 6, 5);
    wo_start_motion(i, 12);  // not a kind: ignored
    const int32_t marker = add_object("TRIGGER\nCASE:INC FINAL", {}, "TAG");
    wo_add_trigger(marker);
    // One, not two: the call with 12 added nothing.
    EXPECT_EQ(wo_motions.count, 1);
    EXPECT_EQ(wo_triggers.count, 1);
    // The fixture's teardown calls this again, so it must also work on empty lists.
    wo_free_motions_and_triggers();
    EXPECT_EQ(wo_motions.count, 0);
    EXPECT_EQ(wo_triggers.count, 0);
}

}  // namespace
