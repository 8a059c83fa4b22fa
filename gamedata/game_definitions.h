// The game definition file data/defines.txt: object types, heroes, sounds,
// stuff events and the level table, read through the keyword reader into
// parallel arrays indexed by item number.
#pragma once
#include <cstdint>

#include "base/defs.h"

struct SoundHandle;

constexpr int OBJECT_TYPE_CAPACITY = 64;
constexpr int HERO_CAPACITY = 64;
constexpr int GAME_SOUND_COUNT = 64;
constexpr int SOUND_ITEM_CAPACITY = GAME_SOUND_COUNT;
constexpr int STUFF_CAPACITY = 128;
constexpr int LEVEL_CAPACITY = 128;
constexpr int LEVEL_COMMENT_COUNT = 7;

// OBJECTS: the types of the carried and placed objects.
extern int32_t object_type_count;                     // NB
extern int32_t object_type_last;                      // LAST: types 0 .. LAST-1 are carried items
extern char *object_type_names[OBJECT_TYPE_CAPACITY];
extern char *object_type_meshes[OBJECT_TYPE_CAPACITY];
extern char *object_type_textures[OBJECT_TYPE_CAPACITY];
extern int32_t object_type_unlimited[OBJECT_TYPE_CAPACITY];

// HEROS: the heroes the selection screen offers.
extern int32_t hero_count;
extern char *hero_names[HERO_CAPACITY];  // character file names

// MUSIC
extern char *music_name;  // the MUSIC file

// SOUND: the NAME and SNAME files and their rates by item number, and the
// sounds the front end loads from them (null where none is loaded).
extern int32_t sound_count;
extern char *sound_names[SOUND_ITEM_CAPACITY];
extern char *sound_alt_names[SOUND_ITEM_CAPACITY];
extern int32_t sound_rates[SOUND_ITEM_CAPACITY];
extern int32_t sound_alt_rates[SOUND_ITEM_CAPACITY];
extern SoundHandle *sound_handles[GAME_SOUND_COUNT];
extern SoundHandle *sound_alt_handles[SOUND_ITEM_CAPACITY];
// TYPE:0: the sound items of the game's cues.
extern int32_t sound_type_move;
extern int32_t sound_type_tok;
extern int32_t sound_type_hit;
extern int32_t sound_type_destroy;
extern int32_t sound_type_action;
extern int32_t sound_walk_index;
extern int32_t sound_pickup_index;
extern int32_t sound_blood_index;  // BLOOD: the sound snd_play_at_point plays

// STUFFS: the named events a tag action starts (a sound and an effect).
extern int32_t stuff_count;
extern char *stuff_names[STUFF_CAPACITY];
extern int32_t stuff_sounds[STUFF_CAPACITY];   // -1: none
extern int32_t stuff_effects[STUFF_CAPACITY];

// GAME: one entry per level number; a level exists when its name is set.
struct LevelTable {
    char *name[LEVEL_CAPACITY];
    char *comment[LEVEL_COMMENT_COUNT][LEVEL_CAPACITY];
    char *img1[LEVEL_CAPACITY];
    char *img2[LEVEL_CAPACITY];
    char *script[LEVEL_CAPACITY];
    char *vem[LEVEL_CAPACITY];
    char *savevem[LEVEL_CAPACITY];
    char *bank[LEVEL_CAPACITY];
    int32_t zfar[LEVEL_CAPACITY];
    int32_t zfar_interior[LEVEL_CAPACITY];       // ZFARINT or ZFARINTERIOR; below 0: zfar
    int32_t clouds[LEVEL_CAPACITY];
    int32_t dont_draw_plane_clouds[LEVEL_CAPACITY];
    int32_t rain[LEVEL_CAPACITY];
    int32_t specular_exterior[LEVEL_CAPACITY];   // SPECULARGRUGE or SPECULAREXTERIOR
    int32_t specular_interior[LEVEL_CAPACITY];
    int32_t magic_carpet[LEVEL_CAPACITY];
    int32_t get_all_bubble[LEVEL_CAPACITY];
    int32_t grass[LEVEL_CAPACITY];
    int32_t night[LEVEL_CAPACITY];
    int32_t config[LEVEL_CAPACITY];
    int32_t y_clouds[LEVEL_CAPACITY];
    char *actor[LEVEL_CAPACITY];
    char *music[LEVEL_CAPACITY];
    int32_t volume[LEVEL_CAPACITY];
    int32_t next[LEVEL_CAPACITY];
    int32_t next2[LEVEL_CAPACITY];
    int32_t next3[LEVEL_CAPACITY];
    int32_t fog_r[LEVEL_CAPACITY];
    int32_t fog_g[LEVEL_CAPACITY];
    int32_t fog_b[LEVEL_CAPACITY];
    int32_t interior_fog_r[LEVEL_CAPACITY];
    int32_t interior_fog_g[LEVEL_CAPACITY];
    int32_t interior_fog_b[LEVEL_CAPACITY];
    int32_t glow[LEVEL_CAPACITY];
    int32_t portal[LEVEL_CAPACITY];
    char *tutor[LEVEL_CAPACITY];
    float ambient[LEVEL_CAPACITY][4];
    float interior[LEVEL_CAPACITY][4];
    float daylight[LEVEL_CAPACITY][4];
};

// The GAME block: every level's values by level number.
extern LevelTable level_table;
extern int32_t game_start_level;  // GAME START

// The keyword table of data/defines.txt.
extern const KeywordDescriptor game_definition_keywords[];

// Puts every destination back to its default, freeing the texts of an earlier
// reading.
void game_set_definition_defaults();
// Reads a definition file over the destinations as they are. Level links
// outside the level table end the game there (-1), a START outside it becomes
// 0, and counts are held to their arrays' capacities; each with a message. A
// level a game can reach (START, a named level, a NEXT link of one) that has no
// VEM is named in a message. A missing file leaves the defaults and says so.
void game_read_definitions(const char *path);
// The highest level number with a name, 0 when none has one.
int32_t game_find_last_level();
