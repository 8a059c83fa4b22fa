// Process-wide tuning values read by every world step and by the narrow phase.
#pragma once
#include "base/matrix.h"

extern float phys_rest_speed;        // 0.1 at start; the game sets 0.9
extern float phys_rest_torque;       // 1.0 at start; the game sets 0.25
extern float phys_contact_margin;    // contact margin of the narrow phase, 0.01 unless a step changes it
extern float phys_default_friction;  // 0.3
extern Vec3 phys_chain_impulse;      // impulse of the joint chain solve
