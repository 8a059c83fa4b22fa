// Pair separation: one small correction that moves two overlapping bodies
// apart by changing their positions (velocities are not touched).
#pragma once
#include "physics/physics_records.h"

// Moves bodies a and b apart by a fraction (1/16 to 1/256 by the pair of
// shapes) of the overlap that their shape test measures, less an allowance of
// 0.00333 times the smaller radius. Pairs the table does not list, pairs found
// apart and pairs with coincident centres stay as they are. In the tree rows a
// body at rest does not move. Writes separation_depth and separation_axes.
void phys_separate_pair(PhysicsWorld *world, int32_t a, int32_t b);
