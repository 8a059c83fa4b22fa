// The action vocabulary of the tag language: what a CASE line (or an INIT
// line, or a trigger) does once its condition holds.
#pragma once
#include <cstdint>

struct CharacterInstance;

// Performs one action text on added object i (-1: an action without object).
// `item` is the OBJECTS type the action consumes from the character's carried
// counts, -1 none; the character may be null. An object at rest takes the
// motions, charges and SET forms; a moving object (or none) takes the
// switches, target counts, end codes, stuff events and HIT_ADDED.
void wo_apply_action(int32_t item, CharacterInstance *character, int32_t i, const char *text);

// Whether some tag or trigger of the level breaks object i with HIT_ADDED
// (and the object is of a kind that HIT_ADDED breaks): a break without a
// character that a machine's tag actions may ask for.
bool wo_tag_may_break(int32_t i);
