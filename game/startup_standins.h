// STAND-INS, to be deleted when their owners land. The start-up rows of
// records that belong to subsystems not built yet: the game rendering's draw
// lists and the network game's pending lists, receive slots and start-up
// error word. Each holds the least the game flow relies on and records its calls,
// so the start-up order can be checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/list.h"

struct RenderObject;

// Every stand-in call, in order, by name ("draw_lists.init", ...).
extern std::vector<std::string> startup_standin_calls;

// ---- Game rendering: draw lists ----

constexpr int DRAW_LIST_COUNT = 128;
struct DrawList {
    List<RenderObject *> objects;
};
extern DrawList draw_lists[DRAW_LIST_COUNT];

void draw_lists_init();

// ---- Network game ----

constexpr int NETGAME_PLAYER_SLOTS = 8;
constexpr int NET_RECEIVE_SLOTS = 64;

struct NetReceiveSlot {
    int32_t in_use = 0;
    int32_t connection_id = -1;
};

extern List<void *> netgame_pending_added_objects[NETGAME_PLAYER_SLOTS];
extern List<void *> netgame_pending_updates[NETGAME_PLAYER_SLOTS];
extern NetReceiveSlot net_receive_slots[NET_RECEIVE_SLOTS];
extern int32_t netgame_startup_error;

void netgame_pending_added_objects_init();
void netgame_pending_updates_init();
void net_receive_slots_init();
void netgame_startup_error_init();
