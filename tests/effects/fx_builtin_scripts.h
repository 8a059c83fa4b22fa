// The effect scripts built into the game whose texts are fixed: the plant
// effects, built-in slots 22, 16, 19, 10, 5, 21 and 23, and the wave surface.
#pragma once

#include "scene/plant_effect_scripts.h"
#include "scene/scene_builtin_scripts.h"

struct FxBuiltinScript {
    const char *name;
    const char *text;
};

static const FxBuiltinScript fx_builtin_scripts[] = {
    {"plant_branch", plant_effect_branch_script},
    {"plant_leaf", plant_effect_leaf_script},
    {"plant_branch_sway", plant_effect_branch_sway_script},
    {"plant_leaf_sway", plant_effect_leaf_sway_script},
    {"void", scene_script_void},
    {"texture_only", scene_script_textureonly},
    {"texonly_weighted", scene_script_texonly_weighted},
    {"lightdir", scene_script_lightdir},
    {"reflection", scene_script_ref},
    {"shadows_inside", scene_script_shadows_inside},
    {"bump_envmap", scene_script_bump_envmap},
    {"wave", scene_script_wave},
};
