// Seconds of music mixed per second of CPU for an 8-channel XM fixture: our
// module player, and (when built with libxmp) libxmp rendering the same file
// at the same rate, format and interpolation, side by side in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/modplay.h"
#include "tools/writers/module_writer.h"

#ifdef BRIMHOLT_HAVE_XMP
#include <xmp.h>
#endif

using namespace modwriter;

namespace {

constexpr int kBlocksPerIteration = 25;  // two seconds of music
// The length of music in one iteration, at 44,100 frames a second. Both benchmarks use it for
// their counter, so both must mix exactly kBlocksPerIteration blocks per iteration.
constexpr double kSecondsPerIteration = kBlocksPerIteration * double(MUSIC_BLOCK_FRAMES) / 44100.0;

// Eight channels of looping samples with the usual effects: arpeggio,
// vibrato, slides, tone portamento, volume column, envelopes.
Bytes fixture_xm() {
    XmSong x;
    x.channels = 8;
    // Six ticks a row at 125 bpm, where a tick lasts 2.5 / 125 = 0.02 s, so a row takes 0.12 s and
    // the two 64-row patterns last 15.36 s.
    x.tempo = 6;
    x.bpm = 125;
    XmPattern p;
    p.rows = 64;
    p.cells.resize(64 * 8);
    const int scale[] = {49, 51, 53, 54, 56, 58, 60, 61};
    for (int row = 0; row < 64; row++) {
        for (int c = 0; c < 8; c++) {
            XmCell &cell = p.cells[size_t(row * 8 + c)];
            // Each channel gets a note every fourth row, staggered so that two of the eight start
            // one on every row.
            if ((row + c) % 4 == 0) {
                // Row 4, channel 4 takes scale[5] = 58 and drops one octave to 46, with instrument
                // 2.
                cell.note = scale[(row / 4 + c) % 8] - 12 * (c % 3);
                cell.instrument = 1 + c % 3;
                // In the volume column 0x10 means volume 0, so this sets volumes from 32 to 63.
                cell.volume = 0x10 + 32 + (row % 32);
            }
            // Channels four apart share an effect. Some portamento cells also hold a note, such as
            // row 2 in channel 2, which gives the slide its target.
            switch ((row + 2 * c) % 8) {
            case 1: cell.effect = 4; cell.param = 0x46; break;
            case 3: cell.effect = 0xA; cell.param = 0x02; break;
            case 5: cell.effect = 0; cell.param = 0x37; break;
            case 6: cell.effect = 3; cell.param = 0x08; break;
            default: break;
            }
        }
    }
    x.patterns = {p, p};
    x.orders = {0, 1};

    XmInstrument saw, pad, bass;
    XmSample s1;
    // A saw from -128 to 124 with a period of 64. The loop covers 64 to 2048, exactly 31 periods,
    // so it joins without a jump.
    for (int i = 0; i < 2048; i++) s1.data.push_back((i % 64) * 4 - 128);
    s1.loop_type = 1;
    s1.loop_start = 64;
    s1.loop_length = 1984;
    s1.panning = 96;
    saw.samples = {s1};
    saw.volume.points = {{0, 64}, {20, 40}, {60, 30}};
    // Envelope type bits are 1 for on, 2 for sustain and 4 for loop: 3 here holds at point 2, and
    // the pad's 5 loops its panning.
    saw.volume.type = 3;
    saw.volume.sustain = 2;
    XmSample s2;
    s2.sixteen = true;
    for (int i = 0; i < 4000; i++) s2.data.push_back(int(14000 * std::sin(i * 0.05) * std::sin(i * 0.0013)));
    // Type 2 plays the loop forwards and then backwards, so its two ends need not match.
    s2.loop_type = 2;
    s2.loop_start = 500;
    s2.loop_length = 3500;
    s2.panning = 180;
    pad.samples = {s2};
    pad.panning.points = {{0, 10}, {40, 54}, {80, 10}};
    pad.panning.type = 5;
    pad.panning.loop_end = 2;
    XmSample s3;
    // 1000 steps of 0.02513 come to almost exactly four sine periods, so the whole sample can
    // loop.
    for (int i = 0; i < 1000; i++) s3.data.push_back(int(100 * std::sin(i * 0.02513)));
    s3.loop_type = 1;
    s3.loop_length = 1000;
    bass.samples = {s3};
    bass.fadeout = 256;
    // Maps all 96 notes to the instrument's only sample. This has to come before the next line,
    // which copies the instruments into the song.
    for (XmInstrument *inst : {&saw, &pad, &bass}) inst->note_samples.assign(96, 0);
    x.instruments = {saw, pad, bass};
    return write_xm(x);
}

// Whether a mixed block of frames stereo frames holds anything but silence: the
// check both sides pass once before timing, so a side that mixes nothing
// cannot look fast.
bool block_has_sound(const int16_t *block, size_t frames) {
    if (!block) return false;
    for (size_t i = 0; i < 2 * frames; i++)
        if (block[i] != 0) return true;
    return false;
}

void BM_modplay_mix(benchmark::State &state) {
    Bytes bytes = fixture_xm();
    std::string path = (std::filesystem::temp_directory_path() / "brimholt-modplay-bench.xm").string();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    music_reset();
    if (music_load(path.c_str()) != 0) {
        state.SkipWithError("fixture did not load");
        return;
    }
    // The song is about 15 seconds long and an iteration mixes two, so without repeating it would
    // end after some eight iterations.
    music_repeat = 1;
    modplay_player_start();
    // A few blocks in, the song plays: the block must be a full, non-silent one.
    bool sound = false;
    // Stops at the first block with sound and gives up after one iteration's worth of blocks.
    for (int b = 0; b < kBlocksPerIteration && !sound; b++)
        sound = block_has_sound(music_mix_block(MUSIC_BLOCK_FRAMES), MUSIC_BLOCK_FRAMES);
    if (!sound) {
        modplay_player_stop();
        music_free_modules();
        state.SkipWithError("the mixer gave only silence");
        return;
    }
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerIteration; b++) benchmark::DoNotOptimize(music_mix_block(MUSIC_BLOCK_FRAMES));
    }
    // The library multiplies this by the iteration count and divides by the time: two seconds of
    // music mixed in 10 ms of CPU gives 200.
    state.counters["music_s_per_cpu_s"] =
        benchmark::Counter(kSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
    modplay_player_stop();
    music_free_modules();
}
BENCHMARK(BM_modplay_mix)->Unit(benchmark::kMillisecond);

#ifdef BRIMHOLT_HAVE_XMP
void BM_libxmp_render(benchmark::State &state) {
    Bytes bytes = fixture_xm();
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        state.SkipWithError("libxmp did not load the fixture");
        xmp_free_context(ctx);
        return;
    }
    // Format 0 is libxmp's default of signed 16-bit stereo, which is what the block buffer and
    // block_has_sound expect.
    xmp_start_player(ctx, 44100, 0);
    // Interpolation is a setting of a running player in libxmp, so it follows xmp_start_player.
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    // Two samples per frame, left and right. The play calls take the size in bytes, hence the
    // multiplication by sizeof there.
    std::vector<int16_t> block(size_t(2 * MUSIC_BLOCK_FRAMES));
    bool sound = false;
    for (int b = 0; b < kBlocksPerIteration && !sound; b++)
        sound = xmp_play_buffer(ctx, block.data(), int(block.size() * sizeof(int16_t)), 0) == 0 &&
                block_has_sound(block.data(), MUSIC_BLOCK_FRAMES);
    if (!sound) {
        // Undone in reverse order of setup: player, module, context.
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        state.SkipWithError("libxmp gave only silence");
        return;
    }
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerIteration; b++) {
            // The final 0 turns off loop counting, so the song repeats for as long as needed, as
            // music_repeat does for the other player.
            xmp_play_buffer(ctx, block.data(), int(block.size() * sizeof(int16_t)), 0);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.counters["music_s_per_cpu_s"] =
        benchmark::Counter(kSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}
BENCHMARK(BM_libxmp_render)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
