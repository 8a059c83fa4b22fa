// STAND-INS, to be deleted when their owners land (see the header).
#include "game/startup_standins.h"

#include <cstdlib>
#include <cstring>


std::vector<std::string> startup_standin_calls;

namespace {

void record(const char *name) { startup_standin_calls.emplace_back(name); }

} // namespace

DrawList draw_lists[DRAW_LIST_COUNT];

void draw_lists_init()
{
    record("draw_lists.init");
    for (DrawList &list : draw_lists)
        list_init(&list.objects);
}

List<void *> netgame_pending_added_objects[NETGAME_PLAYER_SLOTS];
List<void *> netgame_pending_updates[NETGAME_PLAYER_SLOTS];
NetReceiveSlot net_receive_slots[NET_RECEIVE_SLOTS];
int32_t netgame_startup_error;

void netgame_pending_added_objects_init()
{
    record("netgame_pending_added_objects.init");
    for (List<void *> &list : netgame_pending_added_objects)
        list_init(&list);
}
void netgame_pending_updates_init()
{
    record("netgame_pending_updates.init");
    for (List<void *> &list : netgame_pending_updates)
        list_init(&list);
}
void net_receive_slots_init()
{
    record("net_receive_slots.init");
    for (NetReceiveSlot &slot : net_receive_slots)
        slot = NetReceiveSlot();
}
void netgame_startup_error_init()
{
    record("netgame_startup_error.init");
    netgame_startup_error = 0;
}
