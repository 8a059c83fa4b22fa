/*
 * Writes bytes, numbers and text to a stream that keeps them in a list of 4096-byte blocks, then
 * compares the flattened copy with the expected bytes. A stream must be reset before its first
 * write and freed at the end. Flattening joins the blocks into one buffer that the stream keeps
 * and replaces on the next flatten.
 */
#include "base/byte_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Returns a copy, since the flat buffer belongs to the stream and does not outlive the next
// flatten, reset or free.
std::vector<uint8_t> flattened(ByteStream *s)
{
    uint8_t *flat = bstream_flatten(s);
    return std::vector<uint8_t>(flat, flat + bstream_length(s));
}

}  // namespace

TEST(ByteStream, ValueSplitAcrossBlocksKeepsLowBytesFirst)
{
    ByteStream s;
    bstream_reset(&s);
    // Leaves one byte free in the first block, so the four-byte value has to be split 1 + 3.
    for (int i = 0; i < 4095; i++) bstream_write_byte(&s, (uint32_t)i);
    bstream_write_u32(&s, 0x11223344);
    ASSERT_EQ(s.blocks.count, 2);
    EXPECT_EQ(s.blocks.first->value.data[4095], 0x44);
    EXPECT_EQ(s.blocks.first->value.used, 4096);
    const uint8_t *second = s.blocks.last->value.data;
    EXPECT_EQ(second[0], 0x33);
    EXPECT_EQ(second[1], 0x22);
    EXPECT_EQ(second[2], 0x11);
    std::vector<uint8_t> flat = flattened(&s);
    ASSERT_EQ(flat.size(), 4099u);
    EXPECT_EQ(flat[4094], (uint8_t)4094);
    EXPECT_EQ(flat[4095], 0x44);
    EXPECT_EQ(flat[4098], 0x11);
    bstream_free(&s);
}

TEST(ByteStream, FullBlockStaysCurrentUntilTheNextWrite)
{
    ByteStream s;
    bstream_reset(&s);
    for (int i = 0; i < 4096; i++) bstream_write_byte(&s, 1);
    // A full block alone does not add a new one; the next byte does, so no empty block trails the
    // data.
    EXPECT_EQ(s.blocks.count, 1);
    EXPECT_EQ(flattened(&s).size(), 4096u);
    bstream_write_byte(&s, 2);
    EXPECT_EQ(s.blocks.count, 2);
    EXPECT_EQ(s.blocks.last->value.used, 1);
    bstream_free(&s);
}

TEST(ByteStream, IntegerAndTextEncodings)
{
    ByteStream s;
    bstream_reset(&s);
    bstream_write_cstring(&s, "");
    bstream_write_u24(&s, 0x00ABCDEF);
    // Only the low 16 bits are kept, giving 78 56.
    bstream_write_u16(&s, 0x12345678);
    bstream_write_u16_b(&s, 0xBEEF);
    bstream_write_u32_b(&s, 0xCAFEBABE);
    bstream_write_float(&s, 1.0f);
    bstream_write_cstring(&s, "VEM");
    const std::vector<uint8_t> expected = {0x00, 0xEF, 0xCD, 0xAB, 0x78, 0x56, 0xEF, 0xBE, 0xBE, 0xBA,
                                           0xFE, 0xCA, 0x00, 0x00, 0x80, 0x3F, 'V',  'E',  'M',  0x00};
    EXPECT_EQ(flattened(&s), expected);
    bstream_free(&s);
}

TEST(ByteStream, LargeWritesSpanBlocksAndFlattenRepeats)
{
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7);
    ByteStream s;
    bstream_reset(&s);
    bstream_write_byte(&s, 9);
    bstream_write(&s, data.data(), data.size());
    // The 10001 bytes fill two blocks and leave 1809 in the third.
    EXPECT_EQ(s.blocks.count, 3);
    for (ListNode<ByteStreamBlock> *n = s.blocks.first; n != s.blocks.last; n = n->next)
        EXPECT_EQ(n->value.used, kByteStreamBlockSize);
    std::vector<uint8_t> flat = flattened(&s);
    ASSERT_EQ(flat.size(), 10001u);
    EXPECT_EQ(flat[0], 9);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flat.begin() + 1));
    bstream_write_byte(&s, 5);  // a second flatten replaces the first buffer
    EXPECT_EQ(flattened(&s).back(), 5);
    bstream_free(&s);
    EXPECT_EQ(s.blocks.count, 0);
    EXPECT_EQ(s.blocks.first, nullptr);
}

TEST(ByteStream, FreeReleasesTheAttachedPackedBlockAndResetStartsOver)
{
    ByteStream s;
    bstream_reset(&s);
    bstream_write_cstring(&s, "packed data packed data packed data");
    uint8_t *flat = bstream_flatten(&s);
    // Once attached, the packed block belongs to the stream, and the reset below frees it.
    s.packed = pack_block_delta1(flat, (int32_t)bstream_length(&s));
    bstream_reset(&s);  // leak checkers see the block, its data and the buffer released
    EXPECT_EQ(s.packed, nullptr);
    EXPECT_EQ(s.flattened, nullptr);
    // A reset leaves one empty block ready for writing.
    EXPECT_EQ(s.blocks.count, 1);
    EXPECT_EQ(bstream_length(&s), 0u);

    // Dropping only the nodes leaves the block data to whoever took it.
    uint8_t *data = s.blocks.first->value.data;
    bstream_block_list_clear(&s);
    EXPECT_EQ(s.blocks.count, 0);
    EXPECT_EQ(s.blocks.cached_index, -1);
    // Clearing the list freed the node but not its data, so the pointer saved beforehand is the
    // only way left to free it.
    free(data);
    bstream_free(&s);
}
