// Frame encoding and decoding, byte by byte in little-endian order.
#include "net/net_frame.h"

#include <cstring>

#include "base/byte_reader.h"

int16_t net_frame_length(const uint8_t bytes[2])
{
    // The high byte carries the sign: E0 01 gives 480, FF FF gives -1.
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

NetFrameResult net_frame_decode(const uint8_t *bytes, size_t size, NetMessage *out, size_t *frame_size)
{
    if (size < 2)
        return NET_FRAME_INCOMPLETE;
    const int16_t length = net_frame_length(bytes);
    // Tested before the cast to size_t below, where a negative length would become huge. Two bytes
    // are enough to reject a frame.
    if (length < 0 || length > NET_MAX_PAYLOAD)
        return NET_FRAME_BAD_LENGTH;
    const size_t total = NET_FRAME_HEADER + static_cast<size_t>(length);
    if (size < total)
        return NET_FRAME_INCOMPLETE;
    ByteReader r = byte_reader_make(bytes, total);
    NetMessage m;
    // Zeroes the fields the wire doesn't carry, origin included (0, not -1), and the payload past
    // length.
    std::memset(&m, 0, sizeof m);
    // Reads the length again to move the reader on to the type.
    m.length = byte_reader_i16(&r);
    m.type = byte_reader_i16(&r);
    byte_reader_read(&r, m.tag, NET_TAG_SIZE);
    byte_reader_read(&r, m.payload, static_cast<size_t>(length));
    if (r.failed)
        return NET_FRAME_INCOMPLETE;
    *out = m;
    // frame_size may be null.
    if (frame_size)
        *frame_size = total;
    return NET_FRAME_OK;
}

int net_frame_encode(const NetMessage *message, uint8_t *out)
{
    const int length = message->length;
    if (length < 0 || length > NET_MAX_PAYLOAD)
        return 0;
    // Unsigned copies keep the shifts free of sign bits: type 19 goes out as 13 00.
    const uint16_t l = static_cast<uint16_t>(length);
    const uint16_t t = static_cast<uint16_t>(message->type);
    out[0] = static_cast<uint8_t>(l & 0xff);
    out[1] = static_cast<uint8_t>(l >> 8);
    out[2] = static_cast<uint8_t>(t & 0xff);
    out[3] = static_cast<uint8_t>(t >> 8);
    std::memcpy(out + 4, message->tag, NET_TAG_SIZE);
    std::memcpy(out + NET_FRAME_HEADER, message->payload, static_cast<size_t>(length));
    // An empty payload still returns 12, so 0 only means refusal.
    return NET_FRAME_HEADER + length;
}
