// Creation, release and sharing of the scene's built-in effects.
#include "scene/scene_builtin_effects.h"

#include <cstdlib>
#include <new>

#include "effects/fx_effect.h"
#include "render/lightmap_atlas.h"
#include "render/r3d_log.h"
#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_scripts.h"
#include "scene/scene_record.h"

namespace {

// Visiting order of the creation: a group's later slots are made right after
// its first, and only when the first was empty. Slots 10 to 13 come again on
// their own, which creates those a group left empty.
struct CreateGroup {
    int8_t slots[3];
    int8_t count;
};
constexpr CreateGroup create_order[] = {
    {{5}, 1},         {{6}, 1},  {{7, 8}, 2},  {{18, 19, 20}, 3}, {{10, 11}, 2}, {{23}, 1},
    {{9}, 1},         {{12, 13}, 2}, {{2}, 1}, {{4}, 1},          {{3}, 1},      {{14, 15}, 2},
    {{10}, 1},        {{11}, 1}, {{22}, 1},    {{16}, 1},         {{21}, 1},     {{12}, 1},
    {{13}, 1},
};

constexpr int8_t release_order[] = {5, 6, 7, 8, 9, 18, 19, 20, 14, 15, 10, 11,
                                    12, 13, 16, 21, 17, 2, 4, 3, 22, 0, 23, SCENE_EFFECT_DECAL};

// Makes slot `slot` from its built-in script, its name logged first.
void create_slot(SceneRecord *scene, int32_t slot) {
    r3d_log(scene_builtin_log_name[slot]);
    scene_create_builtin_effect(scene, slot, scene_builtin_script[slot]);
}

}  // namespace

void scene_create_builtin_effect(SceneRecord *scene, int32_t slot, const char *script) {
    if (slot < 0 || slot >= SCENE_BUILTIN_EFFECTS || scene->builtin_effects[slot])
        return;
    RenderObject *object = new (std::nothrow) RenderObject;
    if (!object)
        return;
    robj_init(object);
    scene->builtin_effects[slot] = object;
    robj_set_renderer(object, scene->renderer);
    robj_create_placeholder(object);
    char *failure = fx_create_object_effect(object, script);
    if (failure)
        r3d_log(failure);
    free(failure);
}

void scene_create_builtin_effects(SceneRecord *scene) {
    for (const CreateGroup &group : create_order) {
        if (scene->builtin_effects[group.slots[0]])
            continue;
        for (int32_t i = 0; i < group.count; i++)
            if (!scene->builtin_effects[group.slots[i]])
                create_slot(scene, group.slots[i]);
    }
}

void scene_release_builtin_effects(SceneRecord *scene) {
    for (int8_t slot : release_order) {
        RenderObject *&object = scene->builtin_effects[slot];
        if (!object)
            continue;
        robj_release(object);
        delete object;
        object = nullptr;
    }
    if (scene->renderer)
        r3d_lightmaps_free_all(scene->renderer);
}

bool scene_share_builtin_effect(RenderObject *object, const SceneRecord *scene, int32_t slot) {
    const RenderObject *source = slot >= 0 && slot < SCENE_BUILTIN_EFFECTS ? scene->builtin_effects[slot] : nullptr;
    if (!source || !source->effect)
        return false;
    robj_share_effect(object, source);
    return true;
}
