// The sound layer's mixer: the playback state of one sound buffer (a voice) and
// the summing of voices into 44100 Hz stereo. Callers hold the device mutex
// around every voice change and every mix.
#pragma once
#include <cstdint>

struct DsVoice {
    const uint8_t *data = nullptr;  // the buffer's samples (owned by the buffer)
    uint32_t frames = 0;            // whole sample frames in the buffer
    int channels = 1;               // 1 or 2
    int bits = 16;                  // 8 (unsigned) or 16 (signed little-endian)
    bool playing = false;
    bool looping = false;
    uint32_t frame = 0;             // play cursor, in frames
    uint32_t frac = 0;              // fraction of a frame, over 2^32
    uint32_t step_int = 1;          // advance per output frame (32.32 fixed point)
    uint32_t step_frac = 0;
    int32_t gain_left = 65536;      // Q16 gains of the two output sides
    int32_t gain_right = 65536;
};

// Linear gain of a level in hundredths of a decibel; -10000 and below are silence.
double ds_level_to_gain(int32_t hundredths_db);
// Sets the side gains from a volume (hundredths of dB, <= 0) and a pan
// (-10000 attenuates the right side fully, +10000 the left).
void ds_voice_set_gains(DsVoice *voice, int32_t volume, int32_t pan);
// Sets the step for a buffer playing at rate samples per second.
void ds_voice_set_rate(DsVoice *voice, uint32_t rate);
// Adds the voice's next frames into accum (frames × 2 interleaved) and moves its
// cursor. A non-looping voice that reaches its end stops with its cursor at 0.
void ds_voice_mix(DsVoice *voice, int32_t *accum, int frames);
// Clamps summed samples into signed 16 bits.
void ds_saturate(const int32_t *accum, int16_t *out, int samples);
