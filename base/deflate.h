// The engine's own DEFLATE coder (raw RFC 1951 streams, no zlib wrapper).
//
// Two compressors share one algorithm: pack_deflate (16 KiB look-back, dynamic
// Huffman blocks) for packed scene and model data, and pack_deflate_png (1 KiB
// look-back, fixed Huffman blocks) for screenshots. pack_inflate decodes any
// valid DEFLATE stream and fails cleanly on damaged or hostile input.
#pragma once
#include <cstddef>
#include <cstdint>

// One symbol of the compressor: a literal (length 0, value = the byte) or a
// match (length 3..257, value = distance 1..16383).
struct PackSymbol {
    uint16_t length;
    uint16_t value;
};

// Compresses n bytes; returns a malloc'd buffer owned by the caller and stores
// the compressed length. A stream that ends on a byte boundary is counted with
// one trailing zero byte, which decoders ignore.
uint8_t *pack_deflate(const uint8_t *data, size_t n, size_t *out_length);
// The same with the PNG parameters; the length is exact (nothing follows the
// stream inside a zlib wrapper but its checksum).
uint8_t *pack_deflate_png(const uint8_t *data, size_t n, size_t *out_length);

// Decompresses a raw DEFLATE stream of in_length bytes into out, writing at most
// limit bytes; returns the number of bytes written. *ok (when given) becomes true
// when the final block ended or the limit was reached, false when the stream is
// damaged (bad header, over-subscribed code, a code that matches nothing, a
// distance before the start of the output, truncated input): the bytes written
// up to that point stay in out. Nothing past the returned count holds output:
// the fast match copy may touch up to 7 bytes beyond it, and those are zero.
size_t pack_inflate(const uint8_t *in, size_t in_length, uint8_t *out, size_t limit,
                    bool *ok = nullptr);

// Turns the input into literals and matches with a look-back window of 1024 or
// 16384 bytes. symbols must hold n entries; returns the number of symbols.
size_t pack_collect_symbols(const uint8_t *data, size_t n, int window, PackSymbol *symbols);

// Writes one block of count symbols into out at bit position bit_pos and returns
// the new bit position. block_type is 1 (fixed codes) or 2 (dynamic codes). The
// bits already before bit_pos in the byte at bit_pos / 8 are kept. out must have
// room for the block (at most 600 + 6 * count bytes past bit_pos / 8, plus 8 bytes of slack).
size_t pack_write_dynamic_blocks(const PackSymbol *symbols, size_t count, uint8_t *out,
                                 size_t bit_pos, bool final_block, int block_type);

// The code-length search: sorted_freq holds the m non-zero frequencies in
// descending order. Fills count_per_length[0..15] with the number of codes of
// each length (none of length 1; none longer than max_length) of the cheapest
// distribution the search reaches, the first found among equal costs, and
// returns its cost. Returns -1 when no distribution fits within max_length.
int64_t pack_enumerate_code_lengths(const uint32_t *sorted_freq, int m, int max_length,
                                    int *count_per_length);
// The cost of a distribution: the sum of frequency x length, the first
// count_per_length[2] symbols getting length 2, the next count_per_length[3]
// length 3, and so on.
int64_t pack_code_lengths_cost(const uint32_t *sorted_freq, int m, const int *count_per_length);
