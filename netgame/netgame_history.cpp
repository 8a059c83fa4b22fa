/*
 * Follows the scene's object table by comparing its mesh pointers with a remembered copy and
 * writing each difference as steps on object identities, which stay the same when slots move.
 * Adding a change derives its steps and moves the copy forward, so it must run after that change
 * reaches the scene and before the next one does. Compaction drops spawn and pick-up pairs that
 * cancel out. A joiner's list is made by replaying the kept steps from the starting identities,
 * and the result must equal the tracked identities. Once tracking fails, only a new start restores
 * it.
 */
#include "netgame/netgame_history.h"

#include <algorithm>
#include <unordered_set>

#include "base/log.h"
#include "geometry/mesh.h"
#include "scene/scene_record.h"

std::vector<NetgameHistoryEntry> netgame_object_history;
NetgameHistoryTable netgame_history_table;

namespace {

NetgameHistoryTable &table = netgame_history_table;

// Compacting is worth its walk once the history has doubled.
constexpr size_t kFirstCompaction = 512;

std::vector<const Mesh *> meshes_now()
{
    // A negative count gives an empty table, and slots past NETGAME_OBJECT_LIMIT are not tracked.
    const int32_t n = std::max(0, std::min(scene.second_count, NETGAME_OBJECT_LIMIT));
    return std::vector<const Mesh *>(scene.second_set, scene.second_set + n);
}

int32_t item_of(const Mesh *m) { return m && m->class_id >= 0 ? m->class_id : -1; }

void lost_track(const char *why)
{
    // Only the first loss is logged; the flag then stays down until netgame_history_start_locked
    // raises it.
    if (table.faithful)
        log_message("netgame", "the history no longer describes the world objects: %s", why);
    table.faithful = false;
}

// Whether `after` is `before` without slot s, the later slots moved down.
bool shifted_out(const std::vector<const Mesh *> &before, const std::vector<const Mesh *> &after, size_t s)
{
    // The caller must pass an `after` exactly one shorter than `before`, with s at most
    // after.size(), since these ranges are not checked against the end of `after`.
    return std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(s), after.begin()) &&
           std::equal(before.begin() + static_cast<std::ptrdiff_t>(s) + 1, before.end(),
                      after.begin() + static_cast<std::ptrdiff_t>(s));
}

// Whether `after` is `before` with the last object moved into slot s.
bool swapped_out(const std::vector<const Mesh *> &before, const std::vector<const Mesh *> &after, size_t s)
{
    for (size_t j = 0; j < after.size(); j++)
        if (after[j] != (j == s ? before.back() : before[j]))
            return false;
    return true;
}

// What took the table from how the history left it to how it is now, as
// steps by identity; the tracked table follows.
std::vector<NetgameObjectStep> steps_to_now()
{
    const std::vector<const Mesh *> after = meshes_now();
    const std::vector<const Mesh *> &before = table.meshes;
    std::vector<NetgameObjectStep> steps;
    // Worked on as a copy, so that the failing returns below leave table.ids and table.meshes
    // matching each other.
    std::vector<int32_t> ids = table.ids;
    if (after.size() + 1 == before.size()) {
        // The first slot that differs is where the object went; when none differs, s ends at the
        // last slot of `before`. With meshes A B C D turned into A D C, s is 1, the shift test
        // fails (it wants A C D), the swap test passes, and identities 0 1 2 3 become 0 3 2.
        size_t s = 0;
        while (s < after.size() && after[s] == before[s])
            s++;
        NetgameObjectStep step;
        step.object = ids[s];
        // Taking the last or next to last slot fits both tests and gives the same table either
        // way. The shift is tried first because forgettable_items accepts only a shift as a
        // pick-up, while a swap pins the object it moves.
        if (shifted_out(before, after, s)) {
            step.kind = NetgameObjectStep::REMOVED_SHIFT;
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(s));
        } else if (swapped_out(before, after, s)) {
            step.kind = NetgameObjectStep::REMOVED_SWAP;
            ids[s] = ids.back();
            ids.pop_back();
        } else {
            lost_track("an object went in a way no change takes it");
            return {};
        }
        steps.push_back(step);
    } else if (after.size() >= before.size()) {
        for (size_t j = 0; j < before.size(); j++) {
            if (after[j] == before[j])
                continue;
            NetgameObjectStep step;
            step.kind = NetgameObjectStep::REPLACED;
            step.object = ids[j];
            // A replaced object gets a fresh identity, and numbers are not reused. With next_id 5
            // and three slots, a change in slot 1 plus one new object turns 0 1 2 into 0 5 2 6.
            step.becomes = ids[j] = table.next_id++;
            steps.push_back(step);
        }
        for (size_t j = before.size(); j < after.size(); j++) {
            NetgameObjectStep step;
            step.kind = NetgameObjectStep::APPENDED;
            step.object = table.next_id++;
            step.item = item_of(after[j]);
            ids.push_back(step.object);
            steps.push_back(step);
        }
    } else {
        lost_track("several objects went in one change");
        return {};
    }
    table.meshes = after;
    table.ids = ids;
    return steps;
}

bool is_event(const NetgameHistoryEntry &e) { return std::holds_alternative<ObjectEventRecord>(e.record); }
bool is_drop(const NetgameHistoryEntry &e) { return std::holds_alternative<DropRecord>(e.record); }

// The items a drop spawned that were later taken out by a pick-up of their
// own, while never the object that a bubble's collection moved: without the
// drop's spawn and that pick-up, every other object keeps its place relative
// to the others, so both may be left out.
std::unordered_set<int32_t> forgettable_items()
{
    std::unordered_set<int32_t> dropped, taken, pinned;
    std::vector<int32_t> ids = netgame_history_initial_ids();
    for (const NetgameHistoryEntry &e : netgame_object_history) {
        for (const NetgameObjectStep &step : e.steps) {
            if (step.kind == NetgameObjectStep::APPENDED && is_drop(e))
                dropped.insert(step.object);
            // A pick-up counts only if removal is its sole step, because compaction discards the
            // whole entry.
            if (step.kind == NetgameObjectStep::REMOVED_SHIFT && is_event(e) && e.steps.size() == 1)
                taken.insert(step.object);
            // Read before the step is played, while the object about to be moved is still last.
            // Forgetting it would make the swap move another: 0 1 2 7 losing 0 gives 7 1 2, then 1
            // 2 once 7 is taken, but without 7 the same swap gives 2 1.
            if (step.kind == NetgameObjectStep::REMOVED_SWAP && !ids.empty())
                pinned.insert(ids.back());
            netgame_history_play(step, ids, nullptr);
        }
    }
    std::unordered_set<int32_t> forget;
    for (int32_t id : dropped)
        if (taken.count(id) && !pinned.count(id))
            forget.insert(id);
    return forget;
}

// A drop as the items of it that are kept: the counts of their kinds, in
// the order a drop spawns them.
void recount_drop(NetgameHistoryEntry &e)
{
    // std::get throws for any other record, so callers check is_drop first.
    DropRecord &d = std::get<DropRecord>(e.record);
    std::fill(std::begin(d.carried), std::end(d.carried), 0);
    for (const NetgameObjectStep &step : e.steps)
        if (step.kind == NetgameObjectStep::APPENDED && step.item >= 0 && step.item < NETGAME_CARRIED_KINDS)
            d.carried[step.item]++;
}

} // namespace

bool netgame_history_play(const NetgameObjectStep &step, std::vector<int32_t> &ids, std::vector<uint8_t> *changed,
                          int32_t hint)
{
    // The slots from `from` to `to` (exclusive) no longer hold what they held.
    auto mark = [&](size_t from, size_t to) {
        if (!changed)
            return;
        if (changed->size() < to)
            changed->resize(to, 0);
        std::fill(changed->begin() + static_cast<std::ptrdiff_t>(from),
                  changed->begin() + static_cast<std::ptrdiff_t>(to), 1);
    };
    if (step.kind == NetgameObjectStep::APPENDED) {
        ids.push_back(step.object);
        mark(ids.size() - 1, ids.size());
        return true;
    }
    // The hint is checked against the identity, so a stale one costs a search and not a wrong
    // slot.
    const bool hinted = hint >= 0 && static_cast<size_t>(hint) < ids.size() && ids[static_cast<size_t>(hint)] == step.object;
    const auto at = hinted ? ids.begin() + hint : std::find(ids.begin(), ids.end(), step.object);
    if (at == ids.end())
        return false;
    const size_t slot = static_cast<size_t>(at - ids.begin()), last = ids.size() - 1;
    switch (step.kind) {
    case NetgameObjectStep::REPLACED:
        *at = step.becomes;
        mark(slot, slot + 1);
        break;
    case NetgameObjectStep::REMOVED_SHIFT:
        ids.erase(at);
        // Every later slot moved down and the old last one is vacated: removing slot 2 of 5 marks
        // 2, 3 and 4.
        mark(slot, last + 1);
        break;
    case NetgameObjectStep::REMOVED_SWAP:
        *at = ids.back();
        ids.pop_back();
        mark(slot, slot + 1);
        // The vacated last slot is marked too, so `changed` may be longer than `ids` afterwards.
        mark(last, last + 1);
        break;
    default:
        break;
    }
    return true;
}

std::vector<int32_t> netgame_history_initial_ids()
{
    std::vector<int32_t> ids(static_cast<size_t>(table.initial));
    for (int32_t i = 0; i < table.initial; i++)
        ids[static_cast<size_t>(i)] = i;
    return ids;
}

void netgame_history_clear_locked()
{
    // Leaves `faithful` false, so changes added before the next start are kept without steps.
    netgame_object_history.clear();
    table = NetgameHistoryTable();
    table.compact_at = kFirstCompaction;
}

void netgame_history_start_locked()
{
    netgame_history_clear_locked();
    table.meshes = meshes_now();
    table.faithful = true;
    // New identities begin just past the starting ones, and `initial` must be set before
    // netgame_history_initial_ids reads it.
    table.initial = table.next_id = static_cast<int32_t>(table.meshes.size());
    table.ids = netgame_history_initial_ids();
}

void netgame_history_add_locked(NetgameChange &change)
{
    NetgameHistoryEntry entry;
    entry.number = change.number;
    entry.record = change.record;
    entry.broken_where = change.broken_where;
    // The event names a slot of the table before the change, so it is turned into an identity
    // before steps_to_now rewrites table.ids.
    if (const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&change.record))
        if (e->object >= 0 && static_cast<size_t>(e->object) < table.ids.size())
            entry.target = table.ids[static_cast<size_t>(e->object)];
    if (table.faithful)
        entry.steps = steps_to_now();
    change.steps = entry.steps;
    // Read after steps_to_now, which may have just lowered the flag.
    change.steps_known = table.faithful;
    netgame_object_history.push_back(std::move(entry));
    if (netgame_object_history.size() > table.compact_at) {
        netgame_history_compact_locked();
        // If 400 entries remain, the next compaction comes when the size passes 800; if few
        // remain, when it passes 512. The threshold also rises when compaction declines, which
        // spares a retry on each add.
        table.compact_at = std::max(kFirstCompaction, 2 * netgame_object_history.size());
    }
}

bool netgame_history_compact_locked()
{
    if (!table.faithful)
        return false;
    const std::unordered_set<int32_t> forget = forgettable_items();
    if (forget.empty())
        return true;
    std::vector<NetgameHistoryEntry> kept;
    for (NetgameHistoryEntry &e : netgame_object_history) {
        if (is_event(e) && e.steps.size() == 1 && forget.count(e.steps[0].object))
            continue;   // the taking of a forgotten item
        if (is_drop(e)) {
            const size_t before = e.steps.size();
            e.steps.erase(std::remove_if(e.steps.begin(), e.steps.end(),
                                         [&](const NetgameObjectStep &s) { return forget.count(s.object) != 0; }),
                          e.steps.end());
            // A drop that had no steps to begin with is left out here as well, as it changed
            // nothing in the table.
            if (e.steps.empty())
                continue;   // every item of the drop forgotten
            if (e.steps.size() != before)
                recount_drop(e);
        }
        kept.push_back(std::move(e));
    }
    netgame_object_history.swap(kept);
    return true;
}

std::vector<NetgameChange> netgame_history_for_joiner_locked()
{
    netgame_history_compact_locked();
    table.compact_at = std::max(kFirstCompaction, 2 * netgame_object_history.size());
    std::vector<NetgameChange> changes;
    changes.reserve(netgame_object_history.size());
    std::vector<int32_t> ids = netgame_history_initial_ids();
    bool whole = table.faithful;
    for (const NetgameHistoryEntry &e : netgame_object_history) {
        NetgameChange c{e.number, e.record};
        c.steps = e.steps;
        // Forgotten items no longer take up slots, so the recorded slot may be too high: an object
        // at slot 6 behind one forgotten item is now at 5. The search must precede this entry's
        // own steps, which may remove the object.
        if (ObjectEventRecord *event = std::get_if<ObjectEventRecord>(&c.record); event && whole) {
            const auto at = std::find(ids.begin(), ids.end(), e.target);
            if (e.target < 0 || at == ids.end()) {
                whole = false;
            } else {
                event->object = static_cast<int16_t>(at - ids.begin());
                c.broken_where = e.broken_where;
                if (c.broken_where)
                    c.broken_where->object = event->object;
            }
        }
        for (const NetgameObjectStep &step : e.steps)
            whole = whole && netgame_history_play(step, ids, nullptr);
        changes.push_back(c);
    }
    // The replay must end on the host's own identities in the same order; otherwise none of the
    // changes is sent as having known steps.
    if (whole && ids != table.ids)
        whole = false;
    if (!whole) {
        lost_track("a joiner's history does not lead to the host's table");
        for (NetgameChange &c : changes)
            c.steps_known = false;
    }
    return changes;
}
