// STAND-IN, to be replaced at merge by the game flow's and the characters' own
// records: the few values of those subsystems that the game rendering reads,
// declared here until they land. Delete this file (and its .cpp) then; callers
// keep the names.
#pragma once
#include <cstdint>

struct RenderObject;

// ---- Game flow ----

// The last frame time in 1/60-second units.
extern float game_frame_time;
// The camera eye: defined by the level host table (game/level_host.cpp),
// which declares it in no header yet.
extern float camera_position[3];
// The point the camera looks at.
extern float view_target[3];
// Scroll of the rain layers, advanced every frame.
extern float weather_scroll;

// A live fireball.
struct Fireball {
    float position[3];
    float direction[3];  // length 1 when cast, zero after an impact
    float strength;
    int32_t owner;       // the caster's character index, -1 none
    int32_t kind;        // 0 ordinary; 1 and 2 the sprays, drawn as models
};
constexpr int32_t FIREBALL_CAPACITY = 256;
extern Fireball fireballs[FIREBALL_CAPACITY];
extern int32_t fireball_count;

// One render object per object type of the game's definitions (null where a
// type has none); LAST counts the leading types the inventory lists. The
// fireball models are types LAST + 1 and LAST + 2.
constexpr int32_t OBJECT_TYPE_CAPACITY = 256;
extern RenderObject *object_type_objects[OBJECT_TYPE_CAPACITY];
extern int32_t objects_last;
// The marker drawn on flagged world objects, built from type LAST.
extern RenderObject *marker_object;

// ---- Characters ----

struct CharacterInstance {
    float trail_points[5][3];  // the wisp's trail, oldest first
};
