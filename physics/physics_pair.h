// Pair tests between two bodies of a world, and the game's touch question
// against the static world.
#pragma once
#include "physics/physics_records.h"

// 1 when the bodies in slots a and b touch; with record 1 the pair test also
// appends its contacts to the world's contact arrays.
int phys_collide_pair(PhysicsWorld *world, int32_t a, int32_t b, int record);
// Two spheres (shape 2 with 2).
int phys_sphere_pair(PhysicsWorld *world, int32_t a, int32_t b, int record);
// 1 when both bodies are in physics_world_static and touch; else 0.
int phys_bodies_touch(PhysicsBody *a, PhysicsBody *b);
