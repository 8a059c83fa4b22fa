/*
 * Gives the header's arrays of bodies and models their single definition.
 */
#include "world/static_arrays.h"

PhysicsBody wo_bodies[WO_BODY_COUNT];
PhysicsBody wo_bodies_snapshot[WO_BODY_COUNT];
Model pickable_items[PICKABLE_TEMPLATE_COUNT];
