// The music: the menu's Ogg Vorbis phrase, synthesised and seamless when it
// loops, and the first level's XM module with its instruments made here.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"
#include "tools/writers/module_writer.h"
#include "tools/writers/ogg_writer.h"

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kRate = 44100;  // the menu stream plays 44100 Hz stereo only

// Frequency of a MIDI note number (69 = A 440).
double note_hz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Four chords of two seconds each (A minor, F, C, G), as MIDI notes.
const int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};

// Adds a plucked note (a few decaying harmonics) into a circular buffer, so
// its tail past the end of the phrase sounds at its start when it loops.
void add_pluck(std::vector<float> *mix, int frames, int start, double hz, float level, float pan) {
    const int length = kRate * 3 / 2;
    for (int i = 0; i < length; i++) {
        const double t = (double)i / kRate;
        const double attack = std::min(1.0, t * 200.0);
        const double v = attack * std::exp(-t * 3.0) *
                         (std::sin(2 * kPi * hz * t) + 0.4 * std::sin(4 * kPi * hz * t) * std::exp(-t * 4.0) +
                          0.15 * std::sin(6 * kPi * hz * t) * std::exp(-t * 6.0));
        const size_t at = (size_t)((start + i) % frames) * 2;
        (*mix)[at] += (float)(v * level * (1.0f - pan));
        (*mix)[at + 1] += (float)(v * level * pan);
    }
}

// The menu phrase: a soft pad on the four chords with raised-cosine windows
// that overlap around the loop point, and an arpeggio of plucks over it.
std::vector<float> menu_phrase() {
    const int chord_frames = kRate * 2, frames = chord_frames * 4;
    std::vector<float> mix((size_t)frames * 2, 0.0f);
    for (int i = 0; i < frames; i++) {
        const double t = (double)i / kRate;
        double left = 0.0, right = 0.0;
        for (int c = 0; c < 4; c++) {
            // Window of chord c: centred on its slot, two slots wide, circular.
            double phase = (double)(i - c * chord_frames - chord_frames / 2) / chord_frames;
            phase -= 4.0 * std::floor(phase / 4.0 + 0.5);
            if (std::fabs(phase) >= 1.0) continue;
            const double w = 0.5 + 0.5 * std::cos(kPi * phase);
            for (int n = 0; n < 3; n++) {
                const double hz = note_hz(kChords[c][n]);
                // A whole number of cycles per phrase keeps every partial seamless.
                const double cycles = std::round(hz * frames / kRate);
                const double s = std::sin(2 * kPi * cycles * i / frames);
                const double wobble = 0.5 + 0.5 * std::sin(2 * kPi * (n + 1) * t / 8.0);
                left += w * s * (0.6 + 0.4 * wobble);
                right += w * s * (1.0 - 0.4 * wobble);
            }
        }
        mix[(size_t)i * 2] = (float)(left * 0.06);
        mix[(size_t)i * 2 + 1] = (float)(right * 0.06);
    }
    const int order[8] = {0, 1, 2, 1, 0, 2, 1, 2};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 8; k++) {
            const int midi = kChords[c][order[k]] + 12 + (k == 4 ? 12 : 0);
            add_pluck(&mix, frames, c * chord_frames + k * chord_frames / 8, note_hz(midi), 0.16f,
                      0.3f + 0.4f * (float)(k % 2));
        }
    return mix;
}

void write_menu_music(SampleOutput *out) {
    // The encoder writes the file itself: the folders are made first.
    if (!sample_write_bytes(out, kSampleMenuMusic, "", 0)) return;
    if (!write_ogg(sample_path(out, kSampleMenuMusic), menu_phrase(), 2, kRate)) {
        fprintf(stderr, "make_sample_data: cannot encode %s (Debian: libvorbisenc2)\n", kSampleMenuMusic);
        out->ok = false;
    }
}

// ---------------------------------------------------------------------------
// The level's module

using modwriter::XmCell;
using modwriter::XmInstrument;
using modwriter::XmPattern;
using modwriter::XmSample;
using modwriter::XmSong;

// A looped single-cycle wave of 32 samples repeated 8 times: 32 samples per
// cycle sound C-4 (note 49) at middle C.
XmInstrument wave_instrument(const char *name, double (*wave)(double), std::vector<std::pair<int, int>> envelope,
                             int volume) {
    XmSample s;
    s.name = name;
    for (int i = 0; i < 256; i++) s.data.push_back((int)std::lround(100.0 * wave((i % 32) / 32.0)));
    s.loop_type = 1;
    s.loop_start = 0;
    s.loop_length = 256;
    s.volume = volume;
    XmInstrument inst;
    inst.name = name;
    inst.samples.push_back(s);
    inst.note_samples.assign(96, 0);
    inst.volume.points = envelope;
    inst.volume.type = 1;
    inst.fadeout = 256;
    return inst;
}

double triangle(double p) {
    return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
}

double soft_square(double p) {
    return std::tanh(3.0 * std::sin(2 * kPi * p)) * 0.8;
}

// A short noise burst for the beat, not looped.
XmInstrument drum_instrument() {
    XmSample s;
    s.name = "drum";
    SampleRandom random(91);
    for (int i = 0; i < 3000; i++) {
        const double decay = std::exp(-i / 500.0);
        const double thump = std::sin(2 * kPi * i * 60.0 / 8363.0 * std::exp(-i / 2000.0));
        s.data.push_back((int)std::lround(110.0 * decay * (0.6 * thump + 0.4 * random.range(-1.0f, 1.0f))));
    }
    s.volume = 48;
    XmInstrument inst;
    inst.name = "drum";
    inst.samples.push_back(s);
    inst.note_samples.assign(96, 0);
    return inst;
}

// XM note byte of a MIDI note (C-4 = 49 = MIDI 60).
int xm_note(int midi) {
    return midi - 11;
}

void set_cell(XmPattern *p, int channels, int row, int channel, int note, int instrument, int volume = 0) {
    XmCell &c = p->cells[(size_t)(row * channels + channel)];
    c.note = note;
    c.instrument = instrument;
    c.volume = volume ? 0x10 + volume : 0;
}

// One pattern: bass, arpeggio, melody (or none) and drums over the chords.
XmPattern pattern(const int *melody) {
    const int channels = 4;
    XmPattern p;
    p.rows = 64;
    p.cells.resize(64 * channels);
    const int arpeggio[4] = {0, 1, 2, 1};
    for (int c = 0; c < 4; c++) {
        const int row = c * 16;
        set_cell(&p, channels, row, 0, xm_note(kChords[c][0] - 12), 1, 48);
        set_cell(&p, channels, row + 10, 0, xm_note(kChords[c][0] - 12), 1, 32);
        for (int k = 0; k < 8; k++) set_cell(&p, channels, row + 2 * k, 1, xm_note(kChords[c][arpeggio[k % 4]] + 12), 2, 28);
        for (int k = 0; k < 4; k++) set_cell(&p, channels, row + 4 * k, 3, xm_note(60), 4, k == 0 ? 56 : 32);
    }
    for (int k = 0; melody && k < 16; k++)
        if (melody[k] > 0) set_cell(&p, channels, 4 * k, 2, xm_note(melody[k]), 3, 40);
    return p;
}

void write_level_music(SampleOutput *out) {
    XmSong song;
    song.name = "Brimholt yard";
    song.channels = 4;
    song.tempo = 6;
    song.bpm = 110;
    static const int melody[16] = {76, 0, 72, 74, 77, 0, 76, 72, 72, 0, 67, 71, 74, 0, 71, 0};
    song.patterns = {pattern(nullptr), pattern(melody)};
    song.orders = {0, 1};
    song.instruments = {wave_instrument("bass", soft_square, {{0, 64}, {40, 40}}, 56),
                        wave_instrument("arp", triangle, {{0, 64}, {8, 30}, {30, 0}}, 40),
                        wave_instrument("lead", triangle, {{0, 60}, {20, 48}, {80, 0}}, 52), drum_instrument()};
    sample_write_bytes(out, kSampleLevelMusic, modwriter::write_xm(song));
}

}  // namespace

void sample_write_music(SampleOutput *out) {
    write_menu_music(out);
    write_level_music(out);
}
