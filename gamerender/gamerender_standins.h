// STAND-IN, to be replaced at merge by the game flow's and the characters' own
// records: the few values of those subsystems that the game rendering reads,
// declared here until they land. Delete this file (and its .cpp) then; callers
// keep the names.
#pragma once
#include <cstdint>

#include "base/matrix.h"
#include "game/game_definitions.h"
#include "records/physics_body.h"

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

// The frame render driver's pass code: nonzero during the glow pass.
extern int32_t draw_pass_code;

// One live body per world object.
constexpr int32_t WO_BODY_CAPACITY = 2048;
extern PhysicsBody wo_bodies[WO_BODY_CAPACITY];

// The room holding a point: rooms first (within 4 units above the floor of a
// low room), then open zones widened by 2.5 and by 4.0, then the nearest zone;
// -1 without zones.
int32_t wo_find_room_at_point(float x, float y, float z);

// The position of plant instance i of the scene; false when it has none.
bool scene_plant_position(int32_t i, float out[3]);

// ---- Characters ----

constexpr int32_t CHARACTER_CARRIED_KINDS = 16;

struct CharacterInstance {
    float coo[3];              // THIS.Coo: the feet
    float angle;               // THIS.Angle, degrees
    float vie;                 // THIS.Vie: life points
    float max_life;            // VIE of the type
    int32_t gender;            // 0 male, 1 female, 666 unset
    int32_t fireball_charges;
    int32_t thunder_charges;
    int32_t carried[CHARACTER_CARRIED_KINDS];  // count per object type
    float trail_points[5][3];  // the wisp's trail, oldest first
    int32_t room;              // zone the character is in, -1 none
    float scale;               // SCALE of the type
    int32_t visible;           // in view this frame (the visibility walk)
    int32_t point_test;        // sunlit test result of the walk
    Matrix4 world_matrix;      // placement: rotation by Angle, then Coo
    Matrix4 second_matrix;     // rotation by Angle
    // Read by the bot overlay.
    const char *name;
    float bend, bend_noise;    // THIS.Bend, THIS.BendNoise
    int32_t prev[3];           // THIS.prev1..3
    int32_t actual, altered, state, target, ennemi, added;  // THIS fields
    int32_t previous_room, next_room;
    int32_t light_refs[3];     // light indices, -1 none
    float move_vec[3];
    int32_t interactions;
    int32_t anim_frame;        // frame counter
    int32_t keyframe_load_frame;
    int32_t keyframes[2];      // in use
    int32_t loaded_keyframes[2];
};

constexpr int32_t CHARACTER_LIVE_CAPACITY = 256;
extern CharacterInstance *character_instances[CHARACTER_LIVE_CAPACITY];
extern int32_t character_count;

// Per room up to 128 neighbour rooms.
constexpr int32_t ROOM_NEIGHBOURS = 128;
struct RoomAdjacency {
    int32_t rooms[ROOM_NEIGHBOURS];
    int32_t count;
};
extern RoomAdjacency *room_adjacency;  // one per zone, null before a level
