// The generated pictures and music read back by the game's own readers (PNG,
// JPEG 2000, Ogg Vorbis, XM), and the start-up, picture and music parts
// writing the same bytes on every run.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/modplay.h"
#include "audio/module_file.h"
#include "audio/music.h"
#include "audio/stream_ring.h"
#include "base/jpeg2000.h"
#include "base/png.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// The generator's PNG coding is slow without optimisation: the sanitizer
// builds check one run; the release build also compares it with a second.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAMPLE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SAMPLE_SANITIZED)
// Clang reports AddressSanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__, so
// both are asked; the defined() test keeps the macro from being defined twice.
#define SAMPLE_SANITIZED 1
#endif
#ifdef SAMPLE_SANITIZED
// With false the second tree is never written, and EveryRunWritesTheSameBytes skips after its
// count check.
constexpr bool kCompareTwoRuns = false;
#else
constexpr bool kCompareTwoRuns = true;
#endif

// A decoded picture that owns its pixels: four bytes each in R, G, B, A order, rows packed without
// padding. A failed read leaves width and height 0 and rgba empty, so check the size before
// calling at().
struct Picture {
    std::string path;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // No range check. In a picture 256 wide, at(10, 2, 3) reads byte (2 * 256 + 10) * 4 + 3 =
    // 2091, the alpha of that pixel.
    uint8_t at(int x, int y, int c) const { return rgba[((size_t)y * width + x) * 4 + c]; }
};

// Generates the sample files once for the whole suite; the tests then read that first tree through
// path() and png(). Where two runs are compared, a second tree is written to its own folder, and
// the lists of written names must match before the bytes are looked at. The tests change nothing
// in either tree, so they can run in any order.
class SampleMedia : public ::testing::Test {
protected:
    // Runs the three generator parts into one SampleOutput, so the list of names covers them all.
    // ASSERT_TRUE needs a function returning void, hence the result through a pointer; on failure
    // that list is left as it was.
    static void write_parts(const std::string &root, std::vector<std::string> *written) {
        SampleOutput out;
        out.root = root;
        sample_write_startup(&out);
        sample_write_pictures(&out);
        sample_write_music(&out);
        ASSERT_TRUE(out.ok);
        *written = out.written;
    }
    static void SetUpTestSuite() {
        first_ = new std::string(test_temp_dir());
        second_ = new std::string(test_temp_dir());
        written_ = new std::vector<std::string>();
        write_parts(*first_, written_);
        if (kCompareTwoRuns) {
            std::vector<std::string> again;
            write_parts(*second_, &again);
            // Compares the names and their order, not the contents. The byte comparison later
            // walks the first list alone, so a file written by just one run has to show up here.
            ASSERT_EQ(*written_, again);
        }
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        delete written_;
    }
    static std::string path(const std::string &relative) { return *first_ + "/" + relative; }
    // Reads a PNG as the game does for a picture used as is (alpha mode 0).
    static Picture png(const std::string &relative) {
        Picture p;
        p.path = relative;
        ImageBuffer image;
        EXPECT_TRUE(png_read_file(path(relative).c_str(), &image, 0)) << relative;
        // The failed read is already recorded by the non-fatal check above; the empty picture
        // returned here then fails the caller's size check.
        if (!image.pixels) return p;
        EXPECT_EQ(image.grey, 0) << relative;
        p.width = image.width;
        p.height = image.height;
        // The pixels are copied so that the reader's malloc buffer can be freed here and no caller
        // has to release anything.
        p.rgba.assign(image.pixels, image.pixels + (size_t)image.width * image.height * 4);
        std::free(image.pixels);
        return p;
    }
    static std::string *first_, *second_;
    static std::vector<std::string> *written_;
};

std::string *SampleMedia::first_ = nullptr;
std::string *SampleMedia::second_ = nullptr;
std::vector<std::string> *SampleMedia::written_ = nullptr;

TEST_F(SampleMedia, EveryRunWritesTheSameBytes) {
    EXPECT_GT(written_->size(), 30u);
    if (!kCompareTwoRuns) GTEST_SKIP() << "compared in the optimised build";
    for (const std::string &name : *written_) {
        const std::string a = test_read_file(*first_ + "/" + name), b = test_read_file(*second_ + "/" + name);
        // Two empty files would compare equal, so emptiness is checked separately.
        EXPECT_FALSE(a.empty()) << name;
        // A plain == keeps the failure message to the file name; EXPECT_EQ would print the binary
        // contents of both files.
        EXPECT_TRUE(a == b) << name;
    }
}

// Every picture of the game's texture list and the interface, with its size
// and whether it carries its own alpha; each must also be far from uniform.
TEST_F(SampleMedia, PicturesDecodeAtTheirSizes) {
    struct Expected {
        std::string path;
        int width, height;
        bool alpha;
    };
    std::vector<Expected> expected = {
        {"data/gfx/title.png", 256, 256, true},           {"data/gfx/title_nl.png", 256, 256, false},
        {"data/gfx/progress.png", 64, 32, false},         {"data/gfx/fog.png", 256, 256, true},
        {"data/gfx/ghost.png", 128, 128, true},           {"data/gfx/sang.png", 128, 128, true},
        {"data/gfx/moon.png", 256, 256, true},            {"data/gfx/parchemin1024.png", 1024, 1024, false},
        {"data/gfx/parchemin256.png", 256, 256, false},   {"data/gfx/spirit.png", 128, 128, true},
        {"data/gfx/clouds.png", 256, 256, false},         {"data/gfx/arrow.png", 128, 128, true},
        {"data/gfx/thunder.png", 256, 64, true},          {"data/gfx/grass.png", 256, 256, true},
        {"data/gfx/coquelicots.png", 256, 256, true},     {"data/gfx/phong.png", 256, 256, false},
        {"data/gfx/bubble.png", 128, 128, false},         {"data/gfx/panel.png", 256, 128, true},
        {"data/gfx/phantom.png", 128, 256, true},         {"data/sky/clouds.png", 256, 256, false},
        {"data/sky/clouds_sprite.png", 256, 256, false},
    };
    for (const auto &level : kSampleLoadingPictures)
        for (const char *name : level) expected.push_back({name, 320, 240, false});
    for (const Expected &e : expected) {
        const Picture p = png(e.path);
        // Fatal, because a picture that failed to decode has width 0 and nothing below would be
        // worth checking.
        ASSERT_EQ(p.width, e.width) << e.path;
        ASSERT_EQ(p.height, e.height) << e.path;
        std::set<uint32_t> pixels;
        std::set<int> alphas;
        for (size_t i = 0; i < p.rgba.size(); i += 4) {
            // Packs the four channels into one key, so opaque red becomes 0xFF0000FF. Red is cast
            // first because shifting an int of 128 or more by 24 would run into the sign bit.
            pixels.insert((uint32_t)p.rgba[i] << 24 | p.rgba[i + 1] << 16 | p.rgba[i + 2] << 8 | p.rgba[i + 3]);
            // An opaque picture yields the single value 255. Two or more different values count as
            // having its own alpha; a picture with one uniform alpha would not.
            alphas.insert(p.rgba[i + 3]);
        }
        EXPECT_GT(pixels.size(), 4u) << e.path;
        // Mode 0 gives RGB pictures alpha 255; RGBA pictures keep their own.
        EXPECT_EQ(alphas.size() > 1, e.alpha) << e.path;
    }
}

TEST_F(SampleMedia, CloudsCoverTheGamesCutOffs) {
    for (const char *name : {"data/gfx/clouds.png", "data/sky/clouds.png"}) {
        const Picture p = png(name);
        int above_120 = 0, above_64 = 0, low = 0;
        for (size_t i = 0; i < p.rgba.size(); i += 4) {
            // Red stands for the brightness here. The three tests below split its range without
            // gap or overlap: 121 counts in the first, 120 in the second, 64 in the third.
            const int c = p.rgba[i];
            above_120 += c > 120;
            above_64 += c > 64 && c <= 120;
            low += c <= 64;
        }
        // A twentieth of the picture: 65536 / 20 = 3276 pixels, which each of the three bands must
        // exceed.
        const int part = 256 * 256 / 20;
        EXPECT_GT(above_120, part) << name;
        EXPECT_GT(above_64, part) << name;
        EXPECT_GT(low, part) << name;
    }
}

TEST_F(SampleMedia, TitleHasLetteringOnTransparency) {
    const Picture title = png("data/gfx/title.png");
    EXPECT_EQ(title.at(0, 0, 3), 0);
    EXPECT_EQ(title.at(255, 255, 3), 0);
    // Somewhere along the lettering's middle row there are opaque golden pixels.
    int golden = 0;
    // Each matching column adds one. The limit on blue keeps white out, since white passes the
    // alpha and red tests too.
    for (int x = 0; x < 256; x++)
        golden += title.at(x, 112, 3) == 255 && title.at(x, 112, 0) > 200 && title.at(x, 112, 2) < 160;
    EXPECT_GT(golden, 10);
}

TEST_F(SampleMedia, BackgroundsAreJpeg2000AtScreenSize) {
    for (const char *name : {"data/images/splash.jp2", "data/images/menu.jp2"}) {
        const std::string bytes = test_read_file(path(name));
        ASSERT_GT(bytes.size(), 12u);
        // A JP2 file opens with a signature box: four bytes of length, then this four-byte type,
        // which ends in two spaces. The size check above keeps substr in range.
        EXPECT_EQ(bytes.substr(4, 4), "jP  ") << name;  // a JP2 file, not a bare code stream
        ImageBuffer image;
        ASSERT_TRUE(j2kimg_decode_file(path(name).c_str(), &image, 0)) << name;
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 480);
        long sum = 0;
        std::set<int> values;
        for (int i = 0; i < 640 * 480; i++) {
            // Adds three channels per pixel, so the limit of 15 below means an average of 5 per
            // channel. The set takes blue alone.
            sum += image.pixels[i * 4] + image.pixels[i * 4 + 1] + image.pixels[i * 4 + 2];
            values.insert(image.pixels[i * 4 + 2]);
        }
        std::free(image.pixels);
        EXPECT_GT(sum / (640 * 480), 15) << name;  // not black
        EXPECT_GT(values.size(), 30u) << name;
    }
}

// The menu stream plays 44100 Hz stereo files; the phrase loops without a
// click: its last frame runs on into its first.
TEST_F(SampleMedia, MenuMusicIsALoopableStereoVorbisPhrase) {
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path(kSampleMenuMusic).c_str(), &vf), 0);
    const vorbis_info *info = ov_info(&vf, -1);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->rate, 44100);
    std::vector<int16_t> pcm;
    char buffer[8192];
    int section = 0;
    long got;
    // Asks for little-endian signed 16-bit samples. ov_read may return less than a full buffer; 0
    // is the end of the stream and a negative value an error, and both end the loop.
    while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
        const size_t at = pcm.size();
        // got counts bytes: 4096 bytes add 2048 samples, or 1024 stereo frames.
        pcm.resize(at + (size_t)got / 2);
        std::memcpy(pcm.data() + at, buffer, (size_t)got);
    }
    ov_clear(&vf);
    // At least four seconds: 44100 frames * 2 channels * 4 = 352800 samples. It also guarantees
    // that the first and last frames used below exist.
    ASSERT_GE(pcm.size(), (size_t)44100 * 2 * 4);
    int peak = 0, largest_step = 0;
    // Samples are interleaved, so i - 2 is the same channel one frame earlier, and the loop has to
    // start at 2.
    for (size_t i = 2; i < pcm.size(); i++) {
        peak = std::max(peak, std::abs((int)pcm[i]));
        largest_step = std::max(largest_step, std::abs(pcm[i] - pcm[i - 2]));
    }
    EXPECT_GT(peak, 3000);
    EXPECT_LT(peak, 32767);
    // Compares the first and last sample of each channel. The jump at the seam may be no larger
    // than the steps inside the phrase plus 64: with a largest step of 900, a jump of 964 still
    // passes.
    for (int c = 0; c < 2; c++)
        EXPECT_LE(std::abs(pcm[(size_t)c] - pcm[pcm.size() - 2 + (size_t)c]), largest_step + 64) << c;
}

TEST_F(SampleMedia, LevelMusicIsAnXmTheModulePlayerPlays) {
    music_reset();
    ASSERT_EQ(music_load(path(kSampleLevelMusic).c_str()), 0);
    const ModuleSong *song = music_modules[0];
    EXPECT_EQ(song->type, MODULE_XM);
    EXPECT_EQ(song->channels, 4);
    EXPECT_EQ(song->song_length, 2);
    EXPECT_EQ(song->instrument_count, 4);
    // Instruments count from 1, as in XM pattern data, where 0 means no instrument.
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(song->instruments[i].sample_count, 1) << i;
        EXPECT_FALSE(song->instruments[i].samples[0].data.empty()) << i;
    }
    // Loading alone proves only that the file parses; mixing 20 blocks and finding a peak above
    // 1000 shows that the notes reach the samples.
    modplay_player_start();
    int peak = 0;
    for (int b = 0; b < 20; b++) {
        const int16_t *block = music_mix_block(MUSIC_BLOCK_FRAMES);
        for (int i = 0; i < MUSIC_BLOCK_FRAMES * 2; i++) peak = std::max(peak, std::abs((int)block[i]));
    }
    EXPECT_GT(peak, 1000);
    // The player is stopped before the modules it plays are freed.
    modplay_player_stop();
    music_free_modules();
}

}  // namespace
