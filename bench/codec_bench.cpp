// The engine's DEFLATE coder and PNG reader side by side with zlib and libpng on
// the same data: inflate, deflate (speed and size) and PNG decoding. Each pair
// is checked once, before timing, to do the same work with the same result.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/deflate.h"
#include "base/png.h"
#include "tests/support/zlib_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both scene_data and png_file draw from this one state, so whichever is built first changes the
// numbers the other receives. The fixed seed makes the same selection of benchmarks in the same
// order work on the same bytes.
uint32_t lcg_state = 1;
// The multiplication wraps modulo 2^32 and the result is bits 16 to 30 of the new state, a value
// from 0 to 32767. From the seed 1 the state becomes 2745024, and shifting that right by 16
// returns 41.
int lcg()
{
    lcg_state = lcg_state * 214013u + 2531011u;
    return (lcg_state >> 16) & 0x7FFF;
}

// About 1 MB shaped like scene data: vertex records, keyword text, lightmap texels.
const Bytes &scene_data()
{
    // The static's initialiser runs once, on the first call. Callers fetch the reference before
    // their timed loops, so generating the data is not measured.
    static const Bytes data = [] {
        Bytes b;
        for (int i = 0; i < 30000; i++) {
            // A record is 8 floats, 32 bytes, so the 30000 records add 960,000 bytes. The last two
            // floats walk a 64 by 64 grid: i = 200 gives 8/64 = 0.125 and 3/64 = 0.046875.
            float v[8] = {std::sin(i * 0.01f) * 100, (float)(i % 200), std::cos(i * 0.013f) * 50, 0, 1, 0,
                          (float)(i % 64) / 64.0f, (float)(i / 64 % 64) / 64.0f};
            const uint8_t *p = (const uint8_t *)v;
            b.insert(b.end(), p, p + sizeof v);
        }
        static const char *words[] = {"OBJECT ", "caisse", "VIE 100\r\n", "TEXTURE ", "mur.png\r\n", "{\r\n",
                                      "}\r\n",   "POSITION ", "12.5 ", "-3.25 ", "LIGHT 255 200 180\r\n"};
        for (int i = 0; i < 40000; i++) {
            // The 11 must equal the number of strings in words. With fewer strings the index could
            // run past the array, and with more the added ones would not be picked.
            const char *w = words[lcg() % 11];
            b.insert(b.end(), w, w + strlen(w));
        }
        // 256 rows of 768 bytes. The sum lies between 68 (128 - 60) and 193 (128 + 60 + 5), so the
        // conversion to a byte does not wrap, while the noise of 0 to 5 breaks up exact repeats.
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 768; x++) b.push_back((uint8_t)(128 + 60 * std::sin(x * 0.02) * std::cos(y * 0.03) + lcg() % 6));
        return b;
    }();
    return data;
}

// The checks every pair passes once before timing, so a broken side cannot
// look fast: inflated bytes equal the input, deflated streams inflate back to
// it, and both PNG decoders give the same pixels.
bool our_inflate_gives(const uint8_t *packed, size_t n, const Bytes &data)
{
    Bytes out(data.size() + 1);
    bool ok = false;
    // The limit given is the exact expected size. The flag, the returned length and the bytes must
    // all match, and the length is tested before the comparison.
    size_t got = pack_inflate(packed, n, out.data(), data.size(), &ok);
    return ok && got == data.size() && std::equal(data.begin(), data.end(), out.begin());
}

bool zlib_inflate_gives(const uint8_t *packed, size_t n, const Bytes &data)
{
    Bytes out;
    // The size passed allows one byte more than expected, so a stream that decodes too long can
    // show up as a difference from data.
    return zlib_raw_inflate(packed, n, data.size() + 1, &out) && out == data;
}

void BM_InflateOurs(benchmark::State &state)
{
    const Bytes &data = scene_data();
    // Both this benchmark and BM_InflateZlib decode zlib's level 6 stream of the same data, so
    // their figures can be compared directly.
    Bytes packed = zlib_raw_deflate(data, 6);
    if (!our_inflate_gives(packed.data(), packed.size(), data) || !zlib_inflate_gives(packed.data(), packed.size(), data))
        return state.SkipWithError("the two inflaters disagree");
    Bytes out(data.size());
    for (auto _ : state) {
        size_t n = pack_inflate(packed.data(), packed.size(), out.data(), out.size());
        // Makes the result count as used, so the compiler cannot drop the work that produces it.
        benchmark::DoNotOptimize(n);
    }
    // Counts decompressed bytes, so the throughput does not depend on how small the stream is. The
    // casts keep the product in 64 bits.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

void BM_InflateZlib(benchmark::State &state)
{
    const Bytes &data = scene_data();
    Bytes packed = zlib_raw_deflate(data, 6);
    if (!our_inflate_gives(packed.data(), packed.size(), data) || !zlib_inflate_gives(packed.data(), packed.size(), data))
        return state.SkipWithError("the two inflaters disagree");
    Bytes out(data.size());
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw DEFLATE, without zlib header or checksum, and 15 means a
        // 32 KB window. The zeroed z_stream leaves the allocator fields null, which makes zlib use
        // its own. Setting up and ending the stream inside the loop counts as part of a decode.
        inflateInit2(&z, -15);
        z.next_in = packed.data();
        z.avail_in = (uInt)packed.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        // One call is enough, because the whole input is present and out has room for the full
        // length confirmed by the check above.
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

// Uses the same decoder as BM_InflateOurs on a stream from the engine's own compressor, so a gap
// between the two figures reflects how the streams are built.
void BM_InflateOursOwnStream(benchmark::State &state)
{
    const Bytes &data = scene_data();
    size_t len = 0;
    uint8_t *packed = pack_deflate(data.data(), data.size(), &len);
    if (!our_inflate_gives(packed, len, data) || !zlib_inflate_gives(packed, len, data)) {
        // The compressor's buffer belongs to the caller and is released with free, here on the
        // early exit and after the loop on the normal one.
        free(packed);
        return state.SkipWithError("the two inflaters disagree on our stream");
    }
    Bytes out(data.size());
    for (auto _ : state) {
        size_t n = pack_inflate(packed, len, out.data(), out.size());
        benchmark::DoNotOptimize(n);
    }
    free(packed);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

// Our stream (PNG parameters or not) must inflate back to the input with zlib.
bool our_deflate_round_trips(const Bytes &data, bool png)
{
    size_t len = 0;
    uint8_t *packed = png ? pack_deflate_png(data.data(), data.size(), &len) : pack_deflate(data.data(), data.size(), &len);
    // A null result counts as failure, and the && keeps it from reaching the inflater. free
    // accepts null, so the cleanup needs no test.
    bool ok = packed && zlib_inflate_gives(packed, len, data);
    free(packed);
    return ok;
}

void BM_DeflateOurs(benchmark::State &state)
{
    const Bytes &data = scene_data();
    if (!our_deflate_round_trips(data, false))
        return state.SkipWithError("our stream does not inflate back");
    size_t len = 0;
    for (auto _ : state) {
        uint8_t *packed = pack_deflate(data.data(), data.size(), &len);
        // Freeing inside the loop counts the output buffer's release in the time, as
        // BM_DeflateZlib does with the vector it gets back.
        free(packed);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    // Input size over output size, so higher is better: 1,000,000 bytes packed into 250,000 give
    // 4. len is left from the last iteration.
    state.counters["ratio"] = (double)data.size() / (double)len;
}

void BM_DeflateOursPng(benchmark::State &state)
{
    const Bytes &data = scene_data();
    if (!our_deflate_round_trips(data, true))
        return state.SkipWithError("our stream does not inflate back");
    size_t len = 0;
    for (auto _ : state) {
        // The input is the same scene data as in BM_DeflateOurs, not filtered picture rows, so the
        // two ratios differ only through the coder's settings.
        uint8_t *packed = pack_deflate_png(data.data(), data.size(), &len);
        free(packed);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)data.size() / (double)len;
}

void BM_DeflateZlib(benchmark::State &state)
{
    const Bytes &data = scene_data();
    // range(0) is the zlib compression level, supplied by the Arg calls at the registration.
    Bytes once = zlib_raw_deflate(data, (int)state.range(0));
    if (!zlib_inflate_gives(once.data(), once.size(), data))
        return state.SkipWithError("zlib's stream does not inflate back");
    size_t len = 0;
    for (auto _ : state) len = zlib_raw_deflate(data, (int)state.range(0)).size();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)data.size() / (double)len;
}

// A 1024 x 768 RGB picture written by libpng with its default filters.
const Bytes &png_file()
{
    static const Bytes file = [] {
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng hands each piece of output to this callback, which finds out through the io
        // pointer and appends. The lambda captures nothing, which lets it convert to the plain
        // function pointer libpng takes.
        png_set_write_fn(png, &out,
                         [](png_structp p, png_bytep d, png_size_t n) {
                             Bytes *o = (Bytes *)png_get_io_ptr(p);
                             o->insert(o->end(), d, d + n);
                         },
                         nullptr);
        const int w = 1024, h = 768;
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        Bytes row(w * 3);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Red stays between 28 and 235, so it does not wrap.
                row[x * 3] = (uint8_t)(128 + 100 * std::sin(x * 0.01 + y * 0.02) + lcg() % 8);
                // Green can pass 255 and wraps: at x = 1023, y = 767 the sum is 255 + 95 plus
                // noise of 0 to 3, stored as 94 to 97.
                row[x * 3 + 1] = (uint8_t)(x / 4 + y / 8 + lcg() % 4);
                // Blue is a checkerboard of 32-pixel squares with the values 60 and 180.
                row[x * 3 + 2] = (uint8_t)(((x / 32 + y / 32) % 2) * 120 + 60);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

// The read position behind libpng's callback. It does not own the file bytes, and it must stay
// alive until the read struct is destroyed.
struct MemoryReader {
    const Bytes *file;
    size_t pos;
};

// libpng's RGBA pixels of the file (malloc'd), filler alpha after each pixel like ours.
uint8_t *libpng_decode(const Bytes &file, int *width, int *height)
{
    MemoryReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep d, png_size_t n) {
        MemoryReader *r = (MemoryReader *)png_get_io_ptr(p);
        memcpy(d, r->file->data() + r->pos, n);
        r->pos += n;
    });
    png_read_info(png, info);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // RGBA out, like ours
    // Must come after the filler is requested and before the first row is read. It makes the row
    // layout 4 bytes per pixel, which the buffer size and row offsets below rely on.
    png_read_update_info(png, info);
    const int w = (int)png_get_image_width(png, info), h = (int)png_get_image_height(png, info);
    uint8_t *pixels = (uint8_t *)malloc((size_t)w * h * 4);
    // A single pass over the rows is complete because png_file writes without interlacing.
    for (int y = 0; y < h; y++) png_read_row(png, pixels + (size_t)y * w * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = w;
    *height = h;
    return pixels;
}

// Both decoders give the same colour of every pixel (alpha is ours to choose for RGB).
bool png_decoders_agree(const Bytes &file)
{
    ImageBuffer img;
    int w = 0, h = 0;
    uint8_t *theirs = libpng_decode(file, &w, &h);
    // Size and grey are settled before the loop, so the comparison runs only over two buffers of
    // the same shape.
    bool ok = png_read_memory(file.data(), file.size(), &img) && img.width == w && img.height == h && !img.grey;
    // Stops at the first difference. Index 3 of every four is alpha and is skipped: bytes 4, 5 and
    // 6 of the second pixel are compared, byte 7 is not.
    for (size_t i = 0; ok && i < (size_t)w * h * 4; i++)
        ok = i % 4 == 3 || img.pixels[i] == theirs[i];
    free(img.pixels);
    free(theirs);
    return ok;
}

void BM_PngDecodeOurs(benchmark::State &state)
{
    const Bytes &file = png_file();
    if (!png_decoders_agree(file))
        return state.SkipWithError("the two PNG decoders disagree");
    for (auto _ : state) {
        ImageBuffer img;
        png_read_memory(file.data(), file.size(), &img);
        benchmark::DoNotOptimize(img.pixels);
        free(img.pixels);
    }
    // The numbers repeat the width and height in png_file and must change with them. They count 3
    // source bytes per pixel, 2,359,296 per picture, though the decoders write 4.
    state.SetBytesProcessed((int64_t)state.iterations() * 1024 * 768 * 3);
}

void BM_PngDecodeLibpng(benchmark::State &state)
{
    const Bytes &file = png_file();
    if (!png_decoders_agree(file))
        return state.SkipWithError("the two PNG decoders disagree");
    for (auto _ : state) {
        int w = 0, h = 0;
        // Each decode creates and destroys its libpng structs and allocates the pixels, so that
        // setup is part of the figure.
        uint8_t *pixels = libpng_decode(file, &w, &h);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 1024 * 768 * 3);
}

}  // namespace

BENCHMARK(BM_InflateOurs);
BENCHMARK(BM_InflateZlib);
BENCHMARK(BM_InflateOursOwnStream);
BENCHMARK(BM_DeflateOurs);
BENCHMARK(BM_DeflateOursPng);
// Runs twice, at level 1 and at level 6, the level that also produces the streams for the inflate
// pair.
BENCHMARK(BM_DeflateZlib)->Arg(1)->Arg(6);
BENCHMARK(BM_PngDecodeOurs);
BENCHMARK(BM_PngDecodeLibpng);

BENCHMARK_MAIN();
