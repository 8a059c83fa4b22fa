// Module playback shared by MOD and XM: rows, effect commands at the start and
// end of a row, the MOD channel tick and rendering, block mixing, the master
// level and the switch between songs.
#include "audio/modplay.h"

#include <algorithm>
#include <cstring>

#include "audio/modplay_render.h"
#include "audio/modplay_xm.h"

// Per-channel note state, kept from tick to tick. modplay_cells is only a copy of the row at
// modplay_order and modplay_row: play_tick refills it every tick, and a jump or pattern loop
// refills it in the middle of a row start.
ModuleChannel modplay_channels[MODULE_MAX_CHANNELS];
PatternCell modplay_cells[MODULE_MAX_CHANNELS];

int32_t modplay_order = 0;
int32_t modplay_row = 0;
int32_t modplay_tick = 0;
int32_t modplay_speed = 6;
int32_t modplay_loop_row = 0;
int32_t modplay_loop_count = 0;
int32_t modplay_pattern_delay = 0;
float modplay_tick_rate = 50.0f;
// Frames in one tick: 44100 / 50 = 882 at the default rate.
int32_t modplay_tick_length = 882;
// Frames already rendered into the channel buffers but not yet handed out. Each tick writes from
// this offset on, and music_mix_block lowers it again once a block is mixed.
int32_t modplay_render_offset = 0;
// Ticks that may still be rendered. At 0 the play position still moves on, but the channels come
// out silent.
int32_t modplay_ticks_left = 0;
float modplay_channel_pan[MODULE_MAX_CHANNELS];
int16_t *modplay_channel_buffers[MODULE_MAX_CHANNELS] = {};
int16_t *music_output_block = nullptr;

// The positive half of a sine wave with peak 255. modplay_wave negates it for the second half.
const int32_t modplay_sine_table[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                        224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                        212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

float music_level = 1.0f;
const float music_fade_step = 0.1f;
std::atomic<float> music_level_cap{1.0f};
// -1 means no fade is running. The other modes are those handled in modplay_step_master_level.
std::atomic<int32_t> music_fade_mode{-1};
// -1 means no song is requested. song_switch puts it back to -1 when it takes a request.
std::atomic<int32_t> music_selected{-1};
std::atomic<int32_t> music_repeat{0};

// ---------------------------------------------------------------------------
// Shared helpers

int32_t modplay_wave(int32_t phase) {
    // The mask lets the phase run past 63 or below 0. Phase 16 gives 255, phase 48 gives -255.
    int32_t w = phase & 63;
    return w < 32 ? modplay_sine_table[w] : -modplay_sine_table[w - 32];
}

// Decodes a slide parameter whose high digit means up and low digit means down: 0x30 gives 3, 0x03
// gives -3. With both digits set, or neither, there is no slide.
int32_t modplay_slide(int32_t param) {
    int32_t hi = (param >> 4) & 15, lo = param & 15;
    if (lo != 0 && hi == 0) return -lo;
    if (lo == 0 && hi != 0) return hi;
    return 0;
}

// Returns null when the order names a pattern number past the end of the file's patterns.
// modplay_order itself must already be a valid position in the order list.
static const ModulePattern *current_pattern(const ModuleSong *song) {
    int32_t p = song->orders[modplay_order];
    return p < song->pattern_count ? &song->patterns[size_t(p)] : nullptr;
}

// Orders naming a pattern the file lacks play as 64 empty rows.
static int32_t current_pattern_rows(const ModuleSong *song) {
    if (song->type == MODULE_MOD) return 64;
    const ModulePattern *p = current_pattern(song);
    return p ? p->rows : 64;
}

// Fills one cell per channel of the song. A missing pattern or a row outside it yields default
// cells, so callers need no check of their own.
void modplay_read_row(const ModuleSong *song) {
    const ModulePattern *p = current_pattern(song);
    bool present = p && modplay_row >= 0 && modplay_row < p->rows;
    for (int c = 0; c < song->channels; c++)
        modplay_cells[c] = present ? p->cells[c][size_t(modplay_row)] : PatternCell();
}

// Clears one tick of one channel at 4 bytes per stereo frame. The tick must fit in the buffer
// after modplay_render_offset; play_tick tests that before it renders anything.
void modplay_render_silence(int32_t channel) {
    int16_t *out = modplay_channel_buffers[channel] + 2 * modplay_render_offset;
    modplay_fill(out, 0, size_t(modplay_tick_length) * 4);
}

// 125 bpm gives 50 ticks a second and 882 frames a tick. The value must be above 0, because the
// rate ends up as a divisor. The tick allowance is recomputed too, as it depends on the tick
// length.
void modplay_set_tempo(int32_t bpm) {
    modplay_tick_rate = 2.0f * float(bpm) / 5.0f;
    modplay_tick_length = int32_t(44100.0f / modplay_tick_rate);
    modplay_ticks_left = (MODPLAY_BUFFER_FRAMES - modplay_render_offset) / modplay_tick_length;
}

// Running off the last position wraps to order 0 at once and raises music_song_ended. The song is
// restarted or replaced only later, when song_switch sees the flag after the tick.
static void advance_order(const ModuleSong *song) {
    modplay_order++;
    if (modplay_order >= song->song_length) {
        modplay_order = 0;
        music_song_ended = 1;
    }
}

// Also wipes the speeds and depths that effects remember, so nothing carries over from one song to
// the next. Pan 0.5 is the centre.
void modplay_reset_channels() {
    for (int c = 0; c < MODULE_MAX_CHANNELS; c++) {
        modplay_channel_pan[c] = 0.5f;
        modplay_channels[c] = ModuleChannel();
    }
}

// ---------------------------------------------------------------------------
// Row start and row end

static void pattern_loop(const ModuleSong *song, int32_t y) {
    // Parameter 0 marks the loop's first row; any other value is the number of jumps back to it.
    // With y = 2 the count goes 2, 1, 0 on successive visits and only the first two jump, so the
    // section is heard three times.
    if (y == 0) {
        modplay_loop_row = modplay_row;
    } else {
        modplay_loop_count = modplay_loop_count != 0 ? modplay_loop_count - 1 : y;
        if (modplay_loop_count > 0) modplay_row = modplay_loop_row;
    }
    // The jump takes effect within this tick: the channels not yet started, and then all channel
    // ticks, use the cells of the row now selected.
    modplay_read_row(song);
}

// Runs on tick 0 for each channel in turn, before any channel tick. It stores what the effects
// need; most of them are carried out later by the channel ticks.
static void row_start(const ModuleSong *song, int32_t c) {
    ModuleChannel *ch = &modplay_channels[c];
    // A copy, not a reference, because a jump or pattern loop below overwrites modplay_cells while
    // this cell is still in use.
    const PatternCell cell = modplay_cells[c];
    bool xm = song->type == MODULE_XM;
    int32_t param = cell.param, x = param >> 4, y = param & 15;
    // These four last for one row only. Without the reset a slide, cut or delay would carry on
    // into rows that do not ask for it.
    ch->delay_tick = 0;
    ch->fine_volume_slide = 0;
    ch->volume_slide = 0;
    ch->cut_tick = -1;
    switch (cell.effect) {
    case 0xF:
        // Values up to 32 set the ticks per row, larger ones the tempo: 6 means six ticks a row,
        // 125 means 882 frames a tick. A new tempo already applies to the tick being started,
        // since play_tick reads the length after the row starts.
        if (param > 32)
            modplay_set_tempo(param);
        else
            modplay_speed = param;
        break;
    case 0xB:
        // A jump beyond the song ends it, as running off its last position does.
        if (param < song->song_length) {
            modplay_order = param;
        } else {
            modplay_order = 0;
            music_song_ended = 1;
        }
        modplay_row = 0;
        modplay_loop_row = 0;
        modplay_tick = 0;
        // The target row replaces the jump's own row straight away, so row_end later steps on from
        // row 0 to row 1.
        modplay_read_row(song);
        break;
    case 0x0:
        // Restarting the cycle here makes every row begin on the unshifted note.
        ch->arpeggio_step = 0;
        ch->arpeggio_x = x;
        ch->arpeggio_y = y;
        break;
    case 0x8:
        if (xm) modplay_channel_pan[c] = float(param) / 255.0f;
        break;
    case 0x4:
        // A zero digit keeps the value the channel already has, so a row can change depth or speed
        // alone. A new note restarts the wave.
        if (y) ch->vibrato_depth = y;
        if (x) ch->vibrato_speed = x;
        if (cell.note != -1) ch->vibrato_pos = 0;
        break;
    case 0x7:
        if (y) ch->tremolo_depth = y;
        if (x) ch->tremolo_speed = x;
        if (cell.note != -1) ch->tremolo_pos = 0;
        break;
    case 0x1:
        if (param) ch->porta_up_speed = xm ? param * 8 : param;
        break;
    case 0x2:
        if (param) ch->porta_down_speed = xm ? param * 8 : param;
        break;
    case 0xE:
        switch (x) {
        case 0x1:
            if (!xm) ch->porta_up_speed = y;
            break;
        case 0x2:
            if (!xm) ch->porta_down_speed = y;
            break;
        case 0x6: pattern_loop(song, y); break;
        case 0x8:
            if (xm) modplay_channel_pan[c] = float(y) * 0.0625f;
            break;
        case 0xA: ch->fine_volume_slide = y; break;
        case 0xB: ch->fine_volume_slide = -y; break;
        case 0xC: ch->cut_tick = y; break;
        case 0xE:
            // The first channel to ask for a delay wins; a later one in the same row does not
            // replace it.
            if (modplay_pattern_delay == 0) modplay_pattern_delay = y;
            break;
        default: break;
        }
        break;
    case 0x6: ch->volume_slide = modplay_slide(param); break;
    default: break;
    }
}

// Moves the play position after the channels have been rendered, so a change made here is first
// heard on the next tick.
static void row_end(const ModuleSong *song) {
    modplay_tick++;
    if (modplay_tick < modplay_speed) return;
    // The tick is not reset here, so the row is held without running its tick 0 work again. At
    // speed 6 with a delay of 2, the row ends after 8 ticks.
    if (modplay_pattern_delay > 0) {
        modplay_pattern_delay--;
        return;
    }
    bool any_break = false;
    for (int c = 0; c < song->channels; c++) {
        if (modplay_cells[c].effect != 0xD) continue;
        modplay_row = modplay_cells[c].param;
        advance_order(song);
        any_break = true;
    }
    modplay_tick = 0;
    if (!any_break) modplay_row++;
    // Tested against the pattern of the order now selected, which a break may just have changed.
    // In a 64-row pattern, row 64 moves on to row 0 of the next order; a break to a row the new
    // pattern lacks moves on in the same way.
    if (modplay_row > current_pattern_rows(song) - 1) {
        advance_order(song);
        modplay_row = 0;
        modplay_loop_row = 0;
    }
}

// One tick of either player: the row's cells, the row start on tick 0, the
// channel ticks with their rendering, then the row end.
static void play_tick(ModuleSong *song, void (*channel_tick)(ModuleSong *, int32_t)) {
    modplay_read_row(song);
    if (modplay_tick == 0)
        for (int c = 0; c < song->channels; c++) row_start(song, c);
    // The buffers hold a fixed number of frames; a tick that would not fit is
    // left silent instead of written past them.
    bool fits = modplay_render_offset + modplay_tick_length <= MODPLAY_BUFFER_FRAMES;
    for (int c = 0; c < song->channels; c++) {
        if (modplay_ticks_left > 0 && fits)
            channel_tick(song, c);
        else if (fits)
            modplay_render_silence(c);
    }
    // music_mix_block grants one tick before each call, and a tempo change in the row start may
    // have recomputed the count.
    if (modplay_ticks_left > 0) modplay_ticks_left--;
    row_end(song);
    modplay_render_offset += modplay_tick_length;
}

int32_t modplay_tick_effects(ModuleChannel *ch, const PatternCell &cell, const ModplayPeriodScale &scale) {
    int32_t eff = cell.effect, param = cell.param, x = param >> 4, y = param & 15;
    bool tick0 = modplay_tick == 0;
    // Fine slides act once a row, on tick 0. With the MOD scale a parameter of 3 moves the period
    // by 6. A smaller period is a higher pitch, so sliding up subtracts.
    if (eff == 0xE && x == 0x1) {
        if (tick0) ch->period -= scale.fine_slide * y;
        ch->period = std::max(ch->period, scale.slide_up_limit);
    } else if (eff == 0xE && x == 0x2) {
        if (tick0) ch->period += scale.fine_slide * y;
        ch->period = std::min(ch->period, scale.slide_down_limit);
    }
    // Taken before the plain slides and tone portamento below, so their step on this tick is heard
    // from the next tick on.
    ch->output_period = ch->period;
    if (eff == 0xC) ch->volume = param;
    if (eff == 0xA) ch->volume_slide = modplay_slide(param);
    if (eff == 4 || eff == 6) {
        // Vibrato bends only the output period, leaving the note's own period as the centre. For
        // MOD at the peak with depth 8: 255 * 8 / 256 = 7, times 2 gives 14 units.
        int32_t d = modplay_wave(ch->vibrato_pos) * ch->vibrato_depth / scale.vibrato_divisor;
        ch->output_period = ch->period + scale.vibrato_scale * d;
        ch->vibrato_pos = (ch->vibrato_pos + ch->vibrato_speed) & 63;  // the wave repeats every 64
    }
    if (eff == 1) {
        // Plain slides skip tick 0, so at speed 6 they make five steps a row.
        if (!tick0) ch->period -= scale.slide * ch->porta_up_speed;
        ch->period = std::max(ch->period, scale.slide_up_limit);
    } else if (eff == 2) {
        if (!tick0) ch->period += scale.slide * ch->porta_down_speed;
        ch->period = std::min(ch->period, scale.slide_down_limit);
    }
    // Steps towards the target without passing it. With slide 2 and speed 3, a period of 100
    // heading for 90 goes to 94, then to 90 and stays there.
    if ((eff == 3 || eff == 5) && !tick0) {
        if (ch->period < ch->porta_target)
            ch->period = std::min(ch->period + scale.slide * ch->porta_speed, ch->porta_target);
        else if (ch->period > ch->porta_target)
            ch->period = std::max(ch->period - scale.slide * ch->porta_speed, ch->porta_target);
    }
    int32_t t = 0;
    if (eff == 7) {
        // Returned instead of added to ch->volume, so the wobble does not build up from tick to
        // tick. At the peak with depth 4 it is 255 * 4 / 64 = 15.
        t = modplay_wave(ch->tremolo_pos) * ch->tremolo_depth / 64;
        ch->tremolo_pos = (ch->tremolo_pos + ch->tremolo_speed) & 63;
    }
    // Tick 0 takes the fine slide, the later ticks the plain one: a slide of 2 at speed 6 adds 10
    // over the row.
    ch->volume += tick0 ? ch->fine_volume_slide : ch->volume_slide;
    // A set volume of 64 also ends up as 63 here.
    ch->volume = std::clamp(ch->volume, 0, 63);
    return t;
}

// ---------------------------------------------------------------------------
// MOD channel tick and rendering

static const ModplayPeriodScale kModScale = {2, 2, 256, 2, MODPLAY_MOD_SLIDE_UP, MODPLAY_MOD_SLIDE_DOWN};

// The runs and the frame-by-frame path split the work as in the XM renderer.
void modplay_render_mod_channel(ModuleChannel *ch, const ModuleSample *s, float amplitude, float pan, float step,
                                int16_t *out, int32_t frames) {
    const int16_t *d = s->data.data();
    const int32_t length = s->length;
    float pos = ch->position;
    int32_t k = 0;
    // A loop length of 0 or 2 marks a sample without a loop.
    if (s->loop_length != 0 && s->loop_length != 2) {
        const int32_t start = s->loop_start, len = s->loop_length, end = start + len;
        // Fetches the value at i and the one that follows it in playing order. For a loop from 100
        // to 150, index 149 is paired with 100, so the seam joins up. An index at or past the loop
        // end is refused.
        auto lane = [&](int32_t i, int32_t *a, int32_t *b) {
            if (i >= end) return false;
            int32_t j = i + 1;
            if (j == end) j = start;
            if (j >= length) j = length - 1;
            *a = d[i];
            *b = d[j];
            return true;
        };
        pos = modplay_render_loop(pos, step, k, frames, amplitude, pan, d, {std::min(end, length)}, start, len, lane,
                                  out);
    } else {
        // The last index, `length`, reads the first of the spare zeros after the data.
        if (!modplay_render_to_end(&pos, step, k, frames, amplitude, pan, d, length, length, out)) ch->period = 0;
    }
    ch->position = pos;
}

static int32_t mod_table_period(int32_t row, int32_t note) {
    // The clamp matters for arpeggio, which adds up to 15 to the row: row 8 shifted by 12 reads
    // row 15.
    return modplay_period_table[std::clamp(row, 0, 15)][std::clamp(note, 0, 119)];
}

// Handles a cell with a note or a sample on tick 0. A tone portamento only gets a new target and
// keeps the sounding position and period; other cells load the period directly.
static void mod_trigger(ModuleSong *song, ModuleChannel *ch, const PatternCell &cell) {
    int32_t eff = cell.effect, param = cell.param;
    bool porta = eff == 3 || eff == 5;
    ch->volume_slide = 0;
    if (cell.sample) ch->instrument = cell.sample;
    if (!porta && modplay_pattern_delay == 0) ch->position = 0.0f;
    ch->vibrato_speed = 0;
    ch->vibrato_depth = 0;
    ch->vibrato_pos = 0;
    if (cell.sample && eff != 5 && eff != 6 && modplay_pattern_delay == 0)
        ch->volume = song->mod_samples[cell.sample].volume;
    if (eff == 0xC) ch->volume = param;
    // No sample has been named on this channel yet, so there is no finetune to look up and the
    // period stays as it was.
    if (ch->instrument <= 0) return;
    // The sample's finetune runs from -8 to 7, the table rows from 0 to 15: -1 becomes row 7.
    ch->finetune = song->mod_samples[ch->instrument].finetune + 8;
    if (cell.note != -1) ch->note = cell.note;
    int32_t period = mod_table_period(ch->finetune, ch->note);
    if (porta) {
        ch->porta_target = period;
        if (eff == 3 && param) ch->porta_speed = param;
        if (eff == 5) ch->volume_slide = modplay_slide(param);
    } else {
        ch->period = period;
    }
}

// Order matters here: the trigger comes first, then cut and delay, then the shared effects, and
// last the rendering with the period and volume they leave behind.
static void mod_channel_tick(ModuleSong *song, int32_t c) {
    ModuleChannel *ch = &modplay_channels[c];
    const PatternCell &cell = modplay_cells[c];
    int32_t eff = cell.effect, param = cell.param, x = param >> 4, y = param & 15;
    bool tick0 = modplay_tick == 0;
    if (tick0) {
        if (cell.note == -1 && cell.sample == 0) {
            if (eff == 3 && param) ch->porta_speed = param;
            if (eff == 5) ch->volume_slide = modplay_slide(param);
        } else {
            mod_trigger(song, ch, cell);
        }
        // Must follow mod_trigger, which may set the position to 0. Parameter 0x10 starts 4096
        // samples in.
        if (eff == 9) ch->position = float(param * 256);
    }
    if (ch->cut_tick != -1 && ch->cut_tick == modplay_tick) {
        ch->volume = 0;
        ch->cut_tick = -1;
    }
    // The trigger has already loaded the new note, so its state is put aside on tick 0 and brought
    // back on tick y. With y = 3, ticks 0 to 2 are silent and the note starts on tick 3. With y =
    // 0 both steps happen on the same tick.
    if (eff == 0xE && x == 0xD) {
        if (tick0) {
            ch->saved_volume = ch->volume;
            ch->saved_position = ch->position;
            ch->saved_period = ch->period;
            ch->volume = 0;
            ch->delay_tick = y;
        }
        if (modplay_tick == ch->delay_tick) {
            ch->volume = ch->saved_volume;
            ch->position = ch->saved_position;
            ch->period = ch->saved_period;
            ch->delay_tick = -1;
        }
    }
    ModuleSample *sample = &song->mod_samples[std::clamp(ch->instrument, 0, MODULE_MOD_SAMPLES)];
    // Returning here also skips the shared effects, so slides and waves stand still while nothing
    // plays.
    if (ch->period == 0 || ch->instrument == 0 || sample->data.empty()) {
        modplay_render_silence(c);
        return;
    }
    // Reads the digit as signed, so 15 means -1. It is written to the song's sample and therefore
    // affects later notes on every channel; the current note keeps the finetune copied when it was
    // triggered.
    if (eff == 0xE && x == 0x5) sample->finetune = y < 8 ? y : y - 16;
    int32_t t = modplay_tick_effects(ch, cell, kModScale);
    // Arpeggio moves the table row (the finetune) by x or y.
    if (eff == 0 && param != 0) {
        int32_t shift = ch->arpeggio_step == 0 ? 0 : ch->arpeggio_step == 1 ? ch->arpeggio_x : ch->arpeggio_y;
        ch->period = ch->output_period = mod_table_period(ch->finetune + shift, ch->note);
        // Successive ticks play the base note, then the x shift, then the y shift, and start over.
        ch->arpeggio_step = (ch->arpeggio_step + 1) % 3;
    }

    // Vibrato on the smallest periods can reach zero or below; the period is
    // held at 1 there rather than dividing by it.
    int32_t output_period = std::max(ch->output_period, 1);
    // Source samples per output frame. Period 856 gives 14318181 / 1712, about 8363 samples a
    // second; the rate times the length is about 44100 frames a second, so the step is about 0.19.
    float step = 14318181.0f / (2.0f * float(output_period)) / modplay_tick_rate / float(modplay_tick_length);
    int32_t v = std::clamp(ch->volume + t, 0, 63);
    // The master level scales the volume after tremolo and truncates it: 63 at level 0.5 gives 31,
    // an amplitude of 31 / 64.
    v = int32_t(float(v) * music_level);
    v = v >= 64 ? 63 : v < 0 ? 0 : v;
    float amplitude = float(v) / 64.0f;
    if (modplay_tick < ch->delay_tick) {
        modplay_render_silence(c);
        return;
    }
    modplay_render_mod_channel(ch, sample, amplitude, modplay_channel_pan[c], step,
                               modplay_channel_buffers[c] + 2 * modplay_render_offset, modplay_tick_length);
}

void modplay_tick_mod(ModuleSong *song) { play_tick(song, mod_channel_tick); }
void modplay_tick_xm(ModuleSong *song) { play_tick(song, modplay_channel_tick_xm); }

// ---------------------------------------------------------------------------
// Master level, song switch and block mixing

void modplay_step_master_level() {
    // Mode 1 fades out and 2 fades in, one step per tick; 3 and 4 jump to silence and to full
    // level. Any other value leaves the level alone apart from the cap.
    int32_t mode = music_fade_mode.load(std::memory_order_relaxed);
    bool done = false;
    switch (mode) {
    case 1:
        music_level -= music_fade_step;
        // Ten steps of 0.1 leave a rounding residue; it counts as the end.
        if (music_level < 1e-4f) {
            music_level = 0.0f;
            done = true;
        }
        break;
    case 2:
        music_level += music_fade_step;
        if (music_level > 1.0f - 1e-4f) {
            music_level = 1.0f;
            done = true;
        }
        break;
    case 3:
        music_level = 0.0f;
        done = true;
        break;
    case 4:
        music_level = 1.0f;
        done = true;
        break;
    default: break;
    }
    // Only a finished fade is turned off: a mode the main thread stored
    // meanwhile is kept.
    if (done) music_fade_mode.compare_exchange_strong(mode, -1);
    // The cap is written into the level itself, so lowering it takes effect on the next tick.
    // Raising it does not bring the level back up; that takes mode 2 or 4.
    music_level = std::min(music_level, music_level_cap.load(std::memory_order_relaxed));
}

// A MOD starts at 6 ticks a row and 50 ticks a second, an XM at the values in its file. A null
// song gets the MOD values.
static void start_song_timing(const ModuleSong *song) {
    modplay_speed = 6;
    modplay_tick_rate = 50.0f;
    modplay_tick_length = 882;
    if (song && song->type == MODULE_XM) {
        modplay_speed = song->default_tempo;
        modplay_set_tempo(song->default_bpm);
    }
    modplay_ticks_left = (MODPLAY_BUFFER_FRAMES - modplay_render_offset) / modplay_tick_length;
}

// Back to the first row of the first order, with no loop or delay pending.
static void rewind_song() {
    music_song_ended = 0;
    modplay_order = 0;
    modplay_row = 0;
    modplay_tick = 0;
    modplay_loop_row = 0;
    modplay_loop_count = 0;
    modplay_pattern_delay = 0;
}

static void restart_song(int32_t index) {
    // Must be read before music_current changes, as it decides which channel buffers need clearing
    // below. modplay_render_offset is left alone, so frames already rendered from the old song are
    // still heard before the new one.
    int32_t old_channels = music_current ? music_current->channels : 0;
    modplay_reset_channels();
    music_current_index = index;
    music_current = music_modules[index];
    rewind_song();
    start_song_timing(music_current);
    // Channels the previous song did not have hold stale frames before the switch.
    for (int c = old_channels; c < music_current->channels; c++)
        modplay_fill(modplay_channel_buffers[c], 0, size_t(modplay_render_offset) * 4);
}

static void song_switch() {
    if (music_loaded != 1 || music_module_count <= 0) return;
    // The exchange takes the request and clears it in one step, so a request stored by the main
    // thread in between cannot be lost. It goes ahead of the end-of-song handling.
    int32_t selected = music_selected.exchange(-1);
    if (selected != -1) {
        // An index that names no loaded song is ignored.
        if (selected >= 0 && selected < music_module_count) restart_song(selected);
        return;
    }
    if (music_song_ended == 1) {
        int32_t index = music_current_index;
        // Without repeat the list goes round: after index 2 of 3 songs comes index 0. restart_song
        // also clears the ended flag, so this happens once per ending.
        if (music_repeat.load(std::memory_order_relaxed) != 1) index = (index + 1) % music_module_count;
        restart_song(std::clamp(index, 0, music_module_count - 1));
    }
}

// Adds one channel into the block, the sum held at -32767..32767 after every
// channel. The clip table gives that bound by a lookup; with SSE2 a saturating
// add followed by a floor at -32767 gives the same values eight at a time.
// The first channel starts from a sum of 0.
static void mix_channel(int16_t *out, const int16_t *in, int32_t values, bool first) {
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128i floor = _mm_set1_epi16(-32767);
    for (; k + 8 <= values; k += 8) {
        __m128i acc = first ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + k));
        __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_max_epi16(_mm_adds_epi16(acc, add), floor));
    }
#endif
    // Points at the middle of the table so that negative sums can be used as an index. This loop
    // also handles the values left over after the groups of eight.
    const int16_t *clip = modplay_clip_table + 65536;
    for (; k < values; k++) out[k] = clip[(first ? 0 : out[k]) + in[k]];
}

int16_t *music_mix_block(int32_t frames) {
    // There is no block before modplay_player_start or after modplay_player_stop, so the caller
    // must expect null.
    if (!music_output_block) return nullptr;
    frames = std::clamp(frames, 0, MUSIC_BLOCK_FRAMES);
    if (!music_current || !modplay_clip_table) {
        modplay_fill(music_output_block, 0, size_t(frames) * 4);
        return music_output_block;
    }
    // Whole ticks are rendered, so the last one usually overshoots. With 300 frames kept over and
    // 1000 wanted, one tick of 882 makes 1182, and 182 stay for the next call.
    while (modplay_render_offset < frames) {
        modplay_step_master_level();
        modplay_ticks_left = 1;
        if (music_current->type == MODULE_MOD)
            modplay_tick_mod(music_current);
        else
            modplay_tick_xm(music_current);
        // Switching between ticks means no tick mixes two songs. It can change music_current,
        // which is why the channel count is read only after the loop.
        song_switch();
    }
    int32_t channels = music_current->channels;
    int32_t values = 2 * frames;
    int16_t *out = music_output_block;
    // With no channels nothing below would overwrite the previous block.
    if (channels == 0) modplay_fill(out, 0, size_t(values) * 2);
    for (int c = 0; c < channels; c++) mix_channel(out, modplay_channel_buffers[c], values, c == 0);
    int32_t rest = modplay_render_offset - frames;
    // Moves the overshoot to the front of each buffer for the next block. The two ranges may
    // overlap, hence memmove.
    for (int c = 0; c < channels; c++)
        memmove(modplay_channel_buffers[c], modplay_channel_buffers[c] + values, size_t(rest) * 4);
    modplay_render_offset = rest;
    return music_output_block;
}

// ---------------------------------------------------------------------------
// Player start and stop

void modplay_player_start() {
    // Comes first because start_song_timing works out the tick allowance from it.
    modplay_render_offset = 0;
    modplay_build_period_table();
    modplay_build_clip_table();
    if (!music_output_block) music_output_block = new int16_t[2 * MUSIC_BLOCK_FRAMES];
    modplay_fill(music_output_block, 0, sizeof(int16_t) * 2 * MUSIC_BLOCK_FRAMES);
    modplay_reset_channels();
    for (auto &buffer : modplay_channel_buffers) {
        // Buffers that already exist are reused, so starting twice does not leak. New ones hold
        // arbitrary values until the fill below.
        if (!buffer) buffer = new int16_t[2 * MODPLAY_BUFFER_FRAMES + MODPLAY_BUFFER_SPARE];
        modplay_fill(buffer, 0, sizeof(int16_t) * (2 * MODPLAY_BUFFER_FRAMES + MODPLAY_BUFFER_SPARE));
    }
    start_song_timing(music_current);
    // Replaces the allowance start_song_timing has just computed; music_mix_block grants ticks one
    // at a time.
    modplay_ticks_left = 0;
    rewind_song();
    music_selected.store(-1);
}

void modplay_player_stop() {
    // Must not run while another thread is in music_mix_block, which uses the table and buffers
    // freed here. Setting the pointers to null makes a later mix return null and a later start
    // allocate again.
    modplay_free_clip_table();
    delete[] music_output_block;
    music_output_block = nullptr;
    for (auto &buffer : modplay_channel_buffers) {
        delete[] buffer;
        buffer = nullptr;
    }
}
