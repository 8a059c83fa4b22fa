// Emptying the scene: the full release before a load and at exit, the
// release of one movable object, of the shadow data at a level's end, and
// the reset that nulls every slot without freeing anything. Every step skips
// what is null, so each runs on an empty scene too.
#pragma once
#include <cstdint>

struct SceneRecord;

// Everything of both object sets, plants and lights; with `with_textures`
// also the texture slots. Re-creates the lightmap textures at size 16.
void scene_release_all(SceneRecord *scene, int32_t with_textures);
// scene_release_all leaving the blank lightmaps unmade (and the earlier ones
// in place), for the scene load, which holds them back while it reads.
void scene_release_all_but_lightmaps(SceneRecord *scene, int32_t with_textures);
// The full release with the parts the release switches choose.
void scene_release_all_default(SceneRecord *scene);
// Every object slot of both sets (mesh, render objects, skeleton, bones,
// side vectors, collision mesh, decal), the light volumes and the sun volume.
void scene_release_all_objects(SceneRecord *scene);
// The light volumes built since the last release (those below
// light_volume_end, the only ones the volume builder fills).
void scene_release_light_volumes(SceneRecord *scene);
// Second-set slot `index`: its mesh, its four render objects and its side
// vectors. second_count stays.
void scene_release_object_slot(int32_t index, SceneRecord *scene);
// The plant shadow textures and the first set's decal objects; nothing when
// the scene has no plants. Callers check that the renderer multitextures, the
// condition under which the level start built them.
void scene_release_shadow_data(SceneRecord *scene);
// The level end's release of what the objects' render data holds beyond the
// full release of the next load: the shadow data above (the plant shadow
// textures live outside the game's texture group, so nothing else frees them).
void scene_release_object_render_data(SceneRecord *scene);
