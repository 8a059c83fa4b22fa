#include "characters/character_attacks.h"

// The attacks are not built yet: each step does nothing.
void char_attack_launch(CharacterInstance *) {}
void char_take_damage(CharacterInstance *, const Vec3 &) {}
int32_t char_pick_melee_target() { return 0; }
void char_melee_blows(CharacterInstance *) {}
void char_spawn_death_copy(CharacterInstance *) {}
