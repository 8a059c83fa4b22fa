// The game-flow values the sound effects read: the listener (camera eye and
// the point it looks at), the sound-effect switch and the game's sound table
// with the index of the blood sound. They belong to the game flow, which
// defines them (game/); a program that plays sound effects links the game.
#pragma once
#include <cstdint>

struct SoundHandle;

constexpr int GAME_SOUND_COUNT = 64;

extern float camera_position[3];
extern float view_target[3];
extern int32_t sound_on;
extern SoundHandle *sound_handles[GAME_SOUND_COUNT];
extern int32_t sound_blood_index;  // the SOUND item that BLOOD names
