// What a character's script perceives: searches of the live characters for
// enemies, friends, the hero and dead bodies, distances, loose objects,
// contact with the player, fog damage, random thunderbolts and the sounds of
// the character's type. The natives act on current_character and the
// exchange block; those helpers the fight and control natives share are here.
#pragma once
#include <cstdint>

struct CharacterInstance;

// Distances in hundredths of a unit, truncated; 10000 without the thing
// measured to.
constexpr int32_t AI_NO_DISTANCE = 10000;

// Whether character c is hostile to the running character s.
bool ai_hostile(const CharacterInstance *s, const CharacterInstance *c);
// The 3D distance to the enemy x 100 (AI_NO_DISTANCE without enemy).
int32_t ai_distance_to_ennemi();
// The horizontal distance to the added object Added x 100; to the origin
// when Added is -1.
int32_t ai_distance_to_object();
// The nearest added object of kind 0 in the room; the character heads for
// it. -1 when there is none (Dir unchanged). The turn total is cleared.
int32_t ai_nearest_wo_with_key(int32_t room);
// Plays sound snd (0 to 3) of the running character's type, placed by the
// camera: silent from 40 units, quieter from 8, panned by side.
void char_play_type_sound(int32_t snd);
