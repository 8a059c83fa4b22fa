// libFuzzer target for the DEFLATE decoder and packed blocks. The first byte
// picks a delta filter, the next two an output limit (13 bits); the rest is a raw
// DEFLATE stream, inflated on its own and unpacked as a packed block. Nothing
// may be left past the count the decoder returns.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/deflate.h"
#include "base/packed_block.h"
#include "support/fuzz_seeds.h"

static std::vector<uint8_t> sample_data(size_t n, int stride) {
    std::vector<uint8_t> data(n);
    const char *words[] = {"VERTEX ", "FACE ", "0.5 ", "-1.25 ", "\n", "TEXTURE ", "wall.png "};
    size_t at = 0;
    for (int i = 0; at < n; i++) {
        const char *word = words[(i * stride) % 7];
        for (size_t k = 0; word[k] && at < n; k++)
            data[at++] = (uint8_t)word[k];
    }
    return data;
}

static std::vector<uint8_t> seed(int filter, size_t limit, const uint8_t *stream, size_t length) {
    std::vector<uint8_t> out = {(uint8_t)filter, (uint8_t)limit, (uint8_t)(limit >> 8)};
    out.insert(out.end(), stream, stream + length);
    return out;
}

static FuzzSeeds make_seeds() {
    FuzzSeeds seeds;
    for (size_t n : {(size_t)0, (size_t)40, (size_t)700, (size_t)3000}) {
        std::vector<uint8_t> data = sample_data(n, 3);
        size_t length = 0;
        uint8_t *packed = pack_deflate(data.data(), n, &length);
        seeds.push_back(seed(0, n, packed, length));
        free(packed);
        packed = pack_deflate_png(data.data(), n, &length);
        seeds.push_back(seed(0, n, packed, length));
        free(packed);
    }
    std::vector<uint8_t> records = sample_data(1200, 5);
    PackedBlock *(*packers[])(const uint8_t *, int32_t) = {pack_block_delta1, pack_block_delta4, pack_block_delta3};
    for (int i = 0; i < 3; i++) {
        PackedBlock *block = packers[i](records.data(), (int32_t)records.size());
        seeds.push_back(seed(block->filter, (size_t)block->raw_size, block->data, (size_t)block->compressed_length));
        pack_block_free(block);
    }
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

static void inflate_exactly(const uint8_t *stream, size_t length, size_t limit) {
    // Exact-size buffers let AddressSanitizer see any overrun; a cleared one
    // shows anything left past the count.
    uint8_t *in = (uint8_t *)malloc(length ? length : 1);
    memcpy(in, stream, length);
    uint8_t *out = (uint8_t *)calloc(limit ? limit : 1, 1);
    bool ok = false;
    size_t n = pack_inflate(in, length, out, limit, &ok);
    if (n > limit)
        __builtin_trap();
    for (size_t i = n; i < limit; i++)
        if (out[i] != 0)
            __builtin_trap();
    free(in);
    free(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const int filter = data[0] % 5;
    // Limits up to 8 KiB: larger buffers only slow every run down.
    const size_t limit = ((size_t)data[1] | (size_t)data[2] << 8) & 0x1FFF;
    const uint8_t *stream = data + 3;
    const size_t length = size - 3;
    inflate_exactly(stream, length, limit);
    PackedBlock block{filter, (int32_t)length, (int32_t)limit, const_cast<uint8_t *>(stream)};
    bool ok = false;
    free(pack_unpack_block(&block, &ok));
    return 0;
}
