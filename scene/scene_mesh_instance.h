// Movable objects of the second set: the render objects through which the
// draw passes shade a mesh that the world-object code placed in a slot.
#pragma once
#include <cstdint>

struct SceneRecord;

// Prepares the mesh in second-set slot `index` for the scene (zone, boxes,
// draw fields, face textures) and builds its lit render object, sharing a
// built-in effect, its plain and white-colour copies and, unless bit 3 of its
// light_mode asks for none, its shadow volume. Render objects the slot still
// holds from an earlier build are released first; the mesh is the new one
// and stays.
void scene_build_mesh_instance(SceneRecord *scene, int32_t index);
