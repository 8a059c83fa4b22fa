// Character movement with collision: the explicit step of a character along
// its heading, to its side or along Dir, tested against walls, ground,
// movable world objects and other characters, pushing or collecting what it
// runs into; and the floor following and jump arc of every update.
// Main thread only: the exchange block and the static physics world are global.
#pragma once
#include <cstdint>

struct CharacterInstance;

// 1 while the native `move` runs: the step follows Dir instead of the heading.
extern int32_t move_along_dir_flag;
// Set by `sidestep`: the next step goes to the side; char_move clears it.
extern int32_t move_side_flag;

// Moves current_character by t frame-time units (t may be negative); 1 when
// it moved, 0 when the step was blocked, spent on a push or had no ground.
int32_t char_move(float t);
// Holds a living character on the floor below it, or carries it along its
// jump arc (before its script runs).
void char_follow_floor(CharacterInstance *c);
