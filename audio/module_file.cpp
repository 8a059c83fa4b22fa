// MOD and XM readers, the song list and the fixed period and clip tables.
#include "audio/module_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/music.h"
#include "base/byte_reader.h"
#include "base/file_reader.h"
#include "base/log.h"

// Turns MOD and XM files into ModuleSong objects and keeps the loaded ones in a fixed-size list.
// music_load chooses the reader from the first bytes of the file; the parser then walks the bytes
// through one ByteReader, and a song enters the list once its parser has succeeded. The period
// formula and its table serve both sides: playback derives pitch from them, and the MOD parser
// searches the table to turn stored periods into note numbers, so the table must exist before
// patterns are read. Loading and resetting both hold back while music_songs_in_use reports that
// the songs are in use.
ModuleSong *music_modules[MUSIC_MODULE_CAPACITY] = {};
int32_t music_module_count = 0;
int32_t music_current_index = 0;
ModuleSong *music_current = nullptr;
int32_t music_loaded = 0;
int32_t music_song_ended = 0;

// Each entry is an eighth of a semitone below the one before it in pitch value, 96 entries to the
// octave: entry 0 is 15356 and entry 96 is 7678, its half. Note 0 sits at entry 8, which leaves
// eight entries in front for negative finetunes. The last entry, 104, is needed as the upper
// neighbour when the highest note of an octave is interpolated.
const int32_t modplay_period_base[MODPLAY_PERIOD_BASE_SIZE] = {
    15356, 15245, 15136, 15027, 14919, 14811, 14705, 14599, 14494, 14390, 14286, 14183,
    14081, 13980, 13879, 13780, 13680, 13582, 13484, 13387, 13291, 13195, 13100, 13006,
    12913, 12820, 12727, 12636, 12545, 12455, 12365, 12276, 12188, 12100, 12013, 11927,
    11841, 11756, 11671, 11587, 11504, 11421, 11339, 11257, 11176, 11096, 11016, 10937,
    10858, 10780, 10702, 10625, 10549, 10473, 10398, 10323, 10249, 10175, 10102, 10029,
    9957,  9885,  9814,  9743,  9673,  9604,  9535,  9466,  9398,  9330,  9263,  9197,
    9130,  9065,  8999,  8935,  8870,  8807,  8743,  8680,  8618,  8556,  8494,  8433,
    8373,  8312,  8253,  8193,  8134,  8076,  8018,  7960,  7903,  7846,  7789,  7733,
    7678,  7622,  7568,  7513,  7459,  7405,  7352,  7299,  7247};

// Rows are finetunes in steps of 8 from -64 to 56, so row 8 is finetune 0. Columns are notes, and
// the values are a quarter of what modplay_note_period returns.
int32_t modplay_period_table[16][120];
int16_t *modplay_clip_table = nullptr;

// A loop must lie inside the data; one that reaches past the end is shortened,
// one that starts past the end is dropped.
static void clamp_sample_loop(ModuleSample *s) {
    // An empty sample also ends here, since a start of 0 already reaches its length.
    if (s->loop_start < 0 || s->loop_length < 0 || s->loop_start >= s->length) {
        s->loop_start = 0;
        s->loop_length = 0;
        return;
    }
    // Subtracting the start from the length cannot overflow, whereas start + loop_length could.
    // With length 1000, start 900 and loop 200, the loop becomes 100.
    s->loop_length = std::min(s->loop_length, s->length - s->loop_start);
}

// ---------------------------------------------------------------------------
// Periods and tables

static int floor_div(int a, int b) {
    // C++ division rounds towards zero, so -20 / 16 gives -1; the correction makes it -2.
    int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t modplay_note_period(int32_t note, int32_t finetune) {
    // Notes beyond the table (very high or negative after a relative note)
    // are held at its ends, which keeps every period above zero.
    note = std::clamp(note, 0, 119);
    finetune = std::clamp(finetune, -128, 127);
    // Adding 128 keeps the operand of the modulo from being negative. A finetune of -20 leaves 108
    // % 16 = 12, a fraction of 0.75, and together with the whole part of -2 that is -32 + 12 = -20
    // again.
    float frac = float((finetune + 128) % 16) / 16.0f;
    // The step between base entries is 16 finetune units; the whole part is
    // rounded down so that it matches the fraction above for negative finetunes.
    int i = (note % 12) * 8 + floor_div(finetune, 16);
    int octave = note / 12;
    // With i from -8 to 95, base[i] and base[i + 1] stay within entries 0 to 104 of the table.
    const int32_t *base = modplay_period_base + 8;
    int32_t p0, p1;
    // Octave 0 has its own branch because octave - 1 would be a negative shift count. Each further
    // octave halves the period: note 1 has 4 * 13680 = 54720, and note 49 in octave 4 has 27360 /
    // 8 = 3420.
    if (octave == 0) {
        p0 = 4 * base[i];
        p1 = 4 * base[i + 1];
    } else {
        p0 = (2 * base[i]) / (1 << (octave - 1));
        p1 = (2 * base[i + 1]) / (1 << (octave - 1));
    }
    return int32_t((1.0f - frac) * float(p0) + frac * float(p1));
}

void modplay_build_period_table() {
    // Must not run while another thread reads the table, as the entries are overwritten in place.
    for (int row = 0; row < 16; row++)
        for (int n = 0; n < 120; n++) modplay_period_table[row][n] = modplay_note_period(n, -64 + 8 * row) / 4;
}

float modplay_period_frequency(int32_t period) {
    // The floor of 1 keeps a period of 0 from dividing by zero.
    return 28634112.0f / float(std::max(period, 1));
}

void modplay_build_clip_table() {
    // The table is allocated once, and later calls refill the same memory.
    if (!modplay_clip_table) modplay_clip_table = new int16_t[MODPLAY_CLIP_TABLE_SIZE];
    // Index k stands for a mixed value of k - 65536, so a lookup must add 65536 first. Entry 65536
    // is 0, and sums beyond 32767 either way are held at that limit.
    for (int k = 0; k < MODPLAY_CLIP_TABLE_SIZE; k++)
        modplay_clip_table[k] = int16_t(std::clamp(k - 65536, -32767, 32767));
}

void modplay_free_clip_table() {
    // Clearing the pointer lets modplay_build_clip_table allocate again and makes a second call
    // harmless.
    delete[] modplay_clip_table;
    modplay_clip_table = nullptr;
}

void modplay_fill(void *buffer, uint8_t byte, size_t count) {
    memset(buffer, byte, count);
}

// ---------------------------------------------------------------------------
// MOD

static void modplay_read_mod_sample_header(ByteReader *r, ModuleSample *s) {
    byte_reader_read(r, s->name, sizeof s->name);
    // The file counts lengths and loop points in 16-bit words, and doubling turns them into 8-bit
    // samples. The largest value, 65535, becomes 131070.
    s->length = int32_t(byte_reader_u16be(r)) * 2;
    int finetune = byte_reader_u8(r) & 0x0F;  // only the low nibble is a finetune
    // The nibble is a signed 4-bit number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    s->finetune = finetune > 7 ? finetune - 16 : finetune;
    s->volume = std::min<int32_t>(byte_reader_u8(r), 64);
    s->loop_start = int32_t(byte_reader_u16be(r)) * 2;
    s->loop_length = int32_t(byte_reader_u16be(r)) * 2;
    // A stored loop length of 0 or 2 already means "no loop", so those values are left as they
    // are. The length has to be read before this, since the clamp depends on it.
    if (s->loop_length != 0 && s->loop_length != 2) {
        clamp_sample_loop(s);
        // A loop cut down to 0 or 2 samples reads as "no loop" from here on.
    }
}

// Finds the note for a stored period in the finetune 0 row, with a tolerance of 2 either way.
// Period 428 meets note 49, where 855 / 2 = 427. At the top of the range neighbouring notes lie
// closer than the tolerance, and the lowest match wins. An empty cell's period of 0 matches no
// note and gives -1.
static int mod_cell_note(int period) {
    for (int n = 0; n < 108; n++)
        if (std::abs(period - modplay_period_table[8][n] / 2) < 3) return n;
    return -1;
}

static void modplay_read_mod_pattern(ByteReader *r, ModuleSong *song, ModulePattern *pattern) {
    pattern->rows = 64;
    for (int c = 0; c < song->channels; c++) pattern->cells[c].assign(64, PatternCell());
    for (int row = 0; row < 64; row++) {
        // The file stores a row across all channels, while the song keeps one column of rows per
        // channel.
        for (int c = 0; c < song->channels; c++) {
            uint8_t b[4];
            byte_reader_read(r, b, 4);
            PatternCell &cell = pattern->cells[c][row];
            // The sample number is split over two bytes: its high nibble is in b[0] and its low
            // nibble at the top of b[2]. Nibbles 1 and 3 give 0x13, sample 19.
            int sample = (b[0] & 0xF0) | (b[2] >> 4);
            // Numbers above the last MOD sample become 0, which stands for no sample.
            cell.sample = uint8_t(sample <= MODULE_MOD_SAMPLES ? sample : 0);
            cell.period = int16_t((b[0] & 0x0F) * 256 + b[1]);
            cell.effect = b[2] & 0x0F;
            cell.param = b[3];
            cell.note = int16_t(mod_cell_note(cell.period));
            // Row 8 is the finetune 0 row in which mod_cell_note found the note.
            if (cell.note >= 0) cell.finetune_row = 8;
        }
    }
}

static void modplay_read_mod_sample_data(ByteReader *r, ModuleSample *s) {
    if (s->length <= 0) return;
    // The spare samples behind the data are zeros and are not counted in s->length.
    s->data.assign(size_t(s->length) + MODULE_MOD_SPARE_SAMPLES, 0);
    // Sample data cut short at the end of the file plays as silence.
    size_t n = std::min(size_t(s->length), byte_reader_left(r));
    const uint8_t *src = byte_reader_current(r);
    // 8-bit values are scaled by 128, so they span -16384 to 16256, half of the 16-bit range.
    for (size_t i = 0; i < n; i++) s->data[i] = int16_t(int8_t(src[i]) * 128);
    byte_reader_skip(r, n);
}

bool modplay_parse_mod(const uint8_t *bytes, size_t size, ModuleSong *song) {
    ByteReader reader = byte_reader_make(bytes, size);
    ByteReader *r = &reader;
    if (modplay_period_table[8][0] == 0) modplay_build_period_table();  // notes are found in it
    song->type = MODULE_MOD;
    byte_reader_read(r, song->name, sizeof song->name);
    for (int s = 1; s <= MODULE_MOD_SAMPLES; s++) modplay_read_mod_sample_header(r, &song->mod_samples[s]);
    int song_length = byte_reader_u8(r);
    byte_reader_u8(r);  // restart byte

    uint8_t orders[256];
    char tag[4];
    byte_reader_read(r, orders, 256);
    byte_reader_read(r, tag, 4);
    int order_count = 256;
    // The first attempt assumes 256 orders followed by the tag. On a short file it may have run
    // past the end and set the failed flag, so the flag is set anew from the size the usual layout
    // needs: 952 + 128 + 4 = 1084 bytes.
    if (memcmp(tag, "16CH", 4) != 0) {
        // Without the "16CH" tag the usual 128 orders stand at offset 952.
        r->failed = size < 1084;
        r->pos = 952;
        byte_reader_read(r, orders, 128);
        byte_reader_read(r, tag, 4);
        order_count = 128;
    }
    if (r->failed || song_length == 0) return false;
    // The first character of the tag decides the channel count; a tag that starts with anything
    // but 1, 8 or 6, such as M.K., means four channels.
    song->channels = tag[0] == '1' ? 16 : tag[0] == '8' ? 8 : tag[0] == '6' ? 6 : 4;
    song->song_length = std::min(song_length, order_count);
    int highest = 0;
    for (int i = 0; i < order_count; i++) song->orders[i] = orders[i];
    // The pattern count comes from the orders that are played. Orders at or after song_length are
    // stored too, but may name patterns that were not read, so they must not be used as indices.
    for (int i = 0; i < song->song_length; i++) highest = std::max(highest, int(orders[i]));
    song->pattern_count = highest + 1;

    song->patterns.resize(size_t(song->pattern_count));
    // Patterns have to be complete: one cut off by the end of the file rejects the song, while
    // missing sample data is accepted further down.
    for (auto &pattern : song->patterns) {
        modplay_read_mod_pattern(r, song, &pattern);
        if (r->failed) return false;
    }
    // Sample data follows the patterns without any lengths of its own, so it must be read in the
    // order of the headers and with the lengths found there.
    for (int s = 1; s <= MODULE_MOD_SAMPLES; s++) modplay_read_mod_sample_data(r, &song->mod_samples[s]);
    return true;
}

// ---------------------------------------------------------------------------
// XM

static bool modplay_read_xm_pattern(ByteReader *r, ModuleSong *song, ModulePattern *pattern) {
    uint32_t header_length = byte_reader_u32(r);
    byte_reader_u8(r);  // packing type
    int rows = int(byte_reader_u16(r));
    uint32_t packed_size = byte_reader_u16(r);
    // The fields read so far take 4 + 1 + 2 + 2 = 9 bytes, and header_length counts them. Anything
    // beyond is skipped so that the packed data is found in longer headers too.
    if (header_length > 9) byte_reader_skip(r, header_length - 9);
    if (r->failed || rows > 256) return false;
    if (rows == 0) rows = 64;  // no valid XM pattern is empty; play it as a plain pattern
    pattern->rows = rows;
    for (int c = 0; c < song->channels; c++) pattern->cells[c].assign(size_t(rows), PatternCell());
    // next() reads through a raw pointer and checks only packed_size, so the whole block must be
    // known to be there first.
    if (!byte_reader_has(r, packed_size)) return false;

    const uint8_t *data = byte_reader_current(r);
    uint32_t used = 0;
    // Returns -1 at the end of the packed data, the same value that marks an absent field, so a
    // cell cut short keeps its defaults for the rest.
    auto next = [&]() -> int { return used < packed_size ? data[used++] : -1; };
    // Rows after the end of the packed data stay empty, as does a whole pattern with a packed size
    // of 0.
    for (int row = 0; row < rows && used < packed_size; row++) {
        for (int c = 0; c < song->channels && used < packed_size; c++) {
            PatternCell &cell = pattern->cells[c][row];
            int b = next();
            // A first byte with the top bit set is a mask of the fields that follow: 0x83 means a
            // note and an instrument. Without that bit the byte is the note itself and the four
            // other fields all follow, hence the mask 0x1E. The fields must be read in this fixed
            // order.
            int mask = 0x1F, note = -1;
            if (b & 0x80) {
                mask = b;
            } else {
                note = b;
                mask &= ~1;
            }
            if (mask & 1) note = next();
            int instrument = (mask & 2) ? next() : -1;
            int volume = (mask & 4) ? next() : -1;
            int effect = (mask & 8) ? next() : -1;
            int param = (mask & 16) ? next() : -1;
            // Note bytes above key off name nothing in the tables; instrument
            // numbers above 128 name no instrument.
            if (note >= 0 && note <= MODULE_XM_KEY_OFF) cell.note = int16_t(note);
            if (instrument > 0 && instrument <= MODULE_MAX_INSTRUMENTS) cell.sample = uint8_t(instrument);
            if (volume >= 0) cell.volume = uint8_t(volume);
            if (effect >= 0) cell.effect = uint8_t(effect);
            if (param >= 0) cell.param = uint8_t(param);
        }
    }
    // The reader has not moved while next() was in use. Skipping the full packed size finds the
    // next pattern even if some bytes were left unused.
    byte_reader_skip(r, packed_size);
    return true;
}

static void read_envelope(ByteReader *r, EnvelopePoint *points) {
    for (int k = 0; k < MODULE_ENVELOPE_POINTS; k++) {
        points[k].x = uint16_t(byte_reader_u16(r));
        // Capping y at 64 keeps envelope values, which are y / 64, at 1 or below.
        points[k].y = int16_t(std::min<uint32_t>(byte_reader_u16(r), 64));
    }
}

// Points beyond the count are left-overs of the tracker's editing and are
// cleared; indices are held inside the points that exist.
static void clamp_envelope(EnvelopePoint *points, int32_t *count, int32_t *a, int32_t *b, int32_t *c) {
    *count = std::min(*count, MODULE_ENVELOPE_POINTS);
    for (int k = *count; k < MODULE_ENVELOPE_POINTS; k++) points[k] = EnvelopePoint();
    // An envelope without points gets 0 for all three indices, so they still name an existing,
    // cleared entry. With six points, indices are held at 5.
    int last = std::max(*count - 1, 0);
    *a = std::min(*a, last);
    *b = std::min(*b, last);
    *c = std::min(*c, last);
}

static void modplay_read_xm_sample_header(ByteReader *r, uint32_t header_size, ModuleSample *s,
                                          uint32_t *byte_length) {
    *byte_length = byte_reader_u32(r);
    // Loop values are in bytes here. They wait in locals because the flag for 16-bit data comes
    // later in the header.
    uint32_t loop_start = byte_reader_u32(r);
    uint32_t loop_length = byte_reader_u32(r);
    s->volume = std::min<int32_t>(byte_reader_u8(r), 64);
    s->finetune = int8_t(byte_reader_u8(r));
    int type = byte_reader_u8(r);
    s->panning = byte_reader_u8(r);
    s->relative_note = int8_t(byte_reader_u8(r));
    byte_reader_u8(r);
    byte_reader_read(r, s->name, sizeof s->name);
    // The fields above take 40 bytes; a larger header size from the file is honoured by skipping
    // the rest.
    if (header_size > 40) byte_reader_skip(r, header_size - 40);
    // Type 1 is a forward loop and 2 a ping-pong loop. If both bits are set, the loop is taken as
    // forward.
    s->loop_type = (type & 3) == 0 ? 0 : (type & 1) ? 1 : 2;
    s->is_16bit = (type & 16) ? 1 : 0;
    // One 16-bit sample is two bytes, so a shift by 1 turns byte counts into sample counts; 8-bit
    // data shifts by 0.
    int shift = s->is_16bit;
    // Lengths are kept below 2^31 samples here; the data reader shortens them
    // further to what the file holds.
    s->length = int32_t(std::min<uint32_t>(*byte_length, 0x7FFFFFFF) >> shift);
    s->loop_start = int32_t(std::min<uint32_t>(loop_start, 0x7FFFFFFF) >> shift);
    s->loop_length = int32_t(std::min<uint32_t>(loop_length, 0x7FFFFFFF) >> shift);
}

static void modplay_read_xm_sample_data(ByteReader *r, ModuleSample *s, uint32_t byte_length) {
    // A sample cut short at the end of the file keeps what is there.
    size_t bytes = std::min<size_t>(byte_length, byte_reader_left(r));
    const uint8_t *src = byte_reader_current(r);
    byte_reader_skip(r, bytes);
    // The length now follows the bytes that are really there, and an odd last byte of 16-bit data
    // is dropped.
    s->length = int32_t(s->is_16bit ? bytes / 2 : bytes);
    if (s->length > 0) {
        s->data.resize(size_t(s->length));
        if (s->is_16bit) {
            int16_t value = 0;
            for (int32_t i = 0; i < s->length; i++) {
                // Samples are stored as differences from the one before, and the running sum has
                // to wrap at 16 bits.
                value = int16_t(value + int16_t(src[2 * i] | (src[2 * i + 1] << 8)));
                s->data[i] = value;
            }
        } else {
            int8_t value = 0;
            for (int32_t i = 0; i < s->length; i++) {
                // The 8-bit sum wraps in the same way: 100 followed by another 100 gives 200,
                // which becomes -56 and is stored as -14336.
                value = int8_t(value + int8_t(src[i]));
                s->data[i] = int16_t(value * 256);
            }
        }
    }
    // The loop can be clamped only now, because the length may have shrunk above.
    clamp_sample_loop(s);
    // A dropped loop must also lose its type, so that the two fields agree that the sample plays
    // once.
    if (s->loop_length == 0) s->loop_type = 0;
}

static bool modplay_read_xm_instrument(ByteReader *r, ModuleInstrument *inst) {
    uint32_t header_size = byte_reader_u32(r);
    byte_reader_read(r, inst->name, sizeof inst->name);
    byte_reader_u8(r);  // type
    uint32_t sample_count = byte_reader_u16(r);
    if (r->failed) return false;
    // An instrument without samples has a short header, of which 29 bytes have been read. It is
    // valid, and notes that use it start nothing.
    if (sample_count == 0) {
        if (header_size > 29) byte_reader_skip(r, header_size - 29);
        return !r->failed;
    }
    // Notes map to samples through bytes, so more than 256 samples cannot be played.
    if (sample_count > 256) return false;
    inst->sample_count = int32_t(sample_count);
    uint32_t sample_header_size = byte_reader_u32(r);
    for (int n = 0; n < 96; n++) inst->note_samples[n] = byte_reader_u8(r);
    read_envelope(r, inst->volume_envelope);
    read_envelope(r, inst->panning_envelope);
    inst->volume_points = byte_reader_u8(r);
    inst->panning_points = byte_reader_u8(r);
    inst->volume_sustain = byte_reader_u8(r);
    inst->volume_loop_start = byte_reader_u8(r);
    inst->volume_loop_end = byte_reader_u8(r);
    inst->panning_sustain = byte_reader_u8(r);
    inst->panning_loop_start = byte_reader_u8(r);
    inst->panning_loop_end = byte_reader_u8(r);
    inst->volume_type = byte_reader_u8(r);
    inst->panning_type = byte_reader_u8(r);
    inst->vibrato_type = byte_reader_u8(r);
    inst->vibrato_sweep = byte_reader_u8(r);
    inst->vibrato_depth = byte_reader_u8(r);
    inst->vibrato_rate = byte_reader_u8(r);
    inst->fadeout = int32_t(byte_reader_u16(r));
    byte_reader_u16(r);  // reserved
    // 243 is the number of header bytes read so far: the first 29, then 4 for the sample header
    // size, 96 for the note map, 96 for both envelopes, 14 single bytes and two 16-bit values.
    if (header_size > 243) byte_reader_skip(r, header_size - 243);
    clamp_envelope(inst->volume_envelope, &inst->volume_points, &inst->volume_sustain,
                   &inst->volume_loop_start, &inst->volume_loop_end);
    clamp_envelope(inst->panning_envelope, &inst->panning_points, &inst->panning_sustain,
                   &inst->panning_loop_start, &inst->panning_loop_end);
    if (r->failed) return false;

    inst->samples.resize(sample_count);
    // All sample headers come before the first sample's data, so the byte lengths are kept until
    // the second loop.
    std::vector<uint32_t> byte_lengths(sample_count);
    for (uint32_t s = 0; s < sample_count; s++)
        modplay_read_xm_sample_header(r, sample_header_size, &inst->samples[s], &byte_lengths[s]);
    if (r->failed) return false;
    for (uint32_t s = 0; s < sample_count; s++)
        modplay_read_xm_sample_data(r, &inst->samples[s], byte_lengths[s]);
    return true;
}

bool modplay_parse_xm(const uint8_t *bytes, size_t size, ModuleSong *song) {
    ByteReader reader = byte_reader_make(bytes, size);
    ByteReader *r = &reader;
    char id[17];
    byte_reader_read(r, id, sizeof id);
    if (r->failed || memcmp(id, "Extended M", 10) != 0) return false;
    song->type = MODULE_XM;
    byte_reader_read(r, song->name, sizeof song->name);
    byte_reader_skip(r, 1 + 20 + 2);
    byte_reader_u32(r);  // header size
    int song_length = int(byte_reader_u16(r));
    song->restart = int32_t(byte_reader_u16(r));
    int channels = int(byte_reader_u16(r));
    int pattern_count = int(byte_reader_u16(r));
    int instrument_count = int(byte_reader_u16(r));
    song->linear_frequency = (byte_reader_u16(r) & 1) ? 1 : 0;
    int tempo = int(byte_reader_u16(r));
    int bpm = int(byte_reader_u16(r));
    uint8_t orders[256];
    byte_reader_read(r, orders, 256);
    // These limits protect the fixed arrays: channels index the pattern's cells, and instruments
    // are stored by their number. Orders are single bytes, so they cannot name more than 256
    // patterns.
    if (r->failed || song_length == 0 || channels < 1 || channels > MODULE_MAX_CHANNELS ||
        pattern_count > 256 || instrument_count > MODULE_MAX_INSTRUMENTS)
        return false;
    song->song_length = std::min(song_length, MODULE_MAX_ORDERS);
    song->channels = channels;
    song->pattern_count = pattern_count;
    song->instrument_count = instrument_count;
    for (int i = 0; i < 256; i++) song->orders[i] = orders[i];
    // A tick may not outgrow the channel buffers: below 32 BPM it would, and
    // 0 would divide by zero. A missing speed falls back to the usual 6.
    song->default_tempo = tempo == 0 ? 6 : tempo;
    song->default_bpm = bpm == 0 ? 125 : std::clamp(bpm, 32, 255);

    song->patterns.resize(size_t(pattern_count));
    for (auto &pattern : song->patterns)
        if (!modplay_read_xm_pattern(r, song, &pattern)) return false;
    // Instruments are stored from 1, because 0 in a cell means that no instrument is given.
    for (int i = 1; i <= instrument_count; i++)
        if (!modplay_read_xm_instrument(r, &song->instruments[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Files and the song list

bool modplay_read_mod(const char *path, ModuleSong *song) {
    // The buffer is gone on return, so the parser has to copy whatever the song keeps.
    std::vector<uint8_t> bytes;
    return file_read_all(path, &bytes) && modplay_parse_mod(bytes.data(), bytes.size(), song);
}

bool modplay_read_xm(const char *path, ModuleSong *song) {
    std::vector<uint8_t> bytes;
    return file_read_all(path, &bytes) && modplay_parse_xm(bytes.data(), bytes.size(), song);
}

bool modplay_is_xm(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char id[17] = {};
    size_t n = fread(id, 1, sizeof id, f);
    fclose(f);
    // A file that cannot be opened or is shorter than 17 bytes counts as not XM, and music_load
    // then passes it to the MOD reader.
    return n == sizeof id && memcmp(id, "Extended M", 10) == 0;
}

// Returns the list index of the new song, or -1 if the list is full or the file cannot be read. In
// both failure cases the list and the current song stay unchanged.
static int32_t add_module(const char *path, bool (*read)(const char *, ModuleSong *)) {
    if (music_module_count >= MUSIC_MODULE_CAPACITY) return -1;
    ModuleSong *song = new ModuleSong();
    if (!read(path, song)) {
        delete song;
        return -1;
    }
    int32_t index = music_module_count;
    // The list takes ownership here, and music_free_modules deletes the song later.
    music_modules[index] = song;
    music_module_count++;
    music_loaded = 1;
    // The current song becomes the first in the list, not the one just loaded.
    music_current = music_modules[0];
    music_song_ended = 0;
    return index;
}

int32_t modplay_new_mod(const char *path) { return add_module(path, modplay_read_mod); }
int32_t modplay_new_xm(const char *path) { return add_module(path, modplay_read_xm); }

int32_t music_load(const char *path) {
    // Loading changes the list and the current song, which the music threads may be reading.
    if (music_songs_in_use()) {
        log_message("music", "the music threads still run: %s is not loaded", path);
        return -1;
    }
    return modplay_is_xm(path) ? modplay_new_xm(path) : modplay_new_mod(path);
}

void modplay_free_module(ModuleSong *song) {
    delete song;  // the song owns its patterns, instruments and sample data
}

void music_free_modules() {
    // Each entry is cleared as its song is deleted, and music_current is cleared below because it
    // points to one of them. The caller must make sure that nothing plays from the songs.
    for (int i = 0; i < music_module_count; i++) {
        modplay_free_module(music_modules[i]);
        music_modules[i] = nullptr;
    }
    music_module_count = 0;
    music_current = nullptr;
    music_current_index = 0;
    music_loaded = 0;
}

void music_reset() {
    // Threads that outlived their stop may still mix from the songs and the
    // period table; they are freed by the stop that ends those threads.
    if (music_songs_in_use())
        return;
    // Both steps touch data that a mixing thread reads, so they come after the check above. The
    // table is rebuilt here, ready for the next load.
    music_free_modules();
    modplay_build_period_table();
}
