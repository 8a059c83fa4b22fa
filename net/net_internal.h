// Helpers shared by the session's files; not for callers of the session.
#pragma once
#include <cstdint>

#include "net/net_session.h"

// Caller holds outgoing_lock. origin: the connection whose message this one
// relays or answers to everyone, -1 for this machine's own. Nothing is queued
// on behalf of a connection that has been given up.
//
// A connection with 4,096 messages waiting takes no more. When it has been
// reading (its stream took bytes within NET_SEND_BOUND_MS) and the traffic of
// one client holds the most of what waits for it, that client floods it
// faster than it can read: the client is dropped and its waiting traffic
// goes, so the reader keeps its game. Otherwise the connection that does not
// keep up is dropped.
bool net_queue_locked(NetSession *session, int connection, int type, const void *payload, const void *tag,
                      int length, int origin = -1);
void net_queue_to_all_locked(NetSession *session, int except_connection, int type, const void *payload,
                             const void *tag, int length, int origin = -1);
// Caller holds incoming_lock: the message leaves incoming (it no longer
// waits for its connection).
void net_incoming_taken_locked(NetSession *session, const NetMessage &message);
// Marks a connection broken and shuts its socket down, so its receive thread
// wakes and queues its LOGOUT.
void net_mark_broken_locked(NetSession *session, int connection);
// The first connection whose peer is the player; -1 when none.
int net_connection_of_player_locked(const NetSession *session, int player);

// Starts a receive thread on a socket for a connection number; false when no
// slot is free or the thread cannot be made.
bool net_start_receiver_on(NetSession *session, int connection, SOCKET socket);
// Caller holds incoming_lock: tells the connection's receive thread to stop
// and wakes it; the slot waits for net_finish_stopped_receivers. False when
// the connection has no receive thread.
bool net_retire_receiver_locked(NetSession *session, int connection);

// Sends each frame as soon as it is queued: without it the stream holds a
// small frame back until the peer acknowledges the previous one, which a peer
// that has nothing to answer delays by tens of milliseconds (an answer of
// several frames, as the lock step sends, would wait that long).
void net_set_no_delay(SOCKET socket);

// Fills a connection record for a new peer.
void net_connection_init(Connection *c, SOCKET socket, const SOCKADDR_IN &address, int own_number);
void net_connection_free_text(Connection *c);

void net_put_i32(uint8_t *p, int32_t v);
int32_t net_get_i32(const uint8_t *p);
// The first 8 bytes of a name, zero-padded, as a tag.
void net_name_tag(const char *name, uint8_t tag[NET_TAG_SIZE]);
void net_set_player_name(PlayerEntry *player, const char *name, size_t max_chars);

extern const char NET_NAME_UNKNOWN[];
extern const char NET_NAME_DISABLED[];
