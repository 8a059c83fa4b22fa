// Whole-scene passes over the first set that the game's frame renderer calls
// besides the per-object shading: the decal layer (plant shadows on the
// floors), the mirror image seen from a reflective object, and the two sphere
// zone passes that mark sphere zones in the stencil and, when the eye is in
// front of a sphere zone's plane, switch the renderer to the mirrored world.
//
// A sphere zone is a zone (kind 2) with at least one plane; its first plane is
// the mirror. Main thread only, inside the frame's draw passes.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct Mesh;
struct SceneRecord;

// The zone's placement: its Euler angles, then its position.
Matrix4 scene_zone_placement(const Mesh *zone);
bool scene_is_sphere_zone(const Mesh *zone);

// The decal pass: every visible zone's decal object through the decal effect
// and the scene's draw hook, nudged towards the sun against z-fighting.
// Nothing without plants.
void scene_draw_object_effect(SceneRecord *scene);

// The mirror image seen from second-set object k, drawn into the current
// (reflection) target: the zones within one link of the object, looking from
// the object towards `eye`, with the light and sun glows over them.
void scene_draw_zone_ordered(SceneRecord *scene, Vec3 eye, int32_t k);

// Marks every sphere zone in the stencil (with the sphere option on).
void scene_draw_sphere_stencil(SceneRecord *scene);

// Handles the first visible sphere zone: true when it installed the mirror
// about its plane as the renderer's base matrix (the eye is on or behind the
// plane); the frame driver resets the base matrix.
bool scene_draw_sphere_stencil_visible(SceneRecord *scene);
