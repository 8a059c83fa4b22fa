// The host's history of the world-object table, for joiners
// (netgame_object_history): the breaks, pick-ups and drops that made the
// table what it is, each kept with what it did to the table by object
// identity. A joiner loads the level as it was at the start and applies the
// history to hold the host's table, slot for slot. Changes that no longer
// matter (a drop's items that were all taken again, and their taking) are
// left out and the slots the others name are worked out anew, so what a
// joiner is sent is bounded by the world's size, not by how long the game
// has run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "netgame/netgame_dispatch.h"

struct NetgameHistoryEntry {
    int64_t number = 0;
    NetgameRecord record;   // as published: a break, a pick-up or a drop
    int32_t target = -1;    // the identity of the object an event names, -1 none known
    std::vector<NetgameObjectStep> steps;
    // A break: where its object lay on the host, which a joiner is sent with
    // it (its copy lies where the level put it, not where the host broke it).
    std::optional<ObjectMoveRecord> broken_where = std::nullopt;
};

// Under netgame_lock; the host's.
extern std::vector<NetgameHistoryEntry> netgame_object_history;
struct Mesh;
// The host's table as the history last left it: each slot's mesh and the
// identity of its object, the identities the level started with (0 to
// initial - 1), whether the history has followed the table since the start,
// and the size past which the history is next compacted.
struct NetgameHistoryTable {
    std::vector<const Mesh *> meshes;
    std::vector<int32_t> ids;
    int32_t initial = 0;
    int32_t next_id = 0;
    bool faithful = false;
    size_t compact_at = 0;
};
extern NetgameHistoryTable netgame_history_table;

// What the history may hold once changes that no longer matter are left
// out: every object of the level breaking or going once, every item lying
// about with its drop, and the taking of the few that a bubble's collection
// moved. Far below what a player's list of due changes may hold.
constexpr size_t NETGAME_HISTORY_LIMIT = 4 * NETGAME_OBJECT_LIMIT + 1024;
static_assert(NETGAME_HISTORY_LIMIT * 2 < NETGAME_CHANGES_DUE_LIMIT,
              "a joiner's list and what follows it fit what a player may have due");

// The table as the game starts: the level's objects, which a joiner loads too.
void netgame_history_start_locked();
// A break, a pick-up or a drop the host has just applied and is publishing:
// kept, and the change told what it did to the table (its steps).
void netgame_history_add_locked(NetgameChange &change);
// Plays a step on a table of identities; false when the table lacks what it
// names. `changed` (when given, grown as needed) marks every slot that no
// longer holds what it held; `hint`, the slot where the object the step acts
// on is likely to be (-1 none), spares the search.
bool netgame_history_play(const NetgameObjectStep &step, std::vector<int32_t> &ids, std::vector<uint8_t> *changed,
                          int32_t hint = -1);
// The identities of the level's objects as it was loaded, slot by slot.
std::vector<int32_t> netgame_history_initial_ids();
// Leaves out what no longer matters; true when the history still describes
// the host's table (it always should: false means the table changed outside
// the game's changes, and was logged).
bool netgame_history_compact_locked();
// The changes a joiner applies after loading the level, in order, with the
// slots they name in the table as it is at that point of the order.
std::vector<NetgameChange> netgame_history_for_joiner_locked();
// Forgets everything (a network game's start).
void netgame_history_clear_locked();
