// Character types: one per character definition file ("data/<name>.txt"),
// loaded once per path and kept in character_type_list. A type holds the
// file's values, its compiled and linked program, its textures, its model
// frames (MD2 or the engine's model formats), its sounds and speech texts;
// instances point to it.
#pragma once
#include <cstdint>

#include "base/defs.h"
#include "base/matrix.h"
#include "characters/character_instance.h"
#include "script/script.h"

struct Mesh;
struct SoundHandle;

constexpr int CHAR_SPEECH_TEXTS = 32;
constexpr int CHAR_SOUNDS = 4;
// General texture slots of character textures: the first, and one past the last.
constexpr int32_t CHAR_TEXTURE_FIRST = 1600;
constexpr int32_t CHAR_TEXTURE_END = 1900;

// Animation base names of a type, in this order.
enum : int32_t {
    TYPE_ANIM_SURF, TYPE_ANIM_STAND, TYPE_ANIM_RUN, TYPE_ANIM_HURT, TYPE_ANIM_JUMP,
    TYPE_ANIM_DEATH, TYPE_ANIM_ATTACK, TYPE_ANIM_SNDATTACK, TYPE_ANIM_THDATTACK, TYPE_ANIM_TALK
};

struct CharacterType {
    char *path;  // owned; the lookup key
    int32_t gender;
    Mesh *smooth_model, *model, *weapon_model;
    Mesh *w1_smooth_model, *w1_model, *w1_weapon_model;
    Mesh *w2_smooth_model, *w2_model, *w2_weapon_model;
    // General texture slots, -1 when no texture was made.
    int32_t texture, weapon_texture, bump_texture, weapon_bump_texture, shade_texture, weapon_shade_texture;
    int32_t weapon3;
    ScriptProgram program;
    char *anim_names[ANIM_COUNT];     // TYPE_ANIM_* order; owned
    int32_t frame_counts[ANIM_COUNT]; // COUNT_* order
    int32_t anim_speeds[ANIM_COUNT];  // COUNT_* order
    float anim_speed;
    int32_t sleeper;
    int32_t has_weapon;
    float life, max_life;
    int32_t kind;
    int32_t parasite, fired, draw, shadows, friend_flag;
    int32_t plain_frame_names;
    Vec3 column_point;
    SoundHandle *sounds[CHAR_SOUNDS];
    float scale;
    char *speech[CHAR_SPEECH_TEXTS];  // owned
    int32_t speech_count;
    int32_t history_init;
    Vec3 decal_weapon[3];
    int32_t attack_poses;
    // Set once a script of this type was stopped for running too long, so
    // the report is given once per type.
    uint8_t reported_stuck;
};

// The keyword table of character files and its destinations (the "kept"
// keywords keep the previous file's value; char_load_type resets the others).
extern const KeywordDescriptor character_definition_keywords[];
// The next general texture slot a character texture takes (released slots
// are handed out again first).
extern int32_t char_next_texture_slot;

// Loads the type of a definition path; nothing when it is loaded already.
// False when the file or its model cannot be loaded: nothing is listed then.
bool char_load_type(const char *path);
// The first listed type whose path equals path exactly (moves the list cursor).
CharacterType *char_find_type(const char *path);
// A new mesh of a model file: MD2 at this scale, the engine's formats at
// scale x 20. Null (with a message) when the file cannot be loaded.
Mesh *char_load_model(const char *path, float scale, const int32_t *left_out);
// Removes the horizontal drift of the animation around the foot vertices of
// frame stand_frame of the model.
void char_center_frames(int32_t stand_frame, Mesh *model, Mesh *smooth_model, Mesh *weapon_model);
// Front-end exit: every type released, the list emptied.
void char_free_types();
// Level unload: the types whose kind is not 0 released and unlisted.
void char_free_nonplayer_types();
// Before an instance is made: the normals of a non-player type's meshes again.
void char_refresh_type_normals(CharacterType *type);

// The three characters after the last '.', upper-cased ("" without one).
void file_extension_upper(const char *path, char out[4]);
// A free character texture slot, or -1 (with a message) when none is left.
int32_t char_take_texture_slot();
