// The module player's threads: the ring's silent start, pause and resume,
// and stops at awkward moments. The threaded output is compared with the same
// song mixed block by block on the test's own thread.
#include "audio/music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "tests/audio/music_fixture.h"

namespace {

using namespace music_fixture;

TEST_F(MusicTest, StartPlaysTheSongAfterTheRingsSilence) {
    std::vector<int16_t> ref = reference(4);
    RingListener ring;
    start_and_listen(&ring);
    ASSERT_TRUE(ring.play(4 * kBlockFrames));
    EXPECT_TRUE(all_zero(ring.out, 0, kSilentValues));
    EXPECT_GT(peak(ring.out, kSilentValues, kSilentValues + 2 * kBlockFrames), 0);
    EXPECT_TRUE(same(ring.out, kSilentValues, ref, 0, ref.size()));
}

TEST_F(MusicTest, PauseParksTheThreadsAndResumeGoesOnWhereItStopped) {
    std::vector<int16_t> ref = reference(7);
    RingListener ring;
    start_and_listen(&ring);
    ASSERT_TRUE(ring.play(2 * kBlockFrames));
    music_pause();
    size_t paused_at = ring.out.size();
    std::vector<int16_t> held = ring_from_cursor();
    int32_t write_pos = music_ring_write_pos.load();

    // Half a ring on, the writer would have room; parked, it writes nothing,
    // and the ring loops what it holds.
    ring.play_freely(kRingFrames / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(music_ring_write_pos.load(), write_pos);
    ring.play_freely(kRingFrames / 2);
    EXPECT_TRUE(same(ring.out, paused_at, held, 0, held.size()));

    music_resume();
    ASSERT_TRUE(ring.play(5 * kBlockFrames));
    // Leaving out the loop heard while paused, the song runs on unbroken.
    std::vector<int16_t> heard(ring.out.begin(), ring.out.begin() + (long)paused_at);
    heard.insert(heard.end(), ring.out.begin() + (long)(paused_at + held.size()), ring.out.end());
    EXPECT_TRUE(all_zero(heard, 0, kSilentValues));
    EXPECT_TRUE(same(heard, kSilentValues, ref, 0, 7 * 2 * (size_t)kBlockFrames));
}

TEST_F(MusicTest, AfterAFadeAndAStopNothingIsHeardAgain) {
    RingListener ring;
    start_and_listen(&ring);
    ASSERT_TRUE(ring.play(2 * kBlockFrames));
    size_t fade_from = ring.out.size();
    music_set_fade(1);
    // Stop as the game does, soon after the fade: once the last block written
    // is silent, while the ring behind the cursor still holds blocks from
    // before the fade.
    std::vector<int16_t> held;
    size_t unplayed = 0;
    ASSERT_TRUE(ring.settle(music_block_ready));
    for (int block = 0; block < 12; block++) {
        held = ring_from_cursor();
        unplayed = 2 * (size_t)(RingListener::bytes_ahead() / 4);
        if (unplayed >= 2 * (size_t)kBlockFrames && all_zero(held, unplayed - 2 * kBlockFrames, unplayed))
            break;
        ASSERT_TRUE(ring.let_one_block_through(music_block_ready));
    }
    ASSERT_TRUE(all_zero(held, unplayed - 2 * kBlockFrames, unplayed));
    EXPECT_GT(peak(held, unplayed, held.size()), 0);
    size_t stop_from = ring.out.size();

    // The stop lets the written part play out while the device plays on,
    // at a pace (2.5 times real time) the writer could follow until it sees
    // the stop: past the written part the ring held the blocks from before
    // the fade.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        music_stop();
        stopped = true;
    });
    // The pace follows the clock, not this thread's turns: on a loaded
    // machine the thread runs less often and plays more each time, up to a
    // block, so the device still plays well past the written part before
    // the stop's fixed settle time ends.
    const auto began = std::chrono::steady_clock::now();
    int64_t paced = 0;
    while (!stopped) {
        const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - began).count();
        const int64_t due = std::min<int64_t>(ms * 441 / 4 - paced, kBlockFrames);
        if (due > 0) {
            ring.play_freely((int)due);
            paced += due;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    stopper.join();
    ASSERT_GT(ring.out.size(), stop_from + unplayed + 4 * (size_t)kBlockFrames);

    EXPECT_GT(peak(ring.out, fade_from, stop_from + unplayed), 0);
    EXPECT_TRUE(same(ring.out, stop_from, held, 0, unplayed));
    EXPECT_TRUE(all_zero(ring.out, stop_from + unplayed, ring.out.size()));
}

TEST_F(MusicTest, StopRightAfterStartEndsCleanly) {
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        load();
        music_start();
        EXPECT_EQ(music_playing.load(), 1);
        music_stop();
        EXPECT_EQ(music_playing.load(), 0);
        EXPECT_EQ(music_ring.load(), nullptr);
        EXPECT_EQ(music_loaded, 0);
        EXPECT_EQ(music_output_block, nullptr);
        EXPECT_EQ(dsound_buffer_count(snd_device), 0);
    }
}

TEST_F(MusicTest, StopWithoutStartFreesTheSongsOnce) {
    load();
    music_pause();
    music_resume();
    music_stop();
    EXPECT_EQ(music_loaded, 0);
    EXPECT_EQ(music_module_count, 0);
    music_stop();
    EXPECT_EQ(music_playing.load(), 0);
}

TEST_F(MusicTest, WithoutASoundDeviceNothingStarts) {
    snd_shutdown();  // the game runs on without sound
    load();
    music_start();
    EXPECT_EQ(music_playing.load(), 0);
    EXPECT_EQ(music_ring.load(), nullptr);
    EXPECT_EQ(music_output_block, nullptr);
    music_pause();
    music_resume();
    music_stop();
    EXPECT_EQ(music_loaded, 0);
}

}  // namespace
