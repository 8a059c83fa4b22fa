// Module files: the period and clip tables, the MOD and XM readers and the
// refusal or clamping of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "audio/module_file.h"
#include "support/test_files.h"
#include "tools/writers/module_writer.h"

using namespace modwriter;

namespace {

// Builds small songs with the test writers, parses the bytes in memory and checks the fields that
// the readers leave behind. The reader tests follow one path: a builder makes a valid song, the
// test alters or damages it, a writer turns it into bytes, and parse() picks a reader and hands
// over a song that this holder then owns. The table tests build a shared table and read it
// directly. The list test goes through real files and the global song list, which it resets before
// and after.
struct Loaded {
    ModuleSong *song = nullptr;
    // Runs on each way out of a test, a failed ASSERT included. A refused file leaves null here,
    // which delete ignores. A copy of the holder would delete the same song twice, so each one is
    // built in place from parse().
    ~Loaded() { delete song; }
};

// Parses bytes as the loader would (XM when the id says so); null when refused.
ModuleSong *parse(const Bytes &bytes) {
    auto *song = new ModuleSong();
    // The size test comes first so that memcmp cannot read past a short buffer. 17 is the length
    // of the XM id with its closing space, of which ten characters are enough to choose the
    // reader. Anything shorter goes to the MOD reader.
    bool xm = bytes.size() >= 17 && memcmp(bytes.data(), "Extended M", 10) == 0;
    bool ok = xm ? modplay_parse_xm(bytes.data(), bytes.size(), song)
                 : modplay_parse_mod(bytes.data(), bytes.size(), song);
    if (!ok) {
        delete song;
        return nullptr;
    }
    return song;
}

// The structure a loaded song promises the player: counts inside the tables,
// a full column of cells per channel, loops inside the data.
void expect_playable(const ModuleSong &song) {
    EXPECT_GE(song.channels, 1);
    EXPECT_LE(song.channels, MODULE_MAX_CHANNELS);
    EXPECT_GE(song.song_length, 1);
    EXPECT_LE(song.song_length, MODULE_MAX_ORDERS);
    EXPECT_EQ(int(song.patterns.size()), song.pattern_count);
    // Cells are stored by channel and then by row, so a column shorter than rows would let a valid
    // row number index past its end.
    for (const ModulePattern &p : song.patterns)
        for (int c = 0; c < song.channels; c++) EXPECT_EQ(int(p.cells[c].size()), p.rows);
    auto expect_sample = [](const ModuleSample &s, bool looped) {
        EXPECT_GE(int(s.data.size()), s.length);
        if (!looped) return;
        EXPECT_GE(s.loop_start, 0);
        EXPECT_GE(s.loop_length, 0);
        EXPECT_LE(s.loop_start + s.loop_length, std::max(s.length, 0));
    };
    // A MOD loop of 0 or 2 samples is no loop, and its start is never read.
    for (const ModuleSample &s : song.mod_samples) expect_sample(s, s.loop_length != 0 && s.loop_length != 2);
    // XM loop fields are checked even for samples with loop type 0, so the reader has to leave
    // them in range whether or not the sample loops.
    for (const ModuleInstrument &inst : song.instruments)
        for (const ModuleSample &s : inst.samples) expect_sample(s, true);
}

ModSong one_pattern_mod(int channels = 4) {
    ModSong m;
    m.channels = channels;
    m.patterns.push_back(mod_empty_pattern(channels));
    return m;
}

XmSample xm_sample(int n, int value = 50) {
    XmSample s;
    s.data.assign(size_t(n), value);
    return s;
}

// With its default two channels this loads as it stands: one empty pattern and one instrument with
// a 16-sample sound. Instruments are numbered from 1 once loaded, so this one is found at
// instruments[1].
XmSong one_pattern_xm(int channels = 2) {
    XmSong x;
    x.channels = channels;
    x.patterns.push_back(XmPattern());
    XmInstrument inst;
    inst.samples.push_back(xm_sample(16));
    x.instruments.push_back(inst);
    return x;
}

}  // namespace

TEST(ModulePeriods, TablesHoldTheirSpotValues) {
    modplay_build_period_table();
    EXPECT_EQ(modplay_period_base[8], 14494);           // index 0
    // Ninety-six entries make one octave, eight for each of 12 notes, so the period here is half
    // the first: 7247.
    EXPECT_EQ(modplay_period_base[8 + 96], 14494 / 2);  // index 96
    EXPECT_EQ(modplay_period_table[0][0], 14919);
    EXPECT_EQ(modplay_period_table[15][71], 233);
    EXPECT_EQ(modplay_note_period(95, 0), 239);
    EXPECT_EQ(modplay_note_period(0, 0), 57976);
    EXPECT_EQ(modplay_note_period(12, 0), 2 * 14494);
    // A finetune of 128 would be a whole note and one table entry is an eighth of that, so 8 lies
    // halfway between two entries: (57976 + 57560) / 2 = 57768.
    EXPECT_EQ(modplay_note_period(0, 8), (57976 + 4 * 14390) / 2);
}

// Equal neighbours are allowed because periods are whole numbers: near 239 one finetune step moves
// the period by only about 0.1, so many steps give the same value.
TEST(ModulePeriods, HigherFinetuneNeverLowersThePitch) {
    // Every step up in finetune gives the same or a smaller period, negative
    // finetunes included.
    for (int note = 0; note < 96; note++)
        for (int f = -128; f < 127; f++)
            ASSERT_GE(modplay_note_period(note, f), modplay_note_period(note, f + 1)) << note << " " << f;
    modplay_build_period_table();
    for (int row = 0; row < 15; row++)
        for (int n = 0; n < 108; n++) ASSERT_GE(modplay_period_table[row][n], modplay_period_table[row + 1][n]);
}

// The frequency is a constant divided by the period, so a stray note must not give zero or less. A
// period of 3623 gives about 7903 samples per second, and a period of 0 must still give a positive
// rate.
TEST(ModulePeriods, NotesOutsideTheTableStayPositive) {
    for (int note : {-200, -1, 119, 120, 223, 10000})
        for (int f : {-128, 0, 127, -1000, 1000}) EXPECT_GT(modplay_note_period(note, f), 0) << note;
    EXPECT_GT(modplay_period_frequency(0), 0.0f);
    EXPECT_FLOAT_EQ(modplay_period_frequency(3623), 28634112.0f / 3623.0f);
}

// A channel sum is looked up at 65536 plus its value, so index 65536 is silence and index 0 stands
// for a sum of -65536. The lower limit is -32767 rather than -32768, which keeps both sides equal.
TEST(ModuleClipTable, ClampsSumsSymmetrically) {
    modplay_build_clip_table();
    EXPECT_EQ(modplay_clip_table[0], -32767);
    EXPECT_EQ(modplay_clip_table[65536 - 32768], -32767);
    EXPECT_EQ(modplay_clip_table[65536 - 32767], -32767);
    EXPECT_EQ(modplay_clip_table[65536 - 5], -5);
    EXPECT_EQ(modplay_clip_table[65536], 0);
    EXPECT_EQ(modplay_clip_table[65536 + 32767], 32767);
    EXPECT_EQ(modplay_clip_table[MODPLAY_CLIP_TABLE_SIZE - 1], 32767);
    modplay_free_clip_table();
    EXPECT_EQ(modplay_clip_table, nullptr);
}

TEST(ModuleFill, SetsEveryByteIncludingTheTail) {
    // Ten bytes leave two over for a fill that works in units of four or eight. The eleventh keeps
    // its 1 to show that nothing is written past the end.
    uint8_t buffer[11];
    memset(buffer, 1, sizeof buffer);
    modplay_fill(buffer, 0xAB, 10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(buffer[i], 0xAB);
    EXPECT_EQ(buffer[10], 1);
}

TEST(ModFile, HeaderVariantsGiveOrdersAndChannels) {
    struct Case {
        const char *tag;
        bool orders256;
        int channels;
    } cases[] = {{"M.K.", false, 4}, {"16CH", true, 16}, {"8CHN", false, 8}, {"6CHN", false, 6}, {"FLT4", false, 4}};
    for (const auto &c : cases) {
        ModSong m;
        m.tag = c.tag;
        m.orders256 = c.orders256;
        m.channels = c.channels;
        m.orders = {0, 2, 1};
        // The long layout gets an order at index 199, beyond the 128 of the usual table. The
        // largest order counted is 2 in both layouts, which gives three patterns; counting the
        // stray 7 below would give eight.
        if (c.orders256) {
            m.orders.resize(200, 0);
            m.orders[199] = 1;
        } else {
            m.orders.push_back(7);  // past the song length: not counted
        }
        m.song_length = c.orders256 ? 200 : 3;
        for (int p = 0; p < 3; p++) m.patterns.push_back(mod_empty_pattern(c.channels));
        m.patterns[2][size_t(c.channels - 1)] = {428, 1, 0xC, 0x20};  // row 0, last channel
        Bytes bytes = write_mod(m);
        // A table of 256 orders pushes the tag back by 128 bytes, from 1080 to 1208.
        EXPECT_EQ(memcmp(bytes.data() + (c.orders256 ? 1208 : 1080), c.tag, 4), 0);
        Loaded l{parse(bytes)};
        ASSERT_NE(l.song, nullptr) << c.tag;
        EXPECT_EQ(l.song->type, MODULE_MOD);
        EXPECT_EQ(l.song->channels, c.channels) << c.tag;
        EXPECT_EQ(l.song->song_length, m.song_length);
        EXPECT_EQ(l.song->pattern_count, 3) << c.tag;
        EXPECT_EQ(l.song->orders[1], 2);
        const PatternCell &cell = l.song->patterns[2].cells[c.channels - 1][0];
        EXPECT_EQ(cell.sample, 1) << c.tag;
        EXPECT_EQ(cell.effect, 0xC);
        EXPECT_EQ(cell.param, 0x20);
    }
}

TEST(ModFile, CellPeriodsMatchTheTableWithinTwo) {
    modplay_build_period_table();
    // Table periods are twice the size of those in MOD cells, hence the half. The usual 856 for
    // this note is one off and still matches.
    int entry = modplay_period_table[8][37] / 2;  // 855, the C-1 of the Amiga table
    struct Case {
        int period;
        int note;
    } cases[] = {{entry, 37}, {entry + 2, 37}, {entry - 2, 37}, {entry + 3, -1}, {entry - 3, -1}, {0, -1}};
    for (const auto &c : cases) {
        ModSong m = one_pattern_mod();
        // Sample 31 needs both halves of the sample number, which a MOD cell keeps in its first
        // and third bytes.
        m.patterns[0][0] = {c.period, 0x1F, 0, 0};
        Loaded l{parse(write_mod(m))};
        ASSERT_NE(l.song, nullptr);
        const PatternCell &cell = l.song->patterns[0].cells[0][0];
        EXPECT_EQ(cell.note, c.note) << c.period;
        EXPECT_EQ(cell.period, c.period);
        EXPECT_EQ(cell.sample, 0x1F);
        if (c.note >= 0) {
            EXPECT_EQ(cell.finetune_row, 8);
        }
    }
}

TEST(ModFile, SampleHeadersAndData) {
    ModSong m = one_pattern_mod();
    struct Case {
        int raw;
        int finetune;
    } fine[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}, {0xF8, -8}};
    // Finetune is a signed four-bit value: 8 to 15 stand for -8 to -1. Higher bits are ignored, so
    // 0xF8 reads as 8 and gives -8.
    for (const auto &f : fine) {
        ModSample s;
        s.data = {-128, 127, 1, 0};
        s.finetune = f.raw;
        s.volume = 40;
        m.samples.push_back(s);
    }
    ModSample empty;
    m.samples.push_back(empty);
    Loaded l{parse(write_mod(m))};
    ASSERT_NE(l.song, nullptr);
    for (int i = 0; i < 5; i++) EXPECT_EQ(l.song->mod_samples[i + 1].finetune, fine[i].finetune) << fine[i].raw;
    const ModuleSample &s = l.song->mod_samples[1];
    EXPECT_EQ(s.length, 4);
    EXPECT_EQ(s.volume, 40);
    // Ten zeros follow the four samples so that reading just past the end gives silence. Eight-bit
    // values are scaled by 128, so -128 becomes -16384. An empty sample gets no spare zeros at
    // all.
    ASSERT_EQ(s.data.size(), 4u + 10u);
    EXPECT_EQ(s.data[0], -16384);
    EXPECT_EQ(s.data[1], 127 * 128);
    for (int i = 4; i < 14; i++) EXPECT_EQ(s.data[size_t(i)], 0);
    EXPECT_TRUE(l.song->mod_samples[6].data.empty());
}

TEST(XmFile, HeaderPatternsAndInstruments) {
    XmSong x;
    x.channels = 3;
    x.linear = false;
    x.tempo = 4;
    x.bpm = 140;
    x.restart = 1;
    x.orders = {1, 0};
    XmPattern p0;
    p0.rows = 2;
    XmPattern p1;
    p1.rows = 3;
    // Nine cells are three rows of three channels, stored row by row: index 4 is row 1, channel 1,
    // and index 8 is row 2, channel 2.
    p1.cells.resize(9);
    p1.cells[0] = {49, 2, 0x30, 0xA, 0x0F};
    p1.cells[4] = {12, 1, 0, 0, 0, true};  // unpacked: note then four bytes
    p1.cells[8].effect = 0x23;              // mask with only the effect
    x.patterns = {p0, p1};
    XmInstrument none;  // no samples: skipped by its header size
    none.name = "empty";
    XmInstrument inst;
    inst.name = "lead";
    inst.fadeout = 512;
    inst.note_samples.assign(96, 0);
    inst.note_samples[49] = 1;
    XmSample a = xm_sample(8);
    XmSample b;
    b.sixteen = true;
    // XM stores differences between samples, and the last step here, from 32767 to -32768, is
    // -65535, which fits 16 bits only by wrapping to 1.
    b.data = {0, 1000, -1000, 32767, -32768};
    b.loop_type = 2;
    b.loop_start = 1;
    b.loop_length = 3;
    b.finetune = -16;
    b.relative_note = -12;
    b.panning = 200;
    inst.samples = {a, b};
    inst.volume.points = {{0, 64}, {10, 0}};
    inst.volume.type = 1;
    x.instruments = {none, inst};

    Loaded l{parse(write_xm(x))};
    ASSERT_NE(l.song, nullptr);
    const ModuleSong &s = *l.song;
    EXPECT_EQ(s.type, MODULE_XM);
    EXPECT_EQ(s.channels, 3);
    EXPECT_EQ(s.song_length, 2);
    EXPECT_EQ(s.orders[0], 1);
    EXPECT_EQ(s.linear_frequency, 0);
    EXPECT_EQ(s.default_tempo, 4);
    EXPECT_EQ(s.default_bpm, 140);
    EXPECT_EQ(s.restart, 1);
    EXPECT_EQ(s.pattern_count, 2);
    EXPECT_EQ(s.instrument_count, 2);
    EXPECT_EQ(s.patterns[0].rows, 2);
    // Every cell of an all-empty pattern is 0x80: one byte, nothing set.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 2; r++) {
            const PatternCell &e = s.patterns[0].cells[c][r];
            // No note is -1 and not 0, because a note byte of 0 is kept as a note.
            EXPECT_EQ(e.note, -1);
            EXPECT_EQ(e.sample, 0);
            EXPECT_EQ(e.volume, 0);
            EXPECT_EQ(e.effect, 0);
        }
    const PatternCell &c0 = s.patterns[1].cells[0][0];
    EXPECT_EQ(c0.note, 49);
    EXPECT_EQ(c0.sample, 2);
    EXPECT_EQ(c0.volume, 0x30);
    EXPECT_EQ(c0.effect, 0xA);
    EXPECT_EQ(c0.param, 0x0F);
    EXPECT_EQ(s.patterns[1].cells[1][1].note, 12);  // row 1, channel 1
    EXPECT_EQ(s.patterns[1].cells[1][1].sample, 1);
    EXPECT_EQ(s.patterns[1].cells[2][2].note, -1);
    EXPECT_EQ(s.patterns[1].cells[2][2].effect, 0x23);

    EXPECT_EQ(s.instruments[1].sample_count, 0);
    EXPECT_TRUE(s.instruments[1].samples.empty());
    const ModuleInstrument &in = s.instruments[2];
    EXPECT_EQ(std::string(in.name, 4), "lead");
    EXPECT_EQ(in.sample_count, 2);
    EXPECT_EQ(in.note_samples[49], 1);
    EXPECT_EQ(in.note_samples[100], 0);
    EXPECT_EQ(in.fadeout, 512);
    EXPECT_EQ(in.volume_points, 2);
    EXPECT_EQ(in.volume_envelope[1].x, 10);
    EXPECT_EQ(in.volume_type, 1);
    const ModuleSample &sb = in.samples[1];
    EXPECT_EQ(sb.is_16bit, 1);
    EXPECT_EQ(sb.length, 5);
    EXPECT_EQ(sb.loop_type, 2);
    EXPECT_EQ(sb.loop_start, 1);
    EXPECT_EQ(sb.loop_length, 3);
    EXPECT_EQ(sb.finetune, -16);
    EXPECT_EQ(sb.relative_note, -12);
    EXPECT_EQ(sb.panning, 200);
    EXPECT_EQ(sb.data, (std::vector<int16_t>{0, 1000, -1000, 32767, -32768}));
}

// The step from 127 to -128 is stored in one byte as 1. The running sum has to be cut back to
// eight bits before it is scaled by 256, or 128 would come out in place of -128.
TEST(XmFile, EightBitDeltasWrapAndScale) {
    XmSong x = one_pattern_xm();
    x.instruments[0].samples[0].data = {0, 127, -128, 5, -1};
    Loaded l{parse(write_xm(x))};
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(l.song->instruments[1].samples[0].data,
              (std::vector<int16_t>{0, 127 * 256, -32768, 5 * 256, -256}));
}

TEST(ModuleLoad, ListKeepsTheFirstSongCurrent) {
    std::string dir = test_temp_dir();
    test_write_file(dir + "/a.mod", write_mod(one_pattern_mod()));
    test_write_file(dir + "/b.xm", write_xm(one_pattern_xm()));
    test_write_file(dir + "/short.xm", std::string("Extended Module: x"));
    music_reset();
    EXPECT_TRUE(modplay_is_xm((dir + "/b.xm").c_str()));
    EXPECT_FALSE(modplay_is_xm((dir + "/a.mod").c_str()));
    EXPECT_FALSE(modplay_is_xm((dir + "/none").c_str()));
    EXPECT_EQ(music_load((dir + "/a.mod").c_str()), 0);
    EXPECT_EQ(music_load((dir + "/b.xm").c_str()), 1);
    // A missing file and one that holds little more than the XM id both return -1 and leave the
    // list as it was, with two songs and the first still current.
    EXPECT_EQ(music_load((dir + "/none").c_str()), -1);
    EXPECT_EQ(music_load((dir + "/short.xm").c_str()), -1);
    EXPECT_EQ(music_module_count, 2);
    EXPECT_EQ(music_loaded, 1);
    EXPECT_EQ(music_current, music_modules[0]);
    EXPECT_EQ(music_modules[1]->type, MODULE_XM);
    music_reset();
    EXPECT_EQ(music_module_count, 0);
    EXPECT_EQ(music_current, nullptr);
}

// Files that cannot be held safely are refused; the rest are clamped into
// what the records and the player can hold.
TEST(ModuleMalformed, RefusedFiles) {
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        XmSong x = one_pattern_xm(33);
        cases.push_back({"33 channels", write_xm(x)});
    }
    {
        XmSong x = one_pattern_xm();
        x.channels = 0;
        cases.push_back({"0 channels", write_xm(x)});
    }
    {
        XmSong x = one_pattern_xm();
        x.instrument_count = 129;
        cases.push_back({"129 instruments", write_xm(x)});
    }
    {
        XmSong x = one_pattern_xm();
        x.song_length = 0;
        cases.push_back({"XM song length 0", write_xm(x)});
    }
    {
        XmSong x = one_pattern_xm();
        x.patterns[0].rows = 300;
        cases.push_back({"300 rows", write_xm(x)});
    }
    {
        XmSong x = one_pattern_xm();
        x.patterns[0].packed_size = 60000;
        cases.push_back({"packed data past the end", write_xm(x)});
    }
    {
        Bytes b = write_xm(one_pattern_xm());
        b.resize(200);
        cases.push_back({"XM header cut", b});
    }
    {
        XmSong x = one_pattern_xm();
        x.instrument_count = 3;  // two instruments missing from the file
        cases.push_back({"missing instruments", write_xm(x)});
    }
    {
        ModSong m = one_pattern_mod();
        m.song_length = 0;
        cases.push_back({"MOD song length 0", write_mod(m)});
    }
    {
        // A cut pattern refuses the whole file, while missing sample data is filled with silence,
        // as the MOD clamping test shows.
        ModSong m = one_pattern_mod();
        m.truncate = 100;  // into the pattern
        cases.push_back({"MOD pattern cut", write_mod(m)});
    }
    {
        Bytes b(1000, 0);
        cases.push_back({"MOD shorter than its header", b});
    }
    for (const auto &c : cases) {
        Loaded l{parse(c.bytes)};
        EXPECT_EQ(l.song, nullptr) << c.what;
    }
}

TEST(ModuleMalformed, XmValuesClampedIntoTheTables) {
    XmSong x = one_pattern_xm(2);
    x.bpm = 0;
    x.tempo = 0;
    // Four cells are two rows of two channels, so index 2 lands in row 1, channel 0. Note 97, the
    // key off, is kept while 120 becomes no note; instrument 128 is kept while 129 and 200 become
    // 0.
    x.patterns[0].cells.resize(4);
    x.patterns[0].cells[0] = {120, 200, 0, 0, 0};  // note byte past key off, instrument past 128
    x.patterns[0].cells[1] = {97, 129, 0, 0, 0};
    x.patterns[0].cells[2] = {0, 128, 0, 0, 0};    // note 0 counts as a note
    XmInstrument &inst = x.instruments[0];
    inst.note_samples.assign(96, 200);            // samples the instrument lacks
    inst.volume.points = {{0, 64}, {5, 300}, {9, 0}};
    // The count claims 20 points where the table holds 12, so sustain and loop points may be 11 at
    // most. The height of 300 is held at 64.
    inst.volume.count = 20;
    inst.volume.sustain = 200;
    inst.volume.loop_start = 12;
    inst.volume.loop_end = 255;
    inst.panning.points = {{0, 32}};
    inst.panning.count = 1;
    inst.panning.sustain = 5;
    // Ten samples minus a start of 6 leave a loop of 4.
    XmSample past;  // loop reaching past the end
    past.data.assign(10, 1);
    past.loop_type = 1;
    past.loop_start = 6;
    past.loop_length = 100;
    XmSample outside;  // loop starting past the end
    outside.data.assign(10, 1);
    outside.loop_type = 2;
    outside.loop_start = 50;
    outside.loop_length = 4;
    inst.samples = {past, outside, xm_sample(4)};
    XmSample odd;  // odd byte count of 16-bit data: the last byte is dropped
    odd.sixteen = true;
    odd.data = {100, 200};
    odd.length_bytes = 5;
    // This instrument goes last so that the missing fifth byte can be appended to the end of the
    // file. Five bytes hold two whole 16-bit samples.
    XmInstrument last;
    last.samples = {odd};
    x.instruments.push_back(last);
    Bytes bytes = write_xm(x);
    bytes.push_back(7);  // the odd sample's fifth byte

    Loaded l{parse(bytes)};
    ASSERT_NE(l.song, nullptr);
    const ModuleSong &s = *l.song;
    EXPECT_EQ(s.default_bpm, 125);
    EXPECT_EQ(s.default_tempo, 6);
    EXPECT_EQ(s.patterns[0].cells[0][0].note, -1);
    EXPECT_EQ(s.patterns[0].cells[0][0].sample, 0);
    EXPECT_EQ(s.patterns[0].cells[1][0].note, 97);
    EXPECT_EQ(s.patterns[0].cells[1][0].sample, 0);
    EXPECT_EQ(s.patterns[0].cells[0][1].note, 0);
    EXPECT_EQ(s.patterns[0].cells[0][1].sample, 128);
    const ModuleInstrument &in = s.instruments[1];
    EXPECT_EQ(in.volume_points, 12);
    EXPECT_LE(in.volume_sustain, 11);
    EXPECT_LE(in.volume_loop_start, 11);
    EXPECT_LE(in.volume_loop_end, 11);
    EXPECT_EQ(in.volume_envelope[1].y, 64);
    EXPECT_EQ(in.panning_sustain, 0);
    EXPECT_EQ(in.panning_envelope[5].x, 0);
    EXPECT_EQ(in.samples[0].loop_start, 6);
    EXPECT_EQ(in.samples[0].loop_length, 4);
    EXPECT_EQ(in.samples[1].loop_type, 0);
    EXPECT_EQ(in.samples[1].loop_length, 0);
    EXPECT_EQ(s.instruments[2].samples[0].length, 2);
    EXPECT_EQ(s.instruments[2].samples[0].data, (std::vector<int16_t>{100, 200}));
}

TEST(ModuleMalformed, XmSampleLongerThanTheFileIsShortened) {
    XmSong x = one_pattern_xm();
    XmSample &cut = x.instruments[0].samples[0];
    cut.data.assign(8, 3);
    // Adding this length to a file offset of 16 or more would overflow a 32-bit int. The sample
    // has to be shortened to its 8 bytes before the loop is cut to 8 - 2 = 6; against the claimed
    // length the loop would have passed unchanged.
    cut.length_bytes = 0x7FFFFFF0;
    cut.loop_type = 1;
    cut.loop_start = 2;
    cut.loop_length = 0x1000000;
    Loaded l{parse(write_xm(x))};
    ASSERT_NE(l.song, nullptr);
    const ModuleSample &s = l.song->instruments[1].samples[0];
    EXPECT_EQ(s.length, 8);
    EXPECT_EQ(s.data.size(), 8u);
    EXPECT_EQ(s.loop_length, 6);
}

TEST(ModuleMalformed, ModValuesClampedIntoTheTables) {
    ModSong m = one_pattern_mod();
    m.song_length = 200;  // more than the 128 orders
    m.patterns[0][0] = {428, 0x9F, 0, 0};  // sample 159
    ModSample loop_past;
    loop_past.data.assign(20, 5);
    loop_past.loop_start = 12;
    loop_past.loop_length = 40;
    ModSample loop_outside;
    loop_outside.data.assign(20, 5);
    loop_outside.loop_start = 30;
    loop_outside.loop_length = 4;
    ModSample cut;
    cut.data.assign(8, 9);
    cut.length_words = 100;  // the file ends after 8 bytes
    ModSample loud;
    loud.data.assign(4, 1);
    loud.volume = 200;
    // The cut sample goes last, since the data of a following one would otherwise be read as its
    // missing bytes. The two loops come out as 20 - 12 = 8 and as 0.
    m.samples = {loop_past, loop_outside, loud, cut};
    Loaded l{parse(write_mod(m))};
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(l.song->song_length, 128);
    EXPECT_EQ(l.song->patterns[0].cells[0][0].sample, 0);
    EXPECT_EQ(l.song->mod_samples[1].loop_start, 12);
    EXPECT_EQ(l.song->mod_samples[1].loop_length, 8);
    EXPECT_EQ(l.song->mod_samples[2].loop_length, 0);
    EXPECT_EQ(l.song->mod_samples[3].volume, 64);
    const ModuleSample &c = l.song->mod_samples[4];
    // A word is two samples, so 100 words stay a length of 200, with 8 real samples, 192 zeros and
    // the ten spare ones. The XM reader shortens such a sample instead.
    EXPECT_EQ(c.length, 200);
    ASSERT_EQ(c.data.size(), 210u);
    EXPECT_EQ(c.data[7], 9 * 128);
    EXPECT_EQ(c.data[8], 0);  // missing bytes play as silence
}

TEST(ModuleMalformed, RandomDamageNeverReadsOutside) {
    // Damaged copies of valid files either load or are refused; AddressSanitizer
    // watches the reads.
    XmSong x = one_pattern_xm(4);
    x.patterns[0].cells.resize(8, XmCell{49, 1, 0x40, 4, 0x33});
    x.instruments[0].note_samples.assign(96, 0);
    x.instruments[0].volume.points = {{0, 64}, {4, 20}};
    const Bytes xm = write_xm(x);
    ModSong m = one_pattern_mod();
    m.samples.push_back(ModSample{"s", std::vector<int8_t>(32, 3), -1, 0, 64, 0, 0});
    const Bytes mod = write_mod(m);
    std::mt19937 rng(7);
    for (const Bytes *base : {&xm, &mod}) {
        for (int round = 0; round < 400; round++) {
            Bytes b = *base;
            int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; e++) b[rng() % b.size()] = uint8_t(rng());
            // About one copy in four is also cut, possibly to nothing. A copy whose XM id is
            // damaged goes to the MOD reader, which then meets foreign data too.
            if (rng() % 4 == 0) b.resize(rng() % b.size());
            Loaded l{parse(b)};
            if (l.song) expect_playable(*l.song);
        }
    }
}
