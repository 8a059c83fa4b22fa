/*
 * Prepares the data a plant growth starts from: it empties an instance, turns file parameters into
 * a growth record, checks that record and picks texture slots. The conversion copies floats and
 * top_level unchecked, so plant_growth_valid has to pass before top_level indexes the level
 * arrays. Growth records all point to the one global random_table.
 */
#include "scene/plant_records.h"

#include <cmath>

// Overwrites the pointers without releasing anything, so an instance that owns meshes must be
// freed first.
void plant_instance_init(PlantInstance *instance) {
    instance->shared = 0;
    for (int32_t l = 0; l < PLANT_LEVELS; l++) {
        instance->level_meshes[l] = nullptr;
        instance->level_objects[l] = nullptr;
        instance->level_builders[l] = nullptr;
    }
    instance->extra_mesh = nullptr;
    instance->sway = 0;
    for (float &a : instance->sway_angles) a = 0.0f;
    instance->bounds_done = 0;
    instance->top_only = 0;
    for (int c = 0; c < 3; c++) {
        instance->top_min[c] = 100000.0f;
        instance->top_max[c] = -100000.0f;
    }
}

int32_t plant_float_to_int(float value) {
    // Negated so that NaN, which fails both comparisons, also returns 0; casting it or an
    // out-of-range value would be undefined. 7.9 gives 7, -7.9 gives -7.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

void plant_growth_from_params(PlantGrowth *growth, const PlantParams &params) {
    growth->top_level = params.top_level;
    growth->param1 = params.param1;
    growth->length_ratio = params.length_ratio;
    growth->radius_ratio = params.radius_ratio;
    growth->branching = params.branching;
    growth->leaf_size = params.leaf_size;
    growth->side_base = plant_float_to_int(params.side_base);
    growth->spread = plant_float_to_int(params.spread);
    growth->start_fraction = params.start_fraction;
    growth->random = &random_table;
    growth->cluster_level = params.cluster_level;
    for (int32_t i = 0; i < PLANT_EXTRA_WORDS; i++) growth->extra[i] = params.extra[i];
}

bool plant_growth_valid(const PlantGrowth *growth) {
    if (!growth || growth->top_level < 0 || growth->top_level >= PLANT_LEVELS) return false;
    // side_base and spread are already integers, so only these fields can be infinite or NaN.
    const float values[] = {growth->param1,    growth->length_ratio, growth->radius_ratio,
                            growth->branching, growth->leaf_size,    growth->start_fraction};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

int32_t plant_level_texture(const int32_t textures[PLANT_TEXTURE_LEVELS], int32_t level) {
    if (level < 0) level = 0;
    return textures[level < PLANT_TEXTURE_LEVELS ? level : PLANT_TEXTURE_LEVELS - 1];
}
