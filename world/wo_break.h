// Breaking added world objects: the mesh is cut by planes through its
// origin (each cut closed by a cap), the pieces become new added objects with
// bodies of their own, are pushed apart and fall; a hidden item (the
// object's content) is spawned as a pickable and resting neighbours wake.
#pragma once
#include <cstdint>

struct CharacterInstance;
struct Mesh;

// The piece of the mesh on the positive side of the plane through its origin
// with normal (nx, ny, nz), closed by a cap; null when nothing lies there.
// The mesh must have been transformed (its tpos are used).
Mesh *wo_split_object_by_plane(Mesh *mesh, float nx, float ny, float nz);
// Breaks object i, struck by the character or (null) by a tag action or a peer.
void wo_break(int32_t i, CharacterInstance *character);
// The OBJECTS type the object hides (its last INIT line naming one), or -1.
int32_t wo_find_content_type(int32_t i);
// Spawns object i's content of type t as a pickable.
void wo_spawn_content(int32_t i, int32_t t);
// Wakes the resting objects within 4.0 of object i's body.
void wo_wake_neighbours(int32_t i);
// 5 x min(mass x 0.1, 1)^1.2 of object i's body.
float wo_piece_push_factor(int32_t i);
void wo_make_dynamic_now(int32_t i, const float vector[3]);
