// Playing sound effects: play, stop, pan, volume, and the blood sound placed in
// the world relative to the camera. Volumes and pans are 0..1 floats mapped
// linearly onto DirectSound's hundredths of a decibel and pan units.
#pragma once
#include <cstdint>

#include "audio/sound_device.h"

// Stops the sound and plays it again (looping when loop is non-zero). No cursor
// is set: a sound still playing carries on from where it was, one that has
// finished starts over. Yields 0 and does nothing while snd_ready is not 1;
// otherwise the result of the play request.
int32_t snd_play(SoundHandle *handle, int32_t loop);
// Stops the sound; its play position stays where it was.
void snd_stop(SoundHandle *handle);
// x from 0 (left) through 0.5 (centre) to 1 (right).
void snd_set_pan(SoundHandle *handle, float x);
// x from 0 (silent) to 1 (full); linear in decibels, so 0.5 is -50 dB.
void snd_set_volume(SoundHandle *handle, float x);
// 1 while the sound plays, else 0.
int32_t snd_is_playing(SoundHandle *handle);

// The pan and volume values sent to the buffer for 0..1 factors.
int32_t snd_pan_units(float x);
int32_t snd_volume_units(float x);

// Plays a sound at a world point as a listener at `eye` looking at `target`
// hears it: full volume up to 8 units from the eye, fading to nothing at 40,
// panned by the side the point lies on. A sound that is still playing is left
// alone. The game's blood sound goes through it (snd_play_at_point).
void snd_play_placed(SoundHandle *sound, const float eye[3], const float target[3], float x, float y, float z);
