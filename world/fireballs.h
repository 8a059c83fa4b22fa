// The fireball list: the game's projectiles, cast by characters and fired by
// emitters, advanced once per frame along straight lines with a trail of
// particles, stopped by walls, pushing the world objects they hit.
#pragma once
#include <cstdint>

struct CharacterInstance;

struct Fireball {
    float position[3];
    float direction[3];  // length 1 when cast, zero after an impact
    float strength;      // the remaining life, 10.0 when cast
    int32_t owner;       // the caster's slot_index, -1 none
    int32_t kind;        // 0 ordinary; 1 and 2 the sprays, drawn as models
};
constexpr int32_t FIREBALL_CAPACITY = 256;
// Not emptied between levels: fireballs in flight fly on.
extern Fireball fireballs[FIREBALL_CAPACITY];
extern int32_t fireball_count;

// Appends a fireball without caster; a zero direction or a full list adds
// nothing.
void game_fireball_add_free(const float position[3], const float direction[3]);
// With a caster, uses one of its charges (none left: nothing added).
void game_fireball_add(CharacterInstance *caster, const float position[3], const float direction[3]);
// Whether a fireball that can hit character `index` lies within 2.0 of (x, y, z).
bool game_fireball_hits_character(float x, float y, float z, int32_t index);
// Advances every fireball by frame_time; true when one of a kind above 0 flies.
bool game_fireballs_update();
// Whether the segment from start to end hits a wall of `room` (or of a visible
// room overlapping it) or an added object near start, which it then pushes.
bool wo_projectile_hit_test(int32_t room, const float start[3], const float end[3]);
