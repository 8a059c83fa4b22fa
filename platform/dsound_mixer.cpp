/*
 * Turns voice settings into fixed-point numbers and sums voices into a 32-bit stereo accumulator.
 * The setters store Q16 gains and a 32.32 step in the voice; ds_voice_mix reads them, picks a
 * plain copy loop or an interpolating one, and both loops move the cursor and leave the end of the
 * data to end_of_buffer. Mixing adds to what the accumulator holds, so it has to be zeroed before
 * the first voice, and ds_saturate comes after the last.
 */
#include "platform/dsound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound.h"

double ds_level_to_gain(int32_t hundredths_db) {
    if (hundredths_db <= DSBVOLUME_MIN)
        return 0.0;
    if (hundredths_db >= 0)
        return 1.0;
    // Amplitude takes 20 dB per factor of ten, hence 2000: -600 gives 10^-0.3, about 0.501.
    return std::pow(10.0, hundredths_db / 2000.0);
}

static int32_t gain_q16(double gain) {
    return (int32_t)std::lround(gain * 65536.0);
}

void ds_voice_set_gains(DsVoice *voice, int32_t volume, int32_t pan) {
    double gain = ds_level_to_gain(volume);
    double left = gain, right = gain;
    // Pan only attenuates the far side: +600 leaves right at the volume's gain and scales left by
    // about 0.501.
    if (pan > 0)
        left *= ds_level_to_gain(-pan);
    else if (pan < 0)
        right *= ds_level_to_gain(pan);
    voice->gain_left = gain_q16(left);
    voice->gain_right = gain_q16(right);
}

void ds_voice_set_rate(DsVoice *voice, uint32_t rate) {
    // At an output rate of 44100, 22050 gives step_int 0 and step_frac 0x80000000, half a frame
    // per output frame.
    uint64_t step = ((uint64_t)rate << 32) / (uint64_t)DS_OUTPUT_RATE;
    voice->step_int = (uint32_t)(step >> 32);
    voice->step_frac = (uint32_t)step;
}

static inline int32_t read_sample(const DsVoice *voice, uint32_t frame, int channel) {
    size_t index = (size_t)frame * (size_t)voice->channels + (size_t)channel;
    if (voice->bits == 16) {
        int16_t s;
        std::memcpy(&s, voice->data + index * 2, 2);
        return s;
    }
    // Unsigned 8-bit silence is 128, so 0 becomes -32768 and 255 becomes 32512.
    return ((int32_t)voice->data[index] - 128) * 256;
}

static void end_of_buffer(DsVoice *voice) {
    if (voice->looping) {
        // The modulo keeps the overshoot so that loops stay in time: frame 103 of 100 resumes at
        // 3.
        voice->frame %= voice->frames;
        return;
    }
    // A one-shot buffer rewinds when it finishes, so the next Play starts over.
    voice->playing = false;
    voice->frame = 0;
    voice->frac = 0;
}

// Buffers at the output rate: whole spans copied with their gains.
static void mix_unit_step_16(DsVoice *voice, int32_t *accum, int frames) {
    const int32_t gl = voice->gain_left, gr = voice->gain_right;
    int done = 0;
    while (done < frames && voice->playing) {
        // The cursor is inside the buffer here, so n is at least 1 and the loop advances.
        int n = (int)std::min<uint32_t>((uint32_t)(frames - done), voice->frames - voice->frame);
        const uint8_t *src = voice->data + (size_t)voice->frame * (size_t)voice->channels * 2;
        int32_t *dst = accum + (size_t)done * 2;
        if (voice->channels == 1) {
            for (int i = 0; i < n; i++) {
                int16_t s;
                std::memcpy(&s, src + (size_t)i * 2, 2);
                // With gains up to 65536 the product fits 32 bits: -32768 at full gain is exactly
                // -2^31.
                dst[2 * i] += (s * gl) >> 16;
                dst[2 * i + 1] += (s * gr) >> 16;
            }
        } else {
            for (int i = 0; i < n; i++) {
                int16_t s[2];
                std::memcpy(s, src + (size_t)i * 4, 4);
                dst[2 * i] += (s[0] * gl) >> 16;
                dst[2 * i + 1] += (s[1] * gr) >> 16;
            }
        }
        done += n;
        voice->frame += (uint32_t)n;
        if (voice->frame >= voice->frames)
            end_of_buffer(voice);
    }
}

// Any rate or sample width: linear interpolation between neighbouring frames.
static void mix_stepped(DsVoice *voice, int32_t *accum, int frames) {
    const int32_t gl = voice->gain_left, gr = voice->gain_right;
    const int last_channel = voice->channels - 1;
    for (int i = 0; i < frames && voice->playing; i++) {
        uint32_t next = voice->frame + 1;
        // The last frame blends into frame 0 when looping; a one-shot holds its own value.
        if (next >= voice->frames)
            next = voice->looping ? 0 : voice->frame;
        int32_t weight = (int32_t)(voice->frac >> 16);
        int32_t a = read_sample(voice, voice->frame, 0), b = read_sample(voice, next, 0);
        int32_t left = a + (int32_t)(((int64_t)(b - a) * weight) >> 16);
        int32_t right = left;
        if (last_channel > 0) {
            a = read_sample(voice, voice->frame, last_channel);
            b = read_sample(voice, next, last_channel);
            right = a + (int32_t)(((int64_t)(b - a) * weight) >> 16);
        }
        accum[2 * i] += (left * gl) >> 16;
        accum[2 * i + 1] += (right * gr) >> 16;

        // The 64-bit sum keeps the carry in bit 32, which moves the cursor one extra frame.
        uint64_t f = (uint64_t)voice->frac + voice->step_frac;
        voice->frac = (uint32_t)f;
        voice->frame += voice->step_int + (uint32_t)(f >> 32);
        if (voice->frame >= voice->frames)
            end_of_buffer(voice);
    }
}

void ds_voice_mix(DsVoice *voice, int32_t *accum, int frames) {
    if (!voice->playing || voice->frames == 0 || !voice->data)
        return;
    // Both loops read before they check the cursor, so one past the end is wrapped or stopped
    // first.
    if (voice->frame >= voice->frames) {
        end_of_buffer(voice);
        if (!voice->playing)
            return;
    }
    if (voice->bits == 16 && voice->step_int == 1 && voice->step_frac == 0 && voice->frac == 0)
        mix_unit_step_16(voice, accum, frames);
    else
        mix_stepped(voice, accum, frames);
}

void ds_saturate(const int32_t *accum, int16_t *out, int samples) {
    for (int i = 0; i < samples; i++)
        out[i] = (int16_t)std::clamp<int32_t>(accum[i], -32768, 32767);
}
