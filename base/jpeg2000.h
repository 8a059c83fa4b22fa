// JPEG 2000 images through OpenJPEG: code streams found in memory or in
// length-prefixed chunks of an open file are decoded into an ImageBuffer, and
// an ImageBuffer is encoded with the engine's fixed coding parameters when a
// scene file stores a texture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/image_buffer.h"

// Alpha of mode 6 of j2kimg_decode_file; the image loader sets it to image_alpha.
extern uint8_t j2kimg_alpha_value;

// Every block allocated during one codec call is recorded here and released
// together when the call ends.
constexpr int32_t kJ2kAllocCapacity = 65536;
struct J2kAllocTable {
    void *blocks[kJ2kAllocCapacity];
    size_t sizes[kJ2kAllocCapacity];
    int32_t count;
};

J2kAllocTable *j2kimg_alloc_begin();
// Null when out of memory or when the table is full.
void *j2kimg_alloc(J2kAllocTable *table, size_t size);
void *j2kimg_alloc_zeroed(J2kAllocTable *table, size_t count, size_t size);
// A recorded block moves to a new block of new_size holding its first bytes;
// any other pointer gets a new recorded block.
void *j2kimg_realloc(J2kAllocTable *table, void *block, size_t new_size);
// Releases every recorded block, then the table.
void j2kimg_alloc_free_all(J2kAllocTable *table);

// Offset of the first code stream (FF 4F FF 51) in the data, or -1.
int64_t j2kimg_find_codestream(const uint8_t *data, size_t length);

// Decode the first code stream found. On failure the image is left untouched
// and the result is false. 1 component gives a grey image; 2 grey and alpha,
// 3 RGB with alpha 255 and 4 RGBA, in 4 bytes per pixel. Signed samples are
// moved up by half their range and depths other than 8 bits scaled to bytes.
// Data that starts with the JP2 signature is decoded with its JP2 header
// boxes: a palette is applied and sYCC colours become RGB; CMYK, e-sYCC and
// CIELab pictures are refused. A picture beyond the limits of
// base/jpeg2000_header.h is refused before decoding. Refusals are logged.
// Once the program is asked to end (platform/quit_request.h) the codec's
// next read of the stream fails and so does the decoding, without a word.
bool j2kimg_decode_memory(size_t length, const uint8_t *data, ImageBuffer *image);
// Reads a uint32 length (little-endian) and that many bytes from the file's
// position and decodes them; the file is left after the chunk (or at its end
// when the chunk is cut short).
bool j2kimg_read_file_chunk(FILE *file, ImageBuffer *image);
// Decodes a .jp2 or .j2k file; three-component pixels get their alpha by mode
// (0: 255; 1: 0 for near-black; 3: 128; 4: 70; 5: 150; 6: j2kimg_alpha_value;
// 7: 0 for pure black; others 255). A file that does not decode is reported
// in one message naming it and the cause.
bool j2kimg_decode_file(const char *path, ImageBuffer *image, int alpha_mode);

// Encodes the image into a malloc'd code stream (null on failure). The single
// quality layer aims at height x width x quality x 3 / 100 bytes; at or above
// the raw size the coding is lossless.
uint8_t *j2kimg_encode(const ImageBuffer *image, int quality, size_t *length);
// Encodes the image and writes a uint32 length (little-endian) and the code
// stream at the file's position. Returns 0 on success, 1 on failure (nothing
// written).
int j2kimg_encode_to_file(FILE *file, const ImageBuffer *image, int quality);
