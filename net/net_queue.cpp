// The two message queues, queueing, sending one frame and the drain of the
// outgoing queue.
#include <cstring>
#include <vector>

#include "base/log.h"
#include "net/net_session.h"
#include "net/net_internal.h"

NetMessage *list_netmsg_append(NetMessageList *queue)
{
    NetMessage empty;
    std::memset(&empty, 0, sizeof empty);
    return &list_append(queue, empty)->value;
}

void list_netmsg_clear(NetMessageList *queue)
{
    list_clear(queue);
}

void list_netmsg_remove_first(NetMessageList *queue)
{
    list_remove_first(queue);
}

NetMessage *list_netmsg_remove_current(NetMessageList *queue)
{
    NetMessageNode *next = list_remove_current(queue);
    return next ? &next->value : nullptr;
}

void net_mark_broken_locked(NetSession *session, int connection)
{
    Connection &c = session->connections[connection];
    if (c.broken)
        return;
    c.broken = true;
    // The ids of the connections in the table change only under both locks:
    // under outgoing_lock, the slot with this id is the connection's own.
    for (ReceiveSlot &slot : session->receive_slots)
        if (slot.id.load() == connection)
            slot.dropped = 1;
    // Wakes the connection's receive thread, which queues its LOGOUT.
    if (c.socket != INVALID_SOCKET)
        shutdown(c.socket, SD_BOTH);
}

namespace {

NetMessageNode *node_of(NetMessage *message)
{
    // The element is the node's first member.
    return reinterpret_cast<NetMessageNode *>(message);
}

void forget_queued(NetSession *session, const NetMessage &m)
{
    if (m.connection >= 0 && m.connection < session->connection_count &&
        session->connections[m.connection].queued > 0)
        session->connections[m.connection].queued--;
}

bool reading(const Connection &c)
{
    return net_clock_ms() - c.last_progress_ms <= NET_SEND_BOUND_MS;
}

// The origin with the most messages waiting for the connection: a client's
// number, or -1 when this machine's own messages are the most.
int heaviest_origin_locked(const NetSession *session, int connection)
{
    int waiting[NET_MAX_CONNECTIONS] = {};
    int own = 0;
    for (const NetMessageNode *node = session->outgoing.first; node; node = node->next) {
        const NetMessage &m = node->value;
        if (m.connection != connection)
            continue;
        if (m.origin >= 0 && m.origin < session->connection_count)
            waiting[m.origin]++;
        else
            own++;
    }
    int heaviest = -1;
    int most = own;
    for (int c = 0; c < session->connection_count; c++) {
        if (waiting[c] > most) {
            most = waiting[c];
            heaviest = c;
        }
    }
    return heaviest;
}

// Removes every waiting message that relays or answers the origin's traffic.
void discard_traffic_of_locked(NetSession *session, int origin)
{
    for (NetMessageNode *node = session->outgoing.first; node;) {
        NetMessageNode *next = node->next;
        if (node->value.origin == origin) {
            forget_queued(session, node->value);
            net_queue_unlink(&session->outgoing, node);
        }
        node = next;
    }
}

// The connection's queue is full: drops the flooding client or the
// connection itself. True when a message of the origin may still be queued.
bool make_room_locked(NetSession *session, int connection, int origin)
{
    Connection &c = session->connections[connection];
    const int flooder = reading(c) ? heaviest_origin_locked(session, connection) : -1;
    if (flooder < 0 || flooder == connection) {
        log_message("net", "connection %d has %d messages waiting: dropped", connection, c.queued);
        net_mark_broken_locked(session, connection);
        return false;
    }
    log_message("net", "connection %d sends more than connection %d reads: connection %d is dropped", flooder,
                connection, flooder);
    net_mark_broken_locked(session, flooder);
    discard_traffic_of_locked(session, flooder);
    return origin != flooder;
}

} // namespace

bool net_queue_locked(NetSession *session, int connection, int type, const void *payload, const void *tag,
                      int length, int origin)
{
    if (length < 0 || length > NET_MAX_PAYLOAD) {
        log_message("net", "refused a message of type %d with %d bytes (at most %d)", type, length,
                    NET_MAX_PAYLOAD);
        return false;
    }
    if (origin >= 0 && origin < session->connection_count && session->connections[origin].broken)
        return false;
    if (connection >= 0 && connection < session->connection_count) {
        Connection &c = session->connections[connection];
        if (c.broken)
            return false;
        if (c.queued >= NET_MAX_QUEUED_PER_CONNECTION && !make_room_locked(session, connection, origin))
            return false;
        c.queued++;
    }
    NetMessage *m = list_netmsg_append(&session->outgoing);
    m->connection = static_cast<int16_t>(connection);
    m->type = static_cast<int16_t>(type);
    m->length = static_cast<int16_t>(length);
    m->origin = static_cast<int16_t>(origin);
    if (payload && length > 0)
        std::memcpy(m->payload, payload, static_cast<size_t>(length));
    if (tag)
        std::memcpy(m->tag, tag, NET_TAG_SIZE);
    net_wake(session);
    return true;
}

bool net_queue_message(NetSession *session, int connection, int type, const void *payload, const void *tag,
                       int length)
{
    std::lock_guard<std::mutex> guard(session->outgoing_lock);
    return net_queue_locked(session, connection, type, payload, tag, length);
}

static_assert(offsetof(NetMessageNode, value) == 0, "a message is the first member of its node");

namespace {

void send_failed(NetSession *session, int connection)
{
    log_message("net", "sending on connection %d failed (error %d): the connection is dropped", connection,
                WSAGetLastError());
    net_mark_broken_locked(session, connection);
}

} // namespace

bool net_send_unsent_locked(NetSession *session, int connection)
{
    Connection &c = session->connections[connection];
    if (c.unsent_size == 0)
        return true;
    const int n = winsock_send_now(c.socket, reinterpret_cast<const char *>(c.unsent) + c.unsent_offset,
                                   c.unsent_size);
    if (n == SOCKET_ERROR) {
        send_failed(session, connection);
        return false;
    }
    if (n > 0)
        c.last_progress_ms = net_clock_ms();
    c.unsent_offset += n;
    c.unsent_size -= n;
    if (c.unsent_size == 0)
        return true;
    if (net_clock_ms() - c.unsent_since_ms > NET_SEND_BOUND_MS) {
        log_message("net", "connection %d did not take the rest of a frame within %d ms: the connection is dropped", connection,
                    NET_SEND_BOUND_MS);
        net_mark_broken_locked(session, connection);
    }
    return false;
}

bool net_send_frame(NetSession *session, int connection, NetMessage *message, bool more)
{
    if (connection < 0 || connection >= session->connection_count)
        return false;
    Connection &c = session->connections[connection];
    if (c.broken || !net_send_unsent_locked(session, connection))
        return false;
    uint8_t frame[NET_MAX_FRAME];
    const int size = net_frame_encode(message, frame);
    const int sent =
        size > 0 ? winsock_send_now(c.socket, reinterpret_cast<const char *>(frame), size, more) : SOCKET_ERROR;
    if (sent == SOCKET_ERROR) {
        send_failed(session, connection);
        return false;
    }
    if (sent == 0)
        return false;   // nothing went out; the frame waits for the next cycle
    c.last_progress_ms = net_clock_ms();
    // The stream holds the frame's start: the rest must follow before
    // anything else, so the message leaves the queue now.
    forget_queued(session, *message);
    net_queue_unlink(&session->outgoing, node_of(message));
    if (sent == size)
        return true;
    std::memcpy(c.unsent, frame + sent, static_cast<size_t>(size - sent));
    c.unsent_offset = 0;
    c.unsent_size = size - sent;
    c.unsent_since_ms = net_clock_ms();
    return false;
}

void net_drain_outgoing(NetSession *session)
{
    std::lock_guard<std::mutex> guard(session->outgoing_lock);
    NetMessageList &queue = session->outgoing;
    const int count = session->connection_count;
    // Frames that went out in part first: each holds its connection's stream.
    bool served[NET_MAX_CONNECTIONS];
    for (int c = 0; c < count; c++)
        served[c] = !session->connections[c].broken && net_send_unsent_locked(session, c);
    if (!queue.first)
        return;
    // Each connection's messages, oldest first; the rest is discarded.
    static thread_local std::vector<NetMessageNode *> per_connection[NET_MAX_CONNECTIONS];
    size_t longest = 0;
    for (int c = 0; c < NET_MAX_CONNECTIONS; c++)
        per_connection[c].clear();
    for (NetMessageNode *node = queue.first; node;) {
        NetMessageNode *next = node->next;
        const int c = node->value.connection;
        if (c < 0 || c >= count || session->connections[c].broken) {
            forget_queued(session, node->value);
            net_queue_unlink(&queue, node);
        } else {
            per_connection[c].push_back(node);
            if (per_connection[c].size() > longest)
                longest = per_connection[c].size();
        }
        node = next;
    }
    for (size_t pass = 0; pass < longest; pass++) {
        bool any = false;
        for (int c = 0; c < count; c++) {
            if (!served[c] || pass >= per_connection[c].size())
                continue;
            // Each frame goes in its own send, in the passes' order; the
            // stream joins a connection's frames of this drain and sends them
            // with its last. A send that stops a connection's share finds the
            // stream full, and what it holds goes out as the peer reads.
            const bool more = pass + 1 < per_connection[c].size();
            if (!net_send_frame(session, c, &per_connection[c][pass]->value, more)) {
                served[c] = false;
                continue;
            }
            any = true;
        }
        if (!any)
            break;
    }
    // What a broken connection still had waiting goes with it.
    for (int c = 0; c < count; c++) {
        if (!session->connections[c].broken)
            continue;
        for (NetMessageNode *node = queue.first; node;) {
            NetMessageNode *next = node->next;
            if (node->value.connection == c) {
                forget_queued(session, node->value);
                net_queue_unlink(&queue, node);
            }
            node = next;
        }
    }
}
