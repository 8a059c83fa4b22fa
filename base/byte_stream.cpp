/*
 * Collects output in a chain of allocated blocks and joins them on request. The typed writers all
 * end in bstream_write, which fills the last block and adds others as needed. bstream_length and
 * bstream_flatten count on every block but the last being full. The stream owns the block data,
 * the packed block and the flattened buffer until bstream_free.
 */
#include "base/byte_stream.h"

#include <cstdlib>
#include <cstring>

// Call it only while the stream is empty or its current block is full; a partly filled block left
// behind would make the length and the flattened offsets wrong.
ListNode<ByteStreamBlock> *bstream_add_block(ByteStream *stream)
{
    ByteStreamBlock block{(uint8_t *)malloc(kByteStreamBlockSize), 0};
    return list_append(&stream->blocks, block);
}

// Fills the current block and continues in new blocks, so a write of any size
// keeps every block but the last one full.
void bstream_write(ByteStream *stream, const void *source, size_t n)
{
    const uint8_t *src = (const uint8_t *)source;
    if (!stream->blocks.last) bstream_add_block(stream);
    while (n > 0) {
        ByteStreamBlock *block = &stream->blocks.last->value;
        size_t room = (size_t)(kByteStreamBlockSize - block->used);
        // Writing 5000 bytes to an empty stream puts 4096 in the first block, finds no room, and
        // puts the other 904 in a second.
        if (room == 0) {
            bstream_add_block(stream);
            continue;
        }
        size_t k = n < room ? n : room;
        memcpy(block->data + block->used, src, k);
        block->used += (int32_t)k;
        src += k;
        n -= k;
        // A block filled to its end stays current; the next write opens a new one.
    }
}

static void write_le(ByteStream *stream, uint32_t value, int bytes)
{
    // Lowest byte first, with higher bits dropped: 0x12345 written as 2 bytes gives 45 23.
    for (int i = 0; i < bytes; i++) stream->scratch[i] = (uint8_t)(value >> (8 * i));
    bstream_write(stream, stream->scratch, (size_t)bytes);
}

void bstream_write_byte(ByteStream *stream, uint32_t value) { write_le(stream, value, 1); }
void bstream_write_u16(ByteStream *stream, uint32_t value) { write_le(stream, value, 2); }
// Writes the same bytes as bstream_write_u16, as bstream_write_u32_b does for bstream_write_u32.
void bstream_write_u16_b(ByteStream *stream, uint32_t value) { write_le(stream, value, 2); }
void bstream_write_u24(ByteStream *stream, uint32_t value) { write_le(stream, value, 3); }
void bstream_write_u32(ByteStream *stream, uint32_t value) { write_le(stream, value, 4); }
void bstream_write_u32_b(ByteStream *stream, uint32_t value) { write_le(stream, value, 4); }

void bstream_write_float(ByteStream *stream, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    write_le(stream, bits, 4);
}

void bstream_write_cstring(ByteStream *stream, const char *text)
{
    bstream_write(stream, text, strlen(text) + 1);
}

size_t bstream_length(const ByteStream *stream)
{
    if (!stream->blocks.last) return 0;
    // For 5000 bytes in two blocks this is 1 * 4096 + 904.
    return (size_t)(stream->blocks.count - 1) * kByteStreamBlockSize + (size_t)stream->blocks.last->value.used;
}

uint8_t *bstream_flatten(ByteStream *stream)
{
    // Ends the life of the pointer an earlier flatten returned.
    free(stream->flattened);
    size_t length = bstream_length(stream);
    // Asks for at least 1 byte, because malloc(0) may return null.
    stream->flattened = (uint8_t *)malloc(length ? length : 1);
    size_t at = 0;
    for (ListNode<ByteStreamBlock> *node = stream->blocks.first; node; node = node->next) {
        memcpy(stream->flattened + at, node->value.data, (size_t)node->value.used);
        // A full block's step is right even though used may be smaller, since only the last block
        // can be partly filled and nothing is copied after it.
        at += kByteStreamBlockSize;
    }
    return stream->flattened;
}

static void release_block(ByteStreamBlock *block) { free(block->data); }

void bstream_free(ByteStream *stream)
{
    list_clear(&stream->blocks, release_block);
    pack_block_free(stream->packed);
    // Cleared, like flattened below, so that a later free or reset does not release the same
    // memory twice.
    stream->packed = nullptr;
    free(stream->flattened);
    stream->flattened = nullptr;
}

void bstream_reset(ByteStream *stream)
{
    bstream_free(stream);
    bstream_add_block(stream);
}

// The caller needs its own copies of the data pointers beforehand, as the nodes hold the stream's
// only ones. The packed block and flattened buffer stay.
void bstream_block_list_clear(ByteStream *stream) { list_clear(&stream->blocks); }
