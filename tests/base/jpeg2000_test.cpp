/*
 * Tests the JPEG 2000 glue from both ends: pictures encoded by j2kimg_encode come back through the
 * memory, file and chunk readers, and files built by the fixtures reach cases that encoder is not
 * used for here. Lossless results are compared exactly, lossy ones by a PSNR bound. The later
 * tests run on a fixture that captures the log, because a refusal has to give one message with its
 * reason while a good file or a quit request gives none. The log sink, j2kimg_alpha_value and the
 * quit request are shared by the whole process, so whoever sets one puts it back.
 */
#include "base/jpeg2000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/jpeg2000_header.h"
#include "base/log.h"
#include "platform/quit_request.h"
#include "support/test_files.h"
#include "tests/base/jpeg2000_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth image with a few edges, 4 bytes per pixel (or 1 when grey).
Bytes make_pixels(int w, int h, bool grey)
{
    Bytes px((size_t)w * h * (grey ? 1 : 4));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * (grey ? 1 : 4)];
            p[0] = (uint8_t)(x * 2 + y + ((x > w / 2) ? 40 : 0));
            // A grey pixel has a single byte, so the writes below would spill into its neighbours
            // and, at the end, past the buffer.
            if (grey) continue;
            p[1] = (uint8_t)(y * 3 + (x ^ y) % 16);
            p[2] = (uint8_t)(128 + 100 * std::sin(x * 0.1) * std::cos(y * 0.07));
            // Alpha varies with x, so a decoder that really carries it can be told from one that
            // fills in 255.
            p[3] = (uint8_t)(255 - x);
        }
    }
    return px;
}

// Peak signal-to-noise ratio in dB over the first `channels` bytes of each `stride`-byte pixel; 3
// of 4 leaves alpha out. Identical data would divide by zero, so it gives 1000, which makes a
// bound of 999 mean "lossless".
double psnr(const uint8_t *a, const uint8_t *b, size_t pixels, int stride, int channels)
{
    double se = 0;
    for (size_t i = 0; i < pixels; i++)
        for (int c = 0; c < channels; c++) {
            double d = (double)a[i * stride + c] - b[i * stride + c];
            se += d * d;
        }
    double mse = se / ((double)pixels * channels);
    return mse == 0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Copies the encoder's malloc'd block into a vector and frees it, so callers have nothing to
// release. An empty result means that the encoder failed.
Bytes encode(const ImageBuffer &img, int quality)
{
    size_t len = 0;
    uint8_t *code = j2kimg_encode(&img, quality, &len);
    if (!code) return {};
    Bytes out(code, code + len);
    free(code);
    return out;
}

}  // namespace

TEST(Jpeg2000, EncodeThenDecodeWithinTheQualityBounds)
{
    const int w = 96, h = 64;
    Bytes px = make_pixels(w, h, false);
    struct Case {
        int quality;
        bool alpha;
        double min_psnr;
    };
    for (Case c : {Case{10, false, 28.0}, Case{50, false, 38.0}, Case{100, false, 999.0}, Case{100, true, 999.0},
                   Case{50, true, 38.0}}) {
        // The buffer only borrows the vector's memory, so it must not be freed; the decoded `out`
        // below owns its pixels and must be. The last two fields are has_alpha and grey.
        ImageBuffer img{px.data(), w, h, c.alpha ? 1 : 0, 0};
        Bytes code = encode(img, c.quality);
        ASSERT_FALSE(code.empty()) << c.quality;
        // The size may reach quality percent of the three raw colour bytes, plus a tenth and 600
        // bytes for headers. At quality 50 that is 96 x 64 x 3 x 0.5 = 9216, so at most about
        // 10737 bytes.
        EXPECT_LE((double)code.size(), (double)w * h * c.quality * 3 / 100 * 1.1 + 600) << c.quality;
        ImageBuffer out;
        ASSERT_TRUE(j2kimg_decode_memory(code.size(), code.data(), &out)) << c.quality;
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(out.has_alpha, c.alpha ? 1 : 0);
        EXPECT_EQ(out.grey, 0);
        EXPECT_GE(psnr(px.data(), out.pixels, (size_t)w * h, 4, c.alpha ? 4 : 3), c.min_psnr) << c.quality;
        // The source holds 255 - x in its fourth byte, so finding 255 everywhere shows that those
        // bytes were ignored and not encoded by accident.
        if (!c.alpha) {
            for (size_t i = 0; i < (size_t)w * h; i++) ASSERT_EQ(out.pixels[4 * i + 3], 255);
        }
        free(out.pixels);
    }
    // Grey images stay grey, one byte per pixel; small sides still encode.
    for (int side : {64, 7, 1}) {
        // Sides of 7 and 1 are smaller than a usual wavelet decomposition needs, and must still
        // come back byte for byte.
        Bytes g = make_pixels(side, side, true);
        ImageBuffer img{g.data(), side, side, 0, 1};
        Bytes code = encode(img, 100);
        ASSERT_FALSE(code.empty()) << side;
        ImageBuffer out;
        ASSERT_TRUE(j2kimg_decode_memory(code.size(), code.data(), &out));
        EXPECT_EQ(out.grey, 1);
        EXPECT_EQ(memcmp(out.pixels, g.data(), g.size()), 0) << side;
        free(out.pixels);
    }
}

TEST(Jpeg2000, CodeStreamIsFoundAfterOtherData)
{
    Bytes px = make_pixels(40, 40, false);
    ImageBuffer img{px.data(), 40, 40, 0, 0};
    Bytes code = encode(img, 100);
    Bytes data(100, 0x11);
    data[50] = 0xFF;  // a lone marker byte does not count
    data[51] = 0x4F;
    data.insert(data.end(), code.begin(), code.end());
    // The FF 4F at offset 50 is followed by 0x11 filler, so the search has to pass it and stop at
    // the real start, right after the 100 filler bytes.
    EXPECT_EQ(j2kimg_find_codestream(data.data(), data.size()), 100);
    ImageBuffer out;
    ASSERT_TRUE(j2kimg_decode_memory(data.size(), data.data(), &out));
    EXPECT_EQ(psnr(px.data(), out.pixels, 1600, 4, 3), 1000.0);
    free(out.pixels);

    // Only the 100 filler bytes are offered here, so there is no code stream to find and the
    // buffer must stay as it was.
    ImageBuffer none;
    none.width = 5;
    EXPECT_FALSE(j2kimg_decode_memory(100, data.data(), &none));
    EXPECT_EQ(none.width, 5);
    EXPECT_EQ(none.pixels, nullptr);
}

TEST(Jpeg2000, FileChunksAndFilesWithAlphaModes)
{
    const std::string dir = test_temp_dir();
    const std::string path = dir + "/chunks.bin";
    Bytes a = make_pixels(48, 32, false);
    Bytes b = make_pixels(32, 32, true);
    ImageBuffer ia{a.data(), 48, 32, 0, 0}, ib{b.data(), 32, 32, 0, 1};
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One byte in front puts the first chunk at offset 1, so the reader has to work from the
    // current position and not from the start of the file.
    fputc('X', f);
    ASSERT_EQ(j2kimg_encode_to_file(f, &ia, 100), 0);
    ASSERT_EQ(j2kimg_encode_to_file(f, &ib, 10), 0);
    fputs("END", f);
    fclose(f);

    f = fopen(path.c_str(), "rb");
    fgetc(f);
    ImageBuffer ra, rb;
    ASSERT_TRUE(j2kimg_read_file_chunk(f, &ra));
    ASSERT_TRUE(j2kimg_read_file_chunk(f, &rb));
    // Whatever follows the second chunk must be exactly "END": a reader that took a byte too many
    // or too few would shift it. The fourth byte stays zero and ends the string.
    char tail[4] = {0};
    EXPECT_EQ(fread(tail, 1, 3, f), 3u);
    EXPECT_STREQ(tail, "END");
    fclose(f);
    EXPECT_EQ(ra.width, 48);
    EXPECT_EQ(psnr(a.data(), ra.pixels, 48 * 32, 4, 3), 1000.0);
    EXPECT_EQ(rb.grey, 1);
    EXPECT_GE(psnr(b.data(), rb.pixels, 32 * 32, 1, 1), 25.0);
    free(ra.pixels);
    free(rb.pixels);

    // A .j2k file of three components, read with alpha modes.
    uint8_t px[4 * 4] = {3, 3, 3, 0, 4, 3, 3, 0, 0, 0, 0, 0, 200, 100, 50, 0};
    // has_alpha is 0 and the alpha bytes are 0, so every alpha checked below comes from the mode
    // and not from the file.
    ImageBuffer tiny{px, 4, 1, 0, 0};
    const std::string j2k = dir + "/tiny.j2k";
    size_t len = 0;
    uint8_t *code = j2kimg_encode(&tiny, 100, &len);
    ASSERT_NE(code, nullptr);
    test_write_file(j2k, std::string((const char *)code, len));
    free(code);
    // Mode 6 takes its alpha from this variable; 33 differs from what the other modes give.
    j2kimg_alpha_value = 33;
    struct Case {
        int mode;
        uint8_t alpha[4];
    };
    // The four colours sit on the edges of the rules. Mode 1 clears (3, 3, 3) and black but keeps
    // (4, 3, 3), where one channel is above 3; mode 7 clears pure black alone, so (3, 3, 3) stays
    // opaque.
    for (Case c : {Case{0, {255, 255, 255, 255}}, Case{1, {0, 255, 0, 255}}, Case{3, {128, 128, 128, 128}},
                   Case{4, {70, 70, 70, 70}}, Case{5, {150, 150, 150, 150}}, Case{6, {33, 33, 33, 33}},
                   Case{7, {255, 255, 0, 255}}}) {
        ImageBuffer out;
        ASSERT_TRUE(j2kimg_decode_file(j2k.c_str(), &out, c.mode));
        for (int i = 0; i < 4; i++) EXPECT_EQ(out.pixels[4 * i + 3], c.alpha[i]) << "mode " << c.mode;
        // Byte 12 is the red of the fourth pixel: a mode changes alpha and leaves the colour
        // alone.
        EXPECT_EQ(out.pixels[12], 200);
        free(out.pixels);
    }
    // Put back, since later tests in the same process read the same variable.
    j2kimg_alpha_value = 255;

    // A .jp2 file: the boxes before the code stream are passed over.
    std::string boxes("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14" "ftypjp2 \0\0\0\0jp2 ", 32);
    std::string j2k_bytes = test_read_file(j2k);
    // A box length counts its own 8-byte header as well as the contents, and is stored with the
    // highest byte first.
    uint32_t box = (uint32_t)j2k_bytes.size() + 8;
    boxes += std::string{(char)(box >> 24), (char)(box >> 16), (char)(box >> 8), (char)box} + "jp2c";
    test_write_file(dir + "/tiny.jp2", boxes + j2k_bytes);
    ImageBuffer jp2;
    ASSERT_TRUE(j2kimg_decode_file((dir + "/tiny.jp2").c_str(), &jp2, 0));
    EXPECT_EQ(jp2.width, 4);
    // Byte 13 is the green of the fourth pixel, 100 in the source.
    EXPECT_EQ(jp2.pixels[13], 100);
    free(jp2.pixels);

    ImageBuffer missing;
    EXPECT_FALSE(j2kimg_decode_file((dir + "/none.j2k").c_str(), &missing, 0));
}

TEST(Jpeg2000, DamagedInputFailsCleanly)
{
    const std::string dir = test_temp_dir();
    Bytes px = make_pixels(64, 48, false);
    ImageBuffer img{px.data(), 64, 48, 0, 0};
    Bytes code = encode(img, 50);
    ASSERT_FALSE(code.empty());
    // Truncated code streams and flipped bytes: a failure or an image, never a crash.
    for (size_t cut : {(size_t)4, (size_t)20, (size_t)60, code.size() / 2, code.size() - 3}) {
        // A heap block of exactly `cut` bytes lets a memory checker notice a read past the cut,
        // which a view into the full vector would hide.
        uint8_t *copy = (uint8_t *)malloc(cut);
        memcpy(copy, code.data(), cut);
        ImageBuffer out;
        j2kimg_decode_memory(cut, copy, &out);
        // Either outcome is accepted, and free takes the null pointer that a failed decode leaves.
        free(out.pixels);
        free(copy);
    }
    // A fixed seed repeats the same 40 damaged streams on every run, so a failure can be
    // reproduced.
    uint32_t state = 1;
    for (int round = 0; round < 40; round++) {
        Bytes bad = code;
        for (int k = 0; k < 3; k++) {
            state = state * 214013u + 2531011u;
            // The first four bytes are spared, so the stream is still recognised and the damage
            // reaches the header parser and the decoder.
            bad[4 + (state >> 16) % (bad.size() - 4)] ^= (uint8_t)(state >> 8);
        }
        ImageBuffer out;
        j2kimg_decode_memory(bad.size(), bad.data(), &out);
        free(out.pixels);
    }
    // A chunk whose length runs past the end of the file.
    const std::string path = dir + "/short.bin";
    std::string bytes = "\xFF\xFF\x00\x00";
    bytes += std::string((const char *)code.data(), 100);
    test_write_file(path, bytes);
    FILE *f = fopen(path.c_str(), "rb");
    ImageBuffer out;
    EXPECT_FALSE(j2kimg_read_file_chunk(f, &out));
    EXPECT_EQ(out.pixels, nullptr);
    fclose(f);

    // Encoding nothing fails and writes nothing.
    const std::string enc = dir + "/enc.bin";
    f = fopen(enc.c_str(), "wb");
    ImageBuffer empty;
    // The return value is 0 for success, so 1 is the failure; the file position then shows that
    // not even a length was written.
    EXPECT_EQ(j2kimg_encode_to_file(f, &empty, 10), 1);
    EXPECT_EQ(ftell(f), 0);
    fclose(f);
}

TEST(Jpeg2000, AllocationTableReleasesEverything)
{
    J2kAllocTable *t = j2kimg_alloc_begin();
    uint8_t *a = (uint8_t *)j2kimg_alloc(t, 10);
    uint8_t *z = (uint8_t *)j2kimg_alloc_zeroed(t, 4, 8);
    for (int i = 0; i < 32; i++) EXPECT_EQ(z[i], 0);
    memset(a, 7, 10);
    // The old block may have moved, so `a` must not be used after this; its ten bytes have to be
    // carried over.
    uint8_t *grown = (uint8_t *)j2kimg_realloc(t, a, 1000);
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(grown[i], 7);
    EXPECT_NE(j2kimg_realloc(t, nullptr, 5), nullptr);
    // Growing `a` replaces its entry, while the realloc of null adds one: the grown block, `z` and
    // the new block make three.
    EXPECT_EQ(t->count, 3);
    j2kimg_alloc_free_all(t);  // the leak checker sees every block released
}

// ---- Depths, signs, colour spaces and palettes, against opj_decompress ----
//
// The expected pixels are those OpenJPEG's opj_decompress writes for the same
// files, brought to 8 bits where the file has another depth (v x 255 / the
// depth's largest value, rounded).

namespace {

using j2k_fixture::Component;

// Gives each test a temporary directory and a list of the messages logged while it runs. The sink
// holds a pointer to that list, so it has to be removed before the fixture goes away.
class Jpeg2000Files : public ::testing::Test {
protected:
    std::vector<std::string> messages;
    std::string dir;
    void SetUp() override
    {
        dir = test_temp_dir();
        log_set_sink([](const char *, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(text);
        }, &messages);
    }
    void TearDown() override { log_set_sink(nullptr, nullptr); }

    // Writes the bytes as a file and decodes it; the pixels, or empty when
    // the file is refused.
    Bytes decode(const Bytes &bytes, const std::string &name, int *channels = nullptr)
    {
        // A refusal returns before `channels` is written, so a caller should give that variable a
        // value first.
        const std::string path = dir + "/" + name;
        test_write_file(path, std::string(bytes.begin(), bytes.end()));
        ImageBuffer out;
        if (!j2kimg_decode_file(path.c_str(), &out, 0)) return {};
        // Grey pictures have one byte per pixel and others four, which sets how many bytes may be
        // copied.
        const int c = out.grey ? 1 : 4;
        if (channels) *channels = c;
        Bytes pixels(out.pixels, out.pixels + (size_t)out.width * out.height * c);
        free(out.pixels);
        return pixels;
    }
    // The R, G, B of 4-byte pixels.
    static Bytes rgb(const Bytes &pixels)
    {
        Bytes out;
        // Drops the fourth byte of each pixel, so the expected lists can be written as plain R, G,
        // B.
        for (size_t i = 0; i + 4 <= pixels.size(); i += 4) out.insert(out.end(), pixels.begin() + i, pixels.begin() + i + 3);
        return out;
    }
};

}  // namespace

TEST_F(Jpeg2000Files, SignedSamplesAndOtherDepthsBecomeBytes)
{
    struct Case {
        const char *name;
        std::vector<Component> components;
        int width;
        j2k_fixture::SampleAt sample;
        Bytes expected;  // grey bytes, or R, G, B
    };
    // Signed samples are first shifted up by half their range, then scaled. In 4 bits, -5 becomes
    // 3, and 3 x 255 / 15 = 51. In 3 bits, 5 x 255 / 7 = 182.1 gives 182, and in 16 bits 32768 x
    // 255 / 65535 is just above 127.5 and gives 128, so both show the rounding.
    const Case cases[] = {
        {"4-bit signed grey", {{4, true, 1, 1}}, 16, [](int, int x, int) { return x - 8; },
         {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {"8-bit signed RGB", {{8, true, 1, 1}, {8, true, 1, 1}, {8, true, 1, 1}}, 3,
         [](int c, int x, int) { return -128 + 100 * x + 20 * c; }, {0, 20, 40, 100, 120, 140, 200, 220, 240}},
        {"4-bit signed RGB", {{4, true, 1, 1}, {4, true, 1, 1}, {4, true, 1, 1}}, 2,
         [](int c, int x, int) { return 7 * x - 8 + c; }, {0, 17, 34, 119, 136, 153}},
        {"12-bit grey", {{12, false, 1, 1}}, 4, [](int, int x, int) { return x * 1365; }, {0, 85, 170, 255}},
        {"16-bit grey", {{16, false, 1, 1}}, 3, [](int, int x, int) { return x == 2 ? 65535 : x * 32768; }, {0, 128, 255}},
        {"1-bit grey", {{1, false, 1, 1}}, 2, [](int, int x, int) { return x; }, {0, 255}},
        {"3-bit grey", {{3, false, 1, 1}}, 4, [](int, int x, int) { return x * 2 + 1; }, {36, 109, 182, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes code = j2k_fixture::encode(OPJ_CODEC_J2K, c.width, 1, c.components,
                                               c.components.size() == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB, c.sample);
        ASSERT_FALSE(code.empty());
        int channels = 0;
        const Bytes pixels = decode(code, "depth.j2k", &channels);
        EXPECT_EQ(channels == 1 ? pixels : rgb(pixels), c.expected);
    }
    // An unusual depth is no reason to warn, so the log has to stay empty over all the cases.
    EXPECT_TRUE(messages.empty());
}

TEST_F(Jpeg2000Files, SyccPicturesComeOutAsRgb)
{
    // Red, green, blue and grey in sYCC, then a 4:2:0 picture whose 2 x 2
    // blocks share their chroma.
    const Bytes full = j2k_fixture::encode(
        OPJ_CODEC_JP2, 4, 1, {{8, false, 1, 1}, {8, false, 1, 1}, {8, false, 1, 1}}, OPJ_CLRSPC_SYCC, [](int c, int x, int) {
            // Rows are Y, Cb and Cr, columns are pixels. The first column is red: 76 + 1.402 x
            // (255 - 128) is about 254, and blue falls below 0 and is clamped.
            const int v[3][4] = {{76, 150, 29, 128}, {85, 44, 255, 128}, {255, 21, 107, 128}};
            return v[c][x];
        });
    EXPECT_EQ(rgb(decode(full, "sycc444.jp2")), (Bytes{254, 1, 0, 0, 255, 2, 0, 1, 254, 128, 128, 128}));
    const Bytes quarter = j2k_fixture::encode(OPJ_CODEC_JP2, 4, 2, {{8, false, 1, 1}, {8, false, 2, 2}, {8, false, 2, 2}},
                                              OPJ_CLRSPC_SYCC, [](int c, int x, int y) {
                                                  // Chroma is sampled at its own coordinates, so it
                                                  // has just two columns and one row here. The left 2
                                                  // x 2 block shares Cr 200, which adds 100 to red:
                                                  // luma 30, 55, 33 and 58 give 130, 155, 133 and 158.
                                                  // The expected values repeat the chroma over the
                                                  // block without smoothing it.
                                                  return c == 0 ? 30 + 25 * x + 3 * y : c == 1 ? 60 + 40 * x : 200 - 10 * x;
                                              });
    EXPECT_EQ(rgb(decode(quarter, "sycc420.jp2")),
              (Bytes{130, 2, 0, 155, 27, 0, 166, 46, 31, 191, 71, 56, 133, 5, 0, 158, 30, 0, 169, 49, 34, 194, 74, 59}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Jpeg2000Files, APaletteGivesItsColours)
{
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x112233};
    const Bytes indices = j2k_fixture::encode(OPJ_CODEC_J2K, 16, 8, {{8, false, 1, 1}}, OPJ_CLRSPC_GRAY,
                                              [](int, int x, int y) { return (x + 3 * y) % 5; });
    const Bytes pixels = decode(j2k_fixture::jp2_around(indices, 16, 8, palette, true), "palette.jp2");
    // The code stream has one component, yet the result must have four bytes per pixel: the
    // palette turns indices into colours.
    ASSERT_EQ(pixels.size(), 16u * 8 * 4);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            // The same formula that made the indices. For x = 4, y = 1 it gives 7 % 5 = 2, which
            // is blue.
            const uint32_t want = palette[(size_t)(x + 3 * y) % 5];
            const uint8_t *p = &pixels[4 * (size_t)(y * 16 + x)];
            ASSERT_EQ((uint32_t)(p[0] << 16 | p[1] << 8 | p[2]), want) << x << ", " << y;
        }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Jpeg2000Files, ColoursItCannotGiveAreRefusedWithTheReason)
{
    const std::vector<Component> three = {{8, false, 1, 1}, {8, false, 1, 1}, {8, false, 1, 1}};
    const std::vector<Component> four = {{8, false, 1, 1}, {8, false, 1, 1}, {8, false, 1, 1}, {8, false, 1, 1}};
    auto plain = [](int c, int x, int y) { return 40 * c + x + y; };
    // Encodes an ordinary sRGB file and then rewrites the number of its colour space in place, so
    // the samples stay valid and only the declared colour can cause the refusal.
    auto with_colour = [&](const std::vector<Component> &components, uint32_t colour) {
        Bytes jp2 = j2k_fixture::encode(OPJ_CODEC_JP2, 4, 4, components, OPJ_CLRSPC_SRGB, plain);
        j2k_fixture::set_enumerated_colour(&jp2, colour);
        return jp2;
    };
    const Bytes indices = j2k_fixture::encode(OPJ_CODEC_J2K, 4, 4, {{8, false, 1, 1}}, OPJ_CLRSPC_GRAY, plain);
    // A header the codec does not take: a colour box without an image header.
    Bytes colr = {1, 0, 0, 0, 0, 0, 18};
    // Passed as header_boxes, this replaces the whole header contents, so no image header is
    // written. Its last byte, 18, declares sYCC, which needs a conversion that the code stream
    // alone does not ask for.
    const Bytes broken_header = j2k_fixture::box("colr", colr);
    struct Case {
        const char *name;
        Bytes bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"cmyk.jp2", with_colour(four, 12), "CMYK colours are not supported"},
        {"esycc.jp2", with_colour(three, 24), "e-sYCC colours are not supported"},
        {"cielab.jp2", with_colour(three, 14), "CIELab colours are not supported"},
        {"palette.jp2", j2k_fixture::jp2_around(indices, 4, 4, {0xFF0000, 0x00FF00}, false),
         "a palette without a component mapping"},
        {"header.jp2", j2k_fixture::jp2_around(indices, 4, 4, {}, false, &broken_header),
         "its colour boxes cannot be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_TRUE(decode(c.bytes, c.name).empty());
        // One message exactly: a second one for the same file, or a silent refusal, would both be
        // wrong.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(dir + "/" + c.name), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    }
    // The same broken header declaring sRGB: the code stream alone is right.
    colr.back() = 16;
    const Bytes srgb_header = j2k_fixture::box("colr", colr);
    messages.clear();
    // 4 x 4 pixels in one grey byte each make 16; an empty result would mean a refusal.
    EXPECT_EQ(decode(j2k_fixture::jp2_around(indices, 4, 4, {}, false, &srgb_header), "srgb.jp2").size(), 16u);
    EXPECT_TRUE(messages.empty());
}

// ---- Limits read from the header before decoding ----

TEST(Jpeg2000Limits, TheHeaderTellsWhatTheDecoderWouldNeed)
{
    using j2k_fixture::main_header;
    using j2k_fixture::precinct_header;
    struct Case {
        const char *name;
        Bytes header;
        const char *refusal;  // null: decoded
    };
    // Most limits are tried on both sides. 8192 x 8192 is exactly 67108864 pixels, so it passes
    // that limit and fails on memory. For 1024 x 1024 in 16 x 16 precincts, the six resolutions
    // hold 4096 + 1024 + 256 + 64 + 16 + 4 = 5460 precincts; times 65535 layers that is 357821100
    // packets. With one precinct a resolution it is 6 x 65535 = 393210, which is allowed.
    const Case cases[] = {
        {"1 x 65,024 in one-pixel tiles", main_header(1, 65024, 1, 1, 1), "wider or taller than 16384"},
        {"16384 wide", main_header(16384, 1, 16384, 1, 1), nullptr},
        {"16385 wide", main_header(16385, 1, 16385, 1, 1), "wider or taller"},
        {"16384 x 8192", main_header(16384, 8192, 16384, 8192, 1), "more than 67108864"},
        {"255 x 255 in one-pixel tiles", main_header(255, 255, 1, 1, 1), "65025 tiles, more than 4096"},
        {"4096 tiles", main_header(64, 64, 1, 1, 4), nullptr},
        {"4097 tiles", main_header(4097, 1, 1, 1, 1), "4097 tiles"},
        {"8192 x 8192 RGB", main_header(8192, 8192, 8192, 8192, 3), "MB to decode, more than 768 MB"},
        {"4096 x 4096, two components", main_header(4096, 4096, 4096, 4096, 2), nullptr},
        {"the same in 4 x 4 code blocks", main_header(4096, 4096, 4096, 4096, 2, 4), "MB to decode"},
        {"4 x 4 code blocks in a tile part", main_header(4096, 4096, 4096, 4096, 2, 12, 4), "MB to decode"},
        {"half-width chroma", main_header(4096, 4096, 4096, 4096, 3, 4, 0, 2), "MB to decode"},
        // Precincts of 2 x 2 give a record to every band's every two samples:
        // the codec took 2.3 GB for the first one.
        {"2048 x 2048 in 2 x 2 precincts", precinct_header(2048, 5, 1, 1), "MB to decode"},
        {"the same in one precinct a resolution", precinct_header(2048, 5, 15, 1), nullptr},
        {"1024 x 1024 in 4 x 4 precincts", precinct_header(1024, 5, 2, 1), nullptr},
        {"1024 x 1024 in 16 x 16 precincts", precinct_header(1024, 5, 4, 1), nullptr},
        {"the same in 65535 layers", precinct_header(1024, 5, 4, 65535), "357821100 packets, more than 4194304"},
        {"one precinct a resolution in 65535 layers", precinct_header(1024, 5, 15, 65535), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        J2kShape shape;
        // The shape must be readable even for the refused headers: reading it and judging it are
        // separate steps, and this test covers both.
        ASSERT_TRUE(j2kimg_read_shape(c.header.data(), c.header.size(), &shape));
        char reason[160];
        const char *refused = j2kimg_refusal(shape, reason, sizeof reason);
        if (!c.refusal) {
            EXPECT_EQ(refused, nullptr) << refused;
            continue;
        }
        // Has to stop the test here, because building a std::string from null is undefined.
        ASSERT_NE(refused, nullptr);
        EXPECT_NE(std::string(refused).find(c.refusal), std::string::npos) << refused;
    }
    // Damaged main headers: no shape.
    Bytes header = main_header(16, 16, 16, 16, 1);
    J2kShape shape;
    // One byte to overwrite, by its offset in the header. The width ends at byte 11, the tile
    // width at 27 and the component count at 41; the only component takes bytes 42 to 44.
    struct Damage {
        size_t at;
        uint8_t value;
    };
    // The SIZ marker, its length, no width, no tile width, 255 components, no
    // vertical sub-sampling; and a cut through the components.
    for (Damage d : {Damage{1, 0xFF}, Damage{5, 0xFF}, Damage{11, 0}, Damage{27, 0}, Damage{41, 0xFF}, Damage{44, 0}}) {
        // Each damage goes into a fresh copy, so each failure comes from a single byte.
        Bytes bad = header;
        bad[d.at] = d.value;
        EXPECT_FALSE(j2kimg_read_shape(bad.data(), bad.size(), &shape)) << d.at;
    }
    // 43 bytes end after the component's depth, before its two sub-sampling bytes.
    EXPECT_FALSE(j2kimg_read_shape(header.data(), 43, &shape));
}

TEST_F(Jpeg2000Files, BombsAreRefusedInOneMessageNamingTheFile)
{
    struct Case {
        const char *name;
        Bytes bomb;
        const char *reason;
    };
    const Case cases[] = {
        // 85 bytes that ask for 65,025 tile records: decoded, the picture took
        // 630 MB of them, and came out as 255 x 255 pixels of nothing.
        {"tiles", j2k_fixture::main_header(255, 255, 1, 1, 1), "65025 tiles"},
        // 110 bytes within every other limit: 2.3 GB of precinct records and
        // 20 seconds to decode.
        {"precincts", j2k_fixture::precinct_header(2048, 5, 1, 1), "MB to decode"},
        // 110 bytes and half a minute walking empty packets.
        {"layers", j2k_fixture::precinct_header(1024, 5, 4, 65535), "packets"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The name says .jp2, but the bytes are a bare code stream without boxes.
        const std::string path = dir + "/" + c.name + ".jp2";
        test_write_file(path, std::string(c.bomb.begin(), c.bomb.end()));
        ImageBuffer image;
        EXPECT_FALSE(j2kimg_decode_file(path.c_str(), &image, 0));
        EXPECT_EQ(image.pixels, nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
        // Inline pictures are refused with the same reason.
        messages.clear();
        // The same buffer can be used again because the refusal above left its pixels null.
        EXPECT_FALSE(j2kimg_decode_memory(c.bomb.size(), c.bomb.data(), &image));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    }
}

TEST_F(Jpeg2000Files, AQuitRequestStopsTheDecoding)
{
    Bytes px = make_pixels(64, 48, false);
    ImageBuffer picture{px.data(), 64, 48, 0, 0};
    const Bytes code = encode(picture, 100);
    ASSERT_FALSE(code.empty());
    const std::string path = dir + "/picture.j2k";
    test_write_file(path, std::string(code.begin(), code.end()));

    // From here to the clear the checks are EXPECT: an ASSERT would return with the request still
    // set, and later decodes in the process would stop too.
    quit_request_set();
    ImageBuffer image;
    // A marker that an interrupted decode must leave alone.
    image.width = 7;
    EXPECT_FALSE(j2kimg_decode_file(path.c_str(), &image, 0));
    EXPECT_FALSE(j2kimg_decode_memory(code.size(), code.data(), &image));
    quit_request_clear();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 7);
    EXPECT_TRUE(messages.empty()) << "the program's end is no fault of the file";

    // The same file decodes once the request is cleared, so the two failures above came from the
    // request and not from the data.
    ASSERT_TRUE(j2kimg_decode_file(path.c_str(), &image, 0));
    EXPECT_EQ(image.width, 64);
    free(image.pixels);
}
