// The session's wire frame and its queued message record.
//
// A frame on a connection's TCP stream, little endian, nothing between frames:
//   0  int16   length of the payload, 0..480
//   2  int16   session message type, 1..19
//   4  8 bytes tag (a player name in GETSET_NAME, "QOV" in game messages)
//  12  length  payload
// Frames are written and read field by field, never by copying a record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/list.h"

constexpr int NET_FRAME_HEADER = 12;
constexpr int NET_MAX_PAYLOAD = 480;
constexpr int NET_MAX_FRAME = NET_FRAME_HEADER + NET_MAX_PAYLOAD;
constexpr int NET_TAG_SIZE = 8;

// Session message types.
enum : int16_t {
    NET_LOGIN = 1,
    NET_MSG_DATAS_CSC = 2,
    NET_SERVER_MIGRATED_HERE = 3,
    NET_LOGOUT = 4,
    NET_NEWSERVER = 5,
    NET_RE_LOGIN = 6,
    NET_GETSET_CONNECTION_NUMBER = 7,
    NET_GETSET_NAME = 8,
    NET_GETSET_NUMBER_OF_CONNECTED = 9,
    NET_REQUEST_NAMES = 10,
    NET_MSGTO = 11,
    NET_GETSET_CONNECTIONS = 12,
    NET_DATAS = 13,
    NET_ALL_CONNECTED = 14,
    NET_GETSET_STATUS = 15,
    NET_DISABLE = 16,
    NET_WAIT_MESSAGE = 17,
    NET_MSG_EXCEPT = 18,
    NET_MSG = 19,
};

// One queued message: where it goes (outgoing) or came from (incoming), and
// its frame.
struct NetMessage {
    int16_t connection;
    int16_t length;
    int16_t type;
    uint8_t tag[NET_TAG_SIZE];
    uint8_t payload[NET_MAX_PAYLOAD];
    // Made by this session (a receive thread's LOGOUT), never read off the wire.
    bool own;
    // Already relayed to the other connections; a message the game asks to
    // see again is delivered again but never relayed twice.
    bool relayed;
    // On the outgoing queue: the connection whose message this one relays or
    // answers to everyone, -1 for this machine's own. A client whose traffic
    // fills the queues of the connections that read it is the one dropped.
    int16_t origin;
};
static_assert(std::is_standard_layout<NetMessage>::value, "messages are plain records");
static_assert(sizeof(NetMessage::payload) == 480 && sizeof(NetMessage::tag) == 8, "frame fields");
static_assert(NET_MAX_FRAME == 492, "the largest frame is 492 bytes");

using NetMessageList = List<NetMessage>;
using NetMessageNode = ListNode<NetMessage>;

// Unlinks and frees one node of a message queue.
inline void net_queue_unlink(NetMessageList *queue, NetMessageNode *node)
{
    list_unlink_free<NetMessage>(queue, node, nullptr);
}

enum NetFrameResult {
    NET_FRAME_OK,          // a whole frame was decoded
    NET_FRAME_INCOMPLETE,  // more bytes are needed
    NET_FRAME_BAD_LENGTH,  // the length field is below 0 or above 480
};

// The payload length a frame starts with (two bytes).
int16_t net_frame_length(const uint8_t bytes[2]);

// Decodes the frame at the start of bytes into out (connection 0, not own).
// On NET_FRAME_OK, *frame_size is the number of bytes the frame took. Nothing
// is written into out unless the whole frame is there and valid.
NetFrameResult net_frame_decode(const uint8_t *bytes, size_t size, NetMessage *out, size_t *frame_size);

// Writes the message's frame into out (room for NET_MAX_FRAME bytes) and
// returns its size, 12 + length; 0 when the length is outside 0..480.
int net_frame_encode(const NetMessage *message, uint8_t *out);
