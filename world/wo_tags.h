// The tag language of added world objects: the level designer's short texts
// that say what an object does at level start and which conditions make it act
// during play. Lines are "KEY:ARGS"; keys and argument words are recognised by
// case-sensitive substring tests, so the order of the tests is part of the
// language. Tag texts come from scene files and are treated as outside input.
#pragma once
#include <cstdint>
#include <string>

struct CharacterInstance;

// Call flags of wo_process_tags.
constexpr int32_t WO_TAGS_LEVEL_START = 1;  // run INIT lines, not CASE lines
constexpr int32_t WO_TAGS_ACTION = 2;       // the action key was pressed
constexpr int32_t WO_TAGS_ACTION2 = 4;      // the second action (no caller passes it)
constexpr int32_t WO_TAGS_CLIENT = 0x400;   // running on a network client

constexpr int32_t WO_ZONE_LIST_NUMBERS = 15;  // zone numbers of a zone list, then -1
constexpr float WO_NEAR_DISTANCE = 4.0f;

extern int32_t targets_reached;     // targets reached in the level
extern int32_t level_end_code;      // 0 play on; 1, 2, 3 end the level
extern int32_t level_config;        // 0-3: the configuration section that applies
extern int32_t camera_shake_frames; // frames of camera shake left

// ---- Text helpers ----

// The value of the first run of decimal digits (no sign), 0 without a digit.
int32_t game_first_integer(const char *text);
// Reads blank-separated decimal tokens into out (at most capacity values) and
// returns the number of tokens read; stops at the first token that is not a
// number.
int32_t game_parse_int_list(const char *text, int32_t *out, int32_t capacity);
// The index of the OBJECTS type named `name` once blanks and tabs are removed
// (the last match), -1 for none.
int32_t game_find_object_type(const char *name);
// The text with every blank and tab removed.
std::string wo_strip_blanks(const std::string &text);

// ---- Lines ----

// One "KEY:ARGS" line, split at its first colon.
struct TagLine {
    std::string key;
    std::string args;
};
// Splits a line; false when it has no colon.
bool wo_split_line(const std::string &line, TagLine *out);

// Calls fn(line) for every line of the text (LF-separated; the CR of a CRLF
// stays in the line). With `sections`, the configuration sections
// [CONFIG0]-[CONFIG3] select the lines of level_config. fn returns false to
// stop early.
template <typename Fn>
void wo_for_each_line(const char *text, bool sections, Fn fn);

// ---- Conditions ----

enum class WoEvaluator { Ordinary, Cycling, Trigger };

struct WoCondition {
    bool holds = true;
    int32_t item = -1;            // the OBJECTS type the action consumes, -1 none
    bool collision_test = false;  // the key held COLLISION_BOT
};

// Evaluates the words of a CASE key. `point` is where NEAR measures from (the
// object's body, or a trigger's position); the character may be null.
WoCondition wo_evaluate_case(const std::string &key, WoEvaluator evaluator, const CharacterInstance *character,
                             int32_t object, const float point[3], int32_t flags);

// ---- Passes ----

// Interprets the tag text of added object i (see the flags). True when a CASE
// action was applied (ordinary objects), always for cycling objects, false
// for TAG markers.
bool wo_process_tags(CharacterInstance *character, int32_t i, int32_t flags);
// Level start, before the level-start pass: whether object i needs its tag
// text read every frame. Also marks cycling objects and fills zone lists.
bool wo_scan_tags(int32_t i);
// Recomputes the rooms' zone switch bytes from the objects that govern them.
void wo_update_zone_switches();

// ---- Template definition ----

namespace wo_detail {
// The header number (0-3) the line contains first in the order 0, 1, 2, 3,
// -1 for none.
int wo_section_header(const std::string &line);
bool wo_line_has_header(const std::string &line, int n);
}  // namespace wo_detail

template <typename Fn>
void wo_for_each_line(const char *text, bool sections, Fn fn)
{
    if (!text) return;
    const char *p = text;
    int skip_to = -1;  // skipping lines up to the header of this section
    while (*p) {
        const char *end = p;
        while (*end && *end != '\n') ++end;
        std::string line(p, size_t(end - p));
        p = *end ? end + 1 : end;
        if (sections) {
            if (skip_to >= 0) {
                if (wo_detail::wo_line_has_header(line, skip_to)) skip_to = -1;
                continue;
            }
            const int h = wo_detail::wo_section_header(line);
            if (h >= 0 && h < level_config) {
                skip_to = level_config;
                continue;
            }
            if (h > level_config) return;
        }
        if (!fn(line)) return;
    }
}
