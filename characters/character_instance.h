// The live character: one CharacterInstance per hero, bot, friend, wisp or
// remote player of a level, the fixed array of live characters, the network
// game's per-player copies, and the list of loaded character types.
//
// A character script runs with the instance's THIS block as its THIS record:
// member k of the character THIS table is the k-th 32-bit word of that block,
// so the block is a standard-layout struct of 35 int32/float words kept first
// in the record. The rest of the record is a plain C++ record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "render/render_object.h"

struct CharacterType;
struct Mesh;
struct ScriptProgram;

// State codes (the script sees them as the host variables IDLE .. SURF).
enum : int32_t {
    CHAR_IDLE = 0,
    CHAR_WALK = 1,
    CHAR_HIT = 2,
    CHAR_REST = 3,
    CHAR_DEATH = 4,
    CHAR_JUMP = 5,
    CHAR_HURT = 6,
    CHAR_TALK = 7,
    CHAR_SURF = 8,
    CHAR_MISC1 = 191,  // MISC1 .. MISC6 = 191 .. 196: free script constants
};

// Kinds (NON_PLAYER of the character file).
enum : int32_t {
    CHAR_KIND_PLAYER = 0,       // the hero and remote players
    CHAR_KIND_NON_PLAYER = 1,
    CHAR_KIND_NO_MODEL = 666,   // nothing loaded, drawn, animated or freed; runs its script only
    CHAR_KIND_IGNORED = 667,    // left out of the level-end test
};

// Animation base names of an instance, in this order.
enum : int32_t {
    ANIM_STAND, ANIM_RUN, ANIM_HURT, ANIM_JUMP, ANIM_DEATH,
    ANIM_ATTACK, ANIM_SNDATTACK, ANIM_THDATTACK, ANIM_TALK, ANIM_SURF,
    ANIM_COUNT
};

// Frame counts and speed steps (instance and type), in this order.
enum : int32_t {
    COUNT_SURF, COUNT_TALK, COUNT_STAND, COUNT_RUN, COUNT_HURT,
    COUNT_JUMP, COUNT_DEATH, COUNT_ATTACK, COUNT_SNDATTACK, COUNT_THDATTACK
};

// First model frames of the animations, in this order.
enum : int32_t {
    FIRST_SURF, FIRST_STAND, FIRST_RUN, FIRST_TALK, FIRST_HURT,
    FIRST_JUMP, FIRST_DEATH, FIRST_ATTACK, FIRST_SNDATTACK, FIRST_THDATTACK
};

constexpr int CHAR_MAX_LIVE = 256;
constexpr int CHAR_SNAPSHOT_COUNT = 512;
constexpr int CHAR_RECENT_ROOMS = 17;
constexpr int CHAR_CARRIED_TYPES = 16;
constexpr int CHAR_OWNED_FLAGS = 16;
constexpr int CHAR_HISTORY = 16;
constexpr int CHAR_CONTEXT_ROOMS = 1024;
constexpr int CHAR_ZONE_MARKS = 2048;
constexpr int CHAR_NAME_TEXT = 128;
constexpr int CHAR_LABEL_TEXT = 64;

// The words a character script reads and writes as THIS.<name>, in the order
// of the THIS member table.
struct CharacterThis {
    Vec3 Coo;            // feet position (up is -Y)
    float Angle;         // heading in degrees
    float Vie;           // life; 0 or below is dead
    int32_t Mode;        // attack mode 0 blows, 1 fireballs, 2 thunders, 3 meteors, 4 gem
    int32_t State;
    int32_t Rest;
    int32_t Fatigue;
    int32_t Added;       // targeted added world object, -1 none
    float Speed;
    int32_t Ennemi;      // enemy's slot in character_instances, -1 none
    int32_t var1, var2, var3;
    int32_t style;       // attack variant 0, 1, 2
    int32_t prev1, prev2, prev3;
    int32_t actual;
    int32_t altered;
    int32_t target;
    float Bend;
    float BendNoise;
    int32_t snd_actual;
    float f1, f2, f3, f4;
    Vec3 tmp;
    Vec3 start;
};
static_assert(sizeof(CharacterThis) == 140, "the THIS block is 35 words");
static_assert(offsetof(CharacterThis, Angle) == 12 && offsetof(CharacterThis, Mode) == 20 &&
                  offsetof(CharacterThis, Speed) == 40 && offsetof(CharacterThis, Ennemi) == 44 &&
                  offsetof(CharacterThis, target) == 84 && offsetof(CharacterThis, Bend) == 88 &&
                  offsetof(CharacterThis, snd_actual) == 96 && offsetof(CharacterThis, f1) == 100 &&
                  offsetof(CharacterThis, tmp) == 116 && offsetof(CharacterThis, start) == 128,
              "THIS member k lies at byte 4k");

// Render objects of an instance, in this order.
enum : int32_t {
    CHAR_ROBJ_SPARE, CHAR_ROBJ_SHADOW, CHAR_ROBJ_WEAPON_SHADOW,
    CHAR_ROBJ_MODEL, CHAR_ROBJ_SMOOTH, CHAR_ROBJ_WEAPON, CHAR_ROBJ_COUNT
};

struct CharacterInstance {
    CharacterThis self;  // first: the script's THIS record

    int32_t gender;
    int32_t asked;
    int32_t command;
    int32_t in_open_space;
    int32_t seated;
    CharacterType *type;
    ScriptProgram *program;
    Mesh *model;
    Mesh *smooth_model;
    Mesh *weapon_model;
    int32_t slot_index;
    int32_t net_pending;
    uint8_t net_placed;   // the network game has given the copy a position
    int32_t weapon_bump_texture, bump_texture, texture, weapon_texture, shade_texture, weapon_shade_texture;
    int32_t anim_frame;
    int32_t previous_room;
    float anim_phase;
    float net_prev_angle, net_step, net_prev_phase, net_next_phase;
    Vec3 net_prev_position, net_next_position;
    int32_t net_prev_frame_a, net_prev_frame_b;
    uint8_t net_prev_blend;
    int32_t recent_rooms[CHAR_RECENT_ROOMS];
    char *anim_names[ANIM_COUNT];  // borrowed from the type
    int32_t shadows;
    int32_t draw;
    Vec3 column_point;
    float scale;
    float net_float;
    Vec3 weapon_centre;
    int32_t state_before_hurt;
    int32_t attack_done;
    int32_t carried[CHAR_CARRIED_TYPES];
    int32_t fireball_charges;
    int32_t thunder_charges;
    int32_t final_marker;
    int32_t friend_flag;  // FRIEND of the type ("friend" is a C++ word)
    int32_t frame_counts[ANIM_COUNT];
    int32_t anim_speeds[ANIM_COUNT];
    int32_t anim_first_frames[ANIM_COUNT];
    int32_t dead_target;
    float anim_speed;
    float death_time;
    int32_t hidden_by;
    int32_t fired;
    int32_t effect_countdown;
    float death_fade;
    int32_t attacking;
    uint8_t blend_direction;  // 0 slot A current, 1 slot B current, 255 before the first step
    int32_t object_underfoot;
    int32_t sleeper;
    float hurt_timer;
    RenderObject render_objects[CHAR_ROBJ_COUNT];
    int32_t room;
    int32_t room_light_1, room_light_2, room_light_3;
    int32_t next_room;
    Vec3 move_dir;
    char frame_name[CHAR_NAME_TEXT];
    char next_frame_name[CHAR_NAME_TEXT];
    int32_t frame_a, frame_b;
    int32_t uploaded_a, uploaded_b;
    Vec3 nav_point;
    Vec3 nav_target;
    int32_t state_at_change;
    int32_t added_at_change;
    float nav_heading;
    int32_t anim_seen_counter;
    float max_life;
    float jump_offset;
    int32_t kind;
    int32_t parasite;
    char *name;  // owned copy of the definition path
    int32_t steering_marker;
    int32_t weapon_shown;
    uint8_t no_floor;
    int32_t uploaded_counter;
    uint8_t counted;  // 1 when a counted creation registered the instance
    int32_t cast_mark;
    float recoil_time;
    int32_t recoil_side;
    uint8_t drawn;
    char label[CHAR_LABEL_TEXT];
    int32_t throttle_counter;
    int32_t visible;
    Vec3 position_history[CHAR_HISTORY];
    int32_t history_count;
    int32_t hero_index;
    int16_t context_rooms[CHAR_CONTEXT_ROOMS];
    int32_t context_room_count;
    int32_t owned[CHAR_OWNED_FLAGS];
    Matrix4 world_matrix;
    Matrix4 second_matrix;
    int32_t commanded;
    Vec3 decal_weapon[3];
    int32_t attack_poses;
    int32_t updated;
    uint8_t zone_marks[CHAR_ZONE_MARKS];
    int32_t zone_marks_stale;
    int32_t point_test;    // the visibility walk's sun test at the character: 1 lit
    int32_t interactions;  // interaction count, shown by the bot overlay
};

// ---- Live characters ----

// The live characters, hero and bots alike, and their count.
extern CharacterInstance *character_instances[CHAR_MAX_LIVE];
extern int32_t character_count;
// The instance whose script or native is running.
extern CharacterInstance *current_character;
// The network game's per-player copies (CHAR_SNAPSHOT_COUNT constructed
// instances), null until char_snapshots_init.
extern CharacterInstance *character_snapshots;
// Set: no smoothed models for new types, and no smoothed-model object for
// new instances (the draw and the animation use the plain model then).
extern uint8_t char_low_detail;

// Constructs an instance on storage the caller obtained with
// ::operator new(sizeof(CharacterInstance)) (or on an instance that owns
// nothing): everything zero, then the constructor's values. Returns it.
CharacterInstance *char_instance_init(CharacterInstance *c);
// A new constructed instance.
CharacterInstance *char_instance_new();
// Frees the name and, unless the kind is 666, the render objects the creation
// built (the smoothed-model object whatever the low-detail switch says now);
// then deletes the record. Null is ignored.
void char_free_instance(CharacterInstance *c);

// Start-up and exit of the network copies: 512 constructed instances. They
// own nothing (a copy borrows the live character's name and objects), so the
// release frees only the array.
void char_snapshots_init();
void char_snapshots_release();

// ---- Loaded types ----

// Every character type loaded, each once (types are shared by instances).
extern List<CharacterType *> character_type_list;

void char_type_list_append(CharacterType *type);
// Removes the cursor node and returns the new cursor (the next node, or null
// after the tail); null on an empty list or without a cursor.
ListNode<CharacterType *> *char_type_list_remove_current();
void char_type_list_remove_first();
void char_type_list_remove_last();
