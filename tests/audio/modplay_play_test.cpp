// Module playback: rows and effect commands, the MOD channel tick and its
// rendering, the master level, song switching and block mixing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "audio/modplay.h"
#include "support/test_files.h"
#include "tests/audio/modplay_fixture.h"

using namespace modwriter;

namespace {

// Plays small MOD songs and checks the player's global state: channels, order and row, tick
// length, master level and the mixed block. A test builds a song, edits its cells and only then
// writes, loads and starts it, since later edits would not reach the bytes. It then advances one
// tick at a time or by whole blocks of 3528 frames. The renderer is also compared with a plain
// frame-by-frame model, and a checksum guards the sound of a short song.
constexpr int C1 = 856;  // Amiga period of the MOD note C-1

class ModPlayer : public ModplayTest {};

ModSample square(int n = 64, int value = 100) {
    ModSample s;
    s.data.resize(size_t(n));
    for (int i = 0; i < n; i++) s.data[size_t(i)] = int8_t(i % 8 < 4 ? value : -value);
    s.volume = 32;
    s.loop_start = 0;
    s.loop_length = n;
    return s;
}

ModSample flat(int n, int value = 100) {
    ModSample s;
    s.data.assign(size_t(n), int8_t(value));
    s.volume = 32;
    return s;
}

ModSong song_with(int patterns, int channels = 4) {
    ModSong m;
    m.channels = channels;
    m.samples = {square(), square(32, 50)};
    m.orders.clear();
    for (int p = 0; p < patterns; p++) {
        m.patterns.push_back(mod_empty_pattern(channels));
        m.orders.push_back(p);
    }
    return m;
}

// Cells lie row by row, so row 2, channel 1 of a four-channel song is index 2 * 4 + 1 = 9. The
// reference points into the song's own pattern, so assigning through it edits the song.
ModCell &cell(ModSong &m, int pattern, int row, int channel) {
    return m.patterns[size_t(pattern)][size_t(row * m.channels + channel)];
}

}  // namespace

TEST_F(ModPlayer, NoteTriggerSetsInstrumentVolumeAndPeriod) {
    ModSong m = song_with(1);
    // At this pitch a tick moves 0.0949 * 882, about 84 source samples. The 64-sample loop would
    // have wrapped by then and spoiled the position check below.
    m.samples[0] = flat(8000);
    cell(m, 0, 0, 0) = {C1, 1, 0, 0};
    cell(m, 0, 0, 1) = {C1, 2, 0xC, 0x40};  // C40: 64 is held at 63
    cell(m, 0, 0, 2) = {C1, 1, 0xC, 0x10};
    start(write_mod(m));
    tick();
    const ModuleChannel &a = modplay_channels[0];
    EXPECT_EQ(a.instrument, 1);
    EXPECT_EQ(a.volume, 32);
    EXPECT_EQ(a.finetune, 8);
    EXPECT_EQ(a.note, 37);
    EXPECT_EQ(a.period, modplay_period_table[8][37]);
    EXPECT_EQ(modplay_channels[1].volume, 63);
    EXPECT_EQ(modplay_channels[2].volume, 16);
    EXPECT_TRUE(channel_sounds(0));
    EXPECT_FALSE(channel_sounds(3));
    // The MOD step: 14318181 / (2 period) source samples per second.
    float step = 14318181.0f / (2.0f * float(a.period)) / 44100.0f;
    EXPECT_NEAR(a.position, step * 882.0f, 0.05f);
}

TEST_F(ModPlayer, RenderedFramesAreInterpolatedAndPannedAtHalf) {
    ModSong m = song_with(1);
    ModSample flat;
    flat.data.assign(4000, 100);
    flat.volume = 64;
    m.samples = {flat};
    cell(m, 0, 0, 0) = {C1, 1, 0, 0};
    start(write_mod(m));
    tick();
    // 100 * 128 at volume 63/64, half of it on each side.
    EXPECT_EQ(modplay_channel_buffers[0][0], 6300);
    EXPECT_EQ(modplay_channel_buffers[0][1], 6300);
    EXPECT_EQ(modplay_channel_buffers[0][2 * 881 + 1], 6300);
}

TEST_F(ModPlayer, PatternBreakTakesAPlainRowNumber) {
    ModSong m = song_with(3);
    cell(m, 0, 0, 0).effect = 0xD;
    // 0x10 moves to row 16; read as two decimal digits it would be row 10. The break waits for the
    // end of the six-tick row.
    cell(m, 0, 0, 0).param = 0x10;
    start(write_mod(m));
    for (int t = 0; t < 6; t++) tick();
    EXPECT_EQ(modplay_order, 1);
    EXPECT_EQ(modplay_row, 16);
    EXPECT_EQ(modplay_tick, 0);
}

TEST_F(ModPlayer, TwoBreaksOnOneRowSkipTwoPositions) {
    ModSong m = song_with(4);
    cell(m, 0, 0, 0) = {0, 0, 0xD, 5};
    // Each break adds one position, so the order goes from 0 to 2, while the row comes from the
    // later channel.
    cell(m, 0, 0, 2) = {0, 0, 0xD, 9};
    start(write_mod(m));
    for (int t = 0; t < 6; t++) tick();
    EXPECT_EQ(modplay_order, 2);
    EXPECT_EQ(modplay_row, 9);
}

TEST_F(ModPlayer, BreakPastTheLastRowMovesOnOnceMore) {
    ModSong m = song_with(3);
    // The break moves to order 1, where the last row is 63, so play goes on to order 2 at row 0.
    cell(m, 0, 0, 0) = {0, 0, 0xD, 0x40};  // row 64 does not exist
    start(write_mod(m));
    for (int t = 0; t < 6; t++) tick();
    EXPECT_EQ(modplay_order, 2);
    EXPECT_EQ(modplay_row, 0);
}

TEST_F(ModPlayer, PatternDelayLengthensTheRowWithoutRepeatingIt) {
    ModSong m = song_with(1);
    m.samples[0] = flat(8000);
    // The 3 adds three ticks to the row, not three rows: 6 + 3 = 9.
    cell(m, 0, 0, 0) = {0, 0, 0xE, 0xE3};
    cell(m, 0, 0, 1) = {C1, 1, 0, 0};
    start(write_mod(m));
    float last = -1.0f;
    int ticks = 0;
    // The cap of 20 ends the loop if the row never moves on. Nine ticks use about 750 of the 8000
    // samples, so the position can rise on each tick without the sound running out.
    while (modplay_row == 0 && ticks < 20) {
        tick();
        ticks++;
        EXPECT_GT(modplay_channels[1].position, last) << "note restarted on tick " << ticks;
        last = modplay_channels[1].position;
    }
    EXPECT_EQ(ticks, 6 + 3);
    EXPECT_EQ(modplay_pattern_delay, 0);
}

TEST_F(ModPlayer, PositionJumpPlaysTheNewRowOnTheSameTick) {
    ModSong m = song_with(3);
    cell(m, 0, 0, 0) = {0, 0, 0xB, 2};
    // The volume tells which row was played: 0x10 would mean the row that holds the jump, 0x30 the
    // first row of order 2.
    cell(m, 0, 0, 1) = {C1, 1, 0xC, 0x10};
    cell(m, 2, 0, 1) = {C1, 1, 0xC, 0x30};
    start(write_mod(m));
    tick();
    EXPECT_EQ(modplay_order, 2);
    EXPECT_EQ(modplay_row, 0);
    EXPECT_EQ(modplay_channels[1].volume, 0x30);
    EXPECT_EQ(music_song_ended, 0);
}

TEST_F(ModPlayer, PositionJumpPastTheSongEndsIt) {
    ModSong m = song_with(2);
    cell(m, 0, 0, 0) = {0, 0, 0xB, 0x7F};
    start(write_mod(m));
    tick();
    EXPECT_EQ(modplay_order, 0);
    EXPECT_EQ(music_song_ended, 1);
}

TEST_F(ModPlayer, TempoAndSpeedCommands) {
    // Values up to 32 set the ticks per row and larger ones the tempo, at 0.4 ticks per second
    // each. 33 gives 13.2 ticks per second, and 44100 / 13.2 = 3340.9 is cut to 3340 frames.
    struct Case {
        int param;
        float rate;
        int length;
        int speed;
    } cases[] = {{33, 13.2f, 3340, 6},
                 {32, 50.0f, 882, 32},
                 {125, 50.0f, 882, 6},
                 {255, 102.0f, 432, 6},
                 {1, 50.0f, 882, 1}};
    for (const auto &c : cases) {
        ModSong m = song_with(1);
        cell(m, 0, 0, 3) = {0, 0, 0xF, c.param};
        // start() expects its song at index 0, so the list is emptied for each case.
        music_reset();
        start(write_mod(m));
        tick();
        EXPECT_FLOAT_EQ(modplay_tick_rate, c.rate) << c.param;
        EXPECT_EQ(modplay_tick_length, c.length) << c.param;
        EXPECT_EQ(modplay_speed, c.speed) << c.param;
        modplay_player_stop();
    }
}

TEST_F(ModPlayer, PatternLoopRepeatsTheLoopedRows) {
    ModSong m = song_with(1);
    cell(m, 0, 0, 3) = {0, 0, 0xF, 1};  // one tick per row
    cell(m, 0, 0, 0) = {0, 0, 0xE, 0x60};
    // Row 2 jumps back twice, and each time row 0 plays in its place on the same tick, so its own
    // volume of 3 shows only on the seventh tick.
    cell(m, 0, 2, 0) = {0, 0, 0xE, 0x62};
    for (int r = 0; r < 5; r++) cell(m, 0, r, 1) = {C1, 1, 0xC, r + 1};  // volume marks the row
    start(write_mod(m));
    std::vector<int> played;
    for (int t = 0; t < 8; t++) {
        tick();
        played.push_back(modplay_channels[1].volume);
    }
    // The E62 row hands its tick to the loop start until the count runs out.
    EXPECT_EQ(played, (std::vector<int>{1, 2, 1, 2, 1, 2, 3, 4}));
}

TEST_F(ModPlayer, NoteDelayHoldsTheNoteUntilItsTick) {
    ModSong m = song_with(1);
    // The 3 delays the note to tick 3, which is the fourth call because ticks count from 0.
    cell(m, 0, 0, 0) = {C1, 1, 0xE, 0xD3};
    start(write_mod(m));
    for (int t = 0; t < 3; t++) {
        tick();
        EXPECT_FALSE(channel_sounds(0)) << t;
        EXPECT_EQ(modplay_channels[0].position, 0.0f);
    }
    tick();
    EXPECT_TRUE(channel_sounds(0));
    EXPECT_EQ(modplay_channels[0].volume, 32);
}

TEST_F(ModPlayer, NoteCutSilencesOnItsTick) {
    ModSong m = song_with(1);
    cell(m, 0, 0, 0) = {C1, 1, 0xE, 0xC2};
    start(write_mod(m));
    tick();
    tick();
    EXPECT_EQ(modplay_channels[0].volume, 32);
    EXPECT_TRUE(channel_sounds(0));
    tick();
    EXPECT_EQ(modplay_channels[0].volume, 0);
    EXPECT_FALSE(channel_sounds(0));
}

TEST_F(ModPlayer, VolumeSlidesAndPortamentoLimits) {
    ModSong m = song_with(1);
    // Slides skip the first tick of a row, so six ticks give five steps: 32 + 20 = 52 and 32 - 15
    // = 17.
    cell(m, 0, 0, 0) = {C1, 1, 0xA, 0x40};   // +4 per later tick
    cell(m, 0, 0, 1) = {C1, 1, 0xA, 0x03};   // -3
    cell(m, 0, 0, 2) = {C1, 1, 0x1, 0xFF};   // slide up to the limit
    cell(m, 0, 0, 3) = {C1, 1, 0xE, 0xA5};   // fine +5 once
    start(write_mod(m));
    for (int t = 0; t < 6; t++) tick();
    EXPECT_EQ(modplay_channels[0].volume, 32 + 5 * 4);
    EXPECT_EQ(modplay_channels[1].volume, 32 - 5 * 3);
    EXPECT_EQ(modplay_channels[2].period, MODPLAY_MOD_SLIDE_UP);
    EXPECT_EQ(modplay_channels[3].volume, 37);
}

TEST_F(ModPlayer, VibratoOnTheSmallestPeriodsStaysFinite) {
    // The highest note with the highest finetune and full vibrato depth would
    // reach periods of zero and below.
    ModSong m = song_with(1);
    m.samples[0].finetune = 7;
    int highest = modplay_period_table[8][107] / 2;
    cell(m, 0, 0, 0) = {highest, 1, 0, 0};
    for (int r = 1; r < 64; r++) cell(m, 0, r, 0) = {0, 0, 4, 0xFF};
    start(write_mod(m));
    // Up here neighbouring notes differ by less than the reader's tolerance of two, so the cell
    // may match a lower note than 107. This check makes sure it still lands near the top.
    ASSERT_GE(music_current->patterns[0].cells[0][0].note, 100);
    for (int t = 0; t < 60; t++) {
        tick();
        // A NaN position fails this comparison as well, since NaN is never greater or equal.
        EXPECT_GE(modplay_channels[0].position, 0.0f);
    }
}

TEST_F(ModPlayer, MasterFadeOutReachesZeroInTenTicks) {
    music_level = 1.0f;
    music_fade_mode = 1;
    // Nine steps must leave some level and the fade still active; the tenth lands exactly on 0,
    // with no remainder from float steps, and clears the mode to -1.
    for (int t = 0; t < 9; t++) modplay_step_master_level();
    EXPECT_GT(music_level, 0.0f);
    EXPECT_EQ(music_fade_mode.load(), 1);
    modplay_step_master_level();
    EXPECT_EQ(music_level, 0.0f);
    EXPECT_EQ(music_fade_mode.load(), -1);

    music_fade_mode = 2;
    for (int t = 0; t < 10; t++) modplay_step_master_level();
    EXPECT_EQ(music_level, 1.0f);
    EXPECT_EQ(music_fade_mode.load(), -1);

    // Modes 3 and 4 act in a single step: 3 mutes, and 4 jumps to the level cap, here 0.5 and not
    // 1.
    music_fade_mode = 3;
    modplay_step_master_level();
    EXPECT_EQ(music_level, 0.0f);
    music_fade_mode = 4;
    music_level_cap = 0.5f;
    modplay_step_master_level();
    EXPECT_EQ(music_level, 0.5f);
    EXPECT_EQ(music_fade_mode.load(), -1);
}

TEST_F(ModPlayer, EndedSongRepeatsOrMovesToTheNext) {
    for (int repeat : {1, 0}) {
        music_reset();
        ModSong a = song_with(1);
        cell(a, 0, 0, 0) = {0, 0, 0xF, 1};
        ModSong b = song_with(1);
        ASSERT_EQ(load(write_mod(a)), 0);
        ASSERT_EQ(load(write_mod(b)), 1);
        modplay_player_start();
        music_repeat = repeat;
        // 64 rows at one tick each: 16 blocks of four ticks.
        for (int block = 0; block < 15; block++) music_mix_block(MUSIC_BLOCK_FRAMES);
        EXPECT_EQ(music_current_index, 0);
        // Fifteen blocks cover 60 ticks; this one brings the last four and the change of song. The
        // speed is back at 6 even when the same song repeats, because its speed command has not
        // been played again yet.
        music_mix_block(MUSIC_BLOCK_FRAMES);
        EXPECT_EQ(music_current_index, repeat ? 0 : 1) << repeat;
        EXPECT_EQ(music_current, music_modules[music_current_index]);
        EXPECT_EQ(modplay_order, 0);
        EXPECT_EQ(music_song_ended, 0);
        EXPECT_EQ(modplay_speed, 6);
        modplay_player_stop();
    }
}

TEST_F(ModPlayer, SelectedSongStartsAfterTheTick) {
    ASSERT_EQ(load(write_mod(song_with(2))), 0);
    ASSERT_EQ(load(write_mod(song_with(1))), 1);
    modplay_player_start();
    music_mix_block(MUSIC_BLOCK_FRAMES);
    // The request is taken up during the next block and cleared to -1. A number without a loaded
    // song is cleared in the same way, and the current song plays on.
    music_selected = 1;
    music_mix_block(MUSIC_BLOCK_FRAMES);
    EXPECT_EQ(music_current_index, 1);
    EXPECT_EQ(music_selected.load(), -1);
    music_selected = 7;  // names no loaded song
    music_mix_block(MUSIC_BLOCK_FRAMES);
    EXPECT_EQ(music_current_index, 1);
    EXPECT_EQ(music_selected.load(), -1);
}

TEST_F(ModPlayer, MixSaturatesAfterEveryChannelAndKeepsTheRest) {
    ModSong m = song_with(1, 8);
    m.tag = "8CHN";
    ModSample up, down;
    up.data.assign(8000, 127);
    up.volume = 64;
    down.data.assign(8000, -128);
    down.volume = 64;
    m.samples = {up, down};
    // Channel order matters: the six loud ones are mixed before the two negative ones. Clipping
    // only the final sum, 48006 - 16128 = 31878, would differ from the expected 16639.
    for (int c = 0; c < 8; c++) cell(m, 0, 0, c) = {C1, c < 6 ? 1 : 2, 0, 0};
    start(write_mod(m));
    int16_t *block = music_mix_block(MUSIC_BLOCK_FRAMES);
    ASSERT_EQ(block, music_output_block);
    // Six channels of +8001 clip at 32767 after the fifth; two of -8064 then
    // bring the sum down from there, not from 48006.
    EXPECT_EQ(block[0], 32767 - 2 * 8064);
    EXPECT_EQ(block[1], 32767 - 2 * 8064);
    EXPECT_EQ(modplay_render_offset, 0);  // 3528 is four ticks of 882
}

TEST_F(ModPlayer, LongTicksCarryOverToTheNextBlock) {
    ModSong m = song_with(1);
    cell(m, 0, 0, 0) = {C1, 1, 0, 0};
    cell(m, 0, 0, 3) = {0, 0, 0xF, 33};  // ticks of 3340 frames
    start(write_mod(m));
    music_mix_block(MUSIC_BLOCK_FRAMES);
    // Two ticks of 3340 are needed to fill 3528 frames, which leaves 3152 for the next block.
    EXPECT_EQ(modplay_render_offset, 2 * 3340 - MUSIC_BLOCK_FRAMES);
    // The carried frames are the start of the next block.
    std::vector<int16_t> carried(modplay_channel_buffers[0], modplay_channel_buffers[0] + 8);
    const int16_t *block = music_mix_block(MUSIC_BLOCK_FRAMES);
    EXPECT_EQ(std::vector<int16_t>(block, block + 8), carried);
}

namespace {

// The MOD rendering rule written frame by frame, as the reference for the
// four-frame runs of the renderer. Data carries the 10 spare zeros.
std::vector<int16_t> reference_render(const ModuleSample &s, float *position, float step, float amplitude,
                                      float pan, int frames, int32_t *period) {
    std::vector<int16_t> out(size_t(2 * frames), 0);
    const int start = s.loop_start, loop = s.loop_length, length = s.length;
    float pos = *position;
    for (int k = 0; k < frames; k++) {
        int i = int(pos);
        float f = pos - float(i);
        // The position moves on before any wrap, and the wrap below rebuilds it from the wrapped
        // index. This order decides how the float rounds, which the exact comparison depends on.
        pos += step;
        int j;
        if (loop != 0 && loop != 2) {
            if (i >= start) {
                // With a start of 100 and a loop of 50, index 163 becomes 100 + 63 % 50 = 113. The
                // remainder also covers steps longer than the loop.
                i = start + (i - start) % loop;
                pos = float(i) + f + step;
            }
            j = i + 1 == start + loop ? start : i + 1;
            if (j >= length) j = length - 1;
        } else {
            // An index equal to length still passes and reads the first spare zero. Beyond it the
            // period becomes 0 to mark the channel as ended, and the rest of the output stays
            // zero.
            if (i > length) {
                *period = 0;
                break;
            }
            j = i + 1 < length ? i + 1 : i;
        }
        int a = s.data[size_t(i)], b = s.data[size_t(j)];
        int v = int(amplitude * (float(a) + f * float(b - a)));
        // The right side is what the left leaves over, so the two add up to v even after rounding:
        // 101 at half gives 50 and 51.
        int left = int(float(v) * pan);
        out[size_t(2 * k)] = int16_t(left);
        out[size_t(2 * k + 1)] = int16_t(v - left);
    }
    if (*period != 0) *position = pos;
    return out;
}

}  // namespace

TEST(ModRender, RunsMatchTheFrameByFrameRule) {
    std::mt19937 rng(5);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    for (int round = 0; round < 300; round++) {
        ModuleSample s;
        s.length = 2 * (4 + int(rng() % 1500));
        for (int i = 0; i < s.length; i++) s.data.push_back(int16_t(int8_t(rng()) * 128));
        s.data.resize(size_t(s.length) + 10, 0);
        if (rng() % 3) {
            s.loop_start = 2 * int(rng() % uint32_t(s.length / 2));
            s.loop_length = std::min(2 * (1 + int(rng() % 800)), s.length - s.loop_start);
        }
        float step = uniform(0.01f, 4.0f);
        float amplitude = uniform(0.0f, 0.984375f), pan = uniform(0.0f, 1.0f);
        // Starting up to a tenth past the end covers channels that stop at once and loops that
        // wrap on the first frame.
        float start = uniform(0.0f, float(s.length) * 1.1f);
        int frames = 1 + int(rng() % 900);
        ModuleChannel ch;
        ch.position = start;
        ch.period = 100;
        std::vector<int16_t> out(size_t(2 * frames));
        modplay_render_mod_channel(&ch, &s, amplitude, pan, step, out.data(), frames);
        float reference_pos = start;
        int32_t reference_period = 100;
        std::vector<int16_t> expected =
            reference_render(s, &reference_pos, step, amplitude, pan, frames, &reference_period);
        ASSERT_EQ(out, expected) << "round " << round;
        ASSERT_EQ(ch.period, reference_period) << "round " << round;
        if (reference_period != 0) {
            // No tolerance: even the rounding must match the model. The position of an ended
            // channel is left out, as the model does not update it.
            ASSERT_EQ(ch.position, reference_pos) << "round " << round;
        }
    }
}

TEST_F(ModPlayer, GoldenBlock) {
    ModSong m = song_with(2);
    m.samples.push_back(square(48, 70));
    m.samples[2].finetune = 13;
    cell(m, 0, 0, 0) = {C1, 1, 0, 0x37};          // arpeggio
    cell(m, 0, 0, 1) = {428, 2, 4, 0x46};         // vibrato
    cell(m, 0, 0, 2) = {1712, 3, 0xA, 0x02};      // volume slide
    cell(m, 0, 0, 3) = {0, 0, 0xF, 3};
    cell(m, 0, 4, 1) = {640, 0, 3, 0x08};         // tone portamento
    cell(m, 0, 6, 3) = {C1, 3, 7, 0x58};          // tremolo
    cell(m, 0, 8, 0) = {C1, 1, 9, 0x01};          // sample offset
    cell(m, 1, 0, 2) = {C1, 2, 0xE, 0x13};
    start(write_mod(m));
    uLong crc = crc32(0, nullptr, 0);
    int peak = 0;
    for (int b = 0; b < 6; b++) {
        const int16_t *block = music_mix_block(MUSIC_BLOCK_FRAMES);
        for (int k = 0; k < 2 * MUSIC_BLOCK_FRAMES; k++) peak = std::max(peak, std::abs(int(block[k])));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block), MUSIC_BLOCK_FRAMES * 4);
    }
    // Silence would also have a steady checksum, so the peak shows that something was heard.
    EXPECT_GT(peak, 4000);
    // The checksum runs over the raw bytes of all six blocks, so a change of a single sample
    // alters it. An intended change of sound needs the new value, which a failure prints in hex.
    EXPECT_EQ(crc, 0xdc716fcau) << std::hex << crc;
}
