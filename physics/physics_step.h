// The world steps: one call advances a physics world by its time_step in
// sub-steps (bodies integrated, joint chains solved, contacts answered,
// bodies put to rest and woken), and the dispatch that picks the step by the
// world's step_mode and step_variant.
#pragma once
#include "physics/physics_records.h"

// Sets the impulse that the joint chain solve gives, in every sub-step, to
// each jointed body whose accumulate_impulse is set.
void phys_set_chain_impulse(float x, float y, float z);

// The room worlds' step: kinematic colliders, impulses, liquid planes, rest
// and wake bookkeeping. The caller sets time_step and the tuning values and
// places each kinematic collider's mesh at its target pose first. Afterwards
// every body holds its new pose, velocities, at_rest and overlap_body; its
// matrices are those of the last sub-step's start (phys_body_world_matrix
// gives the final one); the contact log holds this step's impacts.
void phys_step_mode1(PhysicsWorld *world);
// The variant of the mode-1 step (step_variant set): contact groups with
// explicit support and friction forces, doubling adaptive sub-steps, no
// impulses, no collider interpolation and no wake pass.
void phys_step_mode1_alt(PhysicsWorld *world);
// The mode-0 step: the variant with one response per contact group.
void phys_step_mode0(PhysicsWorld *world);
// Runs phys_step_mode0 for step_mode 0; for step_mode 1 the variant when
// step_variant is set, else phys_step_mode1; nothing for another mode.
void phys_world_step(PhysicsWorld *world);

// The sub-step count of the last step run (any of the three), for tests and
// measurements.
extern int32_t phys_step_substeps_taken;
