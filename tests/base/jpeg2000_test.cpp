#include "base/jpeg2000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_files.h"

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
            if (grey) continue;
            p[1] = (uint8_t)(y * 3 + (x ^ y) % 16);
            p[2] = (uint8_t)(128 + 100 * std::sin(x * 0.1) * std::cos(y * 0.07));
            p[3] = (uint8_t)(255 - x);
        }
    }
    return px;
}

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
        ImageBuffer img{px.data(), w, h, c.alpha ? 1 : 0, 0};
        Bytes code = encode(img, c.quality);
        ASSERT_FALSE(code.empty()) << c.quality;
        EXPECT_LE((double)code.size(), (double)w * h * c.quality * 3 / 100 * 1.1 + 600) << c.quality;
        ImageBuffer out;
        ASSERT_TRUE(j2kimg_decode_memory(code.size(), code.data(), &out)) << c.quality;
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(out.has_alpha, c.alpha ? 1 : 0);
        EXPECT_EQ(out.grey, 0);
        EXPECT_GE(psnr(px.data(), out.pixels, (size_t)w * h, 4, c.alpha ? 4 : 3), c.min_psnr) << c.quality;
        if (!c.alpha) {
            for (size_t i = 0; i < (size_t)w * h; i++) ASSERT_EQ(out.pixels[4 * i + 3], 255);
        }
        free(out.pixels);
    }
    // Grey images stay grey, one byte per pixel; small sides still encode.
    for (int side : {64, 7, 1}) {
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
    EXPECT_EQ(j2kimg_find_codestream(data.data(), data.size()), 100);
    ImageBuffer out;
    ASSERT_TRUE(j2kimg_decode_memory(data.size(), data.data(), &out));
    EXPECT_EQ(psnr(px.data(), out.pixels, 1600, 4, 3), 1000.0);
    free(out.pixels);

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
    ImageBuffer tiny{px, 4, 1, 0, 0};
    const std::string j2k = dir + "/tiny.j2k";
    size_t len = 0;
    uint8_t *code = j2kimg_encode(&tiny, 100, &len);
    ASSERT_NE(code, nullptr);
    test_write_file(j2k, std::string((const char *)code, len));
    free(code);
    j2kimg_alpha_value = 33;
    struct Case {
        int mode;
        uint8_t alpha[4];
    };
    for (Case c : {Case{0, {255, 255, 255, 255}}, Case{1, {0, 255, 0, 255}}, Case{3, {128, 128, 128, 128}},
                   Case{4, {70, 70, 70, 70}}, Case{5, {150, 150, 150, 150}}, Case{6, {33, 33, 33, 33}},
                   Case{7, {255, 255, 0, 255}}}) {
        ImageBuffer out;
        ASSERT_TRUE(j2kimg_decode_file(j2k.c_str(), &out, c.mode));
        for (int i = 0; i < 4; i++) EXPECT_EQ(out.pixels[4 * i + 3], c.alpha[i]) << "mode " << c.mode;
        EXPECT_EQ(out.pixels[12], 200);
        free(out.pixels);
    }
    j2kimg_alpha_value = 255;

    // A .jp2 file: the boxes before the code stream are passed over.
    std::string boxes("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14" "ftypjp2 \0\0\0\0jp2 ", 32);
    std::string j2k_bytes = test_read_file(j2k);
    uint32_t box = (uint32_t)j2k_bytes.size() + 8;
    boxes += std::string{(char)(box >> 24), (char)(box >> 16), (char)(box >> 8), (char)box} + "jp2c";
    test_write_file(dir + "/tiny.jp2", boxes + j2k_bytes);
    ImageBuffer jp2;
    ASSERT_TRUE(j2kimg_decode_file((dir + "/tiny.jp2").c_str(), &jp2, 0));
    EXPECT_EQ(jp2.width, 4);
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
        uint8_t *copy = (uint8_t *)malloc(cut);
        memcpy(copy, code.data(), cut);
        ImageBuffer out;
        j2kimg_decode_memory(cut, copy, &out);
        free(out.pixels);
        free(copy);
    }
    uint32_t state = 1;
    for (int round = 0; round < 40; round++) {
        Bytes bad = code;
        for (int k = 0; k < 3; k++) {
            state = state * 214013u + 2531011u;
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
    uint8_t *grown = (uint8_t *)j2kimg_realloc(t, a, 1000);
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(grown[i], 7);
    EXPECT_NE(j2kimg_realloc(t, nullptr, 5), nullptr);
    EXPECT_EQ(t->count, 3);
    j2kimg_alloc_free_all(t);  // the leak checker sees every block released
}
