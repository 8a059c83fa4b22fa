// Sound files: the resampler's positions, the WAV reader's sample mapping and
// bounds, and Ogg Vorbis files encoded here by libvorbisenc.
#include "audio/sound_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "base/log.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "tools/writers/ogg_writer.h"

namespace {

// --- fixtures ---

void put_le(std::string *out, uint32_t value, int bytes) {
    // The low byte goes out first, so 22050 (0x5622) with bytes = 2 becomes 0x22, 0x56. At most 4
    // bytes may be asked for, as a shift of 32 or more on a 32-bit value is undefined.
    for (int i = 0; i < bytes; i++)
        out->push_back((char)((value >> (8 * i)) & 0xff));
}

// A canonical 44-byte-header WAV file around the given data bytes.
std::string wav_file(const std::string &data, int channels, int rate, int bits, uint32_t data_size) {
    std::string out = "RIFF";
    // The RIFF size counts everything after its own field: 4 bytes for WAVE, 24 for the fmt chunk
    // and 8 for the data chunk's header make 36, plus the data. It uses the true data length even
    // when data_size says something else.
    put_le(&out, 36 + (uint32_t)data.size(), 4);
    out += "WAVEfmt ";
    put_le(&out, 16, 4);
    // Format tag 1 is uncompressed PCM.
    put_le(&out, 1, 2);
    put_le(&out, (uint32_t)channels, 2);
    put_le(&out, (uint32_t)rate, 4);
    put_le(&out, (uint32_t)(rate * channels * bits / 8), 4);
    put_le(&out, (uint32_t)(channels * bits / 8), 2);
    put_le(&out, (uint32_t)bits, 2);
    out += "data";
    // The caller's figure is written unchecked, so a test can claim more data than it appends.
    put_le(&out, data_size, 4);
    return out + data;
}

// Packs samples as 16-bit little-endian data bytes. The cast to uint16_t keeps the two's
// complement bits, so -2 becomes FE FF.
std::string pcm16(const std::vector<int16_t> &samples) {
    std::string out;
    for (int16_t s : samples)
        put_le(&out, (uint16_t)s, 2);
    return out;
}

// The effect buffer's samples, read back through Lock.
std::vector<int16_t> buffer_samples(SoundHandle *handle) {
    // A null handle and a handle without a buffer both come back as an empty vector. Tests that
    // must tell the two apart check the handle and its buffer themselves.
    std::vector<int16_t> samples;
    if (!handle || !handle->buffer8)
        return samples;
    void *p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(handle->buffer8->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // Lock reports its length in bytes, and each sample takes two.
    samples.resize(n1 / 2);
    std::memcpy(samples.data(), p1, n1);
    handle->buffer8->Unlock(p1, n1, nullptr, 0);
    return samples;
}

// Gives each test a sound device on the manual-clock backend and its own directory path for the
// files it writes. The backend has to be chosen before snd_init, which opens the device on it, and
// the shutdown comes before the switch back to SDL so that the device is closed under the backend
// that made it.
class SoundFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound_set_backend(DS_BACKEND_MANUAL);
        ASSERT_TRUE(snd_init(nullptr));
        dir = test_temp_dir();
    }
    void TearDown() override {
        snd_shutdown();
        dsound_set_backend(DS_BACKEND_SDL);
    }
    std::string dir;
};

// --- resampling ---

TEST(SoundResample, TwiceTheRateDoublesTheCountAndInterpolates) {
    // The jump to 10000 at index 1 makes the first interpolation step steep: at position 0.4995
    // between 0 and 10000 the result is 4995, where plain halving would give 5000. From index 2 on
    // the values are a ramp of 10 per sample, so the last output is 9980 + 0.5005 × 10, cut to
    // 9985.
    std::vector<int16_t> in(1000, 0);
    in[1] = 10000;
    for (int i = 2; i < 1000; i++)
        in[i] = (int16_t)(i * 10);
    std::vector<int16_t> out = snd_resample(in.data(), 1000, 22050);
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 4995);  // position 999/2000 = 0.4995
    // The last position is 999 × 1999 / 2000 = 998.5005, short of the last sample.
    EXPECT_EQ(out[1999], 9985);
}

// Equal rates do not mean a plain copy. Output i is read at i × (count - 1) / count, here i × 99 /
// 100, so every sample after the first falls a little before its own index.
TEST(SoundResample, TheOutputRateKeepsTheCountAndShiftsPositions) {
    std::vector<int16_t> in(100);
    for (int i = 0; i < 100; i++)
        in[i] = (int16_t)(i * 100);
    std::vector<int16_t> out = snd_resample(in.data(), 100, 44100);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[50], 4950);  // position 49.5
    EXPECT_EQ(out[99], 9801);  // position 98.01
}

TEST(SoundResample, CountsAndDegenerateInputs) {
    // The expected count is count × 44100 / rate, rounded down: 3 at 11025 gives 12, and 3 at
    // 88200 gives 1.5, cut to 1. A zero or negative rate, an empty input and a count too large for
    // 32 bits all give an empty result.
    const int16_t in[3] = {-300, 300, 900};
    struct Case {
        int32_t count, rate;
        size_t expected;
    } cases[] = {
        {3, 11025, 12}, {3, 88200, 1}, {1, 44100, 1}, {3, 1, 132300},
        {3, 0, 0}, {3, -22050, 0}, {0, 22050, 0}, {100000, 1, 0},  // the last would be 4.4e9 samples
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " at " << c.rate);
        EXPECT_EQ(snd_resample(in, c.count, c.rate).size(), c.expected);
    }
    // One sample: every position is 0 and the neighbour is the sample itself.
    EXPECT_EQ(snd_resample(in, 1, 22050), std::vector<int16_t>({-300, -300}));
    // Results truncate toward zero.
    const int16_t falling[2] = {0, -3};
    // The four positions are 0, 0.25, 0.5 and 0.75, with exact values 0, -0.75, -1.5 and -2.25.
    // Rounding down instead would give 0, -1, -2, -3.
    EXPECT_EQ(snd_resample(falling, 2, 22050), std::vector<int16_t>({0, 0, -1, -2}));
}

// --- WAV ---

TEST_F(SoundFilesTest, EightBitWavSamplesAreCentredOn127) {
    // The mapping is (byte - 127) × 128, so 0 gives -127 × 128 = -16256 and 255 gives 128 × 128 =
    // 16384. Byte 128, the usual midpoint of 8-bit WAV data, therefore comes out as 128 and not 0.
    struct Case {
        uint8_t byte;
        int16_t sample;
    } cases[] = {{128, 128}, {0, -16256}, {127, 0}, {255, 16384}};
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.byte);
        std::string path = dir + "/eight.wav";
        // All eight bytes are equal, so interpolation cannot change the value and only the mapping
        // is tested. The header's 11025 has no effect on the count, since the load below passes
        // 44100.
        test_write_file(path, wav_file(std::string(8, (char)c.byte), 1, 11025, 8, 8));
        SoundHandle *handle = snd_load(path.c_str(), 44100);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(buffer_samples(handle), std::vector<int16_t>(8, c.sample));
        snd_release(handle);
    }
}

TEST_F(SoundFilesTest, SixteenBitWavIsResampledFromTheCallersRate) {
    std::vector<int16_t> samples(1000);
    for (int i = 0; i < 1000; i++)
        samples[i] = (int16_t)(i * 30 - 15000);
    std::string path = dir + "/tiny.wav";
    // The file says 22050; the caller's rate is what counts.
    test_write_file(path, wav_file(pcm16(samples), 1, 22050, 16, 2000));
    // This calls the WAV reader directly, while the second load goes through snd_load, which tries
    // Ogg Vorbis first. Both must arrive at the same reader behaviour.
    SoundHandle *same = snd_load_wav(path.c_str(), 44100);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(buffer_samples(same).size(), 1000u);
    EXPECT_EQ(buffer_samples(same)[0], -15000);
    SoundHandle *slow = snd_load(path.c_str(), 22050);
    ASSERT_NE(slow, nullptr);
    std::vector<int16_t> played = buffer_samples(slow);
    ASSERT_EQ(played.size(), 2000u);
    // The exact value is -14970.03, and truncation toward zero leaves -14970.
    EXPECT_EQ(played[2], -14970);  // position 999 × 2 / 2000 = 0.999: -15000 + 29.97
    snd_release(same);
    snd_release(slow);
}

TEST_F(SoundFilesTest, BadWavFilesGiveNoHandleAndShortDataIsCut) {
    std::string missing = dir + "/missing.wav";
    EXPECT_EQ(snd_load(missing.c_str(), 22050), nullptr);
    std::string text = dir + "/text.wav";
    test_write_file(text, std::string(100, 'x'));
    EXPECT_EQ(snd_load(text.c_str(), 22050), nullptr);
    std::string stub = dir + "/stub.wav";
    // Thirty bytes end inside the fmt chunk: 12 of RIFF header, 8 of chunk header and only 10 of
    // the 16 format bytes.
    test_write_file(stub, wav_file("", 1, 22050, 16, 0).substr(0, 30));
    EXPECT_EQ(snd_load(stub.c_str(), 22050), nullptr);
    // A failed load must give back any slot it took, or repeated failures would use up the fixed
    // table.
    for (int i = 0; i < SND_SLOT_COUNT; i++)
        EXPECT_EQ(snd_slot_used[i], 0);

    // The header claims far more data than the file holds.
    std::string liar = dir + "/liar.wav";
    // Only 8 data bytes follow the claim of 0x7fffffff, so the reader has to limit itself to the 4
    // samples present.
    test_write_file(liar, wav_file(pcm16({100, 200, 300, 400}), 1, 44100, 16, 0x7fffffff));
    SoundHandle *cut = snd_load(liar.c_str(), 44100);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(buffer_samples(cut).size(), 4u);
    snd_release(cut);

    // No data, or a rate of 0: a handle without a buffer.
    std::string empty = dir + "/empty.wav";
    test_write_file(empty, wav_file("", 1, 44100, 16, 0));
    // An unreadable file gives a null handle, but a readable one with nothing to play gives a real
    // handle whose buffer is null. Callers must therefore check the buffer as well, and still
    // release the handle.
    SoundHandle *silent = snd_load(empty.c_str(), 44100);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->buffer, nullptr);
    snd_release(silent);
    SoundHandle *no_rate = snd_load(liar.c_str(), 0);
    ASSERT_NE(no_rate, nullptr);
    EXPECT_EQ(no_rate->buffer, nullptr);
    snd_release(no_rate);
}

// A RATE far below any recording's would stretch a small file into minutes of
// sound, at that cost in time and memory: such a sound stays silent, with a
// message naming the file. The lowest rate kept still resamples as usual, and
// so do the rates a definition file names in earnest.
TEST_F(SoundFilesTest, RatesBelowAnyRecordingsLeaveTheSoundSilent) {
    TestLogCapture log;
    std::string path = dir + "/effect.wav";
    test_write_file(path, wav_file(pcm16(std::vector<int16_t>(1000, 1200)), 1, 22050, 16, 2000));
    // Counts are 1000 × 44100 / rate, rounded down: 8000 gives 5512.5, cut to 5512, and 48000
    // gives 918.75, cut to 918. The 11025 expected at the lowest rate holds only while
    // SND_MIN_SOURCE_RATE is 4000, so changing that constant means changing this row.
    struct Case {
        int32_t rate;
        size_t samples;  // 0: silent, with a message
    } cases[] = {{22, 0}, {1, 0}, {SND_MIN_SOURCE_RATE - 1, 0}, {SND_MIN_SOURCE_RATE, 11025},
                 {8000, 5512}, {22050, 2000}, {48000, 918}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        // The limit has to hold for both entry points, so each rate is run through snd_load and
        // snd_load_wav.
        for (SoundHandle *(*load)(const char *, int32_t) : {snd_load, snd_load_wav}) {
            // Lines from the previous load must go, since the checks below count exactly one
            // message or none.
            log.lines.clear();
            SoundHandle *handle = load(path.c_str(), c.rate);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(buffer_samples(handle).size(), c.samples);
            if (c.samples == 0) {
                EXPECT_EQ(handle->buffer, nullptr);
                ASSERT_EQ(log.lines.size(), 1u);
                EXPECT_NE(log.lines[0].find("effect.wav"), std::string::npos) << log.lines[0];
            } else {
                EXPECT_TRUE(log.lines.empty());
            }
            snd_release(handle);
        }
    }
}

// --- Ogg Vorbis ---

TEST_F(SoundFilesTest, TinyOggDecodesToEightBitSamplesAndLoads) {
    const int n = 4410;
    // A tenth of a second of a 1000 Hz tone at half scale, which peaks near 63 in 8-bit samples.
    std::vector<float> sine(n);
    for (int i = 0; i < n; i++)
        sine[i] = 0.5f * (float)std::sin(2.0 * M_PI * 1000.0 * i / 44100.0);
    std::string path = dir + "/tiny.ogg";
    // write_ogg fails when the encoder library cannot be used, and the test is then skipped rather
    // than failed.
    if (!write_ogg(path, sine, 1, 44100))
        GTEST_SKIP() << "libvorbisenc is not installed";

    std::vector<int8_t> decoded;
    ASSERT_TRUE(snd_decode_ogg(path.c_str(), &decoded));
    ASSERT_EQ(decoded.size(), (size_t)n);
    double error = 0;
    for (int i = 0; i < n; i++)
        error += std::fabs(decoded[i] - sine[i] * 127.0);
    // Vorbis is lossy, so the decoded samples are only held to a mean error under 3 steps of the
    // 8-bit scale.
    EXPECT_LT(error / n, 3.0);

    SoundHandle *handle = snd_load(path.c_str(), 44100);
    ASSERT_NE(handle, nullptr);
    std::vector<int16_t> samples = buffer_samples(handle);
    ASSERT_EQ(samples.size(), (size_t)n);
    // Widened as sample × 128, resampled with positions shifted by (n - 1) / n.
    EXPECT_EQ(samples[0], decoded[0] * 128);
    SoundHandle *slow = snd_load(path.c_str(), 22050);
    // The caller's rate counts for Ogg files too: the file says 44100, but 22050 doubles the
    // sample count.
    EXPECT_EQ(buffer_samples(slow).size(), (size_t)n * 2);
    snd_release(handle);
    snd_release(slow);
}

TEST_F(SoundFilesTest, StereoOggIsReadAsItsInterleavedStart) {
    const int frames = 2000;
    std::vector<float> stereo(frames * 2);
    for (int i = 0; i < frames; i++) {
        stereo[2 * i] = 0.6f;    // left
        stereo[2 * i + 1] = -0.6f;  // right
    }
    std::string path = dir + "/stereo.ogg";
    if (!write_ogg(path, stereo, 2, 44100))
        GTEST_SKIP() << "libvorbisenc is not installed";
    std::vector<int8_t> decoded;
    ASSERT_TRUE(snd_decode_ogg(path.c_str(), &decoded));
    // The file holds 2000 frames, or 4000 interleaved values, yet 2000 come back. The decoder
    // takes the frame count as the number of values, so the result covers just the first 1000
    // frames with both channels alternating.
    ASSERT_EQ(decoded.size(), (size_t)frames);
    // Away from the start, even samples are left (positive), odd ones right.
    EXPECT_GT(decoded[1000], 50);
    // The level of 0.6 is about 76 in 8-bit samples, so a limit of 50 leaves room for coding loss
    // while still telling the channels apart.
    EXPECT_LT(decoded[1001], -50);
}

TEST_F(SoundFilesTest, FilesThatAreNotOggFallBackToWav) {
    std::vector<int8_t> decoded;
    std::string missing = dir + "/missing.ogg";
    EXPECT_FALSE(snd_decode_ogg(missing.c_str(), &decoded));
    std::string wav = dir + "/really.ogg";
    // The name ends in .ogg but the content is WAV: the loader goes by what the file holds and not
    // by its extension.
    test_write_file(wav, wav_file(pcm16({7, 7, 7, 7}), 1, 44100, 16, 8));
    EXPECT_FALSE(snd_decode_ogg(wav.c_str(), &decoded));
    SoundHandle *handle = snd_load(wav.c_str(), 44100);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(buffer_samples(handle), std::vector<int16_t>({7, 7, 7, 7}));
    snd_release(handle);

    // An Ogg file cut short decodes what is there, or fails cleanly.
    const int n = 8000;
    std::vector<float> tone(n, 0.25f);
    std::string whole = dir + "/whole.ogg";
    // A plain return keeps the WAV checks above as a passed test, where a skip would mark the
    // whole test as skipped.
    if (!write_ogg(whole, tone, 1, 44100))
        return;
    std::string bytes = test_read_file(whole);
    std::string cut = dir + "/cut.ogg";
    test_write_file(cut, bytes.substr(0, bytes.size() / 2));
    // Half a file may or may not open, depending on where the cut falls, so only the upper bound
    // on the count is checked.
    if (snd_decode_ogg(cut.c_str(), &decoded)) {
        EXPECT_LE(decoded.size(), (size_t)n);
    }
    SoundHandle *partial = snd_load(cut.c_str(), 44100);
    snd_release(partial);
}

// The file with every page's granule position set to 0 (checksums made right
// again): a stream that holds audio but says it lasts no sample.
std::string without_lengths(std::string bytes) {
    // Walks the pages one by one. A page has 27 fixed header bytes, the last of which gives the
    // number of segments, then one length byte per segment; the sum of those lengths is the body
    // size. The walk stops at the first page that does not start with OggS or runs past the end,
    // leaving the rest unchanged.
    size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
        const size_t segments = (uint8_t)bytes[at + 26];
        size_t header = 27 + segments, body = 0;
        for (size_t k = 0; k < segments && at + 27 + k < bytes.size(); k++)
            body += (uint8_t)bytes[at + 27 + k];
        if (at + header + body > bytes.size())
            break;
        // The granule position is the 8 bytes at offset 6 of the page header.
        std::memset(&bytes[at + 6], 0, 8);
        ogg_page page;
        page.header = reinterpret_cast<unsigned char *>(&bytes[at]);
        page.header_len = (long)header;
        page.body = reinterpret_cast<unsigned char *>(&bytes[at + header]);
        page.body_len = (long)body;
        // The checksum covers the header too, and libogg discards a page whose checksum does not
        // match, so without this the file would not open at all.
        ogg_page_checksum_set(&page);
        at += header + body;
    }
    return bytes;
}

TEST_F(SoundFilesTest, OggThatSaysItHoldsNoSampleLoadsAsAnEmptySound) {
    std::string whole = dir + "/whole.ogg";
    if (!write_ogg(whole, std::vector<float>(3000, 0.25f), 1, 44100))
        GTEST_SKIP() << "libvorbisenc is not installed";
    std::string path = dir + "/none.ogg";
    test_write_file(path, without_lengths(test_read_file(whole)));
    // The vector starts with one element to show that a decode of no samples clears what was there
    // before.
    std::vector<int8_t> decoded = {1};
    ASSERT_TRUE(snd_decode_ogg(path.c_str(), &decoded));
    EXPECT_TRUE(decoded.empty());
    SoundHandle *handle = snd_load(path.c_str(), 44100);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->buffer, nullptr);
    snd_release(handle);
}

}  // namespace
