// Tracker modules in memory: the MOD and XM readers, the list of loaded songs,
// the note-to-period tables and the mixer's clipping table.
//
// Module files are outside input. The readers check every count, index and
// length against the file and against the fixed tables below, so a loaded
// song can be played without any further bounds checks on its structure;
// a file that cannot be made safe is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int MODULE_MAX_CHANNELS = 32;
constexpr int MODULE_MAX_ORDERS = 256;
constexpr int MODULE_MAX_INSTRUMENTS = 128;  // XM instruments 1..128
constexpr int MODULE_MOD_SAMPLES = 31;       // MOD samples 1..31
constexpr int MODULE_NOTE_SAMPLES = 120;
constexpr int MODULE_ENVELOPE_POINTS = 12;
constexpr int MODULE_XM_KEY_OFF = 97;
constexpr int MODULE_MOD_SPARE_SAMPLES = 10;  // zeros after MOD sample data
constexpr int MUSIC_MODULE_CAPACITY = 32;

enum ModuleType : int32_t { MODULE_MOD = 0, MODULE_XM = 1 };

struct PatternCell {
    int16_t note = -1;           // MOD: period-table entry 0..107; XM: note byte 0..97; -1 none
    uint8_t finetune_row = 0;    // MOD: 8 when a note was recognised
    uint8_t sample = 0;          // MOD sample 1..31 or XM instrument 1..128, 0 none
    int16_t period = 0;          // MOD: raw 12-bit Amiga period
    uint8_t volume = 0;          // XM volume column, 0 none
    uint8_t effect = 0;          // 0..15 (MOD) or 0..35 (XM)
    uint8_t param = 0;
    uint8_t spare = 0;
};

struct ModulePattern {
    // One array of `rows` cells per channel the song has; empty for the others.
    std::vector<PatternCell> cells[MODULE_MAX_CHANNELS];
    int32_t rows = 0;
};

struct ModuleSample {
    char name[22] = {};
    int32_t length = 0;          // in samples
    int32_t finetune = 0;        // MOD -8..7, XM -128..127
    int32_t volume = 0;          // 0..64
    int32_t loop_start = 0;      // in samples; always inside the data
    int32_t loop_length = 0;     // loop_start + loop_length <= length
    int32_t relative_note = 0;   // XM
    int32_t loop_type = 0;       // XM: 0 none, 1 forward, 2 ping-pong
    int32_t panning = 0;         // XM 0..255
    std::vector<int16_t> data;   // empty for an empty sample; MOD adds 10 zeros
    int32_t is_16bit = 0;
};

struct EnvelopePoint {
    uint16_t x = 0;  // ticks
    int16_t y = 0;   // 0..64
};

struct ModuleInstrument {
    char name[22] = {};
    int32_t sample_count = 0;
    int32_t note_samples[MODULE_NOTE_SAMPLES] = {};
    EnvelopePoint volume_envelope[MODULE_ENVELOPE_POINTS] = {};
    EnvelopePoint panning_envelope[MODULE_ENVELOPE_POINTS] = {};
    int32_t panning_points = 0;
    int32_t volume_points = 0;
    int32_t volume_sustain = 0;
    int32_t volume_loop_start = 0;
    int32_t volume_loop_end = 0;
    int32_t panning_sustain = 0;
    int32_t panning_loop_start = 0;
    int32_t panning_loop_end = 0;
    int32_t volume_type = 0;     // bits: 1 on, 2 sustain, 4 loop
    int32_t panning_type = 0;
    int32_t vibrato_type = 0;
    int32_t vibrato_depth = 0;
    int32_t vibrato_sweep = 0;
    int32_t vibrato_rate = 0;
    int32_t fadeout = 0;
    std::vector<ModuleSample> samples;  // sample_count records
};

struct ModuleSong {
    int32_t type = MODULE_MOD;
    int32_t channels = 0;                      // 1..32
    int32_t orders[MODULE_MAX_ORDERS] = {};
    int32_t pattern_count = 0;
    std::vector<ModulePattern> patterns;
    int32_t song_length = 0;                   // 1..256
    char name[20] = {};
    ModuleInstrument instruments[MODULE_MAX_INSTRUMENTS + 1];  // index 0 stays empty
    int32_t instrument_count = 0;
    int32_t linear_frequency = 0;
    ModuleSample mod_samples[MODULE_MOD_SAMPLES + 1];           // index 0 stays empty
    int32_t restart = 0;
    int32_t default_bpm = 125;
    int32_t default_tempo = 6;
};

// The list of loaded songs. Built and emptied on the main thread while the
// player is stopped; the mixer only reads it.
extern ModuleSong *music_modules[MUSIC_MODULE_CAPACITY];
extern int32_t music_module_count;
extern int32_t music_current_index;
extern ModuleSong *music_current;
extern int32_t music_loaded;
extern int32_t music_song_ended;

// Index -8..96 of the base periods is element index + 8.
constexpr int MODPLAY_PERIOD_BASE_SIZE = 105;
extern const int32_t modplay_period_base[MODPLAY_PERIOD_BASE_SIZE];
extern int32_t modplay_period_table[16][120];
constexpr int MODPLAY_CLIP_TABLE_SIZE = 131071;
extern int16_t *modplay_clip_table;

// Empties the song list (freeing songs still in it) and rebuilds the period
// table. While the player's threads run (music_songs_in_use) both are theirs
// and stay as they are.
void music_reset();
// Loads a MOD or XM file into a new list entry; returns its index, or -1 when
// the file cannot be read, is malformed, the list is full, or the player's
// threads still run.
int32_t music_load(const char *path);
// Frees every song of the list and empties it.
void music_free_modules();

bool modplay_is_xm(const char *path);
int32_t modplay_new_mod(const char *path);
int32_t modplay_new_xm(const char *path);
// Fill song from a file or from bytes in memory; false for an unreadable or
// malformed file (the song is then left partly filled and must be freed).
bool modplay_read_mod(const char *path, ModuleSong *song);
bool modplay_read_xm(const char *path, ModuleSong *song);
bool modplay_parse_mod(const uint8_t *bytes, size_t size, ModuleSong *song);
bool modplay_parse_xm(const uint8_t *bytes, size_t size, ModuleSong *song);
void modplay_free_module(ModuleSong *song);

// Period of note (0..119, clamped) with finetune in 1/128 semitone (-128..127).
int32_t modplay_note_period(int32_t note, int32_t finetune);
void modplay_build_period_table();
float modplay_period_frequency(int32_t period);
void modplay_build_clip_table();
void modplay_free_clip_table();
void modplay_fill(void *buffer, uint8_t byte, size_t count);
