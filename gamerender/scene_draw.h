// The whole-scene draws: draw_scene_full, one complete view of the level
// (sky and fog layers, zones far to near, bump zones, world objects,
// characters, bump passes, stencil shadow volumes light by light with the
// shadowed parts redrawn, clouds, grass, plants, blood pools, particles,
// effects and arcs), and draw_scene, its reduced twin drawn into the glow
// target, with the sky glow disc and the particle billboard effects.
//
// Both read the visible marks of the frame's visibility walk and the frame
// state the frame render driver sets (draw_pass_code, the sphere flags, the
// projection, the base world matrix). Temporary lights go into the slot
// numbered by the renderer's light count (and the ones after it for dynamic
// lights); the count itself is never changed.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "gamerender/visibility.h"
#include "render/effect_params.h"

struct SceneSortPair;
struct CharacterInstance;

// main: 1 for the main view, 0 inside the sphere-stencil pass; shadows: the
// render-variant setting (stencil shadows on); message_box: nonzero draws the
// tutorial box; width, height: the size of the current render target.
void draw_scene_full(uint8_t main, uint8_t shadows, int32_t message_box, float width, float height);

// The reduced draw into the glow target (pass code 512).
void draw_scene(float width, float height, uint8_t shadows);

// The bluish-white disc of radius 150 where the sun or the moon stands,
// turned to the eye.
void draw_sky_glow();

// Makes whichever of particle_billboard_effect and
// particle_billboard_effect_half does not exist yet.
void draw_create_particle_effects();

// The two billboard scripts (technique "All cards").
extern const char particle_billboard_script[];
extern const char particle_billboard_half_script[];

// Zone found under the view target by the main draw (-1 none).
extern int32_t draw_camera_floor_zone;
// The per-frame draw-hook record of the bump zones (the scene's draw_hook_b),
// installed as the renderer's hook table while a bump zone is drawn.
extern DrawHookTable &bump_binding_record;
// Tunable values of the draws (their initial values are the game's).
extern float draw_bump_specular;      // 0.2
extern float draw_sun_offset;         // 10.0
extern float draw_sun_parameter;      // 0.1
extern float draw_volume_length;      // 15.0
extern float draw_moon_brightness;    // 0.3

// The projected bump passes the main draw makes, with the arguments of
// draw_floor_bump_pass, draw_light_bump_pass and draw_dynamic_bump_pass.
struct SceneBumpPasses {
    void (*floor)(float width, float height);
    void (*light)(int32_t light, float width, float height);
    void (*dynamic)(int32_t light, uint8_t shadows, float width, float height);
};
// Tests install their own passes here to see which passes the main draw
// makes; null (the default) makes the real passes.
extern const SceneBumpPasses *scene_bump_pass_hook;

// ---- Pieces the two draws share ----

// A temporary point light at p - offset x (the sun direction normalised; a
// zero direction gives no offset) in the slot numbered by the light count,
// with the sun colour (or black) and the parameters (range a, attenuation b).
// Returns the slot, or -1 when it would lie past the light table.
int32_t draw_define_sun_light(const float p[3], float offset, float a, float b, bool black);
// The palette of world object i into out (nine matrices: the six of its
// bodies, the rest identity). False when the object is not drawn (negative
// palette index); *palette is null for an object without one.
bool draw_object_palette(int32_t i, Matrix4 out[9], const Matrix4 **palette);
// The visible zones as (distance from the eye, index), farthest first; every
// zone's frame mark becomes 1 when visible, else 0. Returns the count.
int32_t draw_sort_visible_zones(SceneSortPair *pairs);
// Draws bump zone j through the scene's bump effect with the sun at the
// zone's position and the zone's second light; `cull` is the cull state and
// `dark` leaves out the sun's colour (the shadowed redraw).
void draw_bump_zone(int32_t j, int32_t cull, bool dark);
// The light buckets of the room walk: -1 for the zones that no light reaches,
// then one per light, in the order of first use.
void draw_build_light_buckets(List<KeyedBucket> *buckets);
void draw_free_light_buckets(List<KeyedBucket> *buckets);
// The stencil redraw of bucket `light`'s zones under their lightmap filters.
void draw_redraw_bucket_zones(const KeyedBucket &bucket);
// The room walk with stencil shadows light by light and the shadowed redraw.
// main chooses the normal character draw over the dark one; glow gives the
// glow target's variant (no shadow from marker objects, shorter sun shadows,
// dark characters only, no sun case in the redraw).
void draw_room_walk_shadows(bool main, bool glow);
// Steps of the main draw that the reduced draw repeats, each with the
// reduced draw's differences behind `glow`:
// the overlay of zone j (with the zone's world matrix set);
void draw_zone_overlay(int32_t j);
// the bump zones (glow: culled by kind as in the shadowed redraw);
void draw_scene_bump_zones(bool glow);
// the world objects (glow: sun parameters 0.01 and 10.0, no cull states);
void draw_scene_world_objects(bool glow);
// the plants, with the far distance scaled for the loop (glow: near
// records only);
void draw_scene_plants(float far_scale, bool glow);
// the light and object particle systems (glow: by the zones' frame marks,
// an object's system only when its light is in view);
void draw_light_particle_systems(float width, bool glow);
// the glow at the hand of a character attacking with magic (meteors too
// unless glow).
void draw_character_hand_effect(const CharacterInstance *c, float width, bool glow);
