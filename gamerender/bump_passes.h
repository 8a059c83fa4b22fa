// Projected bump lighting: after the main scene draw has laid the picture and
// its depth, these passes redraw the zones and world objects near one point
// light through the scene's bump-light effects, adding a projected light spot
// modulated by the surfaces' bump maps, and in the dynamic pass stencil
// shadows of the nearby world objects and of the character nearest the light.
//
// What the passes draw of the scene (the scene keeps them per object):
//   zone: its light bump object is the light-direction copy (first_robj_c),
//         its floor bump object the marked faces of an open zone
//         (first_robj_flipped, null elsewhere);
//   world object: the first bump object (second_robj_plain) only says that
//         the object takes part, the second (second_robj_alt) is drawn.
#pragma once
#include <cstdint>

struct RenderObject;
struct CharacterInstance;

// Shadow casters of the dynamic pass stand within this distance of the light.
constexpr float BUMP_CASTER_RANGE = 8.0f;
// A dynamic pass draws each item lying in the zones it lights three times
// (shadow, light, highlight). More than an honest eight-player game leaves
// lying about; of a crowd of items, only this many nearest the light are
// drawn by its pass (lit, shadowed and casting), the others keep what the
// other passes give them.
constexpr int32_t BUMP_DYNAMIC_ITEMS = 32;

// The object each case is drawn with.
RenderObject *bump_zone_light_object(int32_t zone);
RenderObject *bump_zone_floor_object(int32_t zone);
RenderObject *bump_object_probe(int32_t i);
RenderObject *bump_object_drawn(int32_t i);

// Marks the zones within `links` links (1 or 2) of room r in room_adjacency
// (every other zone's pass mark 0). False, and nothing marked, when r is not
// a zone.
bool bump_mark_rings(int32_t r, int32_t links);

// The character that casts the dynamic pass's shadow: the one nearest the
// light among the live characters in view (kind 666 and the dead left out),
// nearer than the caster range; the earlier of equals. Null when none.
CharacterInstance *bump_nearest_caster(int32_t light);

// The floor and light passes draw the resting items of a batch
// (gamerender/item_batches.h) through the batch.
//
// The sun as a temporary light up-sun of the view target, on the floor bump
// objects and the world objects of open zones.
void draw_floor_bump_pass(float width, float height);
// Light i's highlight on the zones within two links of its room.
void draw_light_bump_pass(int32_t light, float width, float height);
// A dynamic light in slot `light`: stencil shadows (when asked) of world
// objects and the nearest character within 8.0, the stenciled light on the
// zones around it, their world objects and the characters in view, then the
// highlight; of the dropped items there, the BUMP_DYNAMIC_ITEMS nearest.
void draw_dynamic_bump_pass(int32_t light, uint8_t shadows, float width, float height);
