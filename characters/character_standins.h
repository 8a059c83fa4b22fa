// STAND-IN, to be deleted when the real code lands: the game-flow values,
// level values that the character update uses but that are not built yet.
// Each records its calls so
// tests can see them; callers keep the names.
#pragma once
#include <cstdint>

#include "base/matrix.h"
#include "game/wo_tags.h"                  // targets_reached
#include "gamerender/gamerender_standins.h"  // level_magic_carpet

// ---- Game flow (level flags and values set by the level load) ----
extern int32_t level_clouds;        // CLOUDS
extern int32_t level_night;         // NIGHT
extern float level_y_clouds;        // Y_CLOUDS
// The largest box maximum y over all rooms: the lowest point of the level.
extern float level_lowest_floor;


// Clears every recording above.
void character_standins_reset();
