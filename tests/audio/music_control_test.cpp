// The module player's control values arriving while its threads run: fades,
// levels, song choice, and the ring kept from the Ogg stream player.
#include "audio/music.h"

#include <gtest/gtest.h>

#include "audio/oggstream.h"
#include "tests/audio/music_fixture.h"

namespace {

using namespace music_fixture;

TEST_F(MusicTest, SetLevelDuringAFadeStopsItAtTheCap) {
    std::vector<int16_t> ref = reference(2);
    int16_t full = peak(ref, 0, ref.size());
    ASSERT_GT(full, 1000);
    RingListener ring;
    start_and_listen(&ring);
    ASSERT_TRUE(ring.play(2 * kBlockFrames));

    // With both threads idle, exactly one block is mixed with the fade (four
    // ticks, down to 0.6) before the level arrives.
    ASSERT_TRUE(ring.settle(music_block_ready));
    music_set_fade(1);
    ASSERT_TRUE(ring.let_one_block_through(music_block_ready));
    music_set_level(0.5f);

    // Five blocks wait in the ring and the fading one comes next; the
    // blocks after those are mixed under the cap.
    ASSERT_TRUE(ring.play(10 * kBlockFrames));
    size_t tail = ring.out.size() - 3 * (size_t)kBlockFrames;
    int16_t level = peak(ring.out, tail, ring.out.size());
    EXPECT_LE(level, full / 2 + 2);
    EXPECT_GT(level, full / 4);  // the fade did not go on to silence
    EXPECT_EQ(music_fade_mode.load(), 5);
}

TEST_F(MusicTest, TheGameFlowsStartSequenceReachesTheLevel) {
    std::vector<int16_t> ref = reference(2);
    int16_t full = peak(ref, 0, ref.size());
    RingListener ring;
    load();
    music_set_option(1);
    music_set_fade(3);
    music_start();
    music_set_level(0.5f);
    music_select(0);
    music_set_fade(4);
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(ring.play(kRingFrames / 2 + 4 * kBlockFrames));
    size_t tail = ring.out.size() - 2 * (size_t)kBlockFrames;
    int16_t level = peak(ring.out, tail, ring.out.size());
    EXPECT_LE(level, full / 2 + 2);
    EXPECT_GT(level, full / 4);
}

TEST_F(MusicTest, SelectingThePlayingSongRestartsIt) {
    std::vector<int16_t> ref = reference(13);
    RingListener ring;
    start_and_listen(&ring);
    ASSERT_TRUE(ring.play(3 * kBlockFrames));
    music_select(0);
    ASSERT_TRUE(ring.play(10 * kBlockFrames));

    // The song starts again at a tick boundary after what was already mixed.
    const size_t compared = 2 * 2 * (size_t)kRowFrames;
    size_t restart = 0;
    for (size_t t = 1; t * kTickFrames * 2 + compared <= ring.out.size() - kSilentValues; t++) {
        if (same(ring.out, kSilentValues + t * kTickFrames * 2, ref, 0, compared)) {
            restart = t * kTickFrames * 2;
            break;
        }
    }
    ASSERT_GE(restart, 3 * 2 * (size_t)kBlockFrames);
    EXPECT_TRUE(same(ring.out, kSilentValues, ref, 0, restart));
}

TEST_F(MusicTest, NoStreamStartsWhileTheModulePlayerHoldsTheRing) {
    RingListener ring;
    start_and_listen(&ring);
    IDirectSoundBuffer *held = music_ring.load();
    EXPECT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    EXPECT_EQ(oggstream_playing, 0);
    EXPECT_EQ(music_ring.load(), held);
    music_start();  // already running: nothing changes
    EXPECT_EQ(music_ring.load(), held);
    ASSERT_TRUE(ring.play(kBlockFrames));
}

}  // namespace
