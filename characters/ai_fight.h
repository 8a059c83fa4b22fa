// The fight behaviours of the bots: the complete fighting behaviour
// ia_basic_fight1 (wander, go for an object, approach, charge, strike and
// back off), the moves relative to the enemy, the circle of six fireballs and
// the wisp. They move the character directly by Dir x DT, turn it by setting
// Angle and start attacks by setting State to HIT; the update carries the
// attack out. Random draws follow the game's C run-time sequence.
#pragma once
#include <cstdint>

// The heading of Dir in degrees (atan with quadrant fixes, as a float).
float ai_heading_of_dir();
// The wisp's choice of enemy; 1 when one was found (Dir then along the heading).
int32_t ai_wisp_pick_target();
// The attack start of the fight behaviour: blows cycle through the attack
// poses, magic uses pose 0; State becomes HIT (modes 0 to 3 only).
void ai_start_attack();
