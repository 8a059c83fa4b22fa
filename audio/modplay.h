// The module player: plays the current song tick by tick, renders every
// channel into its own stereo buffer and mixes the channels into blocks of
// music for the music ring. Everything here runs on the music mixer thread;
// the main thread only stores the atomic control values at the bottom.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/module_file.h"
#include "audio/stream_ring.h"   // MUSIC_BLOCK_FRAMES
constexpr int MODPLAY_BUFFER_FRAMES = 15435;   // frames a channel buffer holds
constexpr int MODPLAY_BUFFER_SPARE = 1024;     // int16 values after them
constexpr int32_t MODPLAY_MOD_SLIDE_UP = 233;  // MOD period limits of the slides
constexpr int32_t MODPLAY_MOD_SLIDE_DOWN = 14919;

struct ModuleChannel {
    int32_t period = 0;          // 0 means silent
    int32_t output_period = 0;   // after vibrato and arpeggio
    int32_t tremolo_depth = 0;
    int32_t tremolo_speed = 0;
    int32_t instrument = 0;      // MOD sample or XM instrument of the note, 0 none
    float position = 0.0f;       // in samples
    int32_t volume = 0;          // 0..63
    int32_t volume_slide = 0;
    int32_t cut_tick = -1;
    int32_t note = 0;            // MOD table entry; XM note plus relative note
    int32_t finetune = 0;        // MOD table row; XM sample finetune
    int32_t fine_volume_slide = 0;
    int32_t vibrato_depth = 0;
    int32_t vibrato_speed = 0;
    int32_t delay_tick = -1;
    int32_t arpeggio_step = 0;
    int32_t arpeggio_x = 0;
    int32_t arpeggio_y = 0;
    int32_t porta_up_speed = 0;
    int32_t porta_down_speed = 0;
    int32_t vibrato_pos = 0;
    int32_t tremolo_pos = 0;
    int32_t saved_volume = 0;
    float saved_position = 0.0f;
    int32_t saved_period = 0;
    int32_t porta_speed = 0;
    int32_t porta_target = 0;
    int32_t fade = 0;            // XM: 65536 = full
    int32_t fade_step = 0;
    int32_t sample_index = 0;
    int32_t volume_env_tick = 0;
    int32_t panning_env_tick = 0;
};

extern ModuleChannel modplay_channels[MODULE_MAX_CHANNELS];
extern PatternCell modplay_cells[MODULE_MAX_CHANNELS];  // cells of the row being played

extern int32_t modplay_order;
extern int32_t modplay_row;
extern int32_t modplay_tick;
extern int32_t modplay_speed;
extern int32_t modplay_loop_row;
extern int32_t modplay_loop_count;
extern int32_t modplay_pattern_delay;
extern float modplay_tick_rate;
extern int32_t modplay_tick_length;
extern int32_t modplay_render_offset;
extern int32_t modplay_ticks_left;
extern float modplay_channel_pan[MODULE_MAX_CHANNELS];
extern int16_t *modplay_channel_buffers[MODULE_MAX_CHANNELS];
extern int16_t *music_output_block;
extern const int32_t modplay_sine_table[32];

// Master level: music_level belongs to the mixer; the rest is set by the main thread.
extern float music_level;
extern const float music_fade_step;
extern std::atomic<float> music_level_cap;
extern std::atomic<int32_t> music_fade_mode;
extern std::atomic<int32_t> music_selected;
extern std::atomic<int32_t> music_repeat;

// Renders ticks until frames (at most MUSIC_BLOCK_FRAMES) are ready and mixes
// them into music_output_block, which it returns.
int16_t *music_mix_block(int32_t frames);
void modplay_tick_mod(ModuleSong *song);
void modplay_tick_xm(ModuleSong *song);
void modplay_reset_channels();

// Renders frames of a MOD channel from sample into out (interleaved stereo),
// advancing its position; a note that runs off an unlooped sample ends.
void modplay_render_mod_channel(ModuleChannel *ch, const ModuleSample *sample, float amplitude, float pan,
                                float step, int16_t *out, int32_t frames);

// The player part of starting and stopping the music: tables, buffers and the
// play position of music_current. The music threads are built on these.
void modplay_player_start();
void modplay_player_stop();

// Shared by the MOD and XM ticks.
// One tick's step of the master level's fade, then the cap.
void modplay_step_master_level();
int32_t modplay_wave(int32_t phase);
int32_t modplay_slide(int32_t param);
void modplay_read_row(const ModuleSong *song);
void modplay_render_silence(int32_t channel);
void modplay_set_tempo(int32_t bpm);

// How a format's periods move under the pitch effects: MOD periods are Amiga
// periods, XM periods are four times finer (and its portamento speeds are
// scaled when they are read).
struct ModplayPeriodScale {
    int32_t fine_slide;       // period units per step of a fine slide (E1, E2)
    int32_t slide;            // period units per speed step of a slide or tone portamento
    int32_t vibrato_divisor;  // wave times depth is divided by this ...
    int32_t vibrato_scale;    // ... and the result multiplied by this
    int32_t slide_up_limit;   // the smallest period a slide reaches
    int32_t slide_down_limit; // the largest
};

// The per-tick effects both formats share, on a channel that plays: fine and
// plain slides, tone portamento, vibrato, volume set and slides and tremolo.
// Sets the output period (before arpeggio, which each format does its own
// way) and returns the tremolo offset to add to the volume.
int32_t modplay_tick_effects(ModuleChannel *ch, const PatternCell &cell, const ModplayPeriodScale &scale);
