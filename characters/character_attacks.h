// The attack steps of the character update: launching an attack, the damage
// a character takes from projectiles and arcs, picking the melee target, the
// blows that land, and the copy a dying character leaves behind.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;

void char_attack_launch(CharacterInstance *c);
void char_take_damage(CharacterInstance *c, const Vec3 &probe);
// 1 when an enemy was chosen.
int32_t char_pick_melee_target();
void char_melee_blows(CharacterInstance *c);
// Meteor shower: 25 fireballs of c falling forwards ahead of p along v,
// using one fireball charge; nothing without a charge.
void char_spray_fireballs(CharacterInstance *c, const Vec3 &p, const Vec3 &v);
// Leaves a copy of c's DEATH pose behind (never for a model-less character).
void char_spawn_death_copy(CharacterInstance *c);
