/*
 * Turns a packed text file into an in-memory text stream. The path version loads the file and
 * hands its bytes to the bytes version, which empties the stream, checks the 12-byte header and
 * picks an unpacker by the third magic letter. Both unpackers return a malloc'd buffer with two
 * spare bytes, or null unless exactly raw_size bytes came out.
 */
#include "base/packed_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_reader.h"
#include "base/deflate.h"
#include "base/file_reader.h"
#include "base/packed_block.h"

namespace {

// The most text a DEFLATE stream can produce per packed byte.
constexpr uint64_t kMaxInflateRatio = 1032;

void empty_stream(TextStream *stream)
{
    stream->text = nullptr;
    stream->size = 0;
    stream->position = 0;
}

// Text of raw_size bytes followed by the LF and terminator every stream has.
char *unpack_zzz(const uint8_t *packed, size_t packed_size, uint32_t raw_size)
{
    char *text = (char *)malloc((size_t)raw_size + 2);
    if (!text) return nullptr;
    bool ok = false;
    size_t got = pack_inflate(packed, packed_size, (uint8_t *)text, raw_size, &ok);
    if (!ok || got != raw_size) {
        free(text);
        return nullptr;
    }
    return text;
}

char *unpack_zzw(const uint8_t *packed, size_t packed_size, uint32_t raw_size)
{
    PackedBlock block;
    block.filter = 1;
    block.compressed_length = (int32_t)packed_size;
    block.raw_size = (int32_t)raw_size;
    // The block only borrows the caller's bytes, so it must not go to pack_block_free; the cast is
    // sound because unpacking only reads them.
    block.data = const_cast<uint8_t *>(packed);
    bool ok = false;
    uint8_t *raw = pack_unpack_block(&block, &ok);
    if (!raw || !ok) {
        free(raw);
        return nullptr;
    }
    char *text = (char *)realloc(raw, (size_t)raw_size + 2);
    // A failed realloc leaves the old buffer allocated, so it is released here.
    if (!text) free(raw);
    return text;
}

}  // namespace

bool tstream_open_packed_bytes(TextStream *stream, const uint8_t *file, size_t length)
{
    empty_stream(stream);
    ByteReader header = byte_reader_make(file, length);
    uint8_t magic[4];
    byte_reader_read(&header, magic, sizeof magic);
    const uint32_t raw_size = byte_reader_u32(&header);
    // Held in 64 bits so that the ratio product below cannot wrap; 10 packed bytes allow at most
    // 10320 bytes of text.
    const uint64_t packed_size = byte_reader_u32(&header);
    char *text = nullptr;
    if (!header.failed && magic[3] == 0 && magic[0] == 'z' && magic[1] == 'z' && (magic[2] == 'z' || magic[2] == 'w')) {
        // Sizes from the header are checked against what the file can hold.
        if (packed_size <= byte_reader_left(&header) && raw_size <= INT32_MAX - 2 &&
            raw_size <= packed_size * kMaxInflateRatio) {
            const uint8_t *packed = byte_reader_current(&header);
            text = magic[2] == 'z' ? unpack_zzz(packed, (size_t)packed_size, raw_size)
                                   : unpack_zzw(packed, (size_t)packed_size, raw_size);
        }
    }
    if (!text) return false;
    // These fill the two spare bytes; size does not count them.
    text[raw_size] = '\n';
    text[raw_size + 1] = 0;
    stream->text = text;
    stream->size = (int32_t)raw_size;
    stream->position = 0;
    stream->line_start = 0;
    return true;
}

bool tstream_open_packed(TextStream *stream, const char *path)
{
    std::vector<uint8_t> file;
    if (!file_read_all(path, &file)) {
        empty_stream(stream);
        return false;
    }
    // The stream owns a separate buffer, so the file bytes may go on return.
    return tstream_open_packed_bytes(stream, file.data(), file.size());
}
