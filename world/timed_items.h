// Timed items: the effect points that the world-object tags leave in a level
// (exits, bonuses, healing spots, fireball emitters). The array is built at
// start-up and filled item by item while a level is set up.
#pragma once
#include <cstdint>

struct ParticleSystem;

constexpr int TIMED_ITEM_CAPACITY = 2048;
constexpr int TIMED_ITEM_PARTICLES = 1024;  // cloud of the item types 1 and 7 to 11

struct TimedItem {
    int32_t type = 0;
    float position[3] = {};
    float rotation[3] = {};   // Euler angles in radians
    float direction[3] = {};  // a fireball emitter's firing direction
    ParticleSystem *particles = nullptr;
    int32_t period = 0;       // a fireball emitter's period in frame-time units
    float timer = 0.0f;       // frame time since creation or the last shot
};

// The level's items, in the order its tags made them.
extern TimedItem timed_items[TIMED_ITEM_CAPACITY];
extern int32_t timed_item_count;

// Every item back to type 0 without a particle system (start-up).
void timed_items_init();

// Fills one item: type, position, rotation 0, timer 0, and for types 1 and 7
// to 11 a new particle system of 1024 particles (null for the others).
void game_init_timed_item(TimedItem *item, int32_t type, const float position[3]);

struct CharacterInstance;

// Appends an item of the type at the position; false (nothing added) when
// the array is full.
bool game_add_timed_item(int32_t type, const float position[3]);
// Appends a fireball emitter (type 12) that fires along `direction` every
// n x 60 frame-time units; false when the array is full.
bool game_add_fireball_emitter(const float position[3], const float direction[3], int32_t n);
// Per frame: spins the exits and bonuses and feeds their clouds, fires the
// emitters whose period has passed.
void game_update_timed_items();
// Per frame: what the hero standing at an item (measured in x and z) does to
// the level and to the hero.
void game_check_timed_items(CharacterInstance *hero);
// Level end: releases every item's particle system; the count becomes 0.
void game_free_timed_items();
