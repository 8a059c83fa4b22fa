/*
 * Replays the changes sent to each player on a list of object identities by slot, so that a slot
 * the player names can be turned into an object. Starting a view seeds the list, sent changes
 * alter `told` and mark slots, and an update copies `told` to `at_update` and clears the marks. A
 * pick-up is resolved in two steps, from slot to identity and from identity to the host's present
 * slot, with -1 for failure in either.
 */
#include "netgame/netgame_views.h"

#include <algorithm>

#include "geometry/mesh.h"
#include "netgame/netgame_history.h"
#include "scene/scene_record.h"

NetgameView netgame_views[NETGAME_PLAYERS];

namespace {

// Player 0 has no view, so calls for it do nothing or give -1.
NetgameView *view_of(int player)
{
    return player > 0 && player < NETGAME_PLAYERS ? &netgame_views[player] : nullptr;
}

} // namespace

void netgame_view_start_locked(int player)
{
    NetgameView *v = view_of(player);
    if (!v)
        return;
    *v = NetgameView();
    v->known = netgame_history_table.faithful;
    v->told = netgame_history_initial_ids();
    // Makes the loaded level the first baseline, so a slot can be resolved before any update has
    // come.
    netgame_view_update_came_locked(player);
}

void netgame_view_told_locked(int player, const NetgameChange &change)
{
    NetgameView *v = view_of(player);
    if (!v || !v->known)
        return;
    if (!change.steps_known) {
        netgame_view_lost_locked(player);
        return;
    }
    // An event's object lies in its slot of the player's table when the
    // player is sent the event (a joiner's history names the slots of its
    // own table too).
    const ObjectEventRecord *e = std::get_if<ObjectEventRecord>(&change.record);
    // A step that fails may leave `told` half changed, so the whole view is dropped.
    for (const NetgameObjectStep &step : change.steps)
        if (!netgame_history_play(step, v->told, &v->changed_since, e ? e->object : -1)) {
            netgame_view_lost_locked(player);
            return;
        }
}

void netgame_view_lost_locked(int player)
{
    if (NetgameView *v = view_of(player))
        *v = NetgameView();
}

void netgame_view_update_came_locked(int player)
{
    NetgameView *v = view_of(player);
    if (!v)
        return;
    v->known_at_update = v->known;
    v->at_update = v->told;
    v->changed_since.assign(v->told.size(), 0);
}

int32_t netgame_view_named_locked(int player, int32_t slot)
{
    const NetgameView *v = view_of(player);
    if (!v || !v->known || !v->known_at_update || slot < 0)
        return -1;
    const size_t s = static_cast<size_t>(slot);
    // With at_update {10, 11, 12} and slot 1 marked, slot 0 gives 10 while slots 1 and 3 give -1.
    if (s >= v->at_update.size() || (s < v->changed_since.size() && v->changed_since[s]))
        return -1;
    return v->at_update[s];
}

int32_t netgame_view_slot_now_locked(int32_t identity)
{
    const NetgameHistoryTable &t = netgame_history_table;
    if (identity < 0 || !t.faithful)
        return -1;
    const auto at = std::find(t.ids.begin(), t.ids.end(), identity);
    if (at == t.ids.end())
        return -1;
    const int32_t slot = static_cast<int32_t>(at - t.ids.begin());
    // The table the history follows is the scene's, slot for slot.
    const int32_t count = std::min(scene.second_count, NETGAME_OBJECT_LIMIT);
    // The mesh pointers must agree too, so a table out of step with the scene yields -1 and not a
    // wrong object.
    if (slot >= count || static_cast<size_t>(slot) >= t.meshes.size() || t.meshes[static_cast<size_t>(slot)] != scene.second_set[slot])
        return -1;
    return slot;
}

void netgame_views_forget_player_locked(int player)
{
    if (player <= 0 || player >= NETGAME_PLAYERS)
        return;
    // When player 2 leaves, view 3 moves to 2, view 4 to 3 and so on.
    for (int p = player; p + 1 < NETGAME_PLAYERS; p++)
        netgame_views[p] = std::move(netgame_views[p + 1]);
    // Moving empties the vectors but leaves the flags as they were, so the last view needs a
    // reset.
    netgame_views[NETGAME_PLAYERS - 1] = NetgameView();
}

void netgame_views_clear_locked()
{
    for (NetgameView &v : netgame_views)
        v = NetgameView();
}
