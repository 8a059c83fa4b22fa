// What a JPEG 2000 file asks of the decoder, read from its headers before any
// decoding: the JP2 boxes around a code stream (where the stream lies, which
// colour space and palette they declare) and the code stream's size, tiling,
// components, layers and the precincts and code blocks of its coding styles,
// from which the decoder's memory and work are estimated and held to the
// limits below.
#pragma once
#include <cstddef>
#include <cstdint>

// Limits on the pictures the decoder is asked for. A picture beyond one of
// them is refused before decoding: the codec allocates its tile records while
// it reads the main header and its sample buffers before it checks any data,
// so a file of a few hundred bytes could otherwise ask for gigabytes.
constexpr int32_t kJ2kMaxSide = 16384;              // width and height, in pixels
constexpr int64_t kJ2kMaxPixels = int64_t(1) << 26;  // width x height
constexpr int64_t kJ2kMaxTiles = 4096;
constexpr int64_t kJ2kMaxDecodeBytes = int64_t(768) << 20;
// The codec walks every packet (a layer of one precinct of one resolution of
// one component) even where the stream holds no data for it: 65535 layers of
// a few thousand precincts took a 110-byte file half a minute.
constexpr int64_t kJ2kMaxPackets = int64_t(1) << 22;

// The decoder's memory per unit, measured on the codec: every sample is held
// as a 32-bit value in the picture and in the tile being decoded; every code
// block, every precinct of every band (with its two tag trees), every tile
// and every tile component has its record; and the packet walk keeps two
// bytes per layer, resolution, component and precinct of the largest
// resolution of a tile.
constexpr int64_t kJ2kBytesPerSample = 8;
constexpr int64_t kJ2kBytesPerCodeBlock = 512;
constexpr int64_t kJ2kBytesPerPrecinct = 256;
constexpr int64_t kJ2kBytesPerPacketMark = 2;
constexpr int64_t kJ2kBytesPerTile = 10 * 1024;
constexpr int64_t kJ2kBytesPerTileComponent = 2 * 1024;

// The JP2 boxes of a file that starts with the JP2 signature box.
struct Jp2Boxes {
    bool has_header = false;       // a 'jp2h' box
    int64_t codestream = -1;       // offset of the first 'jp2c' box's contents
    uint32_t enumerated_colour = 0;  // EnumCS of the first 'colr' box of method 1; 0 without one
    bool has_palette = false;      // 'pclr'
    bool has_component_map = false;  // 'cmap'
};

// False when the data does not start with the JP2 signature box; the walk
// stops at the first box that does not fit, keeping what it found before.
bool j2kimg_read_boxes(const uint8_t *data, size_t length, Jp2Boxes *boxes);

// The shape of a code stream, from its SIZ marker and the coding-style
// markers (COD, COC) of its main header and of every tile-part header. The
// layout counts take, at every resolution, the smallest precincts and code
// blocks that any coding style names, for every component and tile, so they
// are never below what the codec lays out.
struct J2kShape {
    int64_t width = 0, height = 0;  // of the image area
    int64_t tiles = 0;
    int32_t components = 0;
    int64_t samples = 0;            // over all components, after sub-sampling
    int64_t precincts = 0;          // precinct records: of every band of every resolution
    int64_t code_blocks = 0;
    int64_t packets = 0;            // layers x precincts of every resolution
    int64_t packet_marks = 0;       // the packet walk's table for one tile, in entries
};

// False when the data does not start with SOC and a SIZ marker that holds
// together (the code stream is damaged).
bool j2kimg_read_shape(const uint8_t *data, size_t length, J2kShape *shape);

// The decoder's memory for a picture of that shape, in bytes.
int64_t j2kimg_decode_bytes(const J2kShape &shape);

// Null when a picture of this shape may be decoded; else the reason it is
// refused, written into reason.
const char *j2kimg_refusal(const J2kShape &shape, char *reason, size_t size);
