// The scene's built-in effects: render objects in scene.builtin_effects whose
// compiled effects other render objects share instead of compiling their own.
#pragma once
#include <cstdint>

struct SceneRecord;
struct RenderObject;

// Slots of scene.builtin_effects that the scene's objects share.
enum : int32_t {
    SCENE_EFFECT_DECAL = 1,
    SCENE_EFFECT_REF = 5,
    SCENE_EFFECT_BUMP = 6,
    SCENE_EFFECT_SKINNED_BUMP = 7,     // slot 6 over a bone palette
    SCENE_EFFECT_SKINNED_VOLUME = 8,   // the shadow volume of a skinned object
    SCENE_EFFECT_LIGHTDIR = 10,
    SCENE_EFFECT_SKINNED_SECOND = 18,  // the second bump pass over a bone palette
    SCENE_EFFECT_SHADOWS_INSIDE = 21,
    SCENE_EFFECT_BUMP_ENVMAP = 23,
};

// Creates every empty slot 2 to 23 (not 17): each a placeholder object of the
// scene's renderer with the slot's script compiled into it. The slot's name
// goes to the renderer log before it is made. A script that does not compile
// leaves the placeholder without an effect.
void scene_create_builtin_effects(SceneRecord *scene);

// Makes slot `slot` when it is empty: a placeholder of the scene's renderer
// carrying its own effect, compiled from `script`. A failure's text goes to
// the renderer log; the object stays either way.
void scene_create_builtin_effect(SceneRecord *scene, int32_t slot, const char *script);

// Releases and deletes every built-in effect object, the decal effect of slot
// 1 included, then frees the renderer's lightmaps.
void scene_release_builtin_effects(SceneRecord *scene);

// Lets the object share the effect of built-in slot `slot`: it takes the
// effect and its compiler context, is marked as carrying its own effect and as
// sharing it. A slot without an effect leaves the object without one, so it is
// never drawn with a missing effect. False in that case.
bool scene_share_builtin_effect(RenderObject *object, const SceneRecord *scene, int32_t slot);
