// XM channel tick, envelopes, panning and rendering.
#include "audio/modplay_xm.h"

#include "audio/modplay_render.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Envelopes

static float envelope_search(const EnvelopePoint *points, int32_t t, int32_t segments, float none) {
    // Segment k covers ticks from the x of point k up to, but not including, the x of point k + 1.
    // A segment of zero or negative width matches no tick, so the division by x1 - x0 has a
    // positive divisor. With points (0, 64) and (10, 32), tick 5 gives u = 0.5 and (32 + 16) / 64
    // = 0.75.
    for (int k = 0; k < segments; k++) {
        int32_t x0 = points[k].x, x1 = points[k + 1].x;
        if (x0 <= t && t < x1) {
            float u = float(t - x0) / float(x1 - x0);
            return ((1.0f - u) * float(points[k].y) + u * float(points[k + 1].y)) / 64.0f;
        }
    }
    // Ticks before the first point, or at and after the last point searched, end here with the
    // value the caller chose.
    return none;
}

// Folds a tick past the loop start back into the loop. For a loop from x 10 to x 30, tick 45
// becomes 10 + 35 % 20 = 25, and tick 30 becomes 10. A loop whose end is not after its start
// leaves t as it is, which also keeps the modulo away from zero.
static int32_t envelope_fold(const EnvelopePoint *points, int32_t loop_start, int32_t loop_end, int32_t t) {
    int32_t a = points[loop_start].x, b = points[loop_end].x;
    if (t > a && b > a) t = a + (t - a) % (b - a);
    return t;
}

// Searches just the segments in front of the sustain point. Once t reaches that point no segment
// matches, and the fallback holds its value from then on.
static float envelope_sustain(const EnvelopePoint *points, int32_t sustain, int32_t t) {
    float held = float(points[sustain].y) / 64.0f;
    if (sustain < 1) return held;
    return envelope_search(points, t, sustain, held);
}

// The clamp includes both ends, so the instruments array needs MODULE_MAX_INSTRUMENTS + 1 entries.
// The XM reader fills it from 1, and 0 means that a channel has no instrument.
static const ModuleInstrument *instrument_of(const ModuleSong *song, int32_t instrument) {
    return &song->instruments[std::clamp(instrument, 0, MODULE_MAX_INSTRUMENTS)];
}

float modplay_env_volume(const ModuleSong *song, int32_t instrument, int32_t t) {
    // Eleven segments read points 0 to 11. Points past the stored count were cleared by the
    // reader, so a segment that leads into one ends at x 0 and matches no tick from 0 up.
    return envelope_search(instrument_of(song, instrument)->volume_envelope, t, 11, 0.0f);
}

float modplay_env_volume_loop(const ModuleSong *song, int32_t instrument, int32_t t) {
    const ModuleInstrument *inst = instrument_of(song, instrument);
    // The local t is folded, while the channel's own tick counter keeps running.
    t = envelope_fold(inst->volume_envelope, inst->volume_loop_start, inst->volume_loop_end, t);
    return envelope_search(inst->volume_envelope, t, 11, 0.0f);
}

float modplay_env_volume_sustain(const ModuleSong *song, int32_t instrument, int32_t t) {
    const ModuleInstrument *inst = instrument_of(song, instrument);
    return envelope_sustain(inst->volume_envelope, inst->volume_sustain, t);
}

float modplay_env_panning(const ModuleSong *song, int32_t instrument, int32_t t) {
    // Outside its points a panning envelope gives 0.5, the centre, where a volume envelope gives
    // 0.
    return envelope_search(instrument_of(song, instrument)->panning_envelope, t, 11, 0.5f);
}

float modplay_env_panning_loop(const ModuleSong *song, int32_t instrument, int32_t t) {
    const ModuleInstrument *inst = instrument_of(song, instrument);
    t = envelope_fold(inst->panning_envelope, inst->panning_loop_start, inst->panning_loop_end, t);
    return envelope_search(inst->panning_envelope, t, 11, 0.5f);
}

float modplay_env_panning_sustain(const ModuleSong *song, int32_t instrument, int32_t t) {
    const ModuleInstrument *inst = instrument_of(song, instrument);
    return envelope_sustain(inst->panning_envelope, inst->panning_sustain, t);
}

// ---------------------------------------------------------------------------
// Periods, frequency and panning

// Note bytes count C-0 as 1. The Amiga rule places note n one semitone above
// the table's base, so linear periods count from n - 1 to give the same pitch
// (C-4, note 49, at 8363 Hz in both modes).
int32_t modplay_xm_note_period(const ModuleSong *song, int32_t note, int32_t finetune) {
    // One note is 64 units, and finetune / 2 makes 128 finetune units one note as well. Note 49
    // gives 7680 - 64 * 48 = 4608, the period at which modplay_xm_frequency yields exactly 8363
    // Hz. Even note 119 with finetune 127 stays above zero (128 - 63 = 65), which matters because
    // a channel period of 0 means silence.
    if (song->linear_frequency) return 7680 - 64 * (std::clamp(note, 0, 119) - 1) - finetune / 2;
    return modplay_note_period(note, finetune);
}

float modplay_xm_frequency(const ModuleSong *song, int32_t output_period) {
    // An octave is 12 * 64 = 768 units, so a period of 3840 is one octave above 4608 and gives
    // 16726 Hz.
    if (song->linear_frequency) return 8363.0f * std::exp2(float(4608 - output_period) / 768.0f);
    return modplay_period_frequency(output_period);
}

// The curve runs through 0, 0.5 and 1 unchanged and is steepest around the centre: 0.75 becomes
// about 0.854 and 0.25 about 0.146. Shares p and 1 - p still add up to 1 after the mapping.
float modplay_xm_pan_law(float p) {
    p = std::clamp(p, 0.0f, 1.0f);
    if (p >= 0.5f) return 0.5f + 0.5f * std::sqrt(2.0f * (p - 0.5f));
    return 0.5f - 0.5f * std::sqrt(2.0f * (0.5f - p));
}

const ModuleSample *modplay_xm_note_sample(const ModuleInstrument *inst, int32_t note, int32_t *index) {
    // The range test comes before the array read, so an empty cell's note of -1 gives null. On
    // either null return *index is left untouched.
    if (note < 0 || note >= MODULE_NOTE_SAMPLES) return nullptr;
    int32_t s = inst->note_samples[note];
    if (s < 0 || s >= inst->sample_count) return nullptr;
    if (index) *index = s;
    return &inst->samples[size_t(s)];
}

// ---------------------------------------------------------------------------
// Rendering
//
// The position only jumps back when the index passes the wrap point (the loop
// end, or for ping-pong the end of a whole back-and-forth cycle); everywhere
// else it advances by the step, and the fast runs of modplay_render_run cover
// those frames. The frame-by-frame code below handles the wraps and the end
// of an unlooped sample.

void modplay_render_xm_channel(ModuleChannel *ch, const ModuleSample *s, float amplitude, float pan,
                               float step, int16_t *out, int32_t frames) {
    const int16_t *d = s->data.data();
    const int32_t length = s->length, last = length - 1;
    const int32_t start = s->loop_start, loop = s->loop_length, end = start + loop;
    float pos = ch->position;
    int32_t k = 0;
    if (s->loop_type == 1 && loop > 0) {
        auto lane = [&](int32_t i, int32_t *a, int32_t *b) {
            // Returning false stops the fast run at the loop end, and modplay_render_loop then
            // folds the position back. Indices below the loop start pass through here too, so the
            // part before the loop plays once.
            if (i >= end) return false;
            // The last sample of the loop is interpolated towards the first one, which keeps the
            // wrap free of a step.
            int32_t j = i + 1 >= end ? start : i + 1;
            i = std::min(i, last);
            *a = d[i];
            *b = j < length ? d[j] : d[i];
            return true;
        };
        pos = modplay_render_loop(pos, step, k, frames, amplitude, pan, d, {std::min(end, length)}, start, loop, lane,
                                  out);
    } else if (s->loop_type == 2 && loop > 0) {
        // One cycle is the loop forwards and then backwards. With start 10 and loop 4, offsets 0
        // to 7 read samples 10, 11, 12, 13, 14, 13, 12, 11, and then the cycle begins again at 10.
        const int32_t twice = 2 * loop;
        // Offset r inside the back-and-forth cycle to a sample index. r == loop
        // lands one past the loop end; that index is held inside the data below.
        auto mirror = [&](int32_t r) { return r < loop ? start + r : start + twice - r; };
        // On the way back (r from loop + 1 to twice - 2) index i reads
        // 2 (start + loop) - i and the sample before it.
        ModplayDirect pingpong{std::min(end, length), end + 1, start + twice - 1, 2 * end};
        auto lane = [&](int32_t i, int32_t *a, int32_t *b) {
            int32_t j = i + 1;
            // Below the loop start the position has not entered the cycle yet, so the points are
            // plainly i and i + 1.
            if (i >= start) {
                int32_t r = i - start;
                if (r >= twice) return false;
                i = mirror(r);
                // Both points are mirrored one by one, so on the way back the second point is the
                // earlier sample. After the last offset the cycle continues at offset 0.
                j = mirror(r + 1 == twice ? 0 : r + 1);
            }
            // When the loop reaches the end of the data, the turning point r == loop gives i ==
            // length, and this holds it on the last sample.
            i = std::min(i, last);
            *a = d[i];
            *b = j < length ? d[j] : d[i];
            return true;
        };
        pos = modplay_render_loop(pos, step, k, frames, amplitude, pan, d, pingpong, start, twice, lane, out);
    } else if (!modplay_render_to_end(&pos, step, k, frames, amplitude, pan, d, length, last, out)) {
        // The note has run off its sample.
        ch->period = 0;
        // The period of 0 makes modplay_channel_tick_xm render silence until a trigger sets a new
        // period.
        pos = 0.0f;
    }
    ch->position = pos;
}

// ---------------------------------------------------------------------------
// Channel tick

// Portamento speeds are stored times 8 when a row is read, so slides move by them as they are.
static const ModplayPeriodScale kXmScale = {8, 1, 128, 8, MODPLAY_XM_SLIDE_UP, MODPLAY_XM_SLIDE_DOWN};

// Starts the note of a row. The order matters: the instrument is settled before its sample is
// looked up, the sample's volume is set before effect C may replace it, and key off comes last
// because it undoes what the steps before it set. Fade and envelope ticks restart for a tone
// portamento too.
static void xm_trigger(ModuleSong *song, ModuleChannel *ch, const PatternCell &cell) {
    int32_t eff = cell.effect, param = cell.param, n = cell.note;
    bool porta = eff == 3 || eff == 5;
    ch->fade = 65536;
    ch->volume_env_tick = 0;
    ch->panning_env_tick = 0;
    ch->volume_slide = 0;
    if (cell.sample) ch->instrument = cell.sample;
    // A tone portamento (effect 3 or 5) bends the sounding note, so its place in the sample is
    // kept. A row repeated by a pattern delay does not restart the sample either.
    if (!porta && modplay_pattern_delay == 0) ch->position = 0.0f;
    const ModuleInstrument *inst = instrument_of(song, ch->instrument);
    int32_t index = 0;
    // The sample map is indexed by the note as written; relative_note is added further down and
    // changes just the pitch.
    const ModuleSample *sample = modplay_xm_note_sample(inst, n, &index);
    if (cell.sample && eff != 5 && eff != 6 && modplay_pattern_delay == 0 && sample) ch->volume = sample->volume;
    if (eff == 0xC) ch->volume = param;
    if (ch->instrument > 0 && inst->sample_count > 0) {
        if (!sample) {
            // The note maps to a sample the instrument does not have: nothing plays.
            if (!porta) ch->period = 0;
        } else {
            ch->sample_index = index;
            ch->finetune = sample->finetune;
            ch->note = std::clamp(n + sample->relative_note, 0, 119);
            int32_t period = modplay_xm_note_period(song, ch->note, ch->finetune);
            // A tone portamento sets the period to slide towards and leaves the current period and
            // fade step alone. A parameter of 0 keeps the earlier speed.
            if (porta) {
                ch->porta_target = period;
                if (eff == 3 && param) ch->porta_speed = param * 8;
                if (eff == 5) ch->volume_slide = modplay_slide(param);
            } else {
                ch->period = period;
                ch->fade_step = inst->fadeout;
            }
        }
    }
    // With the instrument at 0, a later note stays silent until a cell names an instrument again.
    if (n == MODULE_XM_KEY_OFF) {
        ch->period = 0;
        ch->instrument = 0;
        ch->volume = 0;
    }
}

// The sustain bit wins over the loop bit when both are set; with neither, the envelope is played
// straight through.
static float xm_volume_envelope(const ModuleSong *song, const ModuleInstrument *inst, const ModuleChannel *ch) {
    if (inst->volume_type & 2) return modplay_env_volume_sustain(song, ch->instrument, ch->volume_env_tick);
    if (inst->volume_type & 4) return modplay_env_volume_loop(song, ch->instrument, ch->volume_env_tick);
    return modplay_env_volume(song, ch->instrument, ch->volume_env_tick);
}

static float xm_pan(const ModuleSong *song, const ModuleInstrument *inst, const ModuleChannel *ch,
                    const ModuleSample *sample, int32_t c) {
    int32_t type = inst->panning_type;
    // Type 0 has no envelope: the sample's own panning, scaled from 0..255 to 0..1, is multiplied
    // by the channel's pan.
    if (type == 0) return float(sample->panning) / 255.0f * modplay_channel_pan[c];
    if (type & 2) return modplay_env_panning_sustain(song, ch->instrument, ch->panning_env_tick);
    if (type & 1) return modplay_env_panning(song, ch->instrument, ch->panning_env_tick);
    if (type & 4) return modplay_env_panning_loop(song, ch->instrument, ch->panning_env_tick);
    return 0.5f;  // a type with none of the known bits: centre
}

void modplay_channel_tick_xm(ModuleSong *song, int32_t c) {
    ModuleChannel *ch = &modplay_channels[c];
    const PatternCell &cell = modplay_cells[c];
    int32_t eff = cell.effect, param = cell.param, x = param >> 4, y = param & 15;
    bool tick0 = modplay_tick == 0;
    // The counters advance before a trigger can reset them, so the first tick of a new note reads
    // its envelopes at tick 0.
    ch->volume_env_tick++;
    ch->panning_env_tick++;
    if (tick0) {
        // The fade drops once per row, not per tick, and before the trigger, which sets it back to
        // full. A step of 1024 reaches silence after 64 rows.
        ch->fade = std::max(ch->fade - ch->fade_step, 0);
        if (cell.note == -1) {
            if (eff == 3 && param) ch->porta_speed = param * 8;
            if (eff == 5) ch->volume_slide = modplay_slide(param);
        } else {
            xm_trigger(song, ch, cell);
        }
        // This has to follow the trigger, which sets the position to 0. A parameter of 2 starts at
        // sample 512.
        if (eff == 9) ch->position = float(param * 256);
    }
    // A cut_tick of -1 means that no cut is pending; resetting it makes the cut happen once.
    if (ch->cut_tick != -1 && ch->cut_tick == modplay_tick) {
        ch->volume = 0;
        ch->cut_tick = -1;
    }
    // Volume column bytes 16 to 80 stand for volumes 0 to 64, so 48 sets 32. This runs on every
    // tick of the row.
    if (cell.volume >= 16 && cell.volume <= 80) ch->volume = cell.volume - 16;

    const ModuleInstrument *inst = instrument_of(song, ch->instrument);
    // A trigger whose note has no sample changes the instrument but keeps the old sample_index, so
    // the index is checked against the instrument in use now.
    const ModuleSample *sample = ch->sample_index < inst->sample_count ? &inst->samples[size_t(ch->sample_index)]
                                                                       : nullptr;
    // A silent channel still has to fill its part of the buffer. It returns before the tick
    // effects, so slides do not move a stopped note.
    if (ch->period == 0 || ch->instrument == 0 || !sample || sample->data.empty()) {
        modplay_render_silence(c);
        return;
    }
    if (eff == 0xE && x == 0x8) modplay_channel_pan[c] = float(y) * 0.0625f;
    // The returned offset is added to the volume for this tick alone and is not stored in the
    // channel.
    int32_t t = modplay_tick_effects(ch, cell, kXmScale);
    // Arpeggio offsets the finetune by 16 per step of x or y.
    if (eff == 0 && param != 0) {
        int32_t shift = ch->arpeggio_step == 0 ? 0 : ch->arpeggio_step == 1 ? ch->arpeggio_x : ch->arpeggio_y;
        int32_t ft = std::clamp(ch->finetune + 16 * shift, -128, 127);
        // Just the output period changes, so ch->period still holds the note's own pitch.
        ch->output_period = modplay_xm_note_period(song, ch->note, ft);
        ch->arpeggio_step = (ch->arpeggio_step + 1) % 3;
    }

    // The step is in source samples per output frame. At 50 ticks per second and 882 frames per
    // tick, 8363 Hz gives 8363 / 44100, about 0.19.
    float step = modplay_xm_frequency(song, ch->output_period) / modplay_tick_rate / float(modplay_tick_length);
    int32_t v = std::clamp(ch->volume + t, 0, 63);
    // 4194304 is 64 * 65536, which takes out the scale of the volume and of the fade. Volume 63 at
    // full fade and a music_level of 1 gives about 0.98.
    float amplitude = float(v) * music_level * float(ch->fade) * (1.0f / 4194304.0f);
    if (inst->volume_type != 0) amplitude *= xm_volume_envelope(song, inst, ch);
    float pan = modplay_xm_pan_law(xm_pan(song, inst, ch, sample, c));
    modplay_render_xm_channel(ch, sample, amplitude, pan, step,
                              modplay_channel_buffers[c] + 2 * modplay_render_offset, modplay_tick_length);
}
