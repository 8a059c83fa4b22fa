// Debug display of a world object's collision box: short yellow ticks at the
// eight corners of the root box of its shape tree, each pointing into the box
// along one axis.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct PhysicsBody;

constexpr int32_t COLLISION_MARK_SEGMENTS = 24;  // 8 corners, 3 ticks each

// The tick segments (start, end) of the body's root box in world space; the
// number written, 0 when the body has no shape tree.
int32_t collision_box_mark_segments(const PhysicsBody *body, Vec3 out[COLLISION_MARK_SEGMENTS][2]);

// Draws the ticks of world object i (identity world transform, stage 0 off
// while drawing).
void draw_collision_box_marks(int32_t i);
