// STAND-IN, to be deleted when the real code lands: the game-flow values,
// world-object calls, and the movement procedures that the
// character update uses but that are not built yet. Each records its calls so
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

// ---- World objects ----
struct StandinPickableCall {
    int32_t type;
    Vec3 position;
    int32_t value;
};
extern StandinPickableCall standin_pickable_calls[256];
extern int32_t standin_pickable_call_count;
void wo_spawn_pickable(int32_t type, float x, float y, float z, int32_t value);

// ---- Movement (floor following, jump arc and steps) ----
extern float standin_move_times[16];
extern int32_t standin_move_count;
extern int32_t standin_follow_floor_count;
// Moves current_character by t frame-time units; 1 when it moved.
int32_t char_move(float t);
// Floor following and the jump arc of the character being updated.
void char_follow_floor(struct CharacterInstance *c);

// Clears every recording above.
void character_standins_reset();
