// The game's sound effects: the switch every sound caller tests, the loaded
// sound of a numbered item while the switch is on, the cues that the world
// objects and the characters play, and the blood sound placed in the world.
// Sound numbers are the SOUND items of the definition file
// (gamedata/game_definitions.h).
#pragma once
#include <cstdint>

struct SoundHandle;

// 1 once the sound device is open and the SOUND items are loaded (front end).
extern int32_t sound_on;

// The loaded sound of a table's slot while sound effects are on; null when
// they are off, the number is outside the table or the slot is empty.
SoundHandle *game_audible_sound(SoundHandle *const *table, int32_t number);

// The game's cues, played once at the buffer's current volume.
void game_play_sound_action();
// The DESTROY sound's SNAME file when one is loaded, else its NAME file.
void game_play_sound_destroy();
void game_play_sound_move();

// Plays the BLOOD sound at a world point as heard from the camera
// (snd_play_placed: full volume up to 8 units, nothing from 40).
void snd_play_at_point(float x, float y, float z);
