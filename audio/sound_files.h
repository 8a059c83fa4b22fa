// Sound effect files: Ogg Vorbis (through vorbisfile) or canonical WAV, decoded
// to 16-bit mono, resampled from the rate the caller names to 44100 Hz, and
// stored in a new effect buffer. The rate written in the file is not used.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/sound_device.h"

// The lowest source rate a sound is loaded at. Recordings are made at 8000 Hz
// and above; a lower rate in a definition file is damage, and resampling
// from it would turn a few kilobytes of file into minutes of sound.
constexpr int32_t SND_MIN_SOURCE_RATE = 4000;

// Tries the file as Ogg Vorbis, then as WAV. Null when the file is missing or
// is neither; a handle without a buffer when the sound is empty or the rate is
// not positive, and, with a message, for a rate below SND_MIN_SOURCE_RATE.
SoundHandle *snd_load(const char *path, int32_t rate);
SoundHandle *snd_load_wav(const char *path, int32_t rate);
// Decodes a whole Ogg Vorbis file to signed 8-bit samples: the first n decoded
// samples, n being the stream's length in samples per channel (so a stereo
// stream yields its interleaved start). False when the file cannot be opened
// as Ogg Vorbis or decoding fails.
bool snd_decode_ogg(const char *path, std::vector<int8_t> *samples);
// Linear-interpolation resampling of count samples from rate to 44100 Hz. Empty
// when count or rate is not positive or the result would be absurdly long.
std::vector<int16_t> snd_resample(const int16_t *samples, int32_t count, int32_t rate);
