// XM channel tick: instruments with several samples, relative notes, linear
// or Amiga periods, key off, the volume column, fades, volume and panning
// envelopes, forward and ping-pong loops and the square-root pan law.
#pragma once
#include <cstdint>

#include "audio/modplay.h"

constexpr int32_t MODPLAY_XM_SLIDE_UP = 239;     // modplay_note_period(95, 0)
constexpr int32_t MODPLAY_XM_SLIDE_DOWN = 57976; // modplay_note_period(0, 0)

// Envelope values at envelope tick t of instrument of song (0..1 volume,
// 0..1 panning share).
float modplay_env_volume(const ModuleSong *song, int32_t instrument, int32_t t);
float modplay_env_volume_loop(const ModuleSong *song, int32_t instrument, int32_t t);
float modplay_env_volume_sustain(const ModuleSong *song, int32_t instrument, int32_t t);
float modplay_env_panning(const ModuleSong *song, int32_t instrument, int32_t t);
float modplay_env_panning_loop(const ModuleSong *song, int32_t instrument, int32_t t);
float modplay_env_panning_sustain(const ModuleSong *song, int32_t instrument, int32_t t);

// Period of an XM note in the song's frequency mode, and the frequency of a period.
int32_t modplay_xm_note_period(const ModuleSong *song, int32_t note, int32_t finetune);
float modplay_xm_frequency(const ModuleSong *song, int32_t output_period);
// The pan law: share p (0..1) of the left output to the rendered share.
float modplay_xm_pan_law(float p);
// The playing sample that note n of an instrument maps to, or null.
const ModuleSample *modplay_xm_note_sample(const ModuleInstrument *inst, int32_t note, int32_t *index);

// Renders frames of channel from sample into out (interleaved stereo),
// advancing its position; a note that runs off an unlooped sample ends.
void modplay_render_xm_channel(ModuleChannel *ch, const ModuleSample *sample, float amplitude,
                               float pan, float step, int16_t *out, int32_t frames);
void modplay_channel_tick_xm(ModuleSong *song, int32_t channel);
