// XM playback: the channel tick (notes, key off, volume column, fades),
// envelopes, the pan law, loop rendering and the two frequency modes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>

#include "audio/modplay_xm.h"
#include "tests/audio/modplay_fixture.h"

using namespace modwriter;

namespace {

// Builds small XM songs in memory, plays them through the module player and checks the state left
// in modplay_channels, the channel buffers and the mixed blocks. Tests edit an XmSong first, pass
// it to start(), then advance the player with tick() or music_mix_block(). The player's state is
// global, so a test that starts several songs calls modplay_player_stop() and music_reset()
// between them. The XmRender tests skip the song and call the channel renderer directly.
class XmPlayer : public ModplayTest {
protected:
    using ModplayTest::start;
    // This overload would hide the base class's start(), which the using declaration keeps
    // reachable. The song is written out at this call, so changes to x have to come before it.
    void start(const XmSong &x) { ModplayTest::start(write_xm(x)); }
};

// The constant level means a frame's output depends on volume and panning alone, not on the read
// position. The length keeps an unlooped note alive for a whole test: at 8363 Hz and 50 ticks a
// second, one tick reads only about 167 samples.
XmSample long_sample(int n = 20000, int value = 100) {
    XmSample s;
    s.data.assign(size_t(n), value);
    s.volume = 40;
    s.panning = 128;
    return s;
}

// Two channels, one 64-row pattern, one instrument whose notes all map to sample 0.
XmSong basic_song() {
    XmSong x;
    x.channels = 2;
    XmPattern p;
    p.cells.resize(64 * 2);
    x.patterns = {p};
    XmInstrument inst;
    inst.samples = {long_sample()};
    inst.note_samples.assign(96, 0);
    x.instruments = {inst};
    return x;
}

// Cells lie row by row, so row 1, channel 0 of a two-channel song is index 2. The index uses
// x.channels, so the cell array has to be resized whenever the channel count changes.
XmCell &cell(XmSong &x, int row, int channel) { return x.patterns[0].cells[size_t(row * x.channels + channel)]; }

}  // namespace

TEST_F(XmPlayer, NoteMapsToItsSampleWithRelativeNoteAndFinetune) {
    for (bool linear : {true, false}) {
        XmSong x = basic_song();
        x.linear = linear;
        XmInstrument &inst = x.instruments[0];
        inst.samples.push_back(long_sample(100, 10));
        XmSample third = long_sample(20000, 20);
        third.finetune = -16;
        third.relative_note = 12;
        third.volume = 50;
        inst.samples.push_back(third);
        // Only entry 40 leads to the third sample, so the finetune, relative note and volume
        // checked below can come from nowhere else.
        inst.note_samples[40] = 2;
        inst.fadeout = 300;
        cell(x, 0, 0) = {40, 1, 0, 0, 0};
        music_reset();
        start(x);
        tick();
        const ModuleChannel &ch = modplay_channels[0];
        EXPECT_EQ(ch.instrument, 1);
        EXPECT_EQ(ch.sample_index, 2);
        EXPECT_EQ(ch.finetune, -16);
        // The sample's relative note is added to the cell's note: 40 + 12 = 52.
        EXPECT_EQ(ch.note, 52);
        EXPECT_EQ(ch.volume, 50);
        EXPECT_EQ(ch.fade, 65536);
        EXPECT_EQ(ch.fade_step, 300);
        // Linear periods fall by 64 a semitone and by half the finetune: 7680 - 64 * 51 = 4416,
        // and finetune -16 adds 8, giving 4424. The Amiga mode has to agree with the period table
        // instead.
        EXPECT_EQ(ch.period, linear ? 7680 - 64 * 51 + 8 : modplay_note_period(52, -16)) << linear;
        modplay_player_stop();
    }
}

TEST_F(XmPlayer, LinearAndAmigaFrequencies) {
    XmSong x = basic_song();
    music_reset();
    start(x);
    const ModuleSong *song = music_current;
    EXPECT_FLOAT_EQ(modplay_xm_frequency(song, 4608), 8363.0f);
    // 768 is 12 semitones of 64, so taking it off the period goes up an octave and doubles the
    // frequency.
    EXPECT_FLOAT_EQ(modplay_xm_frequency(song, 4608 - 768), 2.0f * 8363.0f);
    EXPECT_EQ(modplay_xm_note_period(song, 49, 0), 4608);
    // A finetune of -128 is a full semitone down, hence one step of 64 more.
    EXPECT_EQ(modplay_xm_note_period(song, 49, -128), 4608 + 64);

    // C-4 (note 49) plays at about 8363 Hz in both modes: the linear rule
    // exactly, the Amiga rule through its period table.
    for (bool linear : {true, false}) {
        x.linear = linear;
        cell(x, 0, 0) = {49, 1, 0, 0, 0};
        modplay_player_stop();
        music_reset();
        start(x);
        tick();
        float frequency = linear ? 8363.0f : 28634112.0f / float(modplay_note_period(49, 0));
        EXPECT_NEAR(frequency, 8363.0f, 10.0f);
        // After one tick the position is the number of samples read in 1/50 second, about 8363 /
        // 50 = 167.3, so it shows the frequency really used for rendering.
        EXPECT_NEAR(modplay_channels[0].position, frequency / 50.0f, 0.05f) << linear;
    }
}

TEST_F(XmPlayer, KeyOffSilencesOnTheSameTick) {
    XmSong x = basic_song();
    // With one tick per row, the second tick below already plays the key off in row 1.
    x.tempo = 1;
    cell(x, 0, 0) = {40, 1, 0, 0, 0};
    cell(x, 1, 0) = {97, 0, 0, 0, 0};
    start(x);
    tick();
    EXPECT_TRUE(channel_sounds(0));
    tick();
    EXPECT_FALSE(channel_sounds(0));
    EXPECT_EQ(modplay_channels[0].period, 0);
    EXPECT_EQ(modplay_channels[0].instrument, 0);
    EXPECT_EQ(modplay_channels[0].volume, 0);
}

TEST_F(XmPlayer, VolumeColumnActsOnEveryTick) {
    XmSong x = basic_song();
    cell(x, 0, 0) = {40, 1, 0x50, 0, 0};   // 64, held at 63
    cell(x, 0, 1) = {40, 1, 0x20, 0xA, 0x0F};  // 16 every tick despite the slide
    start(x);
    for (int t = 0; t < 3; t++) {
        tick();
        EXPECT_EQ(modplay_channels[0].volume, 63);
        // The column sets 16 on each tick before the slide takes off 15, so ticks 1 and 2 both end
        // at 1. A slide running on from the previous tick's 1 could not give 1 again.
        EXPECT_EQ(modplay_channels[1].volume, t == 0 ? 16 : 1);
    }
}

TEST_F(XmPlayer, FadeRunsOncePerRowFromTheNote) {
    XmSong x = basic_song();
    x.tempo = 2;
    // 65536 / 4096 = 16 rows to silence, or 32 ticks at tempo 2. The 40 ticks further down pass
    // that point but stay inside the 64-row pattern, so the note in row 0 is not struck again. No
    // key off is needed for the fade to run.
    x.instruments[0].fadeout = 4096;
    cell(x, 0, 0) = {40, 1, 0, 0, 0};
    start(x);
    tick();
    tick();
    EXPECT_EQ(modplay_channels[0].fade, 65536);
    tick();  // tick 0 of row 1
    EXPECT_EQ(modplay_channels[0].fade, 65536 - 4096);
    for (int t = 0; t < 40; t++) tick();
    EXPECT_EQ(modplay_channels[0].fade, 0);
    EXPECT_FALSE(channel_sounds(0));
}

TEST_F(XmPlayer, PanLawAndSamplePanning) {
    EXPECT_FLOAT_EQ(modplay_xm_pan_law(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(modplay_xm_pan_law(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(modplay_xm_pan_law(1.0f), 1.0f);
    // The checked points fit 0.5 plus or minus half the root of twice the distance from the
    // centre: 0.25 gives 0.5 - 0.5 * sqrt(0.5), about 0.146, and 0.625 gives 0.5 + 0.5 *
    // sqrt(0.25) = 0.75.
    EXPECT_NEAR(modplay_xm_pan_law(0.25f), 0.5f - 0.5f * std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(modplay_xm_pan_law(0.625f), 0.75f, 1e-6f);

    // Sample panning 128 with the channel pan 0.5: p = 0.251, about 0.147 left.
    XmSong x = basic_song();
    x.instruments[0].samples[0].volume = 64;
    cell(x, 0, 0) = {40, 1, 0, 0, 0};
    start(x);
    tick();
    int left = modplay_channel_buffers[0][0], right = modplay_channel_buffers[0][1];
    ASSERT_GT(left + right, 0);
    EXPECT_NEAR(double(left) / double(left + right), 0.1466, 0.002);
}

TEST_F(XmPlayer, PanningEnvelopeOverridesTheSamplePanning) {
    XmSong x = basic_song();
    // Both points hold 64, the far left, so the result doesn't depend on the envelope's position.
    // The sample panning of 128 alone would leave most of the sound on the right.
    x.instruments[0].panning.points = {{0, 64}, {100, 64}};
    x.instruments[0].panning.type = 1;
    cell(x, 0, 0) = {40, 1, 0, 0, 0};
    start(x);
    tick();
    EXPECT_EQ(modplay_channel_buffers[0][1], 0);  // all on the left
    EXPECT_GT(modplay_channel_buffers[0][0], 0);
}

TEST_F(XmPlayer, Envelopes) {
    XmSong x = basic_song();
    XmEnvelope &v = x.instruments[0].volume;
    v.points = {{0, 64}, {10, 32}, {20, 0}};
    v.sustain = 1;
    v.loop_start = 0;
    // The loop runs from x 0 to x 10, so time folds by the remainder of 10: 15 and 25 both read x
    // 5 (48 / 64 = 0.75), and 400 reads x 0. The sustain variant stops at point 1, x 10, where 32
    // / 64 = 0.5.
    v.loop_end = 1;
    XmEnvelope &p = x.instruments[0].panning;
    p.points = {{0, 0}, {8, 64}, {8, 64}};
    p.loop_start = 1;
    // Points 1 and 2 both sit at x 8, so the loop has length 0 and there is nothing to take a
    // remainder by. Time 50 then falls past the last point and gives the centre, 0.5.
    p.loop_end = 2;  // same x: not folded
    start(x);
    const ModuleSong *s = music_current;
    struct Case {
        int t;
        float plain, loop, sustain;
    } cases[] = {{0, 1.0f, 1.0f, 1.0f},   {5, 0.75f, 0.75f, 0.75f}, {10, 0.5f, 1.0f, 0.5f},
                 {15, 0.25f, 0.75f, 0.5f}, {25, 0.0f, 0.75f, 0.5f}, {400, 0.0f, 1.0f, 0.5f}};
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(modplay_env_volume(s, 1, c.t), c.plain) << c.t;
        EXPECT_FLOAT_EQ(modplay_env_volume_loop(s, 1, c.t), c.loop) << c.t;
        EXPECT_FLOAT_EQ(modplay_env_volume_sustain(s, 1, c.t), c.sustain) << c.t;
    }
    EXPECT_FLOAT_EQ(modplay_env_panning(s, 1, 4), 0.5f);
    EXPECT_FLOAT_EQ(modplay_env_panning(s, 1, 50), 0.5f);  // no segment holds it
    EXPECT_FLOAT_EQ(modplay_env_panning_loop(s, 1, 50), 0.5f);
    EXPECT_FLOAT_EQ(modplay_env_panning_sustain(s, 1, 50), 0.0f);  // sustain point 0
}

TEST_F(XmPlayer, VolumeEnvelopeEndsTheNoteAfterItsLastPoint) {
    XmSong x = basic_song();
    x.tempo = 1;
    // The level stays at 64 up to the last point, so the silence on the fifth tick comes from the
    // note ending and not from an envelope value of 0.
    x.instruments[0].volume.points = {{0, 64}, {4, 64}};
    x.instruments[0].volume.type = 1;
    cell(x, 0, 0) = {40, 1, 0, 0, 0};
    start(x);
    tick();
    EXPECT_TRUE(channel_sounds(0));
    for (int t = 0; t < 3; t++) tick();
    EXPECT_TRUE(channel_sounds(0));
    tick();
    EXPECT_FALSE(channel_sounds(0));
}

namespace {

// Indices a channel reads, one per frame, with step 1: the data holds its own
// index times 100, the amplitude is 1 and the pan 0.5.
std::vector<int> read_indices(const ModuleSample &s, float start, int frames) {
    ModuleChannel ch;
    ch.position = start;
    // A period of 0 marks a stopped channel, so a nonzero one is set by hand; the step is passed
    // separately.
    ch.period = 1;
    std::vector<int16_t> out(size_t(2 * frames));
    modplay_render_xm_channel(&ch, &s, 1.0f, 0.5f, 1.0f, out.data(), frames);
    std::vector<int> indices;
    // Left and right add up to the full value, so index 13 comes back from 650 + 650. Silence
    // reads as 0, just like index 0, so the sequences tested start further in.
    for (int k = 0; k < frames; k++) indices.push_back((out[size_t(2 * k)] + out[size_t(2 * k + 1)]) / 100);
    return indices;
}

ModuleSample indexed_sample(int length, int type, int start, int loop) {
    ModuleSample s;
    s.length = length;
    for (int i = 0; i < length; i++) s.data.push_back(int16_t(i * 100));
    s.loop_type = type;
    s.loop_start = start;
    s.loop_length = loop;
    return s;
}

}  // namespace

TEST(XmRender, LoopSequences) {
    // A ping-pong cycle has 2 * 4 = 8 steps. The turn reads index 14, one past the loop's last
    // sample, and the way back stops at 11 before 10 starts the next cycle.
    EXPECT_EQ(read_indices(indexed_sample(20, 2, 10, 4), 10.0f, 10),
              (std::vector<int>{10, 11, 12, 13, 14, 13, 12, 11, 10, 11}));
    // With the loop at the end of the data the index past it holds the last sample.
    EXPECT_EQ(read_indices(indexed_sample(14, 2, 10, 4), 10.0f, 10),
              (std::vector<int>{10, 11, 12, 13, 13, 13, 12, 11, 10, 11}));
    // Samples before the loop start play once; after 13 the index goes back to 10.
    EXPECT_EQ(read_indices(indexed_sample(14, 1, 10, 4), 8.0f, 8),
              (std::vector<int>{8, 9, 10, 11, 12, 13, 10, 11}));
    EXPECT_EQ(read_indices(indexed_sample(6, 0, 0, 0), 3.0f, 5), (std::vector<int>{3, 4, 5, 0, 0}));
    // A loop of length 0 plays as no loop.
    EXPECT_EQ(read_indices(indexed_sample(6, 1, 2, 0), 4.0f, 4), (std::vector<int>{4, 5, 0, 0}));
}

TEST(XmRender, InterpolatesAndEndsUnloopedNotes) {
    ModuleSample s = indexed_sample(4, 0, 0, 0);
    ModuleChannel ch;
    // With a step of 1 the frames read positions 1.5, 2.5, 3.5 and 4.5, and the last is past the
    // four samples.
    ch.position = 1.5f;
    ch.period = 100;
    int16_t out[2 * 4];
    modplay_render_xm_channel(&ch, &s, 1.0f, 0.0f, 1.0f, out, 4);
    EXPECT_EQ(out[1], 150);  // halfway between 100 and 200, all on the right
    EXPECT_EQ(out[3], 250);
    EXPECT_EQ(out[5], 300);  // past the last sample: no second point
    // The array has no initial values, so the renderer itself has to write the silence after the
    // end. It also clears the period and position, which frees the channel.
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(ch.period, 0);
    EXPECT_EQ(ch.position, 0.0f);
}

namespace {

// The rendering rule written frame by frame, as the reference for the
// four-frame runs of the renderer.
std::vector<int16_t> reference_render(const ModuleSample &s, float *position, float step, float amplitude,
                                      float pan, int frames) {
    // Frames after an early end stay at these zeros. The position is read and written through the
    // pointer so the caller can compare where the renderer stopped.
    std::vector<int16_t> out(size_t(2 * frames), 0);
    const int start = s.loop_start, loop = s.loop_length, length = s.length;
    float pos = *position;
    for (int k = 0; k < frames; k++) {
        int i = int(pos);
        float f = pos - float(i);
        pos += step;
        int j = i + 1;
        if (s.loop_type == 1 && loop > 0) {
            if (i >= start) {
                i = start + (i - start) % loop;
                // The position restarts from the folded index, keeping the fraction, so it doesn't
                // grow with each pass and lose float precision.
                pos = float(i) + f + step;
            }
            j = i + 1;
            // The second interpolation point wraps too, so the last sample of the loop blends into
            // its first.
            if (j >= start) j = start + (j - start) % loop;
        } else if (s.loop_type == 2 && loop > 0) {
            // Steps below the loop length run upwards, the rest run back down. With start 10 and
            // length 4, step 4 gives 14 and step 6 gives 12.
            auto mirror = [&](int r) { return r < loop ? start + r : start + 2 * loop - r; };
            if (i >= start) {
                int r = (i - start) % (2 * loop);
                i = mirror(r);
                // The position keeps the unmirrored step, which is what remembers the direction:
                // step 6 reads index 12 but is stored as 16, so the next frame goes on downwards.
                pos = float(start + r) + f + step;
                j = mirror((r + 1) % (2 * loop));
            }
        } else if (i >= length) {
            pos = 0.0f;
            break;
        }
        // The ping-pong turn can land on the index just past the data, which then reads the last
        // sample.
        i = std::min(i, length - 1);
        int a = s.data[size_t(i)], b = j < length ? s.data[size_t(j)] : a;
        int v = int(amplitude * (float(a) + f * float(b - a)));
        // Right is the remainder after left is cut to an integer, so the two sides always add up
        // to v. The order of the roundings matters because the comparison is exact.
        int left = int(float(v) * pan);
        out[size_t(2 * k)] = int16_t(left);
        out[size_t(2 * k + 1)] = int16_t(v - left);
    }
    *position = pos;
    return out;
}

}  // namespace

TEST(XmRender, RunsMatchTheFrameByFrameRule) {
    // The fixed seed gives the same 300 cases on each run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(11);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    for (int round = 0; round < 300; round++) {
        ModuleSample s;
        s.length = 8 + int(rng() % 3000);
        for (int i = 0; i < s.length; i++) s.data.push_back(int16_t(int(rng() % 65536) - 32768));
        s.loop_type = int(rng() % 3);
        s.loop_start = int(rng() % uint32_t(s.length));
        // The length can be 0, which has to play as no loop, and can reach exactly to the end of
        // the data, where the index past the loop doesn't exist.
        s.loop_length = int(rng() % uint32_t(s.length - s.loop_start + 1));
        float step = uniform(0.01f, 4.0f);
        float amplitude = uniform(0.0f, 0.984375f), pan = uniform(0.0f, 1.0f);
        // Starts up to 1.2 times the length include notes that begin past the end.
        float start = uniform(0.0f, float(s.length) * 1.2f);
        int frames = 1 + int(rng() % 900);
        ModuleChannel ch;
        ch.position = start;
        ch.period = 100;
        std::vector<int16_t> out(size_t(2 * frames));
        modplay_render_xm_channel(&ch, &s, amplitude, pan, step, out.data(), frames);
        float reference_pos = start;
        std::vector<int16_t> expected = reference_render(s, &reference_pos, step, amplitude, pan, frames);
        ASSERT_EQ(out, expected) << "round " << round << " type " << s.loop_type;
        // The position is compared exactly as well, since the next call goes on from it and an
        // error there would carry into later blocks.
        ASSERT_EQ(ch.position, reference_pos) << "round " << round;
    }
}

TEST_F(XmPlayer, MalformedPlaybackStaysInside) {
    XmSong x = basic_song();
    x.channels = 3;
    x.patterns[0].cells.assign(64 * 3, XmCell());
    x.orders = {0, 5, 0};  // pattern 5 does not exist
    x.instruments[0].note_samples.assign(96, 9);  // sample 9 does not exist
    XmInstrument second;
    XmSample high = long_sample(64);
    high.relative_note = 127;
    high.loop_type = 2;
    high.loop_start = 60;
    high.loop_length = 4;
    second.samples = {high};
    second.note_samples.assign(96, 0);
    second.volume.points = {{0, 64}};
    // The sustain point lies far past the envelope's single point, and type 3 switches on both the
    // envelope and its sustain.
    second.volume.sustain = 30;
    second.volume.type = 3;
    x.instruments.push_back(second);
    x.linear = false;
    cell(x, 0, 0) = {40, 1, 0, 0, 0};
    cell(x, 0, 1) = {96, 2, 0, 4, 0xFF};  // highest note + 127, full vibrato
    cell(x, 0, 2) = {1, 2, 0, 2, 0xFF};
    cell(x, 1, 1) = {0, 0, 0, 1, 0xFF};
    cell(x, 2, 2) = {0, 0, 0, 0xB, 0x40};  // jump past the song
    start(x);
    tick();
    EXPECT_FALSE(channel_sounds(0));
    // 96 + 127 = 223 is held at 119, the highest note the channel takes.
    EXPECT_EQ(modplay_channels[1].note, 119);
    for (int b = 0; b < 60; b++) music_mix_block(MUSIC_BLOCK_FRAMES);
    // The order index has to stay inside the three entries, despite the missing pattern and the
    // jump to 0x40, which is 64.
    EXPECT_LT(modplay_order, 3);
}

TEST_F(XmPlayer, GoldenBlock) {
    XmSong x;
    x.channels = 4;
    x.bpm = 140;
    x.tempo = 4;
    XmPattern p;
    p.rows = 32;
    p.cells.resize(32 * 4);
    x.patterns = {p, p};
    x.orders = {0, 1, 0};
    XmInstrument lead;
    XmSample saw;
    for (int i = 0; i < 64; i++) saw.data.push_back((i * 4) - 128);
    saw.loop_type = 1;
    saw.loop_length = 64;
    saw.volume = 48;
    saw.panning = 200;
    XmSample wave;
    wave.sixteen = true;
    // 0.0628318 is 2 * pi / 100, so the data holds one full sine wave.
    for (int i = 0; i < 100; i++) wave.data.push_back(int(12000 * std::sin(i * 0.0628318)));
    wave.loop_type = 2;
    wave.loop_start = 20;
    wave.loop_length = 80;
    wave.finetune = 40;
    wave.relative_note = -5;
    lead.samples = {saw, wave};
    lead.note_samples.assign(96, 0);
    // The upper part of the note map plays the wave, the lower part the saw, so the song uses
    // forward and ping-pong loops as well as 8-bit and 16-bit data.
    for (int n = 50; n < 96; n++) lead.note_samples[size_t(n)] = 1;
    lead.volume.points = {{0, 0}, {4, 64}, {16, 40}, {40, 20}};
    lead.volume.type = 3;
    lead.volume.sustain = 2;
    lead.panning.points = {{0, 10}, {30, 54}};
    lead.panning.type = 1;
    lead.fadeout = 800;
    x.instruments = {lead};
    // cell() reaches only pattern 0, so this song needs its own accessor.
    auto at = [&](int pattern, int row, int c) -> XmCell & {
        return x.patterns[size_t(pattern)].cells[size_t(row * 4 + c)];
    };
    at(0, 0, 0) = {37, 1, 0, 0, 0x47};
    at(0, 0, 1) = {61, 1, 0x30, 4, 0x38};
    at(0, 4, 2) = {49, 1, 0, 0xA, 0x02};
    // Without an instrument number, effect 3 takes the note as a target and slides channel 1 from
    // note 61 towards 68.
    at(0, 8, 1) = {68, 0, 0, 3, 0x10};
    at(0, 12, 3) = {25, 1, 0x40, 7, 0x46};
    at(0, 16, 0) = {97, 0, 0, 0, 0};
    at(1, 0, 2) = {44, 1, 0, 0xE, 0x13};
    at(1, 2, 3) = {56, 1, 0, 8, 0x20};
    start(x);
    uLong crc = crc32(0, nullptr, 0);
    int peak = 0;
    for (int b = 0; b < 8; b++) {
        const int16_t *block = music_mix_block(MUSIC_BLOCK_FRAMES);
        for (int k = 0; k < 2 * MUSIC_BLOCK_FRAMES; k++) peak = std::max(peak, std::abs(int(block[k])));
        // A frame is two 16-bit values, so the byte count is four times the frames.
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block), MUSIC_BLOCK_FRAMES * 4);
    }
    // Silence would also give a steady checksum, so the peak shows that there is sound in the
    // blocks.
    EXPECT_GT(peak, 2000);
    // One changed sample changes the checksum, even if only a rounding moved. The value is printed
    // in hex, so an intended change of sound can be copied here from the failure message.
    EXPECT_EQ(crc, 0x4794e64eu) << std::hex << crc;
}
