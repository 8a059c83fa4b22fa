// Collision shapes of a body: choosing the shape, the probe box node, and the
// inertia tensor that follows from mass and shape.
#pragma once
#include "physics/physics_records.h"

// Shape 6 (mesh box tree) whose polygons take part in pair tests.
void phys_body_set_shape6(PhysicsBody *body);
// Shape 6 without polygon pair tests.
void phys_body_set_shape6_plain(PhysicsBody *body);
// Shape 3 (box tree) without an attached mesh.
void phys_body_set_shape3(PhysicsBody *body);
// The cylinder's parameters: radius, the axis made unit (a zero axis is kept
// as it is) and length 1.
void phys_body_set_axis(PhysicsBody *body, float radius, float ax, float ay, float az);
// The diagonal inertia tensor from mass and shape, and its inverse. Boxes and
// box trees (shape 6 too, unless it counts as a sphere) also get `radius`: the
// half diagonal of the box or of the tree's root box. The cylinder's tensor is
// about the body's z axis. An unknown shape, or a tree shape without its tree,
// leaves the tensor as it is; the inverse is always rebuilt from it.
void phys_body_compute_inertia(PhysicsBody *body);
// For each body of the world in table order: stop it and compute its inertia.
void phys_world_reset_bodies(PhysicsWorld *world);
// A one-box probe node: axis-aligned at the origin, width x 1.7 x depth.
void phys_obb_box_init(ObbNode *node, float width, float depth);
