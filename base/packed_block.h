// Packed blocks: a buffer compressed with the engine's DEFLATE coder after an
// optional reversible delta filter that turns slowly changing data (vertex
// positions, colours, 16-bit samples) into small differences.
#pragma once
#include <cstdint>

// Filters: 0 none; 1 two byte planes with a delta over 2 bytes (unpack only);
// 2 delta over 1 byte; 3 delta over 4 bytes; 4 delta over 3 bytes.
struct PackedBlock {
    int32_t filter = 0;
    int32_t compressed_length = 0;  // bytes of compressed data
    int32_t raw_size = 0;           // bytes after unpacking
    uint8_t *data = nullptr;        // one raw DEFLATE stream, malloc'd
};

// Returns a new malloc'd buffer of raw_size bytes (at least one byte is
// allocated) holding the inflated data with its filter undone; the block is not
// changed. *ok (when given) is false when the data is damaged: the buffer then
// holds what could be unpacked and zeros after it. Returns null (and *ok false)
// for a block that cannot be unpacked at all: negative sizes, an unknown
// filter, or a raw size that its compressed length could never produce.
uint8_t *pack_unpack_block(const PackedBlock *block, bool *ok = nullptr);

// Filter and compress size bytes; the new block (and its data) belong to the caller.
PackedBlock *pack_block_delta1(const uint8_t *data, int32_t size);  // filter 2
PackedBlock *pack_block_delta4(const uint8_t *data, int32_t size);  // filter 3
PackedBlock *pack_block_delta3(const uint8_t *data, int32_t size);  // filter 4

// Releases the block's data, then the record.
void pack_block_free(PackedBlock *block);

// The filters in place on a buffer: stored form from raw bytes, and back.
// Filter 1 has only the way back (nothing writes it).
void pack_filter_apply(int filter, const uint8_t *raw, uint8_t *stored, int32_t size);
void pack_filter_undo(int filter, const uint8_t *stored, uint8_t *raw, int32_t size);
