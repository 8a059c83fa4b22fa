#include "base/packed_block.h"

#include <cstdlib>
#include <cstring>

#include "base/deflate.h"

namespace {

// The most bytes a DEFLATE stream can produce per compressed byte: a 258-byte
// match coded in two bits.
constexpr int64_t kMaxInflateRatio = 1032;

int filter_stride(int filter)
{
    switch (filter) {
    case 2: return 1;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
    }
}

// The delta filter over values of Stride (3 or 4) bytes undone a whole value
// at once, each byte added on its own: the sum runs from one value to the
// next rather than byte to byte. The first value is in place; returns where
// the whole values end.
template <int Stride>
int32_t undo_whole_values(const uint8_t *stored, uint8_t *raw, int32_t size)
{
    uint32_t sum = 0;
    memcpy(&sum, raw, Stride);
    int32_t k = Stride;
    for (; k + Stride <= size; k += Stride) {
        uint32_t delta = 0;
        memcpy(&delta, stored + k, Stride);
        sum = ((sum & 0x7F7F7F7Fu) + (delta & 0x7F7F7F7Fu)) ^ ((sum ^ delta) & 0x80808080u);
        memcpy(raw + k, &sum, Stride);
    }
    return k;
}

PackedBlock *pack_with_filter(int filter, const uint8_t *data, int32_t size)
{
    if (size < 0) size = 0;
    uint8_t *work = (uint8_t *)malloc(size ? (size_t)size : 1);
    pack_filter_apply(filter, data, work, size);
    size_t length = 0;
    uint8_t *packed = pack_deflate(work, (size_t)size, &length);
    free(work);
    PackedBlock *block = new PackedBlock;
    block->filter = filter;
    block->compressed_length = (int32_t)length;
    block->raw_size = size;
    block->data = packed;
    return block;
}

}  // namespace

void pack_filter_apply(int filter, const uint8_t *raw, uint8_t *stored, int32_t size)
{
    int stride = filter_stride(filter);
    if (stride == 0) {  // 0 and the unpack-only filter 1 store the bytes as they are
        if (size > 0) memcpy(stored, raw, (size_t)size);
        return;
    }
    for (int32_t k = 0; k < size; k++)
        stored[k] = k < stride ? raw[k] : (uint8_t)(raw[k] - raw[k - stride]);
}

void pack_filter_undo(int filter, const uint8_t *stored, uint8_t *raw, int32_t size)
{
    if (size <= 0) return;
    if (filter == 1) {
        // The first plane holds the even bytes (ceil(size / 2) of them), the
        // second the odd ones; the delta over 2 bytes makes each plane a
        // running sum of its own.
        const int32_t even = (size + 1) / 2;
        uint8_t even_sum = 0, odd_sum = 0;
        for (int32_t i = 0; 2 * i < size; i++) {
            raw[2 * i] = even_sum = (uint8_t)(even_sum + stored[i]);
            if (2 * i + 1 < size) raw[2 * i + 1] = odd_sum = (uint8_t)(odd_sum + stored[even + i]);
        }
        return;
    }
    const int stride = filter_stride(filter);
    if (stride == 0) {
        memcpy(raw, stored, (size_t)size);
        return;
    }
    const int32_t first = size < stride ? size : stride;
    memcpy(raw, stored, (size_t)first);
    int32_t k = first;
    if (stride == 4 && size >= stride)
        k = undo_whole_values<4>(stored, raw, size);
    else if (stride == 3 && size >= stride)
        k = undo_whole_values<3>(stored, raw, size);
    for (; k < size; k++) raw[k] = (uint8_t)(stored[k] + raw[k - stride]);
}

uint8_t *pack_unpack_block(const PackedBlock *block, bool *ok)
{
    if (ok) *ok = false;
    if (!block || block->raw_size < 0 || block->compressed_length < 0 || block->filter < 0 ||
        block->filter > 4)
        return nullptr;
    if ((int64_t)block->raw_size > (int64_t)block->compressed_length * kMaxInflateRatio + kMaxInflateRatio)
        return nullptr;
    const size_t size = (size_t)block->raw_size;
    uint8_t *result = (uint8_t *)malloc(size ? size : 1);
    if (!result) return nullptr;
    if (size == 0) {
        if (ok) *ok = true;
        return result;
    }
    if (block->filter != 1 && filter_stride(block->filter) == 0) {
        // Bytes stored as they are: inflated straight into the result.
        bool good = false;
        size_t got = 0;
        if (block->data) {
            got = pack_inflate(block->data, (size_t)block->compressed_length, result, size, &good);
            good = good && got == size;
        }
        if (!good) memset(result + got, 0, size - got);
        if (ok) *ok = good;
        return result;
    }
    uint8_t *work = (uint8_t *)calloc(size, 1);
    if (!work) {
        free(result);
        return nullptr;
    }
    bool good = false;
    size_t got = 0;
    if (block->data) {
        got = pack_inflate(block->data, (size_t)block->compressed_length, work, size, &good);
        good = good && got == size;  // a stream that ends early is damaged too
    }
    pack_filter_undo(block->filter, work, result, block->raw_size);
    free(work);
    // A delta filter would carry the last unpacked value on through the
    // missing part; what was not unpacked is zero.
    if (!good) memset(result + got, 0, size - got);
    if (ok) *ok = good;
    return result;
}

PackedBlock *pack_block_delta1(const uint8_t *data, int32_t size) { return pack_with_filter(2, data, size); }
PackedBlock *pack_block_delta4(const uint8_t *data, int32_t size) { return pack_with_filter(3, data, size); }
PackedBlock *pack_block_delta3(const uint8_t *data, int32_t size) { return pack_with_filter(4, data, size); }

void pack_block_free(PackedBlock *block)
{
    if (!block) return;
    free(block->data);
    delete block;
}
