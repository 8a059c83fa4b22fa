/*
 * Checks byte blocks that are run through a reversible filter and then compressed as raw deflate.
 * The packers are tested forwards by inflating their output with zlib and comparing the filtered
 * bytes, and backwards through pack_unpack_block, which inflates and then undoes the filter. Other
 * blocks are built by hand to reach filters that no packer here produces, and to try damaged data.
 * An impossible header gives null, while a broken stream still gives a buffer, with ok set to
 * false.
 */
#include "base/packed_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/deflate.h"
#include "support/zlib_oracle.h"
#include "tests/base/fixed_deflate_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stored (filtered) form inside a block, read back with zlib.
Bytes stored_form(const PackedBlock *b)
{
    Bytes out;
    // The size passed is one above raw_size, so it is not zero even for an empty block.
    EXPECT_TRUE(zlib_raw_inflate(b->data, b->compressed_length, b->raw_size + 1, &out));
    return out;
}

Bytes unpack(const PackedBlock *b, bool *ok)
{
    // The caller owns the buffer and releases it with free. A null result becomes empty Bytes,
    // which looks the same as an empty block, so tests check ok as well.
    uint8_t *raw = pack_unpack_block(b, ok);
    if (!raw) return {};
    Bytes out(raw, raw + b->raw_size);
    free(raw);
    return out;
}

}  // namespace

TEST(PackedBlock, FiltersStoreTheStatedDifferencesAndUnpackBack)
{
    struct Case {
        PackedBlock *(*pack)(const uint8_t *, int32_t);
        // Filter numbers do not match the strides: pack_block_delta4 writes filter 3 and
        // pack_block_delta3 writes filter 4.
        int filter;
        Bytes raw;
        Bytes stored;
    };
    // Differences wrap modulo 256: 4 - 250 is stored as 10, and 0 - 5 as 251. The first bytes, up
    // to the stride, have no predecessor and are stored unchanged.
    const Case cases[] = {
        {pack_block_delta1, 2, {10, 12, 15, 15}, {10, 2, 3, 0}},
        {pack_block_delta1, 2, {250, 4}, {250, 10}},
        {pack_block_delta3, 4, {1, 2, 3, 4, 6, 8}, {1, 2, 3, 3, 4, 5}},
        {pack_block_delta4, 3, {1, 2, 3, 4, 5, 7, 9, 11, 0}, {1, 2, 3, 4, 4, 5, 6, 7, 251}},
        // Shorter than the stride: stored as they are.
        {pack_block_delta4, 3, {9, 8}, {9, 8}},
        {pack_block_delta3, 4, {7}, {7}},
        {pack_block_delta1, 2, {}, {}},
    };
    for (const Case &c : cases) {
        PackedBlock *b = c.pack(c.raw.data(), (int32_t)c.raw.size());
        EXPECT_EQ(b->filter, c.filter);
        EXPECT_EQ(b->raw_size, (int32_t)c.raw.size());
        EXPECT_EQ(stored_form(b), c.stored);
        bool ok = false;
        EXPECT_EQ(unpack(b, &ok), c.raw);
        EXPECT_TRUE(ok);
        pack_block_free(b);
    }
}

TEST(PackedBlock, LargeRecordsRoundTripThroughEveryPacker)
{
    Bytes raw(50000);
    // Every byte is 3 more than the one four places before, wrapping past 255, with an offset of
    // 50 between neighbours in a group.
    for (size_t i = 0; i < raw.size(); i++) raw[i] = (uint8_t)((i / 4) * 3 + (i % 4) * 50);
    for (auto pack : {pack_block_delta1, pack_block_delta3, pack_block_delta4}) {
        PackedBlock *b = pack(raw.data(), (int32_t)raw.size());
        bool ok = false;
        EXPECT_EQ(unpack(b, &ok), raw);
        EXPECT_TRUE(ok);
        pack_block_free(b);
    }
}

TEST(PackedBlock, FilterNoneAndBytePlanesUnpack)
{
    // Filter 0: the inflated bytes as they are.
    Bytes plain = {5, 6, 7, 200, 0, 1};
    Bytes z0 = zlib_raw_deflate(plain);
    // The block only points into z0, which keeps ownership, so it must not go to pack_block_free.
    PackedBlock b0{0, (int32_t)z0.size(), (int32_t)plain.size(), z0.data()};
    bool ok = false;
    EXPECT_EQ(unpack(&b0, &ok), plain);
    EXPECT_TRUE(ok);

    // Filter 1: 00 01 00 02 00 03 is stored as planes 00 00 00 and 01 01 01.
    Bytes planes = {0, 0, 0, 1, 1, 1};
    Bytes z1 = zlib_raw_deflate(planes);
    PackedBlock b1{1, (int32_t)z1.size(), 6, z1.data()};
    // Each plane is a running sum: 0, 0, 0 stays as it is and 1, 1, 1 becomes 1, 2, 3. Taking from
    // them in turn gives the pairs.
    EXPECT_EQ(unpack(&b1, &ok), (Bytes{0, 1, 0, 2, 0, 3}));
    EXPECT_TRUE(ok);

    // An odd size: the first plane holds the extra even byte.
    Bytes odd_planes = {1, 1, 1, 9, 1};  // deltas of 1,9,2,10,3
    Bytes z2 = zlib_raw_deflate(odd_planes);
    PackedBlock b2{1, (int32_t)z2.size(), 5, z2.data()};
    EXPECT_EQ(unpack(&b2, &ok), (Bytes{1, 9, 2, 10, 3}));
    EXPECT_TRUE(ok);
}

TEST(PackedBlock, EveryFilterUndoneForEveryLengthAroundItsStride)
{
    // Noise of every length from 0 to 70 through each filter: the byte-wise
    // definitions (a delta over the stride; two byte planes, each a running sum).
    for (int filter : {0, 1, 2, 3, 4}) {
        for (int32_t size = 0; size <= 70; size++) {
            Bytes stored(size);
            for (int32_t k = 0; k < size; k++) stored[k] = (uint8_t)(k * 97 + filter * 31 + (k * k) / 7);
            Bytes expected(size);
            // 0 means no delta. Filter 1 also gets 0 because it has its own branch below.
            const int stride = filter == 2 ? 1 : filter == 3 ? 4 : filter == 4 ? 3 : 0;
            // Rounds up, so for size 5 the first plane has 3 bytes and the second starts at
            // stored[3].
            const int32_t even = (size + 1) / 2;
            for (int32_t k = 0; k < size; k++) {
                if (filter == 1) {
                    const uint8_t own = k % 2 ? stored[even + k / 2] : stored[k / 2];
                    expected[k] = (uint8_t)(own + (k >= 2 ? expected[k - 2] : 0));
                } else {
                    expected[k] = (uint8_t)(stored[k] + (stride && k >= stride ? expected[k - stride] : 0));
                }
            }
            // The extra byte is a marker that shows a write past the end.
            Bytes raw(size + 1, 0xEE);
            pack_filter_undo(filter, stored.data(), raw.data(), size);
            EXPECT_EQ(Bytes(raw.begin(), raw.begin() + size), expected) << filter << " " << size;
            EXPECT_EQ(raw[size], 0xEE) << "written past the end: " << filter << " " << size;
        }
    }
}

TEST(PackedBlock, DamagedOrImpossibleBlocksFailCleanly)
{
    Bytes raw(3000);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = (uint8_t)(i % 251);
    PackedBlock *good = pack_block_delta1(raw.data(), (int32_t)raw.size());

    // Cut short: the buffer still comes back, flagged as damaged.
    PackedBlock cut = *good;
    cut.compressed_length /= 2;
    bool ok = true;
    uint8_t *partial = pack_unpack_block(&cut, &ok);
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(ok);
    free(partial);

    struct Case {
        const char *name;
        int32_t filter, compressed, raw_size;
    };
    // Deflate expands at most about 1032 to 1, so 10 bytes can never yield 2000000000.
    const Case impossible[] = {
        {"negative raw size", 2, good->compressed_length, -1},
        {"negative length", 2, -5, 10},
        {"unknown filter", 7, good->compressed_length, 3000},
        {"more than the data can hold", 2, 10, 2000000000},
    };
    for (const Case &c : impossible) {
        PackedBlock b{c.filter, c.compressed, c.raw_size, good->data};
        ok = true;
        EXPECT_EQ(pack_unpack_block(&b, &ok), nullptr) << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
    pack_block_free(good);
}

TEST(PackedBlock, DamagedDataLeavesZerosAfterWhatWasUnpacked)
{
    // The stream breaks right after a long match, whose 8-byte copy runs past
    // its end; a delta filter would also carry the last value on.
    FixedDeflateWriter w;
    w.block(true);
    Bytes stored;
    for (int i = 1; i <= 12; i++) stored.push_back((uint8_t)(i * 13));
    w.literals(stored);
    w.match(11, 9);
    // The distance of 9 is shorter than the length of 11, so the last two bytes repeat ones the
    // match itself has just written.
    for (int i = 0; i < 11; i++) stored.push_back(stored[stored.size() - 9]);
    w.meaningless_code();
    Bytes stream = w.finish();
    // Filter 1 is left out: where its second plane starts depends on the full size, so the first
    // 23 stored bytes do not stand for the first 23 raw ones.
    for (int filter : {0, 2, 3, 4}) {
        SCOPED_TRACE(filter);
        PackedBlock block{filter, (int32_t)stream.size(), 200, stream.data()};
        bool ok = true;
        Bytes out = unpack(&block, &ok);
        EXPECT_FALSE(ok);
        ASSERT_EQ(out.size(), 200u);
        Bytes expected(stored.size());
        // Only the 23 valid bytes are unfiltered, and the other 177 are zeros. Undoing a delta
        // over all 200 would carry the last sums on to the end.
        pack_filter_undo(filter, stored.data(), expected.data(), (int32_t)stored.size());
        expected.resize(200, 0);
        EXPECT_EQ(out, expected);
    }
}
