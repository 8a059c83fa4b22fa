// The effect texts that the plant growth compiles into its four shared
// effects: still branches, still leaves, and their swaying forms, whose
// vertices blend between the world placement and DISTORT by two weights.
#pragma once

extern const char plant_effect_branch_script[];
extern const char plant_effect_leaf_script[];
extern const char plant_effect_branch_sway_script[];
extern const char plant_effect_leaf_sway_script[];
