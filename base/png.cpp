#include "base/png.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Row unfilters, one per filter and pixel size; prev is the unfiltered row
// above (zeros for the first row).
template <int bpp>
void unfilter_sub(uint8_t *row, size_t n)
{
    for (size_t i = bpp; i < n; i++) row[i] = (uint8_t)(row[i] + row[i - bpp]);
}

void unfilter_up(uint8_t *row, const uint8_t *prev, size_t n)
{
    for (size_t i = 0; i < n; i++) row[i] = (uint8_t)(row[i] + prev[i]);
}

template <int bpp>
void unfilter_average(uint8_t *row, const uint8_t *prev, size_t n)
{
    for (size_t i = 0; i < bpp && i < n; i++) row[i] = (uint8_t)(row[i] + (prev[i] >> 1));
    for (size_t i = bpp; i < n; i++) row[i] = (uint8_t)(row[i] + ((row[i - bpp] + prev[i]) >> 1));
}

inline uint8_t paeth(int a, int b, int c)
{
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return (uint8_t)a;
    return (uint8_t)(pb <= pc ? b : c);
}

template <int bpp>
void unfilter_paeth(uint8_t *row, const uint8_t *prev, size_t n)
{
    for (size_t i = 0; i < bpp && i < n; i++) row[i] = (uint8_t)(row[i] + prev[i]);
    for (size_t i = bpp; i < n; i++) row[i] = (uint8_t)(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
}

// Returns the number of rows undone: the rows from one with a filter type
// above 4 on are damaged data and left as they are.
template <int bpp>
int32_t unfilter_rows(uint8_t *raw, int32_t height, size_t row_bytes)
{
    std::vector<uint8_t> zeros(row_bytes, 0);
    const uint8_t *prev = zeros.data();
    for (int32_t y = 0; y < height; y++) {
        uint8_t *line = raw + (size_t)y * (row_bytes + 1);
        uint8_t *row = line + 1;
        switch (line[0]) {
        case 0: break;
        case 1: unfilter_sub<bpp>(row, row_bytes); break;
        case 2: unfilter_up(row, prev, row_bytes); break;
        case 3: unfilter_average<bpp>(row, prev, row_bytes); break;
        case 4: unfilter_paeth<bpp>(row, prev, row_bytes); break;
        default: return y;
        }
        prev = row;
    }
    return height;
}

struct PngHeader {
    int32_t width, height;
    int depth, colour, interlace;
    int bpp;  // bytes per pixel of the stored rows
};

bool read_header(const uint8_t *d, size_t length, PngHeader *h)
{
    if (length < kFirstChunkEnd) return false;
    if (png_crc32(d + 12, 17) != be32(d + 29)) return false;
    uint32_t w = be32(d + 16), hh = be32(d + 20);
    h->depth = d[24];
    h->colour = d[25];
    h->interlace = d[28];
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

// Decodes into the image; RGB pixels get alpha 255 and *rgb tells that the
// image was RGB, so the loader can give them its own alpha.
bool decode_png(const uint8_t *d, size_t length, ImageBuffer *image, bool keep_indexes, bool *rgb)
{
    *rgb = false;
    PngHeader h;
    if (!d || !read_header(d, length, &h)) return false;

    // Chunks up to and including IEND. (Stopping at any type ending in 'D'
    // would also stop at a bKGD chunk, before the image data.)
    std::vector<uint8_t> compressed;
    uint8_t palette[256 * 3] = {0};
    int palette_entries = 0;
    bool damaged = false;
    size_t at = kFirstChunkEnd;
    for (;;) {
        if (length - at < 12) {
            damaged = true;  // the file ends without IEND
            break;
        }
        const uint32_t chunk_length = be32(d + at);
        const uint8_t *type = d + at + 4;
        if (chunk_length > length - at - 12) {
            damaged = true;
            break;
        }
        const uint8_t *body = d + at + 8;
        if (memcmp(type, "PLTE", 4) == 0) {
            palette_entries = (int)(chunk_length / 3 > 256 ? 256 : chunk_length / 3);
            memcpy(palette, body, (size_t)palette_entries * 3);
        } else if (memcmp(type, "IDAT", 4) == 0) {
            if (png_crc32(type, chunk_length + 4) == be32(body + chunk_length))
                compressed.insert(compressed.end(), body, body + chunk_length);
            else
                damaged = true;  // left out: the data after it shifts or ends early
        }
        at += 12 + (size_t)chunk_length;
        if (memcmp(type, "IEND", 4) == 0) break;
    }
    if (h.colour == 3 && palette_entries == 0) return false;

    const size_t row_bytes = (size_t)h.width * h.bpp;
    const size_t raw_size = (row_bytes + 1) * (size_t)h.height;
    uint8_t *raw = (uint8_t *)calloc(raw_size, 1);
    if (!raw) return false;
    bool inflated = false;
    size_t got = 0;
    if (compressed.size() > 2)
        got = pack_inflate(compressed.data() + 2, compressed.size() - 2, raw, raw_size, &inflated);
    if (!inflated || got != raw_size) damaged = true;

    int32_t rows = 0;
    switch (h.bpp) {
    case 1: rows = unfilter_rows<1>(raw, h.height, row_bytes); break;
    case 2: rows = unfilter_rows<2>(raw, h.height, row_bytes); break;
    case 3: rows = unfilter_rows<3>(raw, h.height, row_bytes); break;
    default: rows = unfilter_rows<4>(raw, h.height, row_bytes); break;
    }
    // Only what decoded is kept: a row cut short by the stream would carry the
    // row above into its missing part, and rows from a bad filter type on are
    // not image data.
    size_t decoded = std::min(got, (size_t)rows * (row_bytes + 1));
    if (decoded < raw_size) {
        damaged = true;
        memset(raw + decoded, 0, raw_size - decoded);
    }

    const size_t pixels = (size_t)h.width * h.height;
    const bool grey = h.colour == 0;
    uint8_t *out = (uint8_t *)malloc(grey ? pixels : pixels * 4);
    if (!out) {
        free(raw);
        return false;
    }
    int has_alpha = 0;
    uint8_t *o = out;
    for (int32_t y = 0; y < h.height; y++) {
        const uint8_t *s = raw + (size_t)y * (row_bytes + 1) + 1;
        switch (h.colour) {
        case 0:
            memcpy(o, s, row_bytes);
            o += row_bytes;
            break;
        case 2:
            for (int32_t x = 0; x < h.width; x++, s += 3, o += 4) {
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
                o[3] = 255;
            }
            break;
        case 3:
            for (int32_t x = 0; x < h.width; x++, s++) {
                if (keep_indexes) {
                    *o++ = *s;
                    continue;
                }
                if (*s < palette_entries) {
                    memcpy(o, palette + *s * 3, 3);
                } else {
                    o[0] = o[1] = o[2] = 0;  // an index beyond the palette
                    damaged = true;
                }
                o[3] = 255;
                o += 4;
            }
            break;
        case 4:
            has_alpha = 1;
            for (int32_t x = 0; x < h.width; x++, s += 2, o += 4) {
                o[0] = o[1] = o[2] = s[0];
                o[3] = s[1];
            }
            break;
        default:
            has_alpha = 1;
            memcpy(o, s, row_bytes);
            o += row_bytes;
            break;
        }
    }
    free(raw);
    image->pixels = out;
    image->width = h.width;
    image->height = h.height;
    image->has_alpha = has_alpha;
    image->grey = grey ? 1 : 0;
    *rgb = h.colour == 2;
    return !damaged;
}

}  // namespace

bool png_read_memory(const uint8_t *data, size_t length, ImageBuffer *image)
{
    bool rgb = false;
    bool ok = decode_png(data, length, image, false, &rgb);
    if (rgb) image_apply_png_alpha(image, 6);
    return ok;
}

bool png_read_file(const char *path, ImageBuffer *image, int alpha_mode)
{
    std::vector<uint8_t> data;
    if (!file_read_all(path, &data)) return false;
    bool rgb = false;
    bool ok = decode_png(data.data(), data.size(), image, alpha_mode == kPngKeepIndexes, &rgb);
    if (rgb) image_apply_png_alpha(image, alpha_mode);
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
