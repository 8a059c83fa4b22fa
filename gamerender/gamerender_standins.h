// STAND-IN, to be replaced at merge by the game flow's and the characters' own
// records: the few values of those subsystems that the game rendering reads,
// declared here until they land. Delete this file (and its .cpp) then; callers
// keep the names.
#pragma once
#include <cstdint>

#include "base/matrix.h"
#include "game/game_definitions.h"
#include "characters/character_instance.h"
#include "game/room_lookup.h"
#include "game/static_arrays.h"

struct RenderObject;

// ---- Game flow ----

// The play clock: the level loop adds the frame time every frame.
extern float game_clock;
// The last frame time in 1/60-second units.
extern float game_frame_time;
// The camera eye: defined by the level host table (game/level_host.cpp),
// which declares it in no header yet.
extern float camera_position[3];
// The point the camera looks at.
extern float view_target[3];
// Scroll of the rain layers, advanced every frame.
extern float weather_scroll;

// The fireball list lives with the game flow.
#include "game/fireballs.h"

// One render object per object type of the game's definitions (null where a
// type has none); LAST (object_type_last, game/game_definitions.h) counts the
// leading types the inventory lists. The fireball models are types LAST + 1
// and LAST + 2.
extern RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY];
// The marker drawn on flagged world objects, built from type LAST.
extern RenderObject *marker_object;

// The current level's settings copied at level start.
struct LevelSettings {
    const char *name;                           // NAME
    const char *comments[LEVEL_COMMENT_COUNT];  // COMMENT1..7, null when missing
    int32_t night;                              // NIGHT
    int32_t portal;                             // PORTAL
    int32_t fog[3];                             // FOG_R, FOG_G, FOG_B (0..100)
    int32_t interior_fog[3];                    // INTERIOR_FOG_R.. (the FOG values when R < 0)
};
extern LevelSettings level_settings;

// The frame render driver's pass code lives with the other draw globals.
#include "gamerender/draw_globals.h"

// Nonzero on levels whose MAGICCARPET value is set.
extern int32_t level_magic_carpet;
// The carpet the characters ride on carpet levels, its shadow volume, and the
// arrow over the target; made at level start, null before.
extern RenderObject *magic_carpet_object;
extern RenderObject *magic_carpet_shadow_object;
extern RenderObject *marker_arrow_object;

// ---- Characters ----

// Shared effect objects the character code compiles once: the dissolve of a
// dead character ("Tex", "Alpha") and the one-light additive pass.
extern RenderObject *character_dissolve_effect;
extern RenderObject *character_light_pass_effect;

// ---- Scene ----

// The tint of a character lit by the last light slot, fixed at scene
// construction.
extern const float scene_character_tint[3];  // one per zone, null before a level
