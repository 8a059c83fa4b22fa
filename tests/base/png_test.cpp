/*
 * The PNG reader and writer are checked against libpng and zlib, and against files put together
 * byte by byte. Files for the reader come from libpng when only the pixels matter, and from the
 * chunk helpers when a test needs an exact filter byte, a split or a fault. Decoded pixels are
 * compared with the function that produced them, with a reference unfilter or with values worked
 * out by hand. For damaged files the tests fix what is kept: a refused header gives no pixels,
 * while damaged image data returns false but may still deliver an image that has to be freed. The
 * writer's files are read back by libpng or by the reader itself.
 */
#include "base/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "tests/base/fixed_deflate_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pixel {
    uint8_t r, g, b, a;
};

// Test pattern value of channel c at (x, y): smooth gradients with some edges,
// so every filter has work to do.
uint8_t pattern(int x, int y, int c) { return (uint8_t)(x * (3 + c) + y * (5 - c) + ((x / 7 + y / 3) % 2) * 90); }

// PNG numbers have the most significant byte first, so 258 becomes 00 00 01 02.
void put_be32(Bytes &out, uint32_t v)
{
    for (int i = 3; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}

// The length counts the body alone, while the CRC covers the type and the body, which is why both
// are joined in t first. A chunk is therefore 12 bytes longer than its body. The type must have at
// least four characters.
void chunk(Bytes &out, const char *type, const Bytes &body)
{
    put_be32(out, (uint32_t)body.size());
    Bytes t(type, type + 4);
    t.insert(t.end(), body.begin(), body.end());
    out.insert(out.end(), t.begin(), t.end());
    put_be32(out, (uint32_t)crc32(0, t.data(), (uInt)t.size()));
}

// The body is 13 bytes. The two zeros at offsets 10 and 11 are the compression and filter methods,
// which a later test overwrites.
Bytes ihdr_body(uint32_t w, uint32_t h, int depth, int colour, int interlace = 0)
{
    Bytes b;
    put_be32(b, w);
    put_be32(b, h);
    b.insert(b.end(), {(uint8_t)depth, (uint8_t)colour, 0, 0, (uint8_t)interlace});
    return b;
}

// A PNG put together by hand from already filtered rows, so tests control
// every filter byte and chunk.
Bytes png_with_idat(uint32_t w, uint32_t h, int colour, const Bytes &idat, const Bytes &plte = {}, int depth = 8)
{
    // The signature takes 8 bytes, so IHDR starts at 8, its body at 16 and its CRC at 29, and the
    // next chunk starts at 33. Tests that patch a finished file rely on these offsets.
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    chunk(out, "IHDR", ihdr_body(w, h, depth, colour));
    if (!plte.empty()) chunk(out, "PLTE", plte);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

// Each row in filtered_rows must begin with its filter byte. The rows are compressed as given, so
// a wrong filter value reaches the reader under a valid checksum.
Bytes hand_png(uint32_t w, uint32_t h, int colour, const Bytes &filtered_rows, const Bytes &plte = {},
               int depth = 8)
{
    uLongf len = compressBound(filtered_rows.size());
    Bytes z(len);
    compress(z.data(), &len, filtered_rows.data(), filtered_rows.size());
    // compress has replaced the upper bound in len with the real size, and the unused tail must
    // not end up in the IDAT.
    z.resize(len);
    return png_with_idat(w, h, colour, z, plte, depth);
}

struct LibpngFile {
    Bytes bytes;
};

// libpng calls this many times with pieces of the file, so each piece is appended. The io pointer
// is the vector given to png_set_write_fn.
void write_to_vector(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

using Sample = uint8_t (*)(int x, int y, int c);

// A PNG written by libpng with one filter (or all), a chosen IDAT size and the
// pixels of sample (the smooth pattern unless given).
Bytes libpng_write(int w, int h, int colour, int filters, size_t idat_size = 8192, Sample sample = pattern)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where the structs are freed and an
    // empty file is returned. The caller's read then fails as well.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write_to_vector, nullptr);
    png_set_IHDR(png, info, w, h, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    // libpng writes an IDAT chunk whenever this buffer is full, so a small size splits the image
    // data over many chunks.
    png_set_compression_buffer_size(png, idat_size);
    png_color palette[256];
    // Index i stands for the colour (i, 255 - i, 3i modulo 256), so 100 gives (100, 155, 44).
    // expected_pixel repeats this formula, and the two must stay the same.
    for (int i = 0; i < 256; i++) palette[i] = png_color{(png_byte)i, (png_byte)(255 - i), (png_byte)(i * 3)};
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    // Grey and palette pixels have one channel, grey with alpha two, RGB three and RGBA four.
    int channels = colour == 0 || colour == 3 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    Bytes row((size_t)w * channels);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) row[(size_t)x * channels + c] = sample(x, y, c);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Noise: every byte value next to every other, so each Paeth choice and each
// rounding of the Average filter occurs.
uint8_t noise(int x, int y, int c)
{
    uint32_t v = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)c * 83492791u;
    // The high bits are folded down before the multiplication, so that neighbouring coordinates
    // give unrelated bytes. The result is taken from bits 15 to 22.
    v ^= v >> 13;
    v *= 0x5BD1E995u;
    return (uint8_t)(v >> 15);
}

// What our reader should give for libpng_write's pixels.
Pixel expected_pixel(int colour, int x, int y, Sample sample = pattern)
{
    switch (colour) {
    case 2: return {sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), image_alpha};
    case 3: {
        uint8_t i = sample(x, y, 0);
        return {i, (uint8_t)(255 - i), (uint8_t)(i * 3), 255};
    }
    case 4: return {sample(x, y, 0), sample(x, y, 0), sample(x, y, 0), sample(x, y, 1)};
    default: return {sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), sample(x, y, 3)};
    }
}

// Pixels of the decoded image that differ from what the sample gave libpng.
int wrong_pixels(const ImageBuffer &img, int colour, Sample sample)
{
    int bad = 0;
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            // Grey images hold one byte per pixel, the others four, so the index is computed
            // differently.
            if (colour == 0) {
                bad += img.pixels[y * img.width + x] != sample(x, y, 0);
                continue;
            }
            Pixel e = expected_pixel(colour, x, y, sample);
            const uint8_t *p = img.pixels + 4 * (y * img.width + x);
            bad += p[0] != e.r || p[1] != e.g || p[2] != e.b || p[3] != e.a;
        }
    }
    return bad;
}

// Gives the offset of the chunk's length field, or -1 when there is no such chunk. The body starts
// 8 bytes further on. nth counts from zero among chunks of the same type.
int find_chunk(const Bytes &png, const char *type, int nth = 0)
{
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t len = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        // nth is lowered only when the type matches, because the right side of && is not evaluated
        // otherwise.
        if (memcmp(&png[at + 4], type, 4) == 0 && nth-- == 0) return (int)at;
        at += 12 + len;
    }
    return -1;
}

// Reads a PNG with libpng as 8-bit RGB; false when libpng refuses it.
bool libpng_read_rgb(const Bytes &file, int *w, int *h, Bytes *rgb)
{
    png_image image;
    // libpng's simplified interface needs the struct zeroed and the version set before the first
    // call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr);
    *w = (int)image.width;
    *h = (int)image.height;
    png_image_free(&image);
    // warning_or_error is nonzero for a warning too, so a file libpng merely complains about
    // counts as refused.
    return ok && image.warning_or_error == 0;
}

// image_alpha is global and shared by all tests. The destructor puts the old value back even when
// a failed ASSERT leaves the test early.
struct AlphaGuard {
    uint8_t saved = image_alpha;
    ~AlphaGuard() { image_alpha = saved; }
};

}  // namespace

TEST(PngRead, LibpngFilesOfEveryTypeAndFilter)
{
    AlphaGuard guard;
    // A value other than 255 tells the alpha filled in for RGB apart from the opaque alpha of
    // palette colours.
    image_alpha = 200;
    const int colours[] = {0, 2, 3, 4, 6};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    const int w = 37, h = 13;
    for (int colour : colours) {
        for (int filter : filters) {
            Bytes file = libpng_write(w, h, colour, filter);
            ImageBuffer img;
            ASSERT_TRUE(png_read_memory(file.data(), file.size(), &img)) << colour << " " << filter;
            ASSERT_EQ(img.width, w);
            ASSERT_EQ(img.height, h);
            EXPECT_EQ(img.grey, colour == 0 ? 1 : 0);
            EXPECT_EQ(img.has_alpha, colour == 4 || colour == 6 ? 1 : 0);
            EXPECT_EQ(wrong_pixels(img, colour, pattern), 0) << "colour " << colour << " filter " << filter;
            free(img.pixels);
        }
    }
}

TEST(PngRead, NoiseOfEveryTypeAndFilter)
{
    // Rows of noise take every branch of the unfilters; the widths end the
    // rows on and off the pixel-wise steps, with one pixel the smallest row.
    AlphaGuard guard;
    image_alpha = 17;
    const int filters[] = {PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    for (int colour : {0, 2, 3, 4, 6}) {
        for (int filter : filters) {
            for (int w : {1, 2, 5, 64, 131}) {
                Bytes file = libpng_write(w, 9, colour, filter, 8192, noise);
                ImageBuffer img;
                ASSERT_TRUE(png_read_memory(file.data(), file.size(), &img)) << colour << " " << filter << " " << w;
                EXPECT_EQ(wrong_pixels(img, colour, noise), 0) << "colour " << colour << " filter " << filter << " w " << w;
                free(img.pixels);
            }
        }
    }
}

TEST(PngRead, SplitIdatReadsLikeOneAndABadIdatCrcDropsItsData)
{
    const int w = 64, h = 40;
    // The unpacked rows take 40 * 257 = 10280 bytes, which fit in the buffer of 65536, so this
    // file has a single IDAT. The next one is cut every 64 bytes.
    Bytes one = libpng_write(w, h, 6, PNG_ALL_FILTERS, 1 << 16);
    Bytes split = libpng_write(w, h, 6, PNG_ALL_FILTERS, 64);
    ASSERT_GE(find_chunk(split, "IDAT", 2), 0);
    ImageBuffer a, b;
    ASSERT_TRUE(png_read_memory(one.data(), one.size(), &a));
    ASSERT_TRUE(png_read_memory(split.data(), split.size(), &b));
    EXPECT_EQ(memcmp(a.pixels, b.pixels, (size_t)w * h * 4), 0);

    free(a.pixels);
    free(b.pixels);

    // Stored (level 0) data split after the first two rows; the second IDAT's
    // CRC is bad, so it is left out: two good rows, the rest zero, damage reported.
    const int sw = 4, sh = 6;
    Bytes rows;
    for (int y = 0; y < sh; y++) {
        rows.push_back(0);
        for (int x = 0; x < sw; x++)
            for (int c = 0; c < 3; c++) rows.push_back(pattern(x, y, c));
    }
    uLongf zlen = compressBound(rows.size());
    Bytes z(zlen);
    // Level 0 stores the bytes uncompressed, so a position in the stream can be turned into a row
    // and a pixel.
    compress2(z.data(), &zlen, rows.data(), rows.size(), 0);
    z.resize(zlen);
    // 2 bytes of zlib header, 5 of stored block header and two rows of 13 bytes make 33, so the
    // first IDAT ends exactly on a row boundary.
    const size_t split_at = 2 + 5 + 2 * (1 + sw * 3);
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    chunk(file, "IHDR", ihdr_body(sw, sh, 8, 2));
    chunk(file, "IDAT", Bytes(z.begin(), z.begin() + split_at));
    chunk(file, "IDAT", Bytes(z.begin() + split_at, z.end()));
    chunk(file, "IEND", {});
    // The empty IEND takes the last 12 bytes, and the byte before it closes the IDAT's CRC.
    file[file.size() - 12 - 1] ^= 0x55;  // last byte of the second IDAT's CRC
    ImageBuffer c;
    // The result is false, yet the pixels decoded so far are delivered and belong to the caller,
    // who must free them.
    EXPECT_FALSE(png_read_memory(file.data(), file.size(), &c));
    ASSERT_NE(c.pixels, nullptr);
    int bad = 0;
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++)
            for (int k = 0; k < 3; k++) bad += c.pixels[4 * (y * sw + x) + k] != (y < 2 ? pattern(x, y, k) : 0);
    EXPECT_EQ(bad, 0);
    free(c.pixels);

    // A bad IHDR CRC: nothing is decoded and the image is untouched.
    Bytes bad_header = one;
    // The IHDR's CRC lies in bytes 29 to 32.
    bad_header[29] ^= 1;
    ImageBuffer d;
    // 77 is a marker: it must survive, which shows that the reader writes no size before the
    // header is accepted.
    d.width = 77;
    EXPECT_FALSE(png_read_memory(bad_header.data(), bad_header.size(), &d));
    EXPECT_EQ(d.pixels, nullptr);
    EXPECT_EQ(d.width, 77);
}

TEST(PngRead, HandMadeFilterBytes)
{
    // Paeth in the first row predicts from the left pixel (the row above is
    // zeros), in the second from the pixel above.
    const Bytes rows = {4, 10, 20, 30, 5, 5, 5, 4, 1, 1, 1, 2, 2, 2};
    Bytes png = hand_png(2, 2, 2, rows);
    ImageBuffer img;
    ASSERT_TRUE(png_read_memory(png.data(), png.size(), &img));
    // In the first row the second pixel adds 5 to its left neighbour: 10 + 5 = 15. In the second
    // row the first pixel adds 1 to the 10 above, giving 11, and the second adds 2 to the 15
    // above, giving 17.
    const uint8_t expected[] = {10, 20, 30, 255, 15, 25, 35, 255, 11, 21, 31, 255, 17, 27, 37, 255};
    EXPECT_EQ(memcmp(img.pixels, expected, sizeof expected), 0);
    free(img.pixels);

    // A filter type above 4 is damaged data: the rows before it are kept,
    // it and the rows after it are zero.
    for (uint8_t filter : {5, 9, 255}) {
        Bytes bad_rows = {1, 10, 20, 30, 5, 5, 5, filter, 1, 1, 1, 2, 2, 2};
        Bytes bad = hand_png(2, 2, 2, bad_rows);
        ImageBuffer damaged;
        EXPECT_FALSE(png_read_memory(bad.data(), bad.size(), &damaged)) << (int)filter;
        ASSERT_NE(damaged.pixels, nullptr);
        // Only the colour of the lost row is zero; its alpha is still filled in as 255.
        const uint8_t kept[] = {10, 20, 30, 255, 15, 25, 35, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        EXPECT_EQ(memcmp(damaged.pixels, kept, sizeof kept), 0) << (int)filter;
        free(damaged.pixels);
    }
}

TEST(PngRead, AStreamBrokenAfterALongMatchLeavesTheNextRowsZero)
{
    // Grey rows of 20 pixels. The first row's last 11 pixels are one match at
    // distance 9, copied 8 bytes at a time: the copy runs on over the next
    // row's filter byte (with the value 2, Up) before the stream breaks.
    const Bytes start = {50, 60, 2, 70, 80, 90, 100, 110, 120};
    FixedDeflateWriter w;
    w.block(true);
    w.literal(0);
    w.literals(start);
    // The filter byte, 9 literals and 11 copied bytes make exactly the 21 bytes of the first row.
    // The next byte of the copy would come from position 12, itself copied from position 3, where
    // the literal 2 stands.
    w.match(11, 9);
    w.meaningless_code();
    // A zlib header written by hand: 0x7801 is a multiple of 31, as the format demands. No
    // Adler-32 follows, since the stream breaks before its end.
    Bytes idat = {0x78, 0x01};
    Bytes stream = w.finish();
    idat.insert(idat.end(), stream.begin(), stream.end());
    Bytes png = png_with_idat(20, 4, 0, idat);

    Bytes expected = start;
    // Each new byte repeats the one 9 places earlier, as the match does. Resizing then fills the
    // other three rows with zeros.
    for (int i = 0; i < 11; i++) expected.push_back(expected[expected.size() - 9]);
    expected.resize(20 * 4, 0);
    ImageBuffer img;
    EXPECT_FALSE(png_read_memory(png.data(), png.size(), &img));
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 20 * 4), expected);
    free(img.pixels);
}

// The filters as the format defines them, a byte at a time: the oracle of
// rows made by hand. bpp is the bytes per pixel.
Bytes unfilter_reference(const Bytes &filtered, int w, int h, int bpp)
{
    const int row = w * bpp;
    Bytes out((size_t)row * h, 0);
    for (int y = 0; y < h; y++) {
        const uint8_t filter = filtered[(size_t)y * (row + 1)];
        for (int i = 0; i < row; i++) {
            // a is the byte to the left, b the one above and c the one above left. Outside the
            // image they count as 0. They are read from out, so rows and bytes must be decoded in
            // order.
            const int a = i >= bpp ? out[(size_t)y * row + i - bpp] : 0;
            const int b = y > 0 ? out[(size_t)(y - 1) * row + i] : 0;
            const int c = y > 0 && i >= bpp ? out[(size_t)(y - 1) * row + i - bpp] : 0;
            const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            // All five predictions are computed and the filter byte picks one, so it must be 0 to
            // 4. Paeth takes the neighbour nearest to a + b - c, with ties going to a, then b. For
            // a = 11, b = 15, c = 10 the sum is 16, the distances are 5, 1 and 6, and b is chosen.
            const int predictor[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            out[(size_t)y * row + i] = (uint8_t)(filtered[(size_t)y * (row + 1) + 1 + i] + predictor[filter]);
        }
    }
    return out;
}

TEST(PngRead, AStreamEndingInsideARowKeepsItsDecodedStart)
{
    // RGB rows of noise under Sub, Average and Paeth, stored uncompressed and
    // cut 7 bytes into the third row: two whole rows, then the third row's
    // first 7 bytes, the rest black.
    const int w = 6, h = 4, stride = w * 3 + 1;
    Bytes filtered;
    // The cut falls in the third row, which uses Average; the fourth row's filter is never
    // reached.
    const uint8_t filters[h] = {1, 4, 3, 4};
    for (int y = 0; y < h; y++) {
        filtered.push_back(filters[y]);
        for (int i = 0; i < w * 3; i++) filtered.push_back(noise(i, y, 5));
    }
    const Bytes decoded = unfilter_reference(filtered, w, h, 3);
    uLongf zlen = compressBound(filtered.size());
    Bytes z(zlen);
    compress2(z.data(), &zlen, filtered.data(), filtered.size(), 0);
    // Two rows of 19 bytes, the third row's filter byte and 7 data bytes make 46.
    const size_t cut = 2 * stride + 1 + 7;
    // The stored block's header still announces all 76 bytes, so the reader meets the end of the
    // data inside the block.
    Bytes idat(z.begin(), z.begin() + 2 + 5 + cut);  // zlib header, stored block header, data
    Bytes file = png_with_idat(w, h, 2, idat);
    ImageBuffer img;
    EXPECT_FALSE(png_read_memory(file.data(), file.size(), &img));
    ASSERT_NE(img.pixels, nullptr);
    int bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 4; k++) {
                const size_t at = (size_t)y * stride + 1 + x * 3 + k;  // index in the stream
                // In the third row the first 7 bytes are two whole pixels and the red of the next.
                // That pixel's green and blue must be 0, while alpha is filled in for missing
                // pixels too.
                const uint8_t want = k == 3 ? image_alpha : at < cut ? decoded[(size_t)y * w * 3 + x * 3 + k] : 0;
                bad += img.pixels[4 * (y * w + x) + k] != want;
            }
    EXPECT_EQ(bad, 0);
    free(img.pixels);
}

TEST(PngRead, AncillaryChunksAreSkipped)
{
    // bKGD and tEXt before the data, an unknown chunk between two IDATs.
    const Bytes rows = {0, 1, 2, 3, 4, 5, 6};
    Bytes plain = hand_png(2, 1, 2, rows);
    int idat = find_chunk(plain, "IDAT");
    // IDAT directly follows IHDR here, so this keeps the signature and the header, and the rest of
    // the file is built anew.
    Bytes file(plain.begin(), plain.begin() + idat);
    chunk(file, "bKGD", {0, 1, 0, 2, 0, 3});
    chunk(file, "tEXt", {'a', 0, 'b'});
    uint32_t len = (plain[idat] << 24) | (plain[idat + 1] << 16) | (plain[idat + 2] << 8) | plain[idat + 3];
    Bytes z(plain.begin() + idat + 8, plain.begin() + idat + 8 + len);
    // The split falls one byte after the zlib header, so the inflater has to carry on across the
    // unknown chunk.
    chunk(file, "IDAT", Bytes(z.begin(), z.begin() + 3));
    chunk(file, "zzZD", {9, 9});
    chunk(file, "IDAT", Bytes(z.begin() + 3, z.end()));
    chunk(file, "IEND", {});
    ImageBuffer img;
    ASSERT_TRUE(png_read_memory(file.data(), file.size(), &img));
    const uint8_t expected[] = {1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(memcmp(img.pixels, expected, sizeof expected), 0);
    free(img.pixels);
}

TEST(PngRead, RandomCorruptionNeverOverruns)
{
    // Bytes flipped inside IHDR or IDAT data with the CRC made to match again,
    // so the damage reaches the header checks, the inflater and the unfilters.
    Bytes good = libpng_write(30, 20, 6, PNG_ALL_FILTERS, 100);
    std::vector<int> chunks;
    for (int i = 0; find_chunk(good, "IDAT", i) >= 0; i++) chunks.push_back(find_chunk(good, "IDAT", i));
    chunks.push_back(8);  // IHDR
    // The fixed start value makes each run corrupt the same bytes, so a failing round can be
    // repeated.
    uint32_t state = 7;
    auto next = [&] {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 1500; round++) {
        Bytes bad = good;
        int at = chunks[next() % chunks.size()];
        uint32_t len = (bad[at] << 24) | (bad[at + 1] << 16) | (bad[at + 2] << 8) | bad[at + 3];
        // One to three bytes are hit. The XOR value is 1 to 255 and never 0, so every step changes
        // the byte it hits.
        for (int k = 0; k < 1 + round % 3; k++) bad[at + 8 + next() % len] ^= (uint8_t)(1 + next() % 255);
        uint32_t crc = (uint32_t)crc32(0, &bad[at + 4], len + 4);
        for (int i = 0; i < 4; i++) bad[at + 8 + len + i] = (uint8_t)(crc >> (24 - 8 * i));
        // A heap block of exactly the file's size lets a memory checker catch a read of even one
        // byte past the end, which spare room in a vector could hide.
        uint8_t *copy = (uint8_t *)malloc(bad.size());
        memcpy(copy, bad.data(), bad.size());
        ImageBuffer img;
        bool ok = png_read_memory(copy, bad.size(), &img);
        // A whole decode always delivers an image.
        if (ok) {
            EXPECT_NE(img.pixels, nullptr) << "round " << round;
            EXPECT_GT(img.width, 0) << "round " << round;
            EXPECT_GT(img.height, 0) << "round " << round;
        }
        free(img.pixels);
        free(copy);
    }
}

TEST(PngRead, DamagedAndUnsupportedFilesFailCleanly)
{
    Bytes good = libpng_write(20, 10, 2, PNG_ALL_FILTERS);
    // Every truncation: never a crash, never an overrun.
    for (size_t cut = 0; cut < good.size(); cut++) {
        Bytes part(good.begin(), good.begin() + cut);
        ImageBuffer img;
        EXPECT_FALSE(png_read_memory(part.data(), part.size(), &img)) << cut;
        free(img.pixels);
    }
    const Bytes row_data(11 * 4, 0);
    struct Case {
        const char *name;
        Bytes file;
    };
    Bytes huge = hand_png(1, 1, 2, {0, 1, 2, 3});
    Bytes huge_ihdr = ihdr_body(100000, 100000, 8, 2);
    // The new size goes over the IHDR body and the CRC is made again from the type and body, bytes
    // 12 to 28. Otherwise the reader would refuse the checksum and the size limit would stay
    // untested.
    std::copy(huge_ihdr.begin(), huge_ihdr.end(), huge.begin() + 16);
    Bytes t(huge.begin() + 12, huge.begin() + 29);
    uint32_t crc = (uint32_t)crc32(0, t.data(), (uInt)t.size());
    for (int i = 0; i < 4; i++) huge[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
    Bytes long_chunk = hand_png(1, 1, 2, {0, 1, 2, 3});
    // Byte 33 is the highest byte of the IDAT's length.
    long_chunk[33] = 0x7F;  // IDAT length far beyond the file
    const Case cases[] = {
        {"too large", huge},
        {"16-bit", hand_png(1, 1, 2, {0, 1, 2, 3, 4, 5, 6}, {}, 16)},
        {"no palette", hand_png(2, 1, 3, {0, 0, 1})},
        {"bad colour type", hand_png(1, 1, 5, {0, 1})},
        {"chunk length beyond the file", long_chunk},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        ImageBuffer img;
        EXPECT_FALSE(png_read_memory(c.file.data(), c.file.size(), &img)) << c.name;
        // The overlong chunk comes after a good header, so an image may already exist there. The
        // other files must leave no pixels behind.
        EXPECT_TRUE(c.name == std::string("chunk length beyond the file") || img.pixels == nullptr) << c.name;
        free(img.pixels);
    }
    // Indexes beyond the palette: black, and the damage is reported.
    const Bytes plte = {1, 2, 3, 4, 5, 6};
    ImageBuffer img;
    // The palette has two entries, so index 1 gives (4, 5, 6), index 2 is the first one past the
    // end and 250 is far beyond.
    Bytes pal = hand_png(3, 1, 3, {0, 1, 2, 250}, plte);
    EXPECT_FALSE(png_read_memory(pal.data(), pal.size(), &img));
    ASSERT_NE(img.pixels, nullptr);
    const uint8_t expected[] = {4, 5, 6, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_EQ(memcmp(img.pixels, expected, sizeof expected), 0);
    free(img.pixels);
}

TEST(PngRead, HeadersAndChunkTypesThatLibpngRefusesAreRefused)
{
    const Bytes rows = {0, 10, 20, 30, 40, 50, 60};  // 2 x 1 RGB, filter 0
    uLongf len = compressBound(rows.size());
    Bytes idat(len);
    compress(idat.data(), &len, rows.data(), rows.size());
    idat.resize(len);
    // A file of the given chunks, each with its right CRC: only the named
    // fault is in it.
    auto file = [&](const char *first, int compression, int filter, const char *extra) {
        Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        Bytes ihdr = ihdr_body(2, 1, 8, 2);
        // The methods are changed before chunk computes the CRC, so the checksum matches the bad
        // value and cannot be the reason for the refusal.
        ihdr[10] = (uint8_t)compression;
        ihdr[11] = (uint8_t)filter;
        chunk(out, first, ihdr);
        if (extra) chunk(out, extra, {1, 2, 3});
        chunk(out, "IDAT", idat);
        chunk(out, "IEND", {});
        return out;
    };
    struct Case {
        const char *name;
        Bytes file;
        bool header_refused;  // else the image data is damaged
    };
    const Case cases[] = {
        {"compression method 1", file("IHDR", 1, 0, nullptr), true},
        {"filter method 1", file("IHDR", 0, 1, nullptr), true},
        {"first chunk misnamed", file("IHDX", 0, 0, nullptr), true},
        {"first chunk in small letters", file("ihdr", 0, 0, nullptr), true},
        {"a chunk type with a digit", file("IHDR", 0, 0, "tE1t"), false},
        {"a chunk type with a blank", file("IHDR", 0, 0, "bK D"), false},
        {"a chunk type with a byte above the letters", file("IHDR", 0, 0, "zz\x7f\x7f"), false},
    };
    // The same builder with a well-formed extra chunk must please both readers. This shows that
    // the cases below fail by their named fault and not by something common to all the files.
    const Bytes good = file("IHDR", 0, 0, "teSt");
    int w = 0, h = 0;
    Bytes rgb;
    ASSERT_TRUE(libpng_read_rgb(good, &w, &h, &rgb));
    ImageBuffer img;
    ASSERT_TRUE(png_read_memory(good.data(), good.size(), &img));
    EXPECT_EQ(img.pixels[4], 40);
    free(img.pixels);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // libpng must refuse the file too, which keeps the list of cases in line with the
        // reference reader.
        EXPECT_FALSE(libpng_read_rgb(c.file, &w, &h, &rgb));
        ImageBuffer out;
        EXPECT_FALSE(png_read_memory(c.file.data(), c.file.size(), &out));
        // Only a refused header promises that there are no pixels. After a bad chunk type an image
        // may or may not be there, so it is just freed.
        if (c.header_refused) {
            EXPECT_EQ(out.pixels, nullptr);
        }
        free(out.pixels);
    }
}

TEST(PngReadFile, AlphaModesForRgbPixels)
{
    AlphaGuard guard;
    image_alpha = 99;
    const std::string path = test_temp_dir() + "/modes.png";
    // One row of RGB pixels.
    const Pixel px[] = {{254, 1, 253, 0}, {250, 0, 255, 0}, {255, 255, 255, 0},
                        {0, 0, 0, 0},     {128, 128, 128, 0}, {3, 3, 3, 0}, {4, 3, 3, 0}};
    const int n = sizeof px / sizeof px[0];
    Bytes rows = {0};
    for (const Pixel &p : px) rows.insert(rows.end(), {p.r, p.g, p.b});
    Bytes file = hand_png(n, 1, 2, rows);
    test_write_file(path, file);
    struct Case {
        int mode;
        // The alpha expected for each pixel of px, in order. In mode 1 black and (3, 3, 3) get 0
        // while (4, 3, 3) keeps image_alpha, so these pixels sit on both sides of the limit. In
        // mode 7 only the first pixel is keyed out. Modes 0, 3, 4 and 5 give one fixed alpha
        // whatever image_alpha holds.
        uint8_t alpha[n];
    };
    const Case cases[] = {
        {0, {255, 255, 255, 255, 255, 255, 255}},
        {1, {99, 99, 99, 0, 99, 0, 99}},
        {2, {51, 49, 255, 0, 154, 0, 0}},
        {3, {128, 128, 128, 128, 128, 128, 128}},
        {4, {70, 70, 70, 70, 70, 70, 70}},
        {5, {150, 150, 150, 150, 150, 150, 150}},
        {6, {99, 99, 99, 99, 99, 99, 99}},
        {7, {0, 99, 99, 99, 99, 99, 99}},
    };
    for (const Case &c : cases) {
        ImageBuffer img;
        ASSERT_TRUE(png_read_file(path.c_str(), &img, c.mode));
        for (int i = 0; i < n; i++) EXPECT_EQ(img.pixels[4 * i + 3], c.alpha[i]) << "mode " << c.mode << " pixel " << i;
        if (c.mode == 7) {
            EXPECT_EQ(img.pixels[0], 0);  // magenta keyed out to black
            EXPECT_EQ(img.pixels[2], 0);
            EXPECT_EQ(img.pixels[4], 250);  // not close enough: kept
        }
        free(img.pixels);
    }
    // png_read_memory gives RGB pixels image_alpha.
    ImageBuffer mem;
    // The guard lasts until the end of the test, so image_alpha is still 99 here.
    ASSERT_TRUE(png_read_memory(file.data(), file.size(), &mem));
    EXPECT_EQ(mem.pixels[3], 99);
    free(mem.pixels);
}

TEST(PngReadFile, PaletteIndexesKeptInModeX)
{
    const std::string path = test_temp_dir() + "/pal.png";
    test_write_file(path, libpng_write(9, 4, 3, PNG_FILTER_NONE));
    ImageBuffer img;
    // In this mode the palette is not applied: the image has one byte per pixel, the index itself,
    // though it is not marked as grey.
    ASSERT_TRUE(png_read_file(path.c_str(), &img, kPngKeepIndexes));
    EXPECT_EQ(img.has_alpha, 0);
    EXPECT_EQ(img.grey, 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 9; x++) EXPECT_EQ(img.pixels[y * 9 + x], pattern(x, y, 0));
    free(img.pixels);
    ImageBuffer none;
    EXPECT_FALSE(png_read_file((path + ".missing").c_str(), &none, 0));
}

TEST(PngWrite, SubFilteredRowsInOneIdatThatLibpngReads)
{
    const std::string dir = test_temp_dir();
    // The 2 x 1 image: filtered row 01 0A 14 1E 05 05 05.
    uint8_t two[] = {10, 20, 30, 77, 15, 25, 35, 88};
    ImageBuffer small{two, 2, 1, 0, 0};
    ASSERT_TRUE(png_write_rgb((dir + "/two.png").c_str(), &small));
    Bytes file;
    for (char ch : test_read_file(dir + "/two.png")) file.push_back((uint8_t)ch);
    int idat = find_chunk(file, "IDAT");
    ASSERT_GT(idat, 0);
    // The writer must put all image data into a single IDAT.
    EXPECT_EQ(find_chunk(file, "IDAT", 1), -1);
    uint32_t len = (file[idat] << 24) | (file[idat + 1] << 16) | (file[idat + 2] << 8) | file[idat + 3];
    EXPECT_EQ(file[idat + 8], 0x78);
    EXPECT_EQ(file[idat + 9], 0x9C);
    Bytes raw(64);
    uLongf raw_len = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_len, &file[idat + 8], len), Z_OK);  // checks Adler-32 too
    raw.resize(raw_len);
    // 1 is the Sub filter. The first pixel is stored as it is, and the second as its difference
    // from the first: 15 - 10 = 5 in each channel.
    EXPECT_EQ(raw, (Bytes{1, 0x0A, 0x14, 0x1E, 5, 5, 5}));
    ImageBuffer back;
    ASSERT_TRUE(png_read_memory(file.data(), file.size(), &back));
    const uint8_t expected[] = {10, 20, 30, 255, 15, 25, 35, 255};
    EXPECT_EQ(memcmp(back.pixels, expected, 8), 0);
    free(back.pixels);

    // Screenshot-sized images of several kinds open in libpng unchanged.
    struct Case {
        int w, h;
        bool grey;
    };
    for (Case c : {Case{320, 200, false}, Case{1, 1, false}, Case{97, 31, true}, Case{1024, 3, false}}) {
        std::vector<uint8_t> px((size_t)c.w * c.h * (c.grey ? 1 : 4));
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                for (int k = 0; k < (c.grey ? 1 : 4); k++)
                    px[((size_t)y * c.w + x) * (c.grey ? 1 : 4) + k] = (uint8_t)(pattern(x, y, k) ^ ((x * y) & 8));
        ImageBuffer img{px.data(), c.w, c.h, 0, c.grey ? 1 : 0};
        const std::string path = dir + "/shot.png";
        ASSERT_TRUE(png_write_rgb(path.c_str(), &img));
        Bytes f;
        for (char ch : test_read_file(path)) f.push_back((uint8_t)ch);
        int w = 0, h = 0;
        Bytes rgb;
        ASSERT_TRUE(libpng_read_rgb(f, &w, &h, &rgb)) << c.w << "x" << c.h;
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        int bad = 0;
        for (size_t i = 0; i < (size_t)w * h; i++)
            for (int k = 0; k < 3; k++) bad += rgb[i * 3 + k] != px[c.grey ? i : i * 4 + k];
        EXPECT_EQ(bad, 0) << c.w << "x" << c.h;
    }
}

TEST(PngWrite, RgbaImagesKeepTheirAlphaThroughOurReader)
{
    const int w = 37, h = 5;
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 7 + (i >> 5));
    ImageBuffer img{px.data(), w, h, 0, 0};
    Bytes file;
    // The second argument asks for the alpha channel to be stored, unlike png_write_rgb, which
    // drops it.
    ASSERT_TRUE(png_encode(&img, true, &file));
    // The IHDR body starts at 16 and the colour type is its tenth byte.
    EXPECT_EQ(file[25], 6);  // colour type RGBA
    ImageBuffer back;
    ASSERT_TRUE(png_read_memory(file.data(), file.size(), &back));
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    // All four channels are compared, so an alpha replaced by image_alpha or 255 would show up.
    EXPECT_EQ(memcmp(back.pixels, px.data(), px.size()), 0);
    free(back.pixels);
}

TEST(PngWrite, FailuresAreReported)
{
    uint8_t px[4] = {1, 2, 3, 4};
    ImageBuffer img{px, 1, 1, 0, 0};
    // The image is fine, but the directory does not exist, so the file cannot be created.
    EXPECT_FALSE(png_write_rgb((test_temp_dir() + "/no/such/dir/x.png").c_str(), &img));
    // An image buffer without pixels must be refused as well, even though the path can be written.
    ImageBuffer empty;
    EXPECT_FALSE(png_write_rgb((test_temp_dir() + "/e.png").c_str(), &empty));
}
