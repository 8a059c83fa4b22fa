// Stencil shadow volumes of characters and world objects from one light: the
// plain body and weapon volumes through the renderer's built-in volume effect,
// and the skinned volumes (the magic carpet, world objects with a palette)
// through the scene's skinned volume effect, capped at the camera's near plane.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct CharacterInstance;

// The camera-near plane of a skinned volume and its projection from the light.
struct ShadowNearPlane {
    float plane[4];      // (n, -d), oriented so that the light is on its positive side
    float z;             // the near offset: renderer near distance + delta
    Matrix4 projection;  // a row vector v goes to where the line from the light through v meets the plane
};

// Computes the near plane for a caster at `caster` lit by light slot `light`.
// False when the volume is not drawn: the caster lies behind the plane and
// farther from it than the light, the light slot is outside the table, or the
// kept view matrix has no inverse or no forward axis.
bool shadow_near_plane(const Vec3 &caster, int32_t light, float delta, ShadowNearPlane *out);

// Body, weapon and (on carpet levels, for every living character) carpet
// volumes, extruded by the scene's shadow_volume_length.
void draw_character_shadow_volume(CharacterInstance *c, int32_t light);
// The skinned volume of world object i of the scene's second set.
void draw_object_shadow_volume(int32_t i, int32_t light, float length);
