/*
 * Turns the game's definition file into global arrays of object types, heroes, sounds, events and
 * levels. A keyword table ties each keyword to its destination; the reader fills the arrays
 * through it, and the reset frees old strings by walking the same table. Defaults have to be set
 * before a file is read, because the read function sets none itself. After reading, counts, level
 * links and the start level are forced into range, and the levels a game can reach are checked for
 * a scene file.
 */
#include "gamedata/game_definitions.h"

#include <cstdlib>

#include "base/file_reader.h"
#include "base/log.h"

int32_t object_type_count;
int32_t object_type_last;
char *object_type_names[OBJECT_TYPE_CAPACITY];
char *object_type_meshes[OBJECT_TYPE_CAPACITY];
char *object_type_textures[OBJECT_TYPE_CAPACITY];
int32_t object_type_unlimited[OBJECT_TYPE_CAPACITY];

int32_t hero_count;
char *hero_names[HERO_CAPACITY];

char *music_name;

int32_t sound_count;
char *sound_names[SOUND_ITEM_CAPACITY];
char *sound_alt_names[SOUND_ITEM_CAPACITY];
int32_t sound_rates[SOUND_ITEM_CAPACITY];
int32_t sound_alt_rates[SOUND_ITEM_CAPACITY];
SoundHandle *sound_handles[GAME_SOUND_COUNT];
SoundHandle *sound_alt_handles[SOUND_ITEM_CAPACITY];
int32_t sound_type_move;
int32_t sound_type_tok;
int32_t sound_type_hit;
int32_t sound_type_destroy;
int32_t sound_type_action;
int32_t sound_walk_index;
int32_t sound_pickup_index;
int32_t sound_blood_index;

int32_t stuff_count;
char *stuff_names[STUFF_CAPACITY];
int32_t stuff_sounds[STUFF_CAPACITY];
int32_t stuff_effects[STUFF_CAPACITY];

// Parallel arrays indexed by level number: name[3], vem[3] and next[3] all describe level 3.
LevelTable level_table;
int32_t game_start_level;

namespace {

// Block-level rows hold one value; item rows as many as their item array.
constexpr KeywordDescriptor block(const char *keyword) { return {KW_BLOCK, keyword, nullptr, nullptr, nullptr, nullptr, 1}; }
constexpr KeywordDescriptor item(const char *keyword) { return {KW_ITEM, keyword, nullptr, nullptr, nullptr, nullptr, 0}; }
// dest is an array of capacity string pointers; free_texts hands each one to free(), so they must
// be heap strings or null.
constexpr KeywordDescriptor text(const char *keyword, char **dest, int32_t capacity)
{
    return {KW_TEXT, keyword, dest, nullptr, nullptr, nullptr, capacity};
}
constexpr KeywordDescriptor integer(const char *keyword, int32_t *dest, int32_t capacity)
{
    return {KW_INT, keyword, nullptr, dest, nullptr, nullptr, capacity};
}
// The vectors are passed on as one flat run of floats, while capacity still counts vectors: a
// capacity of 10 covers 40 floats.
constexpr KeywordDescriptor vec4(const char *keyword, float (*dest)[4], int32_t capacity)
{
    return {KW_FLOAT4, keyword, nullptr, nullptr, &dest[0][0], nullptr, capacity};
}
constexpr KeywordDescriptor end_item() { return {KW_END_ITEM, "", nullptr, nullptr, nullptr, nullptr, 0}; }
constexpr KeywordDescriptor end_block() { return {KW_END_BLOCK, "", nullptr, nullptr, nullptr, nullptr, 0}; }
constexpr KeywordDescriptor end_table() { return {KW_END_OF_TABLE, "", nullptr, nullptr, nullptr, nullptr, 0}; }

constexpr int OBJ = OBJECT_TYPE_CAPACITY;
constexpr int LVL = LEVEL_CAPACITY;
LevelTable &L = level_table;

void fill(int32_t *dest, int count, int32_t value)
{
    for (int i = 0; i < count; ++i)
        dest[i] = value;
}

void fill_vec4(float (*dest)[4], int count, float value)
{
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            dest[i][k] = value;
}

// Frees and clears every text destination of the table.
void free_texts()
{
    // Walking the keyword table means a new text row is released here without further code, and
    // that the table must keep its end row.
    for (const KeywordDescriptor *row = game_definition_keywords; row->kind != KW_END_OF_TABLE; ++row) {
        if (row->kind != KW_TEXT || !row->text_dest)
            continue;
        // Goes through the full capacity, not the NB count, since a file may fill slots beyond the
        // count it states. Empty slots are null, which free() ignores, and clearing each pointer
        // keeps the next reset from freeing it twice.
        for (int i = 0; i < row->capacity; ++i) {
            std::free(row->text_dest[i]);
            row->text_dest[i] = nullptr;
        }
    }
}

// Forces a count into 0..capacity so that loops running up to it stay inside the arrays. The
// capacity itself is allowed, as this is a number of items and not an index.
void hold_count(const char *path, const char *block_name, int32_t *count, int32_t capacity)
{
    if (*count >= 0 && *count <= capacity)
        return;
    // Takes the nearer bound: -3 becomes 0, and capacity + 5 becomes capacity.
    const int32_t held = *count < 0 ? 0 : capacity;
    log_message("game", "%s: %s NB %d is outside 0..%d; %d is used", path, block_name, *count, capacity, held);
    *count = held;
}

// A link is either a level index or -1 for no level. Here the capacity is already too large, and
// -2 is logged and turned into -1.
void hold_level_link(const char *path, int level, const char *keyword, int32_t *link)
{
    if (*link >= -1 && *link < LEVEL_CAPACITY)
        return;
    log_message("game", "%s: LEVEL:%d %s %d is not a level; the game ends there", path, level, keyword, *link);
    *link = -1;
}

// Every level a game can play, START, the levels the menu names and
// whatever their NEXT links lead to, must name its scene file. A file cut
// short loses the VEM lines or the whole GAME block, and the level load would
// then look for "data/vem/" without a word on which level or file lacks it.
void check_level_scenes(const char *path)
{
    // Remembers the first link that led to a level, used only to word the log message.
    struct Way {
        int32_t from = -1;             // the level whose link leads here; -1: START or a name
        const char *keyword = nullptr;
    };
    // A level is marked as it is queued, so it enters at most once and LEVEL_CAPACITY queue slots
    // are enough, even when NEXT links form a loop.
    bool reached[LEVEL_CAPACITY] = {};
    Way way[LEVEL_CAPACITY];
    int32_t queue[LEVEL_CAPACITY];
    int32_t queued = 0;
    auto reach = [&](int32_t level, Way how) {
        // The range test also drops the -1 of an absent link, so callers pass links without
        // checking them.
        if (level >= 0 && level < LEVEL_CAPACITY && !reached[level]) {
            reached[level] = true;
            way[level] = how;
            queue[queued++] = level;
        }
    };
    // START and all named levels are queued before any link is followed, so a level whose way has
    // a from of 0 or more has no name.
    reach(game_start_level, Way{});
    for (int32_t i = 0; i < LEVEL_CAPACITY; ++i)
        if (L.name[i])
            reach(i, Way{});
    // queued grows while this loop runs: levels found through links are visited in the same pass.
    for (int32_t k = 0; k < queued; ++k) {
        const int32_t level = queue[k];
        // Links are followed only from a level with a scene file. If level 0 has one and its NEXT
        // is 4, level 4 is queued with the way {0, "NEXT"}.
        if (L.vem[level]) {
            reach(L.next[level], Way{level, "NEXT"});
            reach(L.next2[level], Way{level, "NEXT2"});
            reach(L.next3[level], Way{level, "NEXT3"});
        } else if (L.name[level]) {
            log_message("game", "%s: LEVEL:%d \"%s\" names no scene file (VEM); is the file cut short?", path,
                        level, L.name[level]);
        } else if (way[level].from < 0) {
            // Only START can get here: the other levels queued without a link were queued because
            // they have a name.
            log_message("game", "%s defines no level %d (no NAME, no VEM), where the game starts (GAME START); "
                        "is the file cut short?", path, level);
        } else {
            // In the example above, a level 4 with neither NAME nor VEM is reported as the place
            // where LEVEL:0 NEXT leads.
            log_message("game", "%s defines no level %d (no NAME, no VEM), where LEVEL:%d %s leads; is the file "
                        "cut short?", path, level, way[level].from, way[level].keyword);
        }
    }
}

} // namespace

// Rows belong to the block and item that enclose them, so NAME can recur with a different
// destination each time. Some keywords are synonyms sharing one array, such as ZFARINT and
// ZFARINTERIOR. A new integer or vector row also needs a default in game_set_definition_defaults;
// a text row is cleared through this table.
const KeywordDescriptor game_definition_keywords[] = {
    block("OBJECTS"),
    integer("NB", &object_type_count, 1),
    integer("LAST", &object_type_last, 1),
    item("OBJ"),
    text("NAME", object_type_names, OBJ),
    text("MESH", object_type_meshes, OBJ),
    text("TEXTURE", object_type_textures, OBJ),
    integer("UNLIMITED", object_type_unlimited, OBJ),
    end_item(),
    end_block(),

    block("HEROS"),
    integer("NB", &hero_count, 1),
    item("HERO"),
    text("NAME", hero_names, HERO_CAPACITY),
    end_item(),
    end_block(),

    block("MUSIC"),
    text("NAME", &music_name, 1),
    end_block(),

    block("SOUND"),
    integer("NB", &sound_count, 1),
    item("SND"),
    text("NAME", sound_names, SOUND_ITEM_CAPACITY),
    text("SNAME", sound_alt_names, SOUND_ITEM_CAPACITY),
    integer("RATE", sound_rates, SOUND_ITEM_CAPACITY),
    integer("SRATE", sound_alt_rates, SOUND_ITEM_CAPACITY),
    end_item(),
    // Only TYPE:0 is read.
    item("TYPE"),
    integer("MOVE", &sound_type_move, 1),
    integer("TOK", &sound_type_tok, 1),
    integer("HIT", &sound_type_hit, 1),
    integer("DESTROY", &sound_type_destroy, 1),
    integer("ACTION", &sound_type_action, 1),
    end_item(),
    integer("WALK", &sound_walk_index, 1),
    integer("PICKUP", &sound_pickup_index, 1),
    integer("BLOOD", &sound_blood_index, 1),
    end_block(),

    block("STUFFS"),
    integer("NB", &stuff_count, 1),
    item("EVENT"),
    text("NAME", stuff_names, STUFF_CAPACITY),
    integer("SOUND", stuff_sounds, STUFF_CAPACITY),
    integer("EFFECT", stuff_effects, STUFF_CAPACITY),
    end_item(),
    end_block(),

    block("GAME"),
    item("LEVEL"),
    text("NAME", L.name, LVL),
    text("COMMENT1", L.comment[0], LVL),
    text("COMMENT2", L.comment[1], LVL),
    text("COMMENT3", L.comment[2], LVL),
    text("COMMENT4", L.comment[3], LVL),
    text("COMMENT5", L.comment[4], LVL),
    text("COMMENT6", L.comment[5], LVL),
    text("COMMENT7", L.comment[6], LVL),
    text("IMG1", L.img1, LVL),
    text("IMG2", L.img2, LVL),
    text("SCRIPT", L.script, LVL),
    text("VEM", L.vem, LVL),
    text("SAVEVEM", L.savevem, LVL),
    text("BANK", L.bank, LVL),
    integer("ZFAR", L.zfar, LVL),
    integer("ZFARINT", L.zfar_interior, LVL),
    integer("ZFARINTERIOR", L.zfar_interior, LVL),
    integer("CLOUDS", L.clouds, LVL),
    integer("DONTDRAWPLANECLOUDS", L.dont_draw_plane_clouds, LVL),
    integer("RAIN", L.rain, LVL),
    integer("SPECULARGRUGE", L.specular_exterior, LVL),
    integer("SPECULAREXTERIOR", L.specular_exterior, LVL),
    integer("SPECULARINTERIOR", L.specular_interior, LVL),
    integer("MAGICCARPET", L.magic_carpet, LVL),
    integer("GETALLBUBBLE", L.get_all_bubble, LVL),
    integer("GRASS", L.grass, LVL),
    integer("NIGHT", L.night, LVL),
    integer("CONFIG", L.config, LVL),
    integer("Y_CLOUDS", L.y_clouds, LVL),
    text("ACTOR", L.actor, LVL),
    text("MUSIC", L.music, LVL),
    integer("VOLUME", L.volume, LVL),
    integer("NEXT", L.next, LVL),
    integer("NEXT2", L.next2, LVL),
    integer("NEXT3", L.next3, LVL),
    integer("FOG_R", L.fog_r, LVL),
    integer("FOG_G", L.fog_g, LVL),
    integer("FOG_B", L.fog_b, LVL),
    integer("INTERIOR_FOG_R", L.interior_fog_r, LVL),
    integer("INTERIOR_FOG_G", L.interior_fog_g, LVL),
    integer("INTERIOR_FOG_B", L.interior_fog_b, LVL),
    integer("GLOW", L.glow, LVL),
    integer("PORTAL", L.portal, LVL),
    text("TUTOR", L.tutor, LVL),
    vec4("AMBIENT", L.ambient, LVL),
    vec4("INTERIOR", L.interior, LVL),
    vec4("DAYLIGHT", L.daylight, LVL),
    end_item(),
    integer("START", &game_start_level, 1),
    end_block(),

    end_table(),
};

// Puts every table destination back to its starting value. Strings from an earlier read are freed,
// so pointers copied from these arrays are dangling afterwards.
void game_set_definition_defaults()
{
    free_texts();
    object_type_count = 0;
    object_type_last = 0;
    fill(object_type_unlimited, OBJ, 0);
    hero_count = 0;

    sound_count = 0;
    fill(sound_rates, SOUND_ITEM_CAPACITY, 44100);
    fill(sound_alt_rates, SOUND_ITEM_CAPACITY, 44100);
    for (int i = 0; i < SOUND_ITEM_CAPACITY; ++i) {
        sound_handles[i] = nullptr;
        sound_alt_handles[i] = nullptr;
    }
    sound_type_move = sound_type_tok = sound_type_hit = sound_type_destroy = sound_type_action = 0;
    sound_walk_index = sound_pickup_index = sound_blood_index = 0;

    stuff_count = 0;
    fill(stuff_sounds, STUFF_CAPACITY, -1);
    fill(stuff_effects, STUFF_CAPACITY, 0);

    fill(L.zfar, LVL, 15);
    // With -1, a level that leaves the value out can be told from one that states 0; the grass and
    // interior fog defaults work the same way.
    fill(L.zfar_interior, LVL, -1);
    fill(L.clouds, LVL, 0);
    fill(L.dont_draw_plane_clouds, LVL, 0);
    fill(L.rain, LVL, 0);
    fill(L.specular_exterior, LVL, 1);
    fill(L.specular_interior, LVL, 1);
    fill(L.magic_carpet, LVL, 0);
    fill(L.get_all_bubble, LVL, 0);
    fill(L.grass, LVL, -1);
    fill(L.night, LVL, 0);
    fill(L.config, LVL, 0);
    fill(L.y_clouds, LVL, 0);
    fill(L.volume, LVL, 15);
    // -1 ends the chain. A default of 0 would make every level without a NEXT lead back to level
    // 0.
    fill(L.next, LVL, -1);
    fill(L.next2, LVL, -1);
    fill(L.next3, LVL, -1);
    fill(L.fog_r, LVL, 30);
    fill(L.fog_g, LVL, 30);
    fill(L.fog_b, LVL, 30);
    fill(L.interior_fog_r, LVL, -1);
    fill(L.interior_fog_g, LVL, -1);
    fill(L.interior_fog_b, LVL, -1);
    fill(L.glow, LVL, 10);
    fill(L.portal, LVL, 0);
    // All four components start negative, so an omitted colour differs from an explicit black of
    // zeros.
    fill_vec4(L.ambient, LVL, -1.0f);
    fill_vec4(L.interior, LVL, -1.0f);
    fill_vec4(L.daylight, LVL, -1.0f);
    game_start_level = 0;
}

// Reads the file, then repairs the values in place; bad values are logged and replaced, never
// reported to the caller.
void game_read_definitions(const char *path)
{
    // On this early return the arrays keep what they held before the call.
    if (!file_exists(path)) {
        log_message("game", "%s cannot be read; the game has no levels and no heroes", path);
        return;
    }
    defs_read_file(game_definition_keywords, path);

    hold_count(path, "OBJECTS", &object_type_count, OBJECT_TYPE_CAPACITY);
    hold_count(path, "HEROS", &hero_count, HERO_CAPACITY);
    hold_count(path, "SOUND", &sound_count, SOUND_ITEM_CAPACITY);
    hold_count(path, "STUFFS", &stuff_count, STUFF_CAPACITY);
    // Unlike the counts, a bad LAST falls back to 0 and not to the nearer bound.
    if (object_type_last < 0 || object_type_last > OBJECT_TYPE_CAPACITY) {
        log_message("game", "%s: OBJECTS LAST %d is outside 0..%d; 0 is used", path, object_type_last,
                    OBJECT_TYPE_CAPACITY);
        object_type_last = 0;
    }
    // Covers every slot, including levels the file does not mention; their default of -1 passes
    // without a message.
    for (int i = 0; i < LEVEL_CAPACITY; ++i) {
        hold_level_link(path, i, "NEXT", &L.next[i]);
        hold_level_link(path, i, "NEXT2", &L.next2[i]);
        hold_level_link(path, i, "NEXT3", &L.next3[i]);
    }
    // START is an index, so LEVEL_CAPACITY itself is rejected too.
    if (game_start_level < 0 || game_start_level >= LEVEL_CAPACITY) {
        log_message("game", "%s: GAME START %d is not a level; 0 is used", path, game_start_level);
        game_start_level = 0;
    }
    // Has to come last: it starts from the corrected START and follows the corrected links. It
    // only logs and changes nothing.
    check_level_scenes(path);
}

// Searches downwards for the highest level with a NAME, so gaps do not matter: names at 0, 3 and 7
// give 7. The result 0 means either that only level 0 is named or that none is.
int32_t game_find_last_level()
{
    for (int i = LEVEL_CAPACITY - 1; i > 0; --i)
        if (L.name[i])
            return i;
    return 0;
}
