// Motions of added world objects: linear and smooth moves between the four
// stored positions of an object, and endless rotations about one axis. Each
// running motion is a node of wo_motions, advanced once per frame.
#pragma once
#include <cstdint>

#include "base/list.h"

// Motion kinds: 1-4 linear to stored position 1-4; 5-7 rotation about x, y, z;
// 8-11 smooth to stored position 1-4.
constexpr int32_t WO_MOTION_LINEAR_POS1 = 1;
constexpr int32_t WO_MOTION_ROTATE_X = 5;
constexpr int32_t WO_MOTION_ROTATE_Z = 7;
constexpr int32_t WO_MOTION_SMOOTH_POS1 = 8;
constexpr int32_t WO_MOTION_SMOOTH_POS4 = 11;

struct WoMotion {
    int32_t kind;
    float progress;   // 0 at the start; the move ends once it exceeds 1
    int32_t object;   // added-object index
    float rate;       // rotation speed (kinds 5-7); 10 for the moves
};

// The motions running in the level.
extern List<WoMotion> wo_motions;

// Running motions per added object. WO_MOVING stays set while the count is
// non-zero, so several motions of one object never add the bit twice.
extern int32_t wo_motion_count[2048];

// The stored pose n (1-4) of added object i: position then Euler angles in
// degrees; false when the object has no such record.
bool wo_stored_pose(int32_t i, int32_t n, float pose[6]);

// Starts a move of kind 1-4 or 8-11 for added object i.
void wo_start_motion(int32_t i, int32_t kind);
// Starts an endless rotation of kind 5-7 at `speed` tenths of a degree per
// frame unit.
void wo_start_rotation(int32_t i, int32_t kind, int32_t speed);
// Advances every motion by frame_time; finished moves leave the list.
void wo_update_motions();
// Level end: every motion and every proximity trigger is deleted.
void wo_free_motions_and_triggers();
