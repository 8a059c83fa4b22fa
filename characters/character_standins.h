// STAND-IN, to be deleted when the real code lands: the game-flow values,
// world-object and network calls that the character update uses but that
// are not built yet. Each records its calls so tests can see them; callers
// keep the names.
#pragma once
#include <cstdint>

#include "base/matrix.h"
#include "game/wo_tags.h"                  // targets_reached
#include "gamerender/gamerender_standins.h"  // level_magic_carpet
#include "netgame/netgame_dispatch.h"        // netgame_is_server

// ---- Game flow (level flags and values set by the level load) ----
extern int32_t level_clouds;        // CLOUDS
extern int32_t level_night;         // NIGHT
extern float level_y_clouds;        // Y_CLOUDS
// The largest box maximum y over all rooms: the lowest point of the level.
extern float level_lowest_floor;

// ---- Network session ----
// Players in the session; below two the game is single-player.
extern int32_t netgame_player_count;
struct StandinDropCall {
    int32_t slot;
    int32_t peer;
};
extern StandinDropCall standin_drop_calls[64];
extern int32_t standin_drop_call_count;
void netgame_send_add_woa_from_bot(int32_t slot, int32_t peer);

// ---- World objects ----
struct StandinPickableCall {
    int32_t type;
    Vec3 position;
    int32_t value;
};
extern StandinPickableCall standin_pickable_calls[256];
extern int32_t standin_pickable_call_count;
void wo_spawn_pickable(int32_t type, float x, float y, float z, int32_t value);

// Clears every recording above.
void character_standins_reset();
