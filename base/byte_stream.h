// Byte stream: binary output of unknown final length collected in a chain of
// 4096-byte blocks, written little-endian byte by byte and copied into one
// contiguous buffer when done (flatten). Nothing written is moved before that.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.h"
#include "base/packed_block.h"

constexpr int32_t kByteStreamBlockSize = 4096;

struct ByteStreamBlock {
    uint8_t *data;  // kByteStreamBlockSize bytes
    int32_t used;   // bytes filled
};

struct ByteStream {
    List<ByteStreamBlock> blocks;     // in writing order; the last one is the current block
    PackedBlock *packed = nullptr;    // attached packed form, released with the stream
    uint8_t *flattened = nullptr;     // result of the last flatten, owned by the stream
    uint8_t scratch[4] = {0, 0, 0, 0};
};

// Appends a new empty block, which becomes the current block.
ListNode<ByteStreamBlock> *bstream_add_block(ByteStream *stream);
void bstream_write(ByteStream *stream, const void *source, size_t n);
void bstream_write_byte(ByteStream *stream, uint32_t value);
void bstream_write_u16(ByteStream *stream, uint32_t value);
void bstream_write_u16_b(ByteStream *stream, uint32_t value);
void bstream_write_u24(ByteStream *stream, uint32_t value);
void bstream_write_u32(ByteStream *stream, uint32_t value);
void bstream_write_u32_b(ByteStream *stream, uint32_t value);
void bstream_write_float(ByteStream *stream, float value);  // its 32-bit pattern
// Writes the text and its terminating zero byte.
void bstream_write_cstring(ByteStream *stream, const char *text);
// Number of bytes written so far (the length flatten gives).
size_t bstream_length(const ByteStream *stream);
// Copies every block into one buffer, kept by the stream (replacing the last one).
uint8_t *bstream_flatten(ByteStream *stream);
// Releases the blocks, the attached packed block and the flattened buffer.
void bstream_free(ByteStream *stream);
// Free, then one empty block: ready for writing.
void bstream_reset(ByteStream *stream);
// Releases the block nodes only (not their data) and empties the list.
void bstream_block_list_clear(ByteStream *stream);
