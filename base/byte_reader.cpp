/*
 * Reads numbers, raw bytes and text from memory it does not own, which must outlive the reader.
 * The number readers all go through byte_reader_read, which checks the bounds, moves the position
 * and supplies zeros on failure. A failed call leaves the position where it was, and from then on
 * byte_reader_has refuses even 0 bytes. Integers are assembled by shifts, so the host's byte order
 * does not matter.
 */
#include "base/byte_reader.h"

#include <cstring>

ByteReader byte_reader_make(const void *data, size_t size) {
    ByteReader r;
    r.data = static_cast<const uint8_t *>(data);
    // Null data counts as empty whatever size says, so a read of one byte or more fails before
    // touching the pointer.
    r.size = data ? size : 0;
    return r;
}

bool byte_reader_has(const ByteReader *r, size_t n) {
    // Compares with the rest instead of testing pos + n, which could wrap. With size 10 and pos 8,
    // n = 2 passes and n = 3 fails.
    return !r->failed && r->pos <= r->size && n <= r->size - r->pos;
}

bool byte_reader_has_items(const ByteReader *r, int64_t count, size_t item_size) {
    if (count < 0) return false;
    // Divides because the product could wrap: with a 32-bit size_t, 0x40000000 items of 8 bytes
    // would come to 0 and pass.
    if (item_size != 0 && uint64_t(count) > SIZE_MAX / item_size) return false;
    return byte_reader_has(r, size_t(count) * item_size);
}

size_t byte_reader_left(const ByteReader *r) { return r->pos < r->size ? r->size - r->pos : 0; }

// At the end of the data this points one past the last byte, so check byte_reader_has before
// reading through it.
const uint8_t *byte_reader_current(const ByteReader *r) { return r->data ? r->data + r->pos : nullptr; }

void byte_reader_read(ByteReader *r, void *out, size_t n) {
    if (!byte_reader_has(r, n)) {
        r->failed = true;
        if (n) std::memset(out, 0, n);
        return;
    }
    if (n) std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void byte_reader_skip(ByteReader *r, size_t n) {
    if (!byte_reader_has(r, n)) {
        r->failed = true;
        return;
    }
    r->pos += n;
}

void byte_reader_seek(ByteReader *r, size_t offset) {
    // An offset equal to size is accepted and leaves 0 bytes; seeking back does not revive a
    // failed reader.
    if (r->failed || offset > r->size) {
        r->failed = true;
        return;
    }
    r->pos = offset;
}

uint8_t byte_reader_u8(ByteReader *r) {
    uint8_t b = 0;
    byte_reader_read(r, &b, 1);
    return b;
}

uint16_t byte_reader_u16(ByteReader *r) {
    uint8_t b[2];
    byte_reader_read(r, b, 2);
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t byte_reader_u32(ByteReader *r) {
    uint8_t b[4];
    byte_reader_read(r, b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int16_t byte_reader_i16(ByteReader *r) { return int16_t(byte_reader_u16(r)); }
int32_t byte_reader_i32(ByteReader *r) { return int32_t(byte_reader_u32(r)); }

float byte_reader_f32(ByteReader *r) {
    uint32_t bits = byte_reader_u32(r);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t byte_reader_u16be(ByteReader *r) {
    uint8_t b[2];
    byte_reader_read(r, b, 2);
    // Bytes 01 02 give 258 here and 513 in byte_reader_u16.
    return uint16_t((b[0] << 8) | b[1]);
}

uint32_t byte_reader_u32be(ByteReader *r) {
    uint8_t b[4];
    byte_reader_read(r, b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void byte_reader_fixed_text(ByteReader *r, size_t n, char *out, size_t cap) {
    // Set first, so a failed read leaves an empty string.
    out[0] = 0;
    if (!byte_reader_has(r, n)) {
        r->failed = true;
        return;
    }
    const uint8_t *field = r->data + r->pos;
    size_t len = 0;
    while (len < n && len + 1 < cap && field[len] != 0) len++;
    std::memcpy(out, field, len);
    out[len] = 0;
    // Skips the whole field however short the text: "AB" in an 8-byte field copies 2 bytes and
    // moves on by 8.
    r->pos += n;
}
