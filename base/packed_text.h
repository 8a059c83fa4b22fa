// Packed text files: "zzz" or "zzw", a zero byte, then the raw size, the packed
// size and the packed data. Read only; the text stream opens them as if plain.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/text_stream.h"

// Fills the stream with the unpacked text of the packed file at path (followed by
// a LF byte and a terminator, as a plain open leaves it). Returns false, leaving
// an empty stream, when the file cannot be read or does not unpack.
bool tstream_open_packed(TextStream *stream, const char *path);
// The same over a packed file's bytes already in memory.
bool tstream_open_packed_bytes(TextStream *stream, const uint8_t *file, size_t length);
