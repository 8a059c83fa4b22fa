// Level-start set-up of added world objects from their tag texts: the marker
// pass of objects named "TAG" (bots, triggers, bubbles, effects, fireball
// emitters), the INIT words of ordinary objects, ladders, the client hero and
// the map from scene-file indices to current indices.
#pragma once
#include <cstdint>

#include "characters/character_instance.h"

struct Mesh;

constexpr int32_t WO_INDEX_MAP_SIZE = 2048;
constexpr int32_t WO_BOT_PATH_SIZE = 256;

// Current index of the object that had scene-file index n (-1 none).
extern int32_t wo_index_map[WO_INDEX_MAP_SIZE];
// The names of the two player heroes' start markers, never spawned as bots.
extern const char *wo_excluded_bot_names[2];

// Executes the level-start words of one INIT line's arguments on object i:
// no light first, then CUBE, LARGESHADOWS, SPHERE, NO SHADOW and LIGHT.
void wo_apply_init_words(int32_t i, const char *args);
// The marker pass of TAG object i; `flags` are those of wo_process_tags
// (bubbles are made only at level start).
void wo_run_marker_pass(int32_t i, int32_t flags);
// A network client's marker pass of TAG object i. It spawns no bots itself,
// but creates the server's from their registrations: it loads the character
// types that the marker pass would spawn. Its bubbles it makes as the server
// does, in the same order: they are world objects, which every machine must
// hold in the same slots.
void wo_run_client_marker_pass(int32_t i);
// Adds WO_LADDER when an argument text of object i holds "LADDER".
void wo_mark_ladder(int32_t i);
// Whether TAG object i is the network client's own hero start marker.
bool wo_tag_is_client_hero(int32_t i);
// Creates the client's own hero at a kept copy of its marker; its character
// index, -1 when nothing was created.
int32_t wo_spawn_client_hero(const Mesh *marker);
// What a character created at a marker with this tag text (null: none) and
// this life starts with, per carried kind: one item per BAG word naming a
// type, and, without GOLD in the bag, the GOLD share of its life.
void wo_marker_equipment(const char *marker_text, float life, int32_t carried[CHAR_CARRIED_TYPES]);
// The text between the first "(" and the following ")", cut to fit `size`
// bytes; false when there is none.
bool wo_paren_text(const char *text, char *out, int32_t size);
// The same between "[" and "]".
bool wo_bracket_text(const char *text, char *out, int32_t size);
