#pragma once
// Bounded little-endian reading over bytes in memory, for every file format and
// network message the engine takes from outside. A read past the end yields
// zeros and marks the reader failed, so a reader can parse on and check
// `failed` once at the end; a failed reader stays failed.

#include <cstddef>
#include <cstdint>

struct ByteReader {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;
};

ByteReader byte_reader_make(const void *data, size_t size);

// True when n more bytes can be read (overflow-safe; never true once failed).
bool byte_reader_has(const ByteReader *r, size_t n);
// True when count items of item_size bytes can be read (count * item_size
// checked for overflow). Negative counts are never readable.
bool byte_reader_has_items(const ByteReader *r, int64_t count, size_t item_size);
size_t byte_reader_left(const ByteReader *r);
const uint8_t *byte_reader_current(const ByteReader *r);

// Copies n bytes into out; when they are not there, out gets zeros and the
// reader fails.
void byte_reader_read(ByteReader *r, void *out, size_t n);
void byte_reader_skip(ByteReader *r, size_t n);
// Moves to an absolute offset; past the end fails.
void byte_reader_seek(ByteReader *r, size_t offset);

uint8_t byte_reader_u8(ByteReader *r);
uint16_t byte_reader_u16(ByteReader *r);
uint32_t byte_reader_u32(ByteReader *r);
int16_t byte_reader_i16(ByteReader *r);
int32_t byte_reader_i32(ByteReader *r);
float byte_reader_f32(ByteReader *r);
// Big-endian forms, for the formats that use them (MOD periods, PNG chunks).
uint16_t byte_reader_u16be(ByteReader *r);
uint32_t byte_reader_u32be(ByteReader *r);

// Reads a fixed field of n bytes as text into out (capacity cap > 0): the
// field's bytes up to its first zero, cut to cap - 1, always zero-terminated.
void byte_reader_fixed_text(ByteReader *r, size_t n, char *out, size_t cap);
