// Raw DEFLATE streams written symbol by symbol with the fixed Huffman codes, so
// that a test can put a match, the end of a block or a code that means nothing
// exactly where it wants it.
#pragma once
#include <cstdint>
#include <vector>

struct FixedDeflateWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;

    // Plain fields go least significant bit first.
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; i++, bits++) {
            if (bits / 8 >= (int)bytes.size()) bytes.push_back(0);
            bytes[(size_t)bits / 8] |= (uint8_t)(((value >> i) & 1) << (bits % 8));
        }
    }
    // Huffman codes go most significant bit first.
    void put_code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; i--) put((code >> i) & 1, 1);
    }
    void block(bool final_block) {
        put(final_block ? 1 : 0, 1);
        put(1, 2);
    }
    void symbol(int sym) {
        if (sym < 144) put_code(0x30 + (uint32_t)sym, 8);
        else if (sym < 256) put_code(0x190 + (uint32_t)(sym - 144), 9);
        else if (sym < 280) put_code((uint32_t)(sym - 256), 7);
        else put_code(0xC0 + (uint32_t)(sym - 280), 8);
    }
    void literal(uint8_t value) { symbol(value); }
    void literals(const std::vector<uint8_t> &values) {
        for (uint8_t v : values) literal(v);
    }
    // length 3..258, distance 1..32768.
    void match(int length, int distance) {
        static const int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int kDistBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int l = 28;
        while (kLengthBase[l] > length) l--;
        symbol(257 + l);
        put((uint32_t)(length - kLengthBase[l]), kLengthExtra[l]);
        int d = 29;
        while (kDistBase[d] > distance) d--;
        put_code((uint32_t)d, 5);
        put((uint32_t)(distance - kDistBase[d]), d < 4 ? 0 : d / 2 - 1);
    }
    void end_of_block() { symbol(256); }
    // Length symbol 286 exists in the fixed code but stands for nothing.
    void meaningless_code() { symbol(286); }
    // The stream with padding zero bytes after it, so that a decoder reads
    // the last symbols on its fast path.
    std::vector<uint8_t> finish(size_t padding = 16) const {
        std::vector<uint8_t> out = bytes;
        out.resize(out.size() + padding, 0);
        return out;
    }
};
