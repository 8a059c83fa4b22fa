// Process-wide tuning values of the world steps and the narrow phase.
#include "physics/physics_tuning.h"

float phys_rest_speed = 0.1f;
float phys_rest_torque = 1.0f;
float phys_contact_margin = 0.01f;
float phys_default_friction = 0.3f;
Vec3 phys_chain_impulse = {0.0f, 0.0f, 0.0f};
