// The module player's threads on the manual clock, shared by the music tests:
// a small song, the song mixed block by block on the test's own thread as the
// oracle, and the listener's start.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/modplay.h"
#include "audio/module_file.h"
#include "audio/music.h"
#include "audio/sound_device.h"
#include "support/test_files.h"
#include "tests/audio/music_ring_listener.h"
#include "tools/writers/module_writer.h"

namespace music_fixture {

using namespace modwriter;

constexpr int kRingFrames = RingListener::kRingFrames;
constexpr int kBlockFrames = RingListener::kBlockFrames;
constexpr size_t kSilentValues = 2 * (size_t)RingListener::kSilentFrames;
constexpr int kTickFrames = 882;  // 125 BPM
constexpr int kRowFrames = 6 * kTickFrames;

// One channel of a looped square wave, a different note on every row, so
// that any shift, gap or repeat in the block sequence shows.
inline Bytes song_bytes() {
    ModSong song;
    ModSample square;
    square.name = "square";
    for (int i = 0; i < 32; i++)
        square.data.push_back(int8_t(i < 16 ? 100 : -100));
    square.loop_start = 0;
    square.loop_length = 32;
    song.samples.push_back(square);
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    std::vector<ModCell> pattern = mod_empty_pattern(song.channels);
    for (int row = 0; row < 64; row++) {
        ModCell &cell = pattern[(size_t)(row * song.channels)];
        cell.period = periods[(row * 3) % 8];
        cell.sample = 1;
    }
    song.patterns.push_back(pattern);
    return write_mod(song);
}

inline int16_t peak(const std::vector<int16_t> &v, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to && i < v.size(); i++)
        peak = std::max(peak, std::abs((int)v[i]));
    return (int16_t)peak;
}

inline bool all_zero(const std::vector<int16_t> &v, size_t from, size_t to) {
    return peak(v, from, to) == 0;
}

inline bool same(const std::vector<int16_t> &a, size_t a_from, const std::vector<int16_t> &b, size_t b_from, size_t n) {
    if (a_from + n > a.size() || b_from + n > b.size())
        return false;
    return std::equal(a.begin() + (long)a_from, a.begin() + (long)(a_from + n), b.begin() + (long)b_from);
}

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_TRUE(snd_init(nullptr));
        path = test_temp_dir() + "/song.mod";
        test_write_file(path, song_bytes());
        reset_controls();
    }
    void TearDown() override {
        music_stop();
        EXPECT_EQ(music_playing.load(), 0);
        EXPECT_EQ(music_ring.load(), nullptr);
        EXPECT_EQ(dsound_buffer_count(snd_device), 0);
        EXPECT_EQ(music_loaded, 0);
        snd_shutdown();
        dsound_set_backend(DS_BACKEND_SDL);
        reset_controls();
    }

    static void reset_controls() {
        music_level = 1.0f;
        music_level_cap.store(1.0f);
        music_fade_mode.store(-1);
        music_selected.store(-1);
        music_repeat.store(0);
    }

    void load() {
        music_reset();
        ASSERT_EQ(music_load(path.c_str()), 0);
    }

    // The song mixed block by block on this thread, at full level.
    std::vector<int16_t> reference(int blocks) {
        load();
        modplay_player_start();
        std::vector<int16_t> out;
        for (int b = 0; b < blocks; b++) {
            const int16_t *block = music_mix_block(kBlockFrames);
            out.insert(out.end(), block, block + 2 * kBlockFrames);
        }
        modplay_player_stop();
        music_free_modules();
        reset_controls();
        return out;
    }

    // Starts the threads and plays the ring's silence up to the first block.
    void start_and_listen(RingListener *ring) {
        load();
        music_start();
        ASSERT_EQ(music_playing.load(), 1);
        ASSERT_TRUE(ring->start());
        ASSERT_TRUE(ring->play(kRingFrames / 2));
    }

    // The ring's whole content, starting at the play cursor.
    static std::vector<int16_t> ring_from_cursor() {
        IDirectSoundBuffer *ring = music_ring.load();
        DWORD play = 0;
        ring->GetCurrentPosition(&play, nullptr);
        void *p = nullptr;
        DWORD n = 0;
        EXPECT_EQ(ring->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        const int16_t *samples = static_cast<const int16_t *>(p);
        std::vector<int16_t> out(samples + play / 2, samples + n / 2);
        out.insert(out.end(), samples, samples + play / 2);
        ring->Unlock(p, n, nullptr, 0);
        return out;
    }

    std::string path;
};

}  // namespace music_fixture
