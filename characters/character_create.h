// Creation of live characters from loaded types, and the ten effects that
// every character render object shares.
#pragma once
#include <cstdint>

struct CharacterInstance;
struct RenderObject;

constexpr int CHAR_SHARED_EFFECTS = 10;

// The effect-language texts of the shared effects, slot by slot.
extern const char *const character_effect_scripts[CHAR_SHARED_EFFECTS];
// The shared effects, null until the first creation; each is a unit box that
// carries its own compiled effect.
extern RenderObject *character_shared_effects[CHAR_SHARED_EFFECTS];

// The shared effects the draws bind by role: the one-light additive pass of
// the scene draw (slot 3) and the dissolve of a dead character, "Tex" and
// "Alpha" (slot 4). Aliases of their slots.
constexpr int CHAR_EFFECT_LIGHT_PASS = 3;
constexpr int CHAR_EFFECT_DISSOLVE = 4;
// The shared effects of the per-light pass and of the dissolve.
extern RenderObject *&character_light_pass_effect;
extern RenderObject *&character_dissolve_effect;

// Turns the constructed instance c into a live character of the type loaded
// for path: registers it at index character_count (raising the count when
// counted is set), builds its render objects, runs its program's OPEN and
// places it in its room. Returns its slot, or -1 (nothing changed) when no
// type of that path is loaded or the live array is full.
int32_t char_create_instance(CharacterInstance *c, const char *path, int32_t counted);
// A remote player's character: not counted, labelled "on Server".
int32_t char_create_remote(const char *path, CharacterInstance *c);
int32_t char_create_counted(const char *path, CharacterInstance *c);
// Builds the model, smoothed-model and shadow-volume objects of c from its
// current model set, and the weapon's when it is shown; each shares effect 1.
void char_build_render_objects(CharacterInstance *c);
// Makes the shared effects that are still missing.
void char_create_shared_effects();
// Front-end exit: releases and deletes every shared effect.
void char_release_shared_effects();
// The frame name of frame number n (1-based) of an animation with base name
// base and count frames; stand selects the STAND rule, plain the base name alone.
void char_frame_name(char *out, int32_t size, const char *base, int32_t n, int32_t count, bool stand,
                     bool plain);
