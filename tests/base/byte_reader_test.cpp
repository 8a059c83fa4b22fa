/*
 * Reads values from small byte arrays and checks both the results and the reader's state. A read
 * moves the position on; one that does not fit yields zero and sets a failed flag that stays set,
 * so a caller can do a run of reads and check once at the end.
 */
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ByteReader, ReadsLittleAndBigEndianValues) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3f, 0xfe, 0xff, 0x12, 0x34};
    ByteReader r = byte_reader_make(bytes, sizeof bytes);
    EXPECT_EQ(byte_reader_u32(&r), 0x04030201u);
    // The bytes 00 00 80 3f are 0x3f800000, the float 1.0.
    EXPECT_EQ(byte_reader_f32(&r), 1.0f);
    EXPECT_EQ(byte_reader_i16(&r), -2);
    EXPECT_EQ(byte_reader_u16be(&r), 0x1234);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(byte_reader_left(&r), 0u);
}

TEST(ByteReader, ShortReadGivesZerosAndStaysFailed) {
    const uint8_t bytes[] = {0xaa, 0xbb, 0xcc};
    ByteReader r = byte_reader_make(bytes, sizeof bytes);
    EXPECT_EQ(byte_reader_u8(&r), 0xaa);
    EXPECT_EQ(byte_reader_u32(&r), 0u);  // only two bytes left
    EXPECT_TRUE(r.failed);
    // Even a read that would fit after the failure yields zero: the reader is done.
    EXPECT_EQ(byte_reader_u8(&r), 0);
    // After a failure even a request for no bytes is refused.
    EXPECT_FALSE(byte_reader_has(&r, 0));
}

TEST(ByteReader, LengthChecksDoNotOverflow) {
    const uint8_t bytes[8] = {};
    ByteReader r = byte_reader_make(bytes, sizeof bytes);
    EXPECT_TRUE(byte_reader_has_items(&r, 2, 4));
    EXPECT_FALSE(byte_reader_has_items(&r, 3, 4));
    EXPECT_FALSE(byte_reader_has_items(&r, -1, 4));
    // Multiplying these two would overflow, so the check cannot rely on the product.
    EXPECT_FALSE(byte_reader_has_items(&r, INT64_MAX, 8));
    EXPECT_FALSE(byte_reader_has(&r, SIZE_MAX));
    byte_reader_skip(&r, SIZE_MAX - 2);
    EXPECT_TRUE(r.failed);
    // A skip that fails leaves the position where it was.
    EXPECT_EQ(r.pos, 0u);
}

TEST(ByteReader, SeekAndFixedText) {
    const char bytes[] = "name\0\0\0\0longername";
    // The 18 bytes are an 8-byte field and the 10 letters after it, leaving out the literal's
    // closing zero.
    ByteReader r = byte_reader_make(bytes, 18);
    char text[16];
    byte_reader_fixed_text(&r, 8, text, sizeof text);
    EXPECT_STREQ(text, "name");
    EXPECT_EQ(r.pos, 8u);
    char cut[5];
    byte_reader_fixed_text(&r, 10, cut, sizeof cut);  // field without a zero, cut to fit
    EXPECT_STREQ(cut, "long");
    byte_reader_seek(&r, 2);
    EXPECT_EQ(byte_reader_u8(&r), 'm');
    // One past the end, which is 18.
    byte_reader_seek(&r, 19);
    EXPECT_TRUE(r.failed);
}

}  // namespace
