// This machine's own requests that one of its characters take a world object
// (a pick-up, or a bubble's collection by touch), which the host grants by
// applying the pick-up and sending it to every player.
//
// A request names its object by slot, as every object message does, and the
// host's taking of an object moves the objects above it to other slots.
// This engine's host reads a client's slot in the table as the player knew
// it when its last update came (netgame_views.h), so a client sends its
// requests right behind an update it made once every answer to what it sent
// before had been applied (and none behind an update sent after giving up
// waiting), before the acknowledgement that asks the host to answer it: the
// host has them before it answers, and answers with what became of them.
// And a request is sent only while no request of this machine
// that is still waiting names a slot at or below its own (a host built to
// the formats alone reads the slot in its table as it is), and, on the
// host, while nothing
// that waits in its list to be applied before it may move the object
// (another player's pick-up at or below its slot, or a drop while a dropped
// item lies at or below it: a drop makes room by taking such items out):
// otherwise it is kept, its object marked WO_TAKEN all the same, and sent
// once nothing holds it back. A request is over when its object is gone
// here; one whose object is still here once the host is known to have decided
// on it was refused (the object still moved there, or the host's list was
// full), and its object loses the WO_TAKEN mark, so that its character may
// ask again. An object is asked for once until then,
// whatever the host's timing: a host that took what lay in the slot by the
// time a second request came would give the hero what it never asked for.
//
// When the host is known to have decided: on the host, once its frame
// synchronisation has applied the list the request went into. On a client,
// once the host's pick-up for the request's character has been applied (a
// host applies a player's requests in the order sent, and a host built to
// the formats alone applies, and publishes, every one), or once an answer of
// this engine's host has been applied that it sent after the request reached
// it: that host answers a player only when what it asked for before its
// update has been decided and its snapshot holds the outcome
// (netgame_send_step), each answer brings the changes the snapshot holds
// before its end, and its acknowledgement says when no older change is still
// due. A host whose acknowledgement says nothing of that (one built to the
// formats alone) may answer before it applies a request: its answers decide
// nothing. A client that still applies the history of the world before its
// join (whose slots are not yet the host's) keeps its requests.
#pragma once
#include <cstdint>
#include <vector>

#include "netgame/netgame_dispatch.h"

// Requests of this machine that may wait at once, kept or sent.
constexpr int NETGAME_REQUEST_LIMIT = 256;

struct Mesh;
struct NetgameRequest {
    // The object, known by its mesh: its slot changes as the host takes
    // objects below it.
    const Mesh *mesh = nullptr;
    int32_t character = -1;
    bool sent = false;
    // The count of decisions (netgame_event_lists_applied on the host,
    // netgame_last_drained_answer on a client) from which the host is known
    // to have decided on it.
    int64_t decided_at = 0;
    // A client's: the host's pick-up for its character has come since it was
    // sent.
    bool answered = false;
};
// The requests waiting, oldest first (under netgame_lock).
extern std::vector<NetgameRequest> netgame_requests;

// The world's ask_to_take hook (main thread; takes netgame_lock): asks the
// host that the character take world object `object`, at once or once
// nothing holds the request back. False when nothing was asked: no such
// object, or NETGAME_REQUEST_LIMIT requests wait already.
bool netgame_ask_to_take(int32_t character, int32_t object);

// Under netgame_lock, by the frame synchronisation once it has applied the
// object events: ends the requests that are over or refused, on the host
// sends the kept requests that nothing holds back any more, and drops once
// more a dead hero that still carries something (the drop watches, below).
void netgame_settle_requests_locked();

// Requests waiting, kept or sent (under netgame_lock).
int32_t netgame_requests_waiting();

// Forgets every request (under netgame_lock; the network game's start).
void netgame_forget_requests_locked();

// Under netgame_lock: sends the requests kept that nothing holds back any
// more. The host's settle sends them; a client's frame synchronisation right
// behind an update it made with every answer to what it sent before applied,
// before the acknowledgement that asks for the answer.
void netgame_send_kept_requests_locked();
// The character drops its bag: what it asked for and has not yet sent would
// reach the host after the drop, so it is not asked for (the objects lose
// their marks).
void netgame_forget_unsent_requests_locked(int32_t character);

// What tells when the host has decided, under netgame_lock.
// On the host: the times the frame synchronisation applied the list.
extern int64_t netgame_event_lists_applied;
// On a client: the host's answers applied, the number of the last answer
// that said it brought every change older than its moves, and the messages
// sent that the host answers (the join, every update) and whose answers have
// not been applied: at most that many answers that come next were sent for
// messages older than anything sent now.
extern int64_t netgame_answers_received;
extern int64_t netgame_last_drained_answer;
extern int32_t netgame_unanswered;
// A client's: its host is this engine's (its answers say what is due and
// what it dropped), which reads a request's slot in the table the player
// knew when its last update came. Another reads it in its own table as it
// is: requests then go behind every update.
extern bool netgame_host_reads_requests;
// The end of an answer, as the frame synchronisation applies it.
void netgame_note_answer_locked(const NetgameAnswerEnd &end);
// On a client, as the frame synchronisation applies a change the host sent
// after the join's history: a pick-up for one of this machine's characters
// answers its oldest request that went to the host.
void netgame_note_host_pick_up_locked(const ObjectEventRecord &e);
// A message that the host answers goes to it (a client's join and updates).
void netgame_note_answer_awaited_locked();

// ---- A client's drops of its hero ----
//
// The host spawns a drop from its copy of the hero's bag: what the hero's
// updates report, with the host's changes after the last one the player had
// been sent played on it again. An update that the client sends after giving
// up waiting for the host's answer was made without the answers the host had
// sent before it, and nothing in the messages tells the host so: a pick-up
// granted in such an answer is then missing from the host's copy, and a
// drop applied meanwhile leaves the item, which the client takes when the
// answer comes, in the dead hero's bag on every machine. The client knows
// when its view of the bag is whole: every change to its hero's bag is the
// host's answer to one of its own requests, and the host has decided them
// all once it has decided the drop, which its requests came before. So a
// client watches each drop of its hero until the host is known to have
// decided it (as a request, above); a dead hero that then still carries
// something is dropped once more, once the host has taken an update made
// since (its copy then holds what the hero carries, and no change of the
// host's to that bag is still due). What does not fit in the world then
// stays in the bag: a hero is dropped again once, not for as long as the
// world is full.
struct NetgameDropWatch {
    int32_t character = -1;
    // The count of decisions from which the host is known to have decided
    // the drop, or, once asking again, to have taken an update made since.
    int64_t decided_at = 0;
    bool asking_again = false;
};
// One per character, under netgame_lock.
extern std::vector<NetgameDropWatch> netgame_drop_watches;
// On a client, under netgame_lock: a drop of the character went to the host.
void netgame_watch_drop_locked(int32_t character);
