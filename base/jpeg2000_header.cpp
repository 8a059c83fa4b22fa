#include "base/jpeg2000_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"

namespace {

// ---------------------------------------------------------------------------
// JP2 boxes
// ---------------------------------------------------------------------------

constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

struct Box {
    char type[5];
    size_t contents;  // offset of the contents
    size_t end;       // offset after the box
};

// The box at r's position within [.., end); false when its header or its
// length does not fit.
bool next_box(ByteReader *r, size_t end, Box *box)
{
    const size_t start = r->pos;
    if (end - start < 8) return false;
    uint64_t size = byte_reader_u32be(r);
    byte_reader_read(r, box->type, 4);
    box->type[4] = '\0';
    if (size == 1) {
        if (end - r->pos < 8) return false;
        size = (uint64_t)byte_reader_u32be(r) << 32;
        size |= byte_reader_u32be(r);
    } else if (size == 0) {
        size = end - start;  // the last box runs to the end
    }
    box->contents = r->pos;
    if (r->failed || size < box->contents - start || size > end - start) return false;
    box->end = start + (size_t)size;
    return true;
}

void read_header_boxes(ByteReader *r, size_t end, Jp2Boxes *boxes)
{
    Box box;
    while (r->pos < end && next_box(r, end, &box)) {
        if (!strcmp(box.type, "colr") && !boxes->enumerated_colour && box.end - box.contents >= 7) {
            const uint8_t method = byte_reader_u8(r);
            byte_reader_skip(r, 2);  // precedence, approximation
            if (method == 1) boxes->enumerated_colour = byte_reader_u32be(r);
        } else if (!strcmp(box.type, "pclr")) {
            boxes->has_palette = true;
        } else if (!strcmp(box.type, "cmap")) {
            boxes->has_component_map = true;
        }
        byte_reader_seek(r, box.end);
    }
}

// ---------------------------------------------------------------------------
// Code stream markers
// ---------------------------------------------------------------------------

constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kSOT = 0xFF90, kSOD = 0xFF93;

int64_t ceil_div(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

// a x b for counts of at most 2^32 each, held at INT64_MAX instead of overflowing.
int64_t times(int64_t a, int64_t b)
{
    return (a != 0 && b > INT64_MAX / a) ? INT64_MAX : a * b;
}

// Notes the code-block size of a COD or COC segment; r stands at the start of
// its contents (after the length).
void note_code_blocks(ByteReader *r, uint16_t marker, const J2kShape &shape, int32_t *min_log2)
{
    if (marker == kCOD) {
        byte_reader_skip(r, 5);  // Scod, progression order, layers, multiple-component transform
    } else {
        byte_reader_skip(r, shape.components < 257 ? 1 : 2);  // the component
        byte_reader_skip(r, 1);                                // Scoc
    }
    byte_reader_skip(r, 1);  // decomposition levels
    const int32_t x = byte_reader_u8(r), y = byte_reader_u8(r);
    if (r->failed) return;
    // Exponents above the largest legal block (64 x 64) are the codec's to refuse.
    *min_log2 = std::min(*min_log2, std::max(4, std::min(12, x + y + 4)));
}

// Reads the marker segments from r's position until the marker stop (SOT or
// SOD), noting coding styles; false when a segment does not fit.
bool scan_segments(ByteReader *r, uint16_t stop, const J2kShape &shape, int32_t *min_log2)
{
    while (byte_reader_has(r, 2)) {
        const uint16_t marker = byte_reader_u16be(r);
        if (marker == stop) return true;
        if ((marker >> 8) != 0xFF || !byte_reader_has(r, 2)) return false;
        const size_t at = r->pos;
        const uint16_t segment = byte_reader_u16be(r);
        if (segment < 2 || !byte_reader_has(r, segment - 2u)) return false;
        if (marker == kCOD || marker == kCOC) note_code_blocks(r, marker, shape, min_log2);
        byte_reader_seek(r, at + segment);
    }
    return false;
}

// Hops from tile part to tile part by their lengths, noting the coding styles
// of their headers; stops at the end of the stream or at anything else.
void scan_tile_parts(ByteReader *r, const J2kShape &shape, int32_t *min_log2)
{
    while (byte_reader_has(r, 12)) {
        const size_t start = r->pos;
        if (byte_reader_u16be(r) != kSOT) return;
        byte_reader_skip(r, 4);  // length, tile index
        const uint32_t part_length = byte_reader_u32be(r);
        byte_reader_skip(r, 2);  // part index, part count
        if (!scan_segments(r, kSOD, shape, min_log2)) return;
        if (part_length < 14 || part_length > r->size - start) return;  // 0: the last part runs to the end
        byte_reader_seek(r, start + part_length);
    }
}

}  // namespace

bool j2kimg_read_boxes(const uint8_t *data, size_t length, Jp2Boxes *boxes)
{
    *boxes = Jp2Boxes();
    if (!data || length < sizeof kJp2Signature || memcmp(data, kJp2Signature, sizeof kJp2Signature) != 0)
        return false;
    ByteReader r = byte_reader_make(data, length);
    byte_reader_seek(&r, sizeof kJp2Signature);
    Box box;
    while (r.pos < length && next_box(&r, length, &box)) {
        if (!strcmp(box.type, "jp2h")) {
            boxes->has_header = true;
            ByteReader inner = byte_reader_make(data, box.end);
            byte_reader_seek(&inner, box.contents);
            read_header_boxes(&inner, box.end, boxes);
        } else if (!strcmp(box.type, "jp2c")) {
            boxes->codestream = (int64_t)box.contents;
            break;
        }
        byte_reader_seek(&r, box.end);
    }
    return true;
}

bool j2kimg_read_shape(const uint8_t *data, size_t length, J2kShape *shape)
{
    *shape = J2kShape();
    ByteReader r = byte_reader_make(data, length);
    if (!data || byte_reader_u16be(&r) != kSOC || byte_reader_u16be(&r) != kSIZ) return false;
    const uint16_t segment = byte_reader_u16be(&r);
    byte_reader_skip(&r, 2);  // capabilities
    int64_t v[8];             // Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz
    for (int64_t &x : v) x = byte_reader_u32be(&r);
    const int32_t components = byte_reader_u16be(&r);
    if (r.failed || components < 1 || segment != 38 + 3 * components || !byte_reader_has_items(&r, components, 3))
        return false;
    const int64_t x1 = v[0], y1 = v[1], x0 = v[2], y0 = v[3], tile_w = v[4], tile_h = v[5], tile_x0 = v[6],
                  tile_y0 = v[7];
    if (x1 <= x0 || y1 <= y0 || tile_w < 1 || tile_h < 1 || tile_x0 > x0 || tile_y0 > y0) return false;
    shape->width = x1 - x0;
    shape->height = y1 - y0;
    shape->tiles = times(ceil_div(x1 - tile_x0, tile_w), ceil_div(y1 - tile_y0, tile_h));
    shape->components = components;
    for (int32_t c = 0; c < components; c++) {
        byte_reader_skip(&r, 1);  // depth and sign
        const int64_t dx = byte_reader_u8(&r), dy = byte_reader_u8(&r);
        if (dx < 1 || dy < 1) return false;
        const int64_t n = times(ceil_div(x1, dx) - ceil_div(x0, dx), ceil_div(y1, dy) - ceil_div(y0, dy));
        shape->samples = n > INT64_MAX - shape->samples ? INT64_MAX : shape->samples + n;
    }
    // The coding styles: their code-block sizes set the count of code-block
    // records. Beyond the tile limit the stream is refused anyway.
    int32_t min_log2 = shape->min_code_block_log2;
    if (shape->tiles <= kJ2kMaxTiles && scan_segments(&r, kSOT, *shape, &min_log2)) {
        byte_reader_seek(&r, r.pos - 2);
        scan_tile_parts(&r, *shape, &min_log2);
    }
    shape->min_code_block_log2 = min_log2;
    return true;
}

int64_t j2kimg_decode_bytes(const J2kShape &shape)
{
    // In floating point: the counts of a hostile header may be near 2^64.
    const double samples = (double)shape.samples, tiles = (double)shape.tiles;
    const double code_blocks = samples / (double)(int64_t(1) << shape.min_code_block_log2);
    const double bytes = samples * kJ2kBytesPerSample + code_blocks * kJ2kBytesPerCodeBlock + tiles * kJ2kBytesPerTile +
                         tiles * shape.components * kJ2kBytesPerTileComponent +
                         (double)shape.width * (double)shape.height * 4.0;
    return bytes >= 9e18 ? INT64_MAX : (int64_t)bytes;
}

const char *j2kimg_refusal(const J2kShape &shape, char *reason, size_t size)
{
    const long long w = shape.width, h = shape.height;
    if (w > kJ2kMaxSide || h > kJ2kMaxSide) {
        snprintf(reason, size, "%lld x %lld pixels, wider or taller than %d", w, h, (int)kJ2kMaxSide);
    } else if (w * h > kJ2kMaxPixels) {
        snprintf(reason, size, "%lld x %lld pixels, more than %lld", w, h, (long long)kJ2kMaxPixels);
    } else if (shape.tiles > kJ2kMaxTiles) {
        snprintf(reason, size, "%lld tiles, more than %lld", (long long)shape.tiles, (long long)kJ2kMaxTiles);
    } else if (j2kimg_decode_bytes(shape) > kJ2kMaxDecodeBytes) {
        snprintf(reason, size, "about %lld MB to decode, more than %lld MB", (long long)(j2kimg_decode_bytes(shape) >> 20),
                 (long long)(kJ2kMaxDecodeBytes >> 20));
    } else {
        return nullptr;
    }
    return reason;
}
