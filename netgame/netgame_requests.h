// This machine's own requests that one of its characters take a world object
// (a pick-up, or a bubble's collection by touch), which the host grants by
// applying the pick-up and sending it to every player.
//
// A request names its object by slot, as every object message does, and the
// host's taking of an object moves the objects above it to other slots. So a
// request is sent only while no request of this machine that is still
// waiting names a slot at or below its own: otherwise it is kept, its object
// marked WO_TAKEN all the same, and sent once none does. A request is over
// when its object is gone here; one whose object is still here once the host
// is known to have decided on it was refused (the object still moved there,
// or the host's list was full), and its object loses the WO_TAKEN mark, so
// that its character may ask again.
//
// When the host is known to have decided: on the host, once its frame
// synchronisation has applied the event list the request went into. On a
// client, once an answer of the host has come whole that the host sent after
// the request reached it: the host answers a player only when the events it
// sent before its update have been applied (netgame_send_step), and each
// answer brings the player's due events before its end; an answer that held
// fewer than NETGAME_EVENTS_PER_ANSWER events brought all of them.
#pragma once
#include <cstdint>

// Requests of this machine that may wait at once, kept or sent.
constexpr int NETGAME_REQUEST_LIMIT = 256;

// The world's ask_to_take hook (main thread; takes netgame_lock): asks the
// host that the character take world object `object`, at once or once
// nothing holds the request back. False when nothing was asked: no such
// object, or NETGAME_REQUEST_LIMIT requests wait already.
bool netgame_ask_to_take(int32_t character, int32_t object);

// Under netgame_lock, by the frame synchronisation once it has applied the
// object events: ends the requests that are over or refused, and sends the
// kept requests that nothing holds back any more.
void netgame_settle_requests_locked();

// Requests waiting, kept or sent (under netgame_lock).
int32_t netgame_requests_waiting();

// Forgets every request (under netgame_lock; the network game's start).
void netgame_forget_requests_locked();

// What tells when the host has decided, under netgame_lock.
// On the host: the times the frame synchronisation applied the event list.
extern int64_t netgame_event_lists_applied;
// On a client: the host's answers that came (its plain CS_ID_UPDATE_OK), the
// events of the answer now coming, the number of the last answer whose
// events were all the host had due for this player, and the messages sent
// that the host answers (the join, every update) and whose answers have not
// come: at most that many answers that come next were sent for messages
// older than anything sent now.
extern int64_t netgame_answers_received;
extern int32_t netgame_events_in_answer;
extern int64_t netgame_last_drained_answer;
extern int32_t netgame_unanswered;
// The dispatcher's bookkeeping on a client: an object event, and the end of
// an answer.
void netgame_note_answered_event_locked();
void netgame_note_answer_locked();
// A message that the host answers goes to it (a client's join and updates).
void netgame_note_answer_awaited_locked();
