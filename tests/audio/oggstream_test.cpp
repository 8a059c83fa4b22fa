// The Ogg stream player on the manual clock: what reaches the ring for
// unlooped, looped, empty and damaged files, the refusals of oggstream_play,
// and stops at awkward moments. Fixtures are encoded here by libvorbisenc and
// decoded again by vorbisfile as the oracle.
#include "audio/oggstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/music.h"
#include "audio/sound_device.h"
#include "audio/stream_ring.h"
#include "support/test_files.h"
#include "tests/audio/music_ring_listener.h"
#include "tools/writers/ogg_writer.h"

namespace {

constexpr int kSilentFrames = MUSIC_RING_FRAMES;  // the cleared ring plays once before the first block

// A stereo tone whose two sides differ, so swapped or shifted frames show.
std::vector<float> tone(int frames) {
    std::vector<float> samples((size_t)frames * 2);
    for (int i = 0; i < frames; i++) {
        samples[2 * (size_t)i] = 0.4f * (float)std::sin(2.0 * M_PI * 440.0 * i / 44100.0) + 0.2f;
        samples[2 * (size_t)i + 1] = 0.3f * (float)std::sin(2.0 * M_PI * 660.0 * i / 44100.0) - 0.2f;
    }
    return samples;
}

// Noise over a tone: it needs many audio pages, so damage can hit one.
std::vector<float> noisy(int frames) {
    std::vector<float> samples = tone(frames);
    uint32_t seed = 1;
    for (float &s : samples) {
        seed = seed * 214013u + 2531011u;
        s = 0.5f * s + 0.4f * ((float)((seed >> 16) & 0x7fff) / 32767.0f - 0.5f);
    }
    return samples;
}

// The file's samples as vorbisfile gives them, up to its end or first error.
std::vector<int16_t> decode(const std::string &path) {
    std::vector<int16_t> samples;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) < 0)
        return samples;
    char buffer[4096];
    int section = 0;
    long got;
    while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
        size_t at = samples.size();
        samples.resize(at + (size_t)got / 2);
        std::memcpy(samples.data() + at, buffer, (size_t)got);
    }
    ov_clear(&vf);
    return samples;
}

bool all_zero(const std::vector<int16_t> &v, size_t from, size_t to) {
    for (size_t i = from; i < to && i < v.size(); i++)
        if (v[i] != 0)
            return false;
    return true;
}

// Index of the first sample where out, from offset on, differs from expected;
// -1 when the whole of expected matches.
long first_difference(const std::vector<int16_t> &out, size_t offset, const std::vector<int16_t> &expected) {
    for (size_t i = 0; i < expected.size(); i++)
        if (offset + i >= out.size() || out[offset + i] != expected[i])
            return (long)i;
    return -1;
}

class OggStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_TRUE(snd_init(nullptr));
        dir = test_temp_dir();
    }
    void TearDown() override {
        oggstream_stop();
        EXPECT_EQ(oggstream_playing, 0);
        EXPECT_EQ(music_ring.load(), nullptr);
        EXPECT_EQ(dsound_buffer_count(snd_device), 0);
        snd_shutdown();
        dsound_set_backend(DS_BACKEND_SDL);
    }

    // Writes an Ogg file of the tone; skips the test without an encoder.
    std::string make_file(const std::string &name, int frames) {
        std::string path = dir + "/" + name;
        if (!write_ogg(path, tone(frames), 2, 44100))
            return "";
        return path;
    }

    std::string dir;
};

#define MAKE_OGG(var, name, frames)                                 \
    std::string var = make_file(name, frames);                      \
    if (var.empty())                                                \
        GTEST_SKIP() << "libvorbisenc is not installed";

TEST_F(OggStreamTest, UnloopedFileIsPaddedThenSilent) {
    MAKE_OGG(path, "short.ogg", 9000);
    std::vector<int16_t> decoded = decode(path);
    ASSERT_GT(decoded.size(), 8000u * 2);

    EXPECT_EQ(oggstream_play(path.c_str(), 0), nullptr);
    EXPECT_EQ(oggstream_playing, 1);
    RingListener ring;
    ASSERT_TRUE(ring.start());
    // The file lasts under three blocks; two more blocks of silence follow.
    ASSERT_TRUE(ring.play(kSilentFrames - MUSIC_RING_FRAMES / 2 + 5 * MUSIC_BLOCK_FRAMES));

    EXPECT_TRUE(all_zero(ring.out, 0, 2 * kSilentFrames));
    EXPECT_EQ(first_difference(ring.out, 2 * kSilentFrames, decoded), -1);
    EXPECT_TRUE(all_zero(ring.out, 2 * kSilentFrames + decoded.size(), ring.out.size()));
    EXPECT_EQ(oggstream_feeding.load(), 0);
    oggstream_stop();
    EXPECT_EQ(oggstream_playing, 0);
}

TEST_F(OggStreamTest, LoopedFileStartsAgainWithoutAGap) {
    // Shorter than two blocks and no multiple of one, so every loop joins
    // inside a block.
    MAKE_OGG(path, "loop.ogg", 5000);
    std::vector<int16_t> decoded = decode(path);
    ASSERT_FALSE(decoded.empty());

    EXPECT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    RingListener ring;
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(ring.play(kSilentFrames - MUSIC_RING_FRAMES / 2 + 6 * MUSIC_BLOCK_FRAMES));

    std::vector<int16_t> looped;
    while (looped.size() < 2 * 6 * (size_t)MUSIC_BLOCK_FRAMES)
        looped.insert(looped.end(), decoded.begin(), decoded.end());
    looped.resize(2 * 6 * (size_t)MUSIC_BLOCK_FRAMES);
    EXPECT_TRUE(all_zero(ring.out, 0, 2 * kSilentFrames));
    EXPECT_EQ(first_difference(ring.out, 2 * kSilentFrames, looped), -1);
    EXPECT_EQ(oggstream_feeding.load(), 1);
}

TEST_F(OggStreamTest, PlayAnswersRefusalsAndKeepsTheFirstStream) {
    MAKE_OGG(first, "first.ogg", 12000);
    MAKE_OGG(second, "second.ogg", 3000);
    std::string missing = dir + "/missing.ogg";
    std::string not_ogg = dir + "/text.ogg";
    test_write_file(not_ogg, std::string("this is no Ogg Vorbis stream at all"));

    struct Case {
        const char *path;
        const char *result;
    } idle[] = {{missing.c_str(), "File doesn't exist"}, {not_ogg.c_str(), nullptr}};
    for (const Case &c : idle) {
        SCOPED_TRACE(c.path);
        const char *result = oggstream_play(c.path, 1);
        EXPECT_STREQ(result, c.result);
        EXPECT_EQ(oggstream_playing, 0);
        EXPECT_EQ(music_ring.load(), nullptr);
    }
    EXPECT_FALSE(oggstream_file_exists(missing.c_str()));
    EXPECT_TRUE(oggstream_file_exists(not_ogg.c_str()));

    ASSERT_EQ(oggstream_play(first.c_str(), 0), nullptr);
    for (const std::string &path : {second, missing}) {
        SCOPED_TRACE(path);
        EXPECT_STREQ(oggstream_play(path.c_str(), 0), "Close OGG player before");
    }
    EXPECT_EQ(oggstream_playing, 1);
    RingListener ring;
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(ring.play(kSilentFrames - MUSIC_RING_FRAMES / 2 + 3 * MUSIC_BLOCK_FRAMES));
    std::vector<int16_t> decoded = decode(first);
    decoded.resize(2 * 3 * (size_t)MUSIC_BLOCK_FRAMES);
    EXPECT_EQ(first_difference(ring.out, 2 * kSilentFrames, decoded), -1);
}

TEST_F(OggStreamTest, StopsAtAnyPointAndPlaysAgainFromTheStart) {
    MAKE_OGG(path, "again.ogg", 20000);
    std::vector<int16_t> decoded = decode(path);
    decoded.resize(2 * 2 * (size_t)MUSIC_BLOCK_FRAMES);

    oggstream_stop();  // nothing plays: nothing happens
    // Right after the start, the writer still waits for the cursor.
    ASSERT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    oggstream_stop();
    EXPECT_EQ(oggstream_playing, 0);
    EXPECT_EQ(music_ring.load(), nullptr);
    oggstream_stop();

    // Stopped in full flow, with the handshake flags mid-exchange; the next
    // run must start from the file's start as cleanly as the first.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ASSERT_EQ(oggstream_play(path.c_str(), 1), nullptr);
        RingListener ring;
        ASSERT_TRUE(ring.start());
        ASSERT_TRUE(ring.play(kSilentFrames - MUSIC_RING_FRAMES / 2 + 2 * MUSIC_BLOCK_FRAMES));
        EXPECT_EQ(first_difference(ring.out, 2 * kSilentFrames, decoded), -1);
        oggstream_stop();
        EXPECT_EQ(oggstream_playing, 0);
    }
}

TEST_F(OggStreamTest, AStreamWithoutSamplesEndsFeedingEvenWhenLooped) {
    MAKE_OGG(path, "empty.ogg", 0);
    ASSERT_TRUE(decode(path).empty());
    ASSERT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    RingListener ring;
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(ring.play(kSilentFrames - MUSIC_RING_FRAMES / 2 + 2 * MUSIC_BLOCK_FRAMES));
    EXPECT_TRUE(all_zero(ring.out, 0, ring.out.size()));
    EXPECT_EQ(oggstream_feeding.load(), 0);
}

TEST_F(OggStreamTest, ADecodingErrorEndsInSilence) {
    std::string path = dir + "/damaged.ogg";
    if (!write_ogg(path, noisy(30000), 2, 44100))
        GTEST_SKIP() << "libvorbisenc is not installed";
    std::string bytes = test_read_file(path);
    // Garble a page late in the file: the decoder meets a hole there.
    for (size_t i = bytes.size() * 3 / 4; i < bytes.size() * 3 / 4 + 64; i++)
        bytes[i] = (char)(bytes[i] ^ 0x5a);
    test_write_file(path, bytes);
    std::vector<int16_t> good = decode(path);  // up to the first error
    ASSERT_GT(good.size(), 0u);
    ASSERT_LT(good.size(), 2 * 30000u);

    ASSERT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    RingListener ring;
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(ring.play(kSilentFrames - MUSIC_RING_FRAMES / 2 + 12 * MUSIC_BLOCK_FRAMES));
    EXPECT_EQ(first_difference(ring.out, 2 * kSilentFrames, good), -1);
    EXPECT_TRUE(all_zero(ring.out, 2 * kSilentFrames + good.size(), ring.out.size()));
    EXPECT_EQ(oggstream_feeding.load(), 0);
}

TEST_F(OggStreamTest, WithoutASoundDeviceNothingPlays) {
    MAKE_OGG(path, "quiet.ogg", 4000);
    snd_shutdown();  // the game runs on without sound
    EXPECT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    EXPECT_EQ(oggstream_playing, 0);
    EXPECT_EQ(oggstream_block, nullptr);
    // Nothing is left open: the same stream starts once a device is there.
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    EXPECT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    EXPECT_EQ(oggstream_playing, 1);
}

TEST_F(OggStreamTest, TheModulePlayerAndTheStreamNeverShareTheRing) {
    MAKE_OGG(path, "menu.ogg", 8000);
    ASSERT_EQ(oggstream_play(path.c_str(), 1), nullptr);
    IDirectSoundBuffer *ring = music_ring.load();
    music_start();
    EXPECT_EQ(music_playing.load(), 0);
    EXPECT_EQ(music_ring.load(), ring);
    oggstream_stop();
}

}  // namespace
