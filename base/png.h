// The engine's own PNG reader (8-bit grey, grey + alpha, RGB, palette and RGBA,
// not interlaced) and writer (8-bit RGB screenshots), over its DEFLATE coder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/image_alpha.h"
#include "base/image_buffer.h"


// The largest image the readers accept: a side of at most kPngMaxSide pixels and
// at most kPngMaxPixels pixels in all.
constexpr int32_t kPngMaxSide = 16384;
constexpr int64_t kPngMaxPixels = (int64_t)1 << 26;

// Alpha mode of png_read_file that keeps a palette image's indexes.
constexpr int kPngKeepIndexes = 88;

// CRC-32 of the PNG chunks (reflected polynomial 0xEDB88320).
void png_crc_table_init();
uint32_t png_crc32(const uint8_t *data, size_t length);

// Decodes a PNG of length bytes. Returns true when the whole image decoded.
// When the header is unusable (a first chunk other than IHDR, bad IHDR CRC, a
// compression or filter method other than 0, unsupported format, size out of
// range, no palette for a palette image) the image is left untouched. When the
// header is good but the rest is damaged (a dropped IDAT, a chunk type that is
// not four letters, a bad stream, a row filter type above 4, palette indexes
// beyond the palette) the image still receives what decoded, the rest zero,
// and the result is false. The caller frees image->pixels.
bool png_read_memory(const uint8_t *data, size_t length, ImageBuffer *image);

// Decodes a PNG file; RGB pixels get their alpha by mode (0: 255; 1: 0 for
// near-black, else image_alpha; 2: from the brightness; 3: 128; 4: 70; 5: 150;
// 6: image_alpha; 7: magenta keyed out; others 255). Mode 88 keeps a palette
// image's indexes, one byte per pixel at the start of the pixel buffer.
bool png_read_file(const char *path, ImageBuffer *image, int alpha_mode);

// Encodes the image (4 bytes per pixel, or grey) as an 8-bit RGB PNG, or RGBA
// with_alpha (a grey image gets alpha 255), in one IDAT. False for an empty or
// oversized image.
bool png_encode(const ImageBuffer *image, bool with_alpha, std::vector<uint8_t> *file);
// Writes the image as an 8-bit RGB PNG. False when the file cannot be written.
bool png_write_rgb(const char *path, const ImageBuffer *image);
