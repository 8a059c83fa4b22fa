/*
 * Turns the tag texts of added objects into level content. wo_run_marker_pass splits a marker's
 * text into lines, marker_line_kind picks one meaning for each, and a helper then makes the
 * trigger, bubble, effect, emitter or bot. A bot line runs through bot_path, create_character,
 * place_at_marker and equip_bot, and takes its rooms from the CONTEXT line before it, so the order
 * of lines in the text matters. The client pass shares the classification and bot_path with the
 * full pass, so both read a marker alike. The global level_config decides which bot lines count.
 */
#include "world/wo_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_rooms.h"
#include "characters/character_type.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_record.h"
#include "world/bot_eviction.h"
#include "world/level_state.h"
#include "world/timed_items.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/wo_triggers.h"

int32_t wo_index_map[WO_INDEX_MAP_SIZE];
const char *wo_excluded_bot_names[2] = {"heroine_blue", "heroine_green"};

namespace {

// A plain substring test: "BOT" is also found in "BOT2", so callers must test the longer word
// first or exclude it.
bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

// Copies text into out, cut to fit its size.
void copy_cut(char *out, size_t size, const char *text)
{
    // One byte is kept for the terminator, so size must be at least 1; with 0 the subtraction
    // would wrap round.
    const size_t n = std::min(strlen(text), size - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

Mesh *added_object(int32_t i)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

// The closing sign is searched only after the first opening one: "x(ab)y" gives "ab", and "()"
// gives an empty text and still true. On false, out is left unwritten.
bool delimited_text(const char *text, char open, char close, char *out, int32_t size)
{
    if (!text || size <= 0) return false;
    const char *start = strchr(text, open);
    if (!start) return false;
    const char *end = strchr(start + 1, close);
    if (!end) return false;
    const size_t n = std::min(size_t(end - start - 1), size_t(size - 1));
    memcpy(out, start + 1, n);
    out[n] = '\0';
    return true;
}

std::vector<std::string> text_lines(const char *text)
{
    std::vector<std::string> lines;
    wo_for_each_line(text, false, [&](const std::string &line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// Derives the light's place from the vertex positions. Smaller y counts as higher here: with
// vertices from y = -1 to 1, TOP gives -1.2 and BOTTOM 1.2, both at x = z = 0.
void place_light(Mesh *m, const std::string &args)
{
    Vec3 at = {0.0f, 0.0f, 0.0f};
    float low = 1000.0f, high = -1000.0f;
    Vec3 sum = {0.0f, 0.0f, 0.0f};
    for (int32_t v = 0; v < m->vertex_count && m->vertices; ++v) {
        const Vec3 p = m->vertices[v].pos;
        if (p.y < low) low = p.y;
        if (p.y > high) high = p.y;
        sum.x += p.x, sum.y += p.y, sum.z += p.z;
    }
    // The three tests are independent, so with several words the last one tested wins: BOTTOM over
    // CENTER over TOP. With none of them the light stays at 0, 0, 0.
    if (contains(args, "TOP")) at = {0.0f, low - 0.2f, 0.0f};
    // The count is tested because the mean divides by it.
    if (contains(args, "CENTER") && m->vertex_count > 0) {
        const float n = float(m->vertex_count);
        at = {sum.x / n, sum.y / n - 0.2f, sum.z / n};
    }
    if (contains(args, "BOTTOM")) at = {0.0f, high + 0.2f, 0.0f};
    m->light_position = at;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    // Reading starts at the first digit anywhere in the arguments, so a sign before it is lost.
    // "LIGHT TOP 1 0.5" gives the colour 1, 0.5, 0, since missing numbers keep their 0.
    const size_t digit = args.find_first_of("0123456789");
    if (digit != std::string::npos) sscanf(args.c_str() + digit, "%f %f %f", &rgb[0], &rgb[1], &rgb[2]);
    m->light_colour = {rgb[0], rgb[1], rgb[2]};
    m->light_factor = 1.0f;
    m->draw_param = 0.5f;
    m->light_range = 10.0f;
}

// Whether the marker line spawns a bot in the current configuration.
bool line_spawns_bot(const std::string &line)
{
    // Both numbered words contain "BOT" and are therefore settled first; a BOT2 line must not
    // count as a plain BOT line when level_config is 0.
    const bool bot2 = contains(line, "BOT2"), bot3 = contains(line, "BOT3");
    if (bot2) return level_config == 1;
    if (bot3) return level_config == 2;
    return contains(line, "BOT") && level_config == 0;
}

// What one line of a marker does, the first that applies in this order.
enum class MarkerLine { None, Context, Trigger, Bubble, Effect, Fireball, Bot };

// The order of the tests is the rule for lines holding several words. A BUBBLE line outside level
// start is not finished there but falls through to the later tests.
MarkerLine marker_line_kind(const std::string &line, int32_t flags)
{
    if (contains(line, "CONTEXT")) return MarkerLine::Context;
    if (contains(line, "TRIGGER")) return MarkerLine::Trigger;
    if (contains(line, "BUBBLE") && (flags & WO_TAGS_LEVEL_START) && contains(line, ":")) return MarkerLine::Bubble;
    if (contains(line, "EFFECT") && contains(line, ":")) return MarkerLine::Effect;
    if (contains(line, "FIREBALL") && !contains(line, "CASE")) return MarkerLine::Fireball;
    return line_spawns_bot(line) ? MarkerLine::Bot : MarkerLine::None;
}

// The name becomes part of a path below data/, so an empty name, a leading slash, a ".." and a
// backslash are refused. A slash further on is accepted.
bool bot_name_acceptable(const char *name)
{
    return name[0] && name[0] != '/' && !strstr(name, "..") && !strchr(name, '\\');
}

// The marker's BAG words, one item each, and the GOLD share of life when the
// bag holds no GOLD.
void add_equipment(const std::vector<std::string> &lines, float life, int32_t carried[CHAR_CARRIED_TYPES])
{
    // Each blank-separated word of the line is looked up, "BAG" too; words that name no type are
    // skipped. A repeated word counts again, so a type named twice adds 2.
    for (const std::string &line : lines) {
        if (!contains(line, "BAG")) continue;
        size_t start = 0;
        while (start <= line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            const int32_t t = game_find_object_type(line.substr(start, end - start).c_str());
            if (t >= 0 && t < CHAR_CARRIED_TYPES) carried[t] += 1;
            start = end + 1;
        }
    }
    // The share is cut towards zero: a life of 120 gives 2.4 and so 2 pieces, a life of 40 gives
    // none.
    const int32_t gold = game_find_object_type("GOLD");
    if (gold >= 0 && gold < CHAR_CARRIED_TYPES && carried[gold] == 0)
        carried[gold] = int32_t(life * 0.02f);
}

// Steps after placement shared by marker bots and the client hero: the
// marker's DEAD INC FINAL, BAG and GOLD lines.
void equip_bot(CharacterInstance *c, const std::vector<std::string> &lines)
{
    // Counts lines rather than setting a flag: two lines that each hold all three words give 2.
    c->final_marker = 0;
    for (const std::string &line : lines)
        if (contains(line, "DEAD") && contains(line, "INC") && contains(line, "FINAL")) ++c->final_marker;
    // The bag is added to the counts the instance already has, and GOLD among those also
    // suppresses the share of life.
    add_equipment(lines, c->self.Vie, c->carried);
}

// A type is loaded only when it is not found yet, so later bots of the same path reuse it. Both
// failures free the new instance before returning null; on success the caller gets the instance.
CharacterInstance *create_character(const char *path)
{
    CharacterInstance *c = char_instance_new();
    if (!char_find_type(path) && !char_load_type(path)) {
        char_free_instance(c);
        return nullptr;
    }
    if (char_create_instance(c, path, 1) < 0) {
        char_free_instance(c);
        return nullptr;
    }
    return c;
}

// char_place_in_level needs the position first. x and z are written again after it so that the
// character stands exactly over the marker, while the height that the placement left is kept.
void place_at_marker(CharacterInstance *c, const Mesh *marker, Vec3 at)
{
    c->self.Coo = at;
    c->self.start = at;
    char_place_in_level(c);
    c->self.Coo.x = at.x;
    c->self.Coo.z = at.z;
    c->self.Angle = marker->angles.y;
}

// The character file a bot line of marker i names: the chosen hero's for
// "heroine" in a single-player game, else "data/<name>.txt". False for the
// player heroes' names and for refused names.
bool bot_path(int32_t i, const std::string &line, char (&path)[WO_BOT_PATH_SIZE])
{
    // "BOT(guard)" gives "data/guard.txt". The excluded names are compared before the hero
    // substitution, and a false result means that path must not be used.
    char name[WO_BOT_PATH_SIZE];
    if (!wo_paren_text(line.c_str(), name, sizeof name)) return false;
    for (const char *excluded : wo_excluded_bot_names)
        if (excluded && strcmp(name, excluded) == 0) return false;
    if (hero_type_name[0] && strcmp(name, "heroine") == 0) {
        if (strlen(hero_type_name) >= sizeof path) return false;
        snprintf(path, sizeof path, "%s", hero_type_name);
        return true;
    }
    // snprintf returns the length the whole text would need, so n at or above the buffer size
    // means the path was cut and has to be refused.
    const int n = snprintf(path, sizeof path, "data/%s.txt", name);
    if (!bot_name_acceptable(name) || n < 0 || n >= int(sizeof path)) {
        log_message("game", "marker %d: bot name \"%s\" refused", i, name);
        return false;
    }
    return true;
}

void spawn_bot(int32_t i, const Mesh *marker, const std::string &line, const std::vector<int32_t> &context,
               const std::vector<std::string> &lines)
{
    char path[WO_BOT_PATH_SIZE];
    // An evicted path is turned away before any instance exists, so there is nothing to undo.
    if (!bot_path(i, line, path) || game_is_bot_evicted(path)) return;
    CharacterInstance *c = create_character(path);
    if (!c) return;
    const Vec3 at = marker->position;
    place_at_marker(c, marker, at);
    copy_cut(c->label, sizeof c->label, path);
    // Without a CONTEXT list the rooms the instance was created with stay. A longer list is cut to
    // CHAR_CONTEXT_ROOMS.
    if (!context.empty()) {
        const size_t n = std::min(context.size(), size_t(CHAR_CONTEXT_ROOMS));
        for (size_t k = 0; k < n; ++k) c->context_rooms[k] = int16_t(context[k]);
        c->context_room_count = int32_t(n);
    }
    equip_bot(c, lines);
}

// A BUBBLE:name line: a bubble of the OBJECTS type named.
void spawn_bubble(const std::string &line, const float at[3])
{
    // marker_line_kind has made sure of the colon. An unknown type name makes no bubble.
    const int32_t type = game_find_object_type(line.substr(line.find(':') + 1).c_str());
    if (type >= 0) wo_spawn_bubble(type, at[0], at[1], at[2]);
}

// TELEPORT and SPIRIT are contained in the longer words, hence the else branches. WIND has none,
// so a WINDLEAVES line adds both item 5 and item 6. Words of different groups on one line each add
// their item.
void add_effect_items(const std::string &line, const float at[3])
{
    const std::string args = line.substr(line.find(':') + 1);
    if (contains(args, "TELEPORT_ALLDEAD"))
        game_add_timed_item(11, at);
    else if (contains(args, "TELEPORT"))
        game_add_timed_item(7, at);
    if (contains(args, "WIND")) game_add_timed_item(5, at);
    if (contains(args, "WINDLEAVES")) game_add_timed_item(6, at);
    if (contains(args, "SPIRITS"))
        game_add_timed_item(9, at);
    else if (contains(args, "SPIRIT"))
        game_add_timed_item(8, at);
}

// The direction is the opposite of the word: "FIREBALL(+Y)[3]" makes an emitter with direction 0,
// -1, 0 and number 3. The word must match exactly, and without a bracket the number is 0.
void add_fireball_emitter(const std::string &line, const float at[3])
{
    static const struct {
        const char *word;
        float direction[3];
    } directions[] = {{"+X", {-1, 0, 0}}, {"-X", {1, 0, 0}},  {"+Y", {0, -1, 0}},
                      {"-Y", {0, 1, 0}},  {"+Z", {0, 0, -1}}, {"-Z", {0, 0, 1}}};
    char word[WO_BOT_PATH_SIZE], number[WO_BOT_PATH_SIZE];
    if (!wo_paren_text(line.c_str(), word, sizeof word)) return;
    int n = 0;
    if (wo_bracket_text(line.c_str(), number, sizeof number)) sscanf(number, "%d", &n);
    for (const auto &d : directions)
        if (strcmp(word, d.word) == 0) {
            game_add_fireball_emitter(at, d.direction, n);
            return;
        }
}

}  // namespace

bool wo_paren_text(const char *text, char *out, int32_t size) { return delimited_text(text, '(', ')', out, size); }
bool wo_bracket_text(const char *text, char *out, int32_t size) { return delimited_text(text, '[', ']', out, size); }

void wo_apply_init_words(int32_t i, const char *text)
{
    Mesh *m = added_object(i);
    if (!m || !text) return;
    const std::string args = text;
    // This reset has to come before LIGHT, because place_light sets draw_param to 0.5.
    m->draw_param = -1.0f;
    if (contains(args, "CUBE") && !(m->kind & WO_CUBE)) m->kind |= WO_CUBE;
    if (contains(args, "LARGESHADOWS")) m->large_shadows = 1;
    if (contains(args, "SPHERE")) m->plane_count = 1;
    if (contains(args, "NO SHADOW")) m->active = 0;
    if (contains(args, "LIGHT")) place_light(m, args);
}

void wo_run_marker_pass(int32_t i, int32_t flags)
{
    Mesh *m = added_object(i);
    if (!m || !m->tag_text) return;
    // The lines are copied up front, so the loop does not read tag_text while bots and bubbles are
    // being added.
    const std::vector<std::string> lines = text_lines(m->tag_text);
    const Vec3 p = m->position;
    const float at[3] = {p.x, p.y, p.z};
    // Rooms of the latest CONTEXT line, used by every bot line until the next one: "CONTEXT(3 5)"
    // followed by two bot lines gives both bots rooms 3 and 5. A CONTEXT line without parentheses
    // empties the list.
    std::vector<int32_t> context;
    for (const std::string &line : lines) {
        switch (marker_line_kind(line, flags)) {
        case MarkerLine::Context: {
            char rooms[4096];
            context.clear();
            if (wo_paren_text(line.c_str(), rooms, sizeof rooms)) {
                std::vector<int32_t> values(CHAR_CONTEXT_ROOMS);
                const int32_t n = game_parse_int_list(rooms, values.data(), CHAR_CONTEXT_ROOMS);
                // The parser returns how many numbers it read, which may exceed the capacity it
                // was given, so the count is limited before copying.
                context.assign(values.begin(), values.begin() + std::min(n, CHAR_CONTEXT_ROOMS));
            }
            break;
        }
        case MarkerLine::Trigger: wo_add_trigger(i); break;
        case MarkerLine::Bubble: spawn_bubble(line, at); break;
        case MarkerLine::Effect: add_effect_items(line, at); break;
        case MarkerLine::Fireball: add_fireball_emitter(line, at); break;
        case MarkerLine::Bot: spawn_bot(i, m, line, context, lines); break;
        case MarkerLine::None: break;
        }
    }
}

void wo_run_client_marker_pass(int32_t i)
{
    const Mesh *m = added_object(i);
    if (!m || !m->tag_text) return;
    const float at[3] = {m->position.x, m->position.y, m->position.z};
    for (const std::string &line : text_lines(m->tag_text)) {
        char path[WO_BOT_PATH_SIZE];
        // The level-start flag is passed here because marker_line_kind recognises a BUBBLE line
        // only with it.
        const MarkerLine kind = marker_line_kind(line, WO_TAGS_LEVEL_START);
        if (kind == MarkerLine::Bubble) {
            spawn_bubble(line, at);
        } else if (kind == MarkerLine::Bot && bot_path(i, line, path) && !game_is_bot_evicted(path) &&
                   !char_find_type(path)) {
            char_load_type(path);
        }
    }
}

// Only text after a colon counts, so a line without one cannot make a ladder.
void wo_mark_ladder(int32_t i)
{
    Mesh *m = added_object(i);
    if (!m || !m->tag_text) return;
    bool ladder = false;
    wo_for_each_line(m->tag_text, false, [&](const std::string &line) {
        TagLine t;
        if (wo_split_line(line, &t) && contains(t.args, "LADDER")) ladder = true;
        return !ladder;
    });
    if (ladder && !(m->kind & WO_LADDER)) m->kind |= WO_LADDER;
}

// The name must be exactly "TAG". The whole text is tested, not single lines, so a BOT2 anywhere
// rules the marker out when level_config is 0, and the first parenthesis in the text has to hold
// the hero's name.
bool wo_tag_is_client_hero(int32_t i)
{
    const Mesh *m = added_object(i);
    if (!m || strncmp(m->name, "TAG", MESH_NAME_SIZE) != 0 || !m->tag_text) return false;
    const std::string text = m->tag_text;
    const bool selected = (level_config == 0 && contains(text, "BOT") && !contains(text, "BOT2")) ||
                          (level_config == 1 && contains(text, "BOT2"));
    char name[WO_BOT_PATH_SIZE];
    return selected && wo_paren_text(text.c_str(), name, sizeof name) && strcmp(name, "heroine_blue") == 0;
}

void wo_marker_equipment(const char *marker_text, float life, int32_t carried[CHAR_CARRIED_TYPES])
{
    // add_equipment only adds, so the counts must start at zero. A null text leaves them there,
    // without a GOLD share.
    for (int32_t k = 0; k < CHAR_CARRIED_TYPES; ++k) carried[k] = 0;
    if (marker_text) add_equipment(text_lines(marker_text), life, carried);
}

// Builds the path itself because bot_path refuses the player heroes' names. Unlike a marker bot,
// the hero gets the bare name as its label and no context rooms.
int32_t wo_spawn_client_hero(const Mesh *marker)
{
    if (!marker || !marker->tag_text) return -1;
    const std::string text = marker->tag_text;
    const bool selected = (level_config == 0 && contains(text, "BOT") && !contains(text, "BOT2")) ||
                          (level_config == 1 && contains(text, "BOT2"));
    char name[WO_BOT_PATH_SIZE], path[WO_BOT_PATH_SIZE];
    if (!selected || !wo_paren_text(text.c_str(), name, sizeof name)) return -1;
    const int n = snprintf(path, sizeof path, "data/%s.txt", name);
    if (!bot_name_acceptable(name) || n < 0 || n >= int(sizeof path)) return -1;
    CharacterInstance *c = create_character(path);
    if (!c) return -1;
    place_at_marker(c, marker, marker->position);
    copy_cut(c->label, sizeof c->label, name);
    equip_bot(c, text_lines(marker->tag_text));
    // create_character returns a pointer, so the index is found by searching the live table.
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; ++k)
        if (character_instances[k] == c) return k;
    return -1;
}
