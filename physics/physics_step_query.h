// Whether a motion over a sub-step is long compared with the smallest details
// of a body's collision shape (the adaptive sub-steps raise their count while
// any body answers 1).
#pragma once
#include "physics/physics_records.h"

// x = |(vx, vy, vz)| times scale compared with the shape's smallest sizes: the
// radius of a sphere or cylinder, the lowest sphere-tree nodes, the half
// extents of a box tree's leaves, of a mesh box tree's root. A box body and
// other shapes answer 0. `second` is carried to the walks and unused.
uint8_t phys_body_step_query(PhysicsWorld *world, int32_t body, float vx, float vy, float vz, Vec3 second,
                             float scale);
uint8_t phys_point_query_boxtree(PhysicsWorld *world, int32_t body, const ObbNode *node, float x, Vec3 vector,
                                 Vec3 second);
uint8_t phys_point_query_spheretree(PhysicsWorld *world, int32_t body, int32_t node, float x, Vec3 vector,
                                    Vec3 second);
