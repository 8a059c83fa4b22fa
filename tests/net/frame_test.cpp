// Frames on the wire: their bytes, and what the reader makes of whole,
// split, joined and malformed ones.
#include "net/net_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Lengths above the payload's size must not be passed in, since the fill would run past it; tests
// that need one set the field afterwards. A negative length fills nothing.
NetMessage message(int type, int length, uint8_t fill)
{
    NetMessage m;
    // Clears the whole struct, padding included, because messages are compared with memcmp further
    // down.
    std::memset(&m, 0, sizeof m);
    m.type = static_cast<int16_t>(type);
    m.length = static_cast<int16_t>(length);
    // The tag has a zero byte in the middle, where a string copy would stop.
    std::memcpy(m.tag, "QOV\0abcd", NET_TAG_SIZE);
    std::memset(m.payload, fill, static_cast<size_t>(length < 0 ? 0 : length));
    return m;
}

TEST(NetFrame, EncodingIsLittleEndianWithTheTagBeforeThePayload) {
    NetMessage m = message(0x0113, 3, 0x5a);
    uint8_t out[NET_MAX_FRAME];
    // The header is 2 bytes of length, 2 of type and 8 of tag, 12 in all, and 3 bytes of payload
    // make 15.
    ASSERT_EQ(net_frame_encode(&m, out), 15);
    const uint8_t expected[15] = {3, 0, 0x13, 0x01, 'Q', 'O', 'V', 0, 'a', 'b', 'c', 'd', 0x5a, 0x5a, 0x5a};
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);

    NetMessage empty = message(NET_MSG, 0, 0);
    EXPECT_EQ(net_frame_encode(&empty, out), 12);   // no payload: header only
    NetMessage full = message(NET_MSG, 480, 1);
    EXPECT_EQ(net_frame_encode(&full, out), 492);
}

TEST(NetFrame, OutOfRangeLengthsAreNeitherEncodedNorDecoded) {
    uint8_t out[NET_MAX_FRAME];
    for (int length : {-1, 481, 32767}) {
        NetMessage m = message(NET_MSG, 0, 0);
        // Set only after the message is built, so that message() never fills more than the payload
        // holds.
        m.length = static_cast<int16_t>(length);
        EXPECT_EQ(net_frame_encode(&m, out), 0) << length;
    }
    // A length field read off the wire, as a peer may write it.
    for (int16_t length : {int16_t(-1), int16_t(481), int16_t(32767), int16_t(-32768)}) {
        uint8_t bytes[NET_MAX_FRAME + 8] = {};
        // The cast to unsigned comes before the shift, so a negative length gives its plain two
        // bytes: -1 becomes ff ff, and 481 (0x01e1) becomes e1 01.
        bytes[0] = static_cast<uint8_t>(static_cast<uint16_t>(length) & 0xff);
        bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(length) >> 8);
        NetMessage out_message = message(7, 5, 0x11);
        const NetMessage before = out_message;
        size_t used = 99;
        // A length of 32767 would need far more bytes than the buffer has, yet the answer is not
        // "incomplete". The range is checked first; otherwise a reader would wait for a frame that
        // can never fit.
        EXPECT_EQ(net_frame_decode(bytes, sizeof bytes, &out_message, &used), NET_FRAME_BAD_LENGTH) << length;
        EXPECT_EQ(std::memcmp(&out_message, &before, sizeof before), 0) << "nothing written for " << length;
        EXPECT_EQ(used, 99u);
    }
}

TEST(NetFrame, TwoFramesInOneBufferAreReadAsTwo) {
    NetMessage a = message(NET_MSG, 0, 0);
    NetMessage b = message(NET_GETSET_NAME, 4, 0x42);
    uint8_t bytes[2 * NET_MAX_FRAME];
    int n = net_frame_encode(&a, bytes);
    n += net_frame_encode(&b, bytes + n);
    ASSERT_EQ(n, 12 + 16);

    NetMessage out;
    size_t used = 0;
    ASSERT_EQ(net_frame_decode(bytes, static_cast<size_t>(n), &out, &used), NET_FRAME_OK);
    EXPECT_EQ(used, 12u);
    EXPECT_EQ(out.type, NET_MSG);
    EXPECT_EQ(out.length, 0);
    size_t used2 = 0;
    // The reader takes one frame per call and reports its size, and the caller moves on by that
    // much.
    ASSERT_EQ(net_frame_decode(bytes + used, static_cast<size_t>(n) - used, &out, &used2), NET_FRAME_OK);
    EXPECT_EQ(used2, 16u);
    EXPECT_EQ(out.type, NET_GETSET_NAME);
    EXPECT_EQ(out.payload[3], 0x42);
    EXPECT_EQ(std::memcmp(out.tag, "QOV\0abcd", 8), 0);
}

TEST(NetFrame, AFrameArrivingByteByByteIsReadOnlyWhenWhole) {
    NetMessage full = message(NET_MSG, 480, 0x77);
    // The last byte differs from the fill, so a copy that stops short would be noticed.
    full.payload[479] = 0x01;
    uint8_t bytes[NET_MAX_FRAME];
    const int n = net_frame_encode(&full, bytes);
    NetMessage out;
    // Tries every proper prefix, from no bytes at all to 491, including those that end inside the
    // header.
    for (int have = 0; have < n; have++) {
        size_t used = 0;
        ASSERT_EQ(net_frame_decode(bytes, static_cast<size_t>(have), &out, &used), NET_FRAME_INCOMPLETE) << have;
    }
    size_t used = 0;
    ASSERT_EQ(net_frame_decode(bytes, static_cast<size_t>(n), &out, &used), NET_FRAME_OK);
    EXPECT_EQ(used, 492u);
    EXPECT_EQ(out.payload[0], 0x77);
    EXPECT_EQ(out.payload[479], 0x01);
    // This field is not among the encoded bytes, so the decoder has to set it itself.
    EXPECT_FALSE(out.own);
}

} // namespace
