#include "base/png.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/deflate.h"
#include "base/file_reader.h"

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------

namespace {

// crc_tables[0] is the classic 256-entry table; the other seven let the CRC
// advance eight bytes per step (slicing by eight).
uint32_t crc_tables[8][256];

void build_crc_tables()
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_tables[0][n] = c;
    }
    for (int t = 1; t < 8; t++)
        for (int n = 0; n < 256; n++)
            crc_tables[t][n] = (crc_tables[t - 1][n] >> 8) ^ crc_tables[0][crc_tables[t - 1][n] & 0xFF];
}

uint32_t be32(const uint8_t *p) { return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

}  // namespace

void png_crc_table_init()
{
    static const bool ready = (build_crc_tables(), true);
    (void)ready;
}

uint32_t png_crc32(const uint8_t *data, size_t length)
{
    png_crc_table_init();
    uint32_t c = 0xFFFFFFFFu;
    while (length >= 8) {
        uint32_t lo = c ^ (data[0] | (data[1] << 8) | (data[2] << 16) | ((uint32_t)data[3] << 24));
        uint32_t hi = data[4] | (data[5] << 8) | (data[6] << 16) | ((uint32_t)data[7] << 24);
        c = crc_tables[7][lo & 0xFF] ^ crc_tables[6][(lo >> 8) & 0xFF] ^ crc_tables[5][(lo >> 16) & 0xFF] ^
            crc_tables[4][lo >> 24] ^ crc_tables[3][hi & 0xFF] ^ crc_tables[2][(hi >> 8) & 0xFF] ^
            crc_tables[1][(hi >> 16) & 0xFF] ^ crc_tables[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    while (length--) c = crc_tables[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace {

constexpr size_t kFirstChunkEnd = 33;  // signature, IHDR length, type, 13 bytes, CRC

// Bytes a decode may read or write past the end of a row: the pixel-wise
// unfilters move 4 bytes for a 3-byte pixel.
constexpr size_t kRowSlack = 16;

// The joined image data of a file split over many IDAT chunks (libpng writes
// 8 KiB ones) goes into one buffer per thread, kept between decodes so that
// loading a level's textures does not fault in fresh pages for every one; a
// buffer grown beyond this by an unusually large image is given back.
constexpr size_t kKeptStreamBytes = (size_t)8 << 20;

// ---- Row unfilters: dst = the row src decoded against prev, the decoded row
// above (zeros for the first row). dst, src and prev do not overlap.

void unfilter_up(uint8_t *__restrict dst, const uint8_t *__restrict src, const uint8_t *__restrict prev, size_t n)
{
    for (size_t i = 0; i < n; i++) dst[i] = (uint8_t)(src[i] + prev[i]);
}

inline uint8_t paeth(int a, int b, int c)
{
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return (uint8_t)a;
    return (uint8_t)(pb <= pc ? b : c);
}

// Byte by byte, for any pixel size.
template <int bpp>
void unfilter_bytes(int filter, uint8_t *__restrict dst, const uint8_t *__restrict src, const uint8_t *__restrict prev,
                    size_t n)
{
    const size_t first = n < (size_t)bpp ? n : (size_t)bpp;
    switch (filter) {
    case 1:
        memcpy(dst, src, first);
        for (size_t i = bpp; i < n; i++) dst[i] = (uint8_t)(src[i] + dst[i - bpp]);
        break;
    case 3:
        for (size_t i = 0; i < first; i++) dst[i] = (uint8_t)(src[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < n; i++) dst[i] = (uint8_t)(src[i] + ((dst[i - bpp] + prev[i]) >> 1));
        break;
    case 4:
        for (size_t i = 0; i < first; i++) dst[i] = (uint8_t)(src[i] + prev[i]);
        for (size_t i = bpp; i < n; i++) dst[i] = (uint8_t)(src[i] + paeth(dst[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

#if defined(__SSE2__)
// Sub, Average and Paeth of 3- and 4-byte pixels a whole pixel at a time: each
// pixel depends on the one to its left, so the gain is doing its 3 or 4 bytes
// in one step. Every load and store moves 4 bytes (the row slack covers the
// fourth byte of the last 3-byte pixel); a 3-byte store is followed by the
// next pixel's store, which overwrites the extra byte.
inline __m128i load_pixel(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store_pixel(uint8_t *p, __m128i v)
{
    const int32_t x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}

template <int bpp>
void unfilter_pixels(int filter, uint8_t *__restrict dst, const uint8_t *__restrict src,
                     const uint8_t *__restrict prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const size_t pixels = n / bpp;
    __m128i a = zero;  // decoded pixel to the left
    switch (filter) {
    case 1:
        for (size_t x = 0; x < pixels; x++, src += bpp, dst += bpp) {
            a = _mm_add_epi8(load_pixel(src), a);
            store_pixel(dst, a);
        }
        break;
    case 3: {
        const __m128i one = _mm_set1_epi8(1);
        for (size_t x = 0; x < pixels; x++, src += bpp, dst += bpp, prev += bpp) {
            const __m128i b = load_pixel(prev);
            // avg_epu8 rounds up; the filter's mean rounds down.
            const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            a = _mm_add_epi8(load_pixel(src), mean);
            store_pixel(dst, a);
        }
        break;
    }
    case 4: {
        __m128i c = zero;  // the pixel above a, widened to 16 bits
        __m128i a16 = zero;
        for (size_t x = 0; x < pixels; x++, src += bpp, dst += bpp, prev += bpp) {
            const __m128i b16 = _mm_unpacklo_epi8(load_pixel(prev), zero);
            const __m128i pa_signed = _mm_sub_epi16(b16, c);   // b - c
            const __m128i pb_signed = _mm_sub_epi16(a16, c);   // a - c
            const __m128i pc_signed = _mm_add_epi16(pa_signed, pb_signed);
            const __m128i pa = _mm_max_epi16(pa_signed, _mm_sub_epi16(zero, pa_signed));
            const __m128i pb = _mm_max_epi16(pb_signed, _mm_sub_epi16(zero, pb_signed));
            const __m128i pc = _mm_max_epi16(pc_signed, _mm_sub_epi16(zero, pc_signed));
            const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
            // a when pa is the least, else b when pb is, else c: the ties go
            // to a, then b, as in the filter's definition.
            const __m128i take_a = _mm_cmpeq_epi16(pa, least);
            const __m128i take_b = _mm_cmpeq_epi16(pb, least);
            __m128i guess = _mm_or_si128(_mm_and_si128(take_b, b16), _mm_andnot_si128(take_b, c));
            guess = _mm_or_si128(_mm_and_si128(take_a, a16), _mm_andnot_si128(take_a, guess));
            const __m128i out = _mm_add_epi8(load_pixel(src), _mm_packus_epi16(guess, zero));
            store_pixel(dst, out);
            a16 = _mm_unpacklo_epi8(out, zero);
            c = b16;
        }
        break;
    }
    }
}
#endif

template <int bpp>
void unfilter_row(int filter, uint8_t *dst, const uint8_t *src, const uint8_t *prev, size_t n)
{
    switch (filter) {
    case 0: memcpy(dst, src, n); return;
    case 2: unfilter_up(dst, src, prev, n); return;
    }
#if defined(__SSE2__)
    if constexpr (bpp >= 3) {
        unfilter_pixels<bpp>(filter, dst, src, prev, n);
        return;
    }
#endif
    unfilter_bytes<bpp>(filter, dst, src, prev, n);
}

struct PngHeader {
    int32_t width, height;
    int depth, colour, interlace;
    int bpp;  // bytes per pixel of the stored rows
};

// A chunk type is four ASCII letters; anything else is no PNG chunk.
bool chunk_type_valid(const uint8_t *type)
{
    for (int i = 0; i < 4; i++)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    return true;
}

bool read_header(const uint8_t *d, size_t length, PngHeader *h)
{
    if (length < kFirstChunkEnd) return false;
    if (memcmp(d + 12, "IHDR", 4) != 0) return false;
    if (png_crc32(d + 12, 17) != be32(d + 29)) return false;
    uint32_t w = be32(d + 16), hh = be32(d + 20);
    h->depth = d[24];
    h->colour = d[25];
    h->interlace = d[28];
    // DEFLATE and the five row filters are the only methods the format has.
    if (d[26] != 0 || d[27] != 0) return false;
    if (w == 0 || hh == 0 || w > (uint32_t)kPngMaxSide || hh > (uint32_t)kPngMaxSide) return false;
    if ((int64_t)w * hh > kPngMaxPixels) return false;
    if (h->depth != 8 || h->interlace != 0) return false;
    switch (h->colour) {
    case 0: h->bpp = 1; break;
    case 2: h->bpp = 3; break;
    case 3: h->bpp = 1; break;
    case 4: h->bpp = 2; break;
    case 6: h->bpp = 4; break;
    default: return false;
    }
    h->width = (int32_t)w;
    h->height = (int32_t)hh;
    return true;
}

// The chunks after the header up to and including IEND. (Stopping at any type
// ending in 'D' would also stop at a bKGD chunk, before the image data.)
struct PngChunks {
    const uint8_t *stream = nullptr;  // the zlib stream of the image data
    size_t stream_length = 0;
    uint8_t palette[256 * 3] = {0};
    int palette_entries = 0;
    bool damaged = false;
};

std::vector<uint8_t> &joined_stream_buffer()
{
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

void read_chunks(const uint8_t *d, size_t length, PngChunks *c)
{
    // The good IDAT chunks, in order: one is used where it lies, several are joined.
    size_t first_idat = 0, idat_count = 0, idat_bytes = 0;
    std::vector<uint8_t> &joined = joined_stream_buffer();
    joined.clear();
    size_t at = kFirstChunkEnd;
    for (;;) {
        if (length - at < 12) {
            c->damaged = true;  // the file ends without IEND
            break;
        }
        const uint32_t chunk_length = be32(d + at);
        const uint8_t *type = d + at + 4;
        if (chunk_length > length - at - 12 || !chunk_type_valid(type)) {
            c->damaged = true;
            break;
        }
        const uint8_t *body = d + at + 8;
        if (memcmp(type, "PLTE", 4) == 0) {
            c->palette_entries = (int)(chunk_length / 3 > 256 ? 256 : chunk_length / 3);
            memcpy(c->palette, body, (size_t)c->palette_entries * 3);
        } else if (memcmp(type, "IDAT", 4) == 0) {
            if (png_crc32(type, chunk_length + 4) == be32(body + chunk_length)) {
                if (idat_count == 1) joined.insert(joined.end(), d + first_idat, d + first_idat + idat_bytes);
                if (idat_count == 0) first_idat = (size_t)(body - d);
                if (idat_count >= 1) joined.insert(joined.end(), body, body + chunk_length);
                idat_count++;
                idat_bytes += chunk_length;
            } else {
                c->damaged = true;  // left out: the data after it shifts or ends early
            }
        }
        at += 12 + (size_t)chunk_length;
        if (memcmp(type, "IEND", 4) == 0) break;
    }
    c->stream = idat_count == 1 ? d + first_idat : joined.data();
    c->stream_length = idat_count == 1 ? idat_bytes : joined.size();
}

// Where the decoded rows go: one output row per image row, from a stored row
// of channels bytes per pixel.
struct RowWriter {
    int colour;
    bool keep_indexes;
    uint8_t rgb_alpha;  // alpha of RGB pixels
    const PngChunks *chunks;
    bool bad_index = false;

    // Bytes of one output row.
    size_t out_row_bytes(int32_t width) const
    {
        return colour == 0 || (colour == 3 && keep_indexes) ? (size_t)width : (size_t)width * 4;
    }

    void write(uint8_t *o, const uint8_t *s, int32_t width)
    {
        switch (colour) {
        case 0: memcpy(o, s, (size_t)width); break;
        case 2:
            for (int32_t x = 0; x < width; x++, s += 3, o += 4) {
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
                o[3] = rgb_alpha;
            }
            break;
        case 3:
            if (keep_indexes) {
                memcpy(o, s, (size_t)width);
                break;
            }
            for (int32_t x = 0; x < width; x++, s++, o += 4) {
                if (*s < chunks->palette_entries) {
                    memcpy(o, chunks->palette + *s * 3, 3);
                } else {
                    o[0] = o[1] = o[2] = 0;  // an index beyond the palette
                    bad_index = true;
                }
                o[3] = 255;
            }
            break;
        case 4:
            for (int32_t x = 0; x < width; x++, s += 2, o += 4) {
                o[0] = o[1] = o[2] = s[0];
                o[3] = s[1];
            }
            break;
        default: memcpy(o, s, (size_t)width * 4); break;
        }
    }
};

// Decodes the rows inflated into raw (got of its bytes) into out, row by row:
// each is unfiltered into a small row buffer and written out at once, so the
// image is read once while it is still in cache. Returns false when a row was
// not whole or had a filter type above 4: such a row keeps what decoded of it,
// the rest zero, and the rows after it are zero.
template <int bpp>
bool decode_rows(const uint8_t *raw, size_t got, const PngHeader &h, RowWriter *writer, uint8_t *out)
{
    const size_t row_bytes = (size_t)h.width * bpp, stride = row_bytes + 1;
    const size_t out_row = writer->out_row_bytes(h.width);
    std::vector<uint8_t> rows(3 * (row_bytes + kRowSlack), 0);
    uint8_t *prev = rows.data();  // the row above, zeros for the first
    uint8_t *cur = prev + row_bytes + kRowSlack;
    uint8_t *partial = cur + row_bytes + kRowSlack;
    bool whole = true;
    for (int32_t y = 0; y < h.height; y++) {
        const size_t start = (size_t)y * stride;
        const int filter = whole && start < got ? raw[start] : -1;
        if (filter < 0 || filter > 4) {
            whole = false;
            memset(cur, 0, row_bytes);
        } else {
            const uint8_t *src = raw + start + 1;
            const size_t have = std::min(row_bytes, got - start - 1);
            if (have < row_bytes) {  // the stream ended inside this row
                memcpy(partial, src, have);
                memset(partial + have, 0, row_bytes - have);
                src = partial;
                whole = false;
            }
            unfilter_row<bpp>(filter, cur, src, prev, row_bytes);
            if (have < row_bytes) memset(cur + have, 0, row_bytes - have);
        }
        writer->write(out + (size_t)y * out_row, cur, h.width);
        std::swap(prev, cur);
    }
    return whole;
}

// Decodes into the image; RGB pixels get alpha rgb_alpha and *rgb tells that
// the image was RGB, so the loader can give them its own alpha.
bool decode_png(const uint8_t *d, size_t length, ImageBuffer *image, bool keep_indexes, uint8_t rgb_alpha, bool *rgb)
{
    *rgb = false;
    PngHeader h;
    if (!d || !read_header(d, length, &h)) return false;
    PngChunks chunks;
    read_chunks(d, length, &chunks);
    if (h.colour == 3 && chunks.palette_entries == 0) return false;

    RowWriter writer{h.colour, keep_indexes && h.colour == 3, rgb_alpha, &chunks};
    const size_t row_bytes = (size_t)h.width * h.bpp, stride = row_bytes + 1;
    const size_t raw_size = stride * (size_t)h.height;
    const size_t pixels = (size_t)h.width * h.height;
    const size_t out_size = h.colour == 0 ? pixels : pixels * 4;
    // The stream is inflated into the end of the pixel buffer, and each row is
    // written out before the rows after it are read. Output row y ends at
    // (y + 1) x out_row, stored row y + 1 starts at total - (height - y - 1) x
    // stride: with total >= height x max(out_row, stride) the first never
    // passes the second.
    const size_t out_row = writer.out_row_bytes(h.width);
    const size_t total = std::max(out_size, (size_t)h.height * std::max(out_row, stride));
    uint8_t *out = (uint8_t *)malloc(total + kRowSlack);
    if (!out) return false;
    uint8_t *raw = out + total - raw_size;
    bool inflated = false;
    size_t got = 0;
    if (chunks.stream_length > 2)
        got = pack_inflate(chunks.stream + 2, chunks.stream_length - 2, raw, raw_size, &inflated);
    bool damaged = chunks.damaged || !inflated || got != raw_size;
    if (joined_stream_buffer().capacity() > kKeptStreamBytes) std::vector<uint8_t>().swap(joined_stream_buffer());

    bool whole = true;
    switch (h.bpp) {
    case 1: whole = decode_rows<1>(raw, got, h, &writer, out); break;
    case 2: whole = decode_rows<2>(raw, got, h, &writer, out); break;
    case 3: whole = decode_rows<3>(raw, got, h, &writer, out); break;
    default: whole = decode_rows<4>(raw, got, h, &writer, out); break;
    }
    image->pixels = out;
    image->width = h.width;
    image->height = h.height;
    image->has_alpha = h.colour == 4 || h.colour == 6 ? 1 : 0;
    image->grey = h.colour == 0 ? 1 : 0;
    *rgb = h.colour == 2;
    return !damaged && whole && !writer.bad_index;
}

// The alpha that RGB pixels get while they are decoded: the mode's when it is
// the same for every pixel, else 255 for image_apply_png_alpha to replace.
uint8_t decode_alpha(int mode, bool *apply_after)
{
    uint8_t alpha = 255;
    *apply_after = !image_png_alpha_constant(mode, &alpha);
    return alpha;
}

}  // namespace

bool png_read_memory(const uint8_t *data, size_t length, ImageBuffer *image)
{
    bool rgb = false;
    return decode_png(data, length, image, false, image_alpha, &rgb);
}

bool png_read_file(const char *path, ImageBuffer *image, int alpha_mode)
{
    std::vector<uint8_t> data;
    if (!file_read_all(path, &data)) return false;
    bool rgb = false, apply_after = false;
    const uint8_t alpha = decode_alpha(alpha_mode, &apply_after);
    bool ok = decode_png(data.data(), data.size(), image, alpha_mode == kPngKeepIndexes, alpha, &rgb);
    if (rgb && apply_after) image_apply_png_alpha(image, alpha_mode);
    return ok;
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

namespace {

uint32_t adler32(const uint8_t *data, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n > 0) {
        size_t k = n < 5552 ? n : 5552;  // the most bytes before b can overflow
        n -= k;
        while (k--) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

void put_chunk(std::vector<uint8_t> &out, const char *type, const uint8_t *body, size_t n)
{
    put_be32(out, (uint32_t)n);
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (n) out.insert(out.end(), body, body + n);
    put_be32(out, png_crc32(out.data() + start, n + 4));
}

}  // namespace

bool png_encode(const ImageBuffer *image, bool with_alpha, std::vector<uint8_t> *file)
{
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return false;
    if (image->width > kPngMaxSide || image->height > kPngMaxSide) return false;
    const size_t w = (size_t)image->width, h = (size_t)image->height;
    const size_t channels = with_alpha ? 4 : 3;
    const size_t row_bytes = w * channels + 1;
    const size_t src_bpp = image->grey ? 1 : 4;
    // Every row gets the Sub filter: each byte minus the one a pixel to its left.
    std::vector<uint8_t> filtered(row_bytes * h);
    for (size_t y = 0; y < h; y++) {
        const uint8_t *src = image->pixels + y * w * src_bpp;
        uint8_t *dst = filtered.data() + y * row_bytes;
        *dst++ = 1;
        uint8_t left[4] = {0, 0, 0, 0};
        for (size_t x = 0; x < w; x++, src += src_bpp) {
            for (size_t c = 0; c < channels; c++) {
                uint8_t v = image->grey ? (c == 3 ? 255 : src[0]) : src[c];
                *dst++ = (uint8_t)(v - left[c]);
                left[c] = v;
            }
        }
    }
    size_t packed_length = 0;
    uint8_t *packed = pack_deflate_png(filtered.data(), filtered.size(), &packed_length);
    if (!packed) return false;
    if (packed_length > 0x7FFFFFF0u) {
        free(packed);
        return false;
    }

    file->clear();
    file->reserve(packed_length + 64);
    const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    file->insert(file->end(), signature, signature + 8);
    uint8_t ihdr[13];
    for (int i = 0; i < 4; i++) {
        ihdr[i] = (uint8_t)(w >> (24 - 8 * i));
        ihdr[4 + i] = (uint8_t)(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;                     // bit depth
    ihdr[9] = with_alpha ? 6 : 2;    // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    put_chunk(*file, "IHDR", ihdr, 13);
    std::vector<uint8_t> idat;
    idat.reserve(packed_length + 6);
    idat.push_back(0x78);
    idat.push_back(0x9C);
    idat.insert(idat.end(), packed, packed + packed_length);
    free(packed);
    put_be32(idat, adler32(filtered.data(), filtered.size()));
    put_chunk(*file, "IDAT", idat.data(), idat.size());
    put_chunk(*file, "IEND", nullptr, 0);
    return true;
}

bool png_write_rgb(const char *path, const ImageBuffer *image)
{
    std::vector<uint8_t> file;
    return png_encode(image, false, &file) && file_write_all(path, file.data(), file.size());
}
