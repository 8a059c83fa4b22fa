// The module player's control values arriving while its threads run: fades,
// levels, song choice, the ring kept from the Ogg stream player, and the songs
// kept for threads that outlive their stop.
#include "audio/music.h"

#include <gtest/gtest.h>

#include "audio/oggstream.h"
#include "base/log.h"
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

// A mixer held past the stop's bound (here at its next sleep) still owns the
// songs: the next level's reset keeps them and loads nothing beside them, and
// once the mixer has let go the same reset finishes the stop and the level's
// music plays.
class MusicHeldMixer : public MusicTest {
protected:
    void SetUp() override {
        MusicTest::SetUp();
        log_set_sink([](const char *area, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
        }, &log);
    }
    void TearDown() override {
        if (held)
            ResumeThread(held);
        MusicTest::TearDown();
        log_set_sink(nullptr, nullptr);
    }
    HANDLE held = nullptr;
    std::vector<std::string> log;
};

TEST_F(MusicHeldMixer, SongsStayWithAMixerThatOutlivesItsStop) {
    RingListener ring;
    start_and_listen(&ring);
    ModuleSong *song = music_modules[0];
    HANDLE mixer = music_mixer_thread_handle;
    ASSERT_NE(SuspendThread(mixer), static_cast<DWORD>(-1));
    held = mixer;
    music_stop();
    EXPECT_EQ(music_playing.load(), 1);
    EXPECT_EQ(music_mixer_thread_handle, mixer);

    music_reset();
    EXPECT_EQ(song->channels, 4);  // a read after a free, had the reset freed it
    ASSERT_EQ(music_module_count, 1);
    EXPECT_EQ(music_modules[0], song);
    EXPECT_EQ(music_load(path.c_str()), -1);
    EXPECT_EQ(music_module_count, 1);

    ResumeThread(mixer);
    held = nullptr;
    ASSERT_TRUE(RingListener::wait_until([] { return music_threads_exited.load() == 2; }));
    music_reset();
    EXPECT_EQ(music_playing.load(), 0);
    EXPECT_EQ(music_module_count, 0);
    EXPECT_EQ(music_load(path.c_str()), 0);
    music_start();
    EXPECT_EQ(music_playing.load(), 1);
    RingListener next;
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(next.play(kBlockFrames));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("did not stop"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("not loaded"), std::string::npos) << log[1];
}

}  // namespace
