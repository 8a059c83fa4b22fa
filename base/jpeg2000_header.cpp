#include "base/jpeg2000_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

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

// ---------------------------------------------------------------------------
// Coding styles and the layout they ask for
// ---------------------------------------------------------------------------

constexpr int kMaxResolutions = 33;  // the codec takes at most 32 decomposition levels
constexpr int kDefaultPrecinctLog2 = 15;

// The most that the coding styles read ask of the decoder, by decomposition
// level (0: the full resolution): the smallest precinct and code-block sides
// named for that level, whether some component has detail bands there or its
// lowest resolution, and the most layers and levels.
struct Layout {
    bool any = false;
    int32_t layers = 1;
    int32_t levels = 0;                     // the most decomposition levels
    int32_t block_w = 10, block_h = 10;     // log2 of the smallest code-block sides
    int32_t precinct_w[kMaxResolutions];    // log2 of the smallest precinct sides
    int32_t precinct_h[kMaxResolutions];
    bool detail[kMaxResolutions];           // three detail bands at this level
    bool lowest[kMaxResolutions];           // a lowest resolution (one band) at this level

    Layout()
    {
        for (int l = 0; l < kMaxResolutions; l++) {
            precinct_w[l] = precinct_h[l] = kDefaultPrecinctLog2;
            detail[l] = lowest[l] = false;
        }
    }
};

// Notes the coding style of a COD or COC segment; r stands at the start of
// its contents (after the length).
void note_coding_style(ByteReader *r, uint16_t marker, const J2kShape &shape, Layout *layout)
{
    int32_t layers = 0;
    uint8_t style;
    if (marker == kCOD) {
        style = byte_reader_u8(r);
        byte_reader_skip(r, 1);  // progression order
        layers = byte_reader_u16be(r);
        byte_reader_skip(r, 1);  // multiple-component transform
    } else {
        byte_reader_skip(r, shape.components < 257 ? 1 : 2);  // the component
        style = byte_reader_u8(r);
    }
    // Counts beyond the codec's own limits are the codec's to refuse.
    const int32_t levels = std::min<int32_t>(byte_reader_u8(r), kMaxResolutions - 1);
    const int32_t block_w = std::min(10, byte_reader_u8(r) + 2), block_h = std::min(10, byte_reader_u8(r) + 2);
    byte_reader_skip(r, 2);  // code-block style, wavelet
    uint8_t precincts[kMaxResolutions];
    for (int32_t i = 0; i <= levels; i++)
        precincts[i] = (style & 1) ? byte_reader_u8(r) : (uint8_t)(kDefaultPrecinctLog2 * 0x11);
    if (r->failed) return;
    layout->any = true;
    layout->layers = std::max(layout->layers, layers);
    layout->levels = std::max(layout->levels, levels);
    layout->block_w = std::min(layout->block_w, block_w);
    layout->block_h = std::min(layout->block_h, block_h);
    // Resolution i of the segment lies at decomposition level levels - i.
    for (int32_t i = 0; i <= levels; i++) {
        const int32_t level = levels - i;
        layout->precinct_w[level] = std::min<int32_t>(layout->precinct_w[level], precincts[i] & 15);
        layout->precinct_h[level] = std::min<int32_t>(layout->precinct_h[level], precincts[i] >> 4);
        (i == 0 ? layout->lowest : layout->detail)[level] = true;
    }
}

// Reads the marker segments from r's position until the marker stop (SOT or
// SOD), noting coding styles; false when a segment does not fit.
bool scan_segments(ByteReader *r, uint16_t stop, const J2kShape &shape, Layout *layout)
{
    while (byte_reader_has(r, 2)) {
        const uint16_t marker = byte_reader_u16be(r);
        if (marker == stop) return true;
        if ((marker >> 8) != 0xFF || !byte_reader_has(r, 2)) return false;
        const size_t at = r->pos;
        const uint16_t segment = byte_reader_u16be(r);
        if (segment < 2 || !byte_reader_has(r, segment - 2u)) return false;
        if (marker == kCOD || marker == kCOC) {
            ByteReader contents = byte_reader_make(r->data, at + segment);
            byte_reader_seek(&contents, r->pos);
            note_coding_style(&contents, marker, shape, layout);
        }
        byte_reader_seek(r, at + segment);
    }
    return false;
}

// Hops from tile part to tile part by their lengths, noting the coding styles
// of their headers; stops at the end of the stream or at anything else.
void scan_tile_parts(ByteReader *r, const J2kShape &shape, Layout *layout)
{
    while (byte_reader_has(r, 12)) {
        const size_t start = r->pos;
        if (byte_reader_u16be(r) != kSOT) return;
        byte_reader_skip(r, 4);  // length, tile index
        const uint32_t part_length = byte_reader_u32be(r);
        byte_reader_skip(r, 2);  // part index, part count
        if (!scan_segments(r, kSOD, shape, layout)) return;
        if (part_length < 14 || part_length > r->size - start) return;  // 0: the last part runs to the end
        byte_reader_seek(r, start + part_length);
    }
}

// a / 2^s rounded up and down, for the negative values of the high bands' origins too.
int64_t ceil_shift(int64_t a, int s)
{
    return a >= 0 ? (a + (int64_t(1) << s) - 1) >> s : -((-a) >> s);
}

int64_t floor_shift(int64_t a, int s)
{
    return a >= 0 ? a >> s : -ceil_shift(-a, s);
}

// Cells of side 2^s that the span [a0, a1) touches.
int64_t cells(int64_t a0, int64_t a1, int s)
{
    return a0 >= a1 ? 0 : ceil_shift(a1, s) - floor_shift(a0, s);
}

// The tiling of the image along one axis.
struct Axis {
    int64_t image0, image1;  // the image area
    int64_t tile0, tile;     // the tile grid's origin and step
    int64_t tiles;
};

// Along one axis of one component at one decomposition level, summed over
// the tiles: the precincts of the resolution (and the most in one tile), and
// the code blocks of its lowest band, of its low-pass and of its high-pass
// detail bands.
struct AxisCount {
    double precincts = 0, blocks_lowest = 0, blocks_low = 0, blocks_high = 0;
    int64_t most_precincts = 0;
};

AxisCount count_axis(const Axis &axis, int64_t sub, int level, int precinct, int block)
{
    AxisCount n;
    // Bands of a detail resolution take half the resolution's precinct side.
    const int lowest_block = std::min(block, precinct), detail_block = std::min(block, std::max(precinct - 1, 0));
    for (int64_t i = 0; i < axis.tiles; i++) {
        const int64_t t0 = std::max(axis.tile0 + i * axis.tile, axis.image0);
        const int64_t t1 = std::min(axis.tile0 + (i + 1) * axis.tile, axis.image1);
        if (t1 <= t0) continue;
        const int64_t c0 = ceil_div(t0, sub), c1 = ceil_div(t1, sub);  // the tile component
        const int64_t r0 = ceil_shift(c0, level), r1 = ceil_shift(c1, level);
        const int64_t precincts = cells(r0, r1, precinct);
        n.precincts += (double)precincts;
        n.most_precincts = std::max(n.most_precincts, precincts);
        n.blocks_lowest += (double)cells(r0, r1, lowest_block);
        n.blocks_low += (double)cells(ceil_shift(c0, level + 1), ceil_shift(c1, level + 1), detail_block);
        const int64_t half = int64_t(1) << level;
        n.blocks_high += (double)cells(ceil_shift(c0 - half, level + 1), ceil_shift(c1 - half, level + 1), detail_block);
    }
    return n;
}

// Precincts, code blocks and packets of every tile of one component; the
// most precincts of a resolution of one tile in *most.
struct LayoutCount {
    double precincts = 0, code_blocks = 0, positions = 0;
    double most = 0;
};

LayoutCount count_component(const Axis &x, const Axis &y, int64_t dx, int64_t dy, const Layout &layout)
{
    LayoutCount n;
    for (int level = 0; level <= layout.levels; level++) {
        if (!layout.detail[level] && !layout.lowest[level]) continue;
        const AxisCount cx = count_axis(x, dx, level, layout.precinct_w[level], layout.block_w);
        const AxisCount cy = count_axis(y, dy, level, layout.precinct_h[level], layout.block_h);
        const double positions = cx.precincts * cy.precincts;
        n.positions += positions;
        n.most = std::max(n.most, (double)cx.most_precincts * (double)cy.most_precincts);
        if (layout.detail[level]) {
            n.precincts += 3 * positions;
            n.code_blocks += cx.blocks_high * cy.blocks_low + cx.blocks_low * cy.blocks_high + cx.blocks_high * cy.blocks_high;
        }
        if (layout.lowest[level]) {
            n.precincts += positions;
            n.code_blocks += cx.blocks_lowest * cy.blocks_lowest;
        }
    }
    return n;
}

int64_t saturated(double v)
{
    return v >= 9e18 ? INT64_MAX : (int64_t)v;
}

// Counts the layout over every component; components of one sub-sampling
// count alike. siz: Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz.
void count_layout(const int64_t siz[8], const std::vector<uint16_t> &sub_sampling, const Layout &read,
                  J2kShape *shape)
{
    // Without a coding style the codec refuses the stream; counted as one
    // resolution in the largest precincts.
    Layout layout = read;
    if (!layout.any) {
        layout.lowest[0] = true;
        layout.block_w = layout.block_h = 6;
    }
    const Axis x{siz[2], siz[0], siz[6], siz[4], ceil_div(siz[0] - siz[6], siz[4])};
    const Axis y{siz[3], siz[1], siz[7], siz[5], ceil_div(siz[1] - siz[7], siz[5])};
    std::map<uint16_t, LayoutCount> counted;
    double precincts = 0, code_blocks = 0, positions = 0, most = 0;
    for (uint16_t sub : sub_sampling) {
        auto found = counted.find(sub);
        if (found == counted.end())
            found = counted.emplace(sub, count_component(x, y, sub >> 8, sub & 255, layout)).first;
        const LayoutCount &n = found->second;
        precincts += n.precincts;
        code_blocks += n.code_blocks;
        positions += n.positions;
        most = std::max(most, n.most);
    }
    shape->precincts = saturated(precincts);
    shape->code_blocks = saturated(code_blocks);
    shape->packets = saturated(positions * layout.layers);
    // The walk's table: a mark per layer (and one more), resolution, component
    // and precinct of the resolution with the most.
    shape->packet_marks = saturated((layout.layers + 1.0) * (layout.levels + 1.0) * (double)sub_sampling.size() * most);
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
    std::vector<uint16_t> sub_sampling((size_t)components);
    for (int32_t c = 0; c < components; c++) {
        byte_reader_skip(&r, 1);  // depth and sign
        const int64_t dx = byte_reader_u8(&r), dy = byte_reader_u8(&r);
        if (dx < 1 || dy < 1) return false;
        sub_sampling[(size_t)c] = (uint16_t)(dx << 8 | dy);
        const int64_t n = times(ceil_div(x1, dx) - ceil_div(x0, dx), ceil_div(y1, dy) - ceil_div(y0, dy));
        shape->samples = n > INT64_MAX - shape->samples ? INT64_MAX : shape->samples + n;
    }
    // The coding styles. Beyond the tile limits the stream is refused anyway,
    // and the layout is not counted.
    Layout layout;
    if (shape->tiles <= kJ2kMaxTiles && shape->tiles * components <= kJ2kMaxDecodeBytes / kJ2kBytesPerTileComponent) {
        if (scan_segments(&r, kSOT, *shape, &layout)) {
            byte_reader_seek(&r, r.pos - 2);
            scan_tile_parts(&r, *shape, &layout);
        }
        count_layout(v, sub_sampling, layout, shape);
    }
    return true;
}

int64_t j2kimg_decode_bytes(const J2kShape &shape)
{
    // In floating point: the counts of a hostile header may be near 2^64.
    const double tiles = (double)shape.tiles;
    const double bytes = (double)shape.samples * kJ2kBytesPerSample + (double)shape.code_blocks * kJ2kBytesPerCodeBlock +
                         (double)shape.precincts * kJ2kBytesPerPrecinct +
                         (double)shape.packet_marks * kJ2kBytesPerPacketMark + tiles * kJ2kBytesPerTile +
                         tiles * shape.components * kJ2kBytesPerTileComponent +
                         (double)shape.width * (double)shape.height * 4.0;
    return saturated(bytes);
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
    } else if (shape.packets > kJ2kMaxPackets) {
        snprintf(reason, size, "%lld packets, more than %lld", (long long)shape.packets, (long long)kJ2kMaxPackets);
    } else if (j2kimg_decode_bytes(shape) > kJ2kMaxDecodeBytes) {
        snprintf(reason, size, "about %lld MB to decode, more than %lld MB", (long long)(j2kimg_decode_bytes(shape) >> 20),
                 (long long)(kJ2kMaxDecodeBytes >> 20));
    } else {
        return nullptr;
    }
    return reason;
}
