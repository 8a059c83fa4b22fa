// What a JPEG 2000 file asks of the decoder, read from its headers before any
// decoding: the JP2 boxes around a code stream (where the stream lies, which
// colour space and palette they declare) and the code stream's size, tiling,
// components and code-block sizes, from which the decoder's memory is
// estimated and held to the limits below.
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

// The decoder's memory per unit, measured on the codec: every sample is held
// as a 32-bit value in the picture and in the tile being decoded; every code
// block, every tile and every tile component has its record.
constexpr int64_t kJ2kBytesPerSample = 8;
constexpr int64_t kJ2kBytesPerCodeBlock = 512;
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
// markers (COD, COC) of its main header and of every tile-part header.
struct J2kShape {
    int64_t width = 0, height = 0;  // of the image area
    int64_t tiles = 0;
    int32_t components = 0;
    int64_t samples = 0;            // over all components, after sub-sampling
    int32_t min_code_block_log2 = 12;  // log2 of the smallest code-block area named (at most 64 x 64)
};

// False when the data does not start with SOC and a SIZ marker that holds
// together (the code stream is damaged).
bool j2kimg_read_shape(const uint8_t *data, size_t length, J2kShape *shape);

// The decoder's memory for a picture of that shape, in bytes.
int64_t j2kimg_decode_bytes(const J2kShape &shape);

// Null when a picture of this shape may be decoded; else the reason it is
// refused, written into reason.
const char *j2kimg_refusal(const J2kShape &shape, char *reason, size_t size);
