// The per-frame glow of the characters: the fire and charge particles of
// burning or charged characters, and the list of dynamic lights (lit world
// objects near the camera, fireballs and lightning arcs) that the scene draw
// reads.
#pragma once
#include <cstdint>

constexpr int32_t DYNAMIC_LIGHT_CAPACITY = 128;
// Each fireball's light costs the scene draw a pass over the zones around it
// and every object and character in them. Eight players casting as fast as
// their keys allow keep at most three fireballs each in flight, so this many
// lights cover every fireball of an honest game; of more fireballs near the
// view, only this many nearest the view target give a light.
constexpr int32_t DYNAMIC_FIREBALL_LIGHTS = 24;

struct DynamicLight {
    float x, y, z;
    float r, g, b;
    float range;
    float intensity;
    int32_t room;    // -1 none
    int32_t object;  // added world object, -1 none
    uint8_t flag;
};

// The frame's dynamic lights, collected by draw_collect_dynamic_lights.
extern DynamicLight dynamic_lights[DYNAMIC_LIGHT_CAPACITY];
extern int32_t dynamic_light_count;

// Rebuilds the list: lit world objects in reachable rooms within 13 of the
// camera, kind-0 fireballs within 11 of the view target (at most
// DYNAMIC_FIREBALL_LIGHTS of them, the nearest, in list order), the kind-1
// fireballs merged into one light, the lightning arcs near the view target merged into
// one. A full list drops the rest.
void draw_collect_dynamic_lights();
// Six fire particles on every visible burning or attacking living character,
// and six charge particles while its effect countdown runs.
void char_emit_effect_particles();
// Whether an added world object in a room marked reachable carries a light.
bool char_lit_object_reachable();
