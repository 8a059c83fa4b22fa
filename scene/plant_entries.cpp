/*
 * Manages a scene's plant entries, each a parameter record, one growth record and a near and a far
 * instance. Setting an entry builds these without geometry; growing then generates the meshes or
 * borrows them from an equal earlier entry. Borrowed meshes stay owned by the entry that grew
 * them, so a borrower must not be drawn once that entry is released.
 */
#include "scene/plant_entries.h"

#include "scene/plant_generate.h"
#include "scene/plant_records.h"
#include "scene/scene_record.h"

void scene_plant_entry_set(SceneRecord *s, int32_t i, const PlantParams &params, const float position[3],
                           int32_t top_only) {
    if (i < 0 || i >= SCENE_MAX_PLANTS) return;
    // The old record is freed before params and position are copied, so neither may point into the
    // entry being replaced.
    scene_plant_entry_release(s, i);
    s->plant_params[i] = new PlantParams(params);
    // Both instances point to this one growth record, so the release deletes it once, not per
    // instance.
    PlantGrowth *growth = new PlantGrowth();
    plant_growth_from_params(growth, params);
    for (PlantInstance *&instance : s->plants[i]) {
        instance = new PlantInstance();
        plant_instance_init(instance);
        instance->renderer = s->renderer;
        instance->growth = growth;
        if (s->plant_mode == 1) instance->sway = 1;
        instance->top_only = top_only;
        for (int32_t l = 0; l < PLANT_TEXTURE_LEVELS; l++) {
            instance->textures[l] = params.textures[l];
            instance->bump_textures[l] = params.bump_textures[l];
        }
        for (int c = 0; c < 3; c++) instance->position[c] = position[c];
    }
}

void scene_plants_grow(SceneRecord *s) {
    for (int32_t i = 0; i < s->plant_count && i < SCENE_MAX_PLANTS; i++) {
        PlantInstance *near = s->plants[i][0], *far = s->plants[i][1];
        if (!near || !far || !s->plant_params[i]) continue;
        PlantGrowth *growth = near->growth;
        const float size = s->plant_params[i]->size;
        int32_t match = -1;
        // There is no early exit, so the last match wins. With entries 0, 1 and 2 equal, 2 borrows
        // from 1, whose pointers already lead to the meshes of 0.
        for (int32_t j = 0; j < i; j++) {
            const PlantInstance *other = s->plants[j][0];
            if (!other || !other->growth || !s->plant_params[j]) continue;
            // Textures are not compared: each instance keeps its own and binds them when drawn, so
            // plants that differ only in texture can share meshes.
            if (other->growth->top_level == growth->top_level &&
                plant_params_equal(other->growth, growth, size, s->plant_params[j]->size))
                match = j;
        }
        // Set before growing, because generation creates the effects and level objects with the
        // instance's renderer.
        near->renderer = far->renderer = s->renderer;
        if (match >= 0) {
            plant_copy_instance(near, s->plants[match][0], growth);
            plant_copy_instance(far, s->plants[match][1], growth);
        } else {
            plant_generate(growth, near, size, 0);
            plant_generate(growth, far, size, 1);
        }
    }
}

void scene_plant_entry_release(SceneRecord *s, int32_t i) {
    if (i < 0 || i >= SCENE_MAX_PLANTS) return;
    delete s->plant_params[i];
    s->plant_params[i] = nullptr;
    // Fetched before the instances go, and deleted last, since plant_free_instance still reads its
    // top_level.
    PlantGrowth *growth = s->plants[i][0] ? s->plants[i][0]->growth : nullptr;
    for (PlantInstance *&instance : s->plants[i]) {
        if (!instance) continue;
        // This call frees or, for a borrower, just drops the level meshes and objects and clears
        // the pointers. The next one then finds no level meshes left and frees only extra_mesh.
        plant_free_instance_all(instance);
        plant_free_instance(instance);
        delete instance;
        instance = nullptr;
    }
    delete growth;
}
