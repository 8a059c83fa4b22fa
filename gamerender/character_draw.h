// Drawing one live character for a frame: its body, the weapon it holds and,
// on carpet levels, the carpet it rides, through the shared morph effects.
//
// light1, light2 are light slots of the renderer; a slot is absent when it is
// negative, equal to `excluded` or beyond the light table, and then adds
// nothing. Callers pass -1 for `excluded` or the light they draw separately.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;

// The normal draw.
void draw_character(CharacterInstance *c, int32_t light1, int32_t light2, int32_t excluded);
// The dark draw (contrast textures, world transform set); a dead character
// dissolves away under an alpha test as its death fade rises.
void draw_character_alpha(CharacterInstance *c, int32_t light1, int32_t light2, int32_t excluded);
// One light, for the additive per-light pass: no carpet, no extra matrix. A
// light outside the light table draws nothing.
void draw_character_light_pass(CharacterInstance *c, int32_t light);

// The character's world matrix: the seated placement, or Bend and BendNoise
// before the walk's placement matrix; the extra matrix appended when asked.
Matrix4 character_world_matrix(const CharacterInstance *c, bool with_extra);
// The carpet's matrix: R(Bend, 0, 1.3 BendNoise) x R(0, Angle + Bend / 4, 0) x T(Coo).
Matrix4 character_carpet_matrix(const CharacterInstance *c);

// Draws every death copy (characters/character_projectiles.h) twice with
// depth writes off: clockwise faces culled, then counter-clockwise ones.
void char_draw_projectiles();
