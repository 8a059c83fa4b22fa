// The sample characters' sounds: short vowels sung by a glottal pulse
// through three formants (a cry when hurt, a shout at the blow, a falling
// moan at death, a call), a blade's swish of swept noise and, for the armed
// guard, the ring of metal.
#include <algorithm>
#include <cmath>

#include "tools/sample_data/sample_character_parts.h"
#include "tools/sample_data/sample_output.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRate = float(kSampleVoiceRate);

// A vowel: its three formant frequencies (Hz) for a voice of formant scale 1.
struct Vowel {
    float f1, f2, f3;
};
constexpr Vowel kAh = {800, 1200, 2500};
constexpr Vowel kEh = {560, 1800, 2550};
constexpr Vowel kOh = {500, 850, 2400};
constexpr Vowel kUh = {640, 1190, 2390};

// One spoken sound: pitch glides from start to end over the length, the
// vowel glides from a to b; the envelope rises in attack seconds and falls
// over the rest with the given curve.
struct Utterance {
    float seconds, pitch_start, pitch_end;
    Vowel a, b;
    float attack, fall_curve, breath;
};

float resonance(float f, float centre, float width)
{
    const float d = (f - centre) / width;
    return 1.0f / (1.0f + d * d);
}

// Additive synthesis: every harmonic of the pitch below 5 kHz, weighted by
// how near it lies to each formant.
void speak(const SampleVoice &voice, const Utterance &u, float gain, std::vector<float> *out)
{
    SampleRandom random(voice.seed * 7 + uint64_t(u.seconds * 1000));
    const size_t n = size_t(u.seconds * kRate);
    if (out->size() < n)
        out->resize(n, 0.0f);
    float phase = 0.0f;
    for (size_t i = 0; i < n; i++) {
        const float t = float(i) / float(n);
        const float pitch = voice.pitch * (u.pitch_start + (u.pitch_end - u.pitch_start) * t) *
                            (1.0f + 0.012f * std::sin(2 * kPi * 5.5f * float(i) / kRate));
        phase += pitch / kRate;
        phase -= std::floor(phase);
        const Vowel v = {u.a.f1 + (u.b.f1 - u.a.f1) * t, u.a.f2 + (u.b.f2 - u.a.f2) * t,
                         u.a.f3 + (u.b.f3 - u.a.f3) * t};
        float s = 0.0f;
        for (int k = 1; k * pitch < 5000.0f && k < 60; k++) {
            const float f = float(k) * pitch;
            const float w = resonance(f, v.f1 * voice.formant, 90) + 0.7f * resonance(f, v.f2 * voice.formant, 120) +
                            0.4f * resonance(f, v.f3 * voice.formant, 170);
            s += w / float(k) * std::sin(2 * kPi * float(k) * phase);
        }
        s += u.breath * (random.unit() - 0.5f);
        const float seconds = float(i) / kRate;
        const float rise = std::min(1.0f, seconds / u.attack);
        const float fall = std::pow(1.0f - t, u.fall_curve);
        (*out)[i] += gain * s * rise * fall;
    }
}

// Noise through a band-pass whose centre sweeps down: a blade cutting air.
void swish(uint64_t seed, float seconds, float start_hz, float end_hz, float gain, std::vector<float> *out)
{
    SampleRandom random(seed);
    const size_t n = size_t(seconds * kRate);
    if (out->size() < n)
        out->resize(n, 0.0f);
    float low = 0.0f, band = 0.0f;
    for (size_t i = 0; i < n; i++) {
        const float t = float(i) / float(n);
        const float centre = start_hz + (end_hz - start_hz) * t;
        const float f = 2.0f * std::sin(kPi * centre / kRate);
        const float x = random.unit() * 2.0f - 1.0f;
        // A state-variable filter; its band output is the swish.
        low += f * band;
        const float high = x - low - 0.35f * band;
        band += f * high;
        (*out)[i] += gain * band * std::sin(kPi * t);
    }
}

// Inharmonic partials dying away: struck metal.
void ring(float start, float seconds, float gain, std::vector<float> *out)
{
    const float partials[5] = {620, 1583, 2410, 3377, 4470};
    const size_t first = size_t(start * kRate), n = size_t(seconds * kRate);
    if (out->size() < first + n)
        out->resize(first + n, 0.0f);
    for (size_t i = 0; i < n; i++) {
        const float time = float(i) / kRate;
        float s = 0.0f;
        for (int k = 0; k < 5; k++)
            s += std::exp(-time * (5.0f + 3.0f * float(k))) * std::sin(2 * kPi * partials[k] * time) / float(k + 1);
        (*out)[first + i] += gain * s;
    }
}

// The mix scaled to a peak of 80 % of full scale.
std::vector<int16_t> to_pcm(const std::vector<float> &mix)
{
    float peak = 1e-6f;
    for (float v : mix)
        peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); i++)
        out[i] = int16_t(std::lround(mix[i] / peak * 0.8f * 32767.0f));
    return out;
}

}  // namespace

SampleVoice sample_heroine_voice()
{
    return {240.0f, 1.15f, 0.0f, 5};
}

SampleVoice sample_guard_voice()
{
    return {110.0f, 0.9f, 0.5f, 9};
}

std::vector<int16_t> sample_voice_cue(const SampleVoice &voice, int32_t cue)
{
    std::vector<float> mix;
    switch (cue) {
    case VOICE_HURT:
        speak(voice, {0.32f, 1.35f, 0.95f, kAh, kUh, 0.01f, 1.5f, 0.25f}, 1.0f, &mix);
        break;
    case VOICE_ATTACK:
        swish(voice.seed, 0.3f, 3200.0f, 900.0f, 1.4f, &mix);
        speak(voice, {0.2f, 1.1f, 0.9f, kUh, kAh, 0.015f, 1.2f, 0.35f}, 0.8f, &mix);
        if (voice.metal > 0.0f)
            ring(0.18f, 0.5f, voice.metal, &mix);
        break;
    case VOICE_DEATH:
        speak(voice, {0.95f, 1.2f, 0.6f, kAh, kOh, 0.03f, 0.8f, 0.3f}, 1.0f, &mix);
        break;
    default:  // a short call: "hup" for a jump, "hey" for an alarm
        speak(voice, {0.22f, 1.0f, 1.3f, kUh, kEh, 0.01f, 1.0f, 0.2f}, 1.0f, &mix);
        break;
    }
    return to_pcm(mix);
}
