#include "netgame/netgame_requests.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <variant>
#include <vector>

#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "netgame/netgame_dispatch.h"
#include "netgame/netgame_loop.h"
#include "netgame/netgame_senders.h"
#include "scene/scene_record.h"
#include "world/wo_pickables.h"

int64_t netgame_event_lists_applied = 0;
int64_t netgame_answers_received = 0;
int64_t netgame_last_drained_answer = 0;
int32_t netgame_unanswered = 0;
bool netgame_host_reads_requests = false;

std::vector<NetgameRequest> netgame_requests;
std::vector<NetgameDropWatch> netgame_drop_watches;

namespace {

using Request = NetgameRequest;
std::vector<Request> &requests = netgame_requests;

int32_t object_count() { return std::max(0, std::min(scene.second_count, NETGAME_OBJECT_LIMIT)); }

// The object's slot here, -1 once it is gone.
int32_t slot_of(const Mesh *mesh)
{
    for (int32_t i = 0; i < object_count(); i++)
        if (scene.second_set[i] == mesh)
            return i;
    return -1;
}

// How far the host is known to have decided.
int64_t decisions()
{
    return netgame_is_server ? netgame_event_lists_applied : netgame_last_drained_answer;
}

// The count of decisions at which the host has decided on a request sent now:
// on the host, the next application of its event list; on a client, the
// first whole answer after those that may still come for older messages.
int64_t decided_after_sending()
{
    return netgame_is_server ? netgame_event_lists_applied + 1
                             : netgame_answers_received + netgame_unanswered + 1;
}

// On the host, whether a change that waits in its list, and so is applied
// before a request of its own sent now, may move the object in the slot: a
// pick-up at or below it, or a drop, which makes room by taking dropped items
// out of the world, while a dropped item lies at or below it.
bool moved_by_changes_waiting(int32_t slot)
{
    if (!netgame_is_server)
        return false;
    bool drop_waits = false;
    for (const NetgameArrival &a : netgame_arrivals) {
        if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&a.record);
            e && e->kind == NETGAME_EVENT_PICK_UP && e->object <= slot)
            return true;
        drop_waits = drop_waits || std::holds_alternative<DropRecord>(a.record);
    }
    for (int32_t i = 0; drop_waits && i <= slot && i < object_count(); i++)
        if (wo_dropped_mark(i) != -1)
            return true;
    return false;
}

// Whether the request for the object in the slot waits: while a sent request
// that waits names the slot or one below it (the host's taking of that object
// would move this one before the host reads a request for it), or, on the
// host, while a change before it in the host's list may move it.
bool held_back(int32_t slot)
{
    for (const Request &r : requests) {
        if (!r.sent)
            continue;
        const int32_t other = slot_of(r.mesh);
        if (other >= 0 && other <= slot)
            return true;
    }
    return moved_by_changes_waiting(slot);
}

// A client applying the history of the world before its join holds another
// table than the host's.
bool table_behind() { return !netgame_is_server && netgame_history_left > 0; }

void send(Request &r, int32_t slot)
{
    r.sent = netgame_send_object_event(NETGAME_EVENT_PICK_UP, r.character, slot);
    r.decided_at = decided_after_sending();
}

// A hero this machine plays that has died and still carries something.
bool dead_and_carrying(int32_t character)
{
    const bool in_table = character >= 0 && character < std::min(character_count, CHAR_MAX_LIVE);
    const CharacterInstance *c = in_table ? character_instances[character] : nullptr;
    if (!c || !c->counted || c->self.Vie > 0.0f)
        return false;
    return std::any_of(std::begin(c->carried), std::end(c->carried), [](int32_t n) { return n > 0; });
}

// The drops the host is known to have decided: a dead hero that still
// carries something was dropped from a copy of its bag that lacked it. It is
// asked for again once the host has taken an update made from now on, and
// then no more.
void settle_drops()
{
    const int64_t decided = decisions();
    std::vector<NetgameDropWatch> waiting;
    for (NetgameDropWatch w : netgame_drop_watches) {
        if (decided < w.decided_at) {
            waiting.push_back(w);
            continue;
        }
        if (!dead_and_carrying(w.character))
            continue;
        if (w.asking_again) {
            netgame_send_drop_locked(w.character, 0);
            continue;
        }
        w.asking_again = true;
        w.decided_at = decided_after_sending();
        waiting.push_back(w);
    }
    netgame_drop_watches.swap(waiting);
}

} // namespace

void netgame_watch_drop_locked(int32_t character)
{
    if (character < 0 || character >= NETGAME_CHARACTER_LIMIT)
        return;
    auto &watches = netgame_drop_watches;
    watches.erase(std::remove_if(watches.begin(), watches.end(),
                                 [&](const NetgameDropWatch &w) { return w.character == character; }),
                  watches.end());
    NetgameDropWatch w;
    w.character = character;
    w.decided_at = decided_after_sending();
    watches.push_back(w);
}

bool netgame_ask_to_take(int32_t character, int32_t object)
{
    std::lock_guard<std::recursive_mutex> g(netgame_lock);
    if (object < 0 || object >= object_count() || !scene.second_set[object])
        return false;
    const Mesh *mesh = scene.second_set[object];
    // A request of an object that has gone since left its mesh's memory to
    // be used again: it is over.
    requests.erase(std::remove_if(requests.begin(), requests.end(), [&](const Request &r) { return r.mesh == mesh; }),
                   requests.end());
    if (requests.size() >= static_cast<size_t>(NETGAME_REQUEST_LIMIT))
        return false;
    Request r;
    r.mesh = mesh;
    r.character = character;
    if (netgame_is_server && !held_back(object))
        send(r, object);
    requests.push_back(r);
    return true;
}

void netgame_settle_requests_locked()
{
    const int64_t decided = decisions();
    std::vector<Request> waiting;
    for (const Request &r : requests) {
        const int32_t slot = slot_of(r.mesh);
        // Gone here (taken, by this request or another's) or no longer marked
        // (the memory of a taken object's mesh used again): over.
        if (slot < 0 || !(scene.second_set[slot]->kind & WO_TAKEN))
            continue;
        if (r.sent && (r.answered || decided >= r.decided_at)) {
            scene.second_set[slot]->kind &= ~WO_TAKEN;   // refused: its character may ask again
            continue;
        }
        waiting.push_back(r);
    }
    requests.swap(waiting);
    // A client's go right behind its next update (netgame_send_kept_requests_locked).
    if (netgame_is_server)
        netgame_send_kept_requests_locked();
    settle_drops();
}

void netgame_send_kept_requests_locked()
{
    if (table_behind())
        return;
    for (Request &r : requests) {
        const int32_t slot = r.sent ? -1 : slot_of(r.mesh);
        // Gone here since, or no longer marked: over (netgame_settle_requests_locked).
        if (slot < 0 || !(scene.second_set[slot]->kind & WO_TAKEN))
            continue;
        if (!held_back(slot))
            send(r, slot);
    }
}

void netgame_forget_unsent_requests_locked(int32_t character)
{
    std::vector<Request> kept;
    for (const Request &r : requests) {
        const int32_t slot = r.character == character && !r.sent ? slot_of(r.mesh) : -1;
        if (r.character != character || r.sent)
            kept.push_back(r);
        else if (slot >= 0)
            scene.second_set[slot]->kind &= ~WO_TAKEN;
    }
    requests.swap(kept);
}

int32_t netgame_requests_waiting() { return static_cast<int32_t>(requests.size()); }

void netgame_forget_requests_locked()
{
    requests.clear();
    netgame_drop_watches.clear();
    netgame_event_lists_applied = 0;
    netgame_answers_received = 0;
    netgame_last_drained_answer = 0;
    netgame_unanswered = 0;
    netgame_host_reads_requests = false;
}

void netgame_note_answer_locked(const NetgameAnswerEnd &end)
{
    netgame_answers_received++;
    if (end.tells_due && !end.more_due)
        netgame_last_drained_answer = netgame_answers_received;
    netgame_unanswered = std::max(0, netgame_unanswered - 1 - end.dropped);
    netgame_host_reads_requests = end.tells_due;
}

void netgame_note_host_pick_up_locked(const ObjectEventRecord &e)
{
    if (e.kind != NETGAME_EVENT_PICK_UP || e.character < 0)
        return;
    // The host decides on a player's requests in the order they came: every
    // older request of the character is decided too, and one the host took
    // would have brought its own pick-up first.
    for (Request &r : requests)
        if (r.sent && !r.answered && r.character == e.character) {
            r.answered = true;
            return;
        }
}

void netgame_note_answer_awaited_locked()
{
    netgame_unanswered++;
    netgame_answers_due++;
}
