// The world's long-lived global arrays: built once by the game's start-up
// pass (game/static_startup.h) before anything else of the game runs and
// released, in the reverse order, by its shutdown. Levels fill and empty them;
// nothing resizes them.
#pragma once
#include <cstdint>

#include "geometry/model.h"
#include "records/physics_body.h"

constexpr int WO_BODY_COUNT = 2048;
constexpr int PICKABLE_TEMPLATE_COUNT = 64;

// The game-side body of world object n is element n.
extern PhysicsBody wo_bodies[WO_BODY_COUNT];
// The copy of wo_bodies that the network send thread reads.
extern PhysicsBody wo_bodies_snapshot[WO_BODY_COUNT];
// One model per OBJECTS type, loaded from its MESH file at level load.
extern Model pickable_items[PICKABLE_TEMPLATE_COUNT];
