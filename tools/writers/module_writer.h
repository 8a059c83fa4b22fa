// Writers of small MOD and XM files for the sample-data generator and the
// tests' fixtures (never linked into the game). Every field is written as
// given, so malformed files are made by giving out-of-range values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modwriter {

using Bytes = std::vector<uint8_t>;

// Builds MOD and XM files in memory by appending to a byte vector: the caller fills a song
// structure, and write_mod or write_xm walks it once, from the header to the sample data, and
// returns the bytes. Where a count or length field defaults to -1, a negative value means it is
// taken from the data, while a value from 0 up replaces just the number written, so header and
// contents can be made to disagree. The put_ functions keep the low bits of their argument and
// check nothing. Lists shorter than a fixed table are filled up with zeros or empty cells.
inline void put_u8(Bytes &b, int v) { b.push_back(uint8_t(v)); }
inline void put_u16be(Bytes &b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// MOD stores 16-bit words high byte first and XM low byte first, so the two writers must not swap
// helpers: 0x1234 becomes 34 12 here and 12 34 in put_u16be.
inline void put_u16le(Bytes &b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put_u32le(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
// Writes exactly n bytes, cutting longer text and padding shorter text with zeros. Text of n
// characters gets no terminator, as with the four-byte MOD tag.
inline void put_text(Bytes &b, const std::string &s, size_t n) {
    for (size_t i = 0; i < n; i++) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

// ---------------------------------------------------------------------------
// MOD

struct ModCell {
    int period = 0;  // raw Amiga period, 0 none
    int sample = 0;  // 0..255 (the file has room for 8 bits)
    int effect = 0;
    int param = 0;
};

struct ModSample {
    std::string name;
    std::vector<int8_t> data;
    int length_words = -1;  // header length in words; -1: from data
    int finetune = 0;       // raw byte
    int volume = 64;
    int loop_start = 0;     // in samples (written as words)
    int loop_length = 0;
};

struct ModSong {
    std::string title = "fixture";
    int channels = 4;
    std::string tag = "M.K.";
    bool orders256 = false;  // 256 order bytes and the tag at 1208 ("16CH")
    int song_length = -1;    // -1: number of orders
    std::vector<int> orders = {0};
    std::vector<ModSample> samples;                 // samples 1..n
    std::vector<std::vector<ModCell>> patterns;     // each 64 * channels, row by row
    size_t truncate = 0;                            // bytes cut off the end
};

inline std::vector<ModCell> mod_empty_pattern(int channels) {
    return std::vector<ModCell>(size_t(64 * channels));
}

// The fixed tables give the offsets: 20 title bytes and 31 headers of 30 bytes put the song length
// at 950, the orders at 952 and the tag at 1080, or at 1208 with 256 order bytes. That is why the
// loop fills all 31 slots, using a default ModSample where the song has none.
inline Bytes write_mod(const ModSong &song) {
    Bytes b;
    put_text(b, song.title, 20);
    for (int s = 0; s < 31; s++) {
        ModSample smp = s < int(song.samples.size()) ? song.samples[size_t(s)] : ModSample();
        put_text(b, smp.name, 22);
        // The header counts words of two bytes while data holds one-byte samples, so the size is
        // halved, rounding down: 5 samples give 2 words.
        int words = smp.length_words >= 0 ? smp.length_words : int(smp.data.size() / 2);
        put_u16be(b, words);
        put_u8(b, smp.finetune);
        put_u8(b, smp.volume);
        put_u16be(b, smp.loop_start / 2);
        put_u16be(b, smp.loop_length / 2);
    }
    put_u8(b, song.song_length >= 0 ? song.song_length : int(song.orders.size()));
    put_u8(b, 127);
    int order_bytes = song.orders256 ? 256 : 128;
    for (int i = 0; i < order_bytes; i++) put_u8(b, i < int(song.orders.size()) ? song.orders[size_t(i)] : 0);
    put_text(b, song.tag, 4);
    for (const auto &pattern : song.patterns) {
        // The number of cells comes from song.channels and not from the pattern's own size: 4
        // channels give 256 cells, or 1024 bytes, with missing cells empty and surplus ones left
        // out.
        for (int k = 0; k < 64 * song.channels; k++) {
            ModCell c = k < int(pattern.size()) ? pattern[size_t(k)] : ModCell();
            // The sample number is split over two bytes to make room for a 12-bit period. Sample
            // 0x1F, period 0x1AC, effect 0xC and parameter 0x20 become 11 AC FC 20.
            put_u8(b, (c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
            put_u8(b, c.period & 0xFF);
            put_u8(b, ((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
            put_u8(b, c.param);
        }
    }
    for (const auto &smp : song.samples)
        for (int8_t v : smp.data) b.push_back(uint8_t(v));
    // Without the min, a truncate larger than the file would wrap the unsigned size round; with it
    // the result is an empty file.
    b.resize(b.size() - std::min(song.truncate, b.size()));
    return b;
}

// ---------------------------------------------------------------------------
// XM

struct XmCell {
    int note = -1;        // -1 none; written as is otherwise
    int instrument = 0;
    int volume = 0;
    int effect = 0;
    int param = 0;
    bool unpacked = false;  // write all five bytes without a mask byte
};

struct XmPattern {
    int rows = 64;
    std::vector<XmCell> cells;  // rows * channels, row by row; missing cells are empty
    int packed_size = -1;       // -1: the size of the packed data
};

struct XmSample {
    std::string name;
    std::vector<int> data;  // values (not deltas); int8 range unless sixteen
    bool sixteen = false;
    int loop_type = 0;      // 0 none, 1 forward, 2 ping-pong
    int loop_start = 0;     // in samples
    int loop_length = 0;
    int volume = 64;
    int finetune = 0;
    int panning = 128;
    int relative_note = 0;
    int64_t length_bytes = -1;  // -1: from data
};

struct XmEnvelope {
    std::vector<std::pair<int, int>> points;
    int count = -1;  // -1: number of points
    int sustain = 0, loop_start = 0, loop_end = 0;
    int type = 0;
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples;
    std::vector<int> note_samples;  // 96 entries (missing ones 0)
    XmEnvelope volume, panning;
    int fadeout = 0;
};

struct XmSong {
    std::string name = "fixture";
    int channels = 4;
    int song_length = -1;  // -1: number of orders
    int restart = 0;
    int pattern_count = -1;     // -1: number of patterns
    int instrument_count = -1;  // -1: number of instruments
    bool linear = true;
    int tempo = 6;
    int bpm = 125;
    std::vector<int> orders = {0};
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

inline void put_xm_cell(Bytes &b, const XmCell &c) {
    if (c.unpacked) {
        put_u8(b, c.note < 0 ? 0 : c.note);
        put_u8(b, c.instrument);
        put_u8(b, c.volume);
        put_u8(b, c.effect);
        put_u8(b, c.param);
        return;
    }
    // Bit 7 marks a mask byte, and bits 0 to 4 tell which fields follow. Note 49 with instrument 1
    // gives 83 31 01, and an empty cell is the single byte 80. A note of 0 still counts as
    // present, since only negative notes mean none.
    int mask = 0x80 | (c.note >= 0 ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) | (c.effect ? 8 : 0) |
               (c.param ? 16 : 0);
    put_u8(b, mask);
    if (mask & 1) put_u8(b, c.note);
    if (mask & 2) put_u8(b, c.instrument);
    if (mask & 4) put_u8(b, c.volume);
    if (mask & 8) put_u8(b, c.effect);
    if (mask & 16) put_u8(b, c.param);
}

// Takes 48 bytes whatever the number of points, which the instrument header size of 263 relies on;
// points after the twelfth are not written.
inline void put_envelope_points(Bytes &b, const XmEnvelope &e) {
    for (int k = 0; k < 12; k++) {
        auto p = k < int(e.points.size()) ? e.points[size_t(k)] : std::make_pair(0, 0);
        put_u16le(b, p.first);
        put_u16le(b, p.second);
    }
}

inline Bytes write_xm(const XmSong &song) {
    Bytes b;
    put_text(b, "Extended Module: ", 17);
    put_text(b, song.name, 20);
    put_u8(b, 0x1A);
    put_text(b, "module_writer", 20);
    put_u16le(b, 0x0104);
    // The header size counts from this field itself: 4 bytes for the size, eight 16-bit fields and
    // 256 orders make 276.
    put_u32le(b, 276);
    put_u16le(b, song.song_length >= 0 ? song.song_length : int(song.orders.size()));
    put_u16le(b, song.restart);
    put_u16le(b, song.channels);
    put_u16le(b, song.pattern_count >= 0 ? song.pattern_count : int(song.patterns.size()));
    put_u16le(b, song.instrument_count >= 0 ? song.instrument_count : int(song.instruments.size()));
    put_u16le(b, song.linear ? 1 : 0);
    put_u16le(b, song.tempo);
    put_u16le(b, song.bpm);
    for (int i = 0; i < 256; i++) put_u8(b, i < int(song.orders.size()) ? song.orders[size_t(i)] : 0);

    for (const auto &p : song.patterns) {
        // The cells go to a buffer of their own first, because their packed size stands in the
        // pattern header ahead of them.
        Bytes packed;
        for (int k = 0; k < p.rows * song.channels; k++)
            put_xm_cell(packed, k < int(p.cells.size()) ? p.cells[size_t(k)] : XmCell());
        // Pattern header length, again including itself: 4 + 1 + 2 + 2 bytes.
        put_u32le(b, 9);
        put_u8(b, 0);
        put_u16le(b, p.rows);
        put_u16le(b, p.packed_size >= 0 ? p.packed_size : int(packed.size()));
        b.insert(b.end(), packed.begin(), packed.end());
    }

    for (const auto &inst : song.instruments) {
        if (inst.samples.empty()) {
            put_u32le(b, 33);  // four bytes more than read, to be skipped
            put_text(b, inst.name, 22);
            put_u8(b, 0);
            put_u16le(b, 0);
            put_u32le(b, 0);
            continue;
        }
        // Everything up to the first sample header: 33 bytes to the end of the next size field, 96
        // note entries, 96 bytes of envelope points, 14 single bytes, two 16-bit fields and 20
        // zeros.
        put_u32le(b, 263);
        put_text(b, inst.name, 22);
        put_u8(b, 0);
        put_u16le(b, int(inst.samples.size()));
        // Size of each sample header below: three 32-bit fields, six single bytes and a 22-byte
        // name.
        put_u32le(b, 40);
        for (int n = 0; n < 96; n++) put_u8(b, n < int(inst.note_samples.size()) ? inst.note_samples[size_t(n)] : 0);
        put_envelope_points(b, inst.volume);
        put_envelope_points(b, inst.panning);
        put_u8(b, inst.volume.count >= 0 ? inst.volume.count : int(inst.volume.points.size()));
        put_u8(b, inst.panning.count >= 0 ? inst.panning.count : int(inst.panning.points.size()));
        put_u8(b, inst.volume.sustain);
        put_u8(b, inst.volume.loop_start);
        put_u8(b, inst.volume.loop_end);
        put_u8(b, inst.panning.sustain);
        put_u8(b, inst.panning.loop_start);
        put_u8(b, inst.panning.loop_end);
        put_u8(b, inst.volume.type);
        put_u8(b, inst.panning.type);
        put_u8(b, 0);
        put_u8(b, 0);
        put_u8(b, 0);
        put_u8(b, 0);
        put_u16le(b, inst.fadeout);
        put_u16le(b, 0);
        for (int i = 0; i < 20; i++) put_u8(b, 0);
        for (const auto &s : inst.samples) {
            // XM gives lengths and loops in bytes, so sample positions are scaled: a loop start of
            // 100 is written as 200 for 16-bit data. An explicit length_bytes is in bytes already
            // and is not scaled.
            int unit = s.sixteen ? 2 : 1;
            int64_t bytes = s.length_bytes >= 0 ? s.length_bytes : int64_t(s.data.size()) * unit;
            put_u32le(b, uint32_t(bytes));
            put_u32le(b, uint32_t(s.loop_start * unit));
            put_u32le(b, uint32_t(s.loop_length * unit));
            put_u8(b, s.volume);
            put_u8(b, s.finetune);
            put_u8(b, (s.loop_type & 3) | (s.sixteen ? 16 : 0));
            put_u8(b, s.panning);
            put_u8(b, s.relative_note);
            put_u8(b, 0);
            put_text(b, s.name, 22);
        }
        // A second pass, because the headers of all samples in the instrument come before the data
        // of the first one.
        for (const auto &s : inst.samples) {
            int previous = 0;
            for (int v : s.data) {
                // Each value is stored as the difference from the one before, starting from 0 for
                // every sample. The mask lets it wrap: 100 followed by -100 gives -200, stored as
                // 56 in 8 bits, and 100 + 56 = 156 is -100 again as a signed byte.
                int delta = v - previous;
                previous = v;
                if (s.sixteen)
                    put_u16le(b, delta & 0xFFFF);
                else
                    put_u8(b, delta & 0xFF);
            }
        }
    }
    return b;
}

}  // namespace modwriter
